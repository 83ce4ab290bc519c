#include "inquiry/InquiryMain.h"

#include "common/basStdComm.h"

#include <QApplication>

using namespace basStdComm;

namespace InquiryMain {

bool Start(const std::function<QDialog*()>& makeWindow) {
    try {
        // An inquiry only reads: an empty database file is left as it is.
        gobjDB->SetEmptyFileAllowed(false);
        if (!fncStartUp()) {
            ShowErrMsg();
            return false;
        }
    } catch (const AppError& e) {
        ShowErrMsg(e);
        return false;
    }
    QDialog* form = makeWindow();
    form->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the window ends the program.
    QObject::connect(form, &QDialog::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    form->show();
    return true;
}

}  // namespace InquiryMain
