#include "inquiry/basKR410.h"
#include "platform/base/AppInfo.h"
#include "platform/printing/ReportConverter.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    AppInfo::SetName("WKR410");
    AppInfo::SetTitle(QString::fromUtf8("仕訳帳照会"));
    AppInfo::InitApplication();
    // What a killed run of the reports left in the temporary folder.
    ReportConverter::RemoveLeftovers();
    if (!basKR410::Main()) return 1;
    return app.exec();
}
