/*
 * Runs the presence service over UDP on the service port with two sockets: a receiver bound to the
 * port and a broadcasting sender, always rebuilt together by adaptersChanged. Any setup or send
 * failure leads to one delayed rebuild at a time. beginWork announces the local user and starts a
 * repeating refresh; each refresh has a follow-up that asks listed users for their information and
 * removes users who have been offline too long. Received packets update the user list, get an "AL"
 * answer when they are "RL" or "UI", and can mark forwarded messages delivered. endWork closes the
 * receiver at once and the sender once its queue has left, which whenSendSocketClosed waits for.
 */
#include "core/net/UDPserver.h"

#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <thread>

#include "core/codec/PacketCodec.h"
#include "core/model/broadcast/BroadcastItem.h"
#include "core/model/entities/Me.h"
#include "core/model/entities/MessageForForwarding.h"
#include "core/model/entities/UserList.h"
#include "core/model/services/CoreServices.h"
#include "core/model/store/AppStore.h"
#include "core/model/store/ObjectContext.h"
#include "core/net/ServicePort.h"
#include "platform/trace/DebugTracer.h"

namespace corvaline {

namespace {

// Passed as the send timeout of every datagram.
constexpr double kNoTimeout = -1;
constexpr Duration kRefreshInterval{360.0};
constexpr Duration kFollowUpDelay{6.0};
constexpr Duration kResetDelay{2.0};
constexpr auto kRemovalAge = std::chrono::seconds(2592000);  // 30 days
// Fields 0 to 8 of a presence packet are read, and a decoded packet ends with the two
// trailer fields of the writer: anything shorter is not a presence packet.
constexpr std::size_t kPresenceFields = 9 + 2;
// Every copy on a large network announces itself at once after a network change: the kernel
// holds such a burst (thousands of small datagrams) while the main thread works through it.
// The system caps the size (net.core.rmem_max); beyond the cap it stays at the cap.
constexpr int kPresenceReceiveBuffer = 4 * 1024 * 1024;

void trace(const std::string& text) {
    DebugTracer::addLogItem(text, 0);
}

// With no error the text reads, for example, "what: 0 ()".
std::string describe(const std::string& what, const std::optional<Error>& error) {
    return what + ": " + std::to_string(error ? error->code : 0) + " (" +
           (error ? error->message : std::string()) + ")";
}

// The wire has no empty fields: "*" says there is nothing.
std::string field(std::string text) {
    return text.empty() ? std::string("*") : text;
}

// Text that does not start with a digit leaves 0, because from_chars writes nothing on failure;
// anything after the leading digits is ignored, so "42x" gives 42.
std::int64_t integerValue(std::string_view text) {
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// "RL", "UI" and "AL": the local user's status, host, id, name and session.
std::optional<Bytes> announcement(const std::string& type, const std::string& toIp,
                                  const std::string& toUserId) {
    // Without a local user nothing is sent.
    const Me* me = localUser();
    if (!me) {
        return std::nullopt;
    }
    // Field order: type, status, host, id, target address, target id, "*", name and session id;
    // with no session id the last field is "0".
    const Packet packet{type,
                        field(me->status()),
                        field(me->pc()),
                        field(me->userId()),
                        toIp,
                        toUserId,
                        "*",
                        field(me->name()),
                        std::to_string(me->sessionId().value_or(0))};
    return PacketCodec::shared().PlainPacket(packet);
}

}  // namespace

std::shared_ptr<UDPserver> UDPserver::create(std::shared_ptr<Executor> main) {
    // The sockets are built here and not in the constructor, because createAndInitUDPsocket needs
    // weak_from_this, which is empty until a shared_ptr owns the object.
    auto server = std::make_shared<UDPserver>(Private{}, std::move(main));
    server->adaptersChanged();
    return server;
}

UDPserver::UDPserver(Private, std::shared_ptr<Executor> main)
    : AsyncUdpSocketDelegate(
          {Callback::DidReceiveData, Callback::DidNotSendData, Callback::DidClose}),
      main_(std::move(main)) {}

// Cancelling the timers keeps their callbacks from running; they only hold weak references anyway.
UDPserver::~UDPserver() {
    refreshTimer_.cancel();
    SixSecTimer_.cancel();
    resetTimer_.cancel();
    for (const auto& socket : {recvSocket_, sendSocket_}) {
        if (socket) {
            socket->close();
        }
    }
}

// The method runs on the main executor and only while the server still exists.
TimerHandle UDPserver::later(Duration delay, void (UDPserver::*method)()) {
    return main_->postAfter(delay, [weak = weak_from_this(), method] {
        if (auto self = weak.lock()) {
            ((*self).*method)();
        }
    });
}

// A failed enableReusePort is only traced: the socket is returned anyway.
AsyncUdpSocketPtr UDPserver::createAndInitUDPsocket() {
    auto socket = AsyncUdpSocket::create(weak_from_this(), main_);
    socket->setIPv6Enabled(false);
    Error error;
    if (!socket->enableReusePort(true, &error)) {
        trace(describe("Could not enableReusePort. Error", error));
    }
    return socket;
}

// Order: close the old sockets, make new ones, enable broadcasting on the sender, bind the
// receiver, enlarge its buffer, begin receiving. A failure at any step traces it and schedules a
// delayed rebuild.
void UDPserver::adaptersChanged() {
    assertCurrent(*main_);
    trace("UDP (re)start");
    for (const auto& socket : {recvSocket_, sendSocket_}) {
        if (socket) {
            socket->close();  // replaced sockets must not keep the port
        }
    }
    recvSocket_ = createAndInitUDPsocket();
    sendSocket_ = createAndInitUDPsocket();
    if (!enableBroadcasts()) {
        return;
    }
    Error error;
    if (!recvSocket_->bindToPort(kServicePort, &error)) {
        trace(describe("Could not open UDP socket. Error", error));
        resetSocketsWithDelay();
        return;
    }
    // The option is set inside the socket's own block, and its result is not checked.
    recvSocket_->performBlock([socket = recvSocket_.get()] {
        ::setsockopt(socket->socketFD(), SOL_SOCKET, SO_RCVBUF, &kPresenceReceiveBuffer,
                     sizeof kPresenceReceiveBuffer);
    });
    if (!recvSocket_->beginReceiving(&error)) {
        trace(describe("Could not begin receiving on UDP socket. Error", error));
        resetSocketsWithDelay();
    }
}

// A missing sender counts as a failure, too, and also schedules the rebuild.
bool UDPserver::enableBroadcasts() {
    Error error;
    if (sendSocket_ && sendSocket_->enableBroadcast(true, &error)) {
        return true;
    }
    trace(describe("Could not enable UDP broadcasts. Error", error));
    resetSocketsWithDelay();
    return false;
}

// Repeated failures collapse into one rebuild: three send errors within 2 s schedule a single
// resetNow.
void UDPserver::resetSocketsWithDelay() {
    if (resetPending_) {
        return;
    }
    trace("resetSocketsWithDelay");
    resetPending_ = true;
    resetTimer_ = later(kResetDelay, &UDPserver::resetNow);
}

// The flag is cleared only after the rebuild, so a later failure can schedule the next one.
void UDPserver::resetNow() {
    adaptersChanged();
    resetPending_ = false;
}

// The receiver closes at once, while the sender sends its queued packets first, so a last
// announcement still leaves.
void UDPserver::closeBothUDPsockets() {
    if (recvSocket_ && !recvSocket_->isClosed()) {
        trace("Will close UDP sockets");
        recvSocket_->close();
    }
    if (sendSocket_ && !sendSocket_->isClosed()) {
        sendSocket_->closeAfterSending();
    }
}

// `done` runs at once when there is no open sender. Otherwise it is kept with a weak pointer to
// the current sender and runs from udpSocketDidClose when that sender closes.
void UDPserver::whenSendSocketClosed(std::function<void()> done) {
    if (!sendSocket_ || sendSocket_->isClosed()) {
        done();
        return;
    }
    sendCloseWaiters_.emplace_back(sendSocket_, std::move(done));
}

// Polls every 2 ms on the calling thread and blocks it until the sender is closed (true) or the
// limit passes (false).
bool UDPserver::waitUntilSendSocketClosed(Duration limit) const {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::nanoseconds>(limit);
    while (sendSocket_ && !sendSocket_->isClosed()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Sockets are rebuilt only when the receiver is missing or closed. The repeating refresh is
// created once and lives until endWork clears its handle.
void UDPserver::beginWork() {
    assertCurrent(*main_);
    if (!recvSocket_ || recvSocket_->isClosed()) {
        adaptersChanged();
    }
    RefreshUserList(false);
    if (!refreshTimer_) {
        refreshTimer_ = main_->repeating(kRefreshInterval, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->RefreshUserList(true);
            }
        });
    }
}

// Resetting the handle makes the `!refreshTimer_` test in the next beginWork true again, so a new
// repeating timer starts.
void UDPserver::endWork() {
    assertCurrent(*main_);
    trace("UDP close RECV and SEND");
    closeBothUDPsockets();
    refreshTimer_.cancel();
    refreshTimer_ = TimerHandle();
}

// The timer's refreshes broadcast "RL" and a direct call broadcasts "UI", both addressed to
// everyone ("*").
void UDPserver::RefreshUserList(bool byTimer) {
    assertCurrent(*main_);
    if (auto bytes = announcement(byTimer ? "RL" : "UI", "*", "*")) {
        SendPacketToEveryone(*bytes);
    }
    // An earlier follow-up still runs: each refresh has its own.
    SixSecTimer_ = later(kFollowUpDelay, &UDPserver::ContinueRefreshUserList);
}

// Users last seen more than 30 days before now and still offline are marked removed. For example,
// one seen 31 days ago is removed, one seen 29 days ago stays.
void UDPserver::ContinueRefreshUserList() {
    auto* list = CoreServices::shared().userList;
    if (!list) {
        return;
    }
    for (const auto& user : list->allUsersWithoutOffline(true, true)) {
        user->RequestUserInfo();
    }
    // Cleared after the requests, so the handle no longer refers to a timer that has fired.
    SixSecTimer_ = TimerHandle();
    const Date limit = CoreServices::shared().now() - kRemovalAge;
    for (const auto& user : list->allUsersWithoutOffline(false, false)) {
        const auto seen = user->seenLastTime();
        if (!user->removed() && user->userOffline() && seen && *seen < limit) {
            user->setRemoved(true);
        }
    }
}

void UDPserver::sendTo(const std::vector<std::uint8_t>& bytes, const std::string& host, long tag) {
    if (sendSocket_) {
        sendSocket_->sendData(std::make_shared<const Data>(bytes), host, kServicePort, kNoTimeout,
                              tag);
    }
}

// Tags number the datagrams from 1, first the default broadcasts, then each stored item's
// addresses. Two defaults plus one item with three addresses give tags 1 to 5. Direct sends use
// tag 0.
void UDPserver::SendPacketToEveryone(const std::vector<std::uint8_t>& packet) {
    assertCurrent(*main_);
    long tag = 1;
    for (const auto& address : BroadcastItem::defaultBroadcasts()) {
        sendTo(packet, address, tag++);
    }
    for (const auto& dictionary : BroadcastItem::storedList()) {
        BroadcastItem item = BroadcastItem::broadcastItemFromDictionary(dictionary);
        while (auto address = item.enumerate()) {
            sendTo(packet, *address, tag++);
        }
    }
}

void UDPserver::SendTyping(User& user) {
    assertCurrent(*main_);
    const Me* me = localUser();
    if (!me) {
        return;
    }
    // A typing notice goes straight to the user's address rather than to every broadcast address.
    const Packet packet{"TP",
                        "*",
                        field(me->pc()),
                        field(me->userId()),
                        field(user.ip()),
                        field(user.userId()),
                        "*",
                        "*",
                        "*"};
    if (auto bytes = PacketCodec::shared().PlainPacket(packet)) {
        sendTo(*bytes, user.ip(), 0);
    }
}

void UDPserver::udpSocketDidReceiveData(const AsyncUdpSocketPtr&, const Data& data,
                                        const Data& address, const std::any&) {
    // Packets that do not decode, "BL" packets, and packets with fewer than 11 fields are dropped
    // without a trace.
    auto packet = PacketCodec::shared().ArrayFromBase64AESdata(data);
    if (!packet || packet->text(0) == "BL" || packet->size() < kPresenceFields) {
        return;
    }
    // The sender's host is passed on, or "" when it cannot be read from the address.
    handlePacket(std::move(*packet), AsyncUdpSocket::hostFromAddress(address).value_or(""));
}

void UDPserver::handlePacket(Packet packet, const std::string& ip) {
    auto* list = CoreServices::shared().userList;
    if (!list) {
        return;
    }
    // The sender's address is added after the packet's own fields for the user list.
    std::vector<Packet::Field> fields = packet.fields();
    fields.emplace_back(ip);
    const auto user = list->UpdateUserDataWithUDP(Packet(std::move(fields)));
    const std::string_view type = packet.text(0);
    // A typing notice only stamps the time: no answer and no save.
    if (type == "TP") {
        if (user) {
            user->setTypingReceived(CoreServices::shared().now());
        }
        return;
    }
    // The answer is addressed to the sender's address and user id.
    if ((type == "RL" || type == "UI") && user) {
        if (auto answer = announcement("AL", field(ip), field(user->userId()))) {
            sendTo(*answer, ip, 0);
        }
    }
    ObjectContext* context = AppManagedObjectContext();
    // Field 1 holds the message id. Every forwarding record with that id is marked delivered to
    // this user, and text that is not a number matches id 0.
    if (type == "UOMFR" && user && context) {
        const std::int64_t messageId = integerValue(packet.text(1));
        for (const auto& record : context->fetch<MessageForForwarding>(
                 [&](const MessageForForwarding& r) { return r.messageId() == messageId; })) {
            record->delivered(*user);
        }
    }
    // Every packet that gets this far, apart from "TP", schedules a save.
    SaveAppContextSoon();
}

// Any failed send rebuilds both sockets after the delay.
void UDPserver::udpSocketDidNotSendDataWithTag(const AsyncUdpSocketPtr&, long, const Error& error) {
    trace(describe("UDP socket did not send data due to error", error));
    resetSocketsWithDelay();
}

void UDPserver::udpSocketDidClose(const AsyncUdpSocketPtr& socket,
                                  const std::optional<Error>& error) {
    // Waiters for this socket are collected and removed. Waiters whose socket no longer exists are
    // removed without running, and waiters for other sockets stay.
    std::vector<std::function<void()>> closedWaiters;
    for (auto waiter = sendCloseWaiters_.begin(); waiter != sendCloseWaiters_.end();) {
        const auto waitedFor = waiter->first.lock();
        if (waitedFor && waitedFor != socket) {
            ++waiter;
            continue;
        }
        if (waitedFor) {
            closedWaiters.push_back(std::move(waiter->second));
        }
        waiter = sendCloseWaiters_.erase(waiter);  // run now, or its socket is gone
    }
    // A socket that has already been replaced counts as "OLD" when it closes.
    const bool isSend = socket && socket == sendSocket_;
    const bool isRecv = socket && socket == recvSocket_;
    trace(describe(
        isSend ? "UDP SEND socket closed. Error"
               : (isRecv ? "UDP RECV socket closed. Error" : "UDP OLD socket closed. Error"),
        error));
    // The waiters run before any error handling, which may replace the sockets.
    for (const auto& done : closedWaiters) {
        done();
    }
    // A close without an error, as after endWork, needs no recovery.
    if (!error) {
        return;
    }
    // An error on the current sender only re-enables broadcasting, and that schedules a rebuild if
    // it fails. Any other socket's error rebuilds both.
    if (isSend) {
        enableBroadcasts();
    } else {
        resetSocketsWithDelay();
    }
}

}  // namespace corvaline
