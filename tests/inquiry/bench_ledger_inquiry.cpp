// The ledger window on an account with many lines in one fiscal year
// (vouchers of two lines each: cash against sales, against the bank with a
// sub-account, or against several accounts): from the query to the first
// screen drawn, to every line in with the footer totals, and the program's
// own memory at its peak meanwhile beside the size of the lines' texts;
// the statement alone (the sqlite3 shell on the same book, or the rows
// stepped through on the server) and hledger on the same book exported as a
// journal, when it is installed. Then the journal of the same year (two
// lines a voucher) from opening the window to the last line filled in. On
// SQLite, or on the server the tests use (TAVIK_TEST_ENGINE=postgres).
// Usage: bench_ledger_inquiry [lines] [runs]
#include "BenchSupport.h"
#include "TestSupport.h"
#include "VoucherData.h"

#include "common/basStdComm.h"
#include "inquiry/frmKR410.h"
#include "inquiry/frmKR430.h"
#include "platform/base/AppInfo.h"
#include "platform/base/VbCompat.h"
#include "platform/data/DBAccess.h"
#include "platform/widgets/VoucherGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace basStdComm;

namespace {

// The heap the program has in use, in MB.
double HeapMb() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// The largest own memory of the program and heap in use (MB) while it
// lives, sampled on a thread of its own.
class PeakMemory {
public:
    PeakMemory() : sampler_([this] {
        while (!stop_) {
            own_ = std::max(own_.load(), OwnMemoryMb());
            heap_ = std::max(heap_.load(), HeapMb());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }) {}
    ~PeakMemory() { Stop(); }
    void Stop() {
        stop_ = true;
        if (sampler_.joinable()) sampler_.join();
    }
    double Own() const { return own_; }
    double Heap() const { return heap_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> own_{0}, heap_{0};
    std::thread sampler_;
};

// The UTF-8 size of every cell of the grid, in MB.
double TextMb(const VoucherGrid& grid) {
    double bytes = 0;
    const VoucherGridLayout& l = grid.GridLayout();
    for (int r = 0; r < grid.Rows(); ++r)
        for (const VoucherGridCell& c : l.cells) bytes += grid.Cell(c.key, r).toUtf8().size();
    return bytes / (1024.0 * 1024.0);
}

// Wall time of a program with its output thrown away, in ms (-1 when it
// failed to run).
qint64 RunTimed(const QString& program, const QStringList& args, const QString& input = QString()) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    if (!input.isEmpty()) p.setStandardInputFile(input);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return -1;
    return t.elapsed();
}

// The ledger's statement with its rows read and thrown away: in the sqlite3
// shell on a book file, through the program's connection on a server.
QString StatementAlone(const AppFolder& folder, const QString& sql, int runs) {
    std::vector<qint64> times;
    if (TestsOnServer()) {
        QElapsedTimer t;
        for (int i = 0; i < runs; ++i) {
            t.start();
            long n = 0;
            gobjDB->ForEachRow(sql, [&n](const std::vector<DbValue>&) { ++n; });
            times.push_back(t.elapsed());
        }
        return Spread(times) + " (rows read through the program's connection)";
    }
    const QString shell = QStandardPaths::findExecutable("sqlite3");
    if (shell.isEmpty()) return "no sqlite3 shell";
    const QString file = folder.Path() + "/ledger.sql";
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return "no statement file";
    out.write(sql.toUtf8() + ";\n");
    out.close();
    for (int i = 0; i < runs; ++i) times.push_back(RunTimed(shell, {"-batch", folder.DbFile()}, file));
    return Spread(times) + " (sqlite3 shell)";
}

// hledger's register of cash on the same book, exported as a journal:
// opening balance, then each voucher as a transaction of its cash line and
// the counter-account.
QString Hledger(const AppFolder& folder) {
    const QString hledger = QStandardPaths::findExecutable("hledger");
    if (hledger.isEmpty()) return "not installed";
    if (qEnvironmentVariableIsSet("BENCH_SKIP_HLEDGER")) return "left out";
    const QString file = folder.Path() + "/book.journal";
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return "no journal file";
    out.write("2026-04-01 opening\n    assets:cash  500000\n    equity:opening\n\n");
    QByteArray text;
    gobjDB->ForEachRow("SELECT DNH_DATE, DNH_DENNO, DNM_TSKBN, DNM_KIN, DNM_AKMKCD FROM V_DENDT"
                       " WHERE DNM_KMKCD = 100 ORDER BY DNH_YM, DNH_DENNO, DNM_GYO",
                       [&](const std::vector<DbValue>& r) {
                           const QByteArray d = r[0].Text().toLatin1();
                           const qint64 kin = r[3].Integer();
                           const QByteArray cash = QByteArray::number(r[2].Integer() == 1 ? kin : -kin);
                           text += d.left(4) + "-" + d.mid(4, 2) + "-" + d.mid(6, 2) + " voucher " +
                                   r[1].Text().toLatin1() + "\n    assets:cash  " + cash + "\n    account:" +
                                   r[4].Text().toLatin1() + "\n\n";
                           if (text.size() > (1 << 20)) {
                               out.write(text);
                               text.clear();
                           }
                       });
    out.write(text);
    out.close();
    const qint64 ms = RunTimed(hledger, {"-f", file, "register", "assets:cash"});
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    if (ms < 0) return "failed";
    return QString("%1 ms, peak memory of the programs run %2 MB").arg(ms).arg(children.ru_maxrss / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    const auto app = StartBench(argc, argv);
    const QStringList args = app->arguments();
    const int lines = args.size() > 1 ? args[1].toInt() : 100000;
    const int runs = args.size() > 2 ? args[2].toInt() : 5;

    SetToday(QDate(2026, 12, 8));
    AppFolder folder;
    InsertVoucherMasters(folder);
    // One voucher per cash line, spread over the fiscal year and numbered
    // per month; every third one against the bank's sub-account 2, every
    // seventh against several accounts (counter-account 0).
    const QString numbers = QString("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                                .arg(lines - 1);
    const QString ym = "(CASE WHEN i % 12 < 9 THEN 202604 + i % 12 ELSE 202701 + i % 12 - 9 END)";
    const QString no = "(i / 12 + 1)";
    const QString side = "(1 + i % 2)";
    const QString other = "(CASE WHEN i % 7 = 0 THEN 0 WHEN i % 3 = 0 THEN 110 ELSE 400 END)";
    const QString otherSub = "(CASE WHEN i % 7 <> 0 AND i % 3 = 0 THEN 2 ELSE 0 END)";
    folder.Sql(numbers +
               "INSERT INTO DNHDT (DNH_SSKCD, DNH_GRPCD, DNH_YM, DNH_DENNO, DNH_NENDO, DNH_Y, DNH_M, DNH_DATE, "
               "DNH_NDATE, DNH_TANCD, DNH_DTEKIYO, DNH_KBN, DNH_DELKBN) "
               "SELECT 1, 1, " + ym + ", " + no + ", 2026, " + ym + " / 100, " + ym + " % 100, " + ym +
               " * 100 + 1 + i % 28, " + ym + " * 100 + 1 + i % 28, 1, '摘要 ' || i, 0, 0 FROM n");
    folder.Sql(numbers +
               "INSERT INTO DNMDT (DNM_SSKCD, DNM_GRPCD, DNM_YM, DNM_DENNO, DNM_GYO, DNM_TSKBN, DNM_KMKCD, "
               "DNM_HK1CD, DNM_HK2CD, DNM_ZKBN, DNM_KIN, DNM_TAX, DNM_TRICD, DNM_AKMKCD, DNM_AHK1CD, DNM_AHK2CD, "
               "DNM_TEKIYO) "
               "SELECT 1, 1, " + ym + ", " + no + ", 1, " + side + ", 100, 0, 0, 0, 1000 + i, 0, 0, " + other +
               ", " + otherSub + ", 0, '現金 取引 ' || i FROM n "
               "UNION ALL SELECT 1, 1, " + ym + ", " + no + ", 1, 3 - " + side + ", " + other + ", " + otherSub +
               ", 0, 0, 1000 + i, 0, 0, 100, 0, 0, NULL FROM n");
    // Balance rows of cash for every month of the year.
    folder.Sql("WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < 11) "
               "INSERT INTO KMZMF (KMZ_YM, KMZ_SSKCD, KMZ_GRPCD, KMZ_KMKCD, KMZ_NENDO, KMZ_ZZAN, KMZ_KARI, KMZ_KASI) "
               "SELECT CASE WHEN k < 9 THEN 202604 + k ELSE 202701 + k - 9 END, 1, 1, 100, 2026, 500000, 0, 0 FROM m");

    AnalyzeForServer(folder);
    // A copy of the book for a closer look (SQLite).
    if (!TestsOnServer() && qEnvironmentVariableIsSet("BENCH_KEEP_BOOK")) {
        gobjDB->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
        QFile::copy(folder.DbFile(), qEnvironmentVariable("BENCH_KEEP_BOOK"));
    }

    std::printf("engine: %s\n", TestsOnServer() ? "PostgreSQL (TAVIK_TEST_PG_SERVER)" : "SQLite");
    frmKR430 f;
    f.show();
    QApplication::setActiveWindow(&f);
    QApplication::processEvents();
    const QDate start(2026, 4, 1), end(2027, 3, 31);
    // The ledger's statement, as the window runs it.
    QString ledgerSql;
    f.BetweenLedgerReads = [&ledgerSql] {
        if (gstrSQL.contains("V_DENDT")) ledgerSql = gstrSQL;
    };

    QElapsedTimer timer;
    std::vector<qint64> firsts, alls;
    const double baseMb = OwnMemoryMb(), baseHeapMb = HeapMb();
    PeakMemory peak;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        const bool shown = f.fncLoadLedger(start, end, kCash, 0, 0);
        QApplication::processEvents();  // the first screen drawn
        firsts.push_back(timer.elapsed());
        while ((f.DenMain->Rows() != lines + 1 || f.DenMain->Total("FOOT_ZAND").isEmpty()) &&
               timer.elapsed() < 600000)
            QApplication::processEvents();
        alls.push_back(timer.elapsed());
        if (!shown || f.DenMain->Rows() != lines + 1) {
            std::fprintf(stderr, "ledger shows %d rows, %d lines expected\n", f.DenMain->Rows() - 1, lines);
            return 1;
        }
    }
    peak.Stop();
    std::printf("ledger lines shown: %d, balance %s\n", f.DenMain->Rows() - 1,
                qPrintable(f.DenMain->Total("FOOT_ZAND")));
    std::printf("query -> first screen drawn over %d runs: %s\n", runs, qPrintable(Spread(firsts)));
    std::printf("query -> all lines in with the totals:   %s\n", qPrintable(Spread(alls)));
    std::printf("own memory: %.0f MB before the first query, peak %.0f MB; heap in use %.0f MB before, peak %.0f MB;"
                " the lines' texts %.0f MB\n",
                baseMb, peak.Own(), baseHeapMb, peak.Heap(), TextMb(*f.DenMain));

    std::printf("statement alone: %s\n", qPrintable(StatementAlone(folder, ledgerSql, runs)));
    std::printf("hledger on the same book: %s\n", qPrintable(Hledger(folder)));

    // The journal of the fiscal year: opened, then filled while it stays
    // usable (the year's bounds are found on opening).
    std::vector<qint64> times;
    long trips = 0;
    for (int i = 0; i < runs; ++i) {
        trips = gobjDB->RoundTrips();
        timer.start();
        frmKR410 j;
        j.show();
        QApplication::setActiveWindow(&j);
        while (j.DenMain->Rows() < 2 * lines && timer.elapsed() < 600000) QApplication::processEvents();
        times.push_back(timer.elapsed());
        trips = gobjDB->RoundTrips() - trips;
        if (j.DenMain->Rows() != 2 * lines) {
            std::fprintf(stderr, "journal shows %d rows, %d lines expected\n", j.DenMain->Rows(), 2 * lines);
            return 1;
        }
        j.hide();
    }
    std::printf("journal of %d lines, opened and filled: %s (%ld round trips)\n", 2 * lines, qPrintable(Spread(times)),
                trips);
    return 0;
}
