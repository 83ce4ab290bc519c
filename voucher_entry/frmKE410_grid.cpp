// The voucher entry window: the grid's cell rules, keys and code search, the
// totals and the consumption tax.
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

QString frmKE410::OtherSide(const QString& side) { return side == "KR" ? "KS" : "KR"; }

// ---------------------------------------------------------------- totals and tax

void frmKE410::subTatekei() {
    try {
        denMeisai->setTotal(Currency(), "GKRKIN");
        denMeisai->setTotal(Currency(), "GKSKIN");
        Currency kari, kasi;
        for (int i = 0; i < kRows; ++i) {
            kari = kari + ValCur(denMeisai->Cell("KRKIN", i)) + ValCur(denMeisai->Cell("KRTAX", i));
            kasi = kasi + ValCur(denMeisai->Cell("KSKIN", i)) + ValCur(denMeisai->Cell("KSTAX", i));
        }
        denMeisai->setTotal(kari, "GKRKIN");
        denMeisai->setTotal(kasi, "GKSKIN");
    } catch (const AppError&) {
        MsgBox("縦計計算時にエラーが発生しました。貸借金額を確認して下さい。", vbOKOnly | vbExclamation, windowTitle());
    }
}

Currency frmKE410::fncTaxCalc(Currency& curKin, long& lngZeiCd) {
    Currency tax;
    if (lngZeiCd == 0) return tax;
    try {
        // The row whose name the grid shows beside the code.
        const TaxCode z = FncGetTaxInForce(lngZeiCd, txtDate->NumValue());
        if (!z.found) return tax;
        const long kbn = z.kbn;
        if (kbn > 4) return tax;
        const DecimalRate r = DecimalRate::Parse(z.ritu);
        if (kbn == 1 || kbn == 3) {
            tax = Currency::FloorMul(curKin, r);
        } else if (kbn == 2 || kbn == 4) {
            tax = Currency::FloorIncludedTax(curKin, r);
            curKin = curKin - tax;
        }
        return tax;
    } catch (const AppError&) {
        MsgBox("縦計計算時にエラーが発生しました。貸借金額を確認して下さい。", vbOKOnly | vbExclamation, windowTitle());
        return tax;
    }
}

// ---------------------------------------------------------------- cell rules

void frmKE410::denMeisai_CellChanged(const QString& key, int /*row*/) {
    if (gblnLoading) return;
    gblnLoading = true;
    blnChanged = true;
    // Lowered again on every way out.
    struct Lower {
        ~Lower() { gblnLoading = false; }
    } lower;

    static const QStringList rules = {"KMKCD", "HK1CD", "HK2CD", "ZKBN", "TRICD", "KIN", "TAX"};
    QString x, suffix;
    for (const QString& side : {QString("KR"), QString("KS")}) {
        for (const QString& s : rules)
            if (key == side + s) {
                x = side;
                suffix = s;
            }
    }
    if (x.isEmpty()) return;
    const QString y = OtherSide(x);
    const QString n = QString::number(glngCurNendo);
    auto cell = [this](const QString& k) { return denMeisai->Cell(k, denMeisai->CurrentRow()); };
    auto set = [this](const QString& k, const QString& v) { denMeisai->setCell(k, denMeisai->CurrentRow(), v); };
    auto num = [&](const QString& k) { return QString::number(ValLng(cell(k))); };

    try {
        if (suffix == "KMKCD") {
            set(x + "KMKNM", fncLookupField("KMK_RNAME", "KMKMF", "KMK_NENDO = " + n + " AND KMK_CD = " + num(x + "KMKCD")));
            set(x + "HK1CD", "");
            set(x + "HK1NM", "");
            set(x + "HK2CD", "");
            set(x + "HK2NM", "");
            set(x + "ZKBN", fncLookupField("KMK_ZKBN", "KMKMF", "KMK_NENDO = " + n + " AND KMK_CD = " + num(x + "KMKCD")));
            set(x + "ZKBNNM", FncGetTaxName(ValLng(cell(x + "ZKBN")), txtDate->NumValue()));
            set(x + "KIN", "0");
            if (Val(gstrFuriDenKingaku) == 9 && !cell(x + "KMKNM").isEmpty()) {
                gstrSumKariKin = "0";
                gstrSumKasiKin = "0";
                for (int i = 0; i < kRows; ++i) {
                    gstrSumKasiKin = (ValCur(gstrSumKasiKin) + ValCur(denMeisai->Cell("KSKIN", i))).ToString();
                    gstrSumKariKin = (ValCur(gstrSumKariKin) + ValCur(denMeisai->Cell("KRKIN", i))).ToString();
                }
                Currency balance = x == "KR" ? ValCur(gstrSumKasiKin) - ValCur(gstrSumKariKin)
                                             : ValCur(gstrSumKariKin) - ValCur(gstrSumKasiKin);
                set(x + "KIN", balance.ToString());
            }
            subTatekei();
        } else if (suffix == "HK1CD") {
            set(x + "HK1NM", fncLookupField("HK1_RNAME", "HK1MF",
                                            "HK1_NENDO = " + n + " AND HK1_KMKCD = " + num(x + "KMKCD") +
                                                " AND HK1_CD = " + num(x + "HK1CD")));
            set(x + "HK2CD", "");
            set(x + "HK2NM", "");
        } else if (suffix == "HK2CD") {
            set(x + "HK2NM",
                fncLookupField("HK2_RNAME", "HK2MF",
                               "HK2_NENDO = " + n + " AND HK2_SSKCD = " + QString::number(glngSskCd) +
                                   " AND HK2_GRPCD = " + QString::number(glngGrpCd) + " AND HK2_KMKCD = " +
                                   num(x + "KMKCD") + " AND HK2_HK1CD = " + num(x + "HK1CD") +
                                   " AND HK2_CD = " + num(x + "HK2CD")));
        } else if (suffix == "TRICD") {
            set(x + "TRINM", fncLookupField("TRI_NAME", "TRIMF",
                                            "TRI_SSKCD = " + QString::number(glngSskCd) + " AND TRI_CD = " +
                                                num(x + "TRICD")));
        } else if (suffix == "ZKBN") {
            set(x + "ZKBNNM", FncGetTaxName(ValLng(cell(x + "ZKBN")), txtDate->NumValue()));
            Currency k = ValCur(cell(x + "KIN"));
            if (k.IsZero()) return;
            long z = ValLng(cell(x + "ZKBN"));
            Currency tax = fncTaxCalc(k, z);
            set(x + "TAX", tax.ToString());
            set(x + "KIN", k.ToString());
            subTatekei();
        } else if (suffix == "KIN") {
            Currency k = ValCur(cell(x + "KIN"));
            long z = ValLng(cell(x + "ZKBN"));
            Currency tax = fncTaxCalc(k, z);
            set(x + "TAX", tax.ToString());
            set(x + "KIN", k.ToString());
            subTatekei();
        } else if (suffix == "TAX") {
            subTatekei();
        }
    } catch (const AppError& e) {
        // An amount beyond the Currency range typed into a cell.
        MsgBox("縦計計算時にエラーが発生しました。貸借金額を確認して下さい。", vbOKOnly | vbExclamation, windowTitle());
    }
}

void frmKE410::denMeisai_RememberAmount() {
    const QString key = denMeisai->CurrentKey();
    if (key == "KRKIN" || key == "KSKIN") varOldKin = denMeisai->Cell(key, denMeisai->CurrentRow());
}

void frmKE410::denMeisai_RecheckAmount(QString& value) {
    const QString key = denMeisai->CurrentKey();
    if ((key == "KSKIN" || key == "KRKIN") && Val(value) != 0 && value == varOldKin)
        denMeisai_CellChanged(key, denMeisai->CurrentRow());
}

// ---------------------------------------------------------------- grid keyboard

namespace {
struct Move {
    int key;
    QStringList from;
    QString to;
};

const std::vector<Move>& MoveTable() {
    static const std::vector<Move> t = {
        {vbKeyDown, {"KRKMKCD"}, "KRTRICD"},
        {vbKeyDown, {"KRHK1CD", "KRHK1NM", "KRHK2CD", "KRHK2NM", "KRZKBN", "KRZKBNNM", "KRTAX"}, "KRTEKI"},
        {vbKeyDown, {"KSKMKCD"}, "KSTRICD"},
        {vbKeyDown, {"KSHK1CD", "KSHK1NM", "KSHK2CD", "KSHK2NM", "KSZKBN", "KSZKBNNM", "KSTAX"}, "KSTEKI"},
        {vbKeyUp, {"KRTRICD"}, "KRKMKCD"},
        {vbKeyUp, {"KRTEKI"}, "KRTRICD"},
        {vbKeyUp, {"KRTRINM"}, "KRTAX"},
        {vbKeyUp, {"KSTRICD"}, "KSKMKCD"},
        {vbKeyUp, {"KSTEKI"}, "KSTRICD"},
        {vbKeyUp, {"KSTRINM"}, "KSTAX"},
        {vbKeyLeft, {"KRKMKNM", "KRHK1NM", "KRHK2NM", "KRZKBNNM", "KRTAX"}, "KSKIN"},
        {vbKeyLeft, {"KRTRICD"}, "KSTAX"},
        {vbKeyLeft, {"KSKMKNM", "KSHK1NM", "KSHK2NM", "KSZKBNNM", "KSTAX"}, "KRTAX"},
        {vbKeyLeft, {"KSTRICD"}, "KRTRICD"},
        {vbKeyRight, {"KRKMKNM", "KRHK1NM", "KRHK2NM"}, "KRTAX"},
        {vbKeyRight, {"KRTAX"}, "KSTAX"},
        {vbKeyRight, {"KRTRICD", "KRTRINM"}, "KSTRICD"},
        {vbKeyRight, {"KSKMKNM", "KSHK1NM", "KSHK2NM"}, "KSTAX"},
        {vbKeyRight, {"KSKIN"}, "KRTAX"},
        {vbKeyRight, {"KSTAX"}, "KRTRICD"},
        {vbKeyRight, {"KSTRICD", "KSTRINM"}, "KRTEKI"},
    };
    return t;
}
}  // namespace

void frmKE410::denMeisai_KeyDown(int& keyCode, int& shift) {
    const QString col = denMeisai->CurrentKey();
    const int row = denMeisai->CurrentRow();
    switch (keyCode) {
    case vbKeyF5:
        keyCode = 0;
        denMeisai->setCellEditing(false);
        SearchGridCode();
        return;
    case vbKeyF8:
        keyCode = 0;
        if (!cmdTeki->isEnabled()) return;  // the key does what its button does, or nothing
        if (col == "KRTEKI" || col == "KSTEKI") {
            // Leaving the cell takes what was typed into it.
            denMeisai->setCurrentKey(col == "KRTEKI" ? "KSTEKI" : "KRTEKI");
            denMeisai->setCurrentKey(col);
            gstrTekiyo = denMeisai->Cell(col, row);
        }
        ShowDescriptionDialog();
        return;
    case vbKeyInsert:
        if (shift != vbShiftMask) return;
        keyCode = 0;
        // A locked grid keeps its rows.
        if (denMeisai->EditLock() != 0 || !CellEditConfirmed()) return;
        if (ValLng(denMeisai->Cell("KRKMKCD", kRows - 1)) != 0 || ValLng(denMeisai->Cell("KSKMKCD", kRows - 1)) != 0) {
            if (MsgBox("最終行が削除されますがよろしいですか？", vbYesNo | vbInformation, windowTitle()) == vbYes)
                denMeisai->InsertRow();
        } else {
            denMeisai->InsertRow();
        }
        subTatekei();
        return;
    case vbKeyDelete:
        if (shift != vbShiftMask) return;
        keyCode = 0;
        if (denMeisai->EditLock() != 0 || !CellEditConfirmed()) return;
        if (MsgBox("行を削除してもよろしいですか？", vbYesNo | vbInformation, windowTitle()) == vbYes)
            denMeisai->DeleteRow();
        subTatekei();
        return;
    case vbKeyTab:
    case vbKeyReturn: {
        keyCode = 0;
        if (!CellEditConfirmed()) return;  // a refused amount stays where it is
        if (col == "KSTEKI") {
            if (row == kRows - 1) {
                cmdUpd->setFocus();
            } else {
                denMeisai->setCurrentRow(row + 1);
                denMeisai->setCurrentKey("KRKMKCD");
            }
            return;
        }
        static const QStringList names = {"KMKNM", "HK1NM", "HK2NM", "ZKBNNM", "TRINM"};
        for (const QString& nm : names) {
            if (col.mid(2) == nm) {
                QString code = nm == "ZKBNNM" ? "ZKBN" : nm.left(nm.size() - 2) + "CD";
                denMeisai->setCurrentKey(col.left(2) + code);
                return;
            }
        }
        const QString next = fncNextTabColumn(col);
        denMeisai->setCurrentKey(next);
        if (next == "KRKMKCD") {
            if (row == kRows - 1) cmdUpd->setFocus();
            else denMeisai->setCurrentRow(row + 1);
        }
        return;
    }
    case vbKeyLeft:
    case vbKeyUp:
    case vbKeyRight:
    case vbKeyDown:
        for (const Move& m : MoveTable()) {
            if (m.key == keyCode && m.from.contains(col)) {
                keyCode = 0;
                denMeisai->setCurrentKey(m.to);
                return;
            }
        }
        return;
    default:
        return;
    }
}

void frmKE410::denMeisai_KeyPress(int& keyAscii) {
    if (keyAscii != vbKeySpace) return;
    const QString col = denMeisai->CurrentKey();
    if (col == "KRTEKI" || col == "KSTEKI") return;
    keyAscii = 0;
    denMeisai->setCellEditing(false);
    SearchGridCode();
}

void frmKE410::denMeisai_CellEnter(const QString& key) {
    if (key == "KRTEKI" || key == "KSTEKI") SetImeConversion(this);
}

void frmKE410::SearchGridCode() {
    // A locked grid (delete and reference modes) is not changed by a search.
    if (denMeisai->EditLock() != 0) return;
    const QString col = denMeisai->CurrentKey();
    const int row = denMeisai->CurrentRow();
    if (col.size() < 3) return;
    const QString x = col.left(2);
    const QString suffix = col.mid(2);
    auto c = [&](const QString& s) { return QVariant(denMeisai->Cell(x + s, row)); };
    bool chosen = false;
    int element = 0;
    if (suffix == "KMKCD") {
        chosen = FncShowCodeSearch("KMK", QVariant::fromValue(glngCurNendo), QVariant::fromValue(glngGrpKbn),
                                   QVariant::fromValue(glngSskCd), QVariant::fromValue(glngGrpCd));
    } else if (suffix == "HK1CD") {
        chosen = FncShowCodeSearch("HK1", QVariant::fromValue(glngCurNendo), c("KMKCD"), c("KMKNM"));
    } else if (suffix == "HK2CD") {
        chosen = FncShowCodeSearch("HK2", QVariant::fromValue(glngCurNendo), c("KMKCD"), c("KMKNM"), c("HK1CD"),
                                   c("HK1NM"), QVariant::fromValue(glngSskCd), QVariant::fromValue(glngGrpCd));
    } else if (suffix == "ZKBN") {
        chosen = FncShowCodeSearch("ZEI");
    } else if (suffix == "TRICD") {
        chosen = FncShowCodeSearch("TRI", QVariant::fromValue(glngSskCd));
    } else if (suffix == "TEKI") {
        QApplication::processEvents();
        chosen = FncShowCodeSearch("TEK", QVariant::fromValue(glngSskCd));
        element = 1;
    } else {
        return;
    }
    if (chosen) denMeisai->setCell(col, denMeisai->CurrentRow(), gvarSearchResult[element].toString());
}

bool frmKE410::fncRefreshGridNames() {
    gblnLoading = true;
    const QString y = QString::number(glngCurNendo);
    for (const QString& x : {QString("KR"), QString("KS")}) {
        const int rows = denMeisai->RowCount();
        for (int r = 0; r < rows; ++r) {
            const long a = ValLng(denMeisai->Cell(x + "KMKCD", r));
            if (a == 0) {
                denMeisai->setCell(x + "KMKNM", r, "");
                denMeisai->setCell(x + "HK1NM", r, "");
                denMeisai->setCell(x + "HK2NM", r, "");
                continue;
            }
            denMeisai->setCell(x + "KMKNM", r,
                               fncLookupField("KMK_RNAME", "KMKMF", "KMK_NENDO = " + y + " and KMK_CD = " + QString::number(a)));
            const long h1 = ValLng(denMeisai->Cell(x + "HK1CD", r));
            if (h1 == 0) {
                denMeisai->setCell(x + "HK1NM", r, "");
                denMeisai->setCell(x + "HK2NM", r, "");
                continue;
            }
            denMeisai->setCell(x + "HK1NM", r,
                               fncLookupField("HK1_RNAME", "HK1MF",
                                              "HK1_NENDO = " + y + " and HK1_KMKCD = " + QString::number(a) +
                                                  " and HK1_CD = " + QString::number(h1)));
            const long h2 = ValLng(denMeisai->Cell(x + "HK2CD", r));
            if (h2 == 0) {
                denMeisai->setCell(x + "HK2NM", r, "");
                continue;
            }
            denMeisai->setCell(x + "HK2NM", r,
                               fncLookupField("HK2_RNAME", "HK2MF",
                                              "HK2_NENDO = " + y + " and HK2_SSKCD = " + QString::number(glngSskCd) +
                                                  " and HK2_GRPCD = " + QString::number(glngGrpCd) +
                                                  " and HK2_KMKCD = " + QString::number(a) + " and HK2_HK1CD = " +
                                                  QString::number(h1) + " and HK2_CD = " + QString::number(h2)));
        }
    }
    gblnLoading = false;
    return true;
}

// The tax names of every row as on the voucher date now shown.
void frmKE410::subRefreshTaxNames() {
    const bool loading = gblnLoading;
    gblnLoading = true;
    const long lngDate = txtDate->NumValue();
    for (const QString& x : {QString("KR"), QString("KS")}) {
        const int rows = denMeisai->RowCount();
        for (int r = 0; r < rows; ++r) {
            const long z = ValLng(denMeisai->Cell(x + "ZKBN", r));
            if (z != 0) denMeisai->setCell(x + "ZKBNNM", r, FncGetTaxName(z, lngDate));
        }
    }
    gblnLoading = loading;
}

void frmKE410::FocusCell(const QString& key, int row) {
    denMeisai->setCurrentRow(row);
    denMeisai->setCurrentKey(key);
    denMeisai->setFocus();
}
