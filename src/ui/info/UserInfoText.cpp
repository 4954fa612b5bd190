/*
 * Turns a user's attributes into the labelled lines of the two information tabs and writes them
 * into a text document. Two tables fix which keys each tab reads and in what order. linesOf walks
 * a table, reads each key as text through textOf, drops missing, empty and "*" values, and lets
 * rendered turn the status, idle time, terminal-server state and connection type into words. Keys
 * with a null label are shown only inside another key's line, but keys() still lists them so that
 * a change to them redraws the tab. write replaces the document's whole text in one edit block.
 */
#include "ui/info/UserInfoText.h"

#include <QCoreApplication>
#include <QFont>
#include <QTextCursor>
#include <QTextDocument>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/model/entities/User.h"
#include "ui/info/IntervalText.h"

namespace corvaline::ui {
namespace {

// Uses the window's translation context, so these strings are translated alongside the window's
// own.
QString tr(const char* text) {
    return QCoreApplication::translate("UserInformationWindow", text);
}

struct Key {
    UserKey key;
    const char* label;  // none: shown inside another line
};

constexpr std::array<Key, 9> kPersonal{{
    {UserKey::kFirstName, QT_TRANSLATE_NOOP("UserInformationWindow", "First name")},
    {UserKey::kLastName, QT_TRANSLATE_NOOP("UserInformationWindow", "Last name")},
    {UserKey::kDepartment, QT_TRANSLATE_NOOP("UserInformationWindow", "Department")},
    {UserKey::kJobTitle, QT_TRANSLATE_NOOP("UserInformationWindow", "Job title")},
    {UserKey::kAdditionalInformation,
     QT_TRANSLATE_NOOP("UserInformationWindow", "Additional information")},
    {UserKey::kStatus, QT_TRANSLATE_NOOP("UserInformationWindow", "Status")},
    {UserKey::kIdleTime, QT_TRANSLATE_NOOP("UserInformationWindow", "Idle time")},
    {UserKey::kStatusString, QT_TRANSLATE_NOOP("UserInformationWindow", "Status message")},
    {UserKey::kUserId, QT_TRANSLATE_NOOP("UserInformationWindow", "ID")},
}};

// kTsClientPCname and kTsServerIP have no label; their values appear only inside the kTsClientIP
// line.
constexpr std::array<Key, 10> kSystem{{
    {UserKey::kPc, QT_TRANSLATE_NOOP("UserInformationWindow", "Computer name")},
    {UserKey::kLogonUser, QT_TRANSLATE_NOOP("UserInformationWindow", "Logon name")},
    {UserKey::kIp, QT_TRANSLATE_NOOP("UserInformationWindow", "IP address")},
    {UserKey::kOSversion, QT_TRANSLATE_NOOP("UserInformationWindow", "OS")},
    {UserKey::kVersion, QT_TRANSLATE_NOOP("UserInformationWindow", "Messenger version")},
    {UserKey::kIsOnTS, QT_TRANSLATE_NOOP("UserInformationWindow", "Connection type")},
    {UserKey::kTsClientIP,
     QT_TRANSLATE_NOOP("UserInformationWindow", "Terminal server client IP address")},
    {UserKey::kTsClientPCname, nullptr},
    {UserKey::kTsServerIP, nullptr},
    {UserKey::kTsConnectionState,
     QT_TRANSLATE_NOOP("UserInformationWindow", "Terminal server client status")},
}};

// Indexed by the numeric connection state, so 1 reads "Connected" and 9 reads "Initializing". The
// strings are only marked for translation here and are translated when shown.
constexpr std::array<const char*, 10> kConnectionStates{
    QT_TRANSLATE_NOOP("UserInformationWindow", "Active"),
    QT_TRANSLATE_NOOP("UserInformationWindow", "Connected"),
    QT_TRANSLATE_NOOP("UserInformationWindow", "Connecting"),
    QT_TRANSLATE_NOOP("UserInformationWindow", "Shadowing"),
    QT_TRANSLATE_NOOP("UserInformationWindow", "Disconnected"),
    QT_TRANSLATE_NOOP("UserInformationWindow", "Idle"),
    QT_TRANSLATE_NOOP("UserInformationWindow", "Listening"),
    QT_TRANSLATE_NOOP("UserInformationWindow", "Being reset"),
    QT_TRANSLATE_NOOP("UserInformationWindow", "Down due to an error"),
    QT_TRANSLATE_NOOP("UserInformationWindow", "Initializing"),
};

std::optional<std::string> textOf(const User& user, UserKey key) {
    // A value that is absent, or held as anything other than a string, counts as no text.
    if (const auto* text = std::get_if<std::string>(&user.value(key.text()))) {
        return *text;
    }
    return std::nullopt;
}

QString plain(const std::optional<std::string>& text) {
    return QString::fromStdString(text.value_or(std::string()));
}

// The leading number of a text, 0 when it starts with none; 64 bits wide, as a long idle time
// in milliseconds needs.
std::int64_t leadingNumber(const std::string& text) {
    errno = 0;
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    // Text with no leading digits also gives 0 from strtoll, and a number outside the 64-bit range
    // gives 0 rather than the clamped extreme.
    return errno == ERANGE ? 0 : number;
}

QString statusText(const User& user, const std::string& code, Date now) {
    if (user.userOffline()) {
        const auto seen = user.seenLastTime();
        // With no last-seen time, the interval is 0 seconds.
        const double ago = seen ? std::chrono::duration<double>(now - *seen).count() : 0.0;
        return tr("Offline (%1)").arg(IntervalText::ParceInterval(ago));
    }
    // An unrecognised code maps to Offline here; since the user is not offline, the raw code is
    // shown instead.
    switch (statusFromCode(code).value_or(UserStatus::Offline)) {
        case UserStatus::Available:
            return tr("Available");
        case UserStatus::Busy:
            return tr("Busy");
        case UserStatus::Away:
            return tr("Away");
        case UserStatus::Offline:
            break;  // not offline after all: the code as it came
    }
    return QString::fromStdString(code);
}

// The value shown for the key, or none when the key adds no line.
std::optional<QString> rendered(const User& user, UserKey key, const std::string& value, Date now) {
    if (key == UserKey::kStatus) {
        return statusText(user, value, now);
    }
    if (key == UserKey::kIdleTime) {
        // The division is done on integers before the conversion, so "125999" ms becomes 125
        // seconds.
        return IntervalText::ParceInterval(static_cast<double>(leadingNumber(value) / 1000));
    }
    if (key == UserKey::kTsConnectionState) {
        const std::int64_t state = leadingNumber(value);
        // State 0, and any text that does not start with a number, adds no line.
        if (state == 0) {
            return std::nullopt;
        }
        if (state < 0 || state >= static_cast<std::int64_t>(kConnectionStates.size())) {
            return QString::number(state);  // a state the table has no name for
        }
        return tr(kConnectionStates[static_cast<std::size_t>(state)]);
    }
    if (key == UserKey::kTsClientIP) {
        // The client PC name and the server IP fill the second and third places; if either is
        // missing, its place stays empty.
        return tr("%1 (%2) connected via %3")
            .arg(QString::fromStdString(value), plain(textOf(user, UserKey::kTsClientPCname)),
                 plain(textOf(user, UserKey::kTsServerIP)));
    }
    if (key == UserKey::kIsOnTS) {
        // Only the exact text "0" counts as stand-alone; any other value reads as a terminal
        // client.
        return value == "0" ? tr("Stand-alone client") : tr("Terminal client");
    }
    return QString::fromStdString(value);
}

template <std::size_t N>
std::vector<UserKey> keysOf(const std::array<Key, N>& table) {
    std::vector<UserKey> keys;
    for (const auto& entry : table) {
        keys.push_back(entry.key);
    }
    return keys;
}

template <std::size_t N>
std::vector<UserInfoText::Line> linesOf(const std::array<Key, N>& table, const User& user,
                                        Date now) {
    std::vector<UserInfoText::Line> lines;
    for (const auto& [key, label] : table) {
        const auto value = textOf(user, key);
        // A null label marks a key that is shown inside another line; "*" and empty values are
        // treated as unknown.
        if (!label || !value || value->empty() || *value == "*") {
            continue;
        }
        // rendered can still drop the line, as it does for connection state 0.
        if (auto shown = rendered(user, key, *value, now)) {
            lines.push_back({tr(label), std::move(*shown)});
        }
    }
    return lines;
}

}  // namespace

std::vector<UserKey> UserInfoText::keys(Tab tab) {
    return tab == Tab::Personal ? keysOf(kPersonal) : keysOf(kSystem);
}

std::vector<UserInfoText::Line> UserInfoText::lines(const User& user, Tab tab, Date now) {
    return tab == Tab::Personal ? linesOf(kPersonal, user, now) : linesOf(kSystem, user, now);
}

void UserInfoText::write(QTextDocument& document, const std::vector<Line>& lines) {
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // Clearing and refilling inside one edit block makes the whole replacement a single change to
    // the document.
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    QTextCharFormat labelFormat;
    labelFormat.setFontWeight(QFont::Bold);
    QTextCharFormat valueFormat;
    valueFormat.setFontWeight(QFont::Normal);
    for (const auto& line : lines) {
        // Right after the clear the document is empty, so the first line gets no leading break and
        // every later line gets exactly one.
        if (!document.isEmpty()) {
            cursor.insertText(QStringLiteral("\n"), valueFormat);
        }
        // Each insertion sets its own format, which keeps only the label and its colon bold.
        cursor.insertText(line.label + QStringLiteral(": "), labelFormat);
        cursor.insertText(line.value, valueFormat);
    }
    cursor.endEditBlock();
}

}  // namespace corvaline::ui
