// The steps of the three programs on a PostgreSQL server across a network
// of a given round trip, beside the same steps on SQLite: a relay of our
// own on 127.0.0.1 holds every chunk half the round trip each way. Each
// figure: the round trips the step waited for, and its median time.
// Steps: a save of 2 and of 50 rows (add, change, delete), a voucher
// opened for change, next and previous voucher, and each program's start
// to its first window.
// Needs the tests' server (TAVIK_TEST_PG_SERVER); without it SQLite only.
// Usage: bench_network [runs] [round trips in ms, e.g. 0.5,5,20]
#include "BenchSupport.h"
#include "DelayRelay.h"
#include "TestSupport.h"
#include "VoucherData.h"

#include "common/basStdComm.h"
#include "inquiry/basKR410.h"
#include "inquiry/basKR430.h"
#include "platform/base/AppInfo.h"
#include "platform/base/VbCompat.h"
#include "platform/widgets/InputFields.h"
#include "platform/widgets/VoucherGrid.h"
#include "voucher_entry/basWKE410.h"
#include "voucher_entry/frmKE410.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace basStdComm;
using namespace basWKE410;

namespace {

struct Figure {
    long trips = 0;
    double ms = 0;
};

const char* kSteps[] = {"save 2 rows (add)",     "save 50 rows (add)",    "save 2 rows (change)",
                        "save 50 rows (change)", "save 2 rows (delete)",  "save 50 rows (delete)",
                        "voucher opened for change", "next voucher",      "previous voucher",
                        "WKE410 start",          "WKR430 start",          "WKR410 start"};

// The voucher's rows, counted in its totals, as typed.
void Fill(frmKE410& f, int rows) {
    FillBenchVoucher(f, rows);
    f.subTatekei();
    f.blnChanged = true;
}

std::unique_ptr<frmKE410> Open(const QString& mode, long ym, long no) {
    gstrEditMode = mode;
    gstrStartMode = "";
    glngDenYm = ym;
    glngDenNendo = ym ? 2026 : 0;
    glngDenNo = no;
    return std::make_unique<frmKE410>();
}

// Runs `step` `runs` times (each after `prepare`): the round trips of the
// last run and the median time.
Figure Measure(int runs, const std::function<void()>& prepare, const std::function<void()>& step) {
    Figure fig;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (prepare) prepare();
        const long before = gobjDB->RoundTrips();
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(timer.nsecsElapsed() / 1e6);
        fig.trips = gobjDB->RoundTrips() - before;
    }
    std::sort(times.begin(), times.end());
    fig.ms = times[times.size() / 2];
    return fig;
}

// A program started as the menu starts it, up to its first window with
// what it shows first; the window then closed and the program ended.
Figure StartProgram(int runs, const QString& name, const std::function<bool()>& main) {
    Figure fig;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        EndSystem();
        AppInfo::ReleaseInstance();
        AppInfo::SetName(name);
        AppInfo::SetArguments({"/S"});
        QElapsedTimer timer;
        timer.start();
        if (!main()) std::fprintf(stderr, "%s did not start\n", qPrintable(name));
        for (int k = 0; k < 3; ++k) QApplication::processEvents();
        times.push_back(timer.nsecsElapsed() / 1e6);
        fig.trips = gobjDB->RoundTrips();
        std::vector<QPointer<QWidget>> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) shown.emplace_back(w);
        for (auto& w : shown) delete w.data();
    }
    EndSystem();
    AppInfo::ReleaseInstance();
    AppInfo::SetName("BENCH");
    fncConnectDB();
    std::sort(times.begin(), times.end());
    fig.ms = times[times.size() / 2];
    return fig;
}

std::map<QString, Figure> RunSteps(const AppFolder& folder, int runs) {
    std::map<QString, Figure> out;
    MsgRecorder msgs;
    ReadTabIni();
    long lastNo = 0;
    auto lastVoucher = [&] { return folder.Scalar("SELECT MAX(DNH_DENNO) FROM DNHDT WHERE DNH_YM = 202612").toLong(); };
    for (int rows : {2, 50}) {
        const QString n = QString::number(rows);
        std::unique_ptr<frmKE410> f;
        out["save " + n + " rows (add)"] =
            Measure(runs, [&] { f = Open("I", 0, 0), f->txtDate->NumValue(20261215), Fill(*f, rows); },
                    [&] { f->cmdUpd_Click(); });
        lastNo = lastVoucher();
        out["save " + n + " rows (change)"] = Measure(
            runs,
            [&] {
                f = Open("U", 202612, lastNo);
                f->denMeisai->setCell("KRTEKI", 0, "変更");
                f->blnChanged = true;
            },
            [&] { f->cmdUpd_Click(); });
        long del = lastNo;
        out["save " + n + " rows (delete)"] =
            Measure(runs, [&] { f = Open("D", 202612, del--); }, [&] { f->cmdUpd_Click(); });
        f.reset();
    }
    lastNo = lastVoucher();
    {
        std::unique_ptr<frmKE410> f;
        out["voucher opened for change"] = Measure(runs, [&] { f.reset(); }, [&] { f = Open("U", 202612, 100); });
        out["next voucher"] = Measure(runs, [&] { f = Open("U", 202612, 100); }, [&] { f->cmdNext_Click(); });
        out["previous voucher"] = Measure(runs, [&] { f = Open("U", 202612, 100); }, [&] { f->cmdPrev_Click(); });
    }
    out["WKE410 start"] = StartProgram(runs, "WKE410", [] { return basWKE410::Main(); });
    out["WKR430 start"] = StartProgram(runs, "WKR430", [] { return basKR430::Main(); });
    out["WKR410 start"] = StartProgram(runs, "WKR410", [] { return basKR410::Main(); });
    const QStringList shown = msgs.Texts().filter(QRegularExpression("^(?!削除してもよろしいですか)"));
    if (!shown.isEmpty()) std::fprintf(stderr, "messages: %s\n", qPrintable(shown.join(" | ")));
    return out;
}

// A book with a year of vouchers (2,400: 200 a month).
void MakeBook(const AppFolder& folder) {
    InsertVoucherMasters(folder);
    InsertBulkVouchers(folder, 2400);
    folder.Sql("INSERT INTO DENMF (DEN_KBN, DEN_SSKCD, DEN_GRPCD, DEN_YM, DEN_NO) VALUES (0, 1, 1, 202612, 200)");
    AnalyzeForServer(folder);
}

}  // namespace

int main(int argc, char** argv) {
    const auto app = StartBench(argc, argv);
    const QStringList args = app->arguments();
    const int runs = args.size() > 1 ? args[1].toInt() : 5;
    QList<double> rtts = {0.5, 5, 20};
    if (args.size() > 2) {
        rtts.clear();
        for (const QString& r : args[2].split(',')) rtts << r.toDouble();
    }
    SetToday(QDate(2026, 12, 8));
    const QString server = qEnvironmentVariable("TAVIK_TEST_PG_SERVER");
    std::vector<std::pair<QString, std::map<QString, Figure>>> columns;
    qputenv("TAVIK_TEST_ENGINE", "sqlite");
    {
        AppFolder folder;
        MakeBook(folder);
        columns.emplace_back("SQLite", RunSteps(folder, runs));
    }
    if (!server.isEmpty()) {
        qputenv("TAVIK_TEST_ENGINE", "postgres");
        const QString host = server.section(':', 0, 0);
        const int port = server.section(':', 1).toInt();
        QList<double> all = {0};
        all += rtts;
        for (double rtt : all) {
            AppFolder folder;
            MakeBook(folder);
            std::unique_ptr<DelayRelay> relay;
            if (rtt > 0) {
                relay = std::make_unique<DelayRelay>(host, port, static_cast<int>(rtt * 500));
                QByteArray udl;
                {
                    QFile f(folder.Path() + "/DB.udl");
                    f.open(QIODevice::ReadOnly);
                    udl = f.readAll();
                }
                udl.replace(server.toUtf8(), "127.0.0.1:" + QByteArray::number(relay->Port()));
                folder.WriteFile("DB.udl", udl);
                EndSystem();
                fncConnectDB();
            }
            columns.emplace_back(rtt > 0 ? QString("server %1 ms").arg(rtt) : QString("server direct"),
                                 RunSteps(folder, runs));
            EndSystem();
        }
    }
    std::printf("%-28s", "step (round trips / ms)");
    for (const auto& c : columns) std::printf(" | %16s", qPrintable(c.first));
    std::printf("\n");
    for (const char* step : kSteps) {
        std::printf("%-28s", step);
        for (const auto& c : columns) {
            const Figure& f = c.second.at(step);
            std::printf(" | %5ld / %8.1f", f.trips, f.ms);
        }
        std::printf("\n");
    }
    return 0;
}
