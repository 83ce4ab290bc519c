// The template registration dialog "定例仕訳登録": stores the voucher on the
// entry window as a reusable template under a key of the current branch and
// group: a header row in TSHMF (name, voucher description, list order,
// normal or settlement kind) and one TSMMF row per used debit or credit half
// of the grid. Halves are numbered per side (the n-th used debit half is
// debit line n), so a loaded template places them on row n. An existing key
// is overwritten after a question, the old rows deleted and the new ones
// inserted in one transaction.
#pragma once
#include <QDialog>
#include <QString>
#include <initializer_list>
#include <utility>

class QGroupBox;
class QPushButton;
class QRadioButton;
class frmKE410;
class imNumber;
class imText;
class Panel3D;

class frmKE41T : public QDialog {
    Q_OBJECT
public:
    // entry: the entry window whose voucher is stored; also the parent.
    explicit frmKE41T(frmKE410* entry);
    ~frmKE41T() override;

    // Controls.
    imNumber* txtKey = nullptr;
    QPushButton* txtSaiban = nullptr;
    imText* txtName = nullptr;
    imNumber* txtSort = nullptr;
    QGroupBox* Frame1 = nullptr;
    QRadioButton* optKbn[2] = {};
    imText* txtDTekiyo = nullptr;
    QPushButton* cmdUpd = nullptr;
    QPushButton* cmdEnd = nullptr;
    Panel3D* lblGrp = nullptr;
    Panel3D* lblCap[5] = {};
    Panel3D* Panel3D1[2] = {};

    // Input checks and the overwrite question.
    bool fncCheckTemplate();
    // Removes the rows of the key (header and lines).
    bool fncDeleteTemplate();
    // Writes the lines, then the header.
    bool fncInsertTemplate();

    // Commands and events.
    void cmdUpd_Click();
    void cmdEnd_Click();
    void txtSaiban_Click();
    void txtKey_LostFocus();
    // On the kind options Down and Enter move on as Tab does, Up moves back
    // as Shift+Tab does; the key is then swallowed (set to 0).
    void optKbn_KeyDown(int& KeyCode);
    void optKbn_KeyPress(int& KeyAscii);

private:
    void BuildControls();
    void Form_Load();
    void SetFormStyle();
    // Inserts the template line of one side of grid row r.
    bool InsertLine(int r, const QString& side, int lngGyo);
    // Inserts one row: each column with its value as SQL text.
    bool InsertRow(const QString& table, std::initializer_list<std::pair<const char*, QString>> row);
    // Runs a statement; a failure is shown with the database's text and
    // gives False.
    bool RunStatement(const QString& sql);

    frmKE410* entry_;
};
