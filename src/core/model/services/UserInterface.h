#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/services/MemberLine.h"

namespace corvaline {

class Chat;
class Group;
struct StoreProblem;
enum class StoreSetAside;
class User;

// An open conversation window, as the core holds it. Main thread.
class ConversationWindow {
  public:
    virtual ~ConversationWindow() = default;
    // Makes the window key and brings it to the front.
    virtual void makeKeyAndFront() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMiniaturized() const = 0;
    virtual bool isKeyWindow() const = 0;
    virtual bool isMainWindow() const = 0;
    // Shows the window without changing which window is key.
    virtual void showWindow() = 0;
    // Restores a minimised window; the application's key window stays key and in front.
    virtual void deminiaturize() = 0;
    // Puts the window above all others at that window level without making it key.
    virtual void raiseToLevel(long level) = 0;
    // Asks the desktop to draw the person's attention to the window (the task bar's urgency),
    // without giving it the keyboard.
    virtual void requestAttention() = 0;
    // Whether the person is typing in another of the application's windows: a key pressed
    // there a moment ago, or a message written in the active one and not yet sent.
    virtual bool personTypesElsewhere() const = 0;
};

// Everything the core asks of the windows. The application implements it with Qt, the
// windowless node by recording; without one nothing is shown. Main thread.
class UserInterface {
  public:
    virtual ~UserInterface() = default;

    // The main list reloads and expands the group (one that was just made).
    virtual void reloadAndExpand(const Group& group) = 0;
    // The status buttons and the status menus' ticks show the local user's stored status.
    virtual void statusMatrixSelectionChanged() = 0;
    // The Dock image: the application icon with the local user's status picture.
    virtual void setDockIcon(const std::string& userIcon) = 0;
    // The status-bar (tray) image.
    virtual void setTrayIcon(const std::string& imageName) = 0;
    // Plays one of the program's sounds ("Message", "Broadcast", "Online", "File").
    virtual void Play(const std::string& sound) = 0;
    // Opens a conversation window with the users or for the chat; `incoming` when a message
    // that just arrived opens it (it then does not come forward by itself).
    virtual std::shared_ptr<ConversationWindow> openConversation(const std::vector<User*>& users,
                                                                 Chat* chat, bool incoming) = 0;
    // Stopped: the main list is hidden and the sign-in button and its message are shown;
    // not stopped: the other way round.
    virtual void showServicesStopped(bool stopped) = 0;
    // The words of a line about a conversation's people, which its history keeps.
    virtual std::string memberLineText(const MemberLine& line) const = 0;
    // Shows an error to the user.
    virtual void presentError(const std::string& description) = 0;
    // The history is not being saved, and why, until this is called with none: a lasting
    // note, not a message each time.
    virtual void showStoreProblem(const std::optional<StoreProblem>& problem) = 0;
    // A damaged store (or one of a newer version) was moved aside to `aside`, where its
    // contacts and history are kept; a new one took its place: empty at start, holding what
    // the program had in memory when it was found damaged while running.
    virtual void showStoreMovedAside(const std::filesystem::path& aside, StoreSetAside why) = 0;
};

}  // namespace corvaline
