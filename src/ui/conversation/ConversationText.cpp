/*
 * Appends a conversation's history to the end of a read-only QTextEdit through text cursors.
 * addEntry picks addMessage, addFileTransfer or addSystemMessage by the entry's dynamic class, and
 * each writes through addText (a transfer's item is inserted directly after its header). addText
 * keeps lastLineIsStatusAndItPos_ so that a run of status lines ends up as one line: each new
 * status removes the previous one while no other kind of line has come since. updateParagraphs
 * builds the paragraph and character formats addText uses; clear() empties the view and the
 * transfer items together.
 */
#include "ui/conversation/ConversationText.h"

#include <QApplication>
#include <QPalette>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/FileTransfer.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/SystemMessage.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/conversation/LinkedText.h"
#include "ui/format/DateText.h"
#include "ui/format/ScreenPoints.h"
#include "ui/transfer/TransferItems.h"

namespace corvaline::ui {

namespace {

// Milliseconds since the epoch; any finer part of the Date is truncated.
QDateTime toQDateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// Kinds whose line starts with "time - ".
bool hasTimeStamp(LineKind kind) {
    return kind == LineKind::System || kind == LineKind::Header || kind == LineKind::SystemError;
}

// Message text and headers do not scroll here; a caller adding many entries scrolls once
// afterwards.
bool scrollsToEnd(LineKind kind) {
    return kind == LineKind::Status || kind == LineKind::System || kind == LineKind::SystemError;
}

}  // namespace

// The font is taken from the view at construction, so the formats exist before the first addText.
ConversationText::ConversationText(QTextEdit& view) : view_(view), items_(new TransferItems(view)) {
    updateParagraphs(view.font());
}

void ConversationText::updateParagraphs(const QFont& font) {
    const double size = screenPoints(font);
    baseParagraph_ = QTextBlockFormat();
    // The extra line height scales with the font: a 12-point font adds 2 points between lines.
    baseParagraph_.setLineHeight(size / 6.0, QTextBlockFormat::LineDistanceHeight);
    fileParagraph_ = baseParagraph_;
    // The left margin equals the font size; message text and transfer items use this paragraph.
    fileParagraph_.setLeftMargin(size);
    fileParagraph_.setTextIndent(0);

    attributesBlack_ = QTextCharFormat();
    attributesBlack_.setFont(font);
    // Black follows the palette's text colour; grey and red are fixed colours.
    attributesBlack_.setForeground(view_.palette().color(QPalette::Text));
    attributesGray_ = QTextCharFormat();
    attributesGray_.setFont(font);
    attributesGray_.setForeground(Qt::gray);
    attributesRed_ = attributesGray_;
    attributesRed_.setForeground(Qt::red);
    scrollToEnd();
}

void ConversationText::addText(const QString& text, LineKind kind, std::optional<Date> time) {
    QTextDocument& document = *view_.document();
    const bool empty = document.isEmpty();
    // A new block is needed unless the document is empty. A status line replacing one that began
    // at position 0 is also written into the first block. The status line's start recorded at 0
    // means it is the document's first line.
    const bool separated =
        kind == LineKind::Status ? !empty && lastLineIsStatusAndItPos_ != 0 : !empty;
    QString line;
    if (hasTimeStamp(kind)) {
        const bool forceDay = UserDefaults::standard().boolForKey(defaults::kDisplayTime);
        line = QStringLiteral("%1 - ").arg(
            DateText::format(time ? std::optional(toQDateTime(*time)) : std::nullopt, forceDay));
    }
    line += text;

    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // One edit for the whole line: the document lays its paragraph out again after each edit,
    // and a message full of links would otherwise be laid out once a link.
    cursor.beginEditBlock();
    if (kind == LineKind::Status) {
        // Example: the document holds "Hi" and a status arrives, so position 2 is recorded and a
        // block inserted. The next status removes from 2 to the end, back to "Hi", and inserts its
        // block again.
        if (lastLineIsStatusAndItPos_ >= 0 && lastLineIsStatusAndItPos_ < cursor.position()) {
            cursor.setPosition(lastLineIsStatusAndItPos_);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else if (lastLineIsStatusAndItPos_ < 0) {
            // Only the first status of a run records where it starts; later ones reuse that
            // position.
            lastLineIsStatusAndItPos_ = cursor.position();
        }
    } else {
        // Any other kind ends the run, so the next status is appended instead of replacing
        // anything.
        lastLineIsStatusAndItPos_ = -1;
    }

    const QTextBlockFormat& paragraph =
        kind == LineKind::MessageText ? fileParagraph_ : baseParagraph_;
    const QTextCharFormat& style = kind == LineKind::MessageText   ? attributesBlack_
                                   : kind == LineKind::SystemError ? attributesRed_
                                                                   : attributesGray_;
    // The first line goes into the document's existing empty block, so no blank line is left above
    // it.
    if (separated) {
        cursor.insertBlock(paragraph, style);
    } else {
        cursor.setBlockFormat(paragraph);
        cursor.setBlockCharFormat(style);
    }
    insertLinkedText(cursor, line, style);
    cursor.endEditBlock();
    if (scrollsToEnd(kind)) {
        scrollToEnd();
    }
}

void ConversationText::addEntry(LogEntry& entry) {
    // The casts are tried in this order; an entry of any other class adds nothing.
    if (const auto* message = dynamic_cast<const Message*>(&entry)) {
        addMessage(*message);
    } else if (auto* transfer = dynamic_cast<FileTransfer*>(&entry)) {
        addFileTransfer(*transfer);
    } else if (const auto* line = dynamic_cast<const SystemMessage*>(&entry)) {
        addSystemMessage(*line);
    }
}

void ConversationText::addMessage(const Message& message) {
    QString label;
    // Both flags give the combined label; a message with neither flag gets a header of just
    // "sender:".
    if (message.offline() && message.mass()) {
        label = QApplication::translate("Conversation", "Broadcast offline message");
    } else if (message.offline()) {
        label = QApplication::translate("Conversation", "Offline message");
    } else if (message.mass()) {
        label = QApplication::translate("Conversation", "Broadcast message");
    }
    const QString header = QStringLiteral("%1%2:").arg(
        QString::fromStdString(message.senderName()),
        label.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(label));
    addText(header, LineKind::Header, message.time());
    addText(QString::fromStdString(message.message()), LineKind::MessageText);
}

// The header's addText has already ended any status run. The item's block is inserted after it
// without scrolling.
FileTransferView* ConversationText::addFileTransfer(FileTransfer& transfer) {
    addText(QString::fromStdString(transfer.senderName()), LineKind::Header, transfer.time());
    QTextCursor cursor(view_.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock(fileParagraph_);
    return items_->insert(cursor, transfer);
}

std::vector<FileTransferView*> ConversationText::transferItems() const {
    return items_->items();
}

void ConversationText::addSystemMessage(const SystemMessage& line) {
    addText(QString::fromStdString(line.text()),
            line.error() ? LineKind::SystemError : LineKind::System, line.time());
}

void ConversationText::clear() {
    view_.clear();
    items_->clear();
    // Reset so the next status line does not try to remove text at a position from the old
    // document.
    lastLineIsStatusAndItPos_ = -1;
}

void ConversationText::scrollToEnd() {
    auto* bar = view_.verticalScrollBar();
    // The maximum is whatever the scroll bar has at the time of the call.
    bar->setValue(bar->maximum());
}

}  // namespace corvaline::ui
