#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/codec/PacketCodec.h"
#include "core/model/broadcast/BroadcastItem.h"
#include "core/net/ServicePort.h"

namespace corvaline::testing {

// A peer's socket at 127.0.0.2 on the service port: made the only broadcast target of the
// settings (`targets()`), it hears what the core announces. Test thread.
class BroadcastPeer {
  public:
    BroadcastPeer() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        const int on = 1;
        ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(socket_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kServicePort);
        address.sin_addr.s_addr = BroadcastItem::isIp("127.0.0.2");
        EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        target_.setType(1);
        target_.setValue1(address.sin_addr.s_addr);
    }
    ~BroadcastPeer() { ::close(socket_); }
    BroadcastPeer(const BroadcastPeer&) = delete;
    BroadcastPeer& operator=(const BroadcastPeer&) = delete;

    // The value of the broadcast-targets setting that names this peer alone.
    nlohmann::json targets() const { return nlohmann::json::array({target_.dictionary()}); }

    // The type of the next packet; empty when none comes within `limit`.
    std::string next(std::chrono::milliseconds limit) {
        pollfd wanted{socket_, POLLIN, 0};
        if (::poll(&wanted, 1, static_cast<int>(limit.count())) != 1) {
            return {};
        }
        return read().value_or("");
    }

    // The types of the packets that have arrived so far, without waiting.
    std::vector<std::string> arrived() {
        std::vector<std::string> types;
        while (auto type = read()) {
            types.push_back(*type);
        }
        return types;
    }

  private:
    // One datagram's packet type ("?" for one that does not decode); none when none is there.
    std::optional<std::string> read() {
        std::uint8_t datagram[4096];
        const ssize_t n = ::recv(socket_, datagram, sizeof datagram, 0);
        if (n <= 0) {
            return std::nullopt;
        }
        const auto packet = PacketCodec::shared().ArrayFromBase64AESdata(
            ByteView(datagram, static_cast<std::size_t>(n)));
        return packet ? std::string(packet->text(0)) : std::string("?");
    }

    int socket_;
    BroadcastItem target_;
};

}  // namespace corvaline::testing
