#include "platform/base/VoucherOpener.h"

#include "platform/base/AppInfo.h"
#include "platform/base/InputBlocker.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

VoucherOpenerHandler& handler() {
    static VoucherOpenerHandler h;
    return h;
}

}  // namespace

void SetVoucherOpenerHandler(VoucherOpenerHandler h) { handler() = std::move(h); }

QStringList VoucherOpener::Arguments(const QString& mode, long date, long number) {
    QString dateText = QString::number(date);
    if (date >= 10000000 && date <= 99991231) {
        QDate d(static_cast<int>(date / 10000), static_cast<int>(date / 100 % 100), static_cast<int>(date % 100));
        if (d.isValid()) dateText = d.toString("yyyy/MM/dd");
    }
    return {mode, dateText, QString::number(number), "/S"};
}

QString VoucherOpener::ProgramPath() const {
    if (program_.isEmpty()) return QString();
    QString path = QDir(AppInfo::Folder()).filePath(program_);
#ifdef Q_OS_WIN
    if (QFileInfo(path).suffix().isEmpty()) path += ".exe";
#endif
    return path;
}

bool VoucherOpener::ShowVoucher(const QString& mode, long date, long number) {
    error_.clear();
    if (handler()) {
        handler()(mode, date, number);
        return true;
    }
    const QString path = ProgramPath();
    if (path.isEmpty()) {
        error_ = QStringLiteral("起動するプログラムが指定されていません。");
        return false;
    }
    if (!QFileInfo(path).isExecutable()) {
        error_ = path + QStringLiteral(" がありません。");
        return false;
    }

    QProcess process;
    process.setProgram(path);
    process.setArguments(Arguments(mode, date, number));
    process.setWorkingDirectory(AppInfo::Folder());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // The opened program runs as this program's own instance of it, so a
    // voucher entry program the user has open elsewhere does not refuse it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVIK_INSTANCE"), AppInfo::Name());
    process.setProcessEnvironment(env);

    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError err) {
        if (err == QProcess::FailedToStart || err == QProcess::Crashed) loop.quit();
    });

    process.start();
    if (!process.waitForStarted()) {
        error_ = process.errorString();
        return false;
    }

    // Every window of the program waits for the voucher to be closed.
    InputBlocker blocker;
    if (process.state() != QProcess::NotRunning) loop.exec();
    return true;
}
