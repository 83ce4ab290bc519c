// DBAccess: the programs' one gateway to the database (an embedded SQLite
// file), with ADO-like recordsets.
//
// What callers rely on:
//  - Connect() takes no argument: it reads the data-link file "DB.udl" in the
//    application folder (AppInfo::Folder()); its format in DataLink.h, e.g.
//        Provider=SQLite;Data Source=<file>
//    A relative <file> is relative to the application folder.
//    The file must exist; an existing empty file is a new database. A file
//    that is no SQLite database, or one with tables but no kSignatureTable
//    (another application's), is refused before anything is written to it.
//    So is, with a text that says why and names the file, a database that
//    another program holds (after a wait of a few seconds at most), one the
//    user may not write or whose folder he may not write (the write-ahead
//    log lies beside it), and a damaged one.
//    Commits are durable (WAL, synchronous=FULL).
//  - Before every write (the first statement of a transaction, or a
//    statement outside one) the connection checks that it still holds the
//    file it opened: the path names the same file (not one replaced under
//    it, as by a restore) and the program still holds its locks on the
//    database's shared-memory file (nothing in the program closed a
//    descriptor of it). When not, the write is refused before anything is
//    written, DatabaseFault() is true and ErrorText() says that the program
//    must be started again; every later write is refused the same way.
//  - OpenRecordset() returns every row at once, so RecordCount() is true
//    before the first row is read; Eof() is true at once for an empty result.
//    A failing statement throws AppError (number = ErrorNumber()). A value
//    stored as a binary fraction (REAL) reads as the shortest decimal text
//    that gives the same double, in plain digits ("0.1", never "1e-17").
//  - OpenUpdatable() takes a single-table "SELECT ... FROM <table> ..."; the
//    rows can be changed by field assignment, new rows by AddNew(); Update()
//    writes the current row back.
//  - Execute() returns false on any error, ErrorText() then describes it. A
//    statement whose first word is no SQL verb is a stored-procedure call
//    "name arg, arg, ...", run from the procedures registered with
//    RegisterProcedure(); an unknown name fails.
//  - A single statement run again with the same text (SELECT, INSERT,
//    UPDATE, DELETE, also those of the stored procedures and of Update()),
//    or with the same text but other whole numbers in its conditions and
//    values, is taken from a cache of prepared statements instead of being
//    compiled anew; results, column names, errors and transactions are
//    those of a fresh statement.
//    The cache is emptied when a statement that may change the schema runs
//    (CREATE, DROP, ALTER, ...) and on Disconnect(); a statement whose
//    tables another program changed is compiled again by the database.
//  - Whole numbers come back as integer values (DbValue::IsInteger()),
//    their text made on demand.
//  - BeginTrans() only marks the transaction begun; its first statement
//    (OpenRecordset, OpenUpdatable, Execute or an Update) begins it on the
//    database and takes the write lock there (BEGIN IMMEDIATE: concurrent
//    writers wait for each other up to the busy timeout). Nothing is held
//    while the caller asks the user something before its first statement.
//    When the lock cannot be had, that statement fails (Execute false,
//    the others throw AppError). A transaction without any statement commits
//    or rolls back as nothing. Transactions never nest: a second
//    BeginTrans() throws AppError.
//  - A database that cannot be opened or read reports ErrorNumber()
//    0x80004005 (lost connection); other statement errors 0x80040E14.
//  - BeginRead() (see DBReadSnapshot) begins a transaction that only reads:
//    every statement until EndRead() sees the book as it stood at one
//    moment (the first of them), whatever other programs commit meanwhile,
//    and holds no lock their saves wait for. Inside a transaction it does
//    nothing (false): the transaction holds its own picture.
//  - A server's connection found lost (ended by the server, a restart, the
//    network gone) fails the statement that found it with
//    kLostConnectionText, and so does every later statement of the same
//    action of the clerk, unsent. The first statement after the program
//    waited for the clerk again connects again to the same book first, when
//    the server answers (else it fails the same way). A
//    transaction the loss cut off stays cut off: each of its later
//    statements and its commit fail, without being sent, until it is rolled
//    back; nothing of it is kept. Only the first read after a commit that
//    finds the connection lost (ended once the work was done) connects
//    again at once and is read again, unseen.
//  - A commit whose answer never came (the connection lost after COMMIT was
//    sent) fails with kLostConnectionText, and LostCommit() then names the
//    transaction; CommitLanded() finds out, over a new connection, whether
//    it was kept.
//  - On a server the program's sessions are ended by the server when they
//    stay idle inside a transaction longer than the idle timeout (a program
//    stopped, or its computer gone, in the middle of a save): the writers'
//    lock goes with them and nothing of their transaction is kept. TCP
//    keepalives find a peer that vanished from the network.
//  - DateLiteral("yyyy/mm/dd") gives 'yyyy-mm-dd'; SqlText() gives a text
//    as a literal that the connected database reads back exactly, quotes and
//    backslashes included (standard SQL, "'" doubled, when not connected);
//    control characters that a text column cannot hold (NUL and the like;
//    tab and line breaks stay) are left out.
#pragma once
#include "platform/base/AppError.h"
#include "platform/base/DbValue.h"
#include "platform/data/FileHold.h"

#include <QString>
#include <QHash>
#include <QStringList>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

class DBAccess;
class DbEngine;
class Recordset;

// Error numbers are Longs (signed 32-bit), as the programs show them.
constexpr long adErrConnection = static_cast<qint32>(0x80004005u);
constexpr long adErrCommand = static_cast<qint32>(0x80040E14u);
// The table every database of this system has.
constexpr const char* kSignatureTable = "SCHEMA_INFO";
constexpr long adErrItemNotFound = 3265;
// What a lost connection is called, wherever it is found.
constexpr const char* kLostConnectionText =
    "データベースの接続でエラーが発生しました。\n\n１度システムを終了し再度実行して下さい。";

// A column of the current row of a recordset.
class Field {
public:
    Field(Recordset* rs, int index) : rs_(rs), index_(index) {}
    DbValue Value() const;
    QString Name() const;
    // Assignment (updatable recordsets only).
    Field& operator=(const QString& text);
    Field& operator=(qint64 number);
    Field& operator=(const DbValue& value);

private:
    Recordset* rs_;
    int index_;
};

class Recordset {
public:
    enum { adStateClosed = 0, adStateOpen = 1 };
    ~Recordset();
    bool Eof() const;
    void MoveNext();
    long RecordCount() const;
    // The current row's number from 1 (past the last row: RecordCount() +
    // 1); setting it moves to that row.
    long AbsolutePosition() const { return static_cast<long>(pos_) + 1; }
    void AbsolutePosition(long position);
    int State() const { return open_ ? adStateOpen : adStateClosed; }
    void Close();
    int FieldCount() const;
    Field Fields(const QString& name);   // case-insensitive; throws AppError 3265
    Field Fields(int index);              // 0-based
    // Updatable recordsets only.
    void AddNew();
    void Update();

private:
    friend class DBAccess;
    friend class Field;
    Recordset() = default;
    int indexOf(const QString& name) const;
    void checkRow() const;
    DbValue get(int index) const;
    void set(int index, const DbValue& v);

    DBAccess* db_ = nullptr;
    bool open_ = true;
    bool updatable_ = false;
    QString table_;
    QStringList names_;
    std::vector<std::vector<DbValue>> rows_;
    std::vector<DbValue> rowKeys_;        // updatable: the key of each row, Null for a new row
    std::vector<bool> dirty_;
    size_t pos_ = 0;
};

using RecordsetPtr = std::unique_ptr<Recordset>;

class DBAccess {
public:
    // A stored procedure of the database side: receives its arguments as
    // text; returns false after SetError() on failure.
    using Procedure = std::function<bool(DBAccess& db, const QStringList& args)>;

    DBAccess();
    ~DBAccess();
    DBAccess(const DBAccess&) = delete;
    DBAccess& operator=(const DBAccess&) = delete;

    bool Connect();
    void Disconnect();
    bool IsConnected() const { return engine_ != nullptr; }
    RecordsetPtr OpenRecordset(const QString& sql);
    RecordsetPtr OpenUpdatable(const QString& sql);
    // Runs a SELECT and hands each row to `row` as the database gives it,
    // without keeping them (a long list read straight into its window). The
    // values are those OpenRecordset gives; the vector is reused for the
    // next row. Errors as OpenRecordset.
    void ForEachRow(const QString& sql, const std::function<void(const std::vector<DbValue>&)>& row);
    bool Execute(const QString& sql);
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;
    // False when nothing was begun (connected to nothing, in a transaction
    // or a read already, or the database refused).
    bool BeginRead();
    void EndRead();
    QString DateLiteral(const QString& dateText) const;
    long ErrorNumber() const { return errNumber_; }
    QString ErrorText() const { return errText_; }
    long AdoErrorNumber() const { return driverNumber_; }
    QString AdoErrorDescription() const { return driverText_; }
    QString SqlText(const QString& value) const;

    // Where the data-link file is read from (default: application folder).
    void SetDataLinkFile(const QString& path) { udlPath_ = path; }
    QString DataLinkFile() const;
    // The database file named by the data-link file (after Connect()).
    QString DatabaseFile() const { return dbFile_; }
    // Whether the connection is to a database file (not a server).
    bool IsFileDatabase() const { return engine_ != nullptr && fileDb_; }
    // Connects straight to a database file (tools and tests).
    bool ConnectFile(const QString& file, bool create = false);
    // Whether an existing empty file may be connected to (to become a new
    // database); when not, it is refused and left empty, and
    // EmptyFileRefused() says that this was why.
    void SetEmptyFileAllowed(bool allowed) { emptyAllowed_ = allowed; }
    bool EmptyFileRefused() const { return emptyRefused_; }

    // onServer, when given: the one SQL statement a server runs for a call
    // of the procedure with these arguments (the same rows written as the
    // procedure writes), so that the call can go with other statements.
    using ProcedureStatement = std::function<QString(const QStringList& args)>;
    void RegisterProcedure(const QString& name, Procedure proc, ProcedureStatement onServer = nullptr);
    // Runs the statements (and procedure calls) in order and stops at the
    // first that fails, as Execute() would run each of them one by one
    // (false, ErrorText() that statement's error). On a server they go in
    // one round trip, but for procedures the program itself runs.
    bool ExecuteAll(const QStringList& statements);
    // Between these (see DBAnswerCache), a SELECT that reads only the named
    // tables (which nothing writes meanwhile), asked again with the same
    // text, gets the rows it got the first time without asking the
    // database. They nest; the outermost end forgets the answers.
    void BeginAnswerCache(const QStringList& tables);
    void EndAnswerCache();
    void SetError(long number, const QString& text, long driverNumber = 0,
                  const QString& driverText = QString());
    void ClearError();
    // Milliseconds a statement waits for another program's lock.
    void SetBusyTimeout(int ms);
    // Called while a statement waits for another program's lock, about
    // every 50 ms, with the milliseconds of the wait left (the whole wait
    // stays the busy timeout), and once with -1 when that statement goes
    // on or gives up. An empty function: the statement waits unseen.
    void SetLockWaitHandler(std::function<void(int msLeft)> handler);
    // The last error was a full disk (or a database at its size limit):
    // nothing was written; the same save succeeds once there is room.
    bool DiskFull() const { return diskFull_; }
    // The last error lay in the database itself, not in the statement: held
    // by another program, not writable (ErrorText() names the file, or its
    // folder), full, or damaged. ErrorText() says which in words; nothing in
    // what was asked for is to blame.
    bool DatabaseFault() const { return dbFault_; }
    // Called once when an open database turns out to be damaged (pages that
    // cannot be read); the programs end there.
    void SetDamagedHandler(std::function<void()> handler) { damagedHandler_ = std::move(handler); }
    // Statements compiled since the program started (diagnostics).
    long StatementsPrepared() const;
    // Calls that waited for the database since the program started: round
    // trips to a server, statements run on a database file (diagnostics;
    // what decides the time over a network).
    long RoundTrips() const;
    // The last error was a clash with a unique key (a row of that key is
    // there already).
    bool UniqueClash() const { return uniqueClash_; }
    // The names of the book's tables and of its indexes (as the database
    // spells them; compare without regard to case). Throw AppError.
    QStringList TableNames();
    QStringList IndexNames();
    // A fault at the database's own commit (tests): asked at every commit
    // that would write, of a transaction and of a statement outside one,
    // after every statement before it succeeded. A non-zero SQLite result
    // code (SQLITE_FULL, SQLITE_IOERR, ...) makes that commit fail with that
    // error, as the database reports it, and nothing is written; 0 lets it
    // commit. An empty function removes the fault.
    void SetCommitFault(std::function<int()> fault);
    // After the commit of a server's transaction failed: the transaction,
    // when its COMMIT was sent and the answer never came (else empty).
    QString LostCommit() const { return lostCommit_; }
    // Whether that transaction was kept: 1 kept, 0 not, -1 not known yet
    // (the server does not answer, or the old session has not ended yet:
    // ErrorText() is then kLostConnectionText). Connects again first.
    int CommitLanded(const QString& transaction);
    // Milliseconds a session of the program may stay idle inside a
    // transaction before the server ends it (server books; for later
    // connections).
    void SetIdleTransactionTimeout(int ms) { idleMs_ = ms; }
    // Called on a server after COMMIT was sent and before its answer is
    // read, with the connection's socket (tests). Empty: none.
    void SetCommitSent(std::function<void(int socket)> hook);

private:
    friend class Recordset;
    // Takes the engine's error as the connection's (false).
    bool engineFailed();
    bool callProcedure(const QString& sql, bool& handled);
    // A procedure call's name (upper case) and arguments; false for SQL.
    static bool procedureCall(const QString& sql, QString* name, QStringList* args);
    bool checkConnected();
    // Connects the lost connection again (false: the lost-connection error).
    bool reconnect();
    // Found lost: not connected again before the program has waited for the
    // clerk (his next action).
    void holdReconnect();
    std::shared_ptr<bool> reconnectHeld_;
    // The statement that just failed was the first read after a commit and
    // found the connection lost: true when connected again to read it anew.
    bool readAgain();
    bool beginPending();
    // BeginTrans() was called and no statement has begun it yet.
    bool beginPending_ = false;
    // BeginRead() began a read that has not ended.
    bool reading_ = false;
    // Connects to the opened engine, or keeps its error (false).
    bool adopt(std::unique_ptr<DbEngine> engine, bool opened);

    std::unique_ptr<DbEngine> engine_;
    QString udlPath_;
    QString dbFile_;
    int busyMs_ = 30000;
    long errNumber_ = 0;
    QString errText_;
    long driverNumber_ = 0;
    QString driverText_;
    std::map<QString, Procedure> procs_;  // keys upper case
    std::map<QString, ProcedureStatement> procStatements_;  // likewise
    // Whether a statement reads only the tables of the answer cache.
    bool answerCacheable(const QString& sql) const;
    int answerDepth_ = 0;
    QStringList answerTables_;  // upper case
    std::map<QString, std::pair<QStringList, std::vector<std::vector<DbValue>>>> answers_;
    bool diskFull_ = false;
    bool dbFault_ = false;
    bool uniqueClash_ = false;
    bool emptyAllowed_ = true;
    bool emptyRefused_ = false;
    std::function<void()> damagedHandler_;
    std::function<int()> commitFault_;
    std::function<void(int)> lockWait_;
    bool fileDb_ = false;
    int idleMs_ = 60000;
    std::function<void(int)> commitSent_;
    QString lostCommit_;
    // A transaction the lost connection cut off, not yet rolled back.
    bool cut_ = false;
    // The statement under way belongs to a transaction.
    bool inTransactionAtStart_ = false;
    // The last statement was a commit; the one under way was the first after it.
    bool afterCommit_ = false;
    bool firstAfterCommit_ = false;
    long prepared_ = 0;  // by connections closed before
    long roundTrips_ = 0;  // likewise
};

// The text without the control characters a text column cannot hold (NUL
// and the like); tab and line breaks stay.
QString StorableText(const QString& text);

// A transaction that rolls back unless Commit() was called.
class DBTransaction {
public:
    explicit DBTransaction(DBAccess& db) : db_(db) { db_.BeginTrans(); }
    ~DBTransaction() {
        if (!done_) {
            try { db_.RollbackTrans(); } catch (...) {}
        }
    }
    void Commit() { db_.CommitTrans(); done_ = true; }
    void Rollback() { db_.RollbackTrans(); done_ = true; }
    DBTransaction(const DBTransaction&) = delete;
    DBTransaction& operator=(const DBTransaction&) = delete;

private:
    DBAccess& db_;
    bool done_ = false;
};

// The answers of reads of tables that nothing writes meanwhile (masters),
// kept while it lives: asked twice, asked once (see BeginAnswerCache).
class DBAnswerCache {
public:
    DBAnswerCache(DBAccess& db, const QStringList& tables) : db_(db) { db_.BeginAnswerCache(tables); }
    ~DBAnswerCache() { db_.EndAnswerCache(); }
    DBAnswerCache(const DBAnswerCache&) = delete;
    DBAnswerCache& operator=(const DBAnswerCache&) = delete;

private:
    DBAccess& db_;
};

// The book read as it stood at one moment by the statements run while it
// lives (reads only: a window's picture taken in several statements). It
// ends at End() or when it goes out of scope; keep it as short as the
// reads, never open across a question to the user.
class DBReadSnapshot {
public:
    explicit DBReadSnapshot(DBAccess& db) : db_(db), began_(db.BeginRead()) {}
    ~DBReadSnapshot() { End(); }
    void End() {
        if (began_) db_.EndRead();
        began_ = false;
    }
    DBReadSnapshot(const DBReadSnapshot&) = delete;
    DBReadSnapshot& operator=(const DBReadSnapshot&) = delete;

private:
    DBAccess& db_;
    bool began_;
};
