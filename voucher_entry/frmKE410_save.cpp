// The voucher entry window: the one save path (add, change, delete) and its
// writers, and what the window does around a save.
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

// ---------------------------------------------------------------- writers

namespace {
// A save waiting for another program's write lock: the wait cursor at once,
// after a second a line with the seconds left, no input meanwhile.
class LockWaitNotice {
public:
    LockWaitNotice(QWidget* window, QLabel* line) : window_(window), line_(line) {
        gobjDB->SetLockWaitHandler([this](int msLeft) { Waiting(msLeft); });
    }
    ~LockWaitNotice() {
        gobjDB->SetLockWaitHandler(nullptr);
        End();
    }
    LockWaitNotice(const LockWaitNotice&) = delete;
    LockWaitNotice& operator=(const LockWaitNotice&) = delete;

private:
    void Waiting(int msLeft) {
        if (msLeft < 0) {
            End();
            return;
        }
        if (!busy_) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            busy_ = std::make_unique<BusyLine>(window_, line_, line_->text());
            since_.start();
        }
        if (since_.elapsed() < 1000) {
            QApplication::processEvents();
            return;
        }
        busy_->Say("他のプログラムがデータベースを更新中です。終わるまでお待ちください（あと" +
                   QString::number((msLeft + 999) / 1000) + "秒）");
    }
    void End() {
        if (!busy_) return;
        busy_.reset();
        QApplication::restoreOverrideCursor();
    }
    QWidget* window_;
    QLabel* line_;
    std::unique_ptr<BusyLine> busy_;
    QElapsedTimer since_;
};

// A failed statement (of those run in order): the database's own text, and
// the writer stops. A voucher key that is already taken is said in words.
bool ExecOrReport(const QStringList& statements, const QString& title) {
    if (gobjDB->ExecuteAll(statements)) return true;
    if (gobjDB->UniqueClash())
        MsgBox("同じ伝票番号の伝票が既に登録されているため、登録できませんでした。伝票番号の採番状況をシステム管理者に確認してください。",
               vbExclamation, title);
    else
        MsgBox(gobjDB->ErrorText(), vbExclamation, title);
    return false;
}

// A failed lookup or write whose reason lies in the database itself (held,
// not writable, full, the connection lost) has been reported in its own
// words; no master is to blame.
bool DatabaseSaidWhy() { return gobjDB->DatabaseFault() || gobjDB->ErrorNumber() == adErrConnection; }

// An error that ended a save. A database that refused (held by another
// program, not writable, full) says so in its own words, once.
void ReportSaveError(const AppError& e, const QString& title) {
    if (gobjDB->DatabaseFault()) MsgBox(gobjDB->ErrorText(), vbExclamation, title);
    else ShowErrMsg(e);
}
}  // namespace

bool frmKE410::fncSaveVoucher() {
    const QString title = windowTitle();
    try {
        const long tekiCopy = ValLng(FncGetSysValue("GTekiCopy"));
        // The first statement of an add begins its transaction on the
        // database: one that refuses it (held by another program, not
        // writable) says so here, and nothing else is tried.
        if (gobjDB->DatabaseFault()) {
            MsgBox(gobjDB->ErrorText(), vbExclamation, title);
            return false;
        }
        const long d = txtDate->NumValue();
        long dd = d;
        const long m = FncGetKskMonth(dd, 0, 0);
        const long y = m == 0 ? 0 : FncGetKskNendo(d, 0, 0);
        if (m == 0 || y == 0) {
            // A lookup the database failed (a lost connection) has said why;
            // the calendar is not to blame.
            if (!DatabaseSaidWhy())
                MsgBox("決算期間マスタの取得に失敗しました。決算期間マスタの内容を確認してください。", vbCritical, title);
            return false;
        }
        const bool newVoucher = gstrEditMode == "I" || gstrEditMode == "C";
        bool allocate = newVoucher;
        if (gstrEditMode == "U" && ChangeNeedsNewNumber(m, y)) {
            if (!renumberNoticed_)
                MsgBox("伝票日付が変更になり、再採番の必要がありますので、伝票番号を採番し直します。", vbInformation,
                       title);
            allocate = true;
        }
        numberMovedOn_ = false;
        if (allocate) {
            const long shown = txtDenno->NumValue();
            bool movedPast = false;
            txtDenno->Value(QString::number(FncSaibanDenNo(0, d, 0, 0, &movedPast)));
            // A new voucher is stored under the number shown unless another
            // program took it meanwhile; a moved one under a number proposed
            // for its new month unless the counter lagged behind.
            numberMovedOn_ = txtDenno->NumValue() != shown && (newVoucher ? shown > 0 : movedPast);
            if (txtDenno->NumValue() == 0) {
                // The counter the database failed to write has been reported.
                if (!DatabaseSaidWhy())
                    MsgBox("伝票番号の取得に失敗しました。決算期間マスタ等の内容を確認してください。", vbCritical, title);
                return false;
            }
        } else if (gstrEditMode == "U") {
            // A changed voucher keeps its own number: a number typed into the
            // field is never stored without being allocated.
            txtDenno->Value(QString::number(glngDenNo));
        }
        const QString denno = QString::number(txtDenno->NumValue());
        const QString key = QString::number(glngSskCd) + ", " + QString::number(glngGrpCd) + ", " +
                            QString::number(m) + ", " + denno + ", ";
        const int used = denMeisai->RowCount();
        auto cur = [this](const QString& k, int r) { return ValCur(denMeisai->Cell(k, r)); };
        auto code = [this](const QString& k, int r) { return ValLng(denMeisai->Cell(k, r)); };

        // Pair form: every row with both accounts balances within itself.
        bool pair = true;
        for (int r = 0; r < used; ++r) {
            if (code("KRKMKCD", r) > 0 && code("KSKMKCD", r) > 0 &&
                cur("KRKIN", r) + cur("KRTAX", r) != cur("KSKIN", r) + cur("KSTAX", r)) {
                pair = false;
                break;
            }
        }
        auto halfUsed = [&](const QString& x, int r) {
            return code(x + "KMKCD", r) > 0 || cur(x + "KIN", r) > Currency() || cur(x + "TAX", r) > Currency();
        };
        // Otherwise the single counterpart of each side.
        long single[2][3] = {{0, 0, 0}, {0, 0, 0}};
        if (!pair) {
            for (int s = 0; s < 2; ++s) {
                const QString x = s == 0 ? "KR" : "KS";
                int count = 0, last = -1;
                for (int r = 0; r < used; ++r)
                    if (halfUsed(x, r)) {
                        ++count;
                        last = r;
                    }
                if (count == 1) {
                    single[s][0] = code(x + "KMKCD", last);
                    single[s][1] = code(x + "HK1CD", last);
                    single[s][2] = code(x + "HK2CD", last);
                }
            }
        }
        int counter[2] = {0, 0};
        Currency in, out;
        // The lines go to the database in one statement, and the side of
        // each account is asked once: a voucher of many rows costs no more
        // trips to a database server than one of a few.
        QStringList lines;
        std::map<long, long> sides;
        for (int r = 0; r < kRows; ++r) {
            for (int s = 0; s < 2; ++s) {
                const QString x = s == 0 ? "KR" : "KS";
                const QString yy = OtherSide(x);
                if (!halfUsed(x, r)) continue;
                ++counter[s];
                long ca, ch1, ch2;
                if (pair) {
                    ca = code(yy + "KMKCD", r);
                    ch1 = code(yy + "HK1CD", r);
                    ch2 = code(yy + "HK2CD", r);
                } else {
                    ca = single[1 - s][0];
                    ch1 = single[1 - s][1];
                    ch2 = single[1 - s][2];
                }
                const QString own = denMeisai->Cell(x + "TEKI", r);
                const QString other = denMeisai->Cell(yy + "TEKI", r);
                QString sql = "( ";
                sql += key + QString::number(counter[s]) + ", " + QString::number(s + 1) + ", ";
                sql += QString::number(code(x + "KMKCD", r)) + ", " + QString::number(code(x + "HK1CD", r)) + ", " +
                       QString::number(code(x + "HK2CD", r)) + ", " + QString::number(code(x + "ZKBN", r)) + ", " +
                       cur(x + "KIN", r).ToString() + ", " + cur(x + "TAX", r).ToString() + ", " +
                       QString::number(code(x + "TRICD", r)) + ", ";
                sql += QString::number(ca) + ", " + QString::number(ch1) + ", " + QString::number(ch2) + ", ";
                if (!own.isEmpty()) sql += fncSqlQuote(own) + ")";
                else if (tekiCopy != 0) sql += "Null)";
                else sql += fncSqlQuote(other) + ")";
                if (txtDTekiyo->Value().isEmpty()) txtDTekiyo->Value(!own.isEmpty() ? own : other);
                const Currency tax = cur(x + "TAX", r);
                // A negative tax (a return) is carried as well as a positive one.
                if (!tax.IsZero()) {
                    const long account = code(x + "KMKCD", r);
                    auto known = sides.find(account);
                    if (known == sides.end())
                        known = sides.emplace(account, ValLng(fncLookupField("KMK_TSKBN", "KMKMF",
                                                                             "KMK_NENDO = " +
                                                                                 QString::number(glngCurNendo) +
                                                                                 " AND KMK_CD = " +
                                                                                 QString::number(account))))
                                    .first;
                    const long side = known->second;
                    if (s == 0) {
                        if (side == 1) in += tax;
                        else out -= tax;
                    } else {
                        if (side == 1) in -= tax;
                        else out += tax;
                    }
                }
                lines << sql;
            }
        }
        QStringList writes;
        if (!lines.isEmpty()) {
            QString sql = "INSERT INTO DNMDT (";
            sql += " DNM_SSKCD, DNM_GRPCD, DNM_YM, DNM_DENNO, DNM_GYO, DNM_TSKBN, DNM_KMKCD, DNM_HK1CD, DNM_HK2CD,"
                   " DNM_ZKBN, DNM_KIN, DNM_TAX, DNM_TRICD, DNM_AKMKCD, DNM_AHK1CD, DNM_AHK2CD, DNM_TEKIYO ";
            sql += " ) VALUES " + lines.join(", ");
            writes << sql;
        }
        auto taxLine = [&](const Currency& sum, int kbn, int gyo, int positiveSide, const QString& missing) {
            const long k = ValLng(fncLookupField("KKM_KMKCD", "KKMMF",
                                                 "KKM_NENDO = " + QString::number(glngCurNendo) +
                                                     " AND KKM_KBN = " + QString::number(kbn)));
            if (k == 0) {
                MsgBox(missing, vbInformation, title);
                return false;
            }
            const int side = sum > Currency() ? positiveSide : 3 - positiveSide;
            QString sql = "INSERT INTO DNMDT (";
            sql += " DNM_SSKCD, DNM_GRPCD, DNM_YM, DNM_DENNO, DNM_GYO, DNM_TSKBN, DNM_KMKCD, DNM_KIN ";
            sql += " ) VALUES ( " + key + QString::number(gyo) + ", " + QString::number(side) + ", " +
                   QString::number(k) + ", " + sum.Abs().ToString() + ")";
            writes << sql;
            return true;
        };
        if (!in.IsZero() && !taxLine(in, 21, 98, 1, "仮払消費税科目が規定科目マスタに設定されていません")) return false;
        if (!out.IsZero() && !taxLine(out, 20, 99, 2, "仮受消費税科目が規定科目マスタに設定されていません")) return false;

        const QString ms = QString::number(m);
        QString sql = "INSERT INTO DNHDT (";
        sql += " DNH_SSKCD, DNH_GRPCD, DNH_YM, DNH_DENNO, DNH_NENDO, DNH_Y, DNH_M, DNH_DATE, DNH_NDATE, DNH_TANCD,"
               " DNH_DTEKIYO, DNH_KBN, DNH_UPDDATE, DNH_UPDTANCD ";
        sql += " ) VALUES ( " + key + QString::number(y) + ", " + ms.left(4) + ", " + ms.right(2) + ", " +
               QString::number(d) + ", " + QString::number(txtNDate->NumValue()) + ", " + QString::number(glngTanCd) +
               ", " + fncSqlQuote(txtDTekiyo->Value()) + ", " + QString::number(chkKbn->isChecked() ? 1 : 0) + ", " +
               gobjDB->DateLiteral(Today().toString("yyyy/MM/dd")) + ", " + QString::number(glngUserId) + ")";
        writes << sql;
        // The lines, the tax lines and the header in one go.
        if (!ExecOrReport(writes, title)) return false;

        // The changed flag stays until the command has committed.
        return basUpdate::fncUpdateBalance("+", glngSskCd, glngGrpCd, m, txtDenno->NumValue());
    } catch (const AppError& e) {
        ReportSaveError(e, title);
        return false;
    }
}

bool frmKE410::fncRemoveOldVoucher() {
    const QString title = windowTitle();
    try {
        if (!CheckLoadedVoucherLive()) return false;
        if (!basUpdate::fncUpdateBalance("-", glngSskCd, glngGrpCd, glngDenYm, glngDenNo)) return false;
        const QString where = QString::number(glngSskCd) + "   AND %1_GRPCD = " + QString::number(glngGrpCd) +
                              "   AND %1_YM = " + QString::number(glngDenYm) + "   AND %1_DENNO = " +
                              QString::number(glngDenNo);
        return ExecOrReport({"DELETE FROM DNHDT WHERE DNH_SSKCD = " + where.arg("DNH"),
                             "DELETE FROM DNMDT WHERE DNM_SSKCD = " + where.arg("DNM")},
                            title);
    } catch (const AppError& e) {
        ReportSaveError(e, title);
        return false;
    }
}

bool frmKE410::fncDeleteVoucher() {
    const QString title = windowTitle();
    try {
        if (!CheckLoadedVoucherLive()) return false;
        if (!basUpdate::fncUpdateBalance("-", glngSskCd, glngGrpCd, glngDenYm, glngDenNo)) return false;
        const QString sql = "UPDATE DNHDT SET DNH_DELKBN = 9 WHERE DNH_SSKCD = " + QString::number(glngSskCd) +
                            "   AND DNH_GRPCD = " + QString::number(glngGrpCd) + "   AND DNH_YM = " +
                            QString::number(glngDenYm) + "   AND DNH_DENNO = " + QString::number(glngDenNo);
        return ExecOrReport({sql}, title);
    } catch (const AppError& e) {
        ReportSaveError(e, title);
        return false;
    }
}

// ---------------------------------------------------------------- commands

frmKE410::ScreenBeforeSave frmKE410::KeepScreenBeforeSave() const {
    return {blnChanged, txtDenno->Value(), txtDTekiyo->Value()};
}

// A save that did not commit is no save: the voucher stays as typed, with
// its proposed number, and still counts as changed.
void frmKE410::RestoreScreenBeforeSave(const ScreenBeforeSave& before) {
    txtDenno->Value(before.denno);
    txtDTekiyo->Value(before.dtekiyo);
    blnChanged = before.changed;
}

// F10 and the shortcut keys act without moving the focus: what is being
// typed counts as if the field had been left. False when the typed voucher
// date or a typed amount was refused (its message is shown and the field
// has the focus): the command then stops there.
bool frmKE410::TakeInputInProgress() {
    if (!CellEditConfirmed()) return false;
    if (txtDate->Editor()->hasFocus()) return ApplyVoucherDate();
    return true;
}

// Confirms what is being typed into the grid; false when an amount was
// refused (its message is shown and the cell is still being edited).
bool frmKE410::CellEditConfirmed() {
    denMeisai->setCellEditing(false);
    return !denMeisai->CellEditing();
}

// The question before leaving the voucher on screen. What is being typed
// counts first, so a value not yet confirmed is not lost unasked.
bool frmKE410::AskSaveChanges() {
    if (!TakeInputInProgress()) return false;
    if (inDoubt_) SettleSaveInDoubt(true);
    if (gstrEditMode != "S" && blnChanged) {
        if (MsgBox("変更を保存しますか", vbYesNo | vbInformation, windowTitle()) == vbYes) {
            if (fncSaveChanges()) return true;
            if (blnLoadError) Unload();  // the voucher was gone: closed as after its load
            return false;
        }
    }
    return true;
}

void frmKE410::cmdUpd_Click() {
    // The masters this action reads more than once are asked once.
    DBAnswerCache masters(*gobjDB, ReadOnlyMasters());
    if (!TakeInputInProgress()) return;
    const QString mode = gstrEditMode;
    if (mode != "D" && !fncCheckVoucher()) return;
    if (mode != "I" && mode != "C" && mode != "U" && mode != "D") return;  // reference: nothing is written
    // Asked before the transaction begins: the question keeps no other
    // program waiting.
    if (mode == "D" && MsgBox("削除してもよろしいですか？", vbYesNo | vbInformation, windowTitle()) != vbYes) return;
    if (!SaveInTransaction()) {
        if (blnLoadError) Unload();  // the voucher was gone: closed as after its load
        return;
    }
    if (mode != "D") PrintCurrentVoucher(0);
    if (mode == "I") {
        NextNewVoucher();
        return;
    }
    if (gstrStartMode != "I") {
        Unload();
        return;
    }
    EnterAddMode();
}

// A changed voucher dated into another numbering period (month, or fiscal
// year when the branch numbers per year) needs a new number.
bool frmKE410::ChangeNeedsNewNumber(long month, long nendo) {
    const long sban = ValLng(fncLookupField("SSK_SBANKBN", "SSKMF", "SSK_CD = " + QString::number(glngSskCd)));
    return (sban == 0 && glngDenYm != month) || (sban != 0 && glngDenNendo != nendo);
}

// The renumbering notice of a changed voucher comes before its transaction
// begins, so that no other program waits while it is on screen.
void frmKE410::NoticeRenumbering() {
    renumberNoticed_ = false;
    numberMovedOn_ = false;  // nothing left over from a save that failed
    if (gstrEditMode != "U") return;
    try {
        long d = txtDate->NumValue();
        const long y = FncGetKskNendo(d, 0, 0);
        const long m = FncGetKskMonth(d, 0, 0);
        if (m == 0 || y == 0 || !ChangeNeedsNewNumber(m, y)) return;
    } catch (const AppError&) {
        return;  // the save itself reports it
    }
    MsgBox("伝票日付が変更になり、再採番の必要がありますので、伝票番号を採番し直します。", vbInformation,
           windowTitle());
    renumberNoticed_ = true;
}

// Told after the commit, so that no other program waits while it is on
// screen: the number shown was taken meanwhile (by another program, or
// found in use) and the voucher was stored under the next free one.
void frmKE410::NoticeNumberMovedOn() {
    if (!numberMovedOn_) return;
    numberMovedOn_ = false;
    MsgBox("伝票番号が既に使用されているため、伝票番号を" + QString::number(txtDenno->NumValue()) +
               "に採番し直しました。",
           vbInformation, windowTitle());
}

// The one save of the window, behind every command that stores or deletes
// (F10, print, the save question before leaving a voucher or closing), in
// one transaction: a new voucher is stored, a changed one replaces its
// stored version, a deleted one is marked so; anything failing, the commit
// included, rolls everything back and leaves the screen as typed. False
// when nothing was stored (the reason has been shown).
bool frmKE410::SaveInTransaction() {
    const QString mode = gstrEditMode;
    // The voucher on screen may be stored already, by a save whose answer
    // was lost: then it is not stored again.
    if (inDoubt_) {
        if (SettleSaveInDoubt(false)) return true;
        if (inDoubt_) return false;  // not known yet
    }
    NoticeRenumbering();
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{renumberNoticed_};
    const ScreenBeforeSave before = KeepScreenBeforeSave();
    staleNotice_.clear();
    QString stored;
    try {
        LockWaitNotice waitNotice(this, Label1);
        DBTransaction tx(*gobjDB);
        bool ok = false;
        if (mode == "D") ok = fncDeleteVoucher();
        else if (mode == "U") ok = fncRemoveOldVoucher() && fncSaveVoucher();
        else ok = fncSaveVoucher();
        if (!ok) {
            tx.Rollback();
            RestoreScreenBeforeSave(before);
            ShowStaleNotice();
            return false;
        }
        // A changed voucher the window goes on standing on: what it stored
        // becomes what it loaded.
        if (mode == "U") {
            long d = txtDate->NumValue();
            stored = StoredVoucherImage(FncGetKskMonth(d, 0, 0), txtDenno->NumValue());
        }
        tx.Commit();
    } catch (const AppError& e) {
        // Also a commit that failed (a full disk shows here): nothing stored,
        // unless its answer was lost.
        const QString lost = gobjDB->LostCommit();
        if (!lost.isEmpty()) inDoubt_ = SaveInDoubt{lost, mode, txtDenno->Value(), txtDTekiyo->Value(), stored};
        RestoreScreenBeforeSave(before);
        if (inDoubt_) return SettleSaveInDoubt(true);
        ReportSaveError(e, windowTitle());
        return false;
    }
    blnChanged = false;
    if (mode == "U") loadedImage_ = stored;
    NoticeNumberMovedOn();
    return true;
}

bool frmKE410::SettleSaveInDoubt(bool sayNotKept) {
    const int landed = gobjDB->CommitLanded(inDoubt_->transaction);
    if (landed < 0) {
        ReportSaveError(AppError(gobjDB->ErrorNumber(), gobjDB->ErrorText(), "frmKE410"), windowTitle());
        return false;
    }
    const SaveInDoubt save = *std::exchange(inDoubt_, std::nullopt);
    const bool deletion = save.mode == "D";
    if (landed == 0) {
        if (sayNotKept)
            MsgBox(deletion ? "データベースとの接続が切れたため、伝票は削除されていません。もう一度削除して下さい。"
                            : "データベースとの接続が切れたため、伝票は登録されていません。もう一度登録して下さい。",
                   vbExclamation, windowTitle());
        return false;
    }
    txtDenno->Value(save.denno);
    txtDTekiyo->Value(save.dtekiyo);
    blnChanged = false;
    if (save.mode == "U") loadedImage_ = save.stored;
    MsgBox(deletion ? QString("データベースとの接続が切れましたが、伝票は削除されています。")
                    : "データベースとの接続が切れましたが、伝票は伝票番号" + save.denno + "で登録されています。",
           vbInformation, windowTitle());
    return true;
}

// After a voucher was added: an empty screen for the next one, the date kept.
void frmKE410::NextNewVoucher() {
    gblnLoading = true;
    ClearVoucherScreen();
    gblnLoading = false;
    txtDenno->Value(QString::number(FncGetNextDenNo(0, txtDate->NumValue(), 0, 0)));
    txtDate->SetFocus();
    cmdPrev->setEnabled(false);
    cmdNext->setEnabled(false);
    cmdAdd->setEnabled(false);
    blnChanged = false;
}

bool frmKE410::fncSaveChanges() {
    // The masters this action reads more than once are asked once.
    DBAnswerCache masters(*gobjDB, ReadOnlyMasters());
    if (!TakeInputInProgress()) return false;
    const QString mode = gstrEditMode;
    if (mode != "D" && !fncCheckVoucher()) return false;
    if (mode != "I" && mode != "C" && mode != "U") {
        blnChanged = false;
        return true;
    }
    if (!SaveInTransaction()) return false;
    PrintCurrentVoucher(0);
    StandOnSavedVoucher(mode);
    blnChanged = false;
    return true;
}

// After a save asked for before leaving the voucher: the window stands on
// what was stored, so that a later register neither stores it again nor
// misses the stored version. Add and copy clear for a new voucher as after a
// register; a changed voucher becomes the loaded one under its stored month
// and number.
void frmKE410::StandOnSavedVoucher(const QString& mode) {
    if (mode == "I") {
        NextNewVoucher();
    } else if (mode == "C") {
        EnterAddMode();
    } else if (mode == "U") {
        try {
            long d = txtDate->NumValue();
            glngDenNendo = FncGetKskNendo(d, 0, 0);
            glngDenYm = FncGetKskMonth(d, 0, 0);
            glngDenNo = txtDenno->NumValue();
            glngCurNendo = glngDenNendo;
        } catch (const AppError& e) {
            ShowErrMsg(e);
        }
    }
}
