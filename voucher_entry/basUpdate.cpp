#include "voucher_entry/basUpdate.h"

#include <algorithm>
#include <vector>

#include "common/basStdComm.h"
#include "platform/base/Currency.h"
#include "platform/base/MsgBox.h"
#include "platform/base/VbCompat.h"

using namespace basStdComm;

namespace basUpdate {

namespace {

const QString kTitle = QStringLiteral("残高更新");

QString num(long n) { return QString::number(n); }

// Runs a statement or procedure call; on failure shows the database's error
// text and returns false.
bool executeOrReport(const QString& strSQL) {
    if (gobjDB->Execute(strSQL)) return true;
    MsgBox(gobjDB->ErrorText(), vbExclamation, kTitle);
    return false;
}

// True when the statement returns a row.
bool rowExists(const QString& strSQL) {
    RecordsetPtr rs = gobjDB->OpenRecordset(strSQL);
    return !rs->Eof();
}

// " KMZ_KARI = KMZ_KARI + 1000" for the sign and side; empty for any other
// sign or side, which leaves the UPDATE without an assignment: the database
// refuses it and the posting ends as a failed statement.
QString assignment(const QString& strPrefix, const QString& strSign, long lngTsKbn, const QString& strKin) {
    QString strCol;
    if (lngTsKbn == 1) strCol = strPrefix + "_KARI";
    else if (lngTsKbn == 2) strCol = strPrefix + "_KASI";
    if (strCol.isEmpty() || (strSign != "+" && strSign != "-")) return QString();
    return " " + strCol + " = " + strCol + " " + strSign + " " + strKin;
}

}  // namespace

namespace {

// A balance row's key: level 0 account (KMZMF), 1 sub-account 1 (H1ZMF),
// 2 sub-account 2 (H2ZMF).
struct BalanceKey {
    int level;
    long kmk, hk1, hk2;
};

const char* const kTables[] = {"KMZMF", "H1ZMF", "H2ZMF"};
const char* const kPrefixes[] = {"KMZ", "H1Z", "H2Z"};

// The codes after the account as procedure arguments: ", 7" or ", 7, 9".
QString subArgs(const BalanceKey& k) {
    return (k.level >= 1 ? ", " + num(k.hk1) : QString()) + (k.level == 2 ? ", " + num(k.hk2) : QString());
}

// " WHERE KMZ_YM = 202612   AND KMZ_SSKCD = 1 ..." of the month's row.
QString rowCondition(const BalanceKey& k, long lngYm, long lngSskCd, long lngGrpCd) {
    const QString p = kPrefixes[k.level];
    QString w = " WHERE " + p + "_YM = " + num(lngYm) + "   AND " + p + "_SSKCD = " + num(lngSskCd) + "   AND " + p +
                "_GRPCD = " + num(lngGrpCd) + "   AND " + p + "_KMKCD = " + num(k.kmk);
    if (k.level >= 1) w += "   AND " + p + "_HK1CD = " + num(k.hk1);
    if (k.level == 2) w += "   AND " + p + "_HK2CD = " + num(k.hk2);
    return w;
}

// "SELECT KMZ_YM FROM KMZMF  WHERE ...": the month's row, its column.
QString rowQuery(const QString& column, const BalanceKey& k, long lngYm, long lngSskCd, long lngGrpCd) {
    return "SELECT " + column + " FROM " + kTables[k.level] + " " + rowCondition(k, lngYm, lngSskCd, lngGrpCd);
}

QString addCall(const BalanceKey& k, long lngNendo, long lngSskCd, long lngGrpCd) {
    return QString("sp_") + kTables[k.level] + "_ADD " + num(lngNendo) + ", " + num(lngSskCd) + ", " +
           num(lngGrpCd) + ", " + num(k.kmk) + subArgs(k);
}

QString updateCall(const BalanceKey& k, long lngNendo, long lngYm, long lngSskCd, long lngGrpCd) {
    return QString("sp_") + kTables[k.level] + "_UPDATE " + num(lngYm) + ", " + num(lngNendo) + ", " +
           num(lngSskCd) + ", " + num(lngGrpCd) + ", " + num(k.kmk) + subArgs(k);
}

bool ensureRow(const BalanceKey& k, long lngNendo, long lngYm, long lngSskCd, long lngGrpCd) {
    try {
        gstrSQL = rowQuery(QString(kPrefixes[k.level]) + "_YM", k, lngYm, lngSskCd, lngGrpCd);
        if (rowExists(gstrSQL)) return true;
        return executeOrReport(addCall(k, lngNendo, lngSskCd, lngGrpCd));
    } catch (const AppError& e) {
        ShowErrMsg(e);
        return false;
    }
}

}  // namespace

bool fncEnsureKmzmfRow(long lngNendo, long lngYm, long lngSskCd, long lngGrpCd, long lngKmkCd) {
    return ensureRow({0, lngKmkCd, 0, 0}, lngNendo, lngYm, lngSskCd, lngGrpCd);
}

bool fncEnsureH1zmfRow(long lngNendo, long lngYm, long lngSskCd, long lngGrpCd, long lngKmkCd, long lngHk1Cd) {
    return ensureRow({1, lngKmkCd, lngHk1Cd, 0}, lngNendo, lngYm, lngSskCd, lngGrpCd);
}

bool fncEnsureH2zmfRow(long lngNendo, long lngYm, long lngSskCd, long lngGrpCd, long lngKmkCd, long lngHk1Cd,
                       long lngHk2Cd) {
    return ensureRow({2, lngKmkCd, lngHk1Cd, lngHk2Cd}, lngNendo, lngYm, lngSskCd, lngGrpCd);
}

bool fncRunKmzmfUpdate(long lngNendo, long lngYm, long lngSskCd, long lngGrpCd, long lngKmkCd) {
    return executeOrReport(updateCall({0, lngKmkCd, 0, 0}, lngNendo, lngYm, lngSskCd, lngGrpCd));
}

bool fncRunH1zmfUpdate(long lngNendo, long lngYm, long lngSskCd, long lngGrpCd, long lngKmkCd, long lngHk1Cd) {
    return executeOrReport(updateCall({1, lngKmkCd, lngHk1Cd, 0}, lngNendo, lngYm, lngSskCd, lngGrpCd));
}

bool fncRunH2zmfUpdate(long lngNendo, long lngYm, long lngSskCd, long lngGrpCd, long lngKmkCd, long lngHk1Cd,
                       long lngHk2Cd) {
    return executeOrReport(updateCall({2, lngKmkCd, lngHk1Cd, lngHk2Cd}, lngNendo, lngYm, lngSskCd, lngGrpCd));
}

bool fncUpdateBalance(const QString& strSign, long lngSskCd, long lngGrpCd, long lngYm, long lngDenNo) {
    try {
        gstrSQL = "SELECT DNM_TSKBN, DNM_KMKCD, DNM_HK1CD, DNM_HK2CD, DNM_KIN, DNH_NENDO"
                  " FROM V_DENDT"
                  " WHERE DNH_SSKCD = " + num(lngSskCd) +
                  "   AND DNH_GRPCD = " + num(lngGrpCd) +
                  "   AND DNH_YM = " + num(lngYm) +
                  "   AND DNH_DENNO = " + num(lngDenNo) +
                  " ORDER BY DNM_GYO, DNM_TSKBN";
        RecordsetPtr rsLines = gobjDB->OpenRecordset(gstrSQL);
        // The lines are added up per balance row and side first: a row is
        // then created, changed and its later openings brought up to date
        // once, whatever the number of lines that post to it. The totals are
        // exact, so the rows end as they would line by line.
        struct Posting {
            int level;  // 0 account, 1 sub-account 1, 2 sub-account 2
            long kmk, hk1, hk2;
            std::vector<std::pair<long, Currency>> sides;  // side, total; in the order met
        };
        std::vector<Posting> postings;
        auto post = [&](int level, long kmk, long hk1, long hk2, long side, Currency kin) {
            auto p = std::find_if(postings.begin(), postings.end(), [&](const Posting& x) {
                return x.level == level && x.kmk == kmk && x.hk1 == hk1 && x.hk2 == hk2;
            });
            if (p == postings.end()) p = postings.insert(postings.end(), Posting{level, kmk, hk1, hk2, {}});
            auto s = std::find_if(p->sides.begin(), p->sides.end(), [&](const auto& x) { return x.first == side; });
            if (s == p->sides.end()) p->sides.emplace_back(side, kin);
            else s->second += kin;
        };
        long lngNendo = 0;
        for (; !rsLines->Eof(); rsLines->MoveNext()) {
            long lngTsKbn = ValLng(rsLines->Fields("DNM_TSKBN").Value());
            long lngKmkCd = ValLng(rsLines->Fields("DNM_KMKCD").Value());
            long lngHk1Cd = ValLng(rsLines->Fields("DNM_HK1CD").Value());
            long lngHk2Cd = ValLng(rsLines->Fields("DNM_HK2CD").Value());
            lngNendo = ValLng(rsLines->Fields("DNH_NENDO").Value());
            Currency kin = ValCur(rsLines->Fields("DNM_KIN").Value());
            post(0, lngKmkCd, 0, 0, lngTsKbn, kin);
            // Sub-account 1, code 0 included
            post(1, lngKmkCd, lngHk1Cd, 0, lngTsKbn, kin);
            // Sub-account 2 only below a sub-account 1; code 0 is a row of its own
            if (lngHk1Cd != 0) post(2, lngKmkCd, lngHk1Cd, lngHk2Cd, lngTsKbn, kin);
        }
        if (postings.empty()) return true;
        // Which of the rows exist, asked at once: each row's own SELECT,
        // giving its place in the list instead of its month.
        QStringList asks;
        for (size_t i = 0; i < postings.size(); ++i) {
            const Posting& p = postings[i];
            asks << rowQuery(num(static_cast<long>(i)), {p.level, p.kmk, p.hk1, p.hk2}, lngYm, lngSskCd, lngGrpCd);
        }
        std::vector<bool> exists(postings.size(), false);
        for (RecordsetPtr rs = gobjDB->OpenRecordset(asks.join(" UNION ALL ")); !rs->Eof(); rs->MoveNext())
            exists[static_cast<size_t>(ValLng(rs->Fields(0).Value()))] = true;
        // Each row in turn: created when missing, changed, its later
        // openings brought up to date; in one go where the database allows.
        QStringList changes;
        for (size_t i = 0; i < postings.size(); ++i) {
            const Posting& p = postings[i];
            const BalanceKey k{p.level, p.kmk, p.hk1, p.hk2};
            if (!exists[i]) changes << addCall(k, lngNendo, lngSskCd, lngGrpCd);
            for (const auto& [lngTsKbn, kin] : p.sides)
                changes << "UPDATE " + QString(kTables[p.level]) + " SET " +
                               assignment(kPrefixes[p.level], strSign, lngTsKbn, kin.ToString()) +
                               rowCondition(k, lngYm, lngSskCd, lngGrpCd);
            changes << updateCall(k, lngNendo, lngYm, lngSskCd, lngGrpCd);
        }
        if (gobjDB->ExecuteAll(changes)) return true;
        MsgBox(gobjDB->ErrorText(), vbExclamation, kTitle);
        return false;
    } catch (const AppError& e) {
        ShowErrMsg(e);
        return false;
    }
}

}  // namespace basUpdate
