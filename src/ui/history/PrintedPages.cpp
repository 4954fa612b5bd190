/*
 * Lays out a copy of a text document for one paint device and page layout, then paints it page by
 * page with a header and a footer. The constructor clones the document and, when Symbola is
 * installed, gives that family to characters the fragment's own font lacks but Symbola has. It
 * records the remaining characters that the desktop's fallback cannot print either, then sizes the
 * copy's pages to the body rectangle. paint shifts the painter so that page index's slice of the
 * one continuous layout falls into the body, then draws the header and the footer in the margins.
 */
#include "ui/history/PrintedPages.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "ui/format/DateText.h"

namespace corvaline::ui {

namespace {

// The header and footer: small print, well inside margins of 20 points.
constexpr qreal kHeaderPoints = 8.0;

// An outline font with most emoji and symbols (Debian's fonts-symbola).
const QString kPrintableSymbols = QStringLiteral("Symbola");

// Marks, joiners, variation selectors and skin-tone modifiers draw nothing of their own.
bool drawsNothingAlone(char32_t character) {
    // The Unicode general category decides: such characters need no glyph, so they are never
    // checked against fonts.
    switch (QChar::category(character)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Symbol_Modifier:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
            return true;
        default:
            return false;
    }
}

// A font whose glyphs are pictures (colour emoji): a PDF or a printer gets none of them.
bool isBitmapFont(const QRawFont& font) {
    // CBDT and sbix are the font tables that hold colour bitmap glyphs; either one marks the font
    // as a bitmap font.
    return !font.fontTable("CBDT").isEmpty() || !font.fontTable("sbix").isEmpty();
}

// Whether the character, in `font` with the desktop's fallbacks, comes out on `device`.
bool printsWith(char32_t character, const QFont& font, QPaintDevice& device) {
    // Laying the character out alone lets Qt apply the same font fallback for the device as when
    // the page is drawn.
    QTextLayout layout(QString::fromUcs4(&character, 1), font, &device);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    for (const auto& run : runs) {
        const auto glyphs = run.glyphIndexes();
        if (isBitmapFont(run.rawFont()) ||
            std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end()) {
            return false;
        }
    }
    // No glyph run at all means nothing would be drawn.
    return !runs.isEmpty();
}

}  // namespace

PrintedPages::PrintedPages(const QTextDocument& text, QPaintDevice& device,
                           const QPageLayout& layout, const QString& title,
                           const QDateTime& printedAt)
    : text_(text.clone()),
      device_(device),
      paper_(layout.fullRectPixels(device.logicalDpiX())),
      body_(paper_.marginsRemoved(layout.marginsPixels(device.logicalDpiX()).toMarginsF())),
      title_(title),
      printedAt_(DateText::format(printedAt, true)) {
    // Runs before the layout is set up, so the font changes are part of the layout that the pages
    // use.
    useFontsThatPrint();
    // The margins are the layout's alone: the copy adds none of its own.
    text_->setDocumentMargin(0.0);
    // Laying out for the device makes the font metrics match the printer's resolution rather than
    // the screen's.
    text_->documentLayout()->setPaintDevice(&device);
    // setPageSize splits the layout into pages of the body's height, which count and paint rely
    // on.
    text_->setPageSize(body_.size());
    headerFont_.setPointSizeF(kHeaderPoints);
}

void PrintedPages::useFontsThatPrint() {
    const QRawFont symbols = QRawFont::fromFont(QFont(kPrintableSymbols));
    // QRawFont::fromFont may give a substitute when Symbola is missing, so the family name is
    // compared too.
    const bool haveSymbols = symbols.isValid() && symbols.familyName() == kPrintableSymbols;
    std::map<QString, QRawFont> ownFonts;           // by the font's key
    std::set<std::pair<QString, char32_t>> looked;  // at the desktop's fallbacks
    std::vector<std::pair<int, int>> toSymbols;     // positions and lengths in the text
    for (QTextBlock block = text_->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // resolve fills unset properties from the document's default font, so the key is that
            // of the font the fragment is drawn with.
            const QFont font = fragment.charFormat().font().resolve(text_->defaultFont());
            auto own = ownFonts.find(font.key());
            if (own == ownFonts.end()) {
                own = ownFonts.emplace(font.key(), QRawFont::fromFont(font)).first;
            }
            const QString text = fragment.text();
            for (int at = 0, length = 1; at < text.size(); at += length) {
                // A lone surrogate is taken as one unit by itself.
                const bool pair = text[at].isHighSurrogate() && at + 1 < text.size() &&
                                  text[at + 1].isLowSurrogate();
                length = pair ? 2 : 1;
                const char32_t character =
                    pair ? QChar::surrogateToUcs4(text[at], text[at + 1]) : text[at].unicode();
                if (drawsNothingAlone(character) || own->second.supportsCharacter(character)) {
                    continue;
                }
                if (haveSymbols && symbols.supportsCharacter(character)) {
                    // Adjacent characters merge into one range: two emoji of 2 units each at
                    // positions 10 and 12 become (10, 4).
                    const int position = fragment.position() + at;
                    if (!toSymbols.empty() &&
                        toSymbols.back().first + toSymbols.back().second == position) {
                        toSymbols.back().second += length;
                    } else {
                        toSymbols.emplace_back(position, length);
                    }
                    continue;
                }
                const QString alone = QString::fromUcs4(&character, 1);
                // looked keeps the costly fallback check to one per font and character;
                // unprintable_ holds each character once, even across fonts.
                if (looked.emplace(font.key(), character).second &&
                    !printsWith(character, font, device_) && !unprintable_.contains(alone)) {
                    unprintable_.append(alone);
                }
            }
        }
    }
    // The format sets only the family list, so merging keeps each range's size, weight and colour.
    QTextCharFormat symbolFont;
    symbolFont.setFontFamilies(QStringList{kPrintableSymbols});
    QTextCursor cursor(text_.get());
    // The formats are merged after the walk, so the block iteration never meets fragments that the
    // merging split.
    for (const auto& [position, length] : toSymbols) {
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(symbolFont);
    }
}

PrintedPages::~PrintedPages() = default;

int PrintedPages::count() const {
    return text_->pageCount();
}

void PrintedPages::paint(QPainter& painter, int index) const {
    painter.save();
    // The document is one tall layout cut by height: with a 700-pixel body, index 1 covers y 700
    // to 1400.
    const QRectF shown(0.0, index * body_.height(), body_.width(), body_.height());
    // The translation moves that slice to the body's top-left corner on the paper.
    painter.translate(body_.left(), body_.top() - shown.top());
    painter.setClipRect(shown);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = shown;
    context.palette.setColor(QPalette::Text, Qt::black);  // whatever the desktop's colours
    text_->documentLayout()->draw(&painter, context);
    painter.restore();

    painter.save();
    // Binding the font to the device maps its point size to the device's pixels.
    const QFont font(headerFont_, &device_);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRectF header(body_.left(), paper_.top(), body_.width(), body_.top() - paper_.top());
    const QRectF footer(body_.left(), body_.bottom(), body_.width(),
                        paper_.bottom() - body_.bottom());
    const QFontMetricsF metrics(font, &device_);
    const qreal dateWidth = metrics.horizontalAdvance(printedAt_);
    const qreal gap = metrics.horizontalAdvance(QStringLiteral("    "));
    // The name comes from the network: drawn as plain text, cut short before the date.
    const QString title =
        metrics.elidedText(title_, Qt::ElideRight, std::max(0.0, body_.width() - dateWidth - gap));
    painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, printedAt_);
    painter.drawText(footer, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     tr("Page %1 of %2").arg(index + 1).arg(count()));
    painter.restore();
}

}  // namespace corvaline::ui
