/*
 * Drives a TextViewForSending through key presses, pastes and drops, then reads back what reached
 * the recipients' histories and the presence record. The fixture gives the view its recipients and
 * chat through lambdas over recipients_ and chat_, so a test or case changes them by plain
 * assignment. press sends one key-press event, and type sends one press per character with that
 * character as the event text. sentTo rebuilds a user's history oldest first. The send key and
 * spelling switches live in the global defaults, and the spelling tests remove the keys they wrote
 * before they end.
 */
#include "ui/conversation/TextViewForSending.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextLayout>

#include "core/model/defaults/DefaultsKeys.h"
#include "ui/conversation/EmojiCleanup.h"
#include "ui/support/ConversationTest.h"

namespace corvaline::testing {
namespace {

using ui::TextViewForSending;

class TextViewForSendingTest : public ConversationTest {
  protected:
    void SetUp() override {
        ConversationTest::SetUp();
        view_ = std::make_unique<TextViewForSending>();
        // The lambdas read recipients_ and chat_ each time they are called, so assignments made
        // after SetUp take effect without calling setRecipients again.
        view_->setRecipients({[this] { return recipients_; }, [this] { return chat_; }, false});
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               const QString& text = {}) {
        // Only a press is sent, with no matching release.
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(view_.get(), &down);
    }
    void type(const QString& text) {
        for (const QChar c : text) {
            // Key code 0 with the character as text makes each character a separate keystroke, so
            // per-keystroke handling such as the typing notice runs once per character.
            press(0, Qt::NoModifier, QString(c));
        }
    }

    // The texts of the user's history, oldest first.
    static std::vector<std::string> sentTo(const User& user) {
        std::vector<std::string> texts;
        // Entries come newest first here, which the insert at the front reverses; the static_cast
        // takes every entry to be a Message.
        for (const auto& entry : user.lastLogEntries(0)) {
            texts.insert(texts.begin(), static_cast<const Message&>(*entry).message());
        }
        return texts;
    }

    std::unique_ptr<TextViewForSending> view_;
    std::vector<User*> recipients_;
    Chat* chat_ = nullptr;
};

TEST_F(TextViewForSendingTest, SendKeyFollowsTheSetting) {
    const struct {
        int setting;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool sends;
    } cases[] = {
        {1, Qt::Key_Return, Qt::NoModifier, true},
        {1, Qt::Key_Return, Qt::ControlModifier, false},
        {1, Qt::Key_Enter, Qt::KeypadModifier, true},
        {1, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, false},
        {0, Qt::Key_Return, Qt::NoModifier, false},
        {0, Qt::Key_Return, Qt::ControlModifier, true},
        {0, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true},
        {0, Qt::Key_Enter, Qt::KeypadModifier, false},
    };
    recipients_ = {ann_.get()};
    std::size_t sent = 0;
    // Each case starts from "hi" with the cursor at the end. A key that does not send inserts a
    // line break, leaving "hi\n", and a key that sends empties the view. Setting 1 sends on plain
    // Return or keypad Enter and breaks the line with Control; setting 0 is the reverse.
    for (const auto& c : cases) {
        setDefault(std::string(defaults::kSendMessageKey), c.setting);
        view_->setPlainText(QStringLiteral("hi"));
        view_->moveCursor(QTextCursor::End);
        press(c.key, c.modifiers);
        // The count accumulates across cases because Ann's history keeps every earlier message: it
        // is 1 after the first case, still 1 after the second and 2 after the third.
        sent += c.sends ? 1 : 0;
        EXPECT_EQ(sentTo(*ann_).size(), sent) << c.setting << " " << c.key;
        EXPECT_EQ(view_->toPlainText(), c.sends ? QString() : QStringLiteral("hi\n"))
            << c.setting << " " << c.key;
    }
}

TEST_F(TextViewForSendingTest, LongTextsGoInPiecesToTheUserOrTheChat) {
    recipients_ = {ann_.get()};
    // 25000 characters in runs of 10000, 10000 and 5000. The expected pieces show the text cut
    // into separate messages of at most 10000 characters, each piece a single run.
    const QString text = QString(10000, u'a') + QString(10000, u'b') + QString(5000, u'c');
    view_->setPlainText(text);
    view_->sendMessage();
    // Compared by their sizes and first letters: a failure should not print 25000 letters.
    std::vector<std::pair<std::size_t, char>> pieces;
    for (const auto& piece : sentTo(*ann_)) {
        pieces.emplace_back(piece.size(), piece.front());
    }
    EXPECT_EQ(pieces,
              (std::vector<std::pair<std::size_t, char>>{{10000, 'a'}, {10000, 'b'}, {5000, 'c'}}));
    EXPECT_TRUE(view_->toPlainText().isEmpty());

    // A two-user chat: 10001 characters give two chat entries and add nothing to Ann's private
    // history, which still holds the three pieces above.
    auto chat = Chat::createWithUsers({ann_, bob_}, std::nullopt);
    chat_ = chat.get();
    recipients_ = {ann_.get(), bob_.get()};
    view_->setPlainText(QString(10001, u'x'));
    view_->sendMessage();
    EXPECT_EQ(chat->logEntriesNumber(), 2u);
    EXPECT_EQ(sentTo(*ann_).size(), 3u);  // nothing more in the private history
}

TEST_F(TextViewForSendingTest, TheTextGoesAsTypedNoBreakSpacesIncluded) {
    recipients_ = {ann_.get()};
    // No-break and narrow no-break spaces, a line break, a thin space and a tab pasted in.
    type(QStringLiteral("10\u00a0km \u00e0\u202f7\u00a0h"));
    // Control-Return adds a line break here and the plain Return below sends, as under setting 1
    // in the first test.
    press(Qt::Key_Return, Qt::ControlModifier);
    type(QStringLiteral("ok\u2009!"));
    view_->insertPlainText(QStringLiteral("\tend"));
    press(Qt::Key_Return);
    // One message, with every special space and the tab unchanged and the line break as \n.
    EXPECT_EQ(sentTo(*ann_),
              std::vector<std::string>{"10\u00a0km \u00e0\u202f7\u00a0h\nok\u2009!\tend"});
}

TEST_F(TextViewForSendingTest, EmptyTextSendsNothing) {
    recipients_ = {ann_.get()};
    // Both ways of sending are tried on an empty view, and neither adds to the history.
    view_->sendMessage();
    press(Qt::Key_Return);
    EXPECT_TRUE(sentTo(*ann_).empty());
}

TEST_F(TextViewForSendingTest, TypingNoticeFromTheSecondCharacterOfAOneUserConversation) {
    recipients_ = {ann_.get()};
    type(QStringLiteral("h"));
    // One character is not enough: the notice goes out only from the second character.
    EXPECT_TRUE(presence_.typingTo.empty());
    type(QStringLiteral("i"));
    EXPECT_EQ(presence_.typingTo, std::vector<std::string>{"A100000001"});

    view_->clear();
    presence_.typingTo.clear();
    advance(3);
    // With two recipients no notice is sent, even after three characters.
    recipients_ = {ann_.get(), bob_.get()};
    type(QStringLiteral("hey"));
    EXPECT_TRUE(presence_.typingTo.empty());
}

TEST_F(TextViewForSendingTest, DroppedFilesGoOnlyToOneOnlineUser) {
    std::vector<std::string> started;
    // The sender records the recipient's id and the first path, and reports success; each case
    // then compares the drop's result and the number of starts.
    view_->setFileSender([&](const std::vector<std::filesystem::path>& paths, User& to) {
        started.push_back(to.userId() + " " + paths.front().string());
        return true;
    });
    auto chat = Chat::createWithUsers({ann_, bob_}, std::nullopt);
    const struct {
        std::vector<User*> recipients;
        Chat* chat;
        bool starts;
    } cases[] = {
        {{ann_.get()}, nullptr, true},
        {{eve_.get()}, nullptr, false},  // offline
        {{ann_.get(), bob_.get()}, chat.get(), false},
    };
    // Only a single online recipient with no chat starts a send. An offline single user and a
    // two-user chat both refuse the drop, and the sender is never called.
    for (const auto& c : cases) {
        recipients_ = c.recipients;
        chat_ = c.chat;
        started.clear();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
        EXPECT_EQ(view_->performFileDrop(&data), c.starts);
        EXPECT_EQ(started.size(), c.starts ? 1u : 0u);
    }
}

TEST_F(TextViewForSendingTest, EmojiCleanUpKeepsTheCursor) {
    const QString thumbs = QString::fromUcs4(U"\U0001F44D");
    const QString tone = QString::fromUcs4(U"\U0001F3FD");
    const QString germany = QString::fromUcs4(U"\U0001F1E9\U0001F1EA");
    const QString notInTable = QString::fromUcs4(U"\U0001F1FF\U0001F1FF");
    const QString rainbow = QString::fromUcs4(U"\U0001F3F3\uFE0F\u200D\U0001F308");
    const QString black = ui::EmojiCleanup::wavingBlackFlag();
    const struct {
        QString typed;
        QString shown;
    } cases[] = {
        {thumbs + tone, thumbs},
        {QStringLiteral("a") + germany + QStringLiteral("b"), QStringLiteral("a") + black + "b"},
        {notInTable, notInTable},
        {rainbow, black},
        {QStringLiteral("plain text"), QStringLiteral("plain text")},
    };
    // Each case types "xy", puts the cursor between the two letters and inserts the typed text
    // there. The view must show what the cleanup leaves, and the cursor must sit just after it.
    for (const auto& c : cases) {
        view_->clear();
        type(QStringLiteral("xy"));
        view_->moveCursor(QTextCursor::Start);
        view_->moveCursor(QTextCursor::NextCharacter);
        view_->insertPlainText(c.typed);
        EXPECT_EQ(view_->toPlainText(), QStringLiteral("x") + c.shown + QStringLiteral("y"));
        // Positions count UTF-16 units: thumbs is 2 units, so after the first case the cursor is
        // at 3.
        EXPECT_EQ(view_->textCursor().position(), 1 + c.shown.size());
    }
    // Pins the flag table's size, so adding or removing a sequence fails here.
    EXPECT_EQ(ui::EmojiCleanup::flagSequences().size(), 247);
}

// The first word of the view that is underlined as misspelt, or none.
QString underlinedIn(const TextViewForSending& view) {
    // Scans only the first block's layout formats, enough for these one-line texts. The first
    // range with the spell-check underline gives the word by its start and length in the plain
    // text.
    for (const auto& range : view.document()->firstBlock().layout()->formats()) {
        if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) {
            return view.toPlainText().mid(range.start, range.length);
        }
    }
    return QString();
}

TEST_F(TextViewForSendingTest, SpellingToggleIsStoredAndUnderlinesMisspeltWords) {
    view_->setContinuousSpellCheckingEnabled(true);
    view_->setPlainText(QStringLiteral("helo world"));
    const auto underlined = [this] { return underlinedIn(*view_); };
    // Turning the check on underlines "helo" but not "world" and stores true. Turning it off
    // clears the underline and stores false.
    EXPECT_EQ(underlined(), QStringLiteral("helo"));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(defaults::kContinuousSpellCheckingEnabled));

    view_->setContinuousSpellCheckingEnabled(false);
    EXPECT_TRUE(underlined().isEmpty());
    EXPECT_FALSE(UserDefaults::standard().boolForKey(defaults::kContinuousSpellCheckingEnabled));

    view_->setGrammarCheckingEnabled(true);
    view_->setAutomaticSpellingCorrectionEnabled(true);
    EXPECT_TRUE(UserDefaults::standard().boolForKey(defaults::kGrammarCheckingEnabled));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(defaults::kAutomaticSpellingCorrectionEnabled));
    // Removed so the stored values do not carry into later tests.
    for (auto key : {defaults::kContinuousSpellCheckingEnabled, defaults::kGrammarCheckingEnabled,
                     defaults::kAutomaticSpellingCorrectionEnabled}) {
        UserDefaults::standard().removeObject(key);
    }
}

TEST_F(TextViewForSendingTest, OpenViewsFollowTheSpellingSettingAtOnce) {
    // The settings window's switch writes the default while conversations are open.
    auto& settings = UserDefaults::standard();
    settings.setBool(defaults::kContinuousSpellCheckingEnabled, true);
    // A second view made after the default is written. Both views must follow each later write
    // with no call made on them.
    TextViewForSending other;
    for (auto* view : {view_.get(), &other}) {
        view->setPlainText(QStringLiteral("helo world"));
    }
    // Off, on, off: each write is checked on both views, by the flag and by whether "helo" is
    // underlined.
    for (const bool on : {false, true, false}) {
        settings.setBool(defaults::kContinuousSpellCheckingEnabled, on);
        for (auto* view : {view_.get(), &other}) {
            EXPECT_EQ(view->isContinuousSpellCheckingEnabled(), on);
            EXPECT_EQ(underlinedIn(*view), on ? QStringLiteral("helo") : QString());
        }
    }
    settings.removeObject(defaults::kContinuousSpellCheckingEnabled);
}

}  // namespace
}  // namespace corvaline::testing
