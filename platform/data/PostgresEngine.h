// PostgresEngine: the book in a database of a PostgreSQL server, reached
// through libpq (see DbEngine.h for what DBAccess relies on), so that the
// clerks of several computers keep one book.
//
// Beyond that:
//  - Open() gives up after a few seconds when the server cannot be
//    reached, and says in words which server and database and why (not
//    reachable, login refused, no such database). A database holding
//    tables but no kSignatureTable (another application's) is refused and
//    left unchanged; an empty one only where allowed.
//  - Every statement is sent as written, in one round trip (nothing kept
//    prepared: another program changing a table never makes one fail).
//    Whole numbers (also NUMERIC values without a fraction, as SUM gives
//    them) come back as integer DbValues, other NUMERIC values as their
//    exact decimal text without trailing zeros, truth values as 1 and 0.
//  - BeginWrite() begins the transaction, sets the lock wait to the busy
//    timeout and takes the book's one transaction-level lock, in one round
//    trip: writers of every computer follow each other as on SQLite, and
//    none deadlocks with another. With a lock-wait handler set, a lock
//    another program holds is asked for again about every 50 ms, the
//    handler told the milliseconds left each time and -1 at the end, up
//    to the busy timeout (then the in-use text); so is every lock the
//    transaction's statements then wait for (a row another program holds).
//  - Rows are written back by their physical row address (ctid).
//  - Each session asks the server to end it when it stays idle inside a
//    transaction longer than idleMs (a program stopped or gone in the
//    middle of a save), and both ends probe a silent peer (TCP keepalives),
//    so the writers' lock of a vanished computer goes within a minute or
//    two.
//  - BeginWrite() learns the transaction's id, so that a COMMIT whose
//    answer was lost can be looked up over a new connection (Landed()).
//  - A connection the server ended, or one lost on the network, reports
//    adErrConnection; a lock not had in time, or a statement the server
//    cancelled, the in-use text (the server's words are the driver's text);
//    no right to write "データベースに書き込めません" naming the database; a full disk
//    as DiskFull(); a duplicate key as a unique clash.
#pragma once
#include "platform/data/DbEngine.h"

struct pg_conn;
struct pg_result;

struct PostgresTarget {
    QString host;
    QString port;  // empty: the server's default
    QString database;
    QString user;
    QString password;
    bool hasPassword = false;  // without: the password file and environment
};

class PostgresEngine : public DbEngine {
public:
    explicit PostgresEngine(int busyMs, int idleMs = 60000) : busyMs_(busyMs), idleMs_(idleMs) {}
    ~PostgresEngine() override { Close(); }
    bool Open(const PostgresTarget& target, bool emptyAllowed, bool* emptyRefused);

    bool Run(const QString& sql, DbRows* rows, QStringList* names) override;
    bool BeginWrite() override;
    // A snapshot of its own, read-only: no writer waits for it.
    bool BeginRead() override { return Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", nullptr, nullptr); }
    bool InTransaction() const override;
    QString RowKey() const override { return "ctid"; }
    QString Quote(const QString& text) const override;
    bool WriteRow(const QString& table, const QStringList& columns, const std::vector<DbValue>& values,
                  DbValue& key) override;
    bool TableNames(QStringList* names) override;
    bool IndexNames(QStringList* names) override;
    void SetBusyTimeout(int ms) override { busyMs_ = ms; }
    void SetLockWaitHandler(const std::function<void(int)>* handler) override { lockWait_ = handler; }
    void Close() override;
    QString Name() const override { return name_; }
    long Prepared() const override { return sent_; }
    bool ConnectionLost() const override;
    bool Reopen() override;
    QString LostCommit() const override { return lostCommit_; }
    int Landed(const QString& transaction) override;
    void SetCommitSent(const std::function<void(int)>* hook) override { commitSent_ = hook; }

    // Seconds Open() waits for the server.
    static constexpr int kConnectTimeoutSeconds = 5;
    // The key of the book's writers' lock.
    static constexpr long long kBookLockKey = 0x5441564B424F4F4BLL;

private:
    // Begins a transaction holding the writers' lock.
    QString beginText() const;
    // The same, telling the lock-wait handler while another program holds
    // the lock.
    bool beginTold(DbRows* rows);
    // PQexec of a COMMIT with the commit-sent hook between sending and reading.
    pg_result* commitTold(const char* sql);
    // Ends the open transaction, whatever it did.
    void rollback();
    bool runStepped(const QString& sql, DbRows* rows, QStringList* names);
    bool taken(const pg_result* r, const QString& sql, DbRows* rows, QStringList* names);
    // Failure() of a lock not had in time (false).
    bool lockNotHad(const QString& why);
    // Failure() from an error result (false).
    bool mapError(const pg_result* r);
    pg_conn* conn_ = nullptr;
    QString name_;
    int busyMs_;
    long sent_ = 0;
    const std::function<void(int)>* lockWait_ = nullptr;
    // The open transaction's statements wait for locks in steps of
    // kLockStepMs; a savepoint for it was set.
    bool stepped_ = false;
    bool waitPoint_ = false;
    static constexpr int kLockStepMs = 50;
    int idleMs_;
    PostgresTarget target_;
    bool lost_ = false;   // a statement got no answer
    QString xact_;        // id of the open write transaction
    QString lostCommit_;  // id of the transaction whose COMMIT went unanswered
    const std::function<void(int)>* commitSent_ = nullptr;
};
