#pragma once

// A history window: the users and chats on the left, the stored history of the selected one
// on the right, newest first, with a find bar, saving as text and printing.
//
//   HistoryViewer::initAndShow(nullptr);        // the menu's command: nothing selected
//   HistoryViewer::initAndShow(&user);          // a conversation's: its user (or its chat)
//
// Any number may be open; each deletes itself when it closes. Selecting a row shows its
// newest entries at once and builds the older ones below in short slices of work, so a long
// history never holds the window up; entries recorded later go on top. Saving and printing wait
// for the whole history, with a progress window while they do.

#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/observers/ObservationToken.h"

class QListView;
class QTextDocument;

namespace corvaline {
class Chat;
class FileTransfer;
class HistoryOwner;
class LogEntry;
class ManagedObject;
}  // namespace corvaline

namespace corvaline::ui {

class FindBar;
class HistoryBlocks;
class HistoryList;
class PrintingTextView;
struct ListItem;

// GUI thread (the main queue's), like the model it shows.
class HistoryViewer : public QWidget {
    Q_OBJECT
  public:
    // How many of the newest entries are shown at once, how many older ones a page holds, and
    // how long the window may be kept busy by pages before it handles events again.
    static constexpr std::size_t kFirstEntries = 60;
    static constexpr std::size_t kOlderBatch = 20;
    static constexpr std::chrono::milliseconds kSlice{8};

    // Opens a new window for the user or chat (none: nothing selected) and shows it.
    static HistoryViewer* initAndShow(ManagedObject* item);
    ~HistoryViewer() override;

    HistoryList* leftList() const { return list_; }
    QListView* userListTableView() const { return listView_; }
    PrintingTextView* textView() const { return text_; }
    FindBar* findBar() const { return findBar_; }
    // The selected user or chat, or none.
    ManagedObject* selectedItem() const { return selected_.get(); }
    // Selects the row of the user or chat (none clears the selection).
    void selectItem(const ManagedObject* item);
    // The entries taken into the text so far (transfers left hidden among them counted),
    // and whether older entries are still being built.
    std::size_t takenEntries() const { return taken_; }
    bool loadingOlder() const { return olderLeft_ > 0; }

    // Runs `then` once the whole history of the row is in the text: at once when it is, else
    // when the older entries are built, with a progress window meanwhile. Its Cancel or
    // another row drops what waits.
    void whenWhole(std::function<void()> then);
    QProgressDialog* progress() const { return progress_; }

    // The save panel, with the row's name (made safe for a file name) and ".txt" proposed.
    void save();
    // Once the whole history is in the text, writes it as plain text (without the links'
    // labels) in UTF-8 to `path` in one piece; a failure leaves any file there as it was and
    // shows the error in a message box.
    void saveTo(QString path);
    QString proposedFileName() const;
    // The message box of the last failed save while it is open.
    QMessageBox* errorBox() const { return errorBox_; }

  private:
    explicit HistoryViewer(ManagedObject* item);
    void selectionChanged();
    void listUpdated(bool rowsCameOrWent);
    // Takes the entries recorded since the last pass into the text, on top; builds the text
    // anew when a transfer hidden in it has finished since.
    void updateLog();
    // Remembers the transfers among entries taken into the text that are hidden only until
    // they finish.
    void noteUnfinished(const std::vector<std::shared_ptr<LogEntry>>& entries);
    void transferStateChanged(FileTransfer& transfer);
    void updateLogSoon();
    void loadOlder();
    void wholeLoaded();
    void closeProgress();
    bool write(const QString& path);
    std::size_t logEntriesNumber() const;

    std::shared_ptr<ManagedObject> openedFor_;
    std::shared_ptr<ManagedObject> selected_;
    HistoryOwner* history_ = nullptr;  // the selected item's history, kept by `selected_`
    HistoryList* list_;
    QListView* listView_;
    PrintingTextView* text_;
    FindBar* findBar_;
    std::unique_ptr<HistoryBlocks> blocks_;
    std::size_t taken_ = 0;
    std::size_t olderLeft_ = 0;              // the oldest entries not yet built
    std::shared_ptr<LogEntry> oldestTaken_;  // the last entry fetched so far
    std::vector<std::weak_ptr<FileTransfer>> unfinished_;
    bool rebuildWanted_ = false;
    bool updatePending_ = false;
    bool rebuilding_ = false;
    int generation_ = 0;  // of the selection, so that slices of an earlier one stop
    std::vector<ObservationToken> logObservations_;
    QPointer<QMessageBox> errorBox_;
    std::vector<std::function<void()>> whenWhole_;
    QPointer<QProgressDialog> progress_;
};

}  // namespace corvaline::ui
