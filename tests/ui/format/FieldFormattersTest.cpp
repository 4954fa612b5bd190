/*
 * Tests the field formatters. The IPv4 and name validators are driven through a real QLineEdit by
 * typing, pasting, or typing and pressing Return, while byte counts and dates are compared with
 * expected texts. entered builds a fresh empty field on each call, so no text carries from one row
 * to the next. The date tests depend on the system clock, the default locale and the TZ variable,
 * and the second one restores the locale and zone it changed.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimeZone>
#include <ctime>

#include "core/format/DateFormatter.h"
#include "core/model/events/ModelEvents.h"
#include "ui/format/ByteCounts.h"
#include "ui/format/DateText.h"
#include "ui/format/IPv4Validator.h"
#include "ui/format/NameValidator.h"

namespace corvaline::ui {
namespace {

// Typed goes key by key through the validator and Pasted inserts the whole text at once.
// TypedAndLeft also presses Return, which has the field run the validator's fixup on an unfinished
// address.
enum class Entry { Typed, Pasted, TypedAndLeft };

// What the field shows after `text` went into an empty field as `entry` says.
QString entered(QValidator* validator, const QString& text, Entry entry = Entry::Typed) {
    QLineEdit field;
    field.setValidator(validator);
    if (entry == Entry::Pasted) {
        field.insert(text);
    } else {
        QTest::keyClicks(&field, text);
    }
    if (entry == Entry::TypedAndLeft) {
        QTest::keyClick(&field, Qt::Key_Return);
    }
    return field.text();
}

TEST(FieldFormattersTest, AddressFieldsCorrectWhatIsTypedAndCompleteWhenLeft) {
    const struct {
        const char* text;
        Entry entry;
        const char* shown;
    } table[] = {
        {"0", Entry::Typed, ""},
        {"010", Entry::Typed, "10"},
        {"300", Entry::Typed, "30.0"},
        {"1921", Entry::Typed, "192.1"},
        {"1x2y", Entry::Typed, "12"},
        {"1..2", Entry::Typed, "1.2"},
        {"1.2.3.4.5", Entry::Pasted, "1.2.3.4"},
        {"1.2.3.4.5", Entry::Typed, "1.2.3.45"},
        {"10.1", Entry::TypedAndLeft, "10.1.0.0"},
        {"192.168.1.", Entry::TypedAndLeft, "192.168.1.0"},
    };
    // Typing corrects as it goes: a lone "0" is dropped, "010" loses its leading zero, and the
    // digit that would make 300 or 1921 starts a new part. Pasting "1.2.3.4.5" drops the fifth
    // part, while typing it refuses the last dot and joins 4 and 5 into 45.
    for (const auto& row : table) {
        IPv4Validator validator;
        EXPECT_EQ(entered(&validator, row.text, row.entry), row.shown) << row.text;
    }
    IPv4Validator validator;
    QString empty;
    // fixup on an empty text fills all four parts with 0.
    validator.fixup(empty);
    EXPECT_EQ(empty, "0.0.0.0");
}

TEST(FieldFormattersTest, UserNamesLoseForbiddenCharactersGroupNamesKeepThem) {
    NameValidator users(true, nullptr);
    // With true the validator removes ':' and '*' as they are typed; with false it keeps them.
    EXPECT_EQ(entered(&users, "a:b*c"), "abc");
    NameValidator groups(false, nullptr);
    EXPECT_EQ(entered(&groups, "a:b*c"), "a:b*c");
}

TEST(FieldFormattersTest, AnEmptiedNameRevertsWhenTheFieldIsLeft) {
    NameValidator groups(false, nullptr);
    QLineEdit field("Friends");
    field.setValidator(&groups);
    // Records the name before editing, which is restored when Return is pressed on an emptied
    // field.
    groups.beginEditing(field.text());
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), "");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.text(), "Friends");
}

TEST(FieldFormattersTest, ByteCountsUseDecimalUnitsSteppingOnlyAboveOneThousand) {
    // Units step by 1000, not 1024, and only above 1000 of the current unit. So 1000 stays in
    // bytes and 1001 becomes 1.00 KB. 999999999999 rounds to 1,000.00 GB, and only 1000000000001,
    // just over 1000 GB, reaches TB.
    const std::pair<std::int64_t, const char*> table[] = {
        {0, "0 bytes"},           {1000, "1,000 bytes"},         {1001, "1.00 KB"},
        {1000000, "1,000.00 KB"}, {999999999999, "1,000.00 GB"}, {1000000000001, "1.00 TB"},
    };
    for (const auto& [count, text] : table) {
        EXPECT_EQ(byteCountText(count), text) << count;
    }
    // The shared formatter is one object, with the same address on each call.
    EXPECT_EQ(&SharedByteCountFormatter(), &SharedByteCountFormatter());
}

TEST(FieldFormattersTest, DatesOfTodayShowTheTimeAloneOthersTheDayToo) {
    const QDateTime now = QDateTime::currentDateTime();
    // One minute back stays on today's date, except in the first hour, where now itself is used so
    // midnight is never crossed.
    const QDateTime earlier = now.time().hour() > 0 ? now.addSecs(-60) : now;
    const QString today = DateText::format(earlier, false);
    const QString forced = DateText::format(earlier, true);
    // The forced form puts the day before the time, so it is longer and ends with the time-only
    // text.
    EXPECT_LT(today.size(), forced.size());
    EXPECT_TRUE(forced.endsWith(today)) << forced.toStdString() << " / " << today.toStdString();
    const QString yesterday = DateText::format(now.addDays(-1), false);
    EXPECT_GT(yesterday.size(), today.size());
    EXPECT_EQ(DateText::format(std::nullopt, false).size(), today.size());
}

TEST(FieldFormattersTest, DatesFollowTheLocaleAndTheZoneAfterTheClockChangeNotice) {
    const QLocale locale;
    // The saved value keeps whether TZ was unset, so the end can restore it either way.
    const QByteArray tz = qgetenv("TZ");
    // A fixed noon UTC, for example 21:00 in Tokyo (UTC+9) and 07:00 in New York (UTC-5 on that
    // day).
    const QDateTime noon(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC);
    const struct {
        QLocale locale;
        const char* zone;
        QString day;
        QString time;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "UTC", "Mar 5, 2024", "12:00"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Asia/Tokyo", "Mar 5, 2024", "9:00"},
        {QLocale(QLocale::German, QLocale::Germany), "Asia/Tokyo", "05.03.2024", "21:00"},
        {QLocale(QLocale::German, QLocale::Germany), "America/New_York", "05.03.2024", "07:00"},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        qputenv("TZ", c.zone);
        ::tzset();
        // TZ is set and tzset re-reads it, and the zone takes effect in the text only after this
        // notice, as the test's name requires.
        ModelEvents::shared().clockChanged();  // as the core does
        const QString text = DateText::format(noon, true);
        EXPECT_TRUE(text.contains(c.day) && text.contains(c.time))
            << c.zone << ": " << text.toStdString();
    }
    QLocale::setDefault(locale);
    // An unset TZ is unset again rather than left as an empty value.
    if (tz.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", tz);
    }
    ::tzset();
    // Sent again so that later formatting uses the restored zone.
    ModelEvents::shared().clockChanged();
}

}  // namespace
}  // namespace corvaline::ui
