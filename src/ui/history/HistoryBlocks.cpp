/*
 * Lays out history entries as shaded paragraphs in a QTextDocument, writing through a QTextCursor
 * inside a single edit block. empty_, topShade_ and bottomShade_ record the shades of the
 * outermost blocks. prepend uses them to choose the first new shade so that the oldest new block
 * differs from the old top, and append does the same so the first new block differs from the old
 * bottom. Formats are made again from the current palette and the font captured at construction
 * for every write, so blocks already written keep their colours. plainText reads the document back
 * without the link labels.
 */
#include "ui/history/HistoryBlocks.h"

#include <QApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include "core/model/entities/FileTransfer.h"
#include "core/model/entities/Message.h"
#include "core/model/entities/SystemMessage.h"
#include "ui/format/ByteCounts.h"
#include "ui/format/DateText.h"

namespace corvaline::ui {
namespace {

// The gap between a block's text and the edge of its shading, on both the left and the right.
constexpr qreal kPadding = 5.0;

// Strings are translated in the "HistoryViewer" context.
QString tr(const char* text) {
    return QCoreApplication::translate("HistoryViewer", text);
}

QString timeText(const LogEntry& entry) {
    // forceDay is set so every header carries its date, even for today's entries.
    return DateText::formatDate(entry.time(), true);
}

// An entry is one shaded paragraph: the line breaks of its text stay breaks within it. Fewer,
// longer paragraphs keep the text's structures small enough to grow without a stall.
QString oneParagraph(const std::string& text) {
    QString lines = QString::fromStdString(text);
    // "\r\n" is replaced first so it becomes a single break; otherwise "a\r\nb" would get two.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // QTextCursor::insertText turns "\n" and U+2029 into new blocks, so they become line
    // separators and the entry stays in a single paragraph.
    for (const QChar end : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::ParagraphSeparator)}) {
        lines.replace(end, QChar(QChar::LineSeparator));
    }
    return lines;
}

QString direction(const LogEntry& entry) {
    const auto* message = dynamic_cast<const Message*>(&entry);
    if (message && message->mass()) {
        return entry.incoming() ? tr("Incoming Broadcast") : tr("Outgoing Broadcast");
    }
    return entry.incoming() ? tr("Incoming") : tr("Outgoing");
}

}  // namespace

HistoryBlocks::HistoryBlocks(QTextDocument& document)
    : document_(document), font_(QApplication::font()) {}

bool HistoryBlocks::isShown(const LogEntry& entry) {
    const auto* transfer = dynamic_cast<const FileTransfer*>(&entry);
    return !transfer || transfer->transferState() == FileTransfer::kComplete;
}

QString HistoryBlocks::plainText(const QTextDocument& document) {
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString line;
        bool linkLeftOut = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor()) {
                linkLeftOut = true;
            } else {
                line += fragment.text();
            }
        }
        // A transfer's size line ends in a line separator before its link. Once the link is
        // dropped, that separator would leave a trailing blank line.
        if (linkLeftOut && line.endsWith(QChar(QChar::LineSeparator))) {
            line.chop(1);  // the break that led to the link
        }
        line.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
        lines.append(line);
    }
    // Each block becomes one line, so the empty blocks between entries become empty lines.
    return lines.join(QLatin1Char('\n'));
}

void HistoryBlocks::clear() {
    document_.clear();
    // Resetting empty_ makes the next write behave like a first one, starting shaded.
    empty_ = true;
}

int HistoryBlocks::prepend(const std::vector<std::shared_ptr<LogEntry>>& newestFirst) {
    if (empty_) {
        // With no blocks yet there is nothing above to match, so prepending is the same as
        // appending.
        return append(newestFirst);
    }
    int shown = 0;
    for (const auto& entry : newestFirst) {
        // Counting first lets the first shade be chosen so that the last (oldest) new block
        // differs from the old top. For example, 2 shown with a shaded top gives shaded, then
        // unshaded; 3 shown gives unshaded, shaded, unshaded.
        shown += isShown(*entry);
    }
    // With nothing to show, the document is left as it was, with no stray empty line.
    if (shown == 0) {
        return 0;
    }
    // An empty line of its own on top, the blocks already there untouched below it; the
    // oldest of the new blocks meets the block that was on top.
    QTextCursor top(&document_);
    top.beginEditBlock();
    // The new empty block is inserted at position 0; setPosition(0) then places the cursor in it,
    // above the old top.
    top.insertBlock(top.blockFormat(), top.charFormat());
    top.setPosition(0);
    const bool firstShade = (shown % 2 == 0) ? topShade_ : !topShade_;
    // afterBlocks is false because the first entry goes into the new empty block itself.
    write(top, newestFirst, firstShade, false);
    top.insertBlock(QTextBlockFormat());  // the empty line between the old and the new
    top.endEditBlock();
    topShade_ = firstShade;
    return shown;
}

int HistoryBlocks::append(const std::vector<std::shared_ptr<LogEntry>>& newestFirst) {
    QTextCursor end(&document_);
    end.movePosition(QTextCursor::End);
    // When appending to existing blocks, the first new block takes the shade opposite to the
    // lowest block; an empty document starts shaded.
    const bool firstShade = empty_ ? true : !bottomShade_;
    end.beginEditBlock();  // one change for the layout, not one per line
    const int shown = write(end, newestFirst, firstShade, !empty_);
    end.endEditBlock();
    // When nothing is shown, the state is unchanged and empty_ stays true.
    if (shown > 0) {
        if (empty_) {
            topShade_ = firstShade;
        }
        // For example, 3 shown starting shaded gives shaded, unshaded, shaded, so the bottom block
        // is shaded.
        bottomShade_ = (shown % 2 == 1) ? firstShade : !firstShade;
        empty_ = false;
    }
    return shown;
}

int HistoryBlocks::write(QTextCursor& cursor,
                         const std::vector<std::shared_ptr<LogEntry>>& newestFirst, bool firstShade,
                         bool afterBlocks) {
    prepareFormats();
    int shown = 0;
    bool shade = firstShade;
    for (const auto& entry : newestFirst) {
        if (!isShown(*entry)) {
            continue;
        }
        if (afterBlocks || shown > 0) {
            // Both new blocks have the default, unshaded format: the first is the empty line, and
            // writeEntry shades the second.
            cursor.insertBlock(QTextBlockFormat());  // the empty line that ends an entry
            cursor.insertBlock(QTextBlockFormat());
        }
        writeEntry(cursor, *entry, shade);
        shade = !shade;
        ++shown;
    }
    return shown;
}

void HistoryBlocks::writeEntry(QTextCursor& cursor, const LogEntry& entry, bool shade) {
    // The shade is applied to the block the cursor is already in, which may be the empty block
    // made for it.
    cursor.setBlockFormat(formats_.block[shade ? 1 : 0]);
    const auto* message = dynamic_cast<const Message*>(&entry);
    const auto* transfer = dynamic_cast<const FileTransfer*>(&entry);
    // An entry that is neither a message, a transfer nor a system line still gets a header, with
    // empty text.
    if (!message && !transfer) {
        const auto* line = dynamic_cast<const SystemMessage*>(&entry);
        cursor.insertText(QStringLiteral("%1 - %2").arg(
                              timeText(entry), oneParagraph(line ? line->text() : std::string())),
                          formats_.header);
        return;
    }
    // The header ends in a line separator, so the body begins on a new line within the same
    // paragraph.
    cursor.insertText(
        QStringLiteral("%1 (%2) %3:%4")
            .arg(timeText(entry), direction(entry), QString::fromStdString(entry.senderName()),
                 QChar(QChar::LineSeparator)),
        formats_.header);
    if (message) {
        cursor.insertText(oneParagraph(message->message()), formats_.body);
        return;
    }
    const auto files = transfer->filesNumber();
    cursor.insertText(
        QStringLiteral("%1 %2 (%3)%4")
            .arg(files)
            .arg(files == 1 ? tr("file") : tr("files"), byteCountText(transfer->filesTotalSize()),
                 QChar(QChar::LineSeparator)),
        formats_.body);
    // The shared link format is copied so that this transfer's href stays on its own link only.
    QTextCharFormat link = formats_.link;
    link.setAnchorHref(
        QUrl::fromLocalFile(QString::fromStdString(transfer->folderPath())).toString());
    cursor.insertText(tr("Open Folder"), link);
}

void HistoryBlocks::prepareFormats() {
    const QPalette palette = QApplication::palette();
    // Index 0 is the base colour and index 1 the alternate base, matching shade false and true.
    for (int shade = 0; shade < 2; ++shade) {
        QTextBlockFormat& block = formats_.block[shade];
        block = QTextBlockFormat();
        block.setBackground(shade ? palette.alternateBase() : palette.base());
        block.setLeftMargin(kPadding);
        block.setRightMargin(kPadding);
    }
    formats_.header = QTextCharFormat();
    formats_.header.setFont(font_);
    formats_.header.setForeground(Qt::gray);
    formats_.body = QTextCharFormat();
    formats_.body.setFont(font_);
    formats_.body.setForeground(palette.text());
    // The link starts from the body's font and differs only in being an anchor, its colour and its
    // underline.
    formats_.link = formats_.body;
    formats_.link.setAnchor(true);
    formats_.link.setForeground(palette.link());
    formats_.link.setFontUnderline(true);
}

}  // namespace corvaline::ui
