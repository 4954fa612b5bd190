/*
 * Pure text helpers for the node's command lines: they split lists, turn a typed space into the
 * field TAB, recognise the help command and give the fixed usage list.
 */
#include "node/CommandText.h"

#include <sstream>

namespace corvaline::node {

std::vector<std::string> split(const std::string& list, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(list);
    // Empty parts are dropped, so ",a,,b," gives {"a", "b"} and an empty list gives no parts.
    for (std::string part; std::getline(stream, part, separator);) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

std::string typedCommand(std::string line) {
    const auto space = line.find(' ');
    // The first space becomes a TAB only past position 0 and before any TAB. A missing TAB's npos
    // exceeds every index, so "status 1" gives "status\t1", while "send\tU hi" stays as it is.
    if (space != std::string::npos && space < line.find('\t') && space > 0) {
        line[space] = '\t';
    }
    return line;
}

bool isHelp(const std::vector<std::string>& command) {
    return command.size() == 1 && command.front() == "help";
}

std::vector<std::string> commandList() {
    return {
        "name TEXT",
        "status 0|1|2|10",
        "send USERID TEXT",
        "mass USERID,USERID,... TEXT",
        "typing USERID",
        "info USERID",
        "roster",
        "history USERID",
        "files USERID PATH...",
        "plainfiles USERID PATH...",
        "transfer N 0|1|4",
        "chat USERID,USERID,...",
        "chat-send ROOMID TEXT",
        "chat-leave ROOMID",
        "chat-history ROOMID",
        "help",
        "quit",
    };
}

}  // namespace corvaline::node
