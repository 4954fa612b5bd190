/*
 * Checks that a LinkLabel opens its URL through the installed opener only when the press and the
 * release both fall on the text's tracking rectangle, and that hovering that rectangle underlines
 * the text, colours it and shows a pointing cursor.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "ui/controls/LinkLabel.h"

namespace corvaline::ui {
namespace {

TEST(LinkLabelTest, OnlyAClickStartingAndEndingOnTheTextOpensTheLink) {
    LinkLabel link;
    link.setText(QStringLiteral("Getting help"));
    link.setUrl(QUrl(QStringLiteral("file:///usr/share/doc/corvaline/README.md")));
    link.resize(400, 40);
    link.show();
    std::vector<QUrl> opened;
    link.setUrlOpener([&](const QUrl& url) { opened.push_back(url); });

    const QRect text = link.trackingRect();
    ASSERT_LT(text.width(), link.width());
    // With the label 400 wide and the text w wide, the rectangle starts at (400 - w) / 2.
    EXPECT_EQ(text.x(), (link.width() - text.width()) / 2);  // centred on the text
    const QPoint inside = text.center();
    // Same height as the text but at the label's left edge.
    const QPoint outside(2, inside.y());
    const struct {
        QPoint press;
        QPoint release;
        bool opens;
    } cases[] = {{inside, outside, false}, {outside, inside, false}, {inside, inside, true}};
    for (const auto& c : cases) {
        opened.clear();
        QTest::mousePress(&link, Qt::LeftButton, {}, c.press);
        QTest::mouseRelease(&link, Qt::LeftButton, {}, c.release);
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
    QTest::mouseMove(&link, inside);
    EXPECT_TRUE(link.hovered());
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    // Leaving the text undoes the hover state, the underline and the cursor.
    QTest::mouseMove(&link, outside);
    EXPECT_FALSE(link.hovered());
    EXPECT_FALSE(link.font().underline());
    EXPECT_EQ(link.cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
}  // namespace corvaline::ui
