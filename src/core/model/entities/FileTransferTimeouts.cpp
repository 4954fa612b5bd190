#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include "core/model/entities/FileTransfer.h"
#include "core/model/services/CoreServices.h"

// How long a transfer waits for its peer: a peer that stops sending (or vanishes without a
// FIN or RST) must not hold a descriptor and a partial file for ever.
namespace corvaline {

namespace {

// A silent peer is probed after a minute and given up a minute later.
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 6;

}  // namespace

void FileTransfer::enableKeepAlive() {
    socket_->performBlock([socket = socket_.get()] {
        const int fd = socket->socketFD();
        if (fd == -1) {
            return;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds,
                     sizeof kKeepAliveIdleSeconds);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds,
                     sizeof kKeepAliveIntervalSeconds);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
    });
}

double FileTransfer::stallLeft() const {
    // The socket's time-out covers a whole chunk; what counts is how long no byte moved.
    const std::chrono::duration<double> still = std::chrono::steady_clock::now() - lastByteMoved_;
    return std::max(0.0, waits_.stall - still.count());
}

void FileTransfer::socketDidConnectToHost(const AsyncTcpSocketPtr& socket, const std::string&,
                                          std::uint16_t) {
    assertOnMainQueue();
    if (live(socket)) {
        enableKeepAlive();
    }
}

double FileTransfer::socketShouldTimeoutWriteWithTag(const AsyncTcpSocketPtr& socket, long tag,
                                                     double, std::uint64_t) {
    assertOnMainQueue();
    return live(socket) && !incoming() && tag == kChunkTag ? stallLeft() : 0;
}

}  // namespace corvaline
