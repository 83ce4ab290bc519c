// The voucher entry window: the checks of a voucher before it is saved.
#include "voucher_entry/frmKE410.h"

#include "common/WindowKeys.h"
#include "common/WindowStyle.h"
#include "common/basCalendar.h"
#include "common/basIME.h"
#include "common/basStdComm.h"
#include "common/basTavik.h"
#include "platform/widgets/BusyLine.h"
#include "platform/widgets/InputFields.h"
#include "platform/base/KeyCodes.h"
#include "platform/base/MsgBox.h"
#include "platform/widgets/Panel3D.h"
#include "platform/base/VbCompat.h"
#include "platform/widgets/VoucherGrid.h"
#include "voucher_dialogs/basPrint.h"
#include "voucher_dialogs/frmKE41D.h"
#include "voucher_dialogs/frmKE41J.h"
#include "voucher_dialogs/frmKE41T.h"
#include "voucher_dialogs/frmKE41Y.h"
#include "voucher_entry/basUpdate.h"
#include "voucher_entry/basWKE410.h"
#include "voucher_entry/basYoChk.h"

#include <QRegularExpression>
#include <QApplication>
#include <QLineEdit>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <utility>

using namespace basStdComm;
using namespace basWKE410;
using namespace basTavik;

// ---------------------------------------------------------------- validation

bool frmKE410::fncCheckVoucher() {
    const QString title = windowTitle();
    try {
        if (!txtDate->IsDate()) {
            MsgBox("伝票日付を正しく入力してください。", vbExclamation, title);
            txtDate->SetFocus();
            return false;
        }
        {
            RecordsetPtr ksk = FncGetKskRs(glngCurNendo, 0, 0);
            // A lookup the database failed (a lost connection) has said why;
            // the calendar is not to blame.
            if (!ksk && gobjDB->ErrorNumber() != 0) return false;
            if (!ksk || ksk->Eof()) {
                MsgBox("決算期間マスタの取得に失敗しました。伝票日付を確認してください。", vbExclamation, title);
                txtDate->SetFocus();
                return false;
            }
            if (Val(ksk->Fields("KSK_NUP").Value()) > 0) {
                MsgBox("年次更新完了以前の伝票日付は入力出来ません。", vbExclamation, title);
                txtDate->SetFocus();
                return false;
            }
            if (txtDate->NumValue() <= ValLng(ksk->Fields("KSK_GUP").Value())) {
                MsgBox("月次更新完了以前の伝票日付は入力出来ません。", vbExclamation, title);
                txtDate->SetFocus();
                return false;
            }
        }
        usableKeys_.clear();
        budgetOn_ = basYoChk::fncIsBudgetCheckOn();
        if (budgetOn_) budgetYear_ = FncGetKskNendo(txtDate->NumValue(), 0, 0);
        // Amounts are whole yen: a fraction (from a template, a pasted value)
        // is refused before the totals, which show whole yen only.
        if (!CheckWholeAmounts()) return false;
        if (ValCur(denMeisai->Total("GKRKIN")) != ValCur(denMeisai->Total("GKSKIN"))) {
            MsgBox("貸借金額が一致しません。", vbExclamation, title);
            denMeisai->setFocus();
            return false;
        }
        if (ValCur(denMeisai->Total("GKRKIN")).IsZero()) {
            MsgBox("明細が正しく入力されていません。", vbExclamation, title);
            denMeisai->setFocus();
            return false;
        }
        for (int r = 0; r < kRows; ++r) {
            if (!CheckHalf(r, "KR")) return false;
            if (!CheckHalf(r, "KS")) return false;
        }
        return true;
    } catch (const AppError& e) {
        ShowErrMsg(e);
        return false;
    }
}

// Every amount and tax cell holds a plain whole number or nothing (the grid
// stores typed amounts as plain digits); the first one that does not gets
// the amount message and the focus on its half's amount.
bool frmKE410::CheckWholeAmounts() {
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+(\\.[0-9]*)?([eE][-+]?[0-9]+)?$"));
    auto whole = [](const QString& cell) {
        const QString t = cell.trimmed();
        if (t.isEmpty()) return true;
        if (!number.match(t).hasMatch()) return false;
        try {
            return ValCur(t).IsWhole();
        } catch (const AppError&) {
            return false;  // beyond the Currency range
        }
    };
    for (int r = 0; r < kRows; ++r)
        for (const QString& x : {QStringLiteral("KR"), QStringLiteral("KS")})
            if (!whole(denMeisai->Cell(x + "KIN", r)) || !whole(denMeisai->Cell(x + "TAX", r))) {
                MsgBox("金額が正しく入力されていません。", vbExclamation, windowTitle());
                FocusCell(x + "KIN", r);
                return false;
            }
    return true;
}

bool frmKE410::CheckHalf(int row, const QString& x) {
    const QString title = windowTitle();
    const long a = ValLng(denMeisai->Cell(x + "KMKCD", row));
    const long h1 = ValLng(denMeisai->Cell(x + "HK1CD", row));
    const long h2 = ValLng(denMeisai->Cell(x + "HK2CD", row));
    const Currency k = ValCur(denMeisai->Cell(x + "KIN", row));
    const Currency t = ValCur(denMeisai->Cell(x + "TAX", row));
    if (a != 0 && k.IsZero() && t.IsZero()) {
        MsgBox("金額が正しく入力されていません。", vbExclamation, title);
        FocusCell(x + "KIN", row);
        return false;
    }
    if ((!k.IsZero() || !t.IsZero()) && a == 0) {
        MsgBox("科目が正しく入力されていません。", vbExclamation, title);
        FocusCell(x + "KMKCD", row);
        return false;
    }
    if (a == 0) return true;
    // The budget is checked for every half (its question is asked for each).
    auto budgetAllows = [&] {
        if (!budgetOn_ || basYoChk::fncCheckBudget(budgetYear_, glngSskCd, glngGrpCd, a, h1, h2)) return true;
        FocusCell(x + (h2 != 0 ? "HK2CD" : h1 != 0 ? "HK1CD" : "KMKCD"), row);
        return false;
    };
    const auto key = std::make_tuple(a, h1, h2);
    if (usableKeys_.count(key)) return budgetAllows();
    if (!FncIsKmkUsable(a, glngCurNendo, glngSskCd, glngGrpCd)) {
        MsgBox("科目が登録されていないか、この組織、グループでは利用できない科目です。", vbExclamation, title);
        FocusCell(x + "KMKCD", row);
        return false;
    }
    const QString n = QString::number(glngCurNendo);
    if (ValLng(fncLookupField("KMK_H1FLG", "KMKMF", "KMK_NENDO = " + n + " AND KMK_CD = " + QString::number(a))) == 1) {
        if (h1 == 0) {
            MsgBox("補助科目１の入力は必須です。", vbExclamation, title);
            FocusCell(x + "HK1CD", row);
            return false;
        }
        if (!FncExistHk1(a, h1, glngCurNendo)) {
            MsgBox("補助科目１が登録されていません。", vbExclamation, title);
            FocusCell(x + "HK1CD", row);
            return false;
        }
    } else if (h1 != 0) {
        MsgBox("補助科目１は入力出来ません。", vbExclamation, title);
        FocusCell(x + "HK1CD", row);
        return false;
    }
    if (ValLng(fncLookupField("HK1_H2FLG", "HK1MF",
                              "HK1_NENDO = " + n + " AND HK1_KMKCD = " + QString::number(a) +
                                  " AND HK1_CD = " + QString::number(h1))) == 1) {
        if (h2 == 0) {
            MsgBox("補助科目２の入力は必須です。", vbExclamation, title);
            FocusCell(x + "HK2CD", row);
            return false;
        }
        if (!FncExistHk2(a, h1, h2, glngCurNendo, glngSskCd, glngGrpCd)) {
            MsgBox("補助科目２が登録されていないか、この組織、グループでは利用できない補助科目２です。", vbExclamation,
                   title);
            FocusCell(x + "HK2CD", row);
            return false;
        }
    } else if (h2 != 0) {
        MsgBox("補助科目２は入力出来ません。", vbExclamation, title);
        FocusCell(x + "HK2CD", row);
        return false;
    }
    usableKeys_.insert(key);
    return budgetAllows();
}
