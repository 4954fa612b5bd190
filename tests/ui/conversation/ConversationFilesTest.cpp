/*
 * Drives the file sending of a conversation window through the ConversationTest fixture. sendFiles
 * first shows a MessageBoxSheet, whose answer either opens a QFileDialog or does nothing.
 * showFileTransferPanel opens the dialog directly with a send callback, and drag-and-drop events
 * hand file URLs to the window itself. Each path ends in the outgoingFiles hook, which this
 * fixture replaces so that each started transfer is only noted as "<user name> <path>" in
 * started_. Tests compare started_ with the expected list, so its order is the order in which
 * paths reach the hook.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ui/confirm/MessageBoxSheet.h"
#include "ui/conversation/Conversation.h"
#include "ui/support/ConversationTest.h"
#include "ui/support/FileDialogRows.h"

namespace corvaline::testing {
namespace {

using ui::Conversation;

// Sending files from a conversation window: the chooser after the drag-and-drop hint, and
// files dropped on the window.
class ConversationFilesTest : public ConversationTest {
  protected:
    // What the window is given: the files it starts sending are noted in `started_`.
    ui::ConversationHooks hooks() {
        // A fresh hooks object on each call; its callback captures this, so it reads and writes
        // this fixture's started_.
        ui::ConversationHooks hooks;
        // One entry per path, all naming the same recipient, so two chosen files give two entries;
        // the callback returns true for every call.
        hooks.outgoingFiles = [this](const std::vector<std::filesystem::path>& paths, User& to) {
            for (const auto& path : paths) {
                started_.push_back(to.name() + " " + path.string());
            }
            return true;
        };
        return hooks;
    }
    // Wraps Conversation::open with the recording hooks and unwraps the returned holder; unlike
    // openWith in the window tests, the user is not given the window.
    Conversation* open(const std::vector<User*>& users) {
        return Conversation::from(Conversation::open(users, nullptr, false, hooks()));
    }

    // Clicks every button of the sheet whose text equals title. A missing sheet fails the test,
    // but ASSERT only returns from this helper, not from the test.
    static void answer(QWidget& window, const QString& title) {
        auto* sheet = window.findChild<ui::MessageBoxSheet*>();
        ASSERT_NE(sheet, nullptr);
        for (auto* button : sheet->buttons()) {
            if (button->text() == title) {
                button->click();
            }
        }
        // Lets events queued by the click run before the caller looks at the window.
        processEvents();
    }

    std::vector<std::string> started_;
};

TEST_F(ConversationFilesTest, BrowseFilesOpensTheChooserOnTheWindowAndDragAndDropDoesNot) {
    auto* window = open({ann_.get()});
    // The first answer declines the chooser, so no QFileDialog child may exist afterwards; the
    // second call asks again.
    window->sendFiles();
    answer(*window, "Use drag and drop");
    EXPECT_EQ(window->findChild<QFileDialog*>(), nullptr);

    window->sendFiles();
    answer(*window, "Browse files");
    auto* panel = window->findChild<QFileDialog*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);  // several
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    const auto a = home_.path() / "a.txt";
    const auto b = home_.path() / "b.txt";
    // Emitting filesSelected runs the window's handler without going through the dialog's view;
    // both paths must reach the hook in the order given.
    emit panel->filesSelected({QString::fromStdString(a), QString::fromStdString(b)});
    EXPECT_EQ(started_, (std::vector<std::string>{"Ann " + a.string(), "Ann " + b.string()}));
}

// Sending the chosen files brings their conversation forward; while its own chooser still has
// the keys, the window asks for none (sway would mark it urgent): they come back to it when the
// chooser closes.
TEST_F(ConversationFilesTest, ChosenFilesBringTheWindowForwardWithoutAskingForTheKeysOfItsChooser) {
    auto* window = open({ann_.get()});
    const auto adapter = window->adapter();
    // The panel calls this callback rather than the fixture's hook; it raises the window through
    // its adapter while the panel is still the active window.
    auto* panel = Conversation::showFileTransferPanel(
        window, *ann_, [&](const std::vector<std::filesystem::path>&, User&) {
            adapter->makeKeyAndFront();  // what a transfer's start does
            return true;
        });
    panel->activateWindow();
    // QTRY_COMPARE keeps processing events until the panel is active or the timeout passes.
    QTRY_COMPARE(QApplication::activeWindow(), panel);
    emit panel->filesSelected({QString::fromStdString(home_.path() / "a.txt")});
    processEvents();
    // Checked after processEvents, so a late activation of the conversation window would already
    // have happened and would fail here.
    EXPECT_EQ(QApplication::activeWindow(), panel);
    panel->close();
    // Closing the panel must hand activation back to the conversation window.
    QTRY_COMPARE(QApplication::activeWindow(), window);
}

TEST_F(ConversationFilesTest, AFolderChosenInTheChooserIsSentAsAWhole) {
    const auto folder = home_.path() / "Reports";
    std::filesystem::create_directories(folder / "2026");
    std::ofstream(home_.path() / "plan.txt") << "plan";
    auto* window = open({ann_.get()});
    // A QPointer because the accepted dialog is deleted; it reads as null afterwards, where a raw
    // pointer would dangle.
    QPointer<QFileDialog> panel =
        Conversation::showFileTransferPanel(window, *ann_, hooks().outgoingFiles);
    // The dialog lists home_ asynchronously, so both rows are waited for before they are chosen.
    FileDialogRows rows(*panel);
    ASSERT_TRUE(rows.waitFor("Reports"));
    ASSERT_TRUE(rows.waitFor("plan.txt"));
    rows.choose({"Reports", "plan.txt"});
    rows.acceptButton()->click();
    // Sorted so the check does not depend on the order the dialog reports a folder and a file in;
    // the folder is expected as one path, not as the subfolder inside it.
    std::sort(started_.begin(), started_.end());
    EXPECT_EQ(started_, (std::vector<std::string>{"Ann " + folder.string(),
                                                  "Ann " + (home_.path() / "plan.txt").string()}));
    processEvents();
    EXPECT_TRUE(panel.isNull());  // it closed
}

TEST_F(ConversationFilesTest, TheChooserStartsAtHomeThenInTheFolderLastUsed) {
    auto* window = open({ann_.get()});
    // No callback: only the folder the dialog starts in is checked.
    auto* panel = Conversation::showFileTransferPanel(window, *ann_, {});
    EXPECT_EQ(panel->directory().canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    const auto folder = home_.path() / "Papers";
    std::filesystem::create_directories(folder);
    // Choosing a file inside Papers is what makes Papers the folder last used; one.pdf itself is
    // never created.
    emit panel->filesSelected({QString::fromStdString(folder / "one.pdf")});
    // Deleted directly so that the next call builds a new dialog, which reads the remembered
    // folder.
    delete panel;
    panel = Conversation::showFileTransferPanel(window, *ann_, {});
    EXPECT_EQ(panel->directory().canonicalPath(),
              QDir(QString::fromStdString(folder.string())).canonicalPath());
    delete panel;
    // A folder that is gone again: back home.
    std::filesystem::remove_all(folder);
    panel = Conversation::showFileTransferPanel(window, *ann_, {});
    EXPECT_EQ(panel->directory().canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    delete panel;
}

TEST_F(ConversationFilesTest, FilesDroppedOnTheWindowGoOnlyToAnOnlineUserWithoutChat) {
    // Each case opens a window for its users and sends the same one-URL drag enter and drop; sends
    // says whether both are accepted and exactly one transfer starts.
    const struct {
        std::vector<User*> users;
        bool sends;
    } cases[] = {
        {{ann_.get()}, true},
        {{eve_.get()}, false},              // offline
        {{ann_.get(), bob_.get()}, false},  // a chat
    };
    for (const auto& c : cases) {
        // Traced by user count; the first two cases both have one user, so a failure between them
        // is told apart only by its expectation.
        SCOPED_TRACE(c.users.size());
        // Cleared per case so that entries from an earlier window do not count.
        started_.clear();
        auto* window = open(c.users);
        QMimeData data;
        // The dropped path need not exist: the recording hook only formats it.
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/Docs"))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        // A refused enter must be followed by a refused drop; both are checked separately.
        EXPECT_EQ(enter.isAccepted(), c.sends);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        EXPECT_EQ(drop.isAccepted(), c.sends);
        EXPECT_EQ(started_.size(), c.sends ? 1u : 0u);
        // Closes this case's window so the next case starts with none open.
        closeAllWindows();
    }
}

}  // namespace
}  // namespace corvaline::testing
