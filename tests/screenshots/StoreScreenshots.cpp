// Draws what the person sees while the history cannot be saved (the main window's note as the
// application starts on a full disk, for a folder it may not write and for a folder standing
// where the store's file belongs; the question when quitting with messages not saved, and the
// note while the quit waits for the next attempt), when a damaged store was moved aside (as
// the program started, and found damaged while it ran) and when the settings were, offscreen,
// and writes them as PNG files into the folder given. Runs in a temporary HOME and opens no port.

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ShotProgram.h"
#include "app/delegate/UnsavedQuit.h"
#include "core/model/entities/Group.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/User.h"
#include "core/model/entities/UserList.h"
#include "support/qt/OffscreenCore.h"
#include "ui/main/MainWindow.h"
#include "ui/main/StoreProblemText.h"
#include "ui/roster/RosterModel.h"
#include "ui/roster/RosterView.h"

using namespace corvaline;

namespace {

void save(const QPixmap& picture, const std::filesystem::path& file) {
    picture.save(QString::fromStdString(file.string()));
    std::printf("%s\n", file.c_str());
}

void save(QWidget& widget, const std::filesystem::path& file) {
    QApplication::processEvents();
    save(widget.grab(), file);
}

}  // namespace

int main(int argc, char** argv) {
    return shots::runShotProgram(argc, argv, [](const shots::Shot& shot) {
        const std::filesystem::path& out = shot.out;
        testing::OffscreenCore& core = shot.core;
        core.list().me()->setValue("name", std::string("Robin Hale"));
        auto friends = Group::insertNamed(core.context(), "Friends");
        for (const auto& [id, name] :
             {std::pair{"A100000001", "Ann Lee"}, std::pair{"A100000002", "Bob Stone"}}) {
            auto user = core.context().insert<User>();
            user->setUserId(id);
            user->setName(name);
            user->setGroup(friends.get());
        }
        core.context().save();
        const std::filesystem::path storeFolder = AppStore::shared().applicationFilesDirectory();

        ui::RosterModel model(core.context(), core.loop());
        ui::MainWindow window;
        auto* roster = new ui::RosterView(model);
        window.setRosterView(roster);
        roster->expandAll();
        window.resize(300, 480);
        window.move(20, 20);
        window.show();

        StoreProblem full{StoreProblem::Cause::diskFull, storeFolder, "database or disk is full"};
        window.showStoreNote(ui::StoreProblemText::note(full));
        save(window, out / "store-started-on-full-disk.png");

        StoreProblem readOnly{StoreProblem::Cause::readOnly, storeFolder,
                              "attempt to write a readonly database"};
        window.showStoreNote(ui::StoreProblemText::note(readOnly));
        save(window, out / "store-folder-read-only.png");

        // Nothing could be read: the list stays empty and no status is offered.
        StoreProblem unreadable = readOnly;
        unreadable.unreadable = true;
        ui::MainWindow empty;
        empty.resize(300, 480);
        for (auto* button : empty.statusButtons()->buttons()) {
            button->setEnabled(false);
        }
        empty.show();
        empty.showStoreNote(ui::StoreProblemText::note(unreadable));
        save(empty, out / "store-unreadable.png");

        window.showStoreNote(ui::StoreProblemText::note(full));
        auto* question = app::UnsavedQuit::question(&window, 12, full);
        question->setWindowModality(Qt::WindowModal);
        question->open();
        save(*question, out / "store-quit-question.png");
        delete question;

        QMessageBox aside(
            QMessageBox::Warning, QObject::tr("Corvaline"),
            ui::StoreProblemText::movedAside(
                storeFolder / "Corvaline-v2.storedata.2026-12-12-174400", StoreSetAside::damaged),
            QMessageBox::Ok, &window);
        aside.open();
        save(aside, out / "store-moved-aside.png");
        aside.close();

        // Found damaged while the program ran: the contacts go on in a new file.
        QMessageBox running(QMessageBox::Warning, QObject::tr("Corvaline"),
                            ui::StoreProblemText::movedAside(
                                storeFolder / "Corvaline-v2.storedata.2026-12-13-021500",
                                StoreSetAside::damagedWhileRunning),
                            QMessageBox::Ok, &window);
        running.open();
        save(running, out / "store-damaged-while-running.png");
        running.close();

        StoreProblem inWay{StoreProblem::Cause::folderInWay, storeFolder,
                           (storeFolder / AppStore::kStoreFile).string() + " is a folder"};
        inWay.unreadable = true;
        empty.showStoreNote(ui::StoreProblemText::note(inWay));
        save(empty, out / "store-folder-in-the-way.png");

        QMessageBox waiting(QMessageBox::Information, QObject::tr("Quit Corvaline"),
                            ui::StoreProblemText::waitingToQuit(12), QMessageBox::Cancel, &window);
        waiting.open();
        save(waiting, out / "store-quit-waiting.png");
        waiting.close();

        QMessageBox settings(
            QMessageBox::Warning, QObject::tr("Corvaline"),
            ui::StoreProblemText::settingsMovedAside(
                std::filesystem::path(std::getenv("HOME")) /
                ".config/com.tarvelo.Corvaline/defaults.json.damaged-2026-12-13-021500"),
            QMessageBox::Ok, &window);
        settings.open();
        save(settings, out / "settings-moved-aside.png");
    });
}
