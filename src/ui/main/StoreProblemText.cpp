/*
 * Writes the user-facing texts about storage problems: a note that names the cause and the remedy,
 * a short tool tip for each cause, notices when the history or settings file was set aside, and
 * the questions shown when quitting with unsaved data. note builds one cause sentence per
 * StoreProblem cause and puts it into one of two frames, chosen by whether the store could be read
 * at all. Counts of unsaved messages choose among three wordings: none, one, and many.
 */
#include "ui/main/StoreProblemText.h"

#include "core/model/store/AppStore.h"

namespace corvaline::ui {

namespace {

QString folderName(const std::filesystem::path& folder) {
    // Shows the path as its native string; it is also used for the paths of set-aside files.
    return QString::fromStdString(folder.string());
}

}  // namespace

QString StoreProblemText::note(const StoreProblem& problem) {
    const QString folder = folderName(problem.folder);
    QString cause;
    switch (problem.cause) {
        case StoreProblem::Cause::diskFull:
            // Each cause sentence continues after the colon of the frame below and ends with what
            // the user should do.
            cause = tr("the disk that holds %1 is full. Free some space on that disk.").arg(folder);
            break;
        case StoreProblem::Cause::readOnly:
            cause = tr("Corvaline may not write to %1 (the disk is read-only, or the folder "
                       "belongs to another user). Make the folder writable for you.")
                        .arg(folder);
            break;
        case StoreProblem::Cause::inUse:
            // Not another copy of Corvaline: a second copy hands over to the first and ends.
            cause = tr("another program has the history in %1 open (a backup or a database "
                       "tool, for instance). Close that program.")
                        .arg(folder);
            break;
        case StoreProblem::Cause::folderInWay:
            cause = tr("%1 holds a folder named %2 where the file of your history belongs. Move "
                       "that folder somewhere else.")
                        .arg(folder, QString::fromUtf8(AppStore::kStoreFile));
            break;
        case StoreProblem::Cause::otherFailure:
            cause = tr("the history in %1 cannot be written. Corvaline > Show Debug Log tells "
                       "more.")
                        .arg(folder);
            break;
    }
    // Example: a full disk with a readable store gives "Your history is not being saved: the disk
    // that holds F is full. Free some space on that disk. New messages are kept until then…"; an
    // unreadable store instead asks the user to start again.
    if (problem.unreadable) {
        return tr("Your contacts and history cannot be read or saved: %1 Then start Corvaline "
                  "again.")
            .arg(cause);
    }
    return tr("Your history is not being saved: %1 New messages are kept until then, and "
              "Corvaline saves them by itself.")
        .arg(cause);
}

QString StoreProblemText::toolTip(const StoreProblem& problem) {
    switch (problem.cause) {
        case StoreProblem::Cause::diskFull:
            return tr("Corvaline: history not saved, the disk is full");
        case StoreProblem::Cause::readOnly:
            return tr("Corvaline: history not saved, its folder cannot be written");
        case StoreProblem::Cause::inUse:
            return tr("Corvaline: history not saved, another program uses it");
        case StoreProblem::Cause::folderInWay:
            return tr("Corvaline: history not saved, a folder stands where its file belongs");
        case StoreProblem::Cause::otherFailure:
            // otherFailure falls through to the generic text below.
            break;
    }
    return tr("Corvaline: history not saved");
}

QString StoreProblemText::movedAside(const std::filesystem::path& aside, StoreSetAside why) {
    const QString file = folderName(aside);
    // There are three cases: damage found while running, a file written by a newer version, and
    // any other value, which reads as damage found at start.
    if (why == StoreSetAside::damagedWhileRunning) {
        return tr("Part of your history could not be read: the file that holds it is damaged. "
                  "It is kept unchanged in %1. Corvaline goes on in a new file with your "
                  "contacts, your unsaved changes and every message that could still be read; "
                  "what could not stays in the damaged file.")
            .arg(file);
    }
    if (why == StoreSetAside::newerVersion) {
        return tr("Your contacts and history were written by a newer version of Corvaline, "
                  "which this one cannot read. They are kept unchanged in %1. Corvaline "
                  "started with an empty list; the newer version can open that file again.")
            .arg(file);
    }
    return tr("Your contacts and history could not be read: the file that holds them is "
              "damaged. It is kept unchanged in %1. Corvaline started with an empty list.")
        .arg(file);
}

QString StoreProblemText::quitQuestion(std::size_t unsavedMessages) {
    // Zero messages means only contact changes are pending.
    if (unsavedMessages == 0) {
        return tr(
            "Some changes to your contacts are not saved yet. If you quit now, they are "
            "lost.");
    }
    if (unsavedMessages == 1) {
        return tr("1 message is not saved yet. If you quit now, it is lost.");
    }
    // The plural is chosen here by count rather than through tr's %n form, so 3 gives "3 messages
    // are not saved yet."
    return tr("%1 messages are not saved yet. If you quit now, they are lost.")
        .arg(unsavedMessages);
}

QString StoreProblemText::waitingToQuit(std::size_t unsavedMessages) {
    // Uses the same three-way split as quitQuestion.
    if (unsavedMessages == 0) {
        return tr(
            "Waiting to save the changes to your contacts. Corvaline tries again in a few "
            "seconds and quits once they are saved.");
    }
    if (unsavedMessages == 1) {
        return tr(
            "Waiting to save 1 message. Corvaline tries again in a few seconds and quits "
            "once it is saved.");
    }
    return tr("Waiting to save %1 messages. Corvaline tries again in a few seconds and quits "
              "once they are saved.")
        .arg(unsavedMessages);
}

QString StoreProblemText::settingsMovedAside(const std::filesystem::path& aside) {
    // The path shown is that of the damaged settings file, kept where it was set aside.
    return tr("Your settings could not be read: the file that holds them is damaged. It is kept "
              "unchanged in %1. Corvaline started with the usual settings; choose yours again "
              "in Settings.")
        .arg(folderName(aside));
}

}  // namespace corvaline::ui
