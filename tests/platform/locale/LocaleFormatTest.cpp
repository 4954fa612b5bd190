/*
 * Checks DecimalFormat and DateTimeFormat against fixed locales and zones: the grouping and
 * decimal signs of each locale, day comparison in the formatter's own zone, and what happens with
 * a zone name it does not recognize.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "platform/locale/DateTimeFormat.h"
#include "platform/locale/DecimalFormat.h"

namespace corvaline {
namespace {

TEST(DecimalFormatTest, GroupsAndPointsAsTheLocaleHasIt) {
    // The 2 given at construction caps the fraction digits, and format's second argument is how
    // many always show, as in 1,000 against 2.00.
    DecimalFormat english("en_US", 2);
    EXPECT_EQ(english.format(1000, 0), "1,000");
    EXPECT_EQ(english.format(1000, 2), "1,000.00");
    EXPECT_EQ(english.format(2, 2), "2.00");
    EXPECT_EQ(english.format(1.499, 0), "1.5");  // at most two fraction digits
    EXPECT_EQ(english.format(-5, 0), "-5");
    DecimalFormat german("de_DE", 2);
    EXPECT_EQ(german.format(1234.5, 2), "1.234,50");
}

TEST(DateTimeFormatTest, ComparesDaysInItsOwnTimeZone) {
    using namespace std::chrono;
    const sys_days day{2024y / 3 / 10};
    const auto late = day + 23h;  // 23:00 UTC, already the next day in Berlin
    DateTimeFormat utc(DateTimeFormat::Style::none, DateTimeFormat::Style::shortStyle, "en_US",
                       "UTC");
    DateTimeFormat berlin(DateTimeFormat::Style::none, DateTimeFormat::Style::shortStyle, "en_US",
                          "Europe/Berlin");
    // 01:00 and 23:00 UTC on 10 March fall on the same day in UTC. In Berlin, then one hour ahead,
    // they are 02:00 on the 10th and 00:00 on the 11th.
    EXPECT_TRUE(utc.isSameDay(day + 1h, late));
    EXPECT_FALSE(berlin.isSameDay(day + 1h, late));
    DateTimeFormat de(DateTimeFormat::Style::mediumStyle, DateTimeFormat::Style::shortStyle,
                      "de_DE", "UTC");
    EXPECT_EQ(de.format(day + 14h + 5min), "10.03.2024, 14:05");
}

TEST(DateTimeFormatTest, AZoneItDoesNotKnowIsTheDefaultZoneNotGmt) {
    using namespace std::chrono;
    const auto when = sys_days{2024y / 3 / 10} + 14h + 5min;
    // A default zone far from GMT, unless an earlier test of this process chose it already.
    const char* const tz = std::getenv("TZ");
    const std::string before = tz ? tz : "";
    // With Tokyo as the process zone, the default zone shows 23:05 while GMT would show 14:05, so
    // a GMT fallback would not match.
    setenv("TZ", "Asia/Tokyo", 1);
    DateTimeFormat fallback(DateTimeFormat::Style::none, DateTimeFormat::Style::shortStyle,
                            "de_DE");
    // fallback has no zone and uses the default; each string here must format the same instant the
    // same way as fallback.
    for (const char* zone : {"No/Such_Zone", "+0900", "/etc/localtime"}) {
        DateTimeFormat unknown(DateTimeFormat::Style::none, DateTimeFormat::Style::shortStyle,
                               "de_DE", zone);
        EXPECT_EQ(unknown.format(when), fallback.format(when)) << zone;
    }
    // TZ is restored as it was found, so later tests in the process see the same zone.
    if (tz) {
        setenv("TZ", before.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
}

}  // namespace
}  // namespace corvaline
