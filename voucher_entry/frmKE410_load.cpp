// The voucher entry window: loading a voucher, the neighbouring vouchers, and
// the checks that the voucher shown was not changed or deleted elsewhere.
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

// ---------------------------------------------------------------- load

// The live header of the voucher the window stands on (glngDenYm, glngDenNo).
RecordsetPtr frmKE410::OpenLoadedHeader() {
    gstrSQL = "SELECT DNH_DENNO, DNH_DATE, DNH_DTEKIYO, USG_NAME, DNH_NDATE, DNH_KBN, DNH_TANCD";
    gstrSQL += " FROM DNHDT";
    gstrSQL += " LEFT JOIN USGMF ON DNH_TANCD = USG_ID";
    gstrSQL += " WHERE DNH_SSKCD = " + QString::number(glngSskCd);
    gstrSQL += "   AND DNH_GRPCD = " + QString::number(glngGrpCd);
    gstrSQL += "   AND DNH_YM = " + QString::number(glngDenYm);
    gstrSQL += "   AND DNH_DENNO = " + QString::number(glngDenNo);
    gstrSQL += "   AND DNH_DELKBN = 0";
    return gobjDB->OpenRecordset(gstrSQL);
}

// The live stored voucher of that month and number as one text: every
// column of its header and of each of its lines; empty when there is none.
QString frmKE410::StoredVoucherImage(long ym, long no) {
    const QString key = QString::number(glngSskCd) + "   AND %1_GRPCD = " + QString::number(glngGrpCd) +
                        "   AND %1_YM = " + QString::number(ym) + "   AND %1_DENNO = " + QString::number(no);
    QString image;
    auto add = [&image](Recordset& rs) {
        for (; !rs.Eof(); rs.MoveNext()) {
            for (int i = 0; i < rs.FieldCount(); ++i) {
                const DbValue v = rs.Fields(i).Value();
                image += v.IsNull() ? QStringLiteral("\x01") : v.Text();
                image += QChar(0x1f);
            }
            image += QChar(0x1e);
        }
    };
    RecordsetPtr header =
        gobjDB->OpenRecordset("SELECT * FROM DNHDT WHERE DNH_SSKCD = " + key.arg("DNH") + "   AND DNH_DELKBN = 0");
    if (header->Eof()) return QString();
    add(*header);
    add(*gobjDB->OpenRecordset("SELECT * FROM DNMDT WHERE DNM_SSKCD = " + key.arg("DNM") +
                               " ORDER BY DNM_GYO, DNM_TSKBN"));
    return image;
}

// Inside the save's transaction, before anything is reversed: another
// program (or a second voucher window opened from an inquiry) may have
// deleted the voucher, moved it to another month or number or changed it
// since it was loaded. Then nothing is written. A voucher deleted goes the
// way of a failed load; a changed or moved one stays on screen with what
// was typed, and is refused again until it is opened anew. The message
// waits for the roll-back (ShowStaleNotice), so that no other program waits
// while it is on screen.
bool frmKE410::CheckLoadedVoucherLive() {
    const QString stored = StoredVoucherImage(glngDenYm, glngDenNo);
    if (!stored.isEmpty() && stored == loadedImage_) return true;
    // A deletion marks the header and leaves it under its number; a save
    // that moves the voucher takes its rows away from here and stores them
    // under the new month and number, so the voucher still lives there.
    if (stored.isEmpty() && MarkedDeleted(glngDenYm, glngDenNo)) {
        staleNotice_ = "このデータは他のユーザーによって削除されました。";
        blnLoadError = true;
        return false;
    }
    staleNotice_ = "このデータは他のユーザーによって変更されました。伝票を開き直して下さい。";
    return false;
}

// A header of that month and number marked deleted.
bool frmKE410::MarkedDeleted(long ym, long no) {
    gstrSQL = "SELECT COUNT(*) FROM DNHDT";
    gstrSQL += " WHERE DNH_SSKCD = " + QString::number(glngSskCd);
    gstrSQL += "   AND DNH_GRPCD = " + QString::number(glngGrpCd);
    gstrSQL += "   AND DNH_YM = " + QString::number(ym);
    gstrSQL += "   AND DNH_DENNO = " + QString::number(no);
    gstrSQL += "   AND DNH_DELKBN <> 0";
    return ValLng(gobjDB->OpenRecordset(gstrSQL)->Fields(0).Value()) > 0;
}

void frmKE410::ShowStaleNotice() {
    if (staleNotice_.isEmpty()) return;
    const QString text = staleNotice_;
    staleNotice_.clear();
    MsgBox(text, vbExclamation | vbOKOnly, windowTitle());
}

bool frmKE410::LoadVoucher() {
    gblnLoading = true;
    struct Lower {
        ~Lower() { gblnLoading = false; }
    } lower;
    try {
        // The voucher as it stands at one moment: what is shown, and what a
        // later save checks is still stored, are one and the same.
        DBReadSnapshot moment(*gobjDB);
        loadedImage_ = StoredVoucherImage(glngDenYm, glngDenNo);
        RecordsetPtr rs = OpenLoadedHeader();
        if (rs->Eof()) {
            moment.End();
            MsgBox("このデータは他のユーザーによって削除されました。", vbExclamation | vbOKOnly, windowTitle());
            return false;
        }
        if (gstrEditMode != "C") {
            txtDenno->Value(rs->Fields("DNH_DENNO").Value().Text());
            txtDate->Date(FncCnvDate(ValLng(rs->Fields("DNH_DATE").Value())));
            txtNDate->Date(FncCnvDate(ValLng(rs->Fields("DNH_NDATE").Value())));
            glngTanCd = ValLng(rs->Fields("DNH_TANCD").Value());
            lblTanto->Caption(fncLookupField("USG_NAME", "USGMF", "USG_ID = " + QString::number(glngTanCd)));
        }
        txtDTekiyo->Value(rs->Fields("DNH_DTEKIYO").Value().Text().trimmed());
        const long kbn = ValLng(rs->Fields("DNH_KBN").Value().Text().trimmed());
        if (kbn <= 1) chkKbn->setChecked(kbn == 1);
        // A copy is stored under the window's own input person: the label
        // keeps showing that person rather than the source voucher's.
        if (gstrEditMode != "C") lblTanto->Caption(rs->Fields("USG_NAME").Value().Text().trimmed());
        rs->Close();

        gstrSQL = "SELECT DNM_GYO, DNM_TSKBN, DNM_KMKCD, DNM_HK1CD, DNM_HK2CD, DNM_ZKBN, DNM_KIN, DNM_TAX, DNM_TRICD, "
                  "DNM_TEKIYO ";
        gstrSQL += " FROM DNMDT";
        gstrSQL += " WHERE DNM_SSKCD = " + QString::number(glngSskCd);
        gstrSQL += "   AND DNM_GRPCD = " + QString::number(glngGrpCd);
        gstrSQL += "   AND DNM_YM = " + QString::number(glngDenYm);
        gstrSQL += "   AND DNM_DENNO = " + QString::number(glngDenNo);
        gstrSQL += "   AND DNM_GYO < 90";
        gstrSQL += " ORDER BY DNM_GYO, DNM_TSKBN";
        RecordsetPtr lines = gobjDB->OpenRecordset(gstrSQL);
        const QString y = QString::number(glngCurNendo);
        denMeisai->setRedraw(false);
        while (!lines->Eof()) {
            const int r = static_cast<int>(ValLng(lines->Fields("DNM_GYO").Value())) - 1;
            const QString x = ValLng(lines->Fields("DNM_TSKBN").Value()) == 1 ? "KR" : "KS";
            const QString a = QString::number(ValLng(lines->Fields("DNM_KMKCD").Value()));
            const long h1 = ValLng(lines->Fields("DNM_HK1CD").Value());
            const long h2 = ValLng(lines->Fields("DNM_HK2CD").Value());
            const long z = ValLng(lines->Fields("DNM_ZKBN").Value());
            const long t = ValLng(lines->Fields("DNM_TRICD").Value());
            if (r >= 0 && r < kRows) {
                denMeisai->setCell(x + "KMKCD", r, a);
                denMeisai->setCell(x + "KMKNM", r,
                                   fncLookupField("KMK_RNAME", "KMKMF", "KMK_NENDO = " + y + " AND KMK_CD = " + a));
                if (h1 != 0) {
                    denMeisai->setCell(x + "HK1CD", r, QString::number(h1));
                    denMeisai->setCell(x + "HK1NM", r,
                                       fncLookupField("HK1_RNAME", "HK1MF",
                                                      "HK1_NENDO = " + y + " AND HK1_KMKCD = " + a +
                                                          " AND HK1_CD = " + QString::number(h1)));
                }
                if (h2 != 0) {
                    denMeisai->setCell(x + "HK2CD", r, QString::number(h2));
                    denMeisai->setCell(
                        x + "HK2NM", r,
                        fncLookupField("HK2_RNAME", "HK2MF",
                                       "HK2_NENDO = " + y + " AND HK2_SSKCD = " + QString::number(glngSskCd) +
                                           " AND HK2_GRPCD = " + QString::number(glngGrpCd) + " AND HK2_KMKCD = " + a +
                                           " AND HK2_HK1CD = " + QString::number(h1) + " AND HK2_CD = " +
                                           QString::number(h2)));
                }
                if (z != 0) {
                    denMeisai->setCell(x + "ZKBN", r, QString::number(z));
                    denMeisai->setCell(x + "ZKBNNM", r, FncGetTaxName(z, txtDate->NumValue()));
                }
                denMeisai->setCell(x + "KIN", r, ValCur(lines->Fields("DNM_KIN").Value()).ToString());
                denMeisai->setCell(x + "TAX", r, ValCur(lines->Fields("DNM_TAX").Value()).ToString());
                if (t != 0) {
                    denMeisai->setCell(x + "TRICD", r, QString::number(t));
                    denMeisai->setCell(x + "TRINM", r,
                                       fncLookupField("TRI_NAME", "TRIMF",
                                                      "TRI_SSKCD = " + QString::number(glngSskCd) +
                                                          " AND TRI_CD = " + QString::number(t)));
                }
                denMeisai->setCell(x + "TEKI", r, lines->Fields("DNM_TEKIYO").Value().Text().trimmed());
            }
            lines->MoveNext();
        }
        denMeisai->setRedraw(true);
        lines->Close();

        // A voucher made elsewhere may hold more lines a side than the grid
        // has rows; saving it from here would drop the lines not shown.
        gstrSQL = "SELECT COUNT(*) FROM DNMDT";
        gstrSQL += " WHERE DNM_SSKCD = " + QString::number(glngSskCd);
        gstrSQL += "   AND DNM_GRPCD = " + QString::number(glngGrpCd);
        gstrSQL += "   AND DNM_YM = " + QString::number(glngDenYm);
        gstrSQL += "   AND DNM_DENNO = " + QString::number(glngDenNo);
        gstrSQL += "   AND DNM_GYO > " + QString::number(kRows);
        gstrSQL += "   AND DNM_GYO NOT IN (98, 99)";
        const bool moreLines = ValLng(gobjDB->OpenRecordset(gstrSQL)->Fields(0).Value()) > 0;
        moment.End();
        if (moreLines) {
            const QString tooMany = "この伝票には画面に表示できる行数（" + QString::number(kRows) +
                                    "行）を超える明細があるため、" + QString::number(kRows + 1) +
                                    "行目以降は表示されません。";
            if (gstrEditMode == "C") {
                MsgBox(tooMany + "複写は出来ません。", vbExclamation, windowTitle());
                return false;
            }
            MsgBox(tooMany + "修正は出来ません。参照モードで開きます。", vbExclamation, windowTitle());
            LockVoucherInput();
            LockUpdateButtons();
            gstrEditMode = "S";
            lblMode->Caption("参照");
        }

        if (gstrEditMode != "C") {
            RecordsetPtr ksk = FncGetKskRs(glngCurNendo, 0, 0);
            // A lookup the database failed (a lost connection) has said why;
            // the calendar is not to blame.
            if (!ksk && gobjDB->ErrorNumber() != 0) return false;
            if (!ksk || ksk->Eof()) {
                MsgBox("決算期間マスタの取得に失敗しました。伝票日付を確認してください。", vbExclamation, windowTitle());
                return false;
            }
            if (Val(ksk->Fields("KSK_NUP").Value()) > 0) {
                MsgBox("年次更新完了済みの伝票です。修正は出来ません。参照モードで開きます。", vbExclamation,
                       windowTitle());
                LockVoucherInput();
                LockUpdateButtons();
                gstrEditMode = "S";
                lblMode->Caption("参照");
            }
            if (txtDate->NumValue() <= ValLng(ksk->Fields("KSK_GUP").Value())) {
                MsgBox("月次更新完了済みの伝票です。修正は出来ません。参照モードで開きます。", vbExclamation,
                       windowTitle());
                LockVoucherInput();
                LockUpdateButtons();
                gstrEditMode = "S";
                lblMode->Caption("参照");
            }
        }
        if (gstrEditMode == "U") blnChanged = false;
        return true;
    } catch (const AppError& e) {
        denMeisai->setRedraw(true);
        ShowErrMsg(e);
        return false;
    }
}

// The voucher after (or before) the month and number, of the current
// branch and group.
QString frmKE410::NeighbourQuery(bool next, long month, long number) {
    QString sql = "SELECT DNH_DENNO, DNH_DATE, DNH_YM, DNH_NENDO, DNH_TANCD";
    sql += " FROM DNHDT";
    sql += " WHERE DNH_SSKCD = " + QString::number(glngSskCd);
    sql += "   AND DNH_GRPCD = " + QString::number(glngGrpCd);
    sql += "   AND DNH_KBN < 10";
    sql += "   AND DNH_DELKBN = 0";
    // The month and number as one value: a range of the voucher key,
    // sought on both databases however many years the book keeps.
    const QString key = "(" + QString::number(month) + ", " + QString::number(number) + ")";
    if (!next) {
        sql += "   AND (DNH_YM, DNH_DENNO) < " + key;
        sql += " ORDER BY DNH_YM DESC, DNH_DENNO DESC";
    } else {
        sql += "   AND (DNH_YM, DNH_DENNO) > " + key;
        sql += " ORDER BY DNH_YM, DNH_DENNO";
    }
    return sql + " LIMIT 1";
}

void frmKE410::LoadNeighbour(bool next) {
    // The masters this action reads more than once are asked once.
    DBAnswerCache masters(*gobjDB, ReadOnlyMasters());
    if (!AskSaveChanges()) return;
    try {
        long d = txtDate->NumValue();
        const long month = FncGetKskMonth(d, 0, 0);
        const long number = txtDenno->NumValue();
        gstrSQL = NeighbourQuery(next, month, number);
        RecordsetPtr rs = gobjDB->OpenRecordset(gstrSQL);
        if (rs->Eof()) return;
        // Delete mode walks on in delete mode; reference mode turns into
        // change mode only for a user who may change vouchers.
        const bool keepMode = gstrEditMode == "D" || (gstrEditMode == "S" && !MayChangeVouchers());
        gblnLoading = true;
        ClearVoucherScreen();
        if (!keepMode) gstrEditMode = "U";
        ShowModeState();
        glngDenNendo = ValLng(rs->Fields("DNH_NENDO").Value());
        glngDenYm = ValLng(rs->Fields("DNH_YM").Value());
        glngDenNo = ValLng(rs->Fields("DNH_DENNO").Value());
        rs->Close();
        glngCurNendo = glngDenNendo;
        LoadAndShowVoucher();
    } catch (const AppError& e) {
        gblnLoading = false;
        ShowErrMsg(e);
    }
}

void frmKE410::LoadAndShowVoucher() {
    LoadVoucher();
    gblnLoading = true;
    subTatekei();
    ShowModeState();
    gblnLoading = false;
    blnChanged = false;
}
