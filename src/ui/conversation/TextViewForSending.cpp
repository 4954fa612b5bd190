/*
 * Implements the message input. A key press either sends, inserts a line break or goes to
 * QTextEdit. Sending cuts the raw document text into pieces and hands each piece to the chat or to
 * the first recipient, while drags of local files go to the file sender instead of into the text.
 * Recipients and the file sender are callbacks set from outside, so each send, typing notice and
 * drop reads them again when it happens. A SpellHighlighter over the shared SpellChecker
 * underlines words, and an observation token kept for the view's lifetime keeps it in step with
 * the user default.
 */
#include "ui/conversation/TextViewForSending.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTextBlock>

#include "core/codec/MessagePieces.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Chat.h"
#include "core/model/entities/User.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/conversation/EmojiCleanup.h"
#include "ui/conversation/SpellChecker.h"
#include "ui/conversation/SpellHighlighter.h"

namespace corvaline::ui {

TextViewForSending::TextViewForSending(QWidget* parent)
    : QTextEdit(parent), spelling_(new SpellHighlighter(document(), SpellChecker::shared())) {
    // Pasted rich text arrives as plain characters, which is all typedText reads.
    setAcceptRichText(false);
    auto& defaults = UserDefaults::standard();
    // Each setter also writes its default back, here with the value just read from it.
    setContinuousSpellCheckingEnabled(
        defaults.boolForKey(defaults::kContinuousSpellCheckingEnabled));
    setAutomaticSpellingCorrectionEnabled(
        defaults.boolForKey(defaults::kAutomaticSpellingCorrectionEnabled));
    setGrammarCheckingEnabled(defaults.boolForKey(defaults::kGrammarCheckingEnabled));
    // The settings window switches it for every open window, not only for later ones.
    spellingSetting_ = defaults.observe(defaults::kContinuousSpellCheckingEnabled, [this] {
        spelling_->setEnabled(
            UserDefaults::standard().boolForKey(defaults::kContinuousSpellCheckingEnabled));
    });
    // Every change, typed or pasted, goes through the emoji clean-up.
    connect(this, &QTextEdit::textChanged, this, &TextViewForSending::didChangeText);
}

std::vector<User*> TextViewForSending::users() const {
    // Without a users callback there are no users, so only a chat can receive the text.
    return recipients_.users ? recipients_.users() : std::vector<User*>{};
}

bool TextViewForSending::isSendingKey(const QKeyEvent& event) const {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) {
        return false;
    }
    const bool control = event.modifiers() & Qt::ControlModifier;
    // kSendMessageKey 1 makes plain Return send and Ctrl+Return break the line; any other value
    // swaps them, e.g. with 0 Ctrl+Enter sends.
    const bool returnSends = UserDefaults::standard().integerForKey(defaults::kSendMessageKey) == 1;
    return returnSends ? !control : control;
}

void TextViewForSending::keyPressEvent(QKeyEvent* event) {
    if (isSendingKey(*event)) {
        sendMessage();
        event->accept();
        return;
    }
    // The text as it was before this key: the first key typed into an empty view tells
    // nobody, so a stray key press does not show the other side a typing notice.
    const auto recipients = users();
    // Only a view that is not mass, and whose users() yields exactly one user, sends the notice.
    if (!recipients_.mass && recipients.size() == 1 && !document()->isEmpty()) {
        recipients.front()->sendIsTyping();
    }
    // Inserting "\n" here makes each such key start a new block, whose separator typedText turns
    // back into "\n".
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        insertPlainText(QStringLiteral("\n"));  // a line break with any modifier held
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

QString TextViewForSending::typedText() const {
    // Not toPlainText(): that turns no-break spaces into ordinary ones. Only the separators
    // between paragraphs, where a line break was typed, stand for other characters.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void TextViewForSending::sendMessage() {
    const QString text = typedText();
    const auto recipients = users();
    Chat* chat = recipients_.chat ? recipients_.chat() : nullptr;
    // Nothing goes out for an empty text, or when there is neither a chat nor a user.
    if (text.isEmpty() || (!chat && recipients.empty())) {
        return;
    }
    // Deleted users are checked only without a chat; with a chat the text goes to the chat alone.
    if (!chat && refuseForDeleted(recipients)) {
        return;
    }
    // Each piece is a separate send. Without a chat it goes through the first user, who also gets
    // the whole list when the message is mass.
    for (const std::string& piece : messagePieces(text.toStdString())) {
        if (chat) {
            chat->sendMessage(piece);
        } else {
            recipients.front()->SendMessage(
                piece, recipients_.mass ? std::optional(recipients) : std::nullopt);
        }
    }
    // Clearing emits textChanged, so the clean-up also runs on the now empty document.
    clear();
    if (recipients_.mass) {
        window()->close();
    }
}

bool TextViewForSending::refuseForDeleted(const std::vector<User*>& recipients) {
    QStringList names;  // of the users deleted
    for (const User* user : recipients) {
        // A user counts as deleted when it is marked so, or when it has no context any more.
        if (user->isDeleted() || !user->context()) {
            names.append(QString::fromStdString(user->name()));
        }
    }
    if (names.isEmpty()) {
        return false;
    }
    // The text stays where it was typed: it may still be copied or sent to someone else.
    const QString why = names.size() == 1
                            ? tr("The message cannot be sent: %1 was deleted from the contacts.")
                            : tr("The message cannot be sent: %1 were deleted from the contacts.");
    // Opened window-modal with open() rather than exec(), so sendMessage returns at once. The box
    // deletes itself on close, and refusal_, a QPointer, then reads null.
    auto* box =
        new QMessageBox(QMessageBox::Warning, tr("Message Not Sent"),
                        why.arg(names.join(QStringLiteral(", "))), QMessageBox::Ok, window());
    box->setTextFormat(Qt::PlainText);  // names come from the network
    box->setInformativeText(tr("The text stays in the message field."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    refusal_ = box;
    box->open();
    return true;
}

void TextViewForSending::didChangeText() {
    if (cleaning_) {
        return;  // our own edits of the clean-up
    }
    cleaning_ = true;
    // The clean-up edits the document and so emits textChanged again; cleaning_ turns that nested
    // call into a no-op.
    EmojiCleanup::clean(*document());
    cleaning_ = false;
}

void TextViewForSending::setContinuousSpellCheckingEnabled(bool enabled) {
    spelling_->setEnabled(enabled);
    // Other open views follow through their observer of this default.
    UserDefaults::standard().setBool(defaults::kContinuousSpellCheckingEnabled, enabled);
}

void TextViewForSending::setAutomaticSpellingCorrectionEnabled(bool enabled) {
    UserDefaults::standard().setBool(defaults::kAutomaticSpellingCorrectionEnabled, enabled);
}

void TextViewForSending::setGrammarCheckingEnabled(bool enabled) {
    UserDefaults::standard().setBool(defaults::kGrammarCheckingEnabled, enabled);
}

bool TextViewForSending::isContinuousSpellCheckingEnabled() const {
    return spelling_->isEnabled();
}

void TextViewForSending::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is owned here and destroyed when exec returns, together with the actions parented
    // to it.
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    // Suggestions go in front of the first standard action; on an empty menu value(0) is null and
    // insertAction then appends.
    QAction* first = menu->actions().value(0);
    QTextCursor word = cursorForPosition(event->pos());
    word.select(QTextCursor::WordUnderCursor);
    const QString misspelt = word.selectedText();
    const auto& checker = SpellChecker::shared();
    // Only a word that starts with a letter is checked, so numbers under the cursor get no
    // suggestions.
    if (isContinuousSpellCheckingEnabled() && !misspelt.isEmpty() && misspelt.front().isLetter() &&
        !checker.isCorrect(misspelt)) {
        const QStringList suggestions = checker.suggestions(misspelt);
        for (const QString& suggestion : suggestions) {
            auto* replace = new QAction(suggestion, menu.get());
            connect(replace, &QAction::triggered, this,
                    [word, suggestion]() mutable { word.insertText(suggestion); });
            menu->insertAction(first, replace);
        }
        if (suggestions.isEmpty()) {
            auto* none = new QAction(tr("No Guesses Found"), menu.get());
            none->setEnabled(false);
            menu->insertAction(first, none);
        }
        menu->insertSeparator(first);
    }
    menu->addSeparator();
    auto* spelling = menu->addAction(tr("Check &Spelling While Typing"));
    spelling->setCheckable(true);
    spelling->setChecked(isContinuousSpellCheckingEnabled());
    connect(spelling, &QAction::toggled, this,
            &TextViewForSending::setContinuousSpellCheckingEnabled);
    menu->exec(event->globalPos());
}

User* TextViewForSending::fileRecipient(const QMimeData* data) const {
    // A file drop needs a view that is not mass, a file sender, and URLs in the data.
    if (recipients_.mass || !fileSender_ || !data || !data->hasUrls()) {
        return nullptr;
    }
    // A window with a chat takes no files, even when users() yields users.
    if (recipients_.chat && recipients_.chat()) {
        return nullptr;
    }
    const auto recipients = users();
    // Exactly one recipient, and that one online.
    if (recipients.size() != 1 || recipients.front()->userOffline()) {
        return nullptr;
    }
    for (const QUrl& url : data->urls()) {
        // A single URL that is not a local file makes the whole drop a text drop.
        if (!url.isLocalFile()) {
            return nullptr;
        }
    }
    return recipients.front();
}

bool TextViewForSending::acceptFileDrag(QDragMoveEvent* event) const {
    if (!fileRecipient(event->mimeData())) {
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void TextViewForSending::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag that is not a file drop for the recipient gets QTextEdit's text handling.
    if (!acceptFileDrag(event)) {
        QTextEdit::dragEnterEvent(event);
    }
}

void TextViewForSending::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptFileDrag(event)) {
        QTextEdit::dragMoveEvent(event);
    }
}

void TextViewForSending::dropEvent(QDropEvent* event) {
    if (!fileRecipient(event->mimeData())) {
        QTextEdit::dropEvent(event);
        return;
    }
    if (performFileDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        // When the sender reports nothing sent, the drop is ignored and its URLs are not inserted
        // as text.
        event->ignore();
    }
}

bool TextViewForSending::performFileDrop(const QMimeData* data) {
    // Looked up again, since callers other than dropEvent may call this public method.
    User* to = fileRecipient(data);
    if (!to) {
        return false;
    }
    std::vector<std::filesystem::path> paths;
    for (const QUrl& url : data->urls()) {
        // QString::toStdString gives UTF-8 bytes for each path.
        paths.emplace_back(url.toLocalFile().toStdString());
    }
    return fileSender_(paths, *to);
}

}  // namespace corvaline::ui
