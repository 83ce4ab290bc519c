#include "platform/data/RowCursor.h"

#include "platform/base/AppError.h"
#include "platform/data/DBAccess.h"

#include <QLocale>
#include <sqlite3.h>

namespace {
// The read-only snapshot the server cursors of the program share.
struct SharedRead {
    int users = 0;
    bool began = false;
    long names = 0;
};
SharedRead gRead;

// The rows of a recordset added to `rows`.
void TakeRows(Recordset& rs, std::vector<std::vector<DbValue>>& rows) {
    const int cols = rs.FieldCount();
    for (; !rs.Eof(); rs.MoveNext()) {
        std::vector<DbValue> row;
        row.reserve(cols);
        for (int i = 0; i < cols; ++i) row.push_back(rs.Fields(i).Value());
        rows.push_back(std::move(row));
    }
}
// Rows asked of a server's cursor: a screenful first, then many at a time
// (each batch is a round trip).
constexpr int kFetchRows = 256;
constexpr int kFetchBatch = 8192;
}  // namespace

RowCursor::RowCursor(DBAccess& db, const QString& sql) : RowCursor(db, std::vector<QString>{sql}) {}

RowCursor::RowCursor(DBAccess& db, const std::vector<QString>& sqls) : owner_(&db), sqls_(sqls) {
    if (!db.IsFileDatabase()) {
        if (gRead.users == 0) gRead.began = db.BeginRead();
        if (gRead.began) {
            ++gRead.users;
            sharesRead_ = true;
            try {
                for (const QString& sql : sqls_) {
                    names_.push_back(QString("tavik_rows_%1").arg(++gRead.names));
                    db.OpenRecordset("DECLARE " + names_.back() + " NO SCROLL CURSOR FOR " + sql);
                }
                Fetch(kFetchRows);
            } catch (const AppError&) {
                Finish();
                throw;
            }
            if (done_) whole_ = {};
            return;
        }
        for (const QString& sql : sqls_) TakeRows(*db.OpenRecordset(sql), whole_);
        statement_ = sqls_.size();
        done_ = whole_.empty();
        return;
    }
    const QByteArray file = db.DatabaseFile().toUtf8();
    if (sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        Fail(adErrConnection);
    sqlite3_busy_timeout(db_, 30000);
    // A long list reads far and wide through the book's tables: through a
    // map of the file rather than a read call and a heap copy for every
    // page. The map goes with the cursor.
    sqlite3_exec(db_, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
    // One read from the first row to the last, whatever the statements.
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    if (!Prepare(sqls_.front())) Fail(adErrCommand);
    Step();
}

bool RowCursor::Prepare(const QString& sql) {
    sqlite3_finalize(st_);
    st_ = nullptr;
    const QByteArray q = sql.toUtf8();
    return sqlite3_prepare_v2(db_, q.constData(), static_cast<int>(q.size()), &st_, nullptr) == SQLITE_OK && st_;
}

void RowCursor::Fetch(int max) {
    whole_.clear();
    next_ = 0;
    while (statement_ < names_.size()) {
        TakeRows(*owner_->OpenRecordset("FETCH FORWARD " + QString::number(max) + " FROM " + names_[statement_]),
                 whole_);
        if (static_cast<int>(whole_.size()) == max) return;
        ++statement_;
        if (!whole_.empty()) return;
    }
    done_ = whole_.empty();
}

void RowCursor::Finish() {
    if (db_ && st_) {
        sqlite3_reset(st_);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (!sharesRead_) return;
    sharesRead_ = false;
    try {
        for (size_t i = statement_; i < names_.size() && owner_->IsConnected(); ++i)
            owner_->OpenRecordset("CLOSE " + names_[i]);
    } catch (const AppError&) {
    }
    statement_ = names_.size();
    if (--gRead.users == 0 && gRead.began) {
        gRead.began = false;
        owner_->EndRead();
    }
}

void RowCursor::Each(const QString& sql, const std::function<void(const Row&)>& take) {
    if (!db_) {
        RecordsetPtr rs = owner_->OpenRecordset(sql);
        const int cols = rs->FieldCount();
        Row row;
        std::vector<DbValue> values(static_cast<size_t>(cols));
        row.values_ = &values;
        for (; !rs->Eof(); rs->MoveNext()) {
            for (int i = 0; i < cols; ++i) values[static_cast<size_t>(i)] = rs->Fields(i).Value();
            take(row);
        }
        return;
    }
    sqlite3_stmt* st = nullptr;
    const QByteArray q = sql.toUtf8();
    if (sqlite3_prepare_v2(db_, q.constData(), static_cast<int>(q.size()), &st, nullptr) != SQLITE_OK || !st)
        throw AppError(adErrCommand, QString::fromUtf8(sqlite3_errmsg(db_)), "RowCursor");
    Row row;
    row.st_ = st;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) take(row);
    const QString error = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw AppError(adErrCommand, error, "RowCursor");
}

namespace {
// The book's change counter as one connection sees it: it moves whenever
// another connection (of this program or another) has committed since.
qint64 DataVersion(sqlite3* probe) {
    sqlite3_stmt* st = nullptr;
    qint64 v = -1;
    if (sqlite3_prepare_v2(probe, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}
}  // namespace

std::vector<std::unique_ptr<RowCursor>> RowCursor::OpenAtOneMoment(DBAccess& db, const std::vector<QString>& sqls) {
    std::vector<std::unique_ptr<RowCursor>> cursors;
    if (!db.IsFileDatabase()) {
        // One connection: the statements are read whole one after the other,
        // in one snapshot of the book.
        DBReadSnapshot moment(db);
        for (const QString& sql : sqls) cursors.push_back(std::make_unique<RowCursor>(db, sql));
        return cursors;
    }
    sqlite3* probe = nullptr;
    const QByteArray file = db.DatabaseFile().toUtf8();
    if (sqlite3_open_v2(file.constData(), &probe, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(probe);
        return cursors;
    }
    // Each cursor holds its read from its first row on: when nothing was
    // committed between the counter read before the first and after the
    // last, every cursor reads the same book.
    for (int attempt = 0; attempt < 3; ++attempt) {
        cursors.clear();
        const qint64 before = DataVersion(probe);
        for (const QString& sql : sqls) cursors.push_back(std::make_unique<RowCursor>(db, sql));
        if (before >= 0 && DataVersion(probe) == before) break;
        cursors.clear();
    }
    sqlite3_close(probe);
    return cursors;
}

RowCursor::~RowCursor() {
    Finish();
    sqlite3_finalize(st_);
    sqlite3_close(db_);
}

void RowCursor::Fail(long number) {
    const QString text = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
    sqlite3_finalize(st_);
    sqlite3_close(db_);
    st_ = nullptr;
    db_ = nullptr;
    done_ = true;
    throw AppError(number, text, "RowCursor");
}

void RowCursor::Step() {
    for (;;) {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return;
        if (rc != SQLITE_DONE) Fail(adErrCommand);
        if (++statement_ >= sqls_.size()) break;
        if (!Prepare(sqls_[statement_])) Fail(adErrCommand);
    }
    done_ = true;
}

bool RowCursor::Row::IsInteger(int column) const {
    if (st_) return sqlite3_column_type(st_, column) == SQLITE_INTEGER;
    return (*values_)[static_cast<size_t>(column)].IsInteger();
}

qint64 RowCursor::Row::Integer(int column) const {
    if (!st_) return (*values_)[static_cast<size_t>(column)].Integer();
    return sqlite3_column_type(st_, column) == SQLITE_INTEGER ? sqlite3_column_int64(st_, column) : 0;
}

DbValue RowCursor::Row::Value(int column) const {
    if (!st_) return (*values_)[static_cast<size_t>(column)];
    switch (sqlite3_column_type(st_, column)) {
    case SQLITE_NULL: return DbValue();
    case SQLITE_INTEGER: return DbValue(static_cast<qint64>(sqlite3_column_int64(st_, column)));
    case SQLITE_FLOAT:
        return DbValue(QString::number(sqlite3_column_double(st_, column), 'f', QLocale::FloatingPointShortest));
    default: break;
    }
    return DbValue(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st_, column)),
                                     sqlite3_column_bytes(st_, column)));
}

std::string_view RowCursor::Row::Utf8(int column) const {
    if (st_ && sqlite3_column_type(st_, column) == SQLITE_TEXT)
        return {reinterpret_cast<const char*>(sqlite3_column_text(st_, column)),
                static_cast<size_t>(sqlite3_column_bytes(st_, column))};
    if (scratch_.size() <= static_cast<size_t>(column)) scratch_.resize(static_cast<size_t>(column) + 1);
    std::string& s = scratch_[static_cast<size_t>(column)];
    s = Value(column).Text().toStdString();
    return s;
}

int RowCursor::Next(int max, const std::function<void(const Row&)>& take) {
    Row row;
    int n = 0;
    if (!db_) {
        while (n < max) {
            if (next_ >= whole_.size()) {
                if (statement_ >= names_.size()) break;
                Fetch(std::max(max - n, kFetchBatch));
                if (whole_.empty()) break;
            }
            row.values_ = &whole_[next_];
            take(row);
            whole_[next_++] = {};
            ++n;
        }
        done_ = next_ >= whole_.size() && statement_ >= names_.size();
        if (done_) {
            whole_ = {};
            Finish();
        }
        return n;
    }
    for (; !done_ && n < max; ++n) {
        // The statement moves on to the next of the cursor's statements.
        row.st_ = st_;
        take(row);
        Step();
    }
    if (done_) Finish();
    return n;
}
