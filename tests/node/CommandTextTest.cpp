/*
 * Checks that typedCommand turns a typed line into the fields parseLine splits, and that the help
 * list names every command.
 */
#include "node/CommandText.h"

#include <gtest/gtest.h>

#include "node/LineProtocol.h"

namespace corvaline::node {
namespace {

TEST(CommandText, ASpaceAfterTheCommandStandsForATab) {
    // Only the space directly after the command word acts as a separator, and later spaces stay
    // inside the field. A leading space splits nothing, and tabs already in the line are kept.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"status 1", {"status", "1"}},
        {"name Ann Lee", {"name", "Ann Lee"}},
        {"send A1\thello there", {"send", "A1", "hello there"}},  // only the first separator
        {"send\tA1\thi there", {"send", "A1", "hi there"}},
        {"roster", {"roster"}},
        {" status", {" status"}},
        {"help", {"help"}},
    };
    for (const auto& [line, fields] : cases) {
        EXPECT_EQ(parseLine(typedCommand(line)), fields) << line;
    }
}

TEST(CommandText, HelpListsEveryCommand) {
    // Counts as help only when "help" is the sole field.
    EXPECT_TRUE(isHelp({"help"}));
    EXPECT_FALSE(isHelp({"help", "me"}));
    const auto list = commandList();
    for (const char* verb : {"name", "status", "send", "mass", "typing", "info", "roster",
                             "history", "files", "plainfiles", "transfer", "chat", "chat-send",
                             "chat-leave", "chat-history", "help", "quit"}) {
        // A verb counts as listed when a usage is the verb alone or starts with the verb and a
        // space, so "chat" is not matched by "chat-send".
        EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const std::string& usage) {
            return usage == verb || usage.starts_with(std::string(verb) + " ");
        })) << verb;
    }
}

}  // namespace
}  // namespace corvaline::node
