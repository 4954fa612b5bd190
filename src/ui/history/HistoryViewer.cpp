/*
 * Builds the history window: a list of users and chats on the left and, for the chosen row, its
 * log entries as text on the right, newest at the top. Selecting a row resets the per-selection
 * state, subscribes to history and transfer-state events, and runs updateLog. updateLog shows the
 * newest kFirstEntries at once and queues loadOlder, which appends older pages in timed slices
 * through zero-delay timers. A generation counter, raised on each new selection or rebuild, makes
 * queued slices of an earlier one stop. Entries recorded later are prepended. Saving and printing
 * go through whenWhole, which holds them back with one shared progress dialog until loadOlder has
 * finished.
 */
#include "ui/history/HistoryViewer.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "core/model/entities/Chat.h"
#include "core/model/entities/FileTransfer.h"
#include "core/model/entities/User.h"
#include "core/model/events/ModelEvents.h"
#include "core/model/store/AppStore.h"
#include "ui/controls/CloseKeys.h"
#include "ui/controls/FocusChoosesRow.h"
#include "ui/controls/RecentFolder.h"
#include "ui/history/FindBar.h"
#include "ui/history/HistoryBlocks.h"
#include "ui/history/HistoryList.h"
#include "ui/history/PrintingTextView.h"
#include "ui/placement/WindowPlacement.h"

namespace corvaline::ui {
namespace {

// Turns a raw pointer into shared ownership through shared_from_this, so the window keeps the user
// or chat alive; null stays null.
std::shared_ptr<ManagedObject> held(ManagedObject* item) {
    return item ? item->shared_from_this() : nullptr;
}

// A transfer the text leaves out for now: it may still finish, and then it is shown.
bool mayStillFinish(const LogEntry& entry) {
    // Only FileTransfer entries can be held back; any other entry type yields false.
    const auto* transfer = dynamic_cast<const FileTransfer*>(&entry);
    return transfer && (transfer->transferState() == FileTransfer::kRunning ||
                        transfer->transferState() == FileTransfer::kWaiting);
}

}  // namespace

// Without a store context there is no list to build, so no window is made and null is returned.
HistoryViewer* HistoryViewer::initAndShow(ManagedObject* item) {
    if (!AppManagedObjectContext()) {
        return nullptr;  // no store, no history
    }
    auto* window = new HistoryViewer(item);
    window->show();
    return window;
}

// The initialisers rely on declaration order: findBar_ and blocks_ use text_, which the header
// declares before them.
HistoryViewer::HistoryViewer(ManagedObject* item)
    : QWidget(nullptr, Qt::Window),
      openedFor_(held(item)),
      list_(new HistoryList(*AppManagedObjectContext(), this)),
      listView_(new QListView),
      text_(new PrintingTextView),
      findBar_(new FindBar(*text_)),
      blocks_(std::make_unique<HistoryBlocks>(*text_->document())) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("History"));
    listView_->setModel(list_);
    listView_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->setUniformItemSizes(true);
    chooseRowOnKeyboardFocus(*listView_);

    auto* saveButton = new QPushButton(tr("Save..."));
    auto* printButton = new QPushButton(tr("Print..."));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(printButton);
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(findBar_);
    rightLayout->addWidget(text_, 1);
    rightLayout->addLayout(buttons);
    auto* split = new QSplitter;
    split->addWidget(listView_);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 560});
    split->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);

    // Each shortcut becomes a window-level QAction, so with Qt's default window shortcut context
    // it works whichever child has focus.
    const auto command = [this](const QKeySequence& keys, auto slot) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    command(QKeySequence::Save, &HistoryViewer::save);
    command(QKeySequence::Print, [this] { text_->print(); });
    command(QKeySequence::Find, [this] { findBar_->field()->setFocus(); });
    closeWithKeys(*this);
    connect(saveButton, &QPushButton::clicked, this, &HistoryViewer::save);
    connect(printButton, &QPushButton::clicked, text_, &PrintingTextView::print);
    // Printing asks whenWhole first, so a print started while older pages still load waits for
    // them.
    text_->setPreparation([this](std::function<void()> ready) { whenWhole(std::move(ready)); });
    connect(listView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryViewer::selectionChanged);
    // Between aboutToUpdate and updated, selection signals from the model's change are ignored
    // through rebuilding_, so a passing empty selection does not drop the shown history.
    connect(list_, &HistoryList::aboutToUpdate, this, [this] { rebuilding_ = true; });
    connect(list_, &HistoryList::updated, this, &HistoryViewer::listUpdated);
    resize(760, 520);
    keepOnScreen(*this);
    // Called with true so that, with selected_ still null, the item the window was opened for is
    // selected and its first load starts.
    listUpdated(true);
}

HistoryViewer::~HistoryViewer() = default;

void HistoryViewer::selectItem(const ManagedObject* item) {
    const int row = list_->rowOf(item);
    if (row < 0) {
        listView_->clearSelection();
        return;
    }
    const QModelIndex index = list_->index(row);
    // In single selection mode setCurrentIndex also selects the row, which fires selectionChanged
    // and loads the item.
    listView_->setCurrentIndex(index);
    listView_->scrollTo(index);
}

void HistoryViewer::listUpdated(bool rowsCameOrWent) {
    rebuilding_ = false;
    if (openedFor_ && openedFor_->isDeleted()) {
        openedFor_.reset();  // the window holds nothing the store has let go
    }
    // Rows that come or go may take the chosen one with them (and the view then chooses its
    // neighbour): the person's own choice stays while its row does, else the row the window
    // was opened for (a chat's too) is chosen, else none.
    if (rowsCameOrWent) {
        // Example: the person picked chat B and B's row is gone, so rowOf gives -1 and the
        // opened-for item is selected instead.
        selectItem(list_->rowOf(selected_.get()) >= 0 ? selected_.get() : openedFor_.get());
    }
    // selectionChanged returns early when the item is unchanged, so calling it after every update
    // only picks up a change that the model made while rebuilding_ held the signals back.
    selectionChanged();
    // The print job name follows the row's displayName, which this update may have changed.
    if (const int row = list_->rowOf(selected_.get()); row >= 0) {
        text_->setPrintJobName(list_->rows()[static_cast<std::size_t>(row)].displayName);
    }
}

void HistoryViewer::selectionChanged() {
    if (rebuilding_) {
        return;
    }
    const auto rows = listView_->selectionModel()->selectedRows();
    // In single selection mode selectedRows holds at most one index.
    const ListItem* row =
        rows.isEmpty() ? nullptr : &list_->rows()[static_cast<std::size_t>(rows.front().row())];
    std::shared_ptr<ManagedObject> item = row ? held(row->item()) : nullptr;
    // Reselecting the same item, as after the list is rebuilt, keeps the built text and the
    // loading state.
    if (item == selected_) {
        return;
    }
    // Dropping the tokens stops the previous item's observers; raising generation_ makes any
    // loadOlder still queued for it return without work.
    logObservations_.clear();
    ++generation_;
    // Waiting saves and prints were for the previous row's text, so they are dropped rather than
    // run on the new one.
    whenWhole_.clear();
    closeProgress();
    taken_ = 0;
    olderLeft_ = 0;
    oldestTaken_.reset();
    unfinished_.clear();
    rebuildWanted_ = false;
    selected_ = item;
    // Null when the item owns no history; updateLog then returns at once and the text keeps the
    // loading placeholder.
    history_ = dynamic_cast<HistoryOwner*>(item.get());
    blocks_->clear();
    text_->setPrintJobName(row ? row->displayName : QString());
    if (!item) {
        return;
    }
    text_->setPlainText(tr("loading…"));
    if (history_) {
        // The callback only schedules a pass, so a burst of history events leads to a single
        // updateLog.
        logObservations_ = history_->observeHistory([this] { updateLogSoon(); });
    }
    logObservations_.push_back(ModelEvents::shared().observeTransferStateChanged(
        [this](FileTransfer& transfer) { transferStateChanged(transfer); }));
    updateLog();
}

void HistoryViewer::transferStateChanged(FileTransfer& transfer) {
    const auto users = transfer.user();
    // A transfer concerns the selection when its chat is the selected item or one of its users is.
    if (transfer.chat() != selected_.get() &&
        std::find(users.begin(), users.end(), selected_.get()) == users.end()) {
        return;
    }
    // One left out while it ran is taken once it has finished: by the next pass when it was
    // not counted yet, else by building the text anew, where it has its place in time.
    const auto noted = std::find_if(unfinished_.begin(), unfinished_.end(), [&](const auto& weak) {
        // An expired weak pointer locks to null and never matches.
        return weak.lock().get() == &transfer;
    });
    // Example: a transfer noted while running finishes; it leaves unfinished_, and if
    // HistoryBlocks now shows it, rebuildWanted_ makes the next pass build the text anew so it
    // appears at its time rather than on top.
    if (noted != unfinished_.end() && !mayStillFinish(transfer)) {
        unfinished_.erase(noted);
        rebuildWanted_ = rebuildWanted_ || HistoryBlocks::isShown(transfer);
    }
    // Also called for transfers never noted: one not yet counted in taken_ is fetched by the next
    // pass.
    updateLogSoon();
}

void HistoryViewer::noteUnfinished(const std::vector<std::shared_ptr<LogEntry>>& entries) {
    for (const auto& entry : entries) {
        if (mayStillFinish(*entry)) {
            // static_pointer_cast fits here because mayStillFinish has already checked that the
            // entry is a FileTransfer.
            unfinished_.push_back(std::static_pointer_cast<FileTransfer>(entry));
        }
    }
}

std::size_t HistoryViewer::logEntriesNumber() const {
    return history_ ? history_->logEntriesNumber() : 0;
}

void HistoryViewer::updateLogSoon() {
    // updatePending_ stays true until updateLog runs, so many events in one turn of the event loop
    // queue a single pass.
    if (!updatePending_) {
        updatePending_ = true;
        QTimer::singleShot(0, this, &HistoryViewer::updateLog);
    }
}

void HistoryViewer::updateLog() {
    updatePending_ = false;
    if (!history_) {
        return;
    }
    // std::exchange reads and clears the flag in one step.
    if (std::exchange(rebuildWanted_, false)) {
        ++generation_;  // the slices of older entries under way start again
        taken_ = 0;
        olderLeft_ = 0;
        oldestTaken_.reset();
        unfinished_.clear();
    }
    const std::size_t total = logEntriesNumber();
    // Both zero means nothing has been taken for this selection yet, or a rebuild has just reset
    // it.
    if (taken_ == 0 && olderLeft_ == 0) {
        // The first pass: the newest entries at once, the older ones in slices after it. An
        // empty history leaves an empty text.
        const std::size_t first = std::min(total, kFirstEntries);
        const auto newest = history_->lastLogEntries(first);
        blocks_->clear();
        const int shown = blocks_->append(newest);
        // Example: total 150 and kFirstEntries 60 show 60 entries at once and leave olderLeft_ at
        // 90, loaded later in pages of 20.
        olderLeft_ = total - std::min(total, newest.size());
        // The batch's last element is the anchor from which loadOlder asks for older pages.
        oldestTaken_ = newest.empty() ? nullptr : newest.back();
        // When nothing was shown and nothing older remains, taken_ stays 0, so the next pass is
        // again a first pass.
        if (shown > 0 || olderLeft_ > 0) {
            taken_ = total;
            noteUnfinished(newest);
        }
        // The newest entries are at the top, so the view starts scrolled there.
        text_->verticalScrollBar()->setValue(0);
        findBar_->refresh();
        if (olderLeft_ > 0) {
            // Capturing generation_ by value lets a slice queued before a new selection or rebuild
            // see that it is stale.
            QTimer::singleShot(0, this, [this, generation = generation_] {
                if (generation == generation_) {
                    loadOlder();
                }
            });
        } else {
            // No older pages remain, so anything waiting in whenWhole runs now.
            wholeLoaded();
        }
        return;
    }
    // No entries since the last pass; a smaller total also leaves the text as it is.
    if (total <= taken_) {
        return;
    }
    const std::size_t fresh = total - taken_;
    // Example: taken_ 60 and total 63 fetch the 3 newest and put them on top, making taken_ 63.
    const auto entries = history_->lastLogEntries(fresh);
    // When prepend shows none of them, taken_ is not advanced, so the next pass fetches the same
    // entries again.
    if (blocks_->prepend(entries) > 0) {
        taken_ += fresh;  // transfers left out among them are counted as taken
        noteUnfinished(entries);
        text_->verticalScrollBar()->setValue(0);
        findBar_->refresh();
    }
}

void HistoryViewer::loadOlder() {
    if (!history_ || olderLeft_ == 0) {
        return;
    }
    // Pages go in while the next one, taking as long as the last, still fits in the slice.
    using Clock = std::chrono::steady_clock;
    // Example with kSlice 8 ms: if the last page took 3 ms, a loop 6 ms in stops since 6 + 3 is
    // not under 8, while one 4 ms in takes another page; each call takes at least one page.
    const auto start = Clock::now();
    Clock::duration lastPage{};
    do {
        const auto pageStart = Clock::now();
        // Each page starts below the last one, whatever arrived on top meanwhile.
        const auto page = history_->logEntriesBefore(*oldestTaken_, kOlderBatch);
        blocks_->append(page);
        noteUnfinished(page);
        // A short page means no older entries remain, whatever olderLeft_ still counted; otherwise
        // the count drops by the page size without going below zero, as 90 gives 70, 50, 30, 10,
        // and a page of 10 ends it.
        olderLeft_ = page.size() < kOlderBatch ? 0 : olderLeft_ - std::min(olderLeft_, page.size());
        if (!page.empty()) {
            oldestTaken_ = page.back();
        }
        lastPage = Clock::now() - pageStart;
    } while (olderLeft_ > 0 && Clock::now() - start + lastPage < kSlice);
    if (olderLeft_ > 0) {
        // Yielding to the event loop between slices lets input and repaints be handled while a
        // long history loads.
        QTimer::singleShot(0, this, [this, generation = generation_] {
            if (generation == generation_) {
                loadOlder();
            }
        });
        if (progress_) {
            // The dialog's maximum was olderLeft_ when it opened, so the value climbs as fewer
            // older entries remain.
            progress_->setValue(progress_->maximum() - static_cast<int>(olderLeft_));
        }
        return;
    }
    // The find bar is refreshed once, after the last page, rather than after each slice.
    findBar_->refresh();
    wholeLoaded();
}

void HistoryViewer::wholeLoaded() {
    // The list is taken out before the callbacks run, so one that calls whenWhole again starts a
    // fresh list.
    const auto waiting = std::exchange(whenWhole_, {});
    closeProgress();
    for (const auto& then : waiting) {
        then();
    }
}

void HistoryViewer::closeProgress() {
    // progress_ is a QPointer, so a dialog already deleted reads as null here.
    if (QProgressDialog* progress = progress_) {
        progress_ = nullptr;
        progress->disconnect(this);  // closing it is no Cancel
        progress->close();
    }
}

void HistoryViewer::whenWhole(std::function<void()> then) {
    // With no older entries left the callback runs before whenWhole returns.
    if (!loadingOlder()) {
        then();
        return;
    }
    whenWhole_.push_back(std::move(then));
    if (progress_) {
        return;  // one progress window for all that waits
    }
    auto* progress = new QProgressDialog(tr("Reading the whole history…"), tr("Cancel"), 0,
                                         static_cast<int>(olderLeft_), this);
    progress->setWindowTitle(tr("History"));
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: a modal one would handle events inside each update, the building of the
    // next page among them.
    progress->setWindowModality(Qt::NonModal);
    // QProgressDialog shows itself only once the wait is expected to last longer than 500 ms, so a
    // short wait shows no dialog.
    progress->setMinimumDuration(500);
    // Reaching the maximum must neither close nor reset the dialog; closeProgress alone closes it.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // Cancel drops the waiting saves and prints; the loading of older pages goes on.
    connect(progress, &QProgressDialog::canceled, this, [this] {
        whenWhole_.clear();
        closeProgress();
    });
    // setValue(0) starts the dialog's timing for its minimum duration.
    progress->setValue(0);
    progress_ = progress;
}

QString HistoryViewer::proposedFileName() const {
    QString name = text_->printJobName();
    // A peer's name must not lead the file into another folder or hide it.
    name.replace(QChar('/'), QChar('-'));
    name.remove(QChar(0));
    while (name.startsWith(QChar('.')) || name.startsWith(QChar(' '))) {
        name.remove(0, 1);
    }
    // A name made only of dots and spaces ends empty and falls back to the translated "History".
    if (name.isEmpty()) {
        name = tr("History");
    }
    return name + QStringLiteral(".txt");
}

void HistoryViewer::save() {
    // The dialog opens in the folder last used for saving history.
    auto* panel = new QFileDialog(this, tr("Save History"), RecentFolder::savingHistory().folder());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setNameFilter(tr("Text files (*.txt)"));
    panel->setDefaultSuffix(QStringLiteral("txt"));
    panel->selectFile(proposedFileName());
    // open() returns at once, so the chosen path arrives later through fileSelected.
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) {
        RecentFolder::savingHistory().remember(path);
        saveTo(path);
    });
    panel->open();
}

void HistoryViewer::saveTo(QString path) {
    // Example: "log" becomes "log.txt" and "notes.md" becomes "notes.md.txt".
    if (!path.endsWith(QStringLiteral(".txt"))) {
        path += QStringLiteral(".txt");  // only text files
    }
    // path is captured by value because the write may run later, once loadOlder has finished.
    whenWhole([this, path] { write(path); });
}

bool HistoryViewer::write(const QString& path) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit; the && chain
    // skips the later steps after the first failure.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(HistoryBlocks::plainText(*text_->document()).toUtf8()) >= 0 &&
                         file.commit();
    if (!written) {
        auto* box = new QMessageBox(QMessageBox::Critical, tr("History"), file.errorString(),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // errorBox_ is a QPointer and turns null once the box closes and deletes itself.
        errorBox_ = box;
        box->open();
    }
    return written;
}

}  // namespace corvaline::ui
