#include "ui/transfer/FileTransferView.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <functional>
#include <map>

#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/FileTransfer.h"
#include "core/model/events/ModelEvents.h"
#include "core/net/FILEserver.h"
#include "support/SmallDisk.h"
#include "ui/conversation/Conversation.h"
#include "ui/conversation/TextViewForReading.h"
#include "ui/format/ByteCounts.h"
#include "ui/support/ConversationTest.h"

namespace corvaline::testing {
namespace {

using ui::FileTransferView;

// Receives the URLs the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // Makes this object's open slot the handler for "file" URLs, so a folder the view opens
    // through QDesktopServices lands in the opened list instead of a desktop program.
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    // Unregisters the handler so that no later opening reaches a destroyed catcher.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> opened;
  public slots:
    // Called by slot name, as given to setUrlHandler, so it must stay a slot taking a const QUrl&.
    void open(const QUrl& url) { opened.append(url); }
};

// The four texts of an item: top line, status, accept label, cancel label.
struct Texts {
    // In the order texts() fills them: topString, leftString, allowString, cancelString.
    QString top, left, allow, cancel;
    // The defaulted equality compares all four strings, which is what EXPECT_EQ on Texts checks.
    bool operator==(const Texts&) const = default;
};

// Found by googletest in this namespace, so a failed comparison prints the four strings quoted
// instead of raw bytes.
void PrintTo(const Texts& texts, std::ostream* out) {
    *out << '"' << texts.top.toStdString() << "\" \"" << texts.left.toStdString() << "\" \""
         << texts.allow.toStdString() << "\" \"" << texts.cancel.toStdString() << '"';
}

Texts texts(const FileTransferView& view) {
    return {view.topString(), view.leftString(), view.allowString(), view.cancelString()};
}

class FileTransferViewTest : public ConversationTest {
  protected:
    void SetUp() override {
        ConversationTest::SetUp();
        // Automatic acceptance starts off in every test here; the core tests turn it on where they
        // need it.
        setDefault(defaults::kFileTransferAutoAccept, false);
    }

    // A history record of a transfer with Ann, as the store keeps it.
    std::shared_ptr<FileTransfer> record(bool incoming, std::int64_t state, std::int64_t files,
                                         std::int64_t transferred, std::int64_t bytes) {
        auto transfer = context_->insert<FileTransfer>();
        transfer->setIncoming(incoming);
        transfer->setFilesNumber(files);
        transfer->setFilesTransferred(transferred);
        transfer->setFilesTotalSize(bytes);
        transfer->setTransferState(state);
        // Every record points at home's Received folder, the URL the Open folder tests expect to
        // see opened.
        transfer->setFolderPath((home_.path() / "Received").string());
        transfer->setTime(now());
        transfer->addUserObject(*ann_);
        context_->save();
        return transfer;
    }
};

TEST_F(FileTransferViewTest, EveryStateShowsItsTextsAndLabels) {
    // Formatted by the same function the view uses, so the table does not depend on how 3000 bytes
    // is written.
    const QString size = ui::byteCountText(3000);
    using Failure = FileTransfer::Failure;
    // States are given as the raw numbers the record stores; failure and sentFolder keep their
    // defaults unless a row names them.
    struct Row {
        bool incoming;
        std::int64_t state, files, transferred;
        Texts expected;
        Failure failure = Failure::kUnknown;
        std::string sentFolder = {};
    };
    // The remaining count is files minus transferred: 3 files with 1 transferred gives "Sending 3
    // files; 2 left". The last row shows that this state leaves all four strings empty.
    const std::vector<Row> rows = {
        {false, 5, 1, 0, {"Ready to send 1 file (" + size + ")", "Waiting...", "", "Cancel"}},
        {true, 5, 3, 0, {"3 incoming files", "(" + size + ")", "Accept", "Cancel"}},
        {false, 1, 3, 1, {"Sending 3 files; 2 left", size + " left...", "", "Cancel"}},
        {true, 1, 3, 0, {"Receiving 3 files; 3 left", size + " left...", "", "Cancel"}},
        {true, 6, 3, 3, {"3 files received", "Complete", "", "Open folder"}},
        {false, 6, 3, 3, {"3 files sent", "Complete", "", ""}},
        {false, 0, 3, 0, {"3 files not sent", "Canceled", "", ""}},
        {false, 0, 3, 0, {"3 files not sent", "Declined", "", ""}, Failure::kDeclined},
        // A folder sent alone goes by its name.
        {false,
         5,
         4,
         0,
         {"Ready to send folder “Photos” (4 files, " + size + ")", "Waiting...", "", "Cancel"},
         Failure::kUnknown,
         "Photos"},
        {false,
         1,
         4,
         1,
         {"Sending folder “Photos”; 3 files left", size + " left...", "", "Cancel"},
         Failure::kUnknown,
         "Photos"},
        {false,
         6,
         4,
         4,
         {"Folder “Photos” sent (4 files)", "Complete", "", ""},
         Failure::kUnknown,
         "Photos"},
        {false,
         0,
         4,
         0,
         {"Folder “Photos” not sent (4 files)", "Declined", "", ""},
         Failure::kDeclined,
         "Photos"},
        {false,
         7,
         4,
         1,
         {"Folder “Photos”: 1 file sent", "Failed", "", ""},
         Failure::kUnknown,
         "Photos"},
        {true, 0, 1, 0, {"1 file not received", "Canceled", "", ""}},
        {true, 0, 1, 1, {"1 file received", "Canceled", "", ""}},
        {true, 7, 3, 2, {"2 files received", "Failed", "", ""}},
        {true, 2, 3, 0, {"Response not given on time", "Timed out", "", ""}},
        {false, 2, 3, 0, {"Response not received on time", "Timed out", "", ""}},
        {true, 3, 3, 0, {"Recipient has no rights to accept files", "Failed", "", ""}},
        {false, 3, 3, 0, {"Recipient has no rights to accept files", "Failed", "", ""}},
        {true, 4, 3, 0, {"No access to selected folder", "Failed", "", ""}},
        {false, 4, 3, 0, {"Recipient has no access to selected folder", "Failed", "", ""}},
        {true, 9, 3, 0, {"", "", "", ""}},
    };
    for (const auto& row : rows) {
        // The rows share one test, so each failure is tagged with the row's direction and state.
        SCOPED_TRACE(::testing::Message() << "incoming " << row.incoming << " state " << row.state);
        // Each row adds a new record to Ann's history; records pile up in the store, but each view
        // reads only its own.
        auto transfer = record(row.incoming, row.state, row.files, row.transferred, 3000);
        transfer->setFailure(row.failure);
        transfer->setSentFolderName(row.sentFolder);
        // The failure and folder name are set after record() has saved, and the view reads them
        // from the object itself.
        FileTransferView view(*transfer);
        EXPECT_EQ(texts(view), row.expected);
    }
    // A long name gives way in the middle; the words around it stay whole.
    auto transfer = record(false, FileTransfer::kComplete, 4, 4, 3000);
    // The phrase plus 40 x's is long enough to be shortened; the checks want the cut in the
    // middle, with "Folder “Holiday" and the trailing "xx” sent (4 files)" kept whole.
    transfer->setSentFolderName("Holiday photos from the summer by the lake " +
                                std::string(40, 'x'));
    FileTransferView view(*transfer);
    EXPECT_TRUE(view.topString().startsWith("Folder “Holiday")) << view.topString().toStdString();
    EXPECT_TRUE(view.topString().contains("…"));
    EXPECT_TRUE(view.topString().endsWith("xx” sent (4 files)"));
}

TEST_F(FileTransferViewTest, LabelsFollowTheTransferAndClicksDecideOrOpenTheFolder) {
    auto transfer = record(true, FileTransfer::kWaiting, 3, 0, 3000);
    FileTransferView view(*transfer);
    view.show();
    // The view already exists when the state changes, so its texts must follow changes to the
    // record without being built again.
    transfer->setTransferState(FileTransfer::kRunning);
    EXPECT_EQ(texts(view), (Texts{"Receiving 3 files; 3 left", ui::byteCountText(3000) + " left...",
                                  "", "Cancel"}));
    // With 3 files and 2 transferred, 1 is left.
    transfer->setFilesTransferred(2);
    EXPECT_EQ(view.topString(), "Receiving 3 files; 1 left");

    transfer->setFilesTransferred(3);
    transfer->setTransferState(FileTransfer::kComplete);
    // On completion the progress bar stands at its maximum.
    EXPECT_EQ(view.progressBar()->value(), view.progressBar()->maximum());
    // Installed just before the click, so its list holds only that click's opening.
    UrlCatcher desktop;
    // On a complete incoming transfer the cancel label reads "Open folder", and a click opens the
    // record's folder.
    QTest::mouseClick(view.cancelLabel(), Qt::LeftButton);
    const QString folder = QString::fromStdString((home_.path() / "Received").string());
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    // An opening that succeeds shows no message.
    EXPECT_EQ(view.findChild<QMessageBox*>(), nullptr);
    // Where the desktop has no folder opener, a message says so and shows the path.
    view.setFolderOpener([](const QUrl&) { return false; });
    QTest::mouseClick(view.cancelLabel(), Qt::LeftButton);
    auto* box = view.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains(folder)) << box->text().toStdString();
    // The box is a child of the view; deleting it keeps it from being found by later lookups.
    delete box;
    // A label without text takes no click.
    QTest::mouseClick(view.allowLabel(), Qt::LeftButton);
    EXPECT_EQ(transfer->transferState(), FileTransfer::kComplete);
}

// Why a transfer failed is part of its record: the item says it, also for a history read
// again after a restart, where nothing of the connection is left.
TEST_F(FileTransferViewTest, AFailedTransferSaysWhyAsFarAsItsSideKnows) {
    using Failure = FileTransfer::Failure;
    // The path given with the failure appears in the text where the failure is about a place;
    // kUnknown falls back to the count text.
    const struct {
        bool incoming;
        Failure failure;
        const char* top;
    } cases[] = {
        {true, Failure::kDiskFull, "The disk of /srv/in is full"},
        {true, Failure::kNoAccess, "No access to /srv/in"},
        {true, Failure::kStoppedBySender, "The sender stopped before the end"},
        {false, Failure::kFileChanged, "The file changed while it was sent"},
        {false, Failure::kReceiverRefused, "The recipient could not store the file"},
        {false, Failure::kUnknown, "3 files not sent"},
    };
    for (const auto& c : cases) {
        auto transfer = record(c.incoming, FileTransfer::kFailed, 3, 0, 3000);
        transfer->setFailure(c.failure, "/srv/in");
        FileTransferView view(*transfer);
        // The item gets a width of 600, in which the whole expected texts are compared.
        view.resize(600, view.sizeHint().height());
        view.show();
        EXPECT_EQ(view.topString().toStdString(), c.top);
        EXPECT_EQ(view.leftString(), "Failed");
    }
}

TEST_F(FileTransferViewTest, TabReachesTheLabelsThatActAndTheKeysActOnThem) {
    const struct {
        bool incoming;
        std::int64_t state;
        std::vector<const char*> reached;  // in Tab order
    } cases[] = {
        {true, FileTransfer::kWaiting, {"Accept", "Cancel"}},
        {false, FileTransfer::kWaiting, {"Cancel"}},
        {true, FileTransfer::kRunning, {"Cancel"}},
        {true, FileTransfer::kComplete, {"Open folder"}},
        {false, FileTransfer::kComplete, {}},
        {true, FileTransfer::kFailed, {}},
    };
    for (const auto& c : cases) {
        auto transfer = record(c.incoming, c.state, 3, 0, 3000);
        FileTransferView view(*transfer);
        view.show();
        // The view is made the active window so that focus and Tab work in it.
        QApplication::setActiveWindow(&view);
        // Focus is cleared so the first Tab lands on the first focusable label.
        if (QWidget* focused = QApplication::focusWidget()) {
            focused->clearFocus();
        }
        std::vector<std::string> reached;
        QWidget* first = nullptr;
        // At most four Tabs, stopping when focus is not on a label or comes back to the first one:
        // Accept, Cancel, then a wrap back to Accept gives two entries.
        for (int i = 0; i < 4; ++i) {
            QWidget* focused = QApplication::focusWidget();
            // With nothing focused, the key goes to the view itself.
            QTest::keyClick(focused ? focused : &view, Qt::Key_Tab);
            auto* label = qobject_cast<QLabel*>(QApplication::focusWidget());
            if (!label || label == first) {
                break;
            }
            first = first ? first : label;
            reached.push_back(label->text().toStdString());
        }
        EXPECT_EQ(reached, std::vector<std::string>(c.reached.begin(), c.reached.end()))
            << c.incoming << " " << c.state;
    }

    // A transfer that finishes while its Cancel label has the focus: Return opens the folder.
    auto transfer = record(true, FileTransfer::kRunning, 1, 0, 10);
    FileTransferView view(*transfer);
    view.show();
    QApplication::setActiveWindow(&view);
    // The focus is set while the label reads Cancel; after completion the same label reads "Open
    // folder" and keeps the focus, so Return acts on its new meaning.
    view.cancelLabel()->setFocus(Qt::TabFocusReason);
    transfer->setFilesTransferred(1);
    transfer->setTransferState(FileTransfer::kComplete);
    ASSERT_TRUE(view.cancelLabel()->hasFocus());
    UrlCatcher desktop;
    QTest::keyClick(view.cancelLabel(), Qt::Key_Return);
    const QString folder = QString::fromStdString((home_.path() / "Received").string());
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

TEST_F(FileTransferViewTest, SizesFollowFontSizeForEveryItemAtOnce) {
    // Set before the window opens, so the items start at the first case's size.
    setDefault(defaults::kFontSize, 13);
    record(true, FileTransfer::kComplete, 1, 1, 10);
    record(false, FileTransfer::kCancelled, 1, 0, 10);
    auto* window = ui::Conversation::from(ui::Conversation::open({ann_.get()}, nullptr, false, {}));
    ASSERT_NE(window, nullptr);
    // Lets posted events run before the items are counted.
    processEvents();
    const auto items = window->transferItems();
    ASSERT_EQ(items.size(), 2u);
    const struct {
        int fontSize;
        QSize size;
        int textPixels;  // as many at any resolution: the text keeps its room in the item
    } cases[] = {
        {13, {250, 45}, 11}, {18, {300, 55}, 12}, {12, {350, 80}, 16}, {24, {350, 80}, 16}};
    for (const auto& c : cases) {
        setDefault(defaults::kFontSize, c.fontSize);
        for (auto* item : items) {
            EXPECT_EQ(item->size(), c.size) << c.fontSize;
            // The item's own font size is three below the setting, for example 18 gives 15.
            EXPECT_EQ(item->fontSize(), c.fontSize - 3);
            EXPECT_EQ(QFontInfo(item->font()).pixelSize(), c.textPixels) << c.fontSize;
        }
    }
    // The items stand on their own lines, the later one lower, once the text is drawn.
    window->conversationTextView()->viewport()->repaint();
    EXPECT_TRUE(items[0]->isVisible());
    // The first item's bottom is at or above the second item's top.
    EXPECT_LT(items[0]->y() + items[0]->height(), items[1]->y() + 1);

    // Emptied, the text lets its items go; a later transfer takes its place in full size.
    window->clearConversation();
    EXPECT_TRUE(window->transferItems().empty());
    record(true, FileTransfer::kWaiting, 2, 0, 10);
    // The event announces the new record, and the window adds an item for it.
    ModelEvents::shared().userHistoryUpdated(*ann_);
    ASSERT_EQ(window->transferItems().size(), 1u);
    // At least 80 tall, the item height the table gives for the last font size, 24.
    EXPECT_GE(window->conversationTextView()->document()->size().height(), 80);
}

// Where the text lays out the line of its (only) item, in viewport coordinates.
QRect lineOfItem(const QTextEdit& text) {
    // The object replacement character marks the item's place in the document; the cursor is
    // collapsed to its start so cursorRect gives that line.
    QTextCursor object = text.document()->find(QString(QChar::ObjectReplacementCharacter));
    object.setPosition(object.selectionStart());
    return text.cursorRect(object);
}

TEST_F(FileTransferViewTest, AnItemStaysOnItsLineOrHidesWhenTheTextIsLaidOutAgain) {
    // 30 repeats of a 16-character phrase make 480 characters per message, enough to wrap over
    // several lines.
    const std::string words =
        QString(QStringLiteral("words that wrap ")).repeated(30).toStdString();
    // Eight messages, from 100 to 93 seconds ago, come before the transfer record made at now, so
    // the item sits below long text and can scroll out of view.
    for (int at = 0; at < 8; ++at) {
        addMessage(*ann_, words, true, 100 - at);
    }
    record(true, FileTransfer::kWaiting, 2, 0, 10);
    const struct {
        const char* what;
        std::function<void(ui::Conversation&)> change;
    } cases[] = {
        {"the window narrowed", [](ui::Conversation& window) { window.resize(300, 500); }},
        {"the members' pane shown in a window that cannot grow",
         [](ui::Conversation& window) {
             // Capping the width at its current value makes the shown pane take its room from the
             // text.
             window.setMaximumWidth(window.width());
             window.toggleRightPane(false);
         }},
        {"a larger fontSize", [this](ui::Conversation&) { setDefault(defaults::kFontSize, 30); }},
    };
    for (const auto& c : cases) {
        // Each case starts from font size 18 and a new window, so earlier cases do not move this
        // one.
        setDefault(defaults::kFontSize, 18);
        auto* window =
            ui::Conversation::from(ui::Conversation::open({ann_.get()}, nullptr, false, {}));
        ASSERT_NE(window, nullptr);
        window->resize(700, 500);
        window->show();
        processEvents();
        auto& text = *window->conversationTextView();
        const auto items = window->transferItems();
        ASSERT_EQ(items.size(), 1u);
        const FileTransferView& item = *items.front();
        const auto expectOnItsLine = [&](const char* when) {
            text.viewport()->repaint();  // the text draws whatever lines are in view
            const QRect line = lineOfItem(text);
            // The item must be visible exactly when its line crosses the viewport, and hidden
            // otherwise.
            EXPECT_EQ(item.isVisible(), line.intersects(text.viewport()->rect())) << when;
            if (item.isVisible()) {
                // Allows 2 pixels horizontally and 1 vertically around the line's rectangle.
                EXPECT_NEAR(item.x(), line.x(), 2) << when;
                EXPECT_GE(item.y(), line.top() - 1) << when;
                EXPECT_LE(item.geometry().bottom(), line.bottom() + 1) << when;
            }
        };
        expectOnItsLine("shown");
        EXPECT_TRUE(item.isVisible());
        c.change(*window);
        processEvents();
        expectOnItsLine(c.what);
        // Scrolling to the end moves the line, and the item must follow or hide.
        text.verticalScrollBar()->setValue(text.verticalScrollBar()->maximum());
        expectOnItsLine(c.what);
        // Deleted windows leave deferred deletions, which run before the next case opens a window.
        delete window;
        processEvents();
    }
}

TEST_F(FileTransferViewTest, AfterARestartAWaitingOrRunningTransferShowsFailed) {
    record(true, FileTransfer::kWaiting, 3, 0, 3000);
    record(false, FileTransfer::kRunning, 2, 1, 3000);
    const auto id = ann_->userId();
    // The fixture's own reference to Ann is dropped before restart(), and Ann is looked up again
    // by id afterwards.
    ann_.reset();
    restart();
    auto ann = userList_->getUserById(id, std::nullopt);
    ASSERT_NE(ann, nullptr);
    auto* window = ui::Conversation::from(ui::Conversation::open({ann.get()}, nullptr, false, {}));
    const auto items = window->transferItems();
    ASSERT_EQ(items.size(), 2u);
    // The waiting incoming record with nothing received reads "3 files not received"; the running
    // outgoing one with 1 of 2 sent reads "1 file sent"; both read Failed.
    EXPECT_EQ(texts(*items[0]), (Texts{"3 files not received", "Failed", "", ""}));
    EXPECT_EQ(texts(*items[1]), (Texts{"1 file sent", "Failed", "", ""}));
}

// The real core: an offer sent to ourselves over 127.0.0.1 arrives as an incoming transfer,
// which the core accepts as it comes with "fileTransferAutoAccept" on; the item shows it.
class FileTransferItemTransferTest : public FileTransferViewTest {
  protected:
    void SetUp() override {
        FileTransferViewTest::SetUp();
        // The core's work runs on real_, which runUntil pumps on real time, instead of the
        // virtual-time queue.
        CoreServices::shared().mainQueue = &real_;
        setDefault(defaults::kFileTransferPath, (home_.path() / "Downloads").string());
        ann_->setIp("127.0.0.1");
        // The aliasing shared_ptr has no owner: it points at real_ without owning it, so the
        // server never deletes the fixture member.
        files_ = FILEserver::create(std::shared_ptr<Executor>(std::shared_ptr<void>(), &real_));
        // Keeps the latest incoming transfer added to any user's history; outgoing ones are
        // ignored.
        appended_ = ModelEvents::shared().observeUserHistoryAppended([this](User&, LogEntry& e) {
            auto* transfer = dynamic_cast<FileTransfer*>(&e);
            if (transfer && transfer->incoming()) {
                incoming_ = std::static_pointer_cast<FileTransfer>(transfer->shared_from_this());
            }
        });
    }

    void TearDown() override {
        // The observation ends first so no callback reaches the fixture while it is torn down.
        appended_ = {};
        // As the core does when it stops: a connection still closing (a cancelled offer's)
        // keeps its transfer alive until its report, which would come after the test.
        files_->endTransfers();
        files_.reset();
        FileTransferViewTest::TearDown();
    }

    // Pumps the loop in 0.1-second slices for up to 30 seconds of wall time, then answers done()
    // once more so callers can assert on it.
    bool runUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            real_.runUntil(done, Duration(0.1));
        }
        return done();
    }

    std::filesystem::path makeFile(const std::string& name, std::size_t size) {
        const auto path = home_.path() / "out" / name;
        std::filesystem::create_directories(path.parent_path());
        // A file of `size` bytes of 'c' under home's out folder.
        std::ofstream(path, std::ios::binary) << std::string(size, 'c');
        return path;
    }

    MainLoop real_;
    std::shared_ptr<FILEserver> files_;
    std::shared_ptr<FileTransfer> incoming_;
    ObservationToken appended_;
};

TEST_F(FileTransferItemTransferTest, ItemsShowWhatTheCoreDecidedAndDecideNothingThemselves) {
    // On before sending, so the core accepts the offer as it arrives.
    setDefault(defaults::kFileTransferAutoAccept, true);
    auto sent = files_->outgoingFiles(
        {makeFile("a.bin", 1000), makeFile("b.bin", 2000), makeFile("c.bin", 3000)}, *ann_);
    ASSERT_NE(sent, nullptr);
    FileTransferView outgoing(*sent);
    // 1000 + 2000 + 3000 gives 6000 bytes.
    EXPECT_EQ(outgoing.topString(), "Ready to send 3 files (" + ui::byteCountText(6000) + ")");
    ASSERT_TRUE(runUntil([&] { return incoming_ != nullptr; }));
    // Already running when caught: the core accepted it before any view existed.
    EXPECT_EQ(incoming_->transferState(), FileTransfer::kRunning);

    int decisions = 0;
    // Counts state changes of the incoming transfer; building the two views below must add none.
    auto states = ModelEvents::shared().observeTransferStateChanged(
        [&](FileTransfer& transfer) { decisions += &transfer == incoming_.get() ? 1 : 0; });
    FileTransferView first(*incoming_);
    EXPECT_EQ(first.topString(), "Receiving 3 files; 3 left");
    EXPECT_EQ(first.allowString(), "");
    // The history shown again in a new window: the item reads the state and decides nothing.
    FileTransferView again(*incoming_);
    EXPECT_EQ(decisions, 0);
    EXPECT_EQ(again.topString(), "Receiving 3 files; 3 left");

    // Both ends must finish before the final texts are checked.
    ASSERT_TRUE(runUntil([&] { return !incoming_->isRunning() && !sent->isRunning(); }));
    EXPECT_EQ(texts(again), (Texts{"3 files received", "Complete", "", "Open folder"}));
    EXPECT_EQ(texts(outgoing), (Texts{"3 files sent", "Complete", "", ""}));
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(incoming_->folderPath()) / "c.bin"),
              3000u);
    // Ends the count before the next offer.
    states = {};

    // An offer that came while the setting was off waits for the person, whatever the setting
    // is when an item shows it.
    setDefault(defaults::kFileTransferAutoAccept, false);
    incoming_.reset();
    auto later = files_->outgoingFiles({makeFile("d.bin", 10)}, *ann_);
    ASSERT_TRUE(runUntil([&] { return incoming_ != nullptr; }));
    setDefault(defaults::kFileTransferAutoAccept, true);
    FileTransferView waiting(*incoming_);
    real_.runPending();
    EXPECT_EQ(incoming_->transferState(), FileTransfer::kWaiting);
    EXPECT_EQ(waiting.allowString(), "Accept");
    // Cancelled directly to close the offer; waiting for the sender leaves nothing running at
    // teardown.
    incoming_->ContinueTransfer(FileTransfer::kCancelled);
    ASSERT_TRUE(runUntil([&] { return !later->isRunning(); }));
}

TEST_F(FileTransferItemTransferTest, AcceptAndCancelAreClicksOnTheLabels) {
    auto sent = files_->outgoingFiles({makeFile("a.bin", 10)}, *ann_);
    ASSERT_NE(sent, nullptr);
    ASSERT_TRUE(runUntil([&] { return incoming_ != nullptr; }));
    FileTransferView item(*incoming_);
    item.show();
    EXPECT_EQ(texts(item),
              (Texts{"1 incoming file", "(" + ui::byteCountText(10) + ")", "Accept", "Cancel"}));
    // A click on Cancel cancels the waiting transfer at once; the sender's side ends cancelled too
    // once the connection reports it.
    QTest::mouseClick(item.cancelLabel(), Qt::LeftButton);
    EXPECT_EQ(incoming_->transferState(), FileTransfer::kCancelled);
    ASSERT_TRUE(runUntil([&] { return !sent->isRunning(); }));
    EXPECT_EQ(sent->transferState(), FileTransfer::kCancelled);

    incoming_.reset();
    auto second = files_->outgoingFiles({makeFile("b.bin", 10)}, *ann_);
    ASSERT_TRUE(runUntil([&] { return incoming_ != nullptr; }));
    FileTransferView accepted(*incoming_);
    accepted.show();
    // A click on Accept starts the transfer, which then runs to completion.
    QTest::mouseClick(accepted.allowLabel(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !incoming_->isRunning() && !second->isRunning(); }));
    EXPECT_EQ(accepted.leftString(), "Complete");

    // From the keyboard: Space on the label Tab reached.
    incoming_.reset();
    auto third = files_->outgoingFiles({makeFile("c.bin", 10)}, *ann_);
    ASSERT_TRUE(runUntil([&] { return incoming_ != nullptr; }));
    FileTransferView typed(*incoming_);
    typed.show();
    QApplication::setActiveWindow(&typed);
    // After activation the focus is already on Accept, the first label in the Tab order above.
    ASSERT_EQ(QApplication::focusWidget(), typed.allowLabel());
    QTest::keyClick(typed.allowLabel(), Qt::Key_Space);
    ASSERT_TRUE(runUntil([&] { return !incoming_->isRunning() && !third->isRunning(); }));
    EXPECT_EQ(typed.leftString(), "Complete");
}

// A download folder on a full disk: the receiver's item says so and where, in the width it
// has, with the whole path and what to do in its tip.
TEST_F(FileTransferItemTransferTest, AFullDiskIsSaidWithItsFolder) {
    // A 1 MB disk; the test is skipped where it cannot be mounted.
    SmallDisk disk("size=1m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "no mount namespace of its own to mount a small disk in";
    }
    setDefault(defaults::kFileTransferPath, disk.path().string());
    setDefault(defaults::kFileTransferAutoAccept, true);
    // 2,000,000 bytes do not fit on the 1 MB disk, so the receiver fails with a full disk.
    auto sent = files_->outgoingFiles({makeFile("big.bin", 2'000'000)}, *ann_);
    ASSERT_TRUE(runUntil([&] { return incoming_ != nullptr; }));
    FileTransferView item(*incoming_);
    ASSERT_TRUE(runUntil([&] { return !incoming_->isRunning() && !sent->isRunning(); }));
    const QString folder = QString::fromStdString(disk.path().string());
    const QString whole = "The disk of " + folder + " is full";
    // At both font sizes the text is either whole or cut in the middle, and it fits the item's
    // width less 8 pixels.
    for (const int fontSize : {18, 13}) {
        SCOPED_TRACE(fontSize);
        setDefault(defaults::kFontSize, fontSize);
        const QString top = item.topString();
        EXPECT_TRUE(top == whole || (top.startsWith("The disk of /") && top.contains(u'…') &&
                                     top.endsWith(" is full")))
            << top.toStdString();
        EXPECT_LE(item.topLabel()->fontMetrics().horizontalAdvance(top), item.width() - 8);
        EXPECT_EQ(item.leftString(), "Failed");
        EXPECT_EQ(item.cancelString(), "");
        // The tip keeps the whole folder path even when the text is cut.
        EXPECT_TRUE(item.topLabel()->toolTip().contains(folder));
    }
}

TEST_F(FileTransferItemTransferTest, AFolderDroppedOnTheWindowArrivesWhole) {
    setDefault(defaults::kFileTransferAutoAccept, true);
    // Nested folders and an empty file check that the whole tree arrives, empty file included.
    const std::map<std::string, std::size_t> tree = {
        {"Docs/a.bin", 70'000}, {"Docs/sub/b.txt", 12}, {"Docs/sub/deeper/empty", 0}};
    for (const auto& [name, size] : tree) {
        makeFile(name, size);
    }
    ui::ConversationHooks hooks;
    std::shared_ptr<FileTransfer> sent;
    // The window's request to send goes to the fixture's server, and the record is kept for the
    // waits below.
    hooks.outgoingFiles = [&](const std::vector<std::filesystem::path>& paths, User& to) {
        sent = files_->outgoingFiles(paths, to);
        return sent != nullptr;
    };
    auto* window =
        ui::Conversation::from(ui::Conversation::open({ann_.get()}, nullptr, false, hooks));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((home_.path() / "out" / "Docs")))});
    // A drag enter comes before the drop, as in a real drag; the accepted drop shows that the
    // window took the folder.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    ASSERT_TRUE(drop.isAccepted());
    ASSERT_TRUE(runUntil([&] { return incoming_ != nullptr; }));
    FileTransferView item(*incoming_);  // as the receiving window shows it, accepted already
    ASSERT_TRUE(runUntil([&] { return !incoming_->isRunning() && !sent->isRunning(); }));
    EXPECT_EQ(item.leftString(), "Complete");
    for (const auto& [name, size] : tree) {
        // Each relative path, starting with Docs, must be recreated under the incoming transfer's
        // folder with the same size.
        const auto copy = std::filesystem::path(incoming_->folderPath()) / name;
        EXPECT_TRUE(std::filesystem::is_regular_file(copy)) << name;
        EXPECT_EQ(std::filesystem::file_size(copy), size) << name;
    }
}

}  // namespace
}  // namespace corvaline::testing

#include "FileTransferViewTest.moc"
