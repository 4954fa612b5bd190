#pragma once

#include <QCoreApplication>
#include <QString>
#include <filesystem>

#include "core/model/store/StoreProblem.h"

namespace corvaline::ui {

// What the person reads about a store that cannot be saved or was moved aside: what happened,
// where, and what to do. The technical detail stays in the log. GUI thread.
class StoreProblemText {
    Q_DECLARE_TR_FUNCTIONS(StoreProblemText)

  public:
    // The lasting note of the main window.
    static QString note(const StoreProblem& problem);
    // The tray's tooltip, short.
    static QString toolTip(const StoreProblem& problem);
    // Where a damaged store (or one of a newer version) now lies.
    static QString movedAside(const std::filesystem::path& aside, StoreSetAside why);
    // The question before quitting with messages (or other changes) not saved.
    static QString quitQuestion(std::size_t unsavedMessages);
    // While the quit waits for the next attempt to save them.
    static QString waitingToQuit(std::size_t unsavedMessages);
    // The settings file could not be read and was moved to `aside`.
    static QString settingsMovedAside(const std::filesystem::path& aside);
};

}  // namespace corvaline::ui
