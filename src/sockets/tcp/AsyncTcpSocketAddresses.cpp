// Class operations: name resolution and socket-address conversion.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "sockets/SocketAddress.h"
#include "sockets/tcp/AsyncTcpSocket.h"

namespace corvaline {
namespace {

// The family field at the start of every socket address; 0 when the buffer is too short.
sa_family_t familyOf(const Data& address) {
    // Zero means no family when the buffer is shorter than an IPv4 address structure, so
    // isIPv4Address and isIPv6Address both answer false for such a buffer.
    sa_family_t family = 0;
    if (address.size() >= sizeof(sockaddr_in)) {
        // The field is copied out rather than read through a cast, because the buffer's bytes need
        // not be aligned for sa_family_t.
        std::memcpy(&family, address.data(), sizeof family);
    }
    return family;
}

}  // namespace

std::vector<Data> AsyncTcpSocket::lookupHost(const std::string& host, std::uint16_t port,
                                             std::optional<Error>* error) {
    std::optional<Error> failure;
    // The failure goes into a local first, so a null error pointer is allowed and the addresses
    // are returned either way.
    auto addresses = corvaline::lookupHost(host, port, SOCK_STREAM, &failure);
    if (error) {
        *error = failure;
    }
    return addresses;
}

std::string AsyncTcpSocket::hostFromSockaddr4(const sockaddr_in& address) {
    return corvaline::hostFromSockaddr4(address);
}

std::string AsyncTcpSocket::hostFromSockaddr6(const sockaddr_in6& address) {
    return corvaline::hostFromSockaddr6(address);
}

std::uint16_t AsyncTcpSocket::portFromSockaddr4(const sockaddr_in& address) {
    return corvaline::portFromSockaddr4(address);
}

std::uint16_t AsyncTcpSocket::portFromSockaddr6(const sockaddr_in6& address) {
    return corvaline::portFromSockaddr6(address);
}

AsyncTcpSocket::Path AsyncTcpSocket::urlFromSockaddrUN(const sockaddr_un& address) {
    // strnlen limits the length to the field's size, so a path that fills all of sun_path with no
    // terminating zero is still read without running past the structure.
    return std::string(address.sun_path, ::strnlen(address.sun_path, sizeof address.sun_path));
}

// Decoding needs the whole structure of the family, while isIPv6Address looks at the family
// field only.
bool AsyncTcpSocket::getHost(std::string* host, std::uint16_t* port, int* family,
                             const Data& address) {
    return corvaline::getHost(host, port, family, address);
}

bool AsyncTcpSocket::getHost(std::string* host, std::uint16_t* port, const Data& address) {
    return getHost(host, port, nullptr, address);
}

std::optional<std::string> AsyncTcpSocket::hostFromAddress(const Data& address) {
    std::string host;
    // An address whose family getHost cannot decode yields no host rather than an empty string.
    if (!getHost(&host, nullptr, address)) {
        return std::nullopt;
    }
    return host;
}

std::uint16_t AsyncTcpSocket::portFromAddress(const Data& address) {
    std::uint16_t port = 0;
    // The result of getHost is ignored: the port stays 0 for an address that cannot be decoded, so
    // 0 stands both for that and for a real zero port.
    getHost(nullptr, &port, address);
    return port;
}

bool AsyncTcpSocket::isIPv4Address(const Data& address) {
    return familyOf(address) == AF_INET;
}

bool AsyncTcpSocket::isIPv6Address(const Data& address) {
    return familyOf(address) == AF_INET6;
}

Data AsyncTcpSocket::CRLFData() {
    // A carriage return followed by a line feed, which suits readDataToData as a line terminator.
    return {0x0D, 0x0A};
}

Data AsyncTcpSocket::CRData() {
    return {0x0D};
}

Data AsyncTcpSocket::LFData() {
    return {0x0A};
}

Data AsyncTcpSocket::ZeroData() {
    return {0x00};
}

}  // namespace corvaline
