#include "platform/base/AppInfo.h"
#include "platform/printing/ReportConverter.h"
#include "voucher_entry/basWKE410.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    AppInfo::SetName("WKE410");
    AppInfo::SetTitle(QString::fromUtf8("振替伝票入力"));
    AppInfo::InitApplication();
    // What a killed run of the reports left in the temporary folder.
    ReportConverter::RemoveLeftovers();
    if (!basWKE410::Main()) return 1;
    return app.exec();
}
