// Draws the settings window (every page, the user page with its name emptied, the general page
// on a desktop without idle time, the add window of each broadcast-target type, the shortcut
// field with its warning and with its note in each kind of session) and the About window
// offscreen and writes them as PNG files into the folder given. Runs in a temporary HOME and opens
// no port.

#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <tuple>

#include "ShotProgram.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/UserList.h"
#include "platform/defaults/UserDefaults.h"
#include "support/qt/OffscreenCore.h"
#include "ui/about/About.h"
#include "ui/settings/AddBroadcastWindow.h"
#include "ui/settings/BroadcastTargets.h"
#include "ui/settings/HotKeyField.h"
#include "ui/settings/HotKeyNote.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/UserInfoPage.h"

using namespace corvaline;

namespace {

void save(QWidget& widget, const std::filesystem::path& file) {
    QTest::qWait(50);  // a layout that follows a resize takes a few turns
    widget.grab().save(QString::fromStdString(file.string()));
    std::printf("%s\n", file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    return shots::runShotProgram(argc, argv, [](const shots::Shot& shot) {
        const std::filesystem::path& out = shot.out;
        testing::OffscreenCore& core = shot.core;
        core.list().me()->setValue("name", std::string("Robin Hale"));
        core.list().me()->setValue("jobTitle", std::string("Office manager"));
        core.list().me()->setValue("department", std::string("Front desk"));
        core.context().save();
        auto& settings = UserDefaults::standard();
        settings.setObject(defaults::kBroadcasts, nlohmann::json::array({{{"look", "192.168.7.255"},
                                                                          {"type", "1"},
                                                                          {"value1", "4278692032"},
                                                                          {"value2", "0"}}}));

        QMenuBar menus;
        menus.addMenu(QStringLiteral("File"))
            ->addAction(QStringLiteral("Find"))
            ->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
        ui::SettingsWindow window;
        window.hotKeyField()->setMenus(&menus);
        window.move(40, 40);
        window.show();
        const std::pair<const char*, const char*> pages[] = {
            {"General", "settings-general.png"}, {"Messaging", "settings-messaging.png"},
            {"Sounds", "settings-sounds.png"},   {"Files", "settings-files.png"},
            {"Network", "settings-network.png"}, {"User Info", "settings-user-info.png"},
        };
        for (const auto& [page, file] : pages) {
            window.setTabName(QString::fromLatin1(page));
            save(window, out / file);
        }
        // The name emptied and left: it stays as it was, and the page says why.
        window.setTabName(QStringLiteral("User Info"));
        QApplication::setActiveWindow(&window);
        auto* name = window.userInfo()->fullName();
        name->setFocus();
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        name->clearFocus();
        save(window, out / "settings-user-info-emptied-name.png");
        window.setIdleTimeAvailable(false);  // a desktop that tells no idle time
        window.setTabName(QStringLiteral("General"));
        save(window, out / "settings-general-no-idle-time.png");
        window.setIdleTimeAvailable(true);

        window.setTabName(QStringLiteral("Network"));
        auto* targets = window.broadcasts();
        targets->addButton()->click();
        auto* add = targets->addWindow();
        const char* addFiles[] = {"", "add-broadcast-address.png", "add-broadcast-subnet.png",
                                  "add-broadcast-range.png"};
        for (int type = 1; type <= 3; ++type) {
            add->radios()->button(type)->click();
            save(*add, out / addFiles[type]);
        }
        // Add on entries that make no target: the window stays and says why.
        add->field1()->clear();
        add->radios()->button(1)->click();
        add->accept();
        save(*add, out / "add-broadcast-invalid-address.png");
        add->radios()->button(3)->click();
        add->field1()->setText(QStringLiteral("192.168.0.50"));
        add->field2()->setText(QStringLiteral("192.168.0.1"));
        add->accept();
        save(*add, out / "add-broadcast-invalid-range.png");
        add->reject();

        window.setTabName(QStringLiteral("General"));
        QApplication::setActiveWindow(&window);
        auto* field = window.hotKeyField();
        field->setFocus(Qt::TabFocusReason);
        save(window, out / "settings-hotkey-focused.png");
        QTest::keyClick(field, Qt::Key_Space);
        save(window, out / "settings-hotkey-recording.png");
        QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
        save(window, out / "settings-hotkey-conflict.png");
        field->clearFocus();
        settings.removeObject("hotKey");
        // The shortcut section as each session shows it: X11 (held, then lost at a keyboard
        // change), Wayland with the desktop's portal (asking, then the keys it assigned),
        // Wayland without one.
        using State = ui::HotKeyNote::State;
        const std::tuple<State, const char*, const char*> notes[] = {
            {State::Quiet, "", "settings-hotkey-x11.png"},
            {State::NotHeld, "", "settings-hotkey-x11-not-held.png"},
            {State::Asking, "", "settings-hotkey-wayland-portal-asking.png"},
            {State::Assigned, "Meta+Shift+S", "settings-hotkey-wayland-portal.png"},
            {State::NoKeys, "", "settings-hotkey-wayland-portal-no-keys.png"},
            {State::Unavailable, "", "settings-hotkey-wayland-no-portal.png"},
        };
        for (const auto& [state, trigger, file] : notes) {
            window.hotKeyNote()->setState(state, QString::fromLatin1(trigger));
            save(window, out / file);
        }
        window.hotKeyNote()->setState(State::Quiet);
        settings.removeObject("hotKey");
        window.tabButton(QStringLiteral("General"))->setFocus(Qt::TabFocusReason);

        // From the keyboard alone: Ctrl+Tab to the next pages, the focus on the page's button.
        for (const char* file : {"settings-keyboard-ctrl-tab-messaging.png",
                                 "settings-keyboard-ctrl-tab-sounds.png"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
            save(window, out / file);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_U,
                        Qt::AltModifier | Qt::ShiftModifier);
        save(window, out / "settings-keyboard-user-id.png");
        settings.removeObject("broadcasts");
        window.close();

        ui::About* about = ui::About::show();
        save(*about, out / "about.png");
        about->close();
    });
}
