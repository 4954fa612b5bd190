/*
 * Checks the application's default settings. The tests cover the encoding chosen from the
 * preferred languages, the full set of keys and values, the received-files folder taken from the
 * environment and the user-dirs file, and how stored values come through a later registration.
 * Each case builds its own environment through fakeEnvironment, so nothing depends on the machine
 * running it.
 */
#include "app/defaults/RegisteredDefaults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>

#include "core/model/defaults/DefaultsKeys.h"
#include "platform/locale/PreferredLanguages.h"
#include "support/FakeEnvironment.h"
#include "support/TempFolder.h"

namespace corvaline {
namespace {

TEST(RegisteredDefaultsTest, EncodingFollowsThePreferredLanguagesOfTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        unsigned encoding;
    };
    // The cases show that LANGUAGE outranks LANG, and that a first language with no value of its
    // own (pl) lets a later one (ru) decide. They also show that a script or region variant of one
    // language can give a different value from the bare language.
    const std::vector<Case> cases = {
        {{{"LANGUAGE", "ru_RU:en_US"}}, 11},
        {{{"LANGUAGE", "en_GB:de_DE"}, {"LANG", "ru_RU.UTF-8"}}, 12},
        {{{"LANGUAGE", "pl_PL:ru_RU"}}, 11},
        {{{"LANGUAGE", "ru_RU.UTF-8:de_DE.UTF-8"}}, 11},
        {{{"LANG", "el.UTF-8"}}, 13},
        {{{"LC_ALL", "el_GR.UTF-8"}, {"LANG", "el"}}, 12},
        {{{"LC_MESSAGES", "sr_RS.UTF-8@latin"}}, 15},
        {{{"LANGUAGE", "sr-Cyrl-RS"}}, 12},
        {{{"LANG", "sr_RS.UTF-8"}}, 11},
        {{{"LANGUAGE", "sr"}}, 11},
        {{{"LC_ALL", "tr_TR.UTF-8"}}, 14},
        {{{"LANG", "C.UTF-8"}}, 12},
    };
    for (const auto& c : cases) {
        const auto languages = preferredLanguages(testing::fakeEnvironment(c.env));
        const auto defaults = applicationDefaults(languages);
        EXPECT_EQ(defaults.at("encoding"), c.encoding) << ::testing::PrintToString(c.env);
        // The value must also be stored as an unsigned number, not only compare equal to one.
        EXPECT_TRUE(defaults.at("encoding").is_number_unsigned());
    }
}

// Every key spelt as stored settings and other copies' settings files spell it, each read
// back with its value: a renamed key, a changed or missing default, or a key too many fails.
TEST(RegisteredDefaultsTest, RegistersEveryKeyWithItsValue) {
    testing::TempFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    registerApplicationDefaults(defaults, {"en-US"});
    using nlohmann::json;
    const std::map<std::string, json> expected = {
        {"fontSize", 18},
        {"displayRecent", true},
        {"displayTime", true},
        {"SendMessageKey", 1},
        {"enableHotKey", true},
        // Super (the Command flag) + Shift + S: Control+Shift+S stays with the focused program.
        {"hotKey", json::array({0x120000, 1})},
        {"minimizeMessages", 0},
        {"keepFocus", false},
        {"fileTransferPath", defaultFileTransferPath()},
        {"fileTransferAutoAccept", true},
        {"showFileTransferAlert", true},
        {"hideOfflineUsers", false},
        {"awayMessage",
         "I am away from my computer. Please leave your message and I will reply to you as soon "
         "as I am back."},
        {"busyMessage", "I am busy now. Please do not disturb me."},
        {"autoAwayEnabled", true},
        {"autoAwayMinutes", 10},
        {"sreensaverAwayEnabled", true},
        {"continuousSpellCheckingEnabled", true},
        {"automaticSpellingCorrectionEnabled", true},
        {"grammarCheckingEnabled", false},
        {"sounds.enabled", true},
        {"sounds.onIncoming", true},
        {"sounds.onBroadcast", true},
        {"sounds.anyTime", 0},
        {"sounds.onUserOnline", true},
        {"sounds.onIncomingFile", true},
        {"NSConstraintBasedLayoutVisualizeMutuallyExclusiveConstraints", true},
        {"encoding", 12},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(defaults.objectForKey(key), value) << key;
    }
    // The count ties the list above to the full set, so a key added without a test fails here.
    EXPECT_EQ(applicationDefaults({"en-US"}).size(), expected.size());
}

TEST(RegisteredDefaultsTest, ReceivedFilesGoToTheProductFolderInTheUsersDownloadFolder) {
    testing::TempFolder home;
    // The user-dirs file is written below, and it needs its folder to exist first.
    std::filesystem::create_directories(home.path() / ".config");
    const struct {
        std::optional<std::string> environment;
        std::optional<std::string> userDirsFile;
        std::string path;
    } cases[] = {
        {std::nullopt, std::nullopt, "~/Downloads/Corvaline"},
        {std::nullopt, "XDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n",
         "~/T\u00e9l\u00e9chargements/Corvaline"},
        {"/srv/inbox", "XDG_DOWNLOAD_DIR=\"$HOME/Files\"\n", "/srv/inbox/Corvaline"},
        {(home.path() / "Incoming").string(), std::nullopt, "~/Incoming/Corvaline"},
    };
    // Worked cases: with neither source, the path is ~/Downloads/Corvaline. With only the file,
    // its $HOME folder is written with "~". With both sources, the environment variable wins and
    // /srv/inbox gives /srv/inbox/Corvaline. A variable inside HOME is also written with "~".
    for (const auto& c : cases) {
        std::map<std::string, std::string> vars = {{"HOME", home.path().string()}};
        if (c.environment) {
            vars["XDG_DOWNLOAD_DIR"] = *c.environment;
        }
        // Removes the previous case's file, so each case sees only its own.
        std::filesystem::remove(home.path() / ".config/user-dirs.dirs");
        if (c.userDirsFile) {
            std::ofstream(home.path() / ".config/user-dirs.dirs") << *c.userDirsFile;
        }
        const auto env = testing::fakeEnvironment(vars);
        EXPECT_EQ(applicationDefaults({}, env).at("fileTransferPath"), c.path) << c.path;
    }
}

TEST(RegisteredDefaultsTest, AStoredShortcutIsKeptAsTheUserChoseIt) {
    testing::TempFolder folder;
    const auto file = folder.path() / "defaults.json";
    // The former default among them: a stored value is the user's, whatever it was.
    for (const auto& chosen :
         {nlohmann::json::array({0x60000, 1}), nlohmann::json::array({0x180000, 49})}) {
        // A short-lived UserDefaults stores the choice. A new one is then read from the same file,
        // as at a later start, and registering must not replace it.
        UserDefaults(file).setObject(defaults::kHotKey, chosen);
        UserDefaults defaults(file);
        registerApplicationDefaults(defaults, {});
        EXPECT_EQ(defaults.arrayForKey(defaults::kHotKey), chosen);
    }
}

// Each block opens the same file as a new start would, and its UserDefaults goes out of scope
// before the next one is made.
TEST(RegisteredDefaultsTest, MissingReceivedFilesFolderIsResetAtTheNextStart) {
    testing::TempFolder folder;
    const auto env = testing::fakeEnvironment(
        {{"HOME", folder.path().string()}, {"XDG_DOWNLOAD_DIR", "$HOME/Incoming"}});
    const auto file = folder.path() / "defaults.json";
    const auto received = folder.path() / "Received";
    std::filesystem::create_directory(received);
    {
        UserDefaults defaults(file);
        registerApplicationDefaults(defaults, {}, env);
        defaults.setString(defaults::kFileTransferPath, received.string());
    }
    {
        UserDefaults defaults(file);
        registerApplicationDefaults(defaults, {}, env);
        // The chosen folder still exists, so it survives the second start.
        EXPECT_EQ(defaults.stringForKey(defaults::kFileTransferPath), received.string());
    }
    std::filesystem::remove(received);
    {
        UserDefaults defaults(file);
        registerApplicationDefaults(defaults, {}, env);
        // Once the folder is gone, the path falls back to the environment's download folder:
        // $HOME/Incoming gives ~/Incoming/Corvaline.
        EXPECT_EQ(defaults.stringForKey(defaults::kFileTransferPath), "~/Incoming/Corvaline");
    }
    EXPECT_EQ(UserDefaults(file).objectForKey(defaults::kFileTransferPath), "~/Incoming/Corvaline")
        << "the reset is stored";
}

}  // namespace
}  // namespace corvaline
