/*
 * Exercises the history window end to end: a fixture built on ConversationTest fills the store
 * with messages, transfers, system lines and chats, opens a HistoryViewer with initAndShow, and
 * lets queued work run with settle. The window's text is read back through its block formats:
 * consecutive blocks carrying a background brush form one entry, so a test can compare entries,
 * their order and their shades. The tests cover newest-first order and growth on top without a
 * rebuild, transfers held back while they run, the left list and its selection, keyboard focus,
 * saving and the proposed file name, the find bar, and printing. They also cover histories long
 * enough to load in slices, during which saving and printing wait for the whole history.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPrinter>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <filesystem>

#include "core/model/entities/Chat.h"
#include "core/model/entities/FileTransfer.h"
#include "core/model/events/ModelEvents.h"
#include "support/TempFolder.h"
#include "ui/conversation/Conversation.h"
#include "ui/conversation/TextViewForReading.h"
#include "ui/history/FindBar.h"
#include "ui/history/HistoryList.h"
#include "ui/history/HistoryViewer.h"
#include "ui/history/PrintedPages.h"
#include "ui/history/PrintingTextView.h"
#include "ui/support/ConversationTest.h"

namespace corvaline::testing {
namespace {

using ui::HistoryViewer;
using ui::PrintedPages;

// Fixture helpers that open a history window and turn its document back into entries; the users
// ann_, bob_ and eve_, the store context_ and run/processEvents come from the ConversationTest
// base.
class HistoryViewerTest : public ConversationTest {
  protected:
    // The item may be null, as when the window is opened from the menu; settling before returning
    // lets the first pass of entries and the initial choice of row happen before any assertion.
    HistoryViewer* open(ManagedObject* item) {
        auto* window = HistoryViewer::initAndShow(item);
        settle();
        return window;
    }

    // Lets the store's announcements and the window's queued work run.
    void settle() {
        run(0.01);
        processEvents();
    }

    // A message recorded and announced as the core does.
    void record(User& user, const std::string& text) {
        addMessage(user, text);
        // Adding to the store alone does not tell an open window; messages added before a window
        // opens need no announcement, because the first pass reads the store.
        ModelEvents::shared().userHistoryUpdated(user);
    }

    // The local user's name, as it appears in the header of an outgoing entry, e.g. "(Outgoing)
    // <me>:".
    QString me() const { return QString::fromStdString(userList_->me()->name()); }

    // Each entry's shaded block, top to bottom: its text and its shade.
    static std::vector<std::pair<QString, QBrush>> shaded(HistoryViewer& window) {
        std::vector<std::pair<QString, QBrush>> entries;
        // True while the previous block was shaded, so a shaded block either starts a new entry or
        // continues the current one.
        bool inEntry = false;
        for (auto block = window.textView()->document()->begin(); block.isValid();
             block = block.next()) {
            const auto format = block.blockFormat();
            // An unshaded block, such as the empty line between two entries, closes the current
            // entry; for blocks [shaded, shaded, plain, shaded] the result is two entries.
            if (!format.hasProperty(QTextFormat::BackgroundBrush)) {
                inEntry = false;
                continue;
            }
            // The breaks within an entry are line breaks (saved as new lines).
            const QString text = block.text().replace(QChar::LineSeparator, '\n');
            if (!inEntry) {
                entries.push_back({text, format.background()});
            } else {
                // Later blocks of the same entry are joined with a newline, so an entry's text
                // reads as its plain-text form does.
                entries.back().first += "\n" + text;
            }
            inEntry = true;
        }
        return entries;
    }

    // The entries' texts alone, newest first, without their shades.
    static QStringList blocks(HistoryViewer& window) {
        QStringList texts;
        for (const auto& [text, shade] : shaded(window)) {
            texts << text;
        }
        return texts;
    }

    // An incoming transfer of `files` files, 2048 bytes in all, saved at once; its time is
    // whatever insert gives it, and tests that need it elsewhere in time set it afterwards.
    std::shared_ptr<FileTransfer> addTransfer(User& user, std::int64_t files,
                                              FileTransfer::State state) {
        auto transfer = context_->insert<FileTransfer>();
        transfer->setIncoming(true);
        transfer->addUserObject(user);
        transfer->setFilesNumber(files);
        transfer->setFilesTotalSize(2048);
        transfer->setFolderPath("/tmp/Ann - today");
        transfer->setTransferState(state);
        context_->save();
        return transfer;
    }

    // A chat with only a room id and no messages, so the left list leaves it out until a message
    // belongs to it.
    std::shared_ptr<Chat> addChat(std::int64_t room) {
        auto chat = context_->insert<Chat>();
        chat->setRoomId(room);
        context_->save();
        return chat;
    }
};

TEST_F(HistoryViewerTest, NewestFirstAndANewEntryGoesOnTopWithoutRebuilding) {
    // The last argument places the messages in time: as the expected order shows, 10 is the newest
    // and 30 the oldest.
    addMessage(*ann_, "one", true, 30);
    addMessage(*ann_, "two", false, 20);
    addMessage(*ann_, "three", true, 10);
    auto* window = open(ann_.get());
    ASSERT_EQ(window->selectedItem(), ann_.get());
    auto shown = blocks(*window);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown[0].endsWith("(Incoming) Ann:\nthree")) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].endsWith("(Outgoing) " + me() + ":\ntwo")) << shown[1].toStdString();
    EXPECT_TRUE(shown[2].endsWith("one"));
    EXPECT_EQ(window->textView()->printJobName(), "Ann");
    EXPECT_EQ(window->takenEntries(), 3u);

    QTextCursor oldTop(window->textView()->document());  // follows the text unless rebuilt
    // Moved one character in, the cursor sits inside the old top entry; text inserted above pushes
    // its position up, while clearing the document for a rebuild would bring it back to 0.
    oldTop.movePosition(QTextCursor::NextCharacter);
    const QString oldTopBlock = oldTop.block().text();
    record(*ann_, "four");
    // Bob's message belongs to another history, so four entries are expected, not five.
    record(*bob_, "for Bob");
    settle();
    shown = blocks(*window);
    ASSERT_EQ(shown.size(), 4);
    EXPECT_TRUE(shown[0].endsWith("four"));
    EXPECT_TRUE(oldTopBlock.endsWith("three"));
    EXPECT_EQ(oldTop.block().text(), oldTopBlock);  // the blocks that were there stay
    EXPECT_GT(oldTop.position(), 0);
    const auto entries = shaded(*window);
    // Neighbouring entries never share a shade, so every pair of adjacent entries is compared.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_NE(entries[i - 1].second, entries[i].second) << i;
    }
    // Four entries are separated by three empty lines, each showing in the plain text as "\n\n".
    EXPECT_EQ(window->textView()->toPlainText().count("\n\n"), 3);  // one empty line apart
}

TEST_F(HistoryViewerTest, ARunningTransferIsNeitherShownNorCountedUntilItFinishes) {
    addMessage(*ann_, "hello", true, 10);
    auto* window = open(ann_.get());
    auto transfer = addTransfer(*ann_, 1, FileTransfer::kRunning);
    // addTransfer does not announce, so the window is told here, as the core would tell it.
    ModelEvents::shared().userHistoryUpdated(*ann_);
    settle();
    EXPECT_EQ(blocks(*window).size(), 1);
    EXPECT_EQ(window->takenEntries(), 1u);

    // Only the store's saved change is made here, with no announcement; the window has to notice
    // the finished state by itself.
    transfer->setTransferState(FileTransfer::kComplete);
    context_->save();
    settle();
    const auto shown = blocks(*window);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].contains("1 file (")) << shown[0].toStdString();
    // A finished transfer's entry ends with the label of its folder link.
    EXPECT_TRUE(shown[0].endsWith("Open Folder"));
    EXPECT_EQ(window->takenEntries(), 2u);
}

// Transfers still running when their entries were taken among shown ones: the one that
// finishes appears in its place in time, the one that fails stays out.
TEST_F(HistoryViewerTest, ATransferRunningAmongShownEntriesAppearsInItsPlaceOnceFinished) {
    addMessage(*ann_, "before", true, 30);
    // A running two-file transfer placed secondsAgo in the past; e.g. 20 puts it between "before"
    // (30) and "after" (10).
    const auto runningSince = [&](double secondsAgo) {
        auto transfer = addTransfer(*ann_, 2, FileTransfer::kRunning);
        const Date when = now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                      Duration(secondsAgo));
        transfer->setTime(when);
        transfer->setTimeReceived(when);
        context_->save();
        return transfer;
    };
    auto finishing = runningSince(20);
    auto failing = runningSince(15);
    addMessage(*ann_, "after", true, 10);
    auto* window = open(ann_.get());
    ASSERT_EQ(blocks(*window).size(), 2);
    // Four entries were taken though two are shown: the running transfers were among those read in
    // the first pass and count as taken.
    EXPECT_EQ(window->takenEntries(), 4u);

    failing->setTransferState(FileTransfer::kFailed);
    finishing->setTransferState(FileTransfer::kComplete);
    context_->save();
    settle();
    const auto shown = blocks(*window);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_TRUE(shown[0].endsWith("after"));
    EXPECT_TRUE(shown[1].contains("2 files (")) << shown[1].toStdString();
    // The finished transfer lands in its place in time, between the two messages, and the failed
    // one never appears; the count of taken entries stays at four.
    EXPECT_TRUE(shown[2].endsWith("before"));
    EXPECT_EQ(window->takenEntries(), 4u);
    record(*ann_, "newest");  // and the text goes on growing on top
    settle();
    EXPECT_EQ(blocks(*window).size(), 4);
}

TEST_F(HistoryViewerTest, TransfersCountTheirFilesAndBroadcastsSayWhichWay) {
    const struct {
        std::int64_t files;
        const char* text;
    } counts[] = {{1, "1 file ("}, {3, "3 files ("}, {0, "0 files ("}};
    for (const auto& count : counts) {
        addTransfer(*bob_, count.files, FileTransfer::kComplete);
    }
    // addMessage returns the message; setMass marks it as a broadcast, and the save below stores
    // all the flags together.
    addMessage(*bob_, "to all", true)->setMass(true);
    addMessage(*bob_, "from me to all", false)->setMass(true);
    context_->save();
    auto* window = open(bob_.get());
    const auto shown = blocks(*window);
    ASSERT_EQ(shown.size(), 5);
    EXPECT_TRUE(shown[0].contains("(Outgoing Broadcast) " + me() + ":"));
    EXPECT_TRUE(shown[1].contains("(Incoming Broadcast) Bob:"));
    // The transfers, added first, fill the bottom rows with the first added lowest: counts[i] is
    // at index 4 - i, e.g. the one-file transfer at index 4.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(shown[4 - i].contains(counts[i].text)) << shown[4 - i].toStdString();
        EXPECT_TRUE(shown[4 - i].contains("(Incoming) Bob:"));
    }
}

// A system line has no second line for a body: its time and text share one block, drawn in grey.
TEST_F(HistoryViewerTest, ASystemLineIsOneGreyHeaderCell) {
    SystemMessage::addText(*context_, "Ann is now offline", nullptr, ann_.get(), false);
    context_->save();
    auto* window = open(ann_.get());
    const auto shown = blocks(*window);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith(" - Ann is now offline"));
    EXPECT_FALSE(shown[0].contains('\n'));
    QTextCursor inside(window->textView()->document());
    // One character in, the cursor reports the format of the first character of the line.
    inside.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(inside.charFormat().foreground().color(), QColor(Qt::gray));
}

TEST_F(HistoryViewerTest, TheListOffersUsersRemovedUsersAndChatsThatHaveMessages) {
    // A removed user stays in the list, labelled "(removed)"; of the two chats only the one with a
    // message is offered, so four rows in all.
    eve_->setRemoved(true);
    auto quiet = addChat(11);
    auto busy = addChat(12);
    auto message = context_->insert<Message>();
    message->setMessage("in the chat");
    message->setChat(busy.get());
    context_->save();

    auto* window = open(busy.get());  // a conversation window's chat is selected too
    QStringList names;
    for (const auto& row : window->leftList()->rows()) {
        names << row.displayName;
    }
    ASSERT_EQ(names.size(), 4) << names.join(',').toStdString();
    EXPECT_EQ(names.mid(0, 3), (QStringList{"Ann", "Bob", "Eve (removed)"}));
    EXPECT_EQ(window->leftList()->rowOf(quiet.get()), -1);
    EXPECT_EQ(window->selectedItem(), busy.get());
    EXPECT_TRUE(blocks(*window).front().endsWith("in the chat"));

    // A new user rebuilds the list; the chat the window was opened for stays selected.
    makeUser("A100000004", "Dan", "0");
    context_->save();
    settle();
    EXPECT_EQ(window->leftList()->rows().size(), 5u);
    EXPECT_EQ(window->selectedItem(), busy.get());
}

TEST_F(HistoryViewerTest, RowsChangeInPlaceAndThePersonsChoiceStays) {
    addMessage(*bob_, "from Bob");
    auto* window = open(ann_.get());
    auto& list = *window->leftList();
    window->selectItem(bob_.get());  // the person's own choice
    settle();
    ASSERT_EQ(window->selectedItem(), bob_.get());
    // Put at the end of the text, the cursor keeps its position only if the text is neither
    // rebuilt nor grown, so each change below must leave it untouched.
    QTextCursor shown(window->textView()->document());  // follows the text unless rebuilt
    shown.movePosition(QTextCursor::End);
    const int end = shown.position();
    const auto rowOf = [&](const User& user) {
        return list.rows()[static_cast<std::size_t>(list.rowOf(&user))];
    };

    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a status", [&] { ann_->setStatus("2"); }},
        {"a rename that moves the row", [&] { ann_->setName("Zed"); }},
        {"the chosen row's rename", [&] { bob_->setName("Abe"); }},
        {"a new row", [&] { makeUser("A100000004", "Dan", "0"); }},
    };
    // Each change is saved and settled on its own, and after each one the person's choice of Bob
    // must hold.
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        context_->save();
        settle();
        EXPECT_EQ(window->selectedItem(), bob_.get());
        EXPECT_EQ(shown.position(), end);  // the text was not built again
    }
    EXPECT_EQ(rowOf(*ann_).iconName, "Away");
    EXPECT_EQ(rowOf(*ann_).displayName, "Zed");
    EXPECT_EQ(list.rowOf(ann_.get()), 3);  // Abe, Dan, Eve, Zed
    EXPECT_EQ(list.index(list.rowOf(ann_.get())).data(Qt::DisplayRole).toString(), "Zed");
    // The print job is named after the chosen row, so renaming Bob to Abe renames the job too.
    EXPECT_EQ(window->textView()->printJobName(), "Abe");

    // The chosen row goes: the row the window was opened for is chosen again.
    context_->deleteObject(*bob_);
    context_->save();
    settle();
    EXPECT_EQ(window->selectedItem(), ann_.get());
}

// Under ASan this also shows that nothing reads the freed user.
TEST_F(HistoryViewerTest, AUserDeletedWhileShownLeavesTheListAndTheWindowLetsItGo) {
    // Gus is held by the store alone, so once deleted the weak pointer expires only if the window
    // kept no strong reference of its own.
    User* gus = makeUnheldUser("A100000009", "Gus");
    const std::weak_ptr<ManagedObject> held = gus->weak_from_this();
    auto* window = open(gus);
    ASSERT_EQ(window->selectedItem(), gus);
    deleteAndSave(gus);
    settle();
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(window->selectedItem(), nullptr);
    // The three remaining users are Ann, Bob and Eve; the window shows nothing but still lets
    // another row be chosen.
    EXPECT_EQ(window->leftList()->rows().size(), 3u);
    window->selectItem(ann_.get());
    settle();
    EXPECT_EQ(window->selectedItem(), ann_.get());
}

TEST_F(HistoryViewerTest, FromTheMenuTheListsFocusChoosesAndAnEmptyHistoryIsEmpty) {
    // A null item is how the menu opens the window: no row is asked for.
    auto* window = open(nullptr);
    // Nothing is chosen for it: the list, which has the focus of the window that opened, shows
    // the row the focus marks, its first.
    ASSERT_TRUE(window->userListTableView()->hasFocus());
    EXPECT_EQ(window->selectedItem(), window->leftList()->rows().front().item());
    window->selectItem(bob_.get());
    settle();
    EXPECT_EQ(window->selectedItem(), bob_.get());
    EXPECT_TRUE(window->textView()->toPlainText().isEmpty());  // not "loading…"
}

TEST_F(HistoryViewerTest, TheRowTheKeyboardMarksIsTheRowShown) {
    addMessage(*ann_, "from Ann");
    auto* window = open(nullptr);
    auto* list = window->userListTableView();
    const auto firstRow = [window] { return window->leftList()->rows().front().item(); };
    const auto shownFor = [&](ManagedObject* item) {
        settle();
        EXPECT_EQ(window->selectedItem(), item);
        if (item) {
            EXPECT_EQ(list->currentIndex().row(), window->leftList()->rowOf(item));
        }
    };
    // Opened from the menu and given the keyboard's focus, as a window that opens gets it.
    QApplication::setActiveWindow(window);
    list->clearFocus();
    // Focus given as a window opens chooses the row the focus marks, the first one here.
    list->setFocus(Qt::ActiveWindowFocusReason);
    shownFor(firstRow());
    // Tab back into the list: the row chosen stays.
    window->selectItem(ann_.get());
    window->findBar()->field()->setFocus(Qt::TabFocusReason);
    // Tabbing back keeps the row already chosen instead of moving to the marked one.
    list->setFocus(Qt::BacktabFocusReason);
    shownFor(ann_.get());
    EXPECT_TRUE(blocks(*window).join("\n").contains("from Ann"));
    // Nothing chosen (Ctrl+Space took it back), the marked row is chosen again on return.
    list->selectionModel()->clearSelection();
    window->findBar()->field()->setFocus(Qt::TabFocusReason);
    list->setFocus(Qt::TabFocusReason);
    shownFor(ann_.get());
    // A click gives the focus without choosing: the click chooses.
    list->selectionModel()->clearSelection();
    window->findBar()->field()->setFocus(Qt::TabFocusReason);
    // Focus from a mouse click chooses nothing by itself: the click that follows does the
    // choosing.
    list->setFocus(Qt::MouseFocusReason);
    shownFor(nullptr);
}

TEST_F(HistoryViewerTest, SavingWritesThePlainTextInUtf8OrShowsTheError) {
    addMessage(*ann_, "Привет 👋");
    auto* window = open(ann_.get());
    TempFolder folder;
    const QString path = QString::fromStdString((folder.path() / "Ann.txt").string());
    window->saveTo(path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    EXPECT_EQ(text, window->textView()->document()->toPlainText());
    EXPECT_TRUE(text.contains(QStringLiteral("Привет 👋")));

    // A path below an existing file cannot be created, so saving fails, shows an error box with a
    // message, and leaves the earlier file in place.
    window->saveTo(path + "/missing/folder/Ann");
    ASSERT_NE(window->errorBox(), nullptr);
    EXPECT_FALSE(window->errorBox()->text().isEmpty());
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(HistoryViewerTest, SaveStartsAtHomeThenInTheFolderLastSavedTo) {
    addMessage(*ann_, "hello");
    auto* window = open(ann_.get());
    const auto saveDialog = [window] {
        window->save();
        auto* panel = window->findChild<QFileDialog*>();
        EXPECT_NE(panel, nullptr);
        return panel;
    };
    auto* panel = saveDialog();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->directory().canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    const auto folder = home_.path() / "Saved";
    std::filesystem::create_directories(folder);
    // Emitting fileSelected stands for the person picking a file, which makes the window remember
    // that folder.
    emit panel->fileSelected(QString::fromStdString((folder / "Ann.txt").string()));
    // The panel is deleted so that findChild finds the next dialog rather than this one.
    delete panel;
    panel = saveDialog();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->directory().canonicalPath(),
              QDir(QString::fromStdString(folder.string())).canonicalPath());
    delete panel;
}

TEST_F(HistoryViewerTest, AnEntryIsOneParagraphWhoseLineBreaksAreSavedAsNewLines) {
    // The "\r\n" and "\n" inside the message become line breaks within one paragraph, so the
    // document has only three blocks.
    addMessage(*ann_, "first\r\nsecond\nthird", true, 20);
    addMessage(*ann_, "alone", true, 10);
    auto* window = open(ann_.get());
    auto* document = window->textView()->document();
    EXPECT_EQ(document->blockCount(), 3);  // an entry, the empty line, an entry
    const QString text = document->toPlainText();
    EXPECT_TRUE(text.contains("(Incoming) Ann:\nalone\n\n")) << text.toStdString();
    // The older entry comes last; its breaks turn back into plain new lines in the saved text.
    EXPECT_TRUE(text.endsWith("(Incoming) Ann:\nfirst\nsecond\nthird")) << text.toStdString();
}

TEST_F(HistoryViewerTest, TheProposedFileNameStaysInTheChosenFolder) {
    // Slashes become dashes and leading dots go, and an empty result falls back to "History":
    // "../../etc/passwd" gives "..-..-etc-passwd", then "-..-etc-passwd.txt".
    const struct {
        const char* name;
        const char* proposed;
    } cases[] = {
        {"Ann", "Ann.txt"},
        {"../../etc/passwd", "-..-etc-passwd.txt"},
        {".hidden", "hidden.txt"},
        {"...", "History.txt"},
    };
    auto* window = open(nullptr);
    for (const auto& c : cases) {
        window->textView()->setPrintJobName(c.name);
        EXPECT_EQ(window->proposedFileName(), c.proposed) << c.name;
    }
}

TEST_F(HistoryViewerTest, TheFindBarStepsThroughMatchesAndHighlightsThem) {
    addMessage(*ann_, "apple pie", true, 30);
    addMessage(*ann_, "banana", true, 20);
    addMessage(*ann_, "apple tart", true, 10);
    auto* window = open(ann_.get());
    auto* find = window->findBar();
    find->field()->setText("apple");
    // Typing highlights the two apples and selects the first match, whose position becomes the
    // reference for stepping.
    EXPECT_EQ(find->highlightedMatches(), 2);
    EXPECT_EQ(window->textView()->textCursor().selectedText(), "apple");
    const int first = window->textView()->textCursor().position();
    EXPECT_TRUE(find->findNext());
    EXPECT_GT(window->textView()->textCursor().position(), first);
    // From the last match, stepping on wraps round to the first.
    EXPECT_TRUE(find->findNext());  // round the end
    EXPECT_EQ(window->textView()->textCursor().position(), first);
    find->field()->setText("kiwi");
    EXPECT_FALSE(find->findNext());
    EXPECT_EQ(find->highlightedMatches(), 0);
    auto* status = find->findChild<QLabel*>();
    ASSERT_NE(status, nullptr);
    // The status label reports a search with no match.
    EXPECT_EQ(status->text(), "Not found");
    find->field()->clear();  // nothing sought, nothing missing
    EXPECT_EQ(status->text(), "");
    EXPECT_FALSE(window->textView()->textCursor().hasSelection());
}

TEST_F(HistoryViewerTest, TheFindBarAnswersAnewForAnotherPersonsHistory) {
    addMessage(*ann_, "apple pie");
    addMessage(*bob_, "kiwi tart");
    auto* window = open(ann_.get());
    auto* find = window->findBar();
    auto* status = find->findChild<QLabel*>();
    ASSERT_NE(status, nullptr);
    find->field()->setText("kiwi");
    EXPECT_EQ(status->text(), "Not found");
    window->selectItem(bob_.get());
    settle();
    EXPECT_EQ(status->text(), "");
    // Selecting Bob's history runs the search again: "kiwi" is found there, and returning to Ann
    // brings "Not found" back.
    EXPECT_EQ(find->highlightedMatches(), 1);
    window->selectItem(ann_.get());
    settle();
    EXPECT_EQ(status->text(), "Not found");
}

TEST_F(HistoryViewerTest, TheFindBarHighlightsWhatIsInViewAndSeesTextAddedLater) {
    constexpr int kEntries = 50;  // far more than the window shows, all in the first pass
    for (int i = 0; i < kEntries; ++i) {
        addMessage(*ann_, "apple " + std::to_string(i), true, 100 - i);
    }
    auto* window = open(ann_.get());
    auto* text = window->textView();
    auto* find = window->findBar();
    const auto allInView = [text] {
        for (const auto& mark : text->extraSelections()) {
            // A highlight counts as in view when its cursor's rectangle meets the viewport's.
            if (!text->viewport()->rect().intersects(text->cursorRect(mark.cursor))) {
                return false;
            }
        }
        return true;
    };
    find->field()->setText("apple");
    const int inView = find->highlightedMatches();
    EXPECT_GT(inView, 0);
    // Only the matches in view are highlighted, so fewer than all fifty are marked.
    EXPECT_LT(inView, kEntries);
    EXPECT_TRUE(allInView());
    // Scrolling to the bottom recomputes the highlights for the newly visible part.
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
    EXPECT_GT(find->highlightedMatches(), 0);
    EXPECT_TRUE(allInView());

    find->field()->setText("kiwi");
    EXPECT_FALSE(find->findNext());
    record(*ann_, "kiwis are here");  // the text changes: what was missing may be there now
    settle();
    // The new word is found in text that arrived after the last search.
    find->field()->setText("kiwis");
    EXPECT_EQ(text->textCursor().selectedText(), "kiwis");
    EXPECT_EQ(find->highlightedMatches(), 1);
}

TEST_F(HistoryViewerTest, TheFindHighlightsFollowTheWindowsSize) {
    for (int i = 0; i < 50; ++i) {
        addMessage(*ann_, "apple " + std::to_string(i), true, 100 - i);
    }
    auto* window = open(ann_.get());
    auto* text = window->textView();
    auto* find = window->findBar();
    // The matches the view shows, found apart from the find bar.
    const auto inView = [text] {
        int shown = 0;
        for (QTextCursor at = text->document()->find("apple"); !at.isNull();
             at = text->document()->find("apple", at)) {
            shown += text->viewport()->rect().intersects(text->cursorRect(at)) ? 1 : 0;
        }
        return shown;
    };
    find->field()->setText("apple");
    ASSERT_EQ(find->highlightedMatches(), inView());
    // Each size shows a different part of the text; after each resize the highlights must match
    // the independent count.
    for (const QSize size : {QSize(760, 900), QSize(400, 300), QSize(900, 520)}) {
        window->resize(size);
        settle();
        EXPECT_EQ(find->highlightedMatches(), inView()) << size.width() << "x" << size.height();
    }
}

TEST_F(HistoryViewerTest, PrintsTheHistoryToAPdfFile) {
    addMessage(*ann_, "printed");
    auto* window = open(ann_.get());
    TempFolder folder;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString path = QString::fromStdString((folder.path() / "history.pdf").string());
    printer.setOutputFileName(path);
    window->textView()->printTo(printer);
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    EXPECT_EQ(printer.docName(), "Ann");
    const auto margins = printer.pageLayout().margins(QPageLayout::Point);
    // The printed margins are 10 points left and right and 20 top and bottom, and the document is
    // named after the job.
    EXPECT_EQ(margins, QMarginsF(10, 20, 10, 20));
}

// By a user deleted when deleting did not yet keep the authors of chat lines.
TEST_F(HistoryViewerTest, AChatLineWhoseAuthorIsGoneNamesThemHereAsInTheConversation) {
    auto chat = addChat(4242);
    User* gus = makeUnheldUser("A100000009", "Gus");
    auto line = context_->insert<Message>();
    line->setMessage("hi all");
    line->setIncoming(true);
    line->addUserObject(*gus);
    // The sender's name is stored on the line itself, so it can be shown after its author is gone.
    line->setOriginalSenderName("Gus");
    line->setChat(chat.get());
    context_->save();
    ASSERT_TRUE(deleteAndSave(gus));

    auto* window = open(chat.get());
    ASSERT_EQ(window->selectedItem(), chat.get());
    const auto shown = blocks(*window);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith("(Incoming) Gus:\nhi all")) << shown[0].toStdString();
    auto* conversation = ui::Conversation::from(ui::Conversation::open({}, chat.get(), false, {}));
    ASSERT_NE(conversation, nullptr);
    const QStringList text = lines(*conversation->conversationTextView()->document());
    // The conversation names the author in a line ending " - Gus:", exactly once, as the history
    // window does.
    EXPECT_EQ(text.filter(QRegularExpression(QStringLiteral(" - Gus:$"))).size(), 1)
        << text.join('|').toStdString();
}

TEST_F(HistoryViewerTest, EscapeInTheFindFieldLeavesTheFindBeforeItClosesTheWindow) {
    addMessage(*ann_, "apple pie");
    // A QPointer becomes null if closing the window deletes it, so the checks below can tell a
    // deleted window from a hidden one.
    QPointer<HistoryViewer> window = open(ann_.get());
    QApplication::setActiveWindow(window);
    auto* field = window->findBar()->field();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("apple"));
    ASSERT_EQ(window->textView()->textCursor().selectedText(), "apple");
    // The first Escape only clears the search, drops its highlights and moves focus to the text.
    QTest::keyClick(field, Qt::Key_Escape);
    processEvents();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(window->findBar()->highlightedMatches(), 0);
    EXPECT_EQ(window->focusWidget(), window->textView());
    // A second Escape, from the text, closes the window, which may then be deleted or just hidden.
    QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
    processEvents();
    EXPECT_TRUE(!window || !window->isVisible());
}

TEST_F(HistoryViewerTest, SavingAndPrintingTakeTheWholeHistoryWithProgressAndNoLinkLabels) {
    const int total =
        static_cast<int>(HistoryViewer::kFirstEntries + 3 * HistoryViewer::kOlderBatch + 7);
    for (int i = 0; i < total; ++i) {
        addMessage(*ann_, "m" + std::to_string(i), true, total - i);
    }
    auto transfer = addTransfer(*ann_, 3, FileTransfer::kComplete);
    // The transfer is ten times older than the oldest message, so it is the last entry of all.
    const Date old = now() - std::chrono::seconds(10 * total);  // the oldest entry
    transfer->setTime(old);
    transfer->setTimeReceived(old);
    context_->save();
    // No settle after opening: the older slices are still loading when saving and printing are
    // asked for.
    auto* window = HistoryViewer::initAndShow(ann_.get());
    ASSERT_TRUE(window->loadingOlder());
    TempFolder folder;
    const QString path = QString::fromStdString((folder.path() / "Ann.txt").string());
    const QString pdfPath = QString::fromStdString((folder.path() / "Ann.pdf").string());
    window->saveTo(path);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    window->textView()->printPrepared(printer);
    // Both outputs are held back until the history is complete.
    EXPECT_FALSE(QFile::exists(path));  // not before the whole history is there
    EXPECT_FALSE(QFile::exists(pdfPath));
    ASSERT_NE(window->progress(), nullptr);
    EXPECT_EQ(window->progress()->maximum(),
              total + 1 - static_cast<int>(HistoryViewer::kFirstEntries));
    // At most a thousand turns, so a load that stalls fails the test instead of hanging it.
    for (int turn = 0; turn < 1000 && window->loadingOlder(); ++turn) {
        settle();
    }
    settle();
    EXPECT_EQ(window->progress(), nullptr);

    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    for (const int i : {0, total / 2, total - 1}) {
        // An entry is followed by a newline unless it is the last in the saved text.
        EXPECT_TRUE(text.contains(QStringLiteral("Ann:\nm%1\n").arg(i)) ||
                    text.endsWith(QStringLiteral("Ann:\nm%1").arg(i)))
            << i;
    }
    // The oldest entry, last, without the link's label or the break before it.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Ann:\\n3 files \\([^)\\n]+\\)$"))))
        << text.right(80).toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Open Folder")));
    EXPECT_TRUE(window->textView()->toPlainText().contains(QStringLiteral("Open Folder")));

    QFile pdf(pdfPath);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Paging the same document for the same printer gives the expected count; the pattern counts
    // "/Type /Page" objects but not "/Pages".
    const PrintedPages pages(*window->textView()->document(), printer, printer.pageLayout(),
                             QString(), QDateTime());
    EXPECT_EQ(QString::fromLatin1(pdf.readAll())
                  .count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b(?!s)"))),
              pages.count());
}

TEST_F(HistoryViewerTest, ALongHistoryShowsTheNewestAtOnceAndTheRestInSlices) {
    const int total =
        static_cast<int>(HistoryViewer::kFirstEntries + 3 * HistoryViewer::kOlderBatch + 7);
    for (int i = 0; i < total; ++i) {
        auto message = context_->insert<Message>();
        message->setMessage("m" + std::to_string(i));
        message->setIncoming(true);
        message->addUserObject(*ann_);
        // Message i is total - i seconds old, so m0 is the oldest and m(total - 1) the newest.
        const Date when = now() - std::chrono::seconds(total - i);
        message->setTime(when);
        message->setTimeReceived(when);
    }
    context_->save();
    auto* window = HistoryViewer::initAndShow(ann_.get());
    // The first pass shows exactly kFirstEntries of them, and the rest are still loading.
    EXPECT_EQ(blocks(*window).size(), static_cast<int>(HistoryViewer::kFirstEntries));
    EXPECT_TRUE(window->loadingOlder());
    // An entry arriving while slices are still being built must still end on top.
    record(*ann_, "newest");  // arrives while the older ones are still being built
    for (int turn = 0; turn < 1000 && window->loadingOlder(); ++turn) {
        settle();
    }
    settle();
    const auto shown = blocks(*window);
    ASSERT_EQ(shown.size(), total + 1);
    EXPECT_TRUE(shown.front().endsWith("\nnewest"));
    for (int i = 1; i <= total; ++i) {
        // Below "newest", shown[i] is m(total - i): e.g. shown[1] is m(total - 1), the newest of
        // the original messages.
        EXPECT_TRUE(shown[i].endsWith(QStringLiteral("\nm%1").arg(total - i))) << i;
    }
    EXPECT_EQ(window->takenEntries(), static_cast<std::size_t>(total + 1));
}

}  // namespace
}  // namespace corvaline::testing
