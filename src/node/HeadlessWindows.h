#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/model/services/UserInterface.h"
#include "core/model/store/StoreProblem.h"

namespace corvaline::node {

// A conversation window that is never on a screen: visible once shown, never key or
// minimised; what it is asked to do is recorded. Main thread.
class HeadlessConversationWindow : public ConversationWindow {
  public:
    void makeKeyAndFront() override { calls.push_back("keyAndFront"); }
    bool isVisible() const override { return true; }
    bool isMiniaturized() const override { return false; }
    bool isKeyWindow() const override { return false; }
    bool isMainWindow() const override { return false; }
    void showWindow() override { calls.push_back("show"); }
    void deminiaturize() override { calls.push_back("deminiaturize"); }
    void raiseToLevel(long) override { calls.push_back("raise"); }
    void requestAttention() override { calls.push_back("attention"); }
    bool personTypesElsewhere() const override { return false; }

    std::vector<std::string> calls;
};

// The windows of the windowless node: every request is recorded; a stop of the services and
// an error become events. Main thread.
class HeadlessWindows : public UserInterface {
  public:
    using Event = std::function<void(const std::vector<std::string>& fields)>;
    explicit HeadlessWindows(Event event) : event_(std::move(event)) {}

    void reloadAndExpand(const Group& group) override;
    void statusMatrixSelectionChanged() override { calls.push_back("statusMatrix"); }
    void setDockIcon(const std::string& icon) override { calls.push_back("dock " + icon); }
    void setTrayIcon(const std::string& image) override { calls.push_back("tray " + image); }
    void Play(const std::string& sound) override { calls.push_back("play " + sound); }
    std::shared_ptr<ConversationWindow> openConversation(const std::vector<User*>& users,
                                                         Chat* chat, bool incoming) override;
    void showServicesStopped(bool stopped) override;
    // The same words as the application in English.
    std::string memberLineText(const MemberLine& line) const override;
    void presentError(const std::string& description) override;
    // "error TEXT" when saving starts failing, "saved" when it works again.
    void showStoreProblem(const std::optional<StoreProblem>& problem) override;
    void showStoreMovedAside(const std::filesystem::path& aside, StoreSetAside why) override;

    std::vector<std::string> calls;

  private:
    Event event_;
};

}  // namespace corvaline::node
