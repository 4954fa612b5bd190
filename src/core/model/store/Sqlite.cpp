/*
 * Wraps the SQLite C API: Database owns a connection, Statement a prepared statement on it, and
 * Transaction a BEGIN IMMEDIATE that rolls back unless committed; failing calls become an Error
 * carrying the code, the message and the system errno. A read-only store whose log is not empty is
 * opened from a private copy of the file and its log, so nothing is written beside the original;
 * other read-only stores open as immutable URIs. removeAbandonedCopies deletes copies whose
 * process no longer runs.
 */
#include "core/model/store/Sqlite.h"

#include <sqlite3.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace corvaline::sqlite {

namespace {

[[noreturn]] void fail(sqlite3* db, int code) {
    // Without a connection only the code's generic text is available and the system errno is 0.
    throw Error(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code),
                db ? sqlite3_system_errno(db) : 0);
}

void removeCopy(std::filesystem::path& copy) {
    if (!copy.empty()) {
        std::error_code ignored;
        // Errors are ignored here; a folder left behind carries this process's id, so
        // removeAbandonedCopies can delete it once the process is gone.
        std::filesystem::remove_all(copy, ignored);
        copy.clear();
    }
}

constexpr std::string_view kCopyPrefix = "corvaline-store-";

// Copies a store file and its write-ahead log into a new folder only this user may enter,
// named after this process, so that a later start can tell a copy left by one killed.
// Another program may be writing them meanwhile: a torn copy reads as damaged, and is only
// ever read, never taken for the store.
std::filesystem::path privateCopy(const std::filesystem::path& file) {
    std::error_code error;
    // mkdtemp replaces the trailing XXXXXX with six characters and creates the folder with access
    // for its owner only; copyOwner parses the process id back out of this name.
    std::string pattern = (std::filesystem::temp_directory_path(error) /
                           (std::string(kCopyPrefix) + std::to_string(::getpid()) + "-XXXXXX"))
                              .string();
    if (error || !::mkdtemp(pattern.data())) {
        throw Error(SQLITE_CANTOPEN, "no private folder to read the store's log in");
    }
    std::filesystem::path folder = pattern;
    // The store is copied first, then its log; a failure on either removes the folder before
    // throwing.
    for (const char* suffix : {"", "-wal"}) {
        std::filesystem::copy_file(file.string() + suffix,
                                   folder / (file.filename().string() + suffix), error);
        if (error) {
            removeCopy(folder);
            throw Error(SQLITE_CANTOPEN, "the store and its log cannot be copied to be read (" +
                                             error.message() + ")");
        }
    }
    return folder;
}

// The process that made a private copy named `name`, none for a name privateCopy does not make.
std::optional<pid_t> copyOwner(std::string_view name) {
    // Example: the prefix followed by 4321-a1b2c3 gives 4321; the part after the dash must be six
    // characters, as mkdtemp leaves it, and the id must be a positive number spanning all text
    // before the dash.
    if (!name.starts_with(kCopyPrefix)) {
        return std::nullopt;
    }
    name.remove_prefix(kCopyPrefix.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || name.size() - dash - 1 != 6) {
        return std::nullopt;
    }
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
    if (error != std::errc() || end != name.data() + dash || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

}  // namespace

void removeAbandonedCopies() {
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    if (error) {
        return;
    }
    std::filesystem::directory_iterator entries(folder, error);
    // Entries are read with an error code, so an unreadable folder or entry ends the scan instead
    // of throwing.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const auto& path = entries->path();
        const auto owner = copyOwner(path.filename().string());
        struct stat status {};
        // Only folders of this user, never followed through a link; a process that answers
        // (or that may not be signalled: another user's) may still read its copy.
        if (!owner || ::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != ::geteuid() || ::kill(*owner, 0) == 0 || errno != ESRCH) {
            continue;
        }
        std::error_code ignored;
        // Reached only when kill reported ESRCH: no process has that id.
        std::filesystem::remove_all(path, ignored);
    }
}

Database::Database(const std::filesystem::path& file, Access access)
    : db_(connect(file, access, copy_)), access_(access) {}

sqlite3* Database::connect(const std::filesystem::path& file, Access access,
                           std::filesystem::path& copy) {
    std::string name = file.string();
    // NOMUTEX suits a connection used by one thread at a time, and EXRESCODE makes errors carry
    // extended codes.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    std::error_code error;
    // A log whose size cannot be read counts as empty, so the store is then opened immutable.
    if (access == Access::readOnlyUnchanged &&
        std::filesystem::file_size(name + "-wal", error) > 0 && !error) {
        copy = privateCopy(file);
        name = (copy / file.filename()).string();
        // The copy is opened for writing so SQLite can read its log, which needs a writable index
        // beside it; the original stays untouched.
        flags |= SQLITE_OPEN_READWRITE;
    } else if (access == Access::readWrite) {
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    } else {
        // URI names end at ? and # and decode %, so those three are escaped: a#b becomes a%23b.
        // immutable=1 tells SQLite the file does not change, so it takes no locks on it.
        std::string escaped;
        for (const char c : name) {
            if (c == '%' || c == '?' || c == '#') {
                constexpr char kHex[] = "0123456789ABCDEF";
                escaped += {'%', kHex[(c >> 4) & 0xf], kHex[c & 0xf]};
            } else {
                escaped += c;
            }
        }
        name = "file:" + escaped + "?mode=ro&immutable=1";
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    }
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        const int systemError = db ? sqlite3_system_errno(db) : 0;
        // sqlite3_open_v2 may hand back a connection even when it fails; it is closed, and any
        // copy removed, before throwing.
        sqlite3_close(db);
        removeCopy(copy);
        throw Error(code, message + " (" + file.string() + ")", systemError);
    }
    return db;
}

void Database::reopen(const std::filesystem::path& file, Access access) {
    std::filesystem::path copy;
    // The new connection is made before the old one is released, so a failing connect leaves the
    // old one open and unchanged.
    sqlite3* replacement = connect(file, access, copy);
    release();
    db_ = replacement;
    copy_ = std::move(copy);
    access_ = access;
}

void Database::release() {
    // The kept BEGIN and COMMIT statements are finalized first; sqlite3_close_v2 still defers the
    // close while other statements of this connection remain.
    begin_.reset();
    commit_.reset();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    removeCopy(copy_);
}

void Database::close() {
    release();
}

Database::~Database() {
    release();
}

void Database::begin() {
    runKept(begin_, "BEGIN IMMEDIATE");
}

void Database::commit() {
    runKept(commit_, "COMMIT");
}

void Database::runKept(std::unique_ptr<Statement>& kept, std::string_view sql) {
    if (!kept) {
        // Prepared on first use and kept for later transactions; reset clears the previous run.
        kept = std::make_unique<Statement>(*this, sql);
    }
    kept->reset();
    try {
        kept->run();
    } catch (const Error&) {
        kept->reset();  // a failed COMMIT must not stay pending in front of the ROLLBACK
        throw;
    }
}

void Database::execute(std::string_view sql) {
    if (!db_) {
        throw Error(SQLITE_CANTOPEN, "the store is not open");
    }
    char* message = nullptr;
    // sqlite3_exec runs every statement in the text, so several may be passed at once; its message
    // is allocated by SQLite and freed here.
    const int code = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        throw Error(code, text, sqlite3_system_errno(db_));
    }
}

Statement Database::prepare(std::string_view sql) {
    return Statement(*this, sql);
}

std::int64_t Database::scalar(std::string_view sql) {
    Statement statement(*this, sql);
    // A query that yields no row answers 0.
    return statement.step() ? statement.integer(0) : 0;
}

Statement::Statement(Database& database, std::string_view sql) : db_(database.handle()) {
    if (!db_) {
        throw Error(SQLITE_CANTOPEN, "the store is not open");
    }
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused.
    const int code = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
    if (code != SQLITE_OK) {
        fail(db_, code);
    }
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held is finalized before the other's is taken; the moved-from object keeps
        // null, which sqlite3_finalize ignores.
        sqlite3_finalize(statement_);
        db_ = other.db_;
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

Statement& Statement::reset() {
    sqlite3_reset(statement_);
    // Bindings are cleared too, so a reused statement binds NULL wherever nothing new is bound.
    sqlite3_clear_bindings(statement_);
    return *this;
}

Statement& Statement::bind(int index, const Value& value) {
    int code = SQLITE_OK;
    if (const auto* flag = std::get_if<bool>(&value)) {
        code = sqlite3_bind_int64(statement_, index, *flag ? 1 : 0);
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
        code = sqlite3_bind_int64(statement_, index, *number);
    } else if (const auto* real = std::get_if<double>(&value)) {
        code = sqlite3_bind_double(statement_, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the Value may go away before the
        // statement steps.
        code = sqlite3_bind_text64(statement_, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    } else if (const auto* date = std::get_if<Date>(&value)) {
        // Dates are stored as REAL seconds since 1970, the form value turns back into a Date.
        code = sqlite3_bind_double(statement_, index, secondsSince1970(*date));
    } else if (const auto* data = std::get_if<std::vector<std::uint8_t>>(&value)) {
        // An empty blob must stay a blob, not turn into NULL.
        code = data->empty() ? sqlite3_bind_zeroblob(statement_, index, 0)
                             : sqlite3_bind_blob64(statement_, index, data->data(), data->size(),
                                                   SQLITE_TRANSIENT);
    } else {
        // Any other alternative, such as an empty Value, binds NULL.
        code = sqlite3_bind_null(statement_, index);
    }
    check(code);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

Statement& Statement::bindNull(int index) {
    check(sqlite3_bind_null(statement_, index));
    return *this;
}

bool Statement::step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    // fail never returns, so every code other than a row or done throws.
    fail(db_, code);
}

void Statement::run() {
    while (step()) {
    }
}

bool Statement::busy() const {
    return sqlite3_stmt_busy(statement_) != 0;
}

int Statement::columnCount() const {
    return sqlite3_column_count(statement_);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

Value Statement::value(int column, AttributeType type) const {
    // NULL answers an empty Value whatever type is asked for.
    if (isNull(column)) {
        return {};
    }
    switch (type) {
        case AttributeType::Boolean:
            return sqlite3_column_int64(statement_, column) != 0;
        case AttributeType::Integer64:
            return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
        case AttributeType::Double:
            return sqlite3_column_double(statement_, column);
        case AttributeType::Text: {
            // The text is read before its byte count, the order SQLite asks for, and the count
            // keeps embedded zero bytes.
            const auto* text = sqlite3_column_text(statement_, column);
            return std::string(reinterpret_cast<const char*>(text),
                               static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
        }
        case AttributeType::Date:
            return dateFromSecondsSince1970(sqlite3_column_double(statement_, column));
        case AttributeType::Data: {
            // A zero-length blob gives a null pointer and size 0, which builds an empty vector.
            const auto* bytes =
                static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
            return std::vector<std::uint8_t>(bytes, bytes + size);
        }
    }
    return {};
}

void Statement::check(int code) const {
    if (code != SQLITE_OK) {
        fail(db_, code);
    }
}

Transaction::Transaction(Database& database) : database_(database) {
    database_.begin();
}

Transaction::~Transaction() {
    // A transaction whose commit threw still has done_ false, so it is rolled back here.
    if (!done_) {
        try {
            database_.execute("ROLLBACK");
        } catch (const Error&) {
            // SQLite may have rolled back by itself already (for example after SQLITE_FULL).
        }
    }
}

void Transaction::commit() {
    database_.commit();
    done_ = true;
}

std::string quoted(std::string_view name) {
    // Example: ab"c becomes "ab""c": the name is wrapped in double quotes and each quote inside is
    // doubled.
    std::string text = "\"";
    for (char c : name) {
        text += c;
        if (c == '"') {
            text += '"';
        }
    }
    return text + "\"";
}

}  // namespace corvaline::sqlite
