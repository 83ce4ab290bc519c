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

namespace {

const QString kAmountFormat = QStringLiteral("###,###,###,##0");

// The four-line row block of the entry grid: debit half on the left, credit
// half on the right; on each line codes and amounts, then names and tax,
// then the partner, then the line description.
VoucherGridLayout EntryGridLayout() {
    VoucherGridLayout l;
    l.linesPerRow = 4;
    l.visibleRows = 6;
    l.rowNumberWidth = 30;
    l.lineHeight = 20;
    // Both halves side by side fit a window on a 1280-pixel screen.
    const int widths[5] = {100, 100, 100, 88, 200};
    for (int half = 0; half < 2; ++half) {
        const QString x = half == 0 ? "KR" : "KS";
        const int c0 = half * 5;
        auto add = [&](const QString& suffix, const QString& caption, int line, int col, int span, bool stop,
                       bool numeric, int maxLen, const QString& format = QString(), bool ime = false) {
            VoucherGridCell c;
            c.key = x + suffix;
            c.caption = caption;
            c.line = line;
            c.column = c0 + col;
            c.span = span;
            c.width = span == 1 ? widths[col] : 0;
            c.stop = stop;
            c.editable = stop;
            c.numeric = numeric;
            c.maxLength = maxLen;
            c.format = format;
            c.ime = ime;
            if (!stop) c.alignment = Qt::AlignLeft | Qt::AlignVCenter;
            l.cells.push_back(c);
        };
        add("KMKCD", "科目", 0, 0, 1, true, true, 8);
        add("HK1CD", "補助１", 0, 1, 1, true, true, 8);
        add("HK2CD", "補助２", 0, 2, 1, true, true, 8);
        add("ZKBN", "税区分", 0, 3, 1, true, true, 4);
        add("KIN", "金額", 0, 4, 1, true, true, 15, kAmountFormat);
        l.cells.back().amount = true;
        add("KMKNM", "科目名", 1, 0, 1, false, false, 0);
        add("HK1NM", "補助１名", 1, 1, 1, false, false, 0);
        add("HK2NM", "補助２名", 1, 2, 1, false, false, 0);
        add("ZKBNNM", "税区分名", 1, 3, 1, false, false, 0);
        add("TAX", "消費税", 1, 4, 1, true, true, 15, kAmountFormat);
        l.cells.back().amount = true;
        add("TRICD", "取引先", 2, 0, 1, true, true, 8);
        add("TRINM", "取引先名", 2, 1, 4, false, false, 0);
        add("TEKI", "摘要", 3, 0, 5, true, false, 0, QString(), true);
        VoucherGridHeaderCell side;
        side.key = x;
        side.caption = half == 0 ? "借　方" : "貸　方";
        side.line = 0;
        side.column = c0;
        side.span = 5;
        l.header.push_back(side);
        const char* line1[5] = {"科目／科目名", "補助１／名称", "補助２／名称", "税区分／名称", "金額／消費税"};
        for (int i = 0; i < 5; ++i) {
            VoucherGridHeaderCell h;
            h.caption = QString::fromUtf8(line1[i]);
            h.line = 1;
            h.column = c0 + i;
            l.header.push_back(h);
        }
        VoucherGridHeaderCell h2;
        h2.caption = "取引先／摘要";
        h2.line = 2;
        h2.column = c0;
        h2.span = 5;
        l.header.push_back(h2);
        VoucherGridFooterCell cap;
        cap.text = half == 0 ? "借方合計" : "貸方合計";
        cap.column = c0 + 3;
        cap.alignment = Qt::AlignRight | Qt::AlignVCenter;
        l.footer.push_back(cap);
        VoucherGridFooterCell tot;
        tot.key = half == 0 ? "GKRKIN" : "GKSKIN";
        tot.column = c0 + 4;
        tot.format = kAmountFormat;
        l.footer.push_back(tot);
    }
    return l;
}


}  // namespace

// ---------------------------------------------------------------- window

frmKE410::frmKE410(QWidget* parent) : QDialog(parent) {
    BuildControls();
    Form_Load();
}

frmKE410::~frmKE410() = default;

void frmKE410::BuildControls() {
    setWindowTitle("振替伝票入力");
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(4);

    Panel3D1[0] = new Panel3D(this);
    Panel3D1[0]->Bevel(Panel3D::Raised);
    auto* head = new QGridLayout(Panel3D1[0]);
    head->setContentsMargins(6, 4, 6, 4);
    head->setHorizontalSpacing(4);
    head->setVerticalSpacing(3);
    const char* caps[5] = {"伝票番号", "伝票日付", "入力日付", "伝票摘要", "入力担当"};
    for (int i = 0; i < 5; ++i) {
        lblCap[i] = new Panel3D(QString::fromUtf8(caps[i]), Panel3D1[0]);
        lblCap[i]->setFixedSize(76, 24);
    }
    txtDenno = new imNumber(Panel3D1[0]);
    txtDenno->Format("#######0");
    txtDenno->setFixedWidth(90);
    txtDate = new imDate(Panel3D1[0]);
    txtDate->setFixedWidth(130);
    txtNDate = new imDate(Panel3D1[0]);
    txtNDate->setFixedWidth(130);
    txtDTekiyo = new imText(Panel3D1[0]);
    lblNendo = new Panel3D("----年度", Panel3D1[0]);
    lblNendo->setFixedSize(90, 24);
    lblMode = new Panel3D(Panel3D1[0]);
    lblMode->setFixedSize(90, 24);
    lblGrp = new Panel3D(Panel3D1[0]);
    lblGrp->setMinimumWidth(220);
    lblGrp->setFixedHeight(24);
    lblTanto = new Panel3D(Panel3D1[0]);
    lblTanto->setFixedSize(150, 24);
    lblTanto->Alignment(Qt::AlignLeft | Qt::AlignVCenter);
    cmdTan = new QPushButton("変更", Panel3D1[0]);
    cmdTan->setFixedWidth(56);
    chkKbn = new QCheckBox("決算仕訳", Panel3D1[0]);

    head->addWidget(lblCap[0], 0, 0);
    head->addWidget(txtDenno, 0, 1);
    head->addWidget(lblCap[1], 0, 2);
    head->addWidget(txtDate, 0, 3);
    head->addWidget(lblNendo, 0, 4);
    head->addWidget(lblCap[2], 0, 5);
    head->addWidget(txtNDate, 0, 6);
    head->addWidget(lblMode, 0, 8);
    head->addWidget(lblGrp, 0, 9, 1, 3);
    head->addWidget(lblCap[3], 1, 0);
    head->addWidget(txtDTekiyo, 1, 1, 1, 6);
    head->addWidget(chkKbn, 1, 8);
    head->addWidget(lblCap[4], 1, 9);
    head->addWidget(lblTanto, 1, 10);
    head->addWidget(cmdTan, 1, 11);
    head->setColumnStretch(7, 1);
    root->addWidget(Panel3D1[0]);

    denMeisai = new VoucherGrid(this);
    denMeisai->SetGridLayout(EntryGridLayout());
    root->addWidget(denMeisai, 1);

    Label1 = new QLabel(
        "検索：Space・F5(摘要検索はF5)　行挿入：Shift+Ins　行削除：Shift+Delete　（行摘要の摘要登録：F8）", this);
    root->addWidget(Label1);

    Panel3D1[1] = new Panel3D(this);
    Panel3D1[1]->Bevel(Panel3D::Raised);
    auto* buttons = new QHBoxLayout(Panel3D1[1]);
    buttons->setContentsMargins(6, 4, 6, 4);
    auto button = [&](const QString& caption) {
        auto* b = new QPushButton(caption, Panel3D1[1]);
        b->setAutoDefault(false);
        b->setMinimumWidth(96);
        buttons->addWidget(b);
        return b;
    };
    cmdUpd = button("登録(F10)(&U)");
    cmdPrn = button("印刷(&P)");
    cmdAdd = button("追加ﾓｰﾄﾞ(&A)");
    buttons->addSpacing(12);
    cmdPrev = button("＜前伝票");
    cmdNext = button("次伝票＞");
    cmdJump = button("ｼﾞｬﾝﾌﾟ");
    buttons->addSpacing(12);
    cmdPRead = button("ﾊﾟﾀｰﾝ呼出(&Y)");
    cmdPUpd = button("ﾊﾟﾀｰﾝ登録(&T)");
    cmdTeki = button("摘要登録");
    buttons->addStretch(1);
    cmdEnd = button("閉じる(&X)");
    root->addWidget(Panel3D1[1]);
    cmdTan->setAutoDefault(false);

    resize(1260, 740);

    // Keyboard path of a bookkeeper: date, input date, description, then
    // straight into the grid; the settlement box and buttons come after.
    QWidget* order[] = {txtDenno, txtDate, txtNDate, txtDTekiyo, denMeisai, cmdUpd, cmdPrn, cmdAdd, cmdPrev,
                        cmdNext, cmdJump, cmdPRead, cmdPUpd, cmdTeki, cmdEnd, chkKbn, cmdTan};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(cmdUpd, &QPushButton::clicked, this, [this] { cmdUpd_Click(); });
    connect(cmdPrn, &QPushButton::clicked, this, [this] { cmdPrn_Click(); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdPrev, &QPushButton::clicked, this, [this] { cmdPrev_Click(); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { cmdNext_Click(); });
    connect(cmdJump, &QPushButton::clicked, this, [this] { cmdJump_Click(); });
    connect(cmdPRead, &QPushButton::clicked, this, [this] { cmdPRead_Click(); });
    connect(cmdPUpd, &QPushButton::clicked, this, [this] { cmdPUpd_Click(); });
    connect(cmdTeki, &QPushButton::clicked, this, [this] { cmdTeki_Click(); });
    connect(cmdTan, &QPushButton::clicked, this, [this] { cmdTan_Click(); });
    connect(cmdEnd, &QPushButton::clicked, this, [this] { cmdEnd_Click(); });

    // F10 registers in every mode, also while the button is disabled: the
    // window sees the key before any field does.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setContext(Qt::WindowShortcut);
    connect(f10, &QShortcut::activated, this, [this] { cmdUpd_Click(); });

    connect(denMeisai, &VoucherGrid::CellChanged, this,
            [this](const QString& key, int row) { denMeisai_CellChanged(key, row); });
    connect(denMeisai, &VoucherGrid::CellBeginEdit, this, [this] { denMeisai_RememberAmount(); });
    connect(denMeisai, &VoucherGrid::CellValue, this, [this](QString& v) { denMeisai_RecheckAmount(v); });
    // A point or an inner minus typed into an amount: the cell keeps the
    // text and the clerk is told before anything is moved on.
    connect(denMeisai, &VoucherGrid::AmountRefused, this,
            [this] { MsgBox("金額が正しく入力されていません。", vbExclamation, windowTitle()); });
    connect(denMeisai, &VoucherGrid::KeyDown, this, [this](int& k, int& s) { denMeisai_KeyDown(k, s); });
    connect(denMeisai, &VoucherGrid::KeyPress, this, [this](int& c) { denMeisai_KeyPress(c); });
    connect(denMeisai, &VoucherGrid::CellEnter, this, [this](const QString& key) { denMeisai_CellEnter(key); });

    auto markChanged = [this] { blnChanged = true; };
    connect(txtDate, &imDate::Change, this, markChanged);
    connect(txtNDate, &imDate::Change, this, markChanged);
    connect(txtDTekiyo, &imText::Change, this, markChanged);
    connect(chkKbn, &QCheckBox::clicked, this, markChanged);
    connect(txtDate, &imDate::LostFocus, this, [this] { ApplyVoucherDate(); });
    for (QWidget* w : {static_cast<QWidget*>(txtDenno), static_cast<QWidget*>(txtDate),
                       static_cast<QWidget*>(txtNDate)})
        connect(static_cast<imFieldBase*>(w), &imFieldBase::GotFocus, this, [this] { basIME::SetImeOpen(this, false); });
    chkKbn->installEventFilter(this);
    WindowKeys::IgnoreEscape(this);
    connect(txtDTekiyo, &imFieldBase::KeyDown, this, [this](int& k, int s) { txtDTekiyo_KeyDown(k, s); });
    for (imDate* d : {txtDate, txtNDate}) {
        connect(d, &imDate::CalendarOpening, this, [this, d] { LoadHolidays(d, 0); });
        connect(d, &imDate::CalendarYearChanged, this, [this, d](int year) { LoadHolidays(d, year); });
    }
}

bool frmKE410::eventFilter(QObject* watched, QEvent* event) {
    // The settlement box takes no Japanese text: the input method closes.
    if (watched == chkKbn && event->type() == QEvent::FocusIn) basIME::SetImeOpen(this, false);
    return QDialog::eventFilter(watched, event);
}

void frmKE410::LoadHolidays(imDate* field, int year) { field->Holidays(basCalendar::fncGetHolidayList(year)); }

void frmKE410::Form_Load() {
    // The masters this action reads more than once are asked once.
    DBAnswerCache masters(*gobjDB, ReadOnlyMasters());
    gblnLoading = true;
    blnLoadError = false;
    CenterForm(this);
    lblGrp->Caption(FncGetSskGrpName(glngSskCd, glngGrpCd));
    InitEntryScreen();
    SetFormStyle();
    glngGrpKbn = ValLng(fncLookupField("GRP_KBN", "GRPMF",
                                       "GRP_SSKCD = " + QString::number(glngSskCd) +
                                           " AND GRP_CD = " + QString::number(glngGrpCd)));
    glngTanCd = glngUserId;
    gstrFuriDenKingaku = QString::number(Val(FncGetSysValue("FuriDenKingaku")));
    ClearVoucherScreen();
    cmdUpd->setText("登録(F10)(&U)");

    if (gstrEditMode == "I") {
        lblMode->Caption("追加");
        ProposeNumberAndMonth();
        glngTanCd = glngUserId;
        lblTanto->Caption(fncLookupField("USG_NAME", "USGMF", "USG_ID = " + QString::number(glngTanCd)));
        cmdPrev->setEnabled(false);
        cmdNext->setEnabled(false);
        cmdAdd->setEnabled(false);
    } else {
        // A user who may only look at vouchers meets every voucher for
        // reference, whatever it was opened for.
        if (gstrEditMode != "S" && !MayChangeVouchers()) gstrEditMode = "S";
        // A copy is dated as the window shows it, not as its source: it is
        // named, checked and stored in the fiscal year of that date.
        glngCurNendo = gstrEditMode == "C" ? FncGetKskNendo(txtDate->NumValue(), 0, 0) : glngDenNendo;
        const QString mode = gstrEditMode;
        if (mode == "U") lblMode->Caption("変更");
        else if (mode == "C") lblMode->Caption("追加(ｺﾋﾟｰ)");
        else if (mode == "D") lblMode->Caption("削除");
        else if (mode == "S") lblMode->Caption("参照");
        if (!LoadVoucher()) {
            blnLoadError = true;
            return;
        }
        gblnLoading = true;
        subTatekei();
        if (mode == "C") ProposeNumberAndMonth();
        // The mode the load left (a voucher of a closed period comes up in
        // reference mode whatever it was opened for).
        ShowModeState();
    }
    gblnLoading = false;
    blnChanged = false;
}

void frmKE410::ProposeNumberAndMonth() {
    long d = txtDate->NumValue();
    txtDenno->Value(QString::number(FncGetNextDenNo(0, d, 0, 0)));
    try {
        long dd = d;
        glngDenYm = FncGetKskMonth(dd, 0, 0);
    } catch (const AppError& e) {
        ShowErrMsg(e);
        glngDenYm = 0;
    }
}

void frmKE410::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!activated_) {
        activated_ = true;
        QTimer::singleShot(0, this, [this] { Form_Activate(); });
    }
}

void frmKE410::Form_Activate() {
    if (blnLoadError) {
        Unload();
        return;
    }
    if (gstrEditMode == "U") {
        denMeisai->setFocus();
        denMeisai->setCurrentRow(0);
        denMeisai->setCurrentKey("KRKMKCD");
    } else if (txtDate->isEnabled()) {
        txtDate->SetFocus();
    }
}

bool frmKE410::Form_QueryUnload() {
    if (blnLoadError) return true;
    if (inDoubt_) SettleSaveInDoubt(true);
    // A refused typed date keeps a changed voucher open on its message.
    if (!TakeInputInProgress() && (blnChanged || denMeisai->CellEditing())) return false;
    if (glngCurNendo != 0 && gstrEditMode != "S" && blnChanged) {
        if (MsgBox("変更を保存しますか", vbYesNo | vbInformation, windowTitle()) == vbYes) {
            // A voucher whose save failed stays on screen: closing now would
            // throw the typed voucher away. A voucher gone meanwhile closes.
            if (!fncSaveChanges()) return blnLoadError;
        }
    }
    return true;
}

void frmKE410::done(int r) {
    if (!unloading_ && !Form_QueryUnload()) return;
    unloading_ = false;
    QDialog::done(r);
}

void frmKE410::Unload() {
    unloading_ = true;
    done(QDialog::Accepted);
}

void frmKE410::InitEntryScreen() {
    try {
        lblTanto->Caption(fncLookupField("USG_NAME", "USGMF", "USG_ID = " + QString::number(glngUserId)));
        denMeisai->setInitFlag(false);
        denMeisai->setRows(kRows);
        denMeisai->setGridEnabled(true);
        glngSdnKbn = ValLng(fncLookupField("SSK_SDNKBN", "SSKMF", "SSK_CD = " + QString::number(glngSskCd)));
    } catch (const AppError& e) {
        ShowErrMsg(e);
    }
}

void frmKE410::ClearVoucherScreen() {
    txtDenno->Value("0");
    if (txtDate->IsEmpty()) SetDefaultVoucherDate();
    glngCurNendo = FncGetKskNendo(txtDate->NumValue(), 0, 0);
    lblNendo->Caption(glngCurNendo != 0 ? QString::number(glngCurNendo) + "年度" : QString("----年度"));
    txtDTekiyo->Value("");
    txtNDate->Date(Today());
    denMeisai->setClearMode(1);
    denMeisai->ClearCells();
    denMeisai->setSectionItemText(0, 0, "%n%");
    denMeisai->setTotal(Currency(), "GKRKIN");
    denMeisai->setTotal(Currency(), "GKSKIN");
    denMeisai->setColumnDef("KRTEKI", 4, 0);
    denMeisai->setColumnDef("KSTEKI", 4, 0);
    for (QWidget* w : {static_cast<QWidget*>(txtDenno), static_cast<QWidget*>(txtDate),
                       static_cast<QWidget*>(txtDTekiyo), static_cast<QWidget*>(txtNDate)})
        w->setEnabled(true);
    denMeisai->setEditLock(0);
    chkKbn->setEnabled(true);
    for (QPushButton* b : {cmdTeki, cmdPRead, cmdPUpd, cmdJump, cmdPrev, cmdNext, cmdPrn, cmdAdd, cmdTan, cmdUpd})
        b->setEnabled(true);
    denMeisai->setCurrentRow(0);
    denMeisai->setCurrentKey("KRKMKCD");
    blnChanged = false;
}

void frmKE410::SetDefaultVoucherDate() {
    long today = DateNumber(Today());
    long kiend = FncGetKskKiend(0, 0, 0);
    txtDate->NumValue(today < kiend ? today : kiend);
}

void frmKE410::LockVoucherInput() {
    for (QWidget* w : {static_cast<QWidget*>(txtDenno), static_cast<QWidget*>(txtDate),
                       static_cast<QWidget*>(txtDTekiyo), static_cast<QWidget*>(txtNDate)})
        w->setEnabled(false);
    denMeisai->setEditLock(3);
    chkKbn->setEnabled(false);
    for (QPushButton* b : {cmdTeki, cmdPRead, cmdPUpd, cmdAdd, cmdTan}) b->setEnabled(false);
}

void frmKE410::LockUpdateButtons() {
    for (QPushButton* b : {cmdUpd, cmdAdd, cmdTan}) b->setEnabled(false);
}

// After a voucher was loaded: the mode label, the register button and the
// locks follow the mode the window now stands in, and the fiscal-year label
// the voucher date.
void frmKE410::ShowModeState() {
    const QString mode = gstrEditMode;
    cmdUpd->setText(mode == "D" ? "削除(F10)(&D)" : "登録(F10)(&U)");
    if (mode == "I" || mode == "C") {
        lblMode->Caption(mode == "I" ? "追加" : "追加(ｺﾋﾟｰ)");
        cmdPrev->setEnabled(false);
        cmdNext->setEnabled(false);
        cmdAdd->setEnabled(false);
    } else if (mode == "U") {
        lblMode->Caption("変更");
    } else if (mode == "D") {
        lblMode->Caption("削除");
        LockVoucherInput();
    } else if (mode == "S") {
        lblMode->Caption("参照");
        LockVoucherInput();
        LockUpdateButtons();
        cmdUpd->setEnabled(false);
    }
    const long nendo = FncGetKskNendo(txtDate->NumValue(), 0, 0);
    lblNendo->Caption(nendo != 0 ? QString::number(nendo) + "年度" : QString("----年度"));
}

// Whether a voucher reached from reference mode may be opened for change:
// only for a user with the update right of this program.
bool frmKE410::MayChangeVouchers() { return FncCheckPermission("WKE410", 0, 0); }

bool frmKE410::ApplyVoucherDate() {
    long oldNendo = glngCurNendo;
    long d = txtDate->NumValue();
    glngCurNendo = FncGetKskNendo(d, 0, 0);
    if (glngCurNendo >= 1) {
        lblNendo->Caption(QString::number(glngCurNendo) + "年度");
        if (gstrEditMode != "U") {
            txtDenno->Value(QString::number(FncGetNextDenNo(0, d, 0, 0)));
        } else {
            long sban = ValLng(fncLookupField("SSK_SBANKBN", "SSKMF", "SSK_CD = " + QString::number(glngSskCd)));
            bool same;
            if (sban == 0) {
                long month = 0;
                try {
                    long dd = d;
                    month = FncGetKskMonth(dd, 0, 0);
                } catch (const AppError& e) {
                    ShowErrMsg(e);
                }
                if (month == 0) {
                    txtDenno->Value("");
                    same = true;
                } else {
                    same = month == glngDenYm;
                }
                if (month != 0) {
                    if (same) txtDenno->Value(QString::number(glngDenNo));
                    else txtDenno->Value(QString::number(FncGetNextDenNo(0, d, 0, 0)));
                }
            } else {
                same = glngCurNendo == glngDenNendo;
                if (same) txtDenno->Value(QString::number(glngDenNo));
                else txtDenno->Value(QString::number(FncGetNextDenNo(0, d, 0, 0)));
            }
        }
        if (glngCurNendo != oldNendo) fncRefreshGridNames();
        subRefreshTaxNames();
        return true;
    }
    lblNendo->Caption("----年度");
    txtDenno->Value("");
    txtDate->SetFocus();
    // A lookup the database failed (a lost connection) has said why; the
    // calendar is not to blame.
    if (gobjDB->ErrorNumber() != 0) return false;
    MsgBox("日付指定エラー。決算期間マスタに登録されていない日付が入力されました。", vbExclamation, windowTitle());
    txtDate->SetFocus();
    return false;
}

void frmKE410::SetFormStyle() {
    WindowStyle::Apply(this, {Panel3D1[0], Panel3D1[1]}, {lblMode, lblGrp});
    lblNendo->BackColor(QColor(179, 244, 163));
    lblNendo->ForeColor(QColor(26, 91, 10));
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    Label1->setPalette(p);
}

void frmKE410::EnterAddMode() {
    gblnLoading = true;
    gstrEditMode = "I";
    glngDenYm = glngDenNendo = glngDenNo = 0;
    ClearVoucherScreen();
    lblMode->Caption("追加");
    cmdUpd->setText("登録(F10)(&U)");
    ProposeNumberAndMonth();
    glngTanCd = glngUserId;
    lblTanto->Caption(fncLookupField("USG_NAME", "USGMF", "USG_ID = " + QString::number(glngTanCd)));
    txtDate->SetFocus();
    cmdPrev->setEnabled(false);
    cmdNext->setEnabled(false);
    cmdAdd->setEnabled(false);
    gblnLoading = false;
    blnChanged = false;
}

void frmKE410::cmdPrn_Click() {
    if (!TakeInputInProgress()) return;
    const QString mode = gstrEditMode;
    if (mode == "D" || mode == "S") {
        PrintCurrentVoucher(1);
        return;
    }
    if (!fncCheckVoucher()) return;
    if (MsgBox("入力した内容を更新し、伝票印刷を行いますか？", vbYesNo | vbInformation, windowTitle()) != vbYes) return;
    if (!SaveInTransaction()) {
        if (blnLoadError) Unload();  // the voucher was gone: closed as after its load
        return;
    }
    PrintCurrentVoucher(1);
    if (mode == "I") {
        NextNewVoucher();
        return;
    }
    Unload();
}

void frmKE410::PrintCurrentVoucher(long lngWhen) {
    if (lngWhen == 0) {
        if (glngSdnKbn == 1) {
            if (MsgBox("伝票印刷を行いますか？", vbYesNo | vbInformation, windowTitle()) != vbYes) return;
        } else if (glngSdnKbn != 2) {
            return;
        }
    }
    const QString sban = fncLookupField("SSK_SBANKBN", "SSKMF", "SSK_CD = " + QString::number(glngSskCd));
    long key = 0;
    long d = txtDate->NumValue();
    if (sban == "0") {
        try {
            key = FncGetKskMonth(d, 0, 0);
        } catch (const AppError& e) {
            ShowErrMsg(e);
            return;
        }
    } else if (sban == "1") {
        key = FncGetKskNendo(d, 0, 0);
    } else if (sban.isEmpty()) {
        MsgBox("決算期間マスタが登録されていません。", vbCritical, "振替伝票印刷");
        return;
    }
    const long no = txtDenno->NumValue();
    // Printing takes seconds: the window says that it takes no input
    // meanwhile rather than losing what is typed unseen.
    BusyLine busy(this, Label1, "伝票を印刷しています。終わるまでお待ちください（この間の入力は受け付けません）");
    basPrint::fncPrintVouchers(nullptr, false, 0, key, key, no, no, 0, 0, 0);
}

void frmKE410::cmdPrev_Click() { LoadNeighbour(false); }

void frmKE410::cmdNext_Click() { LoadNeighbour(true); }

void frmKE410::cmdJump_Click() {
    if (!AskSaveChanges()) return;
    const bool wasReference = gstrEditMode == "S";
    {
        frmKE41J dlg(this);
        dlg.exec();
    }
    if (!gblnJumpDone) return;
    // The dialog opens a voucher of an open period for change; from
    // reference mode only for a user who may change vouchers.
    if (gstrEditMode == "U" && wasReference && !MayChangeVouchers()) gstrEditMode = "S";
    gblnLoading = true;
    ClearVoucherScreen();
    QApplication::processEvents();
    lblMode->Caption("変更");
    glngCurNendo = glngDenNendo;
    QApplication::processEvents();
    LoadAndShowVoucher();
}

void frmKE410::cmdAdd_Click() {
    if (!AskSaveChanges()) return;
    gblnLoading = true;
    ClearVoucherScreen();
    gstrEditMode = "I";
    lblMode->Caption("追加");
    cmdUpd->setText("登録(F10)(&U)");
    ProposeNumberAndMonth();
    cmdPrev->setEnabled(false);
    cmdNext->setEnabled(false);
    cmdAdd->setEnabled(false);
    gblnLoading = false;
    blnChanged = false;
}

void frmKE410::cmdPRead_Click() {
    if (!AskSaveChanges()) return;
    frmKE41Y dlg(this);
    // A template copied in is a voucher not yet saved.
    if (dlg.exec() == QDialog::Accepted) {
        ShowModeState();
        blnChanged = true;
    }
}

void frmKE410::cmdPUpd_Click() {
    frmKE41T dlg(this);
    dlg.exec();
}

void frmKE410::cmdTeki_Click() {
    gstrTekiyo = txtDTekiyo->Value();
    ShowDescriptionDialog();
}

void frmKE410::ShowDescriptionDialog() {
    frmKE41D dlg(this);
    dlg.exec();
}

void frmKE410::cmdTan_Click() {
    if (FncShowCodeSearch("TAN", QVariant::fromValue(glngSskCd), QVariant::fromValue(glngGrpCd))) {
        lblTanto->Caption(gvarSearchResult[2].toString());
        glngTanCd = ValLng(gvarSearchResult[0].toString());
        blnChanged = true;
    }
}

void frmKE410::txtDTekiyo_KeyDown(int& keyCode, int /*shift*/) {
    if (keyCode != vbKeyF5) return;
    keyCode = 0;
    if (FncShowCodeSearch("TEK", QVariant::fromValue(glngSskCd))) txtDTekiyo->Value(gvarSearchResult[1].toString());
}

void frmKE410::cmdEnd_Click() { close(); }
