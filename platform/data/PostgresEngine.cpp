#include "platform/data/PostgresEngine.h"

#include "platform/data/DBAccess.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLocale>
#include <QThread>
#include <QRegularExpression>
#include <libpq-fe.h>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <utility>

namespace {

// Type numbers of the server's built-in types.
enum : Oid { kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700 };

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// An exact decimal as the programs read it: without trailing zeros of the
// fraction, a whole number as such.
DbValue NumericValue(const char* text, int length) {
    QString t = QString::fromLatin1(text, length);
    if (t.contains('.')) {
        while (t.endsWith('0')) t.chop(1);
        if (t.endsWith('.')) t.chop(1);
    }
    bool whole = false;
    const qint64 n = t.toLongLong(&whole);
    return whole ? DbValue(n) : DbValue(t);
}

DbValue ValueOf(const PGresult* r, int row, int col) {
    if (PQgetisnull(r, row, col)) return DbValue();
    const char* v = PQgetvalue(r, row, col);
    const int n = PQgetlength(r, row, col);
    switch (PQftype(r, col)) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
        return DbValue(QByteArray::fromRawData(v, n).toLongLong());
    case kBool:
        return DbValue(static_cast<qint64>(v[0] == 't' ? 1 : 0));
    case kNumeric:
        return NumericValue(v, n);
    case kFloat4:
    case kFloat8:
        return DbValue(QString::number(QByteArray::fromRawData(v, n).toDouble(), 'f', QLocale::FloatingPointShortest));
    default:
        return DbValue(QString::fromUtf8(v, n));
    }
}

// The savepoint behind which a statement waits for a lock in steps.
const char* kWaitPoint = "SAVEPOINT tavik_wait; ";

// A statement that ends the transaction (COMMIT, ROLLBACK).
bool EndsTransaction(const QString& sql) {
    const QString s = sql.trimmed();
    return s.startsWith("COMMIT", Qt::CaseInsensitive) || s.startsWith("ROLLBACK", Qt::CaseInsensitive);
}

// Tells the lock-wait handler at the end of a wait it was told of.
struct EndWait {
    const std::function<void(int)>* handler;
    bool told = false;
    ~EndWait() {
        if (told && handler && *handler) (*handler)(-1);
    }
};

// Waits for a connection begun by PQconnectStartParams, up to `seconds`;
// false with the reason in *reason. The error texts are made verbose, so
// that a refusal of the server carries its SQLSTATE (see TakeSqlState).
bool Connected(PGconn* c, int seconds, QString* reason) {
    if (!c) {
        *reason = "out of memory";
        return false;
    }
    PQsetErrorVerbosity(c, PQERRORS_VERBOSE);
    QDeadlineTimer deadline(seconds * 1000LL);
    PostgresPollingStatusType s = PQstatus(c) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (s != PGRES_POLLING_OK && s != PGRES_POLLING_FAILED) {
        pollfd p{PQsocket(c), static_cast<short>(s == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            *reason = "timeout expired";
            return false;
        }
        s = PQconnectPoll(c);
    }
    if (s == PGRES_POLLING_OK) return true;
    *reason = QString::fromUtf8(PQerrorMessage(c)).trimmed();
    return false;
}

// The SQLSTATE of a server's refusal in a verbose connection error, or
// empty; the text keeps the line of the refusal alone, as a terse error
// gives it.
QString TakeSqlState(QString& reason) {
    static const QRegularExpression code(":  ([0-9A-Z]{5}): ");
    QString state;
    for (const QString& line : reason.split('\n')) {
        const auto m = code.match(line);
        if (!m.hasMatch()) continue;
        state = m.captured(1);
        reason = QString(line).replace(m.capturedStart(), m.capturedLength(), ":  ").trimmed();
        break;
    }
    return state;
}

}  // namespace

bool PostgresEngine::Open(const PostgresTarget& t, bool emptyAllowed, bool* emptyRefused) {
    Close();
    failure_ = {};
    *emptyRefused = false;
    target_ = t;
    lost_ = false;
    // An IPv6 address with a port is written in brackets.
    const QString server = t.port.isEmpty() ? t.host : (t.host.contains(':') ? "[" + t.host + "]" : t.host) + ":" + t.port;
    name_ = server + "/" + t.database;
    std::vector<std::pair<const char*, QByteArray>> params = {
        {"host", t.host.toUtf8()},          {"port", t.port.toUtf8()},
        {"dbname", t.database.toUtf8()},    {"user", t.user.toUtf8()},
        {"password", t.password.toUtf8()},  {"connect_timeout", QByteArray::number(kConnectTimeoutSeconds)},
        {"application_name", "tavik"},
        // A peer gone silent is found by both ends; a session left idle in
        // the middle of a transaction is ended by the server. What Quote()
        // stands on, whatever the server, database or role would set:
        // UTF-8, and a backslash in a literal is itself.
        {"keepalives", "1"}, {"keepalives_idle", "30"}, {"keepalives_interval", "10"}, {"keepalives_count", "3"},
        {"client_encoding", "UTF8"},
        {"options", "-c standard_conforming_strings=on -c tcp_keepalives_idle=30 -c tcp_keepalives_interval=10"
                    " -c tcp_keepalives_count=3 -c idle_in_transaction_session_timeout=" + QByteArray::number(idleMs_)}};
    std::vector<const char*> keys, values;
    for (const auto& [key, value] : params) {
        // Without a password the password file and the environment apply.
        if (value.isEmpty() && !(qstrcmp(key, "password") == 0 && t.hasPassword)) continue;
        keys.push_back(key);
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    QString reason;
    conn_ = PQconnectStartParams(keys.data(), values.data(), 0);
    const bool connected = Connected(conn_, kConnectTimeoutSeconds, &reason);
    auto refuse = [&](const QString& text, const QString& reason) {
        failure_ = DbFailure{adErrConnection, text, 0, reason};
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
        return false;
    };
    const QString where = "サーバー " + server + " のデータベース " + t.database;
    if (!connected) {
        // The server's refusal by its SQLSTATE (its words are in the
        // server's language); none: no server answered.
        const QString state = TakeSqlState(reason);
        QString text;
        if ((conn_ && PQconnectionNeedsPassword(conn_)) || state.startsWith("28"))
            text = where + " への接続が拒否されました (利用者名またはパスワードが違います)。";
        else if (state == "3D000")
            text = where + " がありません。";
        else if (state.isEmpty() || state == "57P03")
            text = where + " に接続できません (サーバーが停止しているか、ネットワークに接続されていません)。";
        else
            text = where + " に接続できません。";
        return refuse(text + "\n(" + reason + ")", reason);
    }
    if (qstrcmp(PQparameterStatus(conn_, "standard_conforming_strings"), "on") != 0 ||
        qstrcmp(PQparameterStatus(conn_, "client_encoding"), "UTF8") != 0)
        return refuse(where + " は文字列の設定 (standard_conforming_strings = on、client_encoding = UTF8) を"
                              "受け付けないため、使用できません。",
                      QString("standard_conforming_strings = %1, client_encoding = %2")
                          .arg(PQparameterStatus(conn_, "standard_conforming_strings"),
                               PQparameterStatus(conn_, "client_encoding")));
    // The server's notices (an index there already, ...) are not shown.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    QStringList tables;
    if (!TableNames(&tables)) return refuse(failure_.text, failure_.driverText);
    if (!tables.isEmpty() && !tables.contains(kSignatureTable, Qt::CaseInsensitive))
        return refuse("このシステムのデータベースではありません (他のアプリケーションのデータベースです): " + name_,
                      QString());
    if (tables.isEmpty() && !emptyAllowed) {
        *emptyRefused = true;
        return refuse("データベースが空です: " + name_, QString());
    }
    return true;
}

QString PostgresEngine::Quote(const QString& text) const {
    if (!conn_) return StandardSqlLiteral(text);
    // The driver's own escaping, for the settings of this connection.
    const QByteArray from = text.toUtf8();
    QByteArray to(from.size() * 2 + 1, Qt::Uninitialized);
    int error = 0;
    const size_t n = PQescapeStringConn(conn_, to.data(), from.constData(), static_cast<size_t>(from.size()), &error);
    if (error) return StandardSqlLiteral(text);
    return "'" + QString::fromUtf8(to.constData(), static_cast<qsizetype>(n)) + "'";
}

void PostgresEngine::Close() {
    if (!conn_) return;
    if (InTransaction()) rollback();  // not over a connection lost
    PQfinish(conn_);
    conn_ = nullptr;
}

void PostgresEngine::rollback() {
    ++roundTrips_;
    PQclear(PQexec(conn_, "ROLLBACK"));
}

bool PostgresEngine::InTransaction() const {
    if (ConnectionLost()) return false;
    const PGTransactionStatusType s = PQtransactionStatus(conn_);
    return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

bool PostgresEngine::ConnectionLost() const { return !conn_ || lost_ || PQstatus(conn_) == CONNECTION_BAD; }

bool PostgresEngine::Reopen() {
    bool emptyRefused = false;
    return Open(target_, true, &emptyRefused);
}

// The transaction held the writers' lock to its end: once the lock is had
// (within the busy timeout), the server knows for good whether it was kept.
int PostgresEngine::Landed(const QString& transaction) {
    DbRows rows;
    QStringList names;
    const QString id = QString::number(transaction.toULongLong());
    const bool asked = Run(QString("BEGIN; SET LOCAL lock_timeout = '%1ms'; SELECT pg_xact_status('%2'::xid8) "
                                   "FROM (SELECT pg_advisory_xact_lock(%3)) AS held")
                               .arg(busyMs_)
                               .arg(id)
                               .arg(kBookLockKey),
                           &rows, &names);
    if (InTransaction()) rollback();
    const QString status = asked && !rows.empty() ? rows[0][0].Text() : QString();
    return status == "committed" ? 1 : status == "aborted" ? 0 : -1;
}

PGresult* PostgresEngine::commitTold(const char* sql) {
    if (!PQsendQuery(conn_, sql)) return nullptr;
    (*commitSent_)(PQsocket(conn_));
    PGresult* last = nullptr;
    while (PGresult* r = PQgetResult(conn_)) {
        PQclear(last);
        last = r;
        if (PQstatus(conn_) == CONNECTION_BAD) break;
    }
    return last;
}

bool PostgresEngine::Run(const QString& sql, DbRows* rows, QStringList* names) {
    if (!InTransaction()) stepped_ = waitPoint_ = false;
    // A write outside a transaction waits for the writers' lock as a
    // transaction does (on SQLite it takes the write lock as well).
    static const QRegularExpression write("^\\s*(INSERT|UPDATE|DELETE)\\b", QRegularExpression::CaseInsensitiveOption);
    bool alone = !rows && !InTransaction() && write.match(sql).hasMatch();
    if (alone && lockWait_ && *lockWait_) {
        // The wait told as it goes: the lock first, then the write and its
        // commit.
        if (!BeginWrite()) return false;
        if (Run(sql + ";\nCOMMIT", nullptr, nullptr)) return true;
        if (InTransaction()) PQclear(PQexec(conn_, "ROLLBACK"));
        return false;
    }
    if (stepped_ && PQtransactionStatus(conn_) == PQTRANS_INTRANS && !EndsTransaction(sql))
        return runStepped(sql, rows, names);
    ++sent_;
    const QByteArray q = alone ? (beginText() + "; " + sql + ";\nCOMMIT").toUtf8() : sql.toUtf8();
    ++roundTrips_;
    const bool commit = sql == "COMMIT";
    const QString xact = commit || sql == "ROLLBACK" ? std::exchange(xact_, QString()) : xact_;
    if (commit) lostCommit_.clear();
    Result r(commit && commitSent_ && *commitSent_ ? commitTold(q.constData()) : PQexec(conn_, q.constData()));
    if (alone && InTransaction()) rollback();
    if (taken(r.get(), sql, rows, names)) return true;
    if (commit && ConnectionLost()) lostCommit_ = xact;
    return false;
}

// A statement of a transaction whose waits are told: behind a savepoint, so
// that a lock another program holds (a row, a table) can be asked for again
// after each short lock timeout, the handler told the milliseconds left,
// up to the busy timeout.
bool PostgresEngine::runStepped(const QString& sql, DbRows* rows, QStringList* names) {
    QElapsedTimer waited;
    waited.start();
    EndWait endWait{lockWait_};
    for (;;) {
        ++sent_;
        ++roundTrips_;
        const QString q = (waitPoint_ ? QString("RELEASE ") + kWaitPoint : QString()) + kWaitPoint + sql;
        waitPoint_ = true;
        Result r(PQexec(conn_, q.toUtf8().constData()));
        if (!r || qstrcmp(PQresultErrorField(r.get(), PG_DIAG_SQLSTATE), "55P03") != 0)
            return taken(r.get(), sql, rows, names);
        ++roundTrips_;
        PQclear(PQexec(conn_, "ROLLBACK TO SAVEPOINT tavik_wait"));
        const qint64 left = busyMs_ - waited.elapsed();
        if (left <= 0) return lockNotHad(QString::fromUtf8(PQresultErrorMessage(r.get())).trimmed());
        endWait.told = true;
        if (lockWait_ && *lockWait_) (*lockWait_)(static_cast<int>(left));
    }
}

bool PostgresEngine::lockNotHad(const QString& why) {
    failure_ = DbFailure{adErrCommand, kBookInUseText, 0, why};
    failure_.fault = true;
    return false;
}

// The rows of a result, or Failure() from it (false).
bool PostgresEngine::taken(const PGresult* r, const QString& sql, DbRows* rows, QStringList* names) {
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_TUPLES_OK) {
        if (rows) {
            const int n = PQntuples(r), cols = PQnfields(r);
            rows->clear();
            names->clear();
            rows->reserve(n);
            for (int c = 0; c < cols; ++c) names->append(QString::fromUtf8(PQfname(r, c)));
            for (int i = 0; i < n; ++i) {
                std::vector<DbValue> row;
                row.reserve(cols);
                for (int c = 0; c < cols; ++c) row.push_back(ValueOf(r, i, c));
                rows->push_back(std::move(row));
            }
        }
        return true;
    }
    if (status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY) {
        // A commit of a transaction a failed statement spoiled rolls back.
        if (qstrcmp(PQcmdStatus(const_cast<PGresult*>(r)), "ROLLBACK") == 0 &&
            sql.trimmed().startsWith("COMMIT", Qt::CaseInsensitive)) {
            const QString text = "トランザクションは取り消されました。";
            failure_ = DbFailure{adErrCommand, text, 0, text};
            return false;
        }
        return true;
    }
    return mapError(r);
}

// The error, by its SQLSTATE.
bool PostgresEngine::mapError(const PGresult* r) {
    const QString state = r ? QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE)) : QString();
    QString msg = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_)).trimmed();
    if (msg.isEmpty()) msg = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
    const QString driverText = state.isEmpty() ? msg : "[" + state + "] " + msg;
    failure_ = DbFailure{adErrCommand, msg, 0, driverText};
    // No answer of the server's (nothing it would say lacks a state): the
    // connection is gone, whatever libpq still thinks of it.
    lost_ = lost_ || state.isEmpty();
    if (ConnectionLost() || state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03") {
        failure_.number = adErrConnection;
        // Whatever the clerk was doing, it cannot go on over this
        // connection: the system's own words (the server's are kept as the
        // driver's text).
        failure_.text = kLostConnectionText;
    } else if (state == "55P03" || state == "40P01" || state == "40001" || state == "57014") {
        // A lock not had in time, or a statement the server cancelled (its
        // statement timeout): in the system's words, the server's kept as
        // the driver's text.
        lockNotHad(driverText);
    } else if (state == "53100") {
        failure_.text = kDiskFullText;
        failure_.fault = true;
        failure_.diskFull = true;
    } else if (state == "42501" || state == "25006") {
        failure_.text = "データベースに書き込めません: " + name_ + " (" + msg + ")";
        failure_.fault = true;
    } else if (state == "23505") {
        failure_.uniqueClash = true;
    }
    return false;
}

QString PostgresEngine::beginText() const {
    return QString("BEGIN; SET LOCAL lock_timeout = '%1ms'; SELECT pg_advisory_xact_lock(%2)")
        .arg(busyMs_)
        .arg(kBookLockKey);
}

bool PostgresEngine::beginTold(DbRows* out) {
    const QString tryLock = QString("SELECT pg_try_advisory_xact_lock(%1), pg_current_xact_id()").arg(kBookLockKey);
    DbRows& rows = *out;
    QStringList names;
    // The transaction's statements wait for locks in steps (runStepped).
    if (!Run(QString("BEGIN; SET LOCAL lock_timeout = '%1ms'; ").arg(kLockStepMs) + tryLock, &rows, &names))
        return false;
    QElapsedTimer waited;
    waited.start();
    EndWait endWait{lockWait_};
    while (rows.empty() || rows[0].empty() || rows[0][0].Integer() == 0) {
        const qint64 left = busyMs_ - waited.elapsed();
        if (left <= 0)
            return lockNotHad("the writers' lock of the book was not had within " + QString::number(busyMs_) + " ms");
        endWait.told = true;
        (*lockWait_)(static_cast<int>(left));
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, kLockStepMs)));
        if (!Run(tryLock, &rows, &names)) return false;
    }
    stepped_ = true;
    return true;
}

bool PostgresEngine::BeginWrite() {
    DbRows rows;
    QStringList names;
    if (lockWait_ && *lockWait_ ? beginTold(&rows) : Run(beginText() + ", pg_current_xact_id()", &rows, &names)) {
        xact_ = rows.empty() || rows[0].size() < 2 ? QString() : rows[0][1].Text();
        return true;
    }
    // No transaction is left begun, as on SQLite.
    if (InTransaction()) rollback();
    return false;
}

bool PostgresEngine::WriteRow(const QString& table, const QStringList& cols, const std::vector<DbValue>& vals,
                              DbValue& key) {
    QString sql;
    const bool insert = key.IsNull();
    if (insert) {
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i) marks << "$" + QString::number(i + 1);
        sql = "INSERT INTO " + table + " (" + cols.join(", ") + ") VALUES (" + marks.join(", ") + ") RETURNING ctid";
    } else {
        QStringList sets;
        for (int i = 0; i < cols.size(); ++i) sets << cols[i] + " = $" + QString::number(i + 1);
        sql = "UPDATE " + table + " SET " + sets.join(", ") + " WHERE ctid = $" + QString::number(cols.size() + 1) +
              "::tid RETURNING ctid";
    }
    std::vector<QByteArray> keep;
    std::vector<const char*> params;
    keep.reserve(vals.size() + 1);
    for (const DbValue& v : vals) {
        if (v.IsNull()) {
            params.push_back(nullptr);
        } else {
            keep.push_back(v.Text().toUtf8());
            params.push_back(keep.back().constData());
        }
    }
    if (!insert) {
        keep.push_back(key.Text().toUtf8());
        params.push_back(keep.back().constData());
    }
    ++sent_;
    ++roundTrips_;
    const QByteArray q = sql.toUtf8();
    Result r(PQexecParams(conn_, q.constData(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                          nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) return mapError(r.get());
    if (PQntuples(r.get()) != 1) return rowGone();
    key = DbValue(QString::fromUtf8(PQgetvalue(r.get(), 0, 0)));
    return true;
}

bool PostgresEngine::TableNames(QStringList* out) {
    return names("SELECT tablename FROM pg_tables WHERE schemaname = current_schema()", out);
}

bool PostgresEngine::IndexNames(QStringList* out) {
    return names("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()", out);
}
