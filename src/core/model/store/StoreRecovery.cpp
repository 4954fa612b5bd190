// The checks and the rebuilding of a store whose file may be damaged.
#include <algorithm>
#include <limits>
#include <system_error>

#include <sqlite3.h>

#include "core/model/services/CoreServices.h"
#include "core/model/store/ObjectContext.h"
#include "core/model/store/StoreProblem.h"
#include "core/model/store/StoreState.h"

namespace corvaline {

namespace {

// Enough of the check's report for the log; the first lines name the pages.
constexpr int kReportedProblems = 5;

void removeStoreFiles(const std::filesystem::path& file) {
    std::error_code ignored;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::filesystem::remove(file.string() + suffix, ignored);
    }
}

// The quoted columns of a table of the attached `schema`, as a list for SQL, and its key
// columns in key order.
std::pair<std::string, std::vector<std::string>> columnsOf(sqlite::Database& db,
                                                           const std::string& schema,
                                                           const std::string& table) {
    std::string columns;
    std::vector<std::string> keys;
    auto names =
        db.prepare("SELECT name, pk FROM pragma_table_info(?, ?) ORDER BY pk = 0, pk, cid");
    names.bind(1, Value(table)).bind(2, Value(schema));
    while (names.step()) {
        const auto name =
            sqlite::quoted(std::get<std::string>(names.value(0, AttributeType::Text)));
        columns += (columns.empty() ? "" : ", ") + name;
        if (names.integer(1) > 0) {
            keys.push_back(name);
        }
    }
    return {columns, keys};
}

// Keys whose rows are copied by one statement while salvaging (each commits on its own).
constexpr std::int64_t kSalvagedBlock = 256;

// A table of the damaged store read by its first key column: a page that cannot be read is
// stepped over by seeking past it, so that the rows of every other page are still reached.
class KeyWalk {
  public:
    KeyWalk(sqlite::Database& db, const std::string& table, const std::string& key)
        : db_(db),
          seek_("SELECT " + key + " FROM damaged." + table + " WHERE " + key + " >= ? ORDER BY " +
                key + " LIMIT 1") {}

    // The smallest key from `from` on, none past the last; throws sqlite::Error for a page
    // that cannot be read on the way.
    std::optional<std::int64_t> first(std::int64_t from) {
        auto seek = db_.prepare(seek_);
        seek.bind(1, from);
        if (!seek.step()) {
            return std::nullopt;
        }
        return seek.integer(0);
    }

    // The smallest start above `failed` from which the table can be read again, none when
    // nothing after it can be: probed by doubling steps, then narrowed between the last probe
    // that failed and the first that did not.
    std::optional<std::int64_t> readableAfter(std::int64_t failed) {
        constexpr auto kLast = std::numeric_limits<std::int64_t>::max();
        std::int64_t step = 1;
        std::int64_t low = failed;
        while (low < kLast) {
            const std::int64_t probe = low > kLast - step ? kLast : low + step;
            if (readable(probe)) {
                std::int64_t high = probe;
                while (high - low > 1) {
                    const std::int64_t middle = low + (high - low) / 2;
                    (readable(middle) ? high : low) = middle;
                }
                return high;
            }
            low = probe;
            step = step > kLast / 2 ? kLast : step * 2;
        }
        return std::nullopt;
    }

  private:
    bool readable(std::int64_t from) {
        try {
            first(from);
            return true;
        } catch (const sqlite::Error& failure) {
            if (!inDoubt(failure)) {
                throw;
            }
            return false;
        }
    }

    sqlite::Database& db_;
    std::string seek_;
};

// The tables of the history: those of hierarchies fetched on demand, each with the table of
// its owner for a join table (none for a hierarchy's own), owners before their join rows.
std::vector<std::pair<std::string, std::string>> historyTables(const StoreSchema& schema) {
    std::vector<std::pair<std::string, std::string>> tables;
    std::vector<std::pair<std::string, std::string>> joins;
    for (const auto& layout : schema.layouts()) {
        if (layout.root().isLoadedWhole()) {
            continue;
        }
        tables.emplace_back(layout.table(), std::string());
        for (const auto& relationship : layout.root().relationships()) {
            if (relationship.storage == RelationshipStorage::JoinTable) {
                joins.emplace_back(relationship.joinTable->name, layout.table());
            }
        }
    }
    tables.insert(tables.end(), joins.begin(), joins.end());
    return tables;
}

}  // namespace

void ObjectContext::setRecovery(std::function<bool(const sqlite::Error&)> recover) {
    state_->recovery = std::move(recover);
}

bool ObjectContext::recoverFrom(const sqlite::Error& failure) {
    // Copied: the recovery may replace what this context holds, never itself.
    const auto recovery = state_->recovery;
    return recovery && recovery(failure);
}

std::optional<std::string> ObjectContext::damage() {
    assertOnMainQueue();
    std::string found;
    try {
        auto check =
            state_->db.prepare("PRAGMA quick_check(" + std::to_string(kReportedProblems) + ")");
        while (check.step()) {
            const auto line = check.value(0, AttributeType::Text);
            const auto* text = std::get_if<std::string>(&line);
            if (text && *text != "ok") {
                found += (found.empty() ? "" : "; ") + *text;
            }
        }
    } catch (const sqlite::Error& failure) {
        if (!inDoubt(failure)) {
            throw;
        }
        found = failure.what();  // the check cannot even find its way through the pages
    }
    if (found.empty()) {
        return std::nullopt;
    }
    return found;
}

void ObjectContext::copyRowsTo(const std::filesystem::path& fresh) {
    assertOnMainQueue();
    removeStoreFiles(fresh);
    try {
        sqlite::Database target(fresh);
        state_->schema.prepare(target);
    } catch (const sqlite::Error&) {
        removeStoreFiles(fresh);  // made in part (a full disk): nothing of it stays
        throw;
    }
    auto& db = state_->db;
    std::vector<std::string> tables;
    for (const auto& layout : state_->schema.layouts()) {
        tables.push_back(layout.table());
    }
    for (const auto& join : model().joinTables()) {
        tables.push_back(join->name);  // its counts follow by the new store's triggers
    }
    state_->statements.clear();  // none may hold a read open across ATTACH
    db.prepare("ATTACH DATABASE ? AS fresh").bind(1, Value(fresh.string())).run();
    try {
        for (const auto& table : tables) {
            const auto [columns, keys] = columnsOf(db, "fresh", table);
            std::string key;
            for (const auto& name : keys) {
                key += (key.empty() ? "" : ", ") + name;
            }
            // The table's own b-tree, never an index of it: an index is what may be damaged. A
            // table keyed without rowid is one of its indexes to the planner, read in key order.
            try {
                db.execute("INSERT INTO fresh." + sqlite::quoted(table) + " (" + columns +
                           ") SELECT " + columns + " FROM main." + sqlite::quoted(table) +
                           " NOT INDEXED" + (key.empty() ? "" : " ORDER BY " + key));
            } catch (const sqlite::Error& failure) {
                throw sqlite::Error(failure.code(),
                                    std::string(failure.what()) + " (copying " + table + ")",
                                    failure.systemError());
            }
        }
        db.execute("DETACH DATABASE fresh");
    } catch (const sqlite::Error&) {
        try {
            db.execute("DETACH DATABASE fresh");
        } catch (const sqlite::Error&) {
            // Gone with the connection at the latest.
        }
        removeStoreFiles(fresh);
        throw;
    }
}

std::size_t ObjectContext::salvageFrom(const std::filesystem::path& damaged) {
    assertOnMainQueue();
    auto& db = state_->db;
    state_->statements.clear();  // none may hold a read open across ATTACH
    db.prepare("ATTACH DATABASE ? AS damaged").bind(1, Value(damaged.string())).run();
    std::size_t added = 0;
    // One commit per block: a transaction that met a damaged page of the attached file cannot
    // be committed. The log keeps them consistent without a sync each.
    db.execute("PRAGMA main.synchronous = NORMAL");
    try {
        for (const auto& [table, owner] : historyTables(state_->schema)) {
            const auto [columns, keys] = columnsOf(db, "main", table);
            const std::string& key = keys.front();
            // Rows by blocks of keys; a block that meets a row that cannot be read is taken
            // again one key at a time, so that such a row costs its key's rows only. A join row
            // is taken only for an owner that is here.
            auto insert = db.prepare(
                "INSERT OR IGNORE INTO main." + sqlite::quoted(table) + " (" + columns +
                ") SELECT " + columns + " FROM damaged." + sqlite::quoted(table) +
                " AS row WHERE " + key + " >= ?1 AND " + key + " < ?2" +
                (owner.empty() ? ""
                               : " AND EXISTS (SELECT 1 FROM main." + sqlite::quoted(owner) +
                                     " WHERE id = row." + key + ")"));
            KeyWalk walk(db, sqlite::quoted(table), key);
            constexpr auto kLast = std::numeric_limits<std::int64_t>::max();
            std::int64_t oneByOneBelow = std::numeric_limits<std::int64_t>::min();
            std::optional<std::int64_t> next = std::numeric_limits<std::int64_t>::min();
            while (next) {
                std::optional<std::int64_t> current;
                try {
                    current = walk.first(*next);
                } catch (const sqlite::Error& failure) {
                    if (!inDoubt(failure)) {
                        throw;
                    }
                    next = walk.readableAfter(*next);
                    continue;
                }
                if (!current) {
                    break;
                }
                const std::int64_t span = *current < oneByOneBelow ? 1 : kSalvagedBlock;
                const std::int64_t end = *current > kLast - span ? kLast : *current + span;
                try {
                    insert.reset().bind(1, *current).bind(2, end).run();
                    added += static_cast<std::size_t>(sqlite3_changes(db.handle()));
                } catch (const sqlite::Error& failure) {
                    if (!inDoubt(failure)) {
                        throw;
                    }
                    if (span > 1) {
                        oneByOneBelow = end;
                        continue;
                    }
                }
                next = end == kLast ? std::nullopt : std::optional<std::int64_t>(end);
            }
            // Deleted before the file was replaced: gone, also with their join rows (copied
            // after their owners, for owners that are here).
            for (const auto& deleted : state_->deletedBeforeReplace) {
                if (owner.empty() && deleted.root->name() == table) {
                    db.prepare("DELETE FROM main." + sqlite::quoted(table) + " WHERE id = ?")
                        .bind(1, deleted.id)
                        .run();
                    added -=
                        std::min(added, static_cast<std::size_t>(sqlite3_changes(db.handle())));
                }
            }
        }
        state_->deletedBeforeReplace.clear();
    } catch (const sqlite::Error&) {
        try {
            db.execute("DETACH DATABASE damaged");
            db.execute("PRAGMA main.synchronous = FULL");
        } catch (const sqlite::Error&) {
            // Gone with the connection at the latest.
        }
        throw;
    }
    db.execute("DETACH DATABASE damaged");
    db.execute("PRAGMA main.synchronous = FULL");
    return added;
}

}  // namespace corvaline
