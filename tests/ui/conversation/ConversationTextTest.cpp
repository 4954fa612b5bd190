/*
 * Tests ConversationText, which writes lines into the QTextEdit it is given, by reading back the
 * view's plain text, paragraph formats and character formats. The fixture builds the view first
 * and the ConversationText on it, then sets paragraph metrics for an 18-point size before any line
 * is added. Stamps are built with the same DateText::format call that the expectations use in
 * stamp. So the tests check where stamps go and how lines are laid out and coloured, not the date
 * format itself. The lookup helpers fail the test when no line starts with the given prefix, and
 * they return a default format.
 */
#include "ui/conversation/ConversationText.h"

#include <QTextBlock>
#include <QTextEdit>

#include "core/model/defaults/DefaultsKeys.h"
#include "ui/format/DateText.h"
#include "ui/format/ScreenPoints.h"
#include "ui/support/ConversationTest.h"

namespace corvaline::testing {
namespace {

using ui::ConversationText;
using ui::LineKind;

class ConversationTextTest : public ConversationTest {
  protected:
    void SetUp() override {
        ConversationTest::SetUp();
        // Paragraph metrics from 18 screen points of the view's font; the indentation test expects
        // an 18.0 left margin from this.
        text_.updateParagraphs(ui::withScreenPoints(view_.font(), 18));
    }

    QString plain() const { return view_.toPlainText(); }
    // The format of the first character of the line that starts with `start`.
    QTextCharFormat formatOfLine(const QString& start) const {
        // Blocks are walked in document order and the first match wins, so a prefix shared by two
        // lines finds the earlier one.
        for (auto block = view_.document()->begin(); block.isValid(); block = block.next()) {
            if (block.text().startsWith(start)) {
                QTextCursor cursor(block);
                // A cursor's charFormat is the format of the character before it, so the cursor
                // steps past the first character to read that character's own format.
                cursor.movePosition(QTextCursor::NextCharacter);
                return cursor.charFormat();
            }
        }
        // Reports the prefix that was not found and lets the caller go on with a default format.
        ADD_FAILURE() << start.toStdString();
        return {};
    }
    QTextBlockFormat paragraphOfLine(const QString& start) const {
        for (auto block = view_.document()->begin(); block.isValid(); block = block.next()) {
            if (block.text().startsWith(start)) {
                return block.blockFormat();
            }
        }
        ADD_FAILURE() << start.toStdString();
        return {};
    }
    // The prefix every stamped line begins with: the time converted to milliseconds since the
    // epoch, formatted by DateText, then " - "; forceDay is passed through unchanged.
    static QString stamp(Date when, bool forceDay) {
        return ui::DateText::format(QDateTime::fromMSecsSinceEpoch(
                                        std::chrono::duration_cast<std::chrono::milliseconds>(
                                            when.time_since_epoch())
                                            .count()),
                                    forceDay) +
               QStringLiteral(" - ");
    }

    // Declared before text_, which is built from it; members are initialised in declaration order.
    QTextEdit view_;
    ConversationText text_{view_};
};

TEST_F(ConversationTextTest, FirstLineHasNoBreakAndLaterLinesStartWithOne) {
    text_.addText(QStringLiteral("one"), LineKind::MessageText);
    text_.addText(QStringLiteral("two"), LineKind::MessageText);
    // Each line but the first starts with a break, so two lines give exactly one newline and no
    // trailing one.
    EXPECT_EQ(plain(), QStringLiteral("one\ntwo"));
}

TEST_F(ConversationTextTest, StatusLineIsReplacedWhileItIsTheLastLine) {
    // First line: replaced without a leading break.
    text_.addText(QStringLiteral("Ann is away"), LineKind::Status);
    // A Status line added while the last line is a status replaces it instead of being appended.
    text_.addText(QStringLiteral("Ann is available"), LineKind::Status);
    EXPECT_EQ(plain(), QStringLiteral("Ann is available"));
    // Position 0 is where the replaceable status line starts; -1 after other text means there is
    // none.
    EXPECT_EQ(text_.statusLinePosition(), 0);

    text_.addText(QStringLiteral("hello"), LineKind::MessageText);
    EXPECT_EQ(text_.statusLinePosition(), -1);
    // busy is appended after hello, then away replaces busy, so only away shows.
    text_.addText(QStringLiteral("Ann is busy"), LineKind::Status);
    text_.addText(QStringLiteral("Ann is away"), LineKind::Status);
    EXPECT_EQ(plain(), QStringLiteral("Ann is available\nhello\nAnn is away"));
}

TEST_F(ConversationTextTest, MessageHeadersCarryTheLabelOfTheirFlags) {
    const struct {
        bool offline;
        bool mass;
        QString header;
    } cases[] = {
        {true, true, QStringLiteral("Ann (Broadcast offline message):")},
        {true, false, QStringLiteral("Ann (Offline message):")},
        {false, true, QStringLiteral("Ann (Broadcast message):")},
        {false, false, QStringLiteral("Ann:")},
    };
    // Each case adds a new message and sets the flags on that one only; clear empties the view so
    // the plain text holds just this message.
    for (const auto& c : cases) {
        auto message = addMessage(*ann_, "hi");
        message->setOffline(c.offline);
        message->setMass(c.mass);
        text_.clear();
        text_.addMessage(*message);
        // Expected text: stamp with the day, the header, then the body on its own line.
        EXPECT_EQ(plain(), stamp(*message->time(), true) + c.header + QStringLiteral("\nhi"));
    }
    // An outgoing message names the local user.
    auto mine = addMessage(*ann_, "yo", false);
    text_.clear();
    text_.addMessage(*mine);
    EXPECT_TRUE(plain().contains(QString::fromStdString(userList_->me()->name()) + ":\nyo"));
}

TEST_F(ConversationTextTest, MessageTextIsIndentedBlackAndWithoutStamp) {
    auto message = addMessage(*ann_, "first line\nsecond line");
    text_.addMessage(*message);
    // Both lines of a multi-line body get the same margin, while the stamped header line gets
    // none, as the last check shows.
    EXPECT_EQ(paragraphOfLine(QStringLiteral("first")).leftMargin(), 18.0);
    EXPECT_EQ(paragraphOfLine(QStringLiteral("second")).leftMargin(), 18.0);
    // Body text takes the palette's text colour, not a fixed colour, so it follows the palette.
    EXPECT_EQ(formatOfLine(QStringLiteral("first")).foreground().color(),
              view_.palette().color(QPalette::Text));
    EXPECT_TRUE(plain().endsWith(QStringLiteral(":\nfirst line\nsecond line")));
    EXPECT_EQ(paragraphOfLine(stamp(*message->time(), true)).leftMargin(), 0.0);
}

TEST_F(ConversationTextTest, SystemLinesAreGreyOrRed) {
    // Both system lines belong to ann_; the last argument chooses the red style.
    auto context = AppManagedObjectContext();
    auto grey = SystemMessage::addText(*context, "plain line", nullptr, ann_.get(), false);
    auto red = SystemMessage::addText(*context, "error line", nullptr, ann_.get(), true);
    text_.addSystemMessage(*grey);
    text_.addSystemMessage(*red);
    const QString greyStamp = stamp(*grey->time(), true);
    EXPECT_EQ(plain(), greyStamp + "plain line\n" + stamp(*red->time(), true) + "error line");
    // formatOfLine reads the first character, which belongs to the stamp, so the grey or red
    // covers the stamp as well as the text.
    EXPECT_EQ(formatOfLine(greyStamp + "plain").foreground().color(), QColor(Qt::gray));
    EXPECT_EQ(formatOfLine(stamp(*red->time(), true) + "error").foreground().color(),
              QColor(Qt::red));
}

TEST_F(ConversationTextTest, WithoutDisplayTimeTodayShowsTheTimeOnly) {
    // With kDisplayTime off, today's stamp drops the day while an older one keeps it.
    setDefault(std::string(defaults::kDisplayTime), false);
    auto today = addMessage(*ann_, "now");
    // 24 * 3600 seconds, one day, earlier than the message added just before.
    auto yesterday = addMessage(*ann_, "then", true, 24 * 3600);
    text_.addMessage(*yesterday);
    text_.addMessage(*today);
    // Yesterday's stamp has the date as well; today's only the time.
    const QString todayStamp = stamp(*today->time(), false);
    // Forcing the day changes nothing for yesterday but lengthens today's stamp; this tells the
    // two formats apart without fixing either one.
    EXPECT_EQ(stamp(*yesterday->time(), false), stamp(*yesterday->time(), true));
    EXPECT_LT(todayStamp.size(), stamp(*today->time(), true).size());
    // Yesterday's message is added first, so it opens the text, and today's follows a break.
    EXPECT_TRUE(plain().startsWith(stamp(*yesterday->time(), true) + "Ann:"));
    EXPECT_TRUE(plain().contains("\n" + todayStamp + "Ann:"));
}

TEST_F(ConversationTextTest, PeerTextIsPlainWithLinksOnlyForWebAndMail) {
    // The tag must stay literal text, and the links must end before the period and comma that
    // follow them.
    auto message = addMessage(*ann_,
                              "<b>bold</b> see https://example.org/a?b=1. or mailto:x@y.org, "
                              "not javascript:alert(1) nor ftp://host/f");
    text_.addMessage(*message);
    // Literal tags in the plain text show that nothing was rendered as markup.
    EXPECT_TRUE(plain().contains(QStringLiteral("<b>bold</b> see https://example.org/a?b=1.")));
    // Collects the href of every anchor fragment in the document, in order; only the https and
    // mailto ones may be there, not javascript: or ftp:.
    QStringList links;
    for (auto block = view_.document()->begin(); block.isValid(); block = block.next()) {
        for (auto part = block.begin(); !part.atEnd(); ++part) {
            if (part.fragment().charFormat().isAnchor()) {
                links.append(part.fragment().charFormat().anchorHref());
            }
        }
    }
    EXPECT_EQ(links, (QStringList{QStringLiteral("https://example.org/a?b=1"),
                                  QStringLiteral("mailto:x@y.org")}));
}

TEST_F(ConversationTextTest, AMessageFullOfLinksIsLaidOutOnce) {
    // Added first, so the change counted below belongs to the second line alone.
    text_.addText(QStringLiteral("before"), LineKind::MessageText);
    QString links;
    for (int link = 0; link < 50; ++link) {
        links += QStringLiteral("https://example.org/%1 and ").arg(link);
    }
    int changes = 0;
    // Connected after the first line, so only changes from the line full of links are counted.
    QObject::connect(view_.document(), &QTextDocument::contentsChange, [&changes] { ++changes; });
    text_.addText(links, LineKind::MessageText);
    // Fifty links must still arrive as one document change: the whole line is inserted at once,
    // not link by link.
    EXPECT_EQ(changes, 1) << "the paragraph would be laid out again after every link";
}

}  // namespace
}  // namespace corvaline::testing
