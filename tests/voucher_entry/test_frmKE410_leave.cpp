// Leaving the voucher on screen: the save question of the commands and of
// closing, what the window stands on after such a save, a voucher deleted or
// moved by another program while it is open, a number typed in change mode,
// and another program saving while a question is open.
#include "TestSupport.h"
#include "VoucherData.h"

#include "common/basStdComm.h"
#include "platform/base/AppInfo.h"
#include "platform/widgets/InputFields.h"
#include "platform/widgets/Panel3D.h"
#include "platform/base/VbCompat.h"
#include "platform/widgets/VoucherGrid.h"
#include "voucher_dialogs/frmKE41J.h"
#include "voucher_dialogs/frmKE41Y.h"
#include "voucher_entry/basWKE410.h"
#include "voucher_entry/frmKE410.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <cstdio>
#include <QTimer>
#include <functional>
#include <memory>

using namespace basStdComm;
using namespace basWKE410;

namespace {

// Acts on the next modal dialog of type T as soon as it is up.
template <class T>
void OnDialog(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, tries] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(d);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Waits (events running) until the condition holds or a second has passed.
bool WaitFor(const std::function<bool()>& cond, int ms = 1000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QTest::qWait(10);
    return cond();
}

class LeaveVoucher : public ::testing::Test {
protected:
    void SetUp() override {
        SetToday(QDate(2026, 12, 8));
        InsertVoucherMasters(folder);
        ReadTabIni();
    }
    std::unique_ptr<frmKE410> Open(const QString& mode, long ym = 0, long no = 0) {
        gstrEditMode = mode;
        gstrStartMode = "";
        glngDenYm = ym;
        glngDenNendo = ym ? 2026 : 0;
        glngDenNo = no;
        auto f = std::make_unique<frmKE410>();
        f->show();
        QApplication::setActiveWindow(f.get());
        return f;
    }
    static void put(frmKE410& f, int row, const QString& key, const QString& value) {
        f.denMeisai->setCurrentRow(row);
        f.denMeisai->setCurrentKey(key);
        f.denMeisai->setCell(key, row, value);
    }
    // Cash received against receivables: no tax on either side.
    static void cashAgainstReceivable(frmKE410& f, const QString& amount) {
        put(f, 0, "KRKMKCD", QString::number(kCash));
        put(f, 0, "KRKIN", amount);
        put(f, 0, "KSKMKCD", QString::number(kReceivable));
        put(f, 0, "KSKIN", amount);
    }
    // A voucher stored through the window in add mode; its number.
    long StoreVoucher(const QString& amount) {
        auto f = Open("I");
        cashAgainstReceivable(*f, amount);
        const long no = f->txtDenno->NumValue();
        f->cmdUpd_Click();
        EXPECT_TRUE(msgs.Empty()) << msgs.Texts().join("|").toStdString();
        f->close();
        msgs.Clear();
        return no;
    }
    // Types text into a grid cell with real keys and leaves the cell editor open.
    void typeIntoCell(frmKE410& f, const QString& key, const QString& text, int row = 0) {
        f.denMeisai->setFocus();
        f.denMeisai->setCurrentRow(row);
        f.denMeisai->setCurrentKey(key);
        for (QChar c : text) {
            QWidget* target = f.denMeisai->editor() ? static_cast<QWidget*>(f.denMeisai->editor())
                                                    : static_cast<QWidget*>(f.denMeisai->view());
            QTest::keyClick(target, c.toLatin1());
        }
        ASSERT_TRUE(f.denMeisai->CellEditing());
        ASSERT_EQ(f.denMeisai->editor()->text(), text);
    }
    // F10 as the user presses it: the window active again (after a dialog),
    // the key to whatever has the focus in it.
    static void pressF10(frmKE410& f) {
        QApplication::setActiveWindow(&f);
        QWidget* w = QApplication::focusWidget();
        if (!w || w->window() != &f) {
            f.denMeisai->setFocus();
            w = f.denMeisai->view();
        }
        QTest::keyClick(w, Qt::Key_F10);
    }
    void keyToEditor(frmKE410& f, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(f.denMeisai->editor(), k, m);
    }
    QString q(const QString& sql) { return folder.Scalar(sql); }
    AppFolder folder;
    MsgRecorder msgs;
};

// ---------------------------------------------------------------- after a save through the question

TEST_F(LeaveVoucher, AddModeSavedThroughTheJumpQuestionIsNotStoredAgainByF10) {
    auto f = Open("I");
    cashAgainstReceivable(*f, "777");
    msgs.Answer(vbYes);
    bool dialogSeen = false;
    OnDialog<frmKE41J>([&](frmKE41J* d) {
        dialogSeen = true;
        d->cmdEnd_Click();
    });
    QTest::mouseClick(f->cmdJump, Qt::LeftButton);
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(msgs.Texts(), QStringList{"変更を保存しますか"});
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNHDT"), "1");
    msgs.Clear();
    pressF10(*f);
    // An empty voucher: F10 only validates.
    EXPECT_EQ(msgs.Texts(), QStringList{"明細が正しく入力されていません。"});
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNHDT"), "1");
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNMDT"), "2");
    EXPECT_EQ(q("SELECT KMZ_KARI FROM KMZMF WHERE KMZ_YM = 202612 AND KMZ_KMKCD = 100"), "777");
    // The window stands on a new, empty voucher under the next number.
    EXPECT_EQ(f->lblMode->Caption(), "追加");
    EXPECT_EQ(f->denMeisai->Cell("KRKMKCD", 0), "");
    EXPECT_EQ(f->txtDenno->NumValue(), 2);
}

TEST_F(LeaveVoucher, ChangedMonthSavedThroughTheTemplateQuestionIsReplacedNotStoredTwice) {
    const long no = StoreVoucher("5000");
    auto f = Open("U", 202612, no);
    f->txtDate->SetFocus();
    f->txtDate->Editor()->selectAll();
    QTest::keyClicks(f->txtDate->Editor(), "2026/11/20");
    QTest::keyClick(f->txtDate->Editor(), Qt::Key_Tab);
    EXPECT_TRUE(f->blnChanged);
    msgs.Answer(vbYes);
    bool dialogSeen = false;
    OnDialog<frmKE41Y>([&](frmKE41Y* d) {
        dialogSeen = true;
        d->cmdEnd_Click();
    });
    QTest::mouseClick(f->cmdPRead, Qt::LeftButton);
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(msgs.Texts(), (QStringList{"変更を保存しますか",
                                         "伝票日付が変更になり、再採番の必要がありますので、伝票番号を採番し直します。"}));
    EXPECT_EQ(q("SELECT DNH_YM || '/' || DNH_DENNO FROM DNHDT"), "202611/1");
    // The window now stands on the stored voucher: F10 replaces it.
    EXPECT_EQ(f->lblMode->Caption(), "変更");
    EXPECT_EQ(f->txtDenno->NumValue(), 1);
    msgs.Clear();
    pressF10(*f);
    EXPECT_TRUE(msgs.Empty()) << msgs.Texts().join("|").toStdString();
    EXPECT_FALSE(f->isVisible());  // registered: the window closed
    EXPECT_EQ(q("SELECT GROUP_CONCAT(DNH_YM || '/' || DNH_DENNO) FROM DNHDT"), "202611/1");
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNMDT"), "2");
    EXPECT_EQ(q("SELECT SUM(KMZ_KARI) FROM KMZMF WHERE KMZ_KMKCD = 100"), "5000");
    EXPECT_EQ(q("SELECT KMZ_KARI FROM KMZMF WHERE KMZ_YM = 202611 AND KMZ_KMKCD = 100"), "5000");
    EXPECT_EQ(q("SELECT SUM(KMZ_KASI) FROM KMZMF WHERE KMZ_KMKCD = 130"), "5000");
    EXPECT_EQ(q("SELECT DEN_NO FROM DENMF WHERE DEN_YM = 202611"), "1");
}

TEST_F(LeaveVoucher, CopySavedThroughTheTemplateQuestionIsNotCopiedAgainByF10) {
    const long source = StoreVoucher("610");
    auto f = Open("C", 202612, source);
    typeIntoCell(*f, "KRTEKI", "copy");
    msgs.Answer(vbYes);
    bool dialogSeen = false;
    OnDialog<frmKE41Y>([&](frmKE41Y* d) {
        dialogSeen = true;
        d->cmdEnd_Click();
    });
    QTest::mouseClick(f->cmdPRead, Qt::LeftButton);
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(msgs.Texts(), QStringList{"変更を保存しますか"});
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNHDT"), "2");
    // The copy is stored; the window clears for a new voucher in add mode.
    EXPECT_EQ(f->lblMode->Caption(), "追加");
    EXPECT_EQ(f->denMeisai->Cell("KRKMKCD", 0), "");
    msgs.Clear();
    pressF10(*f);
    EXPECT_EQ(msgs.Texts(), QStringList{"明細が正しく入力されていません。"});
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNHDT"), "2");
    EXPECT_EQ(q("SELECT KMZ_KARI FROM KMZMF WHERE KMZ_YM = 202612 AND KMZ_KMKCD = 100"), "1220");
}

TEST_F(LeaveVoucher, ChangeSavedThroughTheNextQuestionLeavesOneVersionAndLoadsTheNext) {
    const long first = StoreVoucher("300");
    StoreVoucher("400");
    auto f = Open("U", 202612, first);
    typeIntoCell(*f, "KRTEKI", "abc");
    msgs.Answer(vbYes);
    QTest::mouseClick(f->cmdNext, Qt::LeftButton);
    EXPECT_EQ(msgs.Texts(), QStringList{"変更を保存しますか"});
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNHDT"), "2");
    EXPECT_EQ(q("SELECT DNM_TEKIYO FROM DNMDT WHERE DNM_DENNO = 1 AND DNM_TSKBN = 1"), "abc");
    EXPECT_EQ(q("SELECT KMZ_KARI FROM KMZMF WHERE KMZ_YM = 202612 AND KMZ_KMKCD = 100"), "700");
    EXPECT_EQ(f->txtDenno->NumValue(), 2);
    EXPECT_EQ(f->denMeisai->Cell("KRKIN", 0), "400");
}

// ---------------------------------------------------------------- what is being typed

TEST_F(LeaveVoucher, TitleBarCloseWithTheCellEditorOpenAsksAndSavesTheTypedValue) {
    const long no = StoreVoucher("900");
    auto f = Open("U", 202612, no);
    typeIntoCell(*f, "KRTEKI", "abc");
    msgs.Answer(vbYes);
    f->close();  // what the title bar's × sends
    EXPECT_EQ(msgs.Texts(), QStringList{"変更を保存しますか"});
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(q("SELECT DNM_TEKIYO FROM DNMDT WHERE DNM_TSKBN = 1"), "abc");
}

TEST_F(LeaveVoucher, AltXWithTheCellEditorOpenAsksBeforeClosing) {
    const long no = StoreVoucher("650");
    auto f = Open("U", 202612, no);
    typeIntoCell(*f, "KSTEKI", "def");
    msgs.Answer(vbYes);
    keyToEditor(*f, Qt::Key_X, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return !f->isVisible(); }));
    EXPECT_EQ(msgs.Texts(), QStringList{"変更を保存しますか"});
    EXPECT_EQ(q("SELECT DNM_TEKIYO FROM DNMDT WHERE DNM_TSKBN = 2"), "def");
}

TEST_F(LeaveVoucher, AltAAndAltYWithTheCellEditorOpenAskFirst) {
    const long no = StoreVoucher("1200");
    auto f = Open("U", 202612, no);
    typeIntoCell(*f, "KRTEKI", "xyz");
    msgs.Answer(vbYes);
    keyToEditor(*f, Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return !msgs.Empty(); }));
    EXPECT_EQ(msgs.Texts(), QStringList{"変更を保存しますか"});
    EXPECT_TRUE(WaitFor([&] { return f->lblMode->Caption() == "追加"; }));
    EXPECT_EQ(q("SELECT DNM_TEKIYO FROM DNMDT WHERE DNM_TSKBN = 1"), "xyz");

    // The template call: answered No, the typed value is dropped unsaved.
    auto g = Open("U", 202612, no);
    typeIntoCell(*g, "KRTEKI", "uvw");
    msgs.Clear();
    msgs.Answer(vbNo);
    bool dialogSeen = false;
    OnDialog<frmKE41Y>([&](frmKE41Y* d) {
        dialogSeen = true;
        d->cmdEnd_Click();
    });
    keyToEditor(*g, Qt::Key_Y, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return dialogSeen; }));
    EXPECT_EQ(msgs.Texts(), QStringList{"変更を保存しますか"});
    EXPECT_EQ(q("SELECT DNM_TEKIYO FROM DNMDT WHERE DNM_TSKBN = 1"), "xyz");
}

// ---------------------------------------------------------------- a number typed in change mode

TEST_F(LeaveVoucher, NumberTypedInChangeModeIsNotTakenAndTheNextAddGetsAFreeNumber) {
    const long no = StoreVoucher("250");
    auto f = Open("U", 202612, no);
    put(*f, 0, "KRTEKI", "changed");
    f->txtDenno->Editor()->setFocus();
    f->txtDenno->Editor()->selectAll();
    QTest::keyClicks(f->txtDenno->Editor(), QString::number(no + 1));
    ASSERT_EQ(f->txtDenno->NumValue(), no + 1);
    pressF10(*f);  // straight from the number field
    EXPECT_TRUE(msgs.Empty()) << msgs.Texts().join("|").toStdString();
    EXPECT_EQ(q("SELECT GROUP_CONCAT(DNH_DENNO) FROM DNHDT"), QString::number(no));
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNMDT WHERE DNM_TEKIYO = 'changed'"), "2");
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNMDT WHERE DNM_DENNO <> " + QString::number(no)), "0");
    // The next voucher of the month is stored under the next free number.
    auto g = Open("I");
    cashAgainstReceivable(*g, "80");
    pressF10(*g);
    EXPECT_TRUE(msgs.Empty()) << msgs.Texts().join("|").toStdString();
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNHDT"), "2");
    EXPECT_EQ(q("SELECT DEN_NO FROM DENMF WHERE DEN_YM = 202612"), q("SELECT MAX(DNH_DENNO) FROM DNHDT"));
}

// ---------------------------------------------------------------- another program on the same voucher

// A second voucher program deleting, re-dating into January, or changing a
// line description of, the voucher given by month and number.
int otherProgramChild(const QStringList& args) {
    AppInfo::SetFolder(args[0]);
    SetToday(QDate(2026, 12, 8));
    SetAppPath();
    ReadSystemIni();
    if (!fncConnectDB()) return 2;
    MsgRecorder msgs;
    {
        gstrEditMode = args[1] == "delete" ? "D" : "U";
        gstrStartMode = "";
        glngDenYm = args[2].toLong();
        glngDenNendo = 2026;
        glngDenNo = args[3].toLong();
        frmKE410 f;
        if (f.blnLoadError) return 4;
        if (args[1] == "redate") {
            f.txtDate->NumValue(20270105);
            f.ApplyVoucherDate();
        }
        if (args[1] == "change") f.denMeisai->setCell("KRTEKI", 0, "other clerk");
        if (args[1] == "race") {
            // Loaded; saves its own text once told to go.
            f.denMeisai->setCell("KRTEKI", 0, args[4]);
            QFile(args[5] + "." + args[4]).open(QIODevice::WriteOnly);
            for (int i = 0; i < 3000 && !QFile::exists(args[5]); ++i) QThread::msleep(5);
        }
        f.cmdUpd_Click();
        for (const QString& text : msgs.Texts()) std::printf("MSG:%s\n", text.toUtf8().constData());
    }
    EndSystem();
    return 0;
}
const bool regOther = RegisterChild("other", otherProgramChild);

TEST_F(LeaveVoucher, VoucherDeletedByAnotherProgramIsNotMadeLiveAgain) {
    const long no = StoreVoucher("450000");
    auto f = Open("U", 202612, no);
    QString out;
    ASSERT_EQ(RunChild("other", {folder.Path(), "delete", "202612", QString::number(no)}, &out), 0)
        << out.toStdString();
    ASSERT_EQ(q("SELECT DNH_DELKBN FROM DNHDT"), "9");
    put(*f, 0, "KRTEKI", "changed meanwhile");
    pressF10(*f);
    EXPECT_EQ(msgs.Texts(), QStringList{"このデータは他のユーザーによって削除されました。"});
    EXPECT_EQ(q("SELECT DNH_DELKBN FROM DNHDT"), "9");
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNHDT"), "1");
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNMDT WHERE DNM_TEKIYO = 'changed meanwhile'"), "0");
    EXPECT_EQ(q("SELECT SUM(KMZ_KARI) || '/' || SUM(KMZ_KASI) FROM KMZMF"), "0/0");
    EXPECT_FALSE(gobjDB->InTransaction());
    EXPECT_FALSE(f->isVisible());  // as after a load of a deleted voucher
}

TEST_F(LeaveVoucher, DeleteOfAVoucherAlreadyDeletedElsewhereReversesNothingTwice) {
    const long gone = StoreVoucher("300");
    StoreVoucher("200");
    auto d = Open("D", 202612, gone);
    QString out;
    ASSERT_EQ(RunChild("other", {folder.Path(), "delete", "202612", QString::number(gone)}, &out), 0)
        << out.toStdString();
    msgs.Answer(vbYes);
    pressF10(*d);
    EXPECT_EQ(msgs.Texts(), (QStringList{"削除してもよろしいですか？", "このデータは他のユーザーによって削除されました。"}));
    // Only the other voucher's amounts are left.
    EXPECT_EQ(q("SELECT KMZ_KARI FROM KMZMF WHERE KMZ_YM = 202612 AND KMZ_KMKCD = 100"), "200");
    EXPECT_EQ(q("SELECT KMZ_KASI FROM KMZMF WHERE KMZ_YM = 202612 AND KMZ_KMKCD = 130"), "200");
    EXPECT_FALSE(d->isVisible());
}

// Another program saved a change of the voucher since this window loaded
// it: saving over it is refused, nothing is written, the typed change
// stays on screen and is refused again until the voucher is opened anew.
const QString kChangedElsewhere = "このデータは他のユーザーによって変更されました。伝票を開き直して下さい。";

// Moved into January by another clerk, the voucher is changed, not deleted.
TEST_F(LeaveVoucher, VoucherMovedByAnotherProgramIsChangedNotDeleted) {
    const long first = StoreVoucher("450000");
    StoreVoucher("300");
    for (const QString mode : {"U", "D"}) {
        SCOPED_TRACE(mode.toStdString());
        auto f = Open(mode, 202612, mode == "U" ? first : first + 1);
        ASSERT_EQ(RunChild("other", {folder.Path(), "redate", "202612", QString::number(glngDenNo)}), 0);
        if (mode == "U") typeIntoCell(*f, "KRTEKI", "typed");
        msgs.Answer(vbYes);
        pressF10(*f);
        EXPECT_EQ(msgs.Texts().last(), kChangedElsewhere);
        EXPECT_EQ(q("SELECT COUNT(*) FROM DNHDT WHERE DNH_YM = 202701 AND DNH_DELKBN = 0"), mode == "U" ? "1" : "2");
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->blnChanged, mode == "U");  // what was typed stays
        msgs.Clear();
    }
}

class ChangedElsewhere : public LeaveVoucher {
protected:
    // The other program changes the voucher's debit description and ends.
    void otherProgramChanges(long no) {
        QString out;
        ASSERT_EQ(RunChild("other", {folder.Path(), "change", "202612", QString::number(no)}, &out), 0)
            << out.toStdString();
        ASSERT_FALSE(out.contains("MSG:")) << out.toStdString();
    }
};

TEST_F(ChangedElsewhere, ChangeOverAnotherProgramsNewerChangeIsRefusedUntilReopened) {
    const long no = StoreVoucher("450000");
    auto f = Open("U", 202612, no);
    otherProgramChanges(no);
    put(*f, 0, "KSTEKI", "mine");
    f->blnChanged = true;
    pressF10(*f);
    ASSERT_EQ(msgs.Texts(), QStringList{kChangedElsewhere});
    EXPECT_EQ(msgs.Last().icon(), vbExclamation);
    EXPECT_EQ(q("SELECT GROUP_CONCAT(COALESCE(DNM_TEKIYO, ''), '/') FROM DNMDT"), "other clerk/other clerk");
    EXPECT_EQ(q("SELECT SUM(KMZ_KARI) || '/' || SUM(KMZ_KASI) FROM KMZMF"), "450000/450000");
    EXPECT_FALSE(gobjDB->InTransaction());
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->blnChanged);
    EXPECT_EQ(f->lblMode->Caption(), "変更");
    EXPECT_EQ(f->denMeisai->Cell("KSTEKI", 0), "mine");
    msgs.Clear();
    pressF10(*f);
    EXPECT_EQ(msgs.Texts(), QStringList{kChangedElsewhere});
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNMDT WHERE DNM_TEKIYO = 'mine'"), "0");
    // Opened anew, the voucher shows the other change and saves.
    f->blnChanged = false;
    f->close();
    auto g = Open("U", 202612, no);
    EXPECT_EQ(g->denMeisai->Cell("KRTEKI", 0), "other clerk");
    put(*g, 0, "KSTEKI", "mine");
    msgs.Clear();
    pressF10(*g);
    EXPECT_TRUE(msgs.Empty()) << msgs.Texts().join("|").toStdString();
    EXPECT_EQ(q("SELECT DNM_TEKIYO FROM DNMDT WHERE DNM_TSKBN = 2"), "mine");
    EXPECT_EQ(q("SELECT SUM(KMZ_KARI) || '/' || SUM(KMZ_KASI) FROM KMZMF"), "450000/450000");
}

// Two clerks save a change of the same voucher at the same moment: exactly
// one change is stored, the other clerk is told that the voucher was changed
// meanwhile, and nothing is stored half or twice.
TEST_F(ChangedElsewhere, TwoClerksChangingTheSameVoucherAtOnceOneWinsTheOtherIsTold) {
    const long no = StoreVoucher("450000");
    const QString go = folder.Path() + "/go";
    std::vector<std::unique_ptr<QProcess>> clerks;
    for (const char* text : {"clerkA", "clerkB"})
        clerks.push_back(StartChild("other", {folder.Path(), "race", "202612", QString::number(no), text, go}));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(go + ".clerkA") && QFile::exists(go + ".clerkB"); }, 30000));
    QFile(go).open(QIODevice::WriteOnly);
    QStringList told;
    for (auto& c : clerks) {
        ASSERT_TRUE(c->waitForFinished(60000));
        EXPECT_EQ(c->exitCode(), 0);
        told << QString::fromUtf8(c->readAllStandardOutput()).split('\n').filter("MSG:").join("|");
    }
    told.sort();
    EXPECT_EQ(told, (QStringList{"", "MSG:" + kChangedElsewhere}));
    const QString stored = q("SELECT GROUP_CONCAT(COALESCE(DNM_TEKIYO, ''), '/') FROM DNMDT");
    EXPECT_TRUE(stored == "clerkA/clerkA" || stored == "clerkB/clerkB") << stored.toStdString();
    EXPECT_EQ(q("SELECT COUNT(*) || '/' || MAX(DNH_DENNO) FROM DNHDT WHERE DNH_DELKBN = 0"), "1/" + QString::number(no));
    EXPECT_EQ(q("SELECT SUM(KMZ_KARI) || '/' || SUM(KMZ_KASI) FROM KMZMF"), "450000/450000");
}

TEST_F(ChangedElsewhere, MoveOfAVoucherAnotherProgramChangedIsRefused) {
    const long no = StoreVoucher("450000");
    auto f = Open("U", 202612, no);
    otherProgramChanges(no);
    f->txtDate->SetFocus();
    f->txtDate->Editor()->selectAll();
    QTest::keyClicks(f->txtDate->Editor(), "2027/01/05");
    QTest::keyClick(f->txtDate->Editor(), Qt::Key_Tab);
    pressF10(*f);
    EXPECT_EQ(msgs.Texts(), (QStringList{"伝票日付が変更になり、再採番の必要がありますので、伝票番号を採番し直します。",
                                         kChangedElsewhere}));
    EXPECT_EQ(q("SELECT GROUP_CONCAT(DNH_YM || '/' || DNH_DENNO) FROM DNHDT"), "202612/" + QString::number(no));
    EXPECT_EQ(q("SELECT DNM_TEKIYO FROM DNMDT WHERE DNM_TSKBN = 1"), "other clerk");
    EXPECT_EQ(q("SELECT COUNT(*) FROM DENMF WHERE DEN_YM = 202701"), "0");
    EXPECT_EQ(q("SELECT KMZ_KARI FROM KMZMF WHERE KMZ_YM = 202612 AND KMZ_KMKCD = 100"), "450000");
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->txtDate->NumValue(), 20270105);
}

TEST_F(ChangedElsewhere, DeleteOfAVoucherAnotherProgramChangedIsRefused) {
    const long no = StoreVoucher("300");
    auto d = Open("D", 202612, no);
    otherProgramChanges(no);
    msgs.Answer(vbYes);
    pressF10(*d);
    EXPECT_EQ(msgs.Texts(), (QStringList{"削除してもよろしいですか？", kChangedElsewhere}));
    EXPECT_EQ(q("SELECT DNH_DELKBN FROM DNHDT"), "0");
    EXPECT_EQ(q("SELECT KMZ_KARI FROM KMZMF WHERE KMZ_YM = 202612 AND KMZ_KMKCD = 100"), "300");
    EXPECT_TRUE(d->isVisible());
}

// A voucher program asking "削除してもよろしいですか？" and keeping the question
// open until told to answer.
int deleteQuestionChild(const QStringList& args) {
    AppInfo::SetFolder(args[0]);
    SetToday(QDate(2026, 12, 8));
    SetAppPath();
    ReadSystemIni();
    if (!fncConnectDB()) return 2;
    const QString ready = args[3], go = args[4];
    SetMsgBoxHandler([&](const MsgBoxCall& c) {
        if (c.prompt != "削除してもよろしいですか？") return static_cast<int>(vbOK);
        QFile(ready).open(QIODevice::WriteOnly);
        for (int i = 0; i < 3000 && !QFile::exists(go); ++i) QThread::msleep(20);
        return static_cast<int>(vbYes);
    });
    {
        gstrEditMode = "D";
        gstrStartMode = "";
        glngDenYm = args[1].toLong();
        glngDenNendo = 2026;
        glngDenNo = args[2].toLong();
        frmKE410 f;
        if (f.blnLoadError) return 4;
        f.cmdUpd_Click();
    }
    SetMsgBoxHandler(nullptr);
    EndSystem();
    return 0;
}
const bool regQuestion = RegisterChild("deletequestion", deleteQuestionChild);

TEST_F(LeaveVoucher, AnotherProgramSavesWhileTheDeleteQuestionIsOpen) {
    const long doomed = StoreVoucher("300");
    const QString ready = folder.Path() + "/question-open", go = folder.Path() + "/answer-now";
    auto child = StartChild("deletequestion", {folder.Path(), "202612", QString::number(doomed), ready, go});
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(ready); }, 30000));
    // Without waiting for the question: a short wait shows it at once.
    gobjDB->SetBusyTimeout(5000);
    auto f = Open("I");
    cashAgainstReceivable(*f, "120");
    QElapsedTimer t;
    t.start();
    pressF10(*f);
    const qint64 ms = t.elapsed();
    EXPECT_TRUE(msgs.Empty()) << msgs.Texts().join("|").toStdString();
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(q("SELECT COUNT(*) FROM DNHDT"), "2");
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(child->waitForFinished(60000));
    EXPECT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
    EXPECT_EQ(q("SELECT DNH_DELKBN FROM DNHDT WHERE DNH_DENNO = " + QString::number(doomed)), "9");
    EXPECT_EQ(q("SELECT KMZ_KARI FROM KMZMF WHERE KMZ_YM = 202612 AND KMZ_KMKCD = 100"), "120");
}

}  // namespace

