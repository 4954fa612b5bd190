/*
 * Renders one file transfer as a fixed-size item: a top line saying what is sent or received, a
 * progress bar, a status line at the bottom left, and two clickable labels for Accept and for
 * Cancel or Open folder. The view holds the transfer through a shared pointer and subscribes to
 * the model's progress, file-count and state events. Every subscriber hears about every transfer,
 * so each handler first checks that the event's transfer is this one. The font-size default sets
 * the item's size and text size. Clicks, either on a label's activated signal or as a mouse
 * release over a label's area, become ContinueTransfer calls or an opened folder.
 */
#include "ui/transfer/FileTransferView.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <algorithm>

#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/FileTransfer.h"
#include "core/model/events/ModelEvents.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/paths/Tilde.h"
#include "ui/format/ByteCounts.h"
#include "ui/format/ScreenPoints.h"

namespace corvaline::ui {

namespace {

// States the peer's or an older program's records may carry besides the engine's own.
constexpr std::int64_t kNoAnswerInTime = 2;
// Both values are tested as cases of the same switches as the FileTransfer states, which is why
// those switches convert the state to std::int64_t.
constexpr std::int64_t kNoRights = 3;

// The progress bar's steps; byte counts do not fit its integer range.
constexpr int kProgressSteps = 1000;

// Sizes and text in screen points (ui/format/ScreenPoints.h), so the text keeps its room in
// the item at any resolution: two lines of text and the bar fill the item's height.
struct ItemSize {
    int width, height, textPoints;
};

// Takes the font-size default minus 3, so a default of 13 gives {250, 45, 11}, 18 gives {300, 55,
// 12}, and any other value gives the largest size.
ItemSize itemSize(int fontSize) {
    switch (fontSize) {
        case 10:
            return {250, 45, 11};
        case 15:
            return {300, 55, 12};
        default:
            return {350, 80, 16};
    }
}

// Only a count of exactly 1 is singular; 0 and every other count read "files".
QString files(std::int64_t count) {
    return count == 1 ? FileTransferView::tr("file") : FileTransferView::tr("files");
}

QLabel* makeLabel() {
    auto* label = new QLabel;
    // Plain text keeps file and folder names from being read as rich-text markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Takes on the palette's link colour and a pointing-hand cursor, so the label looks like a link.
FocusLabel* makeClickableLabel() {
    auto* label = new FocusLabel;
    label->setCursor(Qt::PointingHandCursor);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    label->setPalette(palette);
    return label;
}

}  // namespace

// shared_from_this requires that the transfer is already owned by a std::shared_ptr. Keeping that
// pointer keeps the record alive for as long as the view exists.
FileTransferView::FileTransferView(FileTransfer& transfer, QWidget* parent)
    : QWidget(parent),
      transfer_(std::static_pointer_cast<FileTransfer>(transfer.shared_from_this())),
      top_(makeLabel()),
      left_(makeLabel()),
      allow_(makeClickableLabel()),
      cancel_(makeClickableLabel()),
      progressBar_(new QProgressBar) {
    progressBar_->setRange(0, kProgressSteps);
    progressBar_->setTextVisible(false);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setVerticalSpacing(1);
    layout->addWidget(top_, 0, 0, 1, 3);
    layout->addWidget(progressBar_, 1, 0, 1, 3);
    layout->addWidget(left_, 2, 0);
    layout->addWidget(allow_, 2, 1);
    layout->addWidget(cancel_, 2, 2);
    layout->setColumnStretch(0, 1);
    // Sets the fixed size before any text is filled in, because the folder names on the top line
    // are cut to fit width().
    updateSizes();
    connect(allow_, &FocusLabel::activated, this, &FileTransferView::accept);
    connect(cancel_, &FocusLabel::activated, this, &FileTransferView::cancelOrOpenFolder);

    fontSizeObservation_ =
        UserDefaults::standard().observe(defaults::kFontSize, [this] { updateSizes(); });
    auto& events = ModelEvents::shared();
    // The byte count passed to the handler is not used; both lines re-read the transfer itself.
    bytesObservation_ =
        events.observeTransferProgressChanged([this](FileTransfer& transfer, std::int64_t) {
            if (&transfer == transfer_.get()) {
                updateLeftString();
                updateProgress();
            }
        });
    filesObservation_ =
        events.observeTransferFilesTransferredChanged([this](FileTransfer& transfer) {
            if (&transfer == transfer_.get()) {
                updateTopString();
            }
        });
    stateObservation_ = events.observeTransferStateChanged([this](FileTransfer& transfer) {
        if (&transfer != transfer_.get()) {
            return;
        }
        updateTopString();
        updateLeftString();
        updateAllowString();
        updateCancelString();
        updateProgress();
    });
    // Fills every part once for the current state, because the observers fire only on later
    // changes.
    updateTopString();
    updateLeftString();
    updateAllowString();
    updateCancelString();
    updateProgress();
}

FileTransferView::~FileTransferView() = default;

bool FileTransferView::isIncoming() const {
    return transfer_->incoming();
}

QString FileTransferView::topString() const {
    return top_->text();
}

QString FileTransferView::leftString() const {
    return left_->text();
}

QString FileTransferView::allowString() const {
    return allow_->text();
}

QString FileTransferView::cancelString() const {
    return cancel_->text();
}

void FileTransferView::updateTopString() {
    const auto state = transfer_->transferState();
    // Only a failed transfer, or one with no folder, can carry a failure that comes with its own
    // text and tip; each of those cases returns here.
    if (state == FileTransfer::kFailed || state == FileTransfer::kNoFolder) {
        const std::string folder = transfer_->failureFolder();
        switch (transfer_->failure()) {
            case FileTransfer::Failure::kDiskFull:
                showFolderProblem(tr("The disk of %1 is full"),
                                  tr("The disk that holds %1 is full. Make room on it, or choose "
                                     "another folder for received files in the settings."),
                                  folder);
                return;
            case FileTransfer::Failure::kNoAccess:
                showFolderProblem(tr("No access to %1"),
                                  tr("%1 may not be written. Choose another folder for received "
                                     "files in the settings."),
                                  folder);
                return;
            case FileTransfer::Failure::kFileChanged:
                showReason(tr("The file changed while it was sent"),
                           tr("It was written to while it was read, so it would have arrived "
                              "part old, part new. Send it again."));
                return;
            case FileTransfer::Failure::kReceiverRefused:
                showReason(tr("The recipient could not store the file"),
                           tr("The recipient's computer does not say why (a full disk, or a "
                              "folder it may not write)."));
                return;
            case FileTransfer::Failure::kStoppedBySender:
                showReason(tr("The sender stopped before the end"),
                           tr("The sender's computer does not say why (its person cancelled, "
                              "or a file changed while it was sent)."));
                return;
            case FileTransfer::Failure::kUnknown:
            case FileTransfer::Failure::kDeclined:  // the offer's: shown as a cancelled one
                break;
        }
    }
    // Clears any tip left over from an earlier failure before the generic text or a sent-folder
    // line replaces it.
    top_->setToolTip(QString());
    if (showSentFolder(state)) {
        return;
    }
    const bool incoming = isIncoming();
    const std::int64_t number = transfer_->filesNumber();
    const std::int64_t transferred = transfer_->filesTransferred();
    QString text;
    switch (std::int64_t(state)) {
        case FileTransfer::kCancelled:
        case FileTransfer::kFailed:
            // With 3 files offered and none transferred, an outgoing transfer reads "3 files not
            // sent". With 2 transferred it falls through and reads "2 files sent".
            if (transferred == 0) {
                // A declined or cancelled offer: what was offered, not "0 files".
                text = (incoming ? tr("%1 %2 not received") : tr("%1 %2 not sent"))
                           .arg(number)
                           .arg(files(number));
                break;
            }
            [[fallthrough]];
        case FileTransfer::kComplete:
            text = (incoming ? tr("%1 %2 received") : tr("%1 %2 sent"))
                       .arg(transferred)
                       .arg(files(transferred));
            break;
        case FileTransfer::kRunning:
            // With 5 files and 2 transferred, this reads "Sending 5 files; 3 left".
            text = (incoming ? tr("Receiving %1 %2; %3 left") : tr("Sending %1 %2; %3 left"))
                       .arg(number)
                       .arg(files(number))
                       .arg(number - transferred);
            break;
        case kNoAnswerInTime:
            text =
                incoming ? tr("Response not given on time") : tr("Response not received on time");
            break;
        case kNoRights:
            text = tr("Recipient has no rights to accept files");
            break;
        case FileTransfer::kNoFolder:
            text = incoming ? tr("No access to selected folder")
                            : tr("Recipient has no access to selected folder");
            break;
        case FileTransfer::kWaiting:
            text = incoming ? tr("%1 incoming %2").arg(number).arg(files(number))
                            : tr("Ready to send %1 %2 (%3)")
                                  .arg(number)
                                  .arg(files(number))
                                  .arg(byteCountText(transfer_->filesTotalSize()));
            break;
        default:
            break;
    }
    top_->setText(text);
}

void FileTransferView::showFolderProblem(const QString& text, const QString& tip,
                                         const std::string& folder) {
    // The folder takes what room the line has, its whole path in the tip.
    showFitted([&text](const QString& path) { return text.arg(path); },
               QString::fromStdString(abbreviateWithTilde(folder)));
    top_->setToolTip(tip.arg(QString::fromStdString(folder)));
}

// Applies only to outgoing transfers that name a folder, and only in the waiting, running,
// cancelled, failed and complete states. Any other case returns false so that updateTopString
// writes its file-count text instead.
bool FileTransferView::showSentFolder(std::int64_t state) {
    const QString name = QString::fromStdString(transfer_->sentFolderName());
    if (isIncoming() || name.isEmpty()) {
        return false;
    }
    const std::int64_t number = transfer_->filesNumber();
    const std::int64_t transferred = transfer_->filesTransferred();
    // Captures the text and the count by value, so the lambda it returns stays valid after this
    // scope ends.
    const auto with = [](const QString& text, std::int64_t count) {
        return [text, count](const QString& shown) {
            return text.arg(shown, QString::number(count), files(count));
        };
    };
    std::function<QString(const QString&)> fill;
    switch (state) {
        case FileTransfer::kWaiting:
            fill = [&](const QString& shown) {
                return tr("Ready to send folder “%1” (%2 %3, %4)")
                    .arg(shown, QString::number(number), files(number),
                         byteCountText(transfer_->filesTotalSize()));
            };
            break;
        case FileTransfer::kRunning:
            fill = with(tr("Sending folder “%1”; %2 %3 left"), number - transferred);
            break;
        case FileTransfer::kCancelled:
        case FileTransfer::kFailed:
            fill = transferred == 0 ? with(tr("Folder “%1” not sent (%2 %3)"), number)
                                    : with(tr("Folder “%1”: %2 %3 sent"), transferred);
            break;
        case FileTransfer::kComplete:
            fill = with(tr("Folder “%1” sent (%2 %3)"), transferred);
            break;
        default:
            return false;
    }
    showFitted(fill, name);
    return true;
}

// Measures the line with an empty name to find what the rest of the text takes up. The name then
// gets whatever width remains. For a width of 250, margins of 4 and 4, and 150 pixels of other
// text, the name is elided in the middle to 92 pixels. A negative room is clamped to 0.
void FileTransferView::showFitted(const std::function<QString(const QString&)>& fill,
                                  const QString& name) {
    const QMargins margins = layout()->contentsMargins();
    const QFontMetrics metrics = top_->fontMetrics();
    const int room =
        width() - margins.left() - margins.right() - metrics.horizontalAdvance(fill(QString()));
    top_->setText(fill(metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 0))));
}

void FileTransferView::showReason(const QString& text, const QString& tip) {
    top_->setText(text);
    top_->setToolTip(tip);
}

void FileTransferView::updateLeftString() {
    QString text;
    switch (std::int64_t(transfer_->transferState())) {
        case FileTransfer::kCancelled:
            text = transfer_->failure() == FileTransfer::Failure::kDeclined ? tr("Declined")
                                                                            : tr("Canceled");
            break;
        case FileTransfer::kRunning:
            // The bytes left never go below 0, even when more bytes have been counted than the
            // total.
            text = tr("%1 left...")
                       .arg(byteCountText(std::max<std::int64_t>(
                           transfer_->filesTotalSize() - transfer_->bytesReceived(), 0)));
            break;
        case kNoAnswerInTime:
            text = tr("Timed out");
            break;
        case kNoRights:
        case FileTransfer::kNoFolder:
        case FileTransfer::kFailed:
            text = tr("Failed");
            break;
        case FileTransfer::kWaiting:
            text = isIncoming() ? tr("(%1)").arg(byteCountText(transfer_->filesTotalSize()))
                                : tr("Waiting...");
            break;
        case FileTransfer::kComplete:
            text = tr("Complete");
            break;
        default:
            break;
    }
    // Setting the text only when it differs avoids relayouts on every progress event.
    if (text != left_->text()) {
        left_->setText(text);
    }
}

void FileTransferView::updateAllowString() {
    // Only an incoming transfer that is still waiting can be accepted; otherwise the label is
    // empty.
    const QString text = isIncoming() && transfer_->transferState() == FileTransfer::kWaiting
                             ? tr("Accept")
                             : QString();
    if (text != allow_->text()) {
        allow_->setText(text);
        // Whether the label can be reached follows whether it shows any text.
        allow_->setReachable(!text.isEmpty());
    }
}

void FileTransferView::updateCancelString() {
    QString text;
    const auto state = transfer_->transferState();
    if (state == FileTransfer::kRunning || state == FileTransfer::kWaiting) {
        text = tr("Cancel");
    } else if (state == FileTransfer::kComplete && isIncoming()) {
        text = tr("Open folder");
    }
    if (text != cancel_->text()) {
        cancel_->setText(text);
        cancel_->setReachable(!text.isEmpty());
    }
}

void FileTransferView::updateProgress() {
    const std::int64_t total = transfer_->filesTotalSize();
    const bool complete = transfer_->transferState() == FileTransfer::kComplete;
    // A transfer with a total of zero or less has no ratio, so the bar is either full when
    // complete or empty otherwise.
    if (total <= 0) {
        progressBar_->setValue(complete ? kProgressSteps : 0);
        return;
    }
    // A completed record reads a little more than its total after a restart.
    const std::int64_t done =
        complete ? total : std::clamp<std::int64_t>(transfer_->bytesReceived(), 0, total);
    // Scales to the bar's 1000 steps in 64-bit arithmetic: 250 of 1000 bytes gives 250.
    progressBar_->setValue(int(done * kProgressSteps / total));
}

void FileTransferView::updateSizes() {
    fontSize_ = int(UserDefaults::standard().integerForKey(defaults::kFontSize)) - 3;
    const ItemSize size = itemSize(fontSize_);
    setFont(withScreenPoints(font(), size.textPoints));
    // A height of 80 gives a bar 10 pixels high; the bar is never lower than 4.
    progressBar_->setFixedHeight(std::max(4, size.height / 8));
    setFixedSize(size.width, size.height);
    updateTopString();  // a path in it is cut to the item's width
    emit sizeChanged();
}

void FileTransferView::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from propagating to the parent widget.
    event->accept();
}

// Hit-tests the labels' geometry in this widget's coordinates and skips empty labels, so a hidden
// action cannot be clicked; where both labels qualify, cancel wins.
void FileTransferView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const auto shows = [&at](const QLabel* label) {
        return !label->text().isEmpty() && label->geometry().contains(at);
    };
    if (shows(cancel_)) {
        cancelOrOpenFolder();
    } else if (shows(allow_)) {
        accept();
    }
    event->accept();
}

void FileTransferView::accept() {
    transfer_->ContinueTransfer(FileTransfer::kRunning);
}

void FileTransferView::cancelOrOpenFolder() {
    if (transfer_->transferState() == FileTransfer::kComplete) {
        // Completion turns the cancel label into Open folder, so the same action opens the
        // transfer's folder instead of cancelling.
        openFolder(window(), QString::fromStdString(transfer_->folderPath()), openFolder_);
    } else {
        transfer_->ContinueTransfer(FileTransfer::kCancelled);
    }
}

}  // namespace corvaline::ui
