/*
 * Opens the SQLite store file behind one StoreState, loads the entities kept whole into memory and
 * tracks every change in maps keyed by root entity and id: inserted, updated and deleted, plus
 * bulk changes for stored rows of hierarchies that are not held in memory. Objects of whole-loaded
 * entities are held strongly in `whole`; others only weakly in `loaded`, so they last as long as
 * something else holds them. save writes all pending maps in one transaction through StoreWriter,
 * then sets objects back to Fetched and lets deleted ones go. reopenWritable and replaceFile swap
 * the connection under the same objects and renumber or requeue them, so that the next save
 * matches the file actually there.
 */
#include "core/model/store/ObjectContext.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/model/services/CoreServices.h"
#include "core/model/store/StoreState.h"

#include <sqlite3.h>
#include <unistd.h>

namespace corvaline {

namespace {

// Readies a connection for writing: the log, durable commits, and the schema of the model.
void prepareForWriting(StoreState& state, StoreAccess access) {
    if (access == StoreAccess::exclusive) {
        // Set before the first read, the log's index never needs the shared-memory file.
        state.db.execute("PRAGMA locking_mode = EXCLUSIVE");
    }
    state.db.execute("PRAGMA journal_mode = WAL");
    state.db.execute("PRAGMA synchronous = FULL");
    if (sqlite3_db_readonly(state.db.handle(), "main") == 1) {
        // SQLite falls back to reading a file it may not write, without a word.
        throw sqlite::Error(SQLITE_READONLY, "the store file cannot be written");
    }
    if (access == StoreAccess::shared) {
        // The checkpoint thread needs a connection of its own, which an exclusive one keeps out.
        state.checkpointer->attach(state.db);
    }
}

}  // namespace

// Read-only access only checks the schema, because it cannot create or migrate tables. Next ids
// are computed per hierarchy root before anything is loaded: a table holding ids up to 41 gives
// 42, and an empty one gives 1.
std::unique_ptr<ObjectContext> ObjectContext::open(const std::filesystem::path& file,
                                                   const ManagedObjectModel& model,
                                                   StoreAccess access) {
    assertOnMainQueue();
    auto state = std::make_unique<StoreState>(file, model,
                                              access == StoreAccess::readOnly
                                                  ? sqlite::Database::Access::readOnlyUnchanged
                                                  : sqlite::Database::Access::readWrite);
    state->access = access;
    if (access != StoreAccess::readOnly) {
        prepareForWriting(*state, access);
    }
    // Room for the index pages of a long history (the default holds about 2 MiB), so that
    // counting one user's entries does not read them from the file again each time.
    state->db.execute("PRAGMA cache_size = -16384");
    if (access == StoreAccess::readOnly) {
        state->schema.check(state->db);
    } else {
        state->schema.prepare(state->db);
    }
    for (const auto& layout : state->schema.layouts()) {
        // Keyed by root, because ids are unique across a whole hierarchy and every entity of it
        // draws from one counter.
        state->nextId[&layout.root()] = state->db.scalar("SELECT ifnull(max(id), 0) + 1 FROM " +
                                                         sqlite::quoted(layout.table()));
    }
    std::unique_ptr<ObjectContext> context(new ObjectContext(std::move(state)));
    // Whole-loaded entities are in memory before the context is handed out, so forEachObject and
    // objectsWith see them at once.
    StoreReader::loadWhole(*context->state_, *context);
    return context;
}

StoreAccess ObjectContext::access() const {
    return state_->access;
}

void ObjectContext::reopenWritable() {
    assertOnMainQueue();
    if (!state_->db.handle()) {
        replaceFile([] {}, true);  // let go of while another file was put in place
        return;
    }
    // A connection that can already write needs nothing more.
    if (state_->access != StoreAccess::readOnly) {
        return;
    }
    // Asked first, so that a folder that still cannot be written leaves the read-only
    // connection as it is: opening that again copies the whole store and its log.
    if (::access(state_->file.c_str(), W_OK) != 0 ||
        ::access(state_->file.parent_path().c_str(), W_OK) != 0) {
        throw sqlite::Error(SQLITE_READONLY, state_->file.string() + " cannot be written");
    }
    // Prepared statements belong to the old connection and must not be used on the new one.
    state_->statements.clear();
    state_->db.reopen(state_->file, sqlite::Database::Access::readWrite);
    try {
        // Exclusive, so no checkpoint thread is attached.
        prepareForWriting(*state_, StoreAccess::exclusive);
        state_->schema.prepare(state_->db);
        // What was read may be older than the file now (another program wrote it meanwhile):
        // new rows go after what the file really holds, and so do those inserted meanwhile,
        // whose ids followed what was read.
        for (const auto& layout : state_->schema.layouts()) {
            const auto held = state_->db.scalar("SELECT ifnull(max(id), 0) + 1 FROM " +
                                                sqlite::quoted(layout.table()));
            auto& next = state_->nextId[&layout.root()];
            // max keeps ids already handed out. Example: the file read held ids up to 10, so
            // inserts in memory took 11 and 12; another program then wrote rows up to 15, so held
            // is 16, next becomes 16, and renumberInserted moves 11 and 12 to 16 and 17, leaving
            // the counter at 18.
            next = std::max(next, held);
            renumberInserted(layout.root(), held);
        }
        state_->access = StoreAccess::exclusive;
    } catch (const sqlite::Error&) {
        // A failure goes back to a read-only connection, and access stays readOnly.
        state_->db.reopen(state_->file, sqlite::Database::Access::readOnlyUnchanged);
        throw;
    }
}

void ObjectContext::renumberInserted(const EntityDescription& root, std::int64_t below) {
    auto& state = *state_;
    // The objects are collected first, because rekeying extracts and reinserts entries of
    // `inserted` and would disturb a walk over it.
    std::vector<std::shared_ptr<ManagedObject>> taken;
    // The search starts at the smallest id of this root, relying on the keys being ordered by root
    // and then id; only ids below `below` are taken, and higher ones keep theirs.
    for (auto at = state.inserted.lower_bound({&root, std::numeric_limits<std::int64_t>::min()});
         at != state.inserted.end() && at->first.root == &root && at->first.id < below; ++at) {
        taken.push_back(at->second);
    }
    for (const auto& object : taken) {
        const ObjectKey old = keyOf(*object);
        // Text index entries are keyed by id, so they are removed under the old id and added again
        // under the new one.
        state.indexTexts(*object, false);
        object->id_ = state.nextId[&root]++;
        const ObjectKey now = keyOf(*object);
        state.indexTexts(*object, true);
        const auto rekey = [&](auto& objects) {
            // Map nodes are moved rather than copied, so each map keeps the same shared or weak
            // pointer under the new key.
            if (auto node = objects.extract(old); !node.empty()) {
                node.key() = now;
                objects.insert(std::move(node));
            }
        };
        rekey(state.inserted);
        rekey(state.updated);
        rekey(state.whole);
        rekey(state.loaded);
        for (auto& change : state.bulk) {
            // A pending bulk change that reassigns rows to this object must follow its new id, or
            // the save would write the old one.
            if (change.to == old.id && &change.owned->destination->root() == &root) {
                change.to = now.id;
            }
        }
    }
}

void ObjectContext::replaceFile(const std::function<void()>& replace, bool holdsTheRows) {
    assertOnMainQueue();
    auto& state = *state_;
    // The statements, the checkpointer and the connection are all closed before replace runs, so
    // that nothing holds the file while it is swapped.
    state.statements.clear();
    state.checkpointer.reset();  // its connection must not outlive the file either
    state.db.close();
    try {
        replace();
    } catch (...) {
        try {
            // Reopens whatever file is now in place and rethrows the original failure; if that
            // reopening fails too, the connection stays closed, which reopenWritable detects by
            // its missing handle.
            replaceFile([] {}, true);
        } catch (const sqlite::Error&) {
            // Tried again at the next save.
        }
        throw;
    }
    if (!holdsTheRows) {
        // None of the rows are there: what memory holds goes in as new, what waited to be deleted
        // or changed in rows not in memory is gone with them. Marked before the new file is
        // opened, which may fail (a full disk): the opening that works later writes it all.
        for (auto& [key, object] : state.deleted) {
            // Only deletions in hierarchies not loaded whole are carried into
            // deletedBeforeReplace; the others are simply dropped.
            if (!key.root->isLoadedWhole()) {
                state.deletedBeforeReplace.insert(key);
            }
            state.whole.erase(key);
            state.loaded.erase(key);
            // A deleted object leaves the context for good.
            object->context_ = nullptr;
        }
        state.deleted.clear();
        state.updated.clear();
        state.bulk.clear();
        const auto add = [&](const ObjectKey& key, const std::shared_ptr<ManagedObject>& object) {
            // Every object still in memory becomes Inserted, so the next save writes it as a new
            // row under its current id; weak entries whose objects are gone are skipped.
            object->state_ = ManagedObject::State::Inserted;
            state.inserted[key] = object;
        };
        for (auto& [key, object] : state.whole) {
            add(key, object);
        }
        for (auto& [key, weak] : state.loaded) {
            if (auto object = weak.lock()) {
                add(key, object);
            }
        }
    }
    // A read-only context becomes exclusive; any other keeps its access.
    const StoreAccess access =
        state.access == StoreAccess::readOnly ? StoreAccess::exclusive : state.access;
    state.checkpointer = std::make_unique<Checkpointer>(state.file);
    state.db.reopen(state.file, sqlite::Database::Access::readWrite);
    try {
        prepareForWriting(state, access);
        // A new connection starts with the default cache, so the size is set again.
        state.db.execute("PRAGMA cache_size = -16384");
        state.schema.prepare(state.db);
    } catch (const sqlite::Error&) {
        // On failure the connection stays closed and access is unchanged, while the objects keep
        // their Inserted state for a later opening to write.
        state.checkpointer.reset();
        state.db.close();
        throw;
    }
    state.access = access;
}

ObjectContext::ObjectContext(std::unique_ptr<StoreState> state) : state_(std::move(state)) {}

ObjectContext::~ObjectContext() {
    // Objects held elsewhere outlive the context: they must not reach back into it.
    for (auto& [key, object] : state_->whole) {
        object->context_ = nullptr;
    }
    for (auto& [key, weak] : state_->loaded) {
        if (auto object = weak.lock()) {
            object->context_ = nullptr;
        }
    }
}

const ManagedObjectModel& ObjectContext::model() const {
    return state_->schema.model();
}

const std::filesystem::path& ObjectContext::file() const {
    return state_->file;
}

std::shared_ptr<ManagedObject> ObjectContext::add(std::string_view name) {
    const EntityDescription* entity = model().entity(name);
    // An unknown or abstract entity cannot be inserted.
    if (!entity || entity->isAbstract()) {
        throw std::logic_error("cannot insert an object of entity " + std::string(name));
    }
    auto object = entity->instantiate();
    object->id_ = state_->nextId[&entity->root()]++;
    object->context_ = this;
    object->state_ = ManagedObject::State::Inserted;
    const ObjectKey key = keyOf(*object);
    // The `inserted` map holds the object strongly until save, whichever map it is filed in; after
    // that, an object not loaded whole is kept only by its callers.
    if (entity->isLoadedWhole()) {
        state_->whole[key] = object;
    } else {
        state_->loaded[key] = object;
    }
    state_->inserted[key] = object;
    return object;
}

std::shared_ptr<ManagedObject> ObjectContext::insertNewObject(std::string_view entity) {
    assertOnMainQueue();
    auto object = add(entity);
    // Unlike importObject, this runs the object's insert hook.
    object->awakeFromInsert();
    return object;
}

std::shared_ptr<ManagedObject> ObjectContext::importObject(std::string_view entity) {
    assertOnMainQueue();
    return add(entity);
}

void ObjectContext::objectDidChange(ManagedObject& object) {
    // The map holds the object strongly, so it outlives its callers until the next save.
    state_->updated[keyOf(object)] = object.shared_from_this();
}

void ObjectContext::indexedTextChanged(const ManagedObject& object,
                                       const AttributeDescription& attribute, const Value& before) {
    state_->indexText(object, attribute, before, false);
    state_->indexText(object, attribute, object.value(attribute.name), true);
}

void ObjectContext::unlinkUnloaded(ManagedObject& object, const RelationshipDescription& side,
                                   ManagedObject* replacement) {
    // `side` is the derived side on `object`; its members live in a hierarchy fetched on
    // demand. Members in memory change at once, stored rows at the next save.
    const EntityDescription& ownerRoot = side.destination->root();
    // The members of the owning hierarchy in memory are changed here at once, without a change
    // mark or notice; the stored rows are covered by the bulk change below.
    for (auto& member : state_->alive(ownerRoot)) {
        const int index = member->entity().relationshipIndex(side.inverseName);
        if (index < 0) {
            continue;
        }
        auto& related = member->related_[static_cast<std::size_t>(index)];
        if (side.storage == RelationshipStorage::InverseOfForeignKey) {
            if (related.one == &object) {
                related.one = replacement;
            }
        } else {
            auto found = std::find(related.many.begin(), related.many.end(), &object);
            if (found == related.many.end()) {
                continue;
            }
            // A join-table member that already lists the replacement drops the entry instead, so
            // its list never holds duplicates.
            if (replacement && std::find(related.many.begin(), related.many.end(), replacement) ==
                                   related.many.end()) {
                *found = replacement;
            } else {
                related.many.erase(found);
            }
        }
    }
    if (object.state_ == ManagedObject::State::Inserted) {
        return;  // no stored row refers to it yet
    }
    const int ownedIndex = side.destination->relationshipIndex(side.inverseName);
    // The change records the owning relationship, the id to move away from and the id to move to,
    // where none clears it. Example: moving rows from object 7 to object 9 records 7 and 9; a
    // deletion records 7 and none.
    BulkChange change{&ownerRoot,
                      &side.destination->relationships()[static_cast<std::size_t>(ownedIndex)],
                      object.objectId(), std::nullopt};
    if (replacement) {
        change.to = replacement->objectId();
    }
    state_->bulk.push_back(change);
}

void ObjectContext::deleteObject(ManagedObject& object) {
    assertOnMainQueue();
    // Objects of another context, or already deleted ones, are ignored.
    if (object.context_ != this || object.isDeleted()) {
        return;
    }
    // Holds the object alive while the maps below let go of it.
    auto keep = object.shared_from_this();
    const auto& relationships = object.entity().relationships();
    for (std::size_t i = 0; i < relationships.size(); ++i) {
        const auto& side = relationships[i];
        auto& related = object.related_[i];
        switch (side.storage) {
            case RelationshipStorage::ForeignKey:
                if (related.one) {
                    object.linkInverse(side, related.one, false);
                    related.one = nullptr;
                }
                break;
            case RelationshipStorage::JoinTable:
                for (auto* target : std::vector(related.many)) {
                    object.linkInverse(side, target, false);
                }
                related.many.clear();
                break;
            case RelationshipStorage::InverseOfForeignKey:
            case RelationshipStorage::InverseOfJoinTable:
                if (side.materialised) {
                    // A copy is walked, because removeFromMany reaches back through linkInverse
                    // and erases members from this very list.
                    for (auto* member : std::vector(related.many)) {
                        object.removeFromMany(side.name, member);
                    }
                } else {
                    unlinkUnloaded(object, side, nullptr);
                }
                break;
        }
    }
    state_->indexTexts(object, false);
    const ObjectKey key = keyOf(object);
    state_->updated.erase(key);
    // An object never saved has no row: it is forgotten entirely. Any other object waits in
    // `deleted` until the next save.
    if (object.state_ == ManagedObject::State::Inserted) {
        state_->inserted.erase(key);
        state_->whole.erase(key);
        state_->loaded.erase(key);
        object.context_ = nullptr;
    } else {
        state_->deleted[key] = keep;
    }
    object.state_ = ManagedObject::State::Deleted;
    // Runs last, when the object's relationships are already empty.
    object.didDelete();
}

void ObjectContext::moveRelated(ManagedObject& from, std::string_view key, ManagedObject& to) {
    assertOnMainQueue();
    const int index = from.entity().relationshipIndex(key);
    // Both objects must have the relationship under the same name at the same index.
    if (index < 0 || to.entity().relationshipIndex(key) != index) {
        throw std::logic_error("cannot move " + std::string(key) + " between these objects");
    }
    const auto& side = from.entity().relationships()[static_cast<std::size_t>(index)];
    if (!side.toMany) {
        throw std::logic_error(std::string(key) + " is to-one");
    }
    // Materialised members move one by one through the normal paths, so inverses and notices
    // follow; a copy is walked because each removal shrinks the list.
    if (side.materialised) {
        for (auto* member : std::vector(from.related_[static_cast<std::size_t>(index)].many)) {
            from.removeFromMany(key, member);
            to.addToMany(key, member);
        }
        return;
    }
    // An owning join table not held in memory cannot be moved here; inverse sides are moved
    // through a bulk change, with `to` as the replacement.
    if (side.storage == RelationshipStorage::JoinTable) {
        throw std::logic_error(std::string(key) + " is an owning side");
    }
    unlinkUnloaded(from, side, &to);
}

void ObjectContext::forEachObject(
    std::string_view name,
    const std::function<void(const std::shared_ptr<ManagedObject>&)>& visit) const {
    assertOnMainQueue();
    const EntityDescription* entity = model().entity(name);
    if (!entity || !entity->isLoadedWhole()) {
        throw std::logic_error(std::string(name) + " is not an entity kept in memory");
    }
    const EntityDescription* root = &entity->root();
    // Scans the root's range of `whole` and keeps subentities of the requested entity; objects
    // deleted but not yet saved are skipped.
    for (auto it = state_->whole.lower_bound({root, INT64_MIN});
         it != state_->whole.end() && it->first.root == root; ++it) {
        if (!it->second->isDeleted() && it->second->entity().isKindOf(*entity)) {
            visit(it->second);
        }
    }
}

std::vector<std::shared_ptr<ManagedObject>> ObjectContext::objects(std::string_view name) const {
    std::vector<std::shared_ptr<ManagedObject>> result;
    forEachObject(name,
                  [&](const std::shared_ptr<ManagedObject>& object) { result.push_back(object); });
    return result;
}

std::size_t ObjectContext::countObjects(
    std::string_view name, const std::function<bool(const ManagedObject&)>& predicate) const {
    std::size_t count = 0;
    forEachObject(name, [&](const std::shared_ptr<ManagedObject>& object) {
        count += predicate(*object) ? 1 : 0;
    });
    return count;
}

std::vector<std::shared_ptr<ManagedObject>> ObjectContext::objectsWith(
    std::string_view name, std::string_view attribute, std::string_view text) const {
    assertOnMainQueue();
    const EntityDescription* entity = model().entity(name);
    const int index = entity ? entity->attributeIndex(attribute) : -1;
    if (index < 0 || !entity->isLoadedWhole() ||
        !entity->attributes()[static_cast<std::size_t>(index)].indexed) {
        throw std::logic_error(std::string(name) + "." + std::string(attribute) +
                               " is not an indexed attribute kept in memory");
    }
    const EntityDescription* root = &entity->root();
    std::vector<std::shared_ptr<ManagedObject>> result;
    // Exact match on root, attribute and text; a text nobody holds gives an empty result.
    auto found = state_->texts.find({root, std::string(attribute), std::string(text)});
    if (found == state_->texts.end()) {
        return result;
    }
    for (const std::int64_t id : found->second) {
        // Ids that wholeObject does not resolve are skipped.
        if (auto* object = state_->wholeObject(*entity, id)) {
            result.push_back(object->shared_from_this());
        }
    }
    return result;
}

std::vector<std::shared_ptr<ManagedObject>> ObjectContext::execute(const FetchRequest& request) {
    assertOnMainQueue();
    return StoreQuery::execute(*state_, *this, request);
}

std::size_t ObjectContext::count(const FetchRequest& request) {
    assertOnMainQueue();
    return StoreQuery::count(*state_, request);
}

bool ObjectContext::hasChanges() const {
    assertOnMainQueue();
    // Pending bulk changes count as changes even when no object changed.
    return !state_->inserted.empty() || !state_->updated.empty() || !state_->deleted.empty() ||
           !state_->bulk.empty();
}

void ObjectContext::checkWritable() {
    assertOnMainQueue();
    sqlite::Transaction transaction(state_->db);
    // Writes only the model's version, inside its own transaction, which exercises the write path
    // without touching any rows.
    state_->db.execute("PRAGMA user_version = " + std::to_string(model().version()));
    transaction.commit();
}

std::size_t ObjectContext::changeCount() const {
    return state_->inserted.size() + state_->updated.size() + state_->deleted.size() +
           state_->bulk.size();
}

std::size_t ObjectContext::insertedCount(std::string_view entity) const {
    // The count covers every entity of the hierarchy, not only the one named.
    const EntityDescription& root = model().entity(entity)->root();
    std::size_t count = 0;
    for (auto it = state_->inserted.lower_bound({&root, INT64_MIN});
         it != state_->inserted.end() && it->first.root == &root; ++it) {
        ++count;
    }
    return count;
}

void ObjectContext::save() {
    assertOnMainQueue();
    if (!hasChanges()) {
        return;
    }
    {
        // The pending maps are cleared only after commit, so a write that throws leaves them all
        // in place for the next save.
        sqlite::Transaction transaction(state_->db);
        StoreWriter::write(*state_);
        transaction.commit();
    }
    for (auto* pending : {&state_->inserted, &state_->updated}) {
        for (auto& [key, object] : *pending) {
            // Fetched again, so the next change registers the object once more through
            // markChanged.
            object->state_ = ManagedObject::State::Fetched;
        }
        pending->clear();
    }
    for (auto& [key, object] : state_->deleted) {
        state_->whole.erase(key);
        state_->loaded.erase(key);
        object->context_ = nullptr;
    }
    state_->deleted.clear();
    state_->bulk.clear();
    // Weak entries whose objects have gone are pruned here.
    std::erase_if(state_->loaded, [](const auto& entry) { return entry.second.expired(); });
}

}  // namespace corvaline
