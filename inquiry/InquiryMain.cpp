#include "inquiry/InquiryMain.h"

#include "common/basStdComm.h"

using namespace basStdComm;

namespace InquiryMain {

bool Start(const std::function<QDialog*()>& makeWindow) {
    // An inquiry only reads: an empty database file is left as it is.
    gobjDB->SetEmptyFileAllowed(false);
    if (!StartUpShown()) return false;
    QDialog* form = makeWindow();
    form->setAttribute(Qt::WA_DeleteOnClose);
    ShowFirstWindow(form);
    return true;
}

}  // namespace InquiryMain
