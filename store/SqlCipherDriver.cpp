#include "store/SqlCipherDriver.h"

#include "store/DataFolder.h"
#include "store/DatabaseKey.h"
#include "store/KeptLogVfs.h"

#include "platform/FileSystem.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlDriverCreator>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringList>
#include <QVariant>

#include <limits>
#include <mutex>

namespace {

class SqlCipherResult;

// One open SQLCipher file. Every connection lives in one thread, so no locking is needed here;
// SQLite itself serialises connections of different threads on the same file.
class SqlCipherDriver : public QSqlDriver
{
public:
    ~SqlCipherDriver() override { close(); }

    bool hasFeature(DriverFeature f) const override
    {
        switch (f) {
        case Transactions:
        case PreparedQueries:
        case PositionalPlaceholders:
        case LastInsertId:
        case BLOB:
        case Unicode:
        case FinishQuery:
            return true;
        default:
            return false;
        }
    }

    bool open(const QString &db, const QString &user, const QString &password, const QString &host,
              int port, const QString &options) override;
    void close() override;
    QSqlResult *createResult() const override;
    // The SQLite handle (sqlite3 *) as a void pointer, for the store's own streamed reads.
    QVariant handle() const override { return QVariant::fromValue(static_cast<void *>(m_db)); }

    bool beginTransaction() override { return run("BEGIN IMMEDIATE", QSqlError::TransactionError); }
    bool commitTransaction() override { return run("COMMIT", QSqlError::TransactionError); }
    bool rollbackTransaction() override { return run("ROLLBACK", QSqlError::TransactionError); }

    QStringList tables(QSql::TableType type) const override;
    QSqlRecord record(const QString &tableName) const override;
    QString escapeIdentifier(const QString &identifier, IdentifierType) const override
    {
        QString s = identifier;
        if (s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')) && s.size() > 1)
            return s;
        return QLatin1Char('"') + s.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    }

    sqlite3 *handle3() const { return m_db; }
    void attach(SqlCipherResult *r) const { m_results.append(r); }
    void detach(SqlCipherResult *r) const { m_results.removeOne(r); }

private:
    bool run(const char *sql, QSqlError::ErrorType type);
    QList<QVariantList> rows(const QString &sql) const;

    sqlite3 *m_db = nullptr;
    mutable QList<SqlCipherResult *> m_results;
};

// A statement stepped straight from SQLite: rows are read where the statement stands, never cached.
// Going back (seek/first on a scrollable query) re-runs the statement from its start.
class SqlCipherResult : public QSqlResult
{
public:
    explicit SqlCipherResult(const SqlCipherDriver *driver) : QSqlResult(driver), m_driver(driver)
    {
        driver->attach(this);
    }
    ~SqlCipherResult() override
    {
        if (m_driver)
            m_driver->detach(this);
        finalize();
    }

    // Called by the driver before it closes the file: no statement may outlive the handle.
    void finalize()
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        m_hasRow = false;
        setActive(false);
    }

protected:
    bool reset(const QString &sql) override { return prepare(sql) && exec(); }
    bool prepare(const QString &sql) override;
    bool exec() override;
    QVariant data(int i) override;
    bool isNull(int i) override
    {
        return !m_hasRow || i < 0 || i >= m_columns || sqlite3_column_type(m_stmt, i) == SQLITE_NULL;
    }
    bool fetch(int i) override;
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override;
    int size() override { return -1; }
    int numRowsAffected() override { return m_changes; }
    QSqlRecord record() const override;
    QVariant lastInsertId() const override
    {
        if (!isActive() || !m_driver || !m_driver->handle3())
            return QVariant();
        const qint64 id = sqlite3_last_insert_rowid(m_driver->handle3());
        return id ? QVariant(id) : QVariant();
    }
    void detachFromResultSet() override { release(); }

private:
    void fail(const QString &text, QSqlError::ErrorType type)
    {
        const char *msg = m_driver && m_driver->handle3() ? sqlite3_errmsg(m_driver->handle3()) : "";
        setLastError(QSqlError(text, QString::fromUtf8(msg), type));
    }
    // Ends the statement's read so that other connections can write and checkpoint.
    void release()
    {
        if (m_stmt)
            sqlite3_reset(m_stmt);
        m_hasRow = false;
    }
    bool step();
    bool rewind()
    {
        release();
        m_row = -1;
        return step();
    }
    QMetaType columnType(int i) const;

    QPointer<const SqlCipherDriver> m_driver;
    sqlite3_stmt *m_stmt = nullptr;
    int m_columns = 0;
    int m_row = -1;      // index of the row the statement stands on
    bool m_hasRow = false;
    int m_changes = -1;
    mutable QSqlRecord m_record;
};

bool SqlCipherResult::prepare(const QString &sql)
{
    finalize();
    m_columns = 0;
    m_changes = -1;
    m_record.clear();
    setSelect(false);
    if (!m_driver || !m_driver->handle3()) {
        setLastError(QSqlError(QStringLiteral("Database not open"), QString(), QSqlError::ConnectionError));
        return false;
    }
    const void *tail = nullptr;
    const int rc = sqlite3_prepare16_v2(m_driver->handle3(), sql.utf16(), int(sql.size() * sizeof(QChar)),
                                        &m_stmt, &tail);
    if (rc != SQLITE_OK || !m_stmt) {
        fail(QStringLiteral("Unable to prepare statement"), QSqlError::StatementError);
        finalize();
        return false;
    }
    // Only one statement per text: silently skipping the rest would lose work. What follows may only
    // be blanks and comments, that is, text that prepares to no statement.
    const auto *rest = static_cast<const char16_t *>(tail);
    const auto *end = reinterpret_cast<const char16_t *>(sql.utf16()) + sql.size();
    if (rest && rest < end) {
        sqlite3_stmt *next = nullptr;
        const int more = sqlite3_prepare16_v2(m_driver->handle3(), rest, int((end - rest) * sizeof(QChar)),
                                              &next, nullptr);
        if (more != SQLITE_OK || next) {
            sqlite3_finalize(next);
            setLastError(QSqlError(QStringLiteral("Unable to execute multiple statements at a time"),
                                   QString(), QSqlError::StatementError));
            finalize();
            return false;
        }
    }
    m_columns = sqlite3_column_count(m_stmt);
    return true;
}

// Qt's convention: a null string, byte array or date binds as SQL NULL, an empty one as a value.
static bool isNullValue(const QVariant &v)
{
    if (v.isNull())
        return true;
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return v.toString().isNull();
    case QMetaType::QByteArray:
        return v.toByteArray().isNull();
    case QMetaType::QDateTime:
        return !v.toDateTime().isValid();
    case QMetaType::QDate:
        return !v.toDate().isValid();
    case QMetaType::QTime:
        return !v.toTime().isValid();
    default:
        return false;
    }
}

static int bindOne(sqlite3_stmt *stmt, int pos, const QVariant &v)
{
    if (isNullValue(v))
        return sqlite3_bind_null(stmt, pos);
    switch (v.metaType().id()) {
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(stmt, pos, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(stmt, pos, v.toLongLong());
    case QMetaType::ULongLong: {
        // Values beyond the signed range keep their digits as text rather than wrapping around.
        const qulonglong u = v.toULongLong();
        if (u <= qulonglong(std::numeric_limits<qint64>::max()))
            return sqlite3_bind_int64(stmt, pos, qint64(u));
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, pos, v.toDouble());
    default:
        break;
    }
    // Text goes in as the bytes of the one name codec: SQLite's own UTF-16 conversion would pair a
    // lone surrogate with the next unit or turn it into U+FFFD, and a name that is no valid UTF-8
    // would not come back byte for byte. For valid text these are its UTF-8 bytes, as always.
    const QByteArray bytes = fs::encodeName(v.toString());
    return sqlite3_bind_text(stmt, pos, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

bool SqlCipherResult::exec()
{
    if (!m_stmt) {
        setLastError(QSqlError(QStringLiteral("No prepared statement"), QString(), QSqlError::StatementError));
        return false;
    }
    release();
    setActive(false);
    setLastError(QSqlError());
    setAt(QSql::BeforeFirstRow);
    m_changes = -1;
    sqlite3_clear_bindings(m_stmt);
    const QVariantList &values = boundValues();
    if (values.size() != sqlite3_bind_parameter_count(m_stmt)) {
        setLastError(QSqlError(QStringLiteral("Parameter count mismatch"), QString(),
                               QSqlError::StatementError));
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        if (bindOne(m_stmt, i + 1, values.at(i)) != SQLITE_OK) {
            fail(QStringLiteral("Unable to bind parameters"), QSqlError::StatementError);
            return false;
        }
    }
    m_row = -1;
    if (!step() && lastError().isValid())
        return false;
    setSelect(m_columns > 0);
    if (!isSelect())
        m_changes = sqlite3_changes(m_driver->handle3());
    setActive(true);
    return true;
}

bool SqlCipherResult::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        ++m_row;
        m_hasRow = true;
        return true;
    }
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("Unable to fetch row"), QSqlError::StatementError);
    release();
    return false;
}

bool SqlCipherResult::fetch(int i)
{
    if (!m_stmt || !isSelect() || i < 0)
        return false;
    if ((!m_hasRow || i < m_row) && !rewind())
        return false;
    while (m_hasRow && m_row < i)
        step();
    if (!m_hasRow)
        return false;
    setAt(i);
    return true;
}

bool SqlCipherResult::fetchLast()
{
    if (!m_stmt || !isSelect())
        return false;
    int last = m_hasRow ? m_row : -1;
    if (!m_hasRow && !rewind())
        return false;
    while (m_hasRow) {
        last = m_row;
        step();
    }
    return last >= 0 && fetch(last);
}

QVariant SqlCipherResult::data(int i)
{
    if (!m_hasRow || i < 0 || i >= m_columns)
        return QVariant();
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, i));
    case SQLITE_BLOB: {
        const char *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, i));
        const int n = sqlite3_column_bytes(m_stmt, i);
        return QVariant(p ? QByteArray(p, n) : QByteArray("", 0));
    }
    case SQLITE_NULL:
        return QVariant(columnType(i));
    default: {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
        const int n = sqlite3_column_bytes(m_stmt, i);
        return QVariant(p ? fs::decodeName(QByteArrayView(p, n)) : QString(QLatin1String("")));
    }
    }
}

static QMetaType typeOfDeclared(const char *decl)
{
    const QByteArray d = QByteArray(decl).toUpper();
    if (d.contains("INT"))
        return QMetaType::fromType<qint64>();
    if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB"))
        return QMetaType::fromType<double>();
    if (d.contains("BLOB"))
        return QMetaType::fromType<QByteArray>();
    return QMetaType::fromType<QString>();
}

QMetaType SqlCipherResult::columnType(int i) const
{
    if (const char *decl = sqlite3_column_decltype(m_stmt, i))
        return typeOfDeclared(decl);
    if (m_hasRow) {
        switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_INTEGER:
            return QMetaType::fromType<qint64>();
        case SQLITE_FLOAT:
            return QMetaType::fromType<double>();
        case SQLITE_BLOB:
            return QMetaType::fromType<QByteArray>();
        default:
            break;
        }
    }
    return QMetaType::fromType<QString>();
}

QSqlRecord SqlCipherResult::record() const
{
    // Callers ask once per row; names and declared types stay as they were at the first row.
    if (!m_record.isEmpty() || !m_stmt)
        return m_record;
    QSqlRecord &rec = m_record;
    for (int i = 0; i < m_columns; ++i) {
        const auto *name = static_cast<const QChar *>(sqlite3_column_name16(m_stmt, i));
        const auto *table = static_cast<const QChar *>(sqlite3_column_table_name16(m_stmt, i));
        rec.append(QSqlField(name ? QString(name) : QString(), columnType(i),
                             table ? QString(table) : QString()));
    }
    return rec;
}

bool SqlCipherDriver::open(const QString &db, const QString &, const QString &password, const QString &,
                           int, const QString &)
{
    if (isOpen())
        close();
    setOpenError(false);
    // Our files are always encrypted: without a key there is nothing of ours to read.
    if (password.isEmpty()) {
        setLastError(QSqlError(QStringLiteral("No key"), QString(), QSqlError::ConnectionError));
        setOpenError(true);
        return false;
    }
    // Whoever could choose the file could choose what a pass does. The checks hold until the open:
    // the folder they accept belongs to us, so no one else can put a link in the file's place.
    const QString problem = databaseFileProblem(db);
    if (!problem.isEmpty()) {
        setLastError(QSqlError(problem, QString(), QSqlError::ConnectionError));
        setOpenError(true);
        return false;
    }
    if (!QFileInfo::exists(db))
        createOwnerOnlyFile(db);
    const QByteArray path = QFile::encodeName(db);
    int rc = sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, keptLogVfsName());
    // The key derived once per process and file: every further connection to it costs nothing.
    if (rc == SQLITE_OK)
        rc = applyDatabaseKey(m_db, password.toUtf8());
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(m_db, 5000);
        // The key is only checked when a page is read; a wrong key or a foreign file fails here.
        rc = sqlite3_exec(m_db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        // WAL with NORMAL: a commit does not wait for a disk flush, and a crash still leaves a sound
        // file. The -wal and -shm files stay when the last connection closes (store/KeptLogVfs.h):
        // a process of one pass then syncs nothing for it. A log that one long transaction made
        // large is cut back to 4 MiB when it starts over after a checkpoint.
        // Where WAL cannot be had (read-only media) the file still opens in the mode it has.
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "PRAGMA journal_size_limit=4194304", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        setLastError(QSqlError(QStringLiteral("Error opening database"),
                               m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString(),
                               QSqlError::ConnectionError, QString::number(rc)));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        setOpenError(true);
        return false;
    }
    setOpen(true);
    return true;
}

void SqlCipherDriver::close()
{
    if (!m_db)
        return;
    const QList<SqlCipherResult *> results = m_results;
    for (SqlCipherResult *r : results)
        r->finalize();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    setOpen(false);
    setOpenError(false);
}

QSqlResult *SqlCipherDriver::createResult() const
{
    return new SqlCipherResult(this);
}

bool SqlCipherDriver::run(const char *sql, QSqlError::ErrorType type)
{
    if (!m_db)
        return false;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    setLastError(QSqlError(QString::fromLatin1(sql), QString::fromUtf8(sqlite3_errmsg(m_db)), type));
    return false;
}

QList<QVariantList> SqlCipherDriver::rows(const QString &sql) const
{
    QList<QVariantList> out;
    if (!m_db)
        return out;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare16_v2(m_db, sql.utf16(), int(sql.size() * sizeof(QChar)), &stmt, nullptr) != SQLITE_OK)
        return out;
    const int n = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QVariantList row;
        for (int i = 0; i < n; ++i) {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
            row.append(p ? QVariant(fs::decodeName(QByteArrayView(p, sqlite3_column_bytes(stmt, i)))) : QVariant());
        }
        out.append(row);
    }
    sqlite3_finalize(stmt);
    return out;
}

QStringList SqlCipherDriver::tables(QSql::TableType type) const
{
    QStringList kinds;
    if (type & QSql::Tables)
        kinds << QStringLiteral("type = 'table' and name not like 'sqlite_%'");
    if (type & QSql::Views)
        kinds << QStringLiteral("type = 'view'");
    if (type & QSql::SystemTables)
        kinds << QStringLiteral("type = 'table' and name like 'sqlite_%'");
    QStringList names;
    if (kinds.isEmpty())
        return names;
    for (const QVariantList &row :
         rows(QStringLiteral("select name from sqlite_master where ") + kinds.join(QStringLiteral(" or "))
              + QStringLiteral(" order by name")))
        names << row.value(0).toString();
    if (type & QSql::SystemTables)
        names << QStringLiteral("sqlite_master");
    return names;
}

QSqlRecord SqlCipherDriver::record(const QString &tableName) const
{
    QSqlRecord rec;
    const QString sql = QStringLiteral("PRAGMA table_info(")
        + escapeIdentifier(tableName, TableName) + QLatin1Char(')');
    // table_info columns: cid, name, type, notnull, dflt_value, pk
    for (const QVariantList &row : rows(sql)) {
        QSqlField field(row.value(1).toString(), typeOfDeclared(row.value(2).toString().toUtf8().constData()),
                        tableName);
        field.setRequired(row.value(3).toString() == QLatin1String("1"));
        field.setDefaultValue(row.value(4));
        field.setAutoValue(row.value(5).toString() == QLatin1String("1")
                           && row.value(2).toString().compare(QLatin1String("integer"), Qt::CaseInsensitive) == 0);
        rec.append(field);
    }
    return rec;
}

} // namespace

void registerSqlCipherDriver()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QSqlDatabase::registerSqlDriver(QStringLiteral("SQLITECIPHER"),
                                        new QSqlDriverCreator<SqlCipherDriver>);
    });
}
