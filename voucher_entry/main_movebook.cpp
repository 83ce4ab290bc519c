// movebook FILE FOLDER/DB.udl [--replace]: moves the book kept in the SQLite
// file FILE into the database the data-link file names (a PostgreSQL
// server): every table, every row, exactly, in one transaction there, and
// checks that the row counts and the balance tables agree afterwards. A
// database that holds vouchers already is left alone unless --replace.
// The file itself stays as it was. --help, --version.
#include "database/BookMove.h"
#include "database/ToolOptions.h"

#include "platform/base/AppInfo.h"
#include "platform/data/DBAccess.h"

#include <QCoreApplication>
#include <cstdio>

namespace {
int fail(const QString& text) {
    std::fprintf(stderr, "movebook: %s\n", text.toUtf8().constData());
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    AppInfo::UseRuntimeFolder();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Moves the book kept in the SQLite file FILE into the database that the data-link file\n"
        "LINK (FOLDER/DB.udl) names (a PostgreSQL server), in one transaction, and checks it there.\n"
        "The file is left as it is.");
    parser.addPositionalArgument("FILE", "The SQLite book to move.");
    parser.addPositionalArgument("LINK", "FOLDER/DB.udl, the data-link file of the database to fill.");
    const QCommandLineOption replaceOption("replace", "Replaces a book that holds vouchers already.");
    parser.addOption(replaceOption);
    if (const auto status = ToolOptions::Read(parser, app.arguments(), 2)) return *status;
    const bool replace = parser.isSet(replaceOption);
    const QStringList args = parser.positionalArguments();
    if (!args[1].endsWith(".udl", Qt::CaseInsensitive)) return fail(args[1] + " is no data-link file (.udl)");
    DBAccess source, target;
    // An empty or missing file is no book: it is not made into one.
    source.SetEmptyFileAllowed(false);
    if (!source.ConnectFile(args[0], false)) return fail(source.ErrorText());
    target.SetDataLinkFile(args[1]);
    if (!target.Connect()) return fail(target.ErrorText());
    QString error;
    qint64 rows = 0;
    if (!BookMove::Move(source, target, replace, &error, &rows)) return fail(error + "\n移行先は変更されていません。");
    std::printf("movebook: %s を %s へ移しました (%lld 行)。行数と残高は一致しています。\n",
                source.DatabaseFile().toUtf8().constData(), target.DatabaseFile().toUtf8().constData(),
                static_cast<long long>(rows));
    return 0;
}
