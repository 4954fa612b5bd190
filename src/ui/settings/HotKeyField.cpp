/*
 * A read-only field that records the global shortcut. It shows the hot key stored in user
 * defaults. A click, Return, Enter or Space starts a recording, during which event() swallows
 * every key press and shortcut override. A valid press is turned into text, written at once to the
 * hot key default, and ends the recording; the warning row then appears if the platform or the
 * menus already use that combination. Platform offers optional callbacks for key names, scan codes
 * and conflicts; without them the VirtualKeys tables serve. Losing focus, hiding and disabling the
 * field each end a recording.
 */
#include "ui/settings/HotKeyField.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStyle>

#include "core/model/defaults/DefaultsKeys.h"
#include "desktop/shortcut/StoredHotKey.h"
#include "desktop/shortcut/VirtualKeys.h"
#include "platform/defaults/UserDefaults.h"

namespace corvaline::ui {

namespace {

// A caution sign and one line, inside the window: it moves with the window and never covers
// another program.
QWidget* makeWarning(QWidget* parent) {
    // The warning starts hidden, and the caller places it through warningView.
    auto* warning = new QWidget(parent);
    warning->setObjectName(QStringLiteral("shortcutWarning"));
    auto* layout = new QHBoxLayout(warning);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(HotKeyField::tr("Shortcut used by another action"), warning);
    label->setObjectName(QStringLiteral("warningText"));
    // The sign is sized to the label's line height so both sit on one line.
    const int h = label->sizeHint().height();
    auto* sign = new QLabel(warning);
    sign->setPixmap(warning->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(h, h));
    layout->addWidget(sign);
    layout->addWidget(label, 1);
    warning->hide();
    return warning;
}

// The keys named by the layout rather than by a fixed symbol: the main block and F20.
bool namedByLayout(std::uint16_t code) {
    return code < 36 || (code >= 37 && code <= 47) || code == 50 || code == 90 || code > 126;
}

bool isFunctionKey(std::uint16_t code) {
    static constexpr std::uint16_t kFunctionKeys[] = {
        122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
    return std::ranges::find(kFunctionKeys, code) != std::end(kFunctionKeys);
}

}  // namespace

HotKeyField::HotKeyField(QWidget* parent) : QLineEdit(parent) {
    // Made once every member is set: adding a child already sends this field events.
    warning_ = makeWarning(this);
    setReadOnly(true);
    // Tab reaches it without recording; a click, Return or Space starts the recording.
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignCenter);
    setPlaceholderText(tr("Click to record a shortcut"));
    setToolTip(tr("Click here or press Space, then press the keys of the shortcut (Esc cancels)"));
    // Keeps the text in step when the stored hot key changes elsewhere; showValue ignores changes
    // during a recording.
    binding_ = UserDefaults::standard().observe(defaults::kHotKey, [this] { showValue(); });
    showValue();
}

HotKeyField::~HotKeyField() = default;

void HotKeyField::setPlatform(Platform platform) {
    // Shown again, as key names may now come from the new platform's callbacks.
    platform_ = std::move(platform);
    showValue();
}

bool HotKeyField::validate(std::uint32_t flags, std::uint16_t code) {
    // Keys in the function-key table are accepted with or without modifiers.
    if (isFunctionKey(code)) {
        return true;
    }
    // Any other key needs at least one modifier.
    if (flags == 0) {
        return false;
    }
    // Control or Command, alone or with others, makes any key acceptable.
    if (flags & (desktop::kControlFlag | desktop::kCommandFlag)) {
        return true;
    }
    if (!(flags & desktop::kOptionFlag)) {
        return false;  // Shift alone is not enough
    }
    // With Option but no Control or Command, only these two codes are accepted.
    return code == 49 || code == 53;
}

// The names join in a fixed order, whatever the order of pressing; for example, Shift with Control
// gives "Ctrl+Shift".
QString HotKeyField::modifiers(std::uint32_t flags) {
    QStringList names;
    if (flags & desktop::kCommandFlag) {
        names.append(tr("Super"));
    }
    if (flags & desktop::kControlFlag) {
        names.append(tr("Ctrl"));
    }
    if (flags & desktop::kOptionFlag) {
        names.append(tr("Alt"));
    }
    if (flags & desktop::kShiftFlag) {
        names.append(tr("Shift"));
    }
    return names.join(QLatin1Char('+'));
}

std::optional<QString> HotKeyField::keyCodeString(std::uint16_t code) const {
    const desktop::VirtualKey* key = desktop::virtualKey(code);
    // Keys outside the layout ranges take their translated name from the fixed table; an unknown
    // code yields no name.
    if (!namedByLayout(code)) {
        if (!key) {
            return std::nullopt;
        }
        return QCoreApplication::translate("KeyNames", key->name);
    }
    std::optional<QString> name;
    // For layout keys the platform callback comes before the table. Its answer is upper-cased, so
    // "a" shows as "A".
    if (platform_.keyName) {
        name = platform_.keyName(code);
    } else if (key) {
        name = QString::fromUtf8(key->name);
    }
    if (name) {
        *name = name->toUpper();  // the letter as printed on the key
    }
    return name;
}

QString HotKeyField::getRepresentation(std::uint32_t flags, std::uint16_t code) const {
    const auto name = keyCodeString(code);
    // A missing or empty key name empties the whole text; keyDownMonitored treats that as nothing
    // recorded.
    if (!name || name->isEmpty()) {
        return {};
    }
    const QString held = modifiers(flags);
    // Example: Ctrl and Shift with the key "K" give "Ctrl+Shift+K"; with no modifiers only "K" is
    // shown.
    return held.isEmpty() ? *name : held + QLatin1Char('+') + *name;
}

bool HotKeyField::validateInMenu(const QList<QAction*>& actions, std::uint32_t flags,
                                 std::uint16_t code) {
    // Walks the actions depth first, into submenus as well, and stops at the first shortcut with
    // the same key code and modifiers.
    for (QAction* action : actions) {
        if (action->menu() &&
            validateInMenu(action->menu()->actions(), flags & desktop::kModifierFlags, code)) {
            return true;
        }
        for (const QKeySequence& shortcut : action->shortcuts()) {
            if (shortcut.isEmpty()) {
                continue;
            }
            // Only the first key of a multi-key sequence is compared.
            const QKeyCombination combination = shortcut[0];
            const auto qtModifiers = combination.keyboardModifiers();
            const auto key = desktop::virtualKeyForQtKey(combination.key(),
                                                         qtModifiers.testFlag(Qt::KeypadModifier));
            if (!key || key->code != code) {
                continue;
            }
            std::uint32_t mask = desktop::flagsFromQtModifiers(qtModifiers.toInt());
            // Keys the table marks as implying Shift gain the Shift flag, so they match a
            // recording that held Shift.
            if (key->shiftImplied) {
                mask |= desktop::kShiftFlag;
            }
            if ((mask & desktop::kModifierFlags) == (flags & desktop::kModifierFlags)) {
                return true;
            }
        }
    }
    return false;
}

QWidget* HotKeyField::warningView() const {
    return warning_;
}

// warningView always returns the row; this returns it only while it is shown, that is while a
// conflict is reported.
QWidget* HotKeyField::warning() const {
    return warning_ && warning_->isVisible() ? warning_.data() : nullptr;
}

void HotKeyField::showValue() {
    // During a recording the text is left to the recording.
    if (recording_) {
        return;
    }
    // A stored value that does not parse leaves the current text as it is.
    if (const auto stored =
            desktop::StoredHotKey::from(UserDefaults::standard().arrayForKey(defaults::kHotKey))) {
        setText(getRepresentation(stored->flags, stored->code));
    }
}

std::optional<std::uint16_t> HotKeyField::codeOf(const QKeyEvent& event) const {
    // The platform's scan-code lookup is tried first when it exists and the event carries a scan
    // code. A scan code of zero, or a failed lookup, falls back to Qt's key.
    if (platform_.codeForScanCode && event.nativeScanCode() != 0) {
        if (auto code = platform_.codeForScanCode(event.nativeScanCode())) {
            return code;
        }
    }
    const auto key =
        desktop::virtualKeyForQtKey(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
    if (!key) {
        return std::nullopt;
    }
    return key->code;
}

void HotKeyField::startRecording() {
    if (!isEnabled()) {
        return;
    }
    // Clears the state of any earlier recording before the new one begins.
    stopKeyMonitoring();  // the warning of an earlier recording goes
    recording_ = true;
    selectAll();  // the whole text stays selected while recording
}

void HotKeyField::keyDownMonitored(const QKeyEvent& event) {
    const std::uint32_t flags = desktop::flagsFromQtModifiers(event.modifiers().toInt());
    const auto code = codeOf(event);
    // Esc cancels only without modifiers; with modifiers it is checked like any other key.
    if (flags == 0 && event.key() == Qt::Key_Escape) {
        stopKeyMonitoring();  // cancelled: the shortcut stays as it was
        return;
    }
    // The recording goes on after an invalid combination, so another can be tried.
    if (!code || !validate(flags, *code)) {
        return;  // consumed: the key does not reach the field
    }
    const QString text = getRepresentation(flags, *code);
    if (text.isEmpty()) {
        return;
    }
    setText(text);
    // Written at once, so that quitting before the window closes keeps it.
    UserDefaults::standard().setObject(defaults::kHotKey,
                                       desktop::StoredHotKey{flags, *code}.stored());
    stopKeyMonitoring();  // the focus stays, so that Tab goes on from here
    // Warned after the recording: a conflicting combination is kept all the same.
    const bool taken = platform_.isTaken && platform_.isTaken(flags, *code);
    // The menu check runs only when menus_ is set and the platform reported no conflict.
    if (taken || (menus_ && validateInMenu(menus_->actions(), flags, *code))) {
        showToolTip();
    }
}

void HotKeyField::showToolTip() {
    if (warning_) {
        warning_->show();
    }
}

void HotKeyField::stopKeyMonitoring() {
    recording_ = false;
    if (warning_) {
        warning_->hide();
    }
    deselect();
}

bool HotKeyField::event(QEvent* event) {
    if (recording_) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver the key to this field as a KeyPress rather
            // than fire an application shortcut.
            event->accept();  // no menu shortcut fires while a shortcut is recorded
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            keyDownMonitored(static_cast<const QKeyEvent&>(*event));
            return true;  // Tab too: every key press is consumed
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const bool starts =
            key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Space;
        // The keypad flag is ignored so that keypad Enter starts a recording; with any other
        // modifier the key goes to QLineEdit.
        if (starts && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            startRecording();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void HotKeyField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (!recording_) {
        deselect();  // only a recording shows the text selected, so the two states differ
    }
}

void HotKeyField::focusOutEvent(QFocusEvent* event) {
    // Leaving the field ends the recording without writing; the stored shortcut stays.
    stopKeyMonitoring();
    QLineEdit::focusOutEvent(event);
}

void HotKeyField::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    // The base handler runs first, so its cursor placement cannot undo the selectAll that
    // startRecording makes.
    startRecording();
}

void HotKeyField::hideEvent(QHideEvent* event) {
    stopKeyMonitoring();
    QLineEdit::hideEvent(event);
}

void HotKeyField::changeEvent(QEvent* event) {
    // Also taken when the settings window disables the field because the session offers no global
    // shortcut.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        stopKeyMonitoring();
    }
    QLineEdit::changeEvent(event);
}

}  // namespace corvaline::ui
