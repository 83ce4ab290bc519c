#include "inquiry/basKR410.h"

#include "inquiry/InquiryMain.h"
#include "inquiry/frmKR410.h"

namespace basKR410 {

AutoNew<VoucherOpener> gobjVoucherOpener;

bool Main() { return InquiryMain::Start([] { return new frmKR410(); }); }

}  // namespace basKR410
