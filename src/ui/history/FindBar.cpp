/*
 * A find bar over a QTextEdit, with the searching itself done by TextSearch on the edit's
 * document. Typing searches again from where the current match starts, while Return, Shift+Return
 * and the arrow buttons step through matches and wrap around the ends. missing_ holds the last
 * pattern that found nothing, so any later pattern containing it is answered at once; any edit of
 * the document clears it. The highlights are rebuilt for the visible stretch only: after each
 * search, on scrolling, and one event-loop turn after the viewport is resized.
 */
#include "ui/history/FindBar.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "ui/history/TextSearch.h"

namespace corvaline::ui {

FindBar::FindBar(QTextEdit& text, QWidget* parent)
    : QWidget(parent),
      text_(text),
      search_(new TextSearch(*text.document(), this)),
      field_(new QLineEdit),
      status_(new QLabel) {
    field_->setPlaceholderText(tr("Find"));
    field_->setClearButtonEnabled(true);
    auto* previous = new QToolButton;
    previous->setArrowType(Qt::UpArrow);
    previous->setToolTip(tr("Previous"));
    auto* next = new QToolButton;
    next->setArrowType(Qt::DownArrow);
    next->setToolTip(tr("Next"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(field_, 1);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(status_);
    // The field's keys pass through eventFilter first, so Escape can be taken there before the
    // window sees it.
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, &FindBar::patternChanged);
    // Return reads the Shift modifier at the moment it is pressed, so Shift+Return steps backward.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) {
            findPrevious();
        } else {
            findNext();
        }
    });
    connect(previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(next, &QToolButton::clicked, this, &FindBar::findNext);
    // Once the text has changed, it may now hold the remembered missing pattern, so the pattern
    // has to be searched for again.
    connect(text.document(), &QTextDocument::contentsChanged, this, [this] { missing_.clear(); });
    // Highlights cover what is in view, so they follow the view: its scrolling, and its size
    // (once the text has been laid out again for it).
    connect(text.verticalScrollBar(), &QScrollBar::valueChanged, this, &FindBar::highlight);
    text.viewport()->installEventFilter(this);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    // Several resizes in one event-loop turn lead to a single deferred highlight. Deferring it
    // lets the text be laid out for the new width before cursorForPosition is asked for positions.
    if (event->type() == QEvent::Resize && watched == text_.viewport() && !highlightPending_) {
        highlightPending_ = true;
        QTimer::singleShot(0, this, [this] {
            highlightPending_ = false;
            highlight();
        });
    }
    // ShortcutOverride comes before KeyPress. Accepting it keeps Escape from reaching a window
    // shortcut, and the KeyPress that follows is handled below.
    const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (watched != field_ || !key) {
        return QWidget::eventFilter(watched, event);
    }
    const auto& pressed = static_cast<const QKeyEvent&>(*event);
    // Only a bare Escape is taken; Shift+Escape and other combinations go on as usual.
    if (pressed.key() != Qt::Key_Escape || pressed.modifiers() != Qt::NoModifier) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();  // the find's Escape, not the window's Close
        return true;
    }
    // Emptying the field sets off patternChanged with an empty pattern. That drops the selection
    // and all highlights.
    field_->clear();
    text_.setFocus(Qt::ShortcutFocusReason);
    return true;
}

bool FindBar::findNext() {
    return find(text_.textCursor(), false);
}

bool FindBar::findPrevious() {
    return find(text_.textCursor(), true);
}

void FindBar::refresh() {
    // Another text (another person's history) answers anew whether the pattern is in it; one
    // pass that stops at the first match.
    const QString pattern = field_->text();
    if (!pattern.isEmpty()) {
        // Unlike find, this search runs even if the pattern is in missing_, because missing_ may
        // describe the previous text.
        const bool there = !search_->find(pattern, 0, false).isNull();
        status_->setText(there ? QString() : tr("Not found"));
        missing_ = there ? QString() : pattern;
    }
    highlight();
}

bool FindBar::surelyMissing(const QString& pattern) const {
    // The test is case-insensitive containment: with missing_ "qz", both "aqzb" and "AQZ" count as
    // missing without any search.
    return !missing_.isEmpty() && pattern.contains(missing_, Qt::CaseInsensitive);
}

bool FindBar::find(QTextCursor from, bool backward) {
    const QString pattern = field_->text();
    if (pattern.isEmpty() || surelyMissing(pattern)) {
        status_->setText(pattern.isEmpty() ? QString() : tr("Not found"));
        return false;
    }
    // A backward search starts at the selection's start and a forward one at its end, so the
    // current match is not found again.
    const int start = backward ? from.selectionStart() : from.selectionEnd();
    QTextCursor found = search_->find(pattern, start, backward);
    // The position characterCount() - 1 is the document's last position, so this search covers the
    // whole text from the end backward.
    if (found.isNull() && backward) {  // round the end
        found = search_->find(pattern, text_.document()->characterCount() - 1, true);
    } else if (found.isNull()) {  // round the start, up to where this search began
        // The bound reaches pattern length − 1 past `start`, so a match that straddles `start` is
        // still found. For example, start 10 and a 4-character pattern give a bound of 13.
        found = search_->find(pattern, 0, false, start + static_cast<int>(pattern.size()) - 1);
    }
    status_->setText(found.isNull() ? tr("Not found") : QString());
    if (found.isNull()) {
        missing_ = pattern;
        return false;
    }
    // Selecting the match and scrolling to it changes the scroll bar, and that change repaints the
    // highlights.
    text_.setTextCursor(found);
    text_.ensureCursorVisible();
    return true;
}

void FindBar::patternChanged() {
    // Incremental: the search starts again where the current match starts.
    QTextCursor from = text_.textCursor();
    // Collapsing the cursor to the match's start lets a match that grows with typing ("ab", then
    // "abc") stay where it is instead of jumping on.
    from.setPosition(from.selectionStart());
    if (!find(from, false)) {
        // When nothing matches, the old selection is cleared so it does not look like a match.
        QTextCursor none = text_.textCursor();
        none.clearSelection();
        text_.setTextCursor(none);
    }
    highlight();
}

void FindBar::highlight() {
    highlights_.clear();
    const QString pattern = field_->text();
    if (!pattern.isEmpty() && !surelyMissing(pattern)) {
        QTextCharFormat marked;
        marked.setBackground(QColor(255, 230, 90));
        const QWidget* view = text_.viewport();
        const int top = text_.cursorForPosition(QPoint(0, 0)).position();
        const int bottom =
            text_.cursorForPosition(QPoint(view->width(), view->height())).position();
        // Matches that begin above the view may reach into it; none that begin below can.
        int from = std::max(0, top - static_cast<int>(pattern.size()));
        const int to = bottom + static_cast<int>(pattern.size());
        for (;;) {
            const QTextCursor at = search_->find(pattern, from, false, to);
            if (at.isNull()) {
                break;
            }
            highlights_.append({at, marked});
            // Searching goes on from the end of each match, so overlapping matches are not
            // highlighted twice.
            from = at.selectionEnd();
        }
    }
    // An empty list is also set, which removes every highlight when the pattern is empty or known
    // to be missing.
    text_.setExtraSelections(highlights_);
}

}  // namespace corvaline::ui
