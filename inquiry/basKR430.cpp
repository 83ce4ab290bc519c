#include "inquiry/basKR430.h"

#include "inquiry/InquiryMain.h"
#include "inquiry/frmKR430.h"

namespace basKR430 {

AutoNew<VoucherOpener> gobjVoucherOpener;

bool Main() { return InquiryMain::Start([] { return new frmKR430(); }); }

}  // namespace basKR430
