/*
 * Formats time points as localized date and time strings and tells whether two time points fall on
 * the same calendar day, using ICU's C date-format and calendar APIs. The constructor opens one
 * UDateFormat and one UCalendar for the given styles, locale and zone, and keeps them in a
 * Formatter behind a pointer, closed by custom deleters. Either one is left null when ICU fails to
 * open it. format and isSameDay work on those handles, and they give an empty string or false when
 * their handle is missing.
 */
#include "platform/locale/DateTimeFormat.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <array>
#include <optional>

#include "platform/encodings/Utf.h"

namespace corvaline {
namespace {

// Lets unique_ptr release the ICU handles with ICU's own close calls.
struct DateFormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};
struct CalendarCloser {
    void operator()(UCalendar* calendar) const { ucal_close(calendar); }
};

UDateFormatStyle icuStyle(DateTimeFormat::Style style) {
    switch (style) {
        case DateTimeFormat::Style::none:
            return UDAT_NONE;
        case DateTimeFormat::Style::shortStyle:
            return UDAT_SHORT;
        case DateTimeFormat::Style::mediumStyle:
            return UDAT_MEDIUM;
        case DateTimeFormat::Style::longStyle:
            return UDAT_LONG;
    }
    // Reached only for a value outside the enumerators.
    return UDAT_NONE;
}

// UDate counts milliseconds as a double; duration_cast truncates toward zero, so any
// sub-millisecond part is dropped.
UDate toUDate(DateTimeFormat::TimePoint when) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
}

// A zone passes only when ICU canonicalizes it without error and reports a system ID, so a
// misspelled name fails. A canonical form longer than the 128-unit buffer also fails, through
// ICU's overflow status.
bool knownZone(const std::u16string& zone) {
    if (zone.empty()) {
        return true;
    }
    std::array<UChar, 128> canonical{};
    UBool isSystemId = false;
    UErrorCode status = U_ZERO_ERROR;
    ucal_getCanonicalTimeZoneID(zone.data(), static_cast<int32_t>(zone.size()), canonical.data(),
                                static_cast<int32_t>(canonical.size()), &isSystemId, &status);
    return U_SUCCESS(status) && isSystemId;
}

// The era is part of the key because the year alone repeats across eras: in the Gregorian
// calendar, 1 BC and AD 1 both have year 1.
struct DayKey {
    int32_t era, year, month, day;
    bool operator==(const DayKey&) const = default;
};

}  // namespace

struct DateTimeFormat::Formatter {
    std::unique_ptr<UDateFormat, DateFormatCloser> format;
    std::unique_ptr<UCalendar, CalendarCloser> calendar;

    std::optional<DayKey> day(TimePoint when) {
        if (!calendar) {
            return std::nullopt;
        }
        // One status serves every call: ICU calls return early once it holds a failure, so a
        // single check after all four fields is enough.
        UErrorCode status = U_ZERO_ERROR;
        ucal_setMillis(calendar.get(), toUDate(when), &status);
        const DayKey key{ucal_get(calendar.get(), UCAL_ERA, &status),
                         ucal_get(calendar.get(), UCAL_YEAR, &status),
                         ucal_get(calendar.get(), UCAL_MONTH, &status),
                         ucal_get(calendar.get(), UCAL_DATE, &status)};
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        return key;
    }
};

DateTimeFormat::DateTimeFormat(Style date, Style time, const std::string& locale,
                               const std::string& timeZone)
    : formatter_(std::make_unique<Formatter>()) {
    // A null locale name makes ICU use its default locale.
    const char* localeName = locale.empty() ? nullptr : locale.c_str();
    std::u16string zone = utf8ToUtf16Replacing(timeZone);
    if (!knownZone(zone)) {
        zone.clear();  // ICU would take an unknown zone for GMT: the default zone is nearer
    }
    const UChar* zoneId = zone.empty() ? nullptr : zone.data();
    const auto zoneLength = static_cast<int32_t>(zone.size());

    UErrorCode status = U_ZERO_ERROR;
    // udat_open takes the time style before the date style. The null pattern with length 0 lets
    // the styles decide the pattern.
    formatter_->format.reset(udat_open(icuStyle(time), icuStyle(date), localeName, zoneId,
                                       zone.empty() ? 0 : zoneLength, nullptr, 0, &status));
    if (U_FAILURE(status)) {
        formatter_->format.reset();
    }
    status = U_ZERO_ERROR;
    // Opened with the same zone and locale as the formatter, so day boundaries match the formatted
    // output. UCAL_DEFAULT takes the locale's calendar type.
    formatter_->calendar.reset(
        ucal_open(zoneId, zone.empty() ? 0 : zoneLength, localeName, UCAL_DEFAULT, &status));
    if (U_FAILURE(status)) {
        formatter_->calendar.reset();
    }
}

DateTimeFormat::~DateTimeFormat() = default;
DateTimeFormat::DateTimeFormat(DateTimeFormat&&) noexcept = default;
DateTimeFormat& DateTimeFormat::operator=(DateTimeFormat&&) noexcept = default;

std::string DateTimeFormat::format(TimePoint when) {
    if (!formatter_->format) {
        return {};
    }
    // A result longer than 256 UTF-16 units fails the check below, so format returns an empty
    // string.
    std::array<UChar, 256> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(formatter_->format.get(), toUDate(when), buffer.data(),
                                       static_cast<int32_t>(buffer.size()), nullptr, &status);
    if (U_FAILURE(status) || length < 0 || length > static_cast<int32_t>(buffer.size())) {
        return {};
    }
    return utf16ToUtf8Replacing(
        std::u16string_view(buffer.data(), static_cast<std::size_t>(length)));
}

bool DateTimeFormat::isSameDay(TimePoint a, TimePoint b) {
    const std::optional<DayKey> first = formatter_->day(a);
    // False when a's day cannot be computed. Comparing the two optionals is also false when only
    // b's computation fails.
    return first && first == formatter_->day(b);
}

}  // namespace corvaline
