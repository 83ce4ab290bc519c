// mkdemodb FILE [--force]: makes the demo database FILE (schema, masters
// and a month or two of vouchers) unless it exists (then says so); --force
// makes it anew, unless a program has it open. --help, --version.
// mkdemodb FOLDER/DB.udl [--force]: the same in the database a data-link
// file names (on a PostgreSQL server): unless it holds the tables already;
// --force replaces the book there (all or nothing).
// The vouchers are entered through the voucher entry window, unseen.
#include "common/basStdComm.h"
#include "database/BookMove.h"
#include "database/DemoData.h"
#include "database/Schema.h"
#include "database/ToolOptions.h"
#include "platform/base/AppInfo.h"
#include "platform/data/FileHold.h"
#include "platform/base/VbCompat.h"
#include "voucher_entry/DemoVouchers.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace basStdComm;

namespace {
void removeDb(const QString& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(file + suffix);
}

bool fill(QString* error) {
    bool ok = Schema::Prepare(*gobjDB) && DemoData::Fill(*gobjDB, Today());
    if (!ok) *error = gobjDB->ErrorText();
    if (ok) {
        glngUserId = 1;
        glngSskCd = 1;
        glngGrpCd = 1;
        glngUserType = 3;
        ok = DemoVouchers::Enter(Today(), error);
    }
    return ok;
}

int leftAsItIs(const QString& book, const char* why) {
    std::printf("mkdemodb: %s %s and was left as it is (--force makes the demo book anew)\n",
                book.toUtf8().constData(), why);
    return 0;
}

// The book is made as in a file (see main()): in a file of its own first,
// then moved into the server's database in one transaction, so that a
// failure halfway leaves that database as it was.
int makeOnServer(const QString& link, bool force) {
    DBAccess server;
    server.SetDataLinkFile(link);
    QString error;
    bool ok = server.Connect();
    if (!ok) error = server.ErrorText();
    try {
        if (ok && !force && !server.TableNames().isEmpty()) {
            server.Disconnect();
            return leftAsItIs(link, "holds a book already");
        }
    } catch (const AppError& e) {
        ok = false;
        error = e.Description;
    }
    if (ok) {
        QTemporaryDir dir;
        ok = dir.isValid() && gobjDB->ConnectFile(dir.path() + "/demo.db", true);
        if (!ok) error = dir.isValid() ? gobjDB->ErrorText() : "cannot make a temporary folder";
        ok = ok && fill(&error) && BookMove::Move(*gobjDB, server, true, &error);
        gobjDB->Disconnect();
    }
    server.Disconnect();
    if (!ok) {
        std::fprintf(stderr, "mkdemodb: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("demo database written: %s\n", link.toUtf8().constData());
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    AppInfo::UseRuntimeFolder();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Makes the demo book: in the SQLite file BOOK, or in the database that the data-link file\n"
        "BOOK (FOLDER/DB.udl) names (on a PostgreSQL server). A book that is there already is\n"
        "left as it is (exit status 0) unless --force is given.");
    parser.addPositionalArgument("BOOK", "An SQLite file, or FOLDER/DB.udl for a database on a server.");
    const QCommandLineOption forceOption("force", "Makes the demo book anew in place of the one there.");
    parser.addOption(forceOption);
    if (const auto status = ToolOptions::Read(parser, app.arguments(), 1)) return *status;
    const bool force = parser.isSet(forceOption);
    AppInfo::SetTitle("mkdemodb");
    AppInfo::InitApplication();
    const QString file = parser.positionalArguments().first();
    if (file.endsWith(".udl", Qt::CaseInsensitive)) return makeOnServer(file, force);
    if (QFile::exists(file)) {
        if (!force) return leftAsItIs(file, "exists already");
        // A program with the book open would go on writing into the file
        // taken away from under it.
        if (FileHold::HeldByAnother(file)) {
            std::fprintf(stderr, "mkdemodb: %s is open in another program; close the programs first\n",
                         file.toUtf8().constData());
            return 1;
        }
        removeDb(file);
    }
    const QString tmp = file + ".new";
    removeDb(tmp);
    QString error;
    bool ok = gobjDB->ConnectFile(tmp, true);
    if (!ok) error = gobjDB->ErrorText();
    ok = ok && fill(&error);
    if (ok) gobjDB->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    gobjDB->Disconnect();
    if (!ok) {
        std::fprintf(stderr, "mkdemodb: %s\n", error.toUtf8().constData());
        removeDb(tmp);
        return 1;
    }
    removeDb(tmp + "-wal");
    QFile::remove(tmp + "-shm");
    if (!QFile::rename(tmp, file)) {
        std::fprintf(stderr, "mkdemodb: cannot write %s\n", file.toUtf8().constData());
        return 1;
    }
    std::printf("demo database written: %s\n", file.toUtf8().constData());
    return 0;
}
