#include "ui/format/DateText.h"

#include <QLocale>
#include <QTimeZone>

#include "core/format/DateFormatter.h"
#include "core/model/events/ModelEvents.h"

namespace corvaline::ui {

namespace {

// The formatter of the locale and time zone in use now: made again for another locale, and
// after the clock-change notice (the zone may have changed with the clock).
class CurrentFormatter {
  public:
    CurrentFormatter()
        : clockChanged_(ModelEvents::shared().observeClockChanged([this] { formatter_.reset(); })) {
    }

    DateFormatter& get() {
        const QString locale = QLocale().name();
        if (!formatter_ || locale != locale_) {
            locale_ = locale;
            formatter_.emplace(locale.toStdString(), QTimeZone::systemTimeZoneId().toStdString());
        }
        return *formatter_;
    }

  private:
    std::optional<DateFormatter> formatter_;
    QString locale_;
    ObservationToken clockChanged_;
};

QString formatted(const std::optional<DateFormatter::TimePoint>& when, bool forceDay) {
    static CurrentFormatter current;
    return QString::fromStdString(current.get().format(when, forceDay));
}

}  // namespace

QString DateText::format(const std::optional<QDateTime>& date, bool forceDay) {
    std::optional<DateFormatter::TimePoint> when;
    if (date) {
        when = DateFormatter::TimePoint(std::chrono::milliseconds(date->toMSecsSinceEpoch()));
    }
    return formatted(when, forceDay);
}

QString DateText::formatDate(const std::optional<Date>& date, bool forceDay) {
    std::optional<DateFormatter::TimePoint> when;
    if (date) {
        when = std::chrono::time_point_cast<DateFormatter::TimePoint::duration>(*date);
    }
    return formatted(when, forceDay);
}

}  // namespace corvaline::ui
