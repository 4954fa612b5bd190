#pragma once

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace corvaline::testing {

// The store file as another program sees it: connections of their own beside the model's.
// Main thread of a test.

// Messages with that id in the store file; -1 when it cannot be read.
inline int storedMessages(const std::string& file, const std::string& messageId) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const std::string query =
            "SELECT COUNT(*) FROM LogEntry WHERE entity = 'Message' AND messageId = " + messageId;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// Messages with that text in the store file; -1 when it cannot be read.
inline int storedMessagesTo(const std::string& file, const std::string& text) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM LogEntry WHERE message = ?", -1,
                               &statement, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(statement, 1, text.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// Holds the store's write lock while it lives, so that every save of the model fails as it
// would on a full disk or a failing device (root included, which file modes do not stop).
class StoreWriteLock {
  public:
    explicit StoreWriteLock(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~StoreWriteLock() {
        if (db_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
        }
    }
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;

    bool held() const { return db_ != nullptr; }

  private:
    sqlite3* db_ = nullptr;
};

// Overwrites the pages of a table or index of a closed store file (its log carried into it)
// with bytes no page starts with, as a failing disk would: those whose place in the tree is
// like `path` ("/" the root, "/000/" its first child, "%" all). Answers how many it damaged.
inline int damageTree(const std::string& file, const std::string& name,
                      const std::string& path = "%") {
    sqlite3* db = nullptr;
    std::vector<long long> pages;
    long long pageSize = 0;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ? AND path LIKE ?", -1,
                               &statement, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_bind_text(statement, 2, path.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                pages.push_back(sqlite3_column_int64(statement, 0));
            }
        }
        sqlite3_finalize(statement);
        if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            pageSize = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    const int fd = ::open(file.c_str(), O_WRONLY);
    int damaged = 0;
    const std::string garbage(static_cast<std::size_t>(pageSize), '\xa5');
    for (const long long page : pages) {
        if (fd >= 0 && ::pwrite(fd, garbage.data(), garbage.size(), (page - 1) * pageSize) ==
                           static_cast<ssize_t>(garbage.size())) {
            ++damaged;
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return damaged;
}

}  // namespace corvaline::testing
