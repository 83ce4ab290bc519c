#include "voucher_dialogs/frmKE41T.h"

#include "common/WindowKeys.h"
#include "common/WindowStyle.h"
#include "common/basIME.h"
#include "common/basStdComm.h"
#include "common/basTavik.h"
#include "platform/widgets/InputFields.h"
#include "platform/base/MsgBox.h"
#include "platform/widgets/Panel3D.h"
#include "platform/base/VbCompat.h"
#include "platform/widgets/VoucherGrid.h"
#include "voucher_entry/basWKE410.h"
#include "voucher_entry/frmKE410.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QVBoxLayout>
#include <iterator>
#include <utility>

using namespace basStdComm;
using namespace basWKE410;
using namespace basTavik;

frmKE41T::frmKE41T(frmKE410* entry) : QDialog(entry), entry_(entry) {
    BuildControls();
    Form_Load();
}

frmKE41T::~frmKE41T() = default;

void frmKE41T::BuildControls() {
    setWindowTitle("定例仕訳登録");

    QVBoxLayout* root = WindowStyle::FormLayout(this);
    QGridLayout* grid = WindowStyle::FieldPanel(root, Panel3D1[0]);
    lblGrp = WindowStyle::GroupCaption(Panel3D1[0], 240);
    WindowStyle::FieldCaptions(Panel3D1[0], {"登録キー", "名　　称", "表示順", "区分", "伝票摘要"}, lblCap);

    txtKey = new imNumber(Panel3D1[0]);
    txtKey->Format("#######0");
    txtKey->setFixedWidth(100);
    txtKey->Alignment(Qt::AlignRight | Qt::AlignVCenter);
    txtSaiban = new QPushButton("採番", Panel3D1[0]);
    txtSaiban->setAutoDefault(false);
    txtName = new imText(Panel3D1[0]);
    txtName->setMinimumWidth(300);
    txtSort = new imNumber(Panel3D1[0]);
    txtSort->Format("###0");
    txtSort->setFixedWidth(60);
    txtSort->Alignment(Qt::AlignRight | Qt::AlignVCenter);
    Frame1 = new QGroupBox(Panel3D1[0]);
    auto* kbn = new QHBoxLayout(Frame1);
    kbn->setContentsMargins(8, 2, 8, 2);
    optKbn[0] = new QRadioButton("通常", Frame1);
    optKbn[1] = new QRadioButton("決算", Frame1);
    kbn->addWidget(optKbn[0]);
    kbn->addSpacing(16);
    kbn->addWidget(optKbn[1]);
    kbn->addStretch(1);
    optKbn[0]->setChecked(true);
    txtDTekiyo = new imText(Panel3D1[0]);
    txtDTekiyo->setMinimumWidth(300);

    grid->addWidget(lblGrp, 0, 0, 1, 4, Qt::AlignRight);
    grid->addWidget(lblCap[0], 1, 0);
    grid->addWidget(txtKey, 1, 1);
    grid->addWidget(txtSaiban, 1, 2, Qt::AlignLeft);
    grid->addWidget(lblCap[1], 2, 0);
    grid->addWidget(txtName, 2, 1, 1, 3);
    grid->addWidget(lblCap[2], 3, 0);
    grid->addWidget(txtSort, 3, 1, Qt::AlignLeft);
    grid->addWidget(lblCap[3], 4, 0);
    grid->addWidget(Frame1, 4, 1, 1, 2);
    grid->addWidget(lblCap[4], 5, 0);
    grid->addWidget(txtDTekiyo, 5, 1, 1, 3);
    grid->setColumnStretch(3, 1);

    QHBoxLayout* buttons = WindowStyle::ButtonPanel(root, Panel3D1[1]);
    buttons->addStretch(1);
    cmdUpd = WindowStyle::CommandButton("OK(&O)", buttons);
    cmdEnd = WindowStyle::CommandButton("ｷｬﾝｾﾙ(&X)", buttons);

    // The keyboard path runs through the fields to OK; the next-key button
    // is for the mouse and comes last, so that Enter after the key never
    // lands on it.
    QWidget* order[] = {txtKey, txtName, txtSort, optKbn[0], optKbn[1], txtDTekiyo, cmdUpd, cmdEnd, txtSaiban};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(cmdUpd, &QPushButton::clicked, this, [this] { cmdUpd_Click(); });
    connect(cmdEnd, &QPushButton::clicked, this, [this] { cmdEnd_Click(); });
    connect(txtSaiban, &QPushButton::clicked, this, [this] { txtSaiban_Click(); });
    connect(txtKey, &imFieldBase::LostFocus, this, [this] { txtKey_LostFocus(); });
    connect(txtKey, &imFieldBase::GotFocus, this, [this] { basIME::SetImeOpen(this, false); });
    connect(txtSort, &imFieldBase::GotFocus, this, [this] { basIME::SetImeOpen(this, false); });
    for (QRadioButton* o : optKbn)
        WindowKeys::HandleKeys(o, [this](int& k) { optKbn_KeyDown(k); }, [this](int& k) { optKbn_KeyPress(k); });

    adjustSize();
}

void frmKE41T::Form_Load() {
    CenterForm(this);
    lblGrp->Caption(FncGetSskGrpName(0, 0));
    if (entry_) txtDTekiyo->Value(entry_->txtDTekiyo->Value());
    SetFormStyle();
}

void frmKE41T::SetFormStyle() {
    WindowStyle::Apply(this, {Panel3D1[0], Panel3D1[1]}, {lblGrp});
}

// ---------------------------------------------------------------- fields and keys

void frmKE41T::txtSaiban_Click() {
    try {
        gstrSQL = "SELECT TSH_KEY";
        gstrSQL += " FROM TSHMF";
        gstrSQL += " WHERE TSH_SSKCD = " + QString::number(glngSskCd);
        gstrSQL += "   AND TSH_GRPCD = " + QString::number(glngGrpCd);
        gstrSQL += " ORDER BY TSH_KEY DESC";
        gstrSQL += " LIMIT 1";
        RecordsetPtr rs = gobjDB->OpenRecordset(gstrSQL);
        if (rs->Eof()) {
            txtKey->NumValue(1);
        } else {
            txtKey->NumValue(ValLng(rs->Fields("TSH_KEY").Value()) + 1);
        }
        txtKey->SetFocus();
        rs->Close();
    } catch (const AppError& e) {
        ShowErrMsg(e);
    }
}

void frmKE41T::txtKey_LostFocus() {
    if (txtSort->NumValue() == 0) txtSort->Value(txtKey->Value());
}

void frmKE41T::optKbn_KeyDown(int& KeyCode) { WindowKeys::MoveFocusOnArrowKey(this, KeyCode); }

void frmKE41T::optKbn_KeyPress(int& KeyAscii) { WindowKeys::MoveFocusOnEnter(this, KeyAscii); }

// ---------------------------------------------------------------- register

bool frmKE41T::fncCheckTemplate() {
    try {
        if (txtKey->NumValue() == 0) {
            MsgBox("登録キーを正しく入力してください。", vbOKOnly | vbExclamation, windowTitle());
            txtKey->SetFocus();
            return false;
        }
        if (txtName->Value().isEmpty()) {
            MsgBox("名称を正しく入力してください。", vbOKOnly | vbExclamation, windowTitle());
            txtName->SetFocus();
            return false;
        }
        gstrSQL = "SELECT TSH_KEY";
        gstrSQL += " FROM TSHMF";
        gstrSQL += " WHERE TSH_SSKCD = " + QString::number(glngSskCd);
        gstrSQL += "   AND TSH_GRPCD = " + QString::number(glngGrpCd);
        gstrSQL += "   AND TSH_KEY = " + QString::number(txtKey->NumValue());
        RecordsetPtr rs = gobjDB->OpenRecordset(gstrSQL);
        if (!rs->Eof()) {
            if (MsgBox("このコードは登録済みです。上書きしますか？", vbYesNo | vbInformation, windowTitle()) == vbNo) {
                txtKey->SetFocus();
                return false;
            }
        }
        return true;
    } catch (const AppError& e) {
        ShowErrMsg(e);
        return false;
    }
}

bool frmKE41T::RunStatement(const QString& sql) {
    if (!gobjDB->Execute(sql)) {
        MsgBox(gobjDB->ErrorText(), vbOKOnly | vbExclamation, windowTitle());
        return false;
    }
    return true;
}

bool frmKE41T::InsertRow(const QString& table, std::initializer_list<std::pair<const char*, QString>> row) {
    QString sql = "INSERT INTO " + table + " (";
    QStringList values;
    for (const auto& [column, value] : row) {
        values << value;
        sql += " " + QString::fromLatin1(column) + (values.size() < qsizetype(row.size()) ? ", " : " ");
    }
    sql += " ) VALUES ( " + values.join(",") + ")";
    return RunStatement(sql);
}

bool frmKE41T::fncDeleteTemplate() {
    try {
        const QString key = QString::number(txtKey->NumValue());
        QString sql = "DELETE FROM TSHMF";
        sql += " WHERE TSH_SSKCD = " + QString::number(glngSskCd);
        sql += "   AND TSH_GRPCD = " + QString::number(glngGrpCd);
        sql += "   AND TSH_KEY = " + key;
        if (!RunStatement(sql)) return false;
        sql = "DELETE FROM TSMMF";
        sql += " WHERE TSM_SSKCD = " + QString::number(glngSskCd);
        sql += "   AND TSM_GRPCD = " + QString::number(glngGrpCd);
        sql += "   AND TSM_KEY = " + key;
        return RunStatement(sql);
    } catch (const AppError& e) {
        ShowErrMsg(e);
        return false;
    }
}

bool frmKE41T::InsertLine(int r, const QString& x, int lngGyo) {
    VoucherGrid* grid = entry_->denMeisai;
    auto code = [&](const QString& suffix) { return QString::number(ValLng(grid->Cell(x + suffix, r))); };
    auto amount = [&](const QString& suffix) { return ValCur(grid->Cell(x + suffix, r)).ToString(); };
    return InsertRow("TSMMF", {{"TSM_SSKCD", QString::number(glngSskCd)},
                               {"TSM_GRPCD", QString::number(glngGrpCd)},
                               {"TSM_KEY", QString::number(txtKey->NumValue())},
                               {"TSM_GYO", QString::number(lngGyo)},
                               {"TSM_TSKBN", x == "KR" ? "1" : "2"},
                               {"TSM_KMKCD", code("KMKCD")},
                               {"TSM_HK1CD", code("HK1CD")},
                               {"TSM_HK2CD", code("HK2CD")},
                               {"TSM_ZKBN", code("ZKBN")},
                               {"TSM_KIN", amount("KIN")},
                               {"TSM_TAX", amount("TAX")},
                               {"TSM_TRICD", code("TRICD")},
                               {"TSM_TEKIYO", fncSqlQuote(grid->Cell(x + "TEKI", r))}});
}

bool frmKE41T::fncInsertTemplate() {
    try {
        VoucherGrid* grid = entry_ ? entry_->denMeisai : nullptr;
        int lngKari = 0;
        int lngKasi = 0;
        auto used = [&](const QString& x, int r) {
            return ValLng(grid->Cell(x + "KMKCD", r)) > 0 || ValCur(grid->Cell(x + "KIN", r)) > Currency() ||
                   ValCur(grid->Cell(x + "TAX", r)) > Currency();
        };
        for (int r = 0; grid && r < grid->Rows(); ++r) {
            if (used("KR", r) && !InsertLine(r, "KR", ++lngKari)) return false;
            if (used("KS", r) && !InsertLine(r, "KS", ++lngKasi)) return false;
        }

        // A sort field left empty takes the key, as leaving the key field
        // would have done.
        const long lngSort = txtSort->IsEmpty() ? txtKey->NumValue() : txtSort->NumValue();
        return InsertRow("TSHMF", {{"TSH_SSKCD", QString::number(glngSskCd)},
                                   {"TSH_GRPCD", QString::number(glngGrpCd)},
                                   {"TSH_KEY", QString::number(txtKey->NumValue())},
                                   {"TSH_NAME", fncSqlQuote(txtName->Value())},
                                   {"TSH_DTEKIYO", fncSqlQuote(txtDTekiyo->Value())},
                                   {"TSH_SORT", QString::number(lngSort)},
                                   {"TSH_KBN", optKbn[0]->isChecked() ? "0" : "1"},
                                   {"TSH_UPDDATE", gobjDB->DateLiteral(Today().toString("yyyy/MM/dd"))},
                                   {"TSH_UPDTANCD", QString::number(glngUserId)}});
    } catch (const AppError& e) {
        ShowErrMsg(e);
        return false;
    }
}

void frmKE41T::cmdUpd_Click() {
    WindowKeys::TakeFieldInProgress(cmdUpd);
    if (!fncCheckTemplate()) return;
    try {
        DBTransaction trans(*gobjDB);
        if (!fncDeleteTemplate()) {
            trans.Rollback();
            return;
        }
        if (!fncInsertTemplate()) {
            trans.Rollback();
            return;
        }
        trans.Commit();
    } catch (const AppError& e) {
        // A transaction that could not begin or end: nothing is kept.
        ShowErrMsg(e);
        return;
    }
    accept();
}

void frmKE41T::cmdEnd_Click() { reject(); }
