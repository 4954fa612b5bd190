// The checks and the rebuilding of a store whose file may be damaged.
#include <system_error>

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
            std::string columns;
            std::string key;
            auto names = db.prepare(
                "SELECT name, pk FROM pragma_table_info(?, 'fresh') ORDER BY pk = 0, pk, cid");
            names.bind(1, Value(table));
            while (names.step()) {
                const auto name =
                    sqlite::quoted(std::get<std::string>(names.value(0, AttributeType::Text)));
                columns += (columns.empty() ? "" : ", ") + name;
                if (names.integer(1) > 0) {
                    key += (key.empty() ? "" : ", ") + name;
                }
            }
            // The table's own b-tree, never an index of it: an index is what may be damaged. A
            // table keyed without rowid is one of its indexes to the planner, read in key order.
            try {
                db.execute("INSERT INTO fresh." + sqlite::quoted(table) + " (" + columns +
                           ") SELECT " + columns + " FROM main." + sqlite::quoted(table) +
                           " NOT INDEXED" + (key.empty() ? "" : " ORDER BY " + key));
            } catch (const sqlite::Error& failure) {
                throw sqlite::Error(failure.code(),
                                    std::string(failure.what()) + " (copying " + table + ")");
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

}  // namespace corvaline
