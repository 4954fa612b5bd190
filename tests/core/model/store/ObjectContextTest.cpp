/*
 * Tests the object store, which is opened on a file in a temporary folder for a test model. The
 * checks cover objects that survive a save and reopen, change hooks, deletes that nullify both
 * sides of a relationship, and history fetches that merge saved rows with unsaved objects. They
 * also cover paging, the counts the store keeps beside the rows, failed saves, lookups by indexed
 * name and schema upgrades. The fixture opens a context in SetUp, and reopen() swaps it for a
 * fresh one, so later checks see only what save() wrote. The helpers build people and notes and
 * the newest-first request most tests query with.
 */
#include "core/model/store/ObjectContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/model/store/Sqlite.h"
#include "core/model/store/TestModel.h"
#include "support/TempFolder.h"

namespace corvaline {
namespace {

using namespace std::chrono_literals;

class ObjectContextTest : public ::testing::Test {
  protected:
    void SetUp() override { context_ = ObjectContext::open(file_, *model_); }
    void TearDown() override { context_.reset(); }
    // The old context is destroyed before the new one opens on the same file, so anything not
    // saved is gone and every object held from before belongs to the dropped context.
    void reopen() {
        context_.reset();
        context_ = ObjectContext::open(file_, *model_);
    }
    // Passing "Chief" inserts the sub-entity, which later fetches of "Person" also return.
    std::shared_ptr<ManagedObject> person(const std::string& name, const char* entity = "Person") {
        auto object = context_->insertNewObject(entity);
        object->setValue("name", name);
        return object;
    }
    std::shared_ptr<ManagedObject> note(const std::string& text, int minute,
                                        std::vector<ManagedObject*> people) {
        auto object = context_->insertNewObject("Note");
        object->setValue("text", text);
        // The time is the default Date plus the given minutes, so the minute alone orders notes in
        // a history, and equal minutes tie.
        object->setValue("written", Date{} + std::chrono::minutes(minute));
        for (auto* someone : people) {
            object->addToMany("people", someone);
        }
        return object;
    }
    // Asks for notes naming someone among their people and having no team, sorted by written with
    // ascending set to false, so newest first. The tests pass a limit of 0 to get every match.
    static FetchRequest newestNotesOf(const ManagedObject& someone, std::size_t limit) {
        return {"Note",
                {FetchCondition::contains("people", someone), FetchCondition::isNull("team")},
                "written",
                false,
                limit};
    }
    static std::vector<std::string> texts(
        const std::vector<std::shared_ptr<ManagedObject>>& notes) {
        std::vector<std::string> result;
        for (const auto& note : notes) {
            // Every note is expected to hold a string text, or std::get throws.
            result.push_back(std::get<std::string>(note->value("text")));
        }
        return result;
    }

    // The members are initialised in declaration order, so the model, folder and file exist before
    // SetUp opens the context on them.
    std::unique_ptr<ManagedObjectModel> model_ = testing::makeTestModel();
    testing::TempFolder folder_;
    std::filesystem::path file_ = folder_.path() / "test.storedata";
    std::unique_ptr<ObjectContext> context_;
};

TEST_F(ObjectContextTest, RoundTripKeepsAttributesRelationshipsAndSubEntities) {
    auto team = context_->insertNewObject("Team");
    team->setValue("name", std::string("Blue"));
    auto ann = person("Ann");
    auto bob = person("Bob", "Chief");
    bob->setValue("rank", std::string("captain"));
    // Ann joins through her to-one and Bob through the team's to-many, yet the team lists both, so
    // each side updates its inverse.
    ann->setToOne("team", team.get());
    team->addToMany("members", bob.get());
    ASSERT_EQ(team->toMany("members").size(), 2u);
    context_->save();
    reopen();

    auto people = context_->objects("Person");
    ASSERT_EQ(people.size(), 2u);  // the Chief counts as a Person
    EXPECT_EQ(context_->objects("Chief").size(), 1u);
    auto teams = context_->objects("Team");
    ASSERT_EQ(teams.size(), 1u);
    EXPECT_EQ(teams[0]->toMany("members").size(), 2u);
    // The same element must be on the team and hold the rank, so this one is the Chief.
    EXPECT_EQ(people[1]->toOne("team"), teams[0].get());
    EXPECT_EQ(std::get<std::string>(people[1]->value("rank")), "captain");
    // Objects read back after a reopen count as unchanged.
    EXPECT_FALSE(context_->hasChanges());
}

// Records which of its keys took a new value, as the entities' change events hear it.
class Listening : public ManagedObject {
  public:
    using ManagedObject::ManagedObject;
    std::vector<std::string> heard;

  protected:
    // Runs once for each key that takes a new value, in the order the changes happen.
    void valueDidChange(std::string_view key) override { heard.emplace_back(key); }
};

TEST_F(ObjectContextTest, ChangeHooksHearValuesAndTheInverseSide) {
    // The open context uses the old model, so it is closed before the model is replaced by one
    // whose objects are Listening.
    context_.reset();
    model_ = testing::makeTestModel(2, false, [](const EntityDescription& entity) {
        return std::make_shared<Listening>(entity);
    });
    context_ = ObjectContext::open(file_, *model_);
    auto team = context_->insertNewObject("Team");
    auto ann = person("Ann");
    auto& annHeard = static_cast<Listening&>(*ann).heard;
    // Drops whatever was heard while person() set the first name.
    annHeard.clear();
    ann->setValue("name", std::string("Anna"));
    ann->setValue("name", std::string("Anna"));  // no new value
    ann->setPrimitiveValue("name", std::string("Ann"));
    ann->setToOne("team", team.get());
    // Only the first setValue is heard. The repeat brings no new value, and setPrimitiveValue
    // bypasses the hook. The team hears members from the inverse side of Ann's to-one.
    EXPECT_EQ(annHeard, (std::vector<std::string>{"name", "team"}));
    EXPECT_EQ(static_cast<Listening&>(*team).heard, std::vector<std::string>{"members"});
}

TEST_F(ObjectContextTest, DeletingNullifiesBothSidesInMemoryAndInTheStore) {
    auto team = context_->insertNewObject("Team");
    auto ann = person("Ann");
    ann->setToOne("team", team.get());
    auto kept = note("kept", 1, {ann.get()});
    context_->save();

    context_->deleteObject(*team);
    // The inverse is cleared in memory at once, before any save.
    EXPECT_EQ(ann->toOne("team"), nullptr);
    EXPECT_TRUE(context_->objects("Team").empty());
    context_->deleteObject(*ann);
    EXPECT_TRUE(kept->toMany("people").empty());
    context_->save();
    kept.reset();
    reopen();

    EXPECT_TRUE(context_->objects("Person").empty());
    // No conditions, no sort key, ascending, no limit: every stored note.
    auto notes = context_->execute({"Note", {}, "", true, 0});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0]->toMany("people").empty());
}

TEST_F(ObjectContextTest, HistoryQueriesSeeStoredAndPendingEntriesNewestFirst) {
    auto ann = person("Ann");
    auto bob = person("Bob");
    auto team = context_->insertNewObject("Team");
    note("one", 1, {ann.get()});
    note("two", 2, {ann.get(), bob.get()});
    note("bob only", 3, {bob.get()});
    note("team", 4, {ann.get()})->setToOne("team", team.get());
    context_->save();
    auto five = note("five", 5, {ann.get()});  // not saved yet

    // Ann's notes without a team are one (minute 1), two (2) and the unsaved five (5). Newest two
    // gives five, two. The note with a team is left out.
    EXPECT_EQ(texts(context_->execute(newestNotesOf(*ann, 2))),
              (std::vector<std::string>{"five", "two"}));
    EXPECT_EQ(context_->count(newestNotesOf(*ann, 0)), 3u);
    context_->deleteObject(*five);
    EXPECT_EQ(texts(context_->execute(newestNotesOf(*ann, 0))),
              (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(context_->count({"Note", {FetchCondition::relatedTo("team", *team)}, "", true, 0}),
              1u);
    // Once its team is deleted, the team's note (not in memory) belongs to nobody's team.
    context_->deleteObject(*team);
    EXPECT_EQ(texts(context_->execute(newestNotesOf(*ann, 0))),
              (std::vector<std::string>{"team", "two", "one"}));
    context_->save();
    EXPECT_EQ(context_->count(newestNotesOf(*ann, 0)), 3u);
}

TEST_F(ObjectContextTest, PagesOfAHistoryStartAfterAGivenRowWithAndWithoutUnsavedEntries) {
    auto ann = person("Ann");
    std::vector<std::shared_ptr<ManagedObject>> notes;
    for (int minute = 1; minute <= 5; ++minute) {
        notes.push_back(note("n" + std::to_string(minute), minute, {ann.get()}));
    }
    auto twin = note("n3 twin", 3, {ann.get()});  // the same time as n3, a later id
    context_->save();
    // Returns the notes that sort strictly after the given note, in the requested direction. Equal
    // times are ordered by object id.
    auto page = [&](const ManagedObject& after, std::size_t limit, bool ascending) {
        auto request = newestNotesOf(*ann, limit);
        request.ascending = ascending;
        request.after = FetchRequest::Position{after.value("written"), after.objectId()};
        return texts(context_->execute(request));
    };
    using Texts = std::vector<std::string>;
    // Descending after n5: n4, then minute 3, where the twin's later id puts it before n3, but the
    // limit of 2 stops there.
    EXPECT_EQ(page(*notes[4], 2, false), (Texts{"n4", "n3 twin"}));
    EXPECT_EQ(page(*twin, 0, false), (Texts{"n3", "n2", "n1"}));
    // Ascending after n3, the twin at the same time with a later id comes first, then n4.
    EXPECT_EQ(page(*notes[2], 2, true), (Texts{"n3 twin", "n4"}));
    // Nothing is older than n1.
    EXPECT_EQ(page(*notes[0], 0, false), Texts{});

    note("n0", 0, {ann.get()});  // unsaved, and the oldest of all
    // The unsaved n0 is merged into the stored page at its place by time.
    EXPECT_EQ(page(*notes[1], 0, false), (Texts{"n1", "n0"}));
    EXPECT_EQ(page(*notes[3], 1, true), (Texts{"n5"}));
}

TEST_F(ObjectContextTest, ATeamGivenToASavedNoteLeavesItsPeoplesHistory) {
    auto ann = person("Ann");
    auto team = context_->insertNewObject("Team");
    auto first = note("first", 1, {ann.get()});
    note("second", 2, {ann.get()});
    context_->save();

    first->setToOne("team", team.get());
    // Setting a team on a saved note takes it out of the history before the save is made.
    EXPECT_EQ(texts(context_->execute(newestNotesOf(*ann, 0))),
              (std::vector<std::string>{"second"}));
    context_->save();
    reopen();
    // The earlier pointer belongs to the dropped context, so Ann is fetched again.
    ann = context_->objects("Person")[0];
    EXPECT_EQ(context_->count(newestNotesOf(*ann, 0)), 1u);
    EXPECT_EQ(texts(context_->execute(newestNotesOf(*ann, 5))),
              (std::vector<std::string>{"second"}));
}

// Saved histories are counted from counts the store keeps beside the rows: after every kind
// of change they must agree with the rows themselves.
TEST_F(ObjectContextTest, StoredCountsFollowEveryChangeOfTheRows) {
    auto ann = person("Ann");
    auto bob = person("Bob");
    auto team = context_->insertNewObject("Team");
    note("shared", 1, {ann.get(), bob.get()});
    auto gone = note("gone", 2, {ann.get()});
    note("bob's", 3, {bob.get()});
    auto teamed = note("teamed later", 4, {ann.get(), bob.get()});
    context_->save();
    // Each change is saved before the check, so the stored counts are compared with the rows after
    // every kind of edit: delete, team set, team deleted, history moved.
    const std::vector<std::function<void()>> changes{
        [&] { context_->deleteObject(*gone); },
        [&] { teamed->setToOne("team", team.get()); },
        [&] { context_->deleteObject(*team); },
        [&] { context_->moveRelated(*bob, "notes", *ann); },
    };
    for (std::size_t step = 0; step < changes.size(); ++step) {
        changes[step]();
        context_->save();
        for (const auto* someone : {ann.get(), bob.get()}) {
            EXPECT_EQ(context_->count(newestNotesOf(*someone, 0)),
                      context_->execute(newestNotesOf(*someone, 0)).size())
                << "step " << step << ", " << std::get<std::string>(someone->value("name"));
        }
    }
    // Gone is deleted. Teamed later returns to the histories once its team is deleted. Moving
    // Bob's notes gives Ann bob's and leaves shared counted once.
    EXPECT_EQ(context_->count(newestNotesOf(*ann, 0)), 3u);  // shared, teamed later, bob's
    EXPECT_EQ(context_->count(newestNotesOf(*bob, 0)), 0u);
}

TEST_F(ObjectContextTest, MovingAHistoryReachesRowsNotInMemory) {
    auto old = person("Old");
    auto fresh = person("Fresh");
    note("a", 1, {old.get()});
    note("b", 2, {old.get(), fresh.get()});
    context_->save();
    reopen();
    old = context_->objects("Person")[0];
    fresh = context_->objects("Person")[1];

    // Nothing of the notes is in memory after the reopen, so the move has to rewrite the stored
    // rows.
    context_->moveRelated(*old, "notes", *fresh);
    // Note b already named Fresh, and it still appears only once.
    context_->deleteObject(*old);
    EXPECT_EQ(texts(context_->execute(newestNotesOf(*fresh, 0))),
              (std::vector<std::string>{"b", "a"}));
    context_->save();
    reopen();
    // Old was deleted, so only Fresh is left.
    fresh = context_->objects("Person")[0];
    EXPECT_EQ(texts(context_->execute(newestNotesOf(*fresh, 0))),
              (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(context_->count(newestNotesOf(*fresh, 0)), 2u);
}

// Queries by value are prepared once and kept; a kept one must let go of the rows it read, or
// the log could never be carried into the store and would grow for the rest of the session.
TEST_F(ObjectContextTest, KeptQueriesLeaveTheLogFreeToBeCheckpointed) {
    auto ann = person("Ann");
    note("a", 1, {ann.get()});
    note("b", 2, {ann.get()});
    context_->save();
    const FetchRequest byText{"Note", {FetchCondition::equals("text", std::string("a"))}, "", true};
    for (int round = 0; round < 2; ++round) {  // the second round uses the kept statements
        EXPECT_EQ(context_->count(byText), 1u);
        EXPECT_EQ(texts(context_->execute(byText)), (std::vector<std::string>{"a"}));
        // A second connection to the same file. SQLite's TRUNCATE checkpoint returns a row whose
        // first column is 0 unless a reader or writer kept it from finishing.
        sqlite::Database other(file_);
        auto checkpoint = other.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_TRUE(checkpoint.step());
        EXPECT_EQ(checkpoint.integer(0), 0) << "round " << round << ": a reader held the log";
    }
}

TEST_F(ObjectContextTest, SaveWithoutChangesLeavesTheFilesAlone) {
    person("Ann");
    context_->save();
    // In WAL mode SQLite keeps the log beside the database, under the same name with -wal added.
    const auto wal = std::filesystem::path(file_.string() + "-wal");
    const auto sizeBefore = std::filesystem::file_size(wal);
    const auto timeBefore = std::filesystem::last_write_time(wal);
    const auto mainBefore = std::filesystem::last_write_time(file_);

    // Setting the value the object already holds leaves nothing pending, so save must not write at
    // all.
    context_->objects("Person")[0]->setValue("name", std::string("Ann"));  // the same value
    EXPECT_FALSE(context_->hasChanges());
    context_->save();
    EXPECT_EQ(std::filesystem::file_size(wal), sizeBefore);
    EXPECT_EQ(std::filesystem::last_write_time(wal), timeBefore);
    EXPECT_EQ(std::filesystem::last_write_time(file_), mainBefore);
}

TEST_F(ObjectContextTest, AFailedSaveWritesNothingAndKeepsTheChangesPending) {
    person("Ann");
    context_->save();
    context_->objects("Person")[0]->setValue("age", std::int64_t{40});
    person("Bob");
    // Together with Ann's new age and Bob, the pending work is one update and three inserts.
    person("Bad");  // written after Bob, and refused
    {
        // The trigger is added through another connection, so the context learns of it only when
        // its insert of Bad fails.
        sqlite::Database other(file_);
        other.execute(
            "CREATE TRIGGER refuse BEFORE INSERT ON Person WHEN NEW.name = 'Bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    EXPECT_THROW(context_->save(), sqlite::Error);
    EXPECT_TRUE(context_->hasChanges());
    {
        sqlite::Database other(file_);
        // Bob's insert and Ann's age are both absent, so the whole save was rolled back, not just
        // the refused row.
        EXPECT_EQ(other.scalar("SELECT count(*) FROM Person"), 1);
        EXPECT_EQ(other.scalar("SELECT count(*) FROM Person WHERE age IS NULL"), 1);
        other.execute("DROP TRIGGER refuse");
    }
    // The same pending changes succeed once the trigger is gone, with nothing lost by the failed
    // attempt.
    context_->save();
    reopen();
    auto people = context_->objects("Person");
    ASSERT_EQ(people.size(), 3u);
    EXPECT_EQ(std::get<std::int64_t>(people[0]->value("age")), 40);
}

TEST_F(ObjectContextTest, IndexedTextsFollowInsertsChangesDeletesAndReloads) {
    // The names of the people found by name, in order of insertion.
    const auto found = [&](const char* entity, const char* name) {
        // Ids keep the order objectsWith returns.
        std::vector<std::int64_t> ids;
        for (const auto& object : context_->objectsWith(entity, "name", name)) {
            ids.push_back(object->objectId());
        }
        return ids;
    };
    using Ids = std::vector<std::int64_t>;
    const auto ann = person("Ann")->objectId();
    auto bob = person("Bob");
    auto chief = person("Ann", "Chief");
    // Searching Person includes the Chief with the same name. The match is exact, so the lowercase
    // "ann" finds nobody.
    EXPECT_EQ(found("Person", "Ann"), (Ids{ann, chief->objectId()}));
    EXPECT_EQ(found("Chief", "Ann"), Ids{chief->objectId()});
    EXPECT_EQ(found("Person", "ann"), Ids{});

    bob->setValue("name", std::string("Ann"));
    bob->setPrimitiveValue("name", std::string("Cid"));  // saved all the same: found all the same
    EXPECT_EQ(found("Person", "Bob"), Ids{});
    EXPECT_EQ(found("Person", "Cid"), Ids{bob->objectId()});
    // An empty Value clears the name, so the Chief drops out of the search for Ann.
    chief->setValue("name", Value{});
    EXPECT_EQ(found("Person", "Ann"), Ids{ann});
    chief->setValue("name", std::string("Cid"));
    context_->deleteObject(*bob);
    bob->setValue("name", std::string("Dee"));  // a deleted object is not found again
    EXPECT_EQ(found("Person", "Cid"), Ids{chief->objectId()});
    EXPECT_EQ(found("Person", "Dee"), Ids{});

    context_->save();
    reopen();
    EXPECT_EQ(found("Person", "Ann"), Ids{ann});
    EXPECT_EQ(found("Chief", "Cid"), Ids{chief->objectId()});
    // By now Ann is the only Person with that name.
    context_->deleteObject(*context_->objectsWith("Person", "name", "Ann").front());
    context_->save();
    EXPECT_EQ(found("Person", "Ann"), Ids{});

    // Each throws: rank is not indexed, note text is handled on demand, and Person has no
    // attribute called none.
    EXPECT_THROW(context_->objectsWith("Chief", "rank", "x"), std::logic_error);  // not indexed
    EXPECT_THROW(context_->objectsWith("Note", "text", "x"), std::logic_error);   // on demand
    EXPECT_THROW(context_->objectsWith("Person", "none", "x"), std::logic_error);
}

// A store saved with the first model is opened with the second, which adds a nickname column while
// keeping Ann's row. After that save, the first model refuses the file.
TEST(StoreSchemaTest, AnOlderStoreGainsTheNewColumnsAndKeepsItsRows) {
    testing::TempFolder folder;
    const auto file = folder.path() / "schema.storedata";
    auto version1 = testing::makeTestModel(1);
    auto version2 = testing::makeTestModel(2, true);
    {
        auto context = ObjectContext::open(file, *version1);
        context->insertNewObject("Person")->setValue("name", std::string("Ann"));
        context->save();
    }
    {
        auto context = ObjectContext::open(file, *version2);
        auto people = context->objects("Person");
        ASSERT_EQ(people.size(), 1u);
        people[0]->setValue("nickname", std::string("Annie"));
        context->save();
    }
    // A store written by the newer schema is not opened by the older one.
    EXPECT_THROW(ObjectContext::open(file, *version1), sqlite::Error);
}

}  // namespace
}  // namespace corvaline
