#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/model/store/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvaline::sqlite {

// A failed SQLite call, with SQLite's code and message, and the system's error number behind
// it when the system told one (0 when not). A plain value: any thread.
class Error : public std::runtime_error {
  public:
    Error(int code, const std::string& message, int systemError = 0)
        : std::runtime_error(message), code_(code), systemError_(systemError) {}
    int code() const { return code_; }
    int systemError() const { return systemError_; }

  private:
    int code_;
    int systemError_;
};

class Statement;

// One connection. Used by one thread at a time (the store's: the main thread).
class Database {
  public:
    enum class Access {
        readWrite,  // opens or creates the file
        // Reads the file as it is, never writing it: a store in a folder that cannot be
        // written. A write-ahead log beside it (the program ended without closing the store)
        // holds the newest commits, which only a connection that may write can read: then the
        // file and its log are copied to a private folder and the copy is read.
        readOnlyUnchanged,
    };

    // Throws Error.
    explicit Database(const std::filesystem::path& file, Access access = Access::readWrite);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void execute(std::string_view sql);
    Statement prepare(std::string_view sql);
    std::int64_t scalar(std::string_view sql);

    sqlite3* handle() const { return db_; }
    Access access() const { return access_; }
    // Closes the connection and opens the file again; no statement of it may be left. Throws
    // Error and then keeps the connection it had (none after close).
    void reopen(const std::filesystem::path& file, Access access);
    // Lets go of the file (no statement of it may be left): another file may be put in its
    // place before reopen. Nothing else may be asked of it until then.
    void close();

    // BEGIN IMMEDIATE and COMMIT, each prepared once: every save runs them.
    void begin();
    void commit();

  private:
    void runKept(std::unique_ptr<Statement>& kept, std::string_view sql);
    void release();

    // Opens `file`, or its copy in a new private folder (then named in `copy`).
    static sqlite3* connect(const std::filesystem::path& file, Access access,
                            std::filesystem::path& copy);

    // Before the connection: connecting fills it in.
    std::filesystem::path copy_;  // the private folder of the copy read, removed on close
    sqlite3* db_ = nullptr;
    Access access_;
    std::unique_ptr<Statement> begin_;
    std::unique_ptr<Statement> commit_;
};

// A prepared statement; reset before every new use with bind. Same thread as its database.
class Statement {
  public:
    Statement(Database& database, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Clears earlier bindings and results; answers *this for chaining.
    Statement& reset();
    // Parameters count from 1.
    Statement& bind(int index, const Value& value);
    Statement& bind(int index, std::int64_t value);
    Statement& bindNull(int index);

    // Runs to the next row: true while there is one.
    bool step();
    // Runs a statement that answers no rows.
    void run();

    // Stepped to a row and not yet reset.
    bool busy() const;
    int columnCount() const;
    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    // The column read as a value of the attribute type; NULL is no value.
    Value value(int column, AttributeType type) const;

  private:
    void check(int code) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
};

// Runs the body inside BEGIN IMMEDIATE ... COMMIT; rolls back when it throws. Same thread as
// its database.
class Transaction {
  public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Database& database_;
    bool done_ = false;
};

// Removes the private copies read in place of a store (Database::Access::readOnlyUnchanged)
// that processes of this user left in the temporary folder when they were killed: one whose
// process still runs is kept. Any thread.
void removeAbandonedCopies();

// Quotes a name for use in SQL text.
std::string quoted(std::string_view name);

}  // namespace corvaline::sqlite
