#include "core/model/entities/FileTransfer.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "core/codec/PacketCodec.h"
#include "core/codec/ProgramKey.h"
#include "core/codec/WireVectors.h"
#include "core/model/defaults/DefaultsKeys.h"
#include "core/model/entities/Me.h"
#include "core/model/events/ModelEvents.h"
#include "core/net/FILEserver.h"
#include "core/net/IncomingTransferLimit.h"
#include "core/net/NetTest.h"
#include "core/net/TransferPeer.h"
#include "support/SmallDisk.h"

namespace corvaline::testing {
namespace {

namespace fs = std::filesystem;
using Peer = TransferPeer;

// Fixed, repeatable content. i*31 changes every byte, i/997 shifts the sequence slowly so it does
// not repeat every 256 bytes, and seed gives each test its own content. With size 3 and seed 1 the
// bytes are 1, 32 and 63.
std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The mask keeps the sum inside one byte before the cast to char.
        bytes[i] = static_cast<char>((i * 31 + i / 997 + seed) & 0xFF);
    }
    return bytes;
}

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Opened in binary mode, so the string holds the file's bytes exactly as stored and can be
    // compared with what was sent.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string line(const HeaderFields& fields) {
    // Encodes the fields the way the program frames a transfer line, so scripted peers send lines
    // the engine parses as real ones.
    const auto bytes = prepareHeader(PacketCodec::shared(), fields).value();
    return std::string(bytes.begin(), bytes.end());
}

// The value of a property of a read line, or "(none)".
std::string field(const std::string& text, const std::string& name) {
    // Returns the first property whose key matches exactly. The key must be spelled as the parser
    // yields it, which is why callers ask for "accept_files" and not the "ACCEPT-FILES" used to
    // build a line.
    for (const auto& [key, value] : ParseTransferHeader(
             PacketCodec::shared(),
             ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
        if (key == name) {
            return value;
        }
    }
    return "(none)";
}

std::string decrypt(AesCbcStream& chain, std::string data) {
    // The bytes are transformed in place, and the chain keeps its state between calls, so
    // successive calls continue one CBC chain. Despite its name, it runs in whichever direction
    // the chain was made for, and encrypt below relies on that.
    std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(data.data()), data.size());
    EXPECT_TRUE(chain.transform(bytes));
    return data;
}

std::string encrypt(AesCbcStream& chain, std::string data) {
    // Pads with 'x' to whole 16-byte blocks: 100 bytes become 112, and 1'000'005 become 1'000'016.
    // A length already a multiple of 16 is left unchanged.
    data.resize((data.size() + 15) / 16 * 16, 'x');
    return decrypt(chain, std::move(data));
}

// The FILESENDREQUEST that opens an incoming transfer, from an unknown peer "A777" to "A1". Count
// and total are strings so tests can send malformed values.
std::string offerLine(const std::string& sessaes, const std::string& count,
                      const std::string& total) {
    return line({{"CONTENT-TYPE", "FILESENDREQUEST"},
                 {"SESSID", "4711"},
                 {"SESSAES", sessaes},
                 {"FROM-ID", "A777"},
                 {"FROM-USERNAMEDISPLAY", "Mallory"},
                 {"TO-USER", "A1"},
                 {"FILES-NUMBER", count},
                 {"FILES-TOTALSIZE", total}});
}

// The header sent before each file's bytes. "416" is decimal for 0640, the mode the receiving
// tests expect on the stored file.
std::string fileHeader(const std::string& path, const std::string& name, const std::string& size) {
    return line({{"CONTENT-TYPE", "SENDFILESTREAM"},
                 {"FILE-PATH", path},
                 {"FILE-NAME", name},
                 {"FILE-SIZE", size},
                 {"FILE-PERMISSIONS", "416"}});
}

// The receiver's answer to an offer. In these tests "1" accepts, "0" declines and "4" reports no
// folder. The aes value echoes whether the data will be encrypted.
std::string decisionLine(const std::string& files, const std::string& aes) {
    return line({{"CONTENT-TYPE", "NEWFTSANSWER"}, {"ACCEPT-FILES", files}, {"ACCEPT-AES", aes}});
}

const std::string& answerOne() {
    // The per-file answer "1" that lets the sender go on. It is built once and reused by every
    // script.
    static const std::string answer =
        line({{"CONTENT-TYPE", "FILESENDREQUESTRESPONSE"}, {"ACCEPT", "1"}});
    return answer;
}

// Every path below `folder`, sorted; none for a folder that does not exist.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> paths;
    std::error_code error;
    // The error_code overloads make a missing folder end the walk with an error instead of
    // throwing, which is what gives the empty result. Any later error also stops the walk.
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end;
         walk.increment(error)) {
        paths.push_back(walk->path().lexically_relative(folder).string());
    }
    // Sorted, so comparisons do not depend on the order the file system lists entries in.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Transfers with real sockets on 127.0.0.1 and a main loop on real time. Incoming offers
// are decided as `decision_` says, the way a person does with the transfer item's labels.
class FileTransferTest : public NetTest {
  protected:
    void SetUp() override {
        NetTest::SetUp();
        // Every loop the core posts to is real_, so the tests drive the whole engine by running
        // this one loop.
        CoreServices::shared().mainQueue = &real_;
        downloads_ = home_.path() / "Downloads" / "Corvaline";
        setDefault(defaults::kFileTransferPath, downloads_.string());
        // Sounds are on so the receiver's "play File" calls can be counted.
        setDefault(defaults::kSoundsEnabled, true);
        setDefault(defaults::kSoundsOnIncomingFile, true);
        peer_ = addUser("A4242", "0");
        peer_->setIp("127.0.0.1");
        // Each history change runs decide(), which is how a new incoming transfer is noticed and
        // answered without a window.
        logObserver_ =
            ModelEvents::shared().observeUserHistoryUpdated([this](User& user) { decide(user); });
    }

    void TearDown() override {
        // The observer goes first, so no decision runs while the server and the recorded transfers
        // are torn down.
        logObserver_ = {};
        files_.reset();
        incoming_.clear();
        NetTest::TearDown();
    }

    std::shared_ptr<Executor> mainQueue() {
        // Aliasing constructor with an empty owner: the pointer reaches real_ without owning it,
        // so nothing deletes it. real_ must outlive everything that holds this pointer.
        return std::shared_ptr<Executor>(std::shared_ptr<void>(), &real_);
    }

    // Only tests that need a receiver call this. The others leave the transfer port free for a
    // scripted Peer::listen.
    void listen() { files_ = FILEserver::create(mainQueue()); }

    void decide(const User& changed) {
        // Looks only at users who are not offline, and only at the one whose history changed.
        for (const auto& user : userList_->allUsersWithoutOffline(false, false)) {
            if (user.get() != &changed) {
                continue;
            }
            for (const auto& entry : user->lastLogEntries(0)) {
                auto transfer = std::dynamic_pointer_cast<FileTransfer>(entry);
                if (transfer && transfer->incoming() &&
                    std::find(incoming_.begin(), incoming_.end(), transfer) == incoming_.end()) {
                    incoming_.push_back(transfer);
                    // Only a waiting offer is decided. A negative decision_ records the transfer
                    // but leaves the decision to the test.
                    if (decision_ >= 0 && transfer->transferState() == FileTransfer::kWaiting) {
                        transfer->ContinueTransfer(decision_);
                    }
                }
            }
        }
    }

    // Runs the loop for at most 30 s of real time until `done` holds.
    bool runUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            // Turns of at most 0.1 s, so the 30-second limit is checked between them even when
            // nothing is posted.
            real_.runUntil(done, Duration(0.1));
        }
        return done();
    }

    // Runs the peer on a thread of its own while the loop runs, until the peer is done and
    // no transfer runs any more.
    std::vector<std::string> withPeer(const std::function<std::vector<std::string>()>& peer,
                                      const std::vector<std::shared_ptr<FileTransfer>>& sent = {}) {
        std::atomic<bool> done = false;
        std::vector<std::string> reads;
        // reads is written only by the peer thread and read only after join(), so the two threads
        // never touch it at the same time.
        std::thread thread([&] {
            reads = peer();
            done = true;
        });
        EXPECT_TRUE(runUntil([&] {
            const auto running = [](const auto& t) { return t->isRunning(); };
            // Waits for the peer's script and for every transfer on both sides to stop running.
            // Ending with the peer alone would leave the engine's last reports still pending.
            return done.load() && std::none_of(sent.begin(), sent.end(), running) &&
                   std::none_of(incoming_.begin(), incoming_.end(), running);
        }));
        thread.join();
        real_.runPending();  // the follow-up of an offer was posted before its decision went out
        return reads;
    }

    fs::path makeFile(const fs::path& relative, const std::string& content, mode_t mode = 0644) {
        const fs::path path = home_.path() / "out" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }

    // The long date of the POSIX locale the tests run in ("December 13, 2026"), written by
    // the C library rather than by the formatter the program uses.
    std::string expectedFolder(int number) {
        // Built from the fixture's clock, the same one the engine reads, so both sides name the
        // same day.
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now());
        std::tm local{};
        ::localtime_r(&seconds, &local);
        char date[64];
        // "%-d" is a glibc extension that drops the leading zero of the day.
        std::strftime(date, sizeof date, "%B %-d, %Y", &local);
        const std::string name = userList_->me()->name() + " - " + date;
        // The first folder of a day has no suffix, and later ones add " (n)"; number 3 gives
        // "<name> - <date> (3)".
        return (downloads_ / (number == 1 ? name : name + " (" + std::to_string(number) + ")"))
            .string();
    }

    MainLoop real_;
    fs::path downloads_;
    std::shared_ptr<User> peer_;
    std::shared_ptr<FILEserver> files_;
    std::vector<std::shared_ptr<FileTransfer>> incoming_;
    // By default an offer is accepted.
    std::int64_t decision_ = FileTransfer::kRunning;
    ObservationToken logObserver_;
};

TEST_F(FileTransferTest, FilesAndFoldersArriveWholeWithTheirPermissionsEncryptedOrNot) {
    listen();
    // A size that is not a multiple of 16 and one that is, so the encrypted pass covers both a
    // padded final block and one without padding.
    const std::string big = pattern(1'000'005, 1);
    const std::string round = pattern(1'000'000, 2);
    const std::vector<fs::path> paths = {
        makeFile("big.bin", big, 0640),
        makeFile("empty", ""),
        makeFile("Docs/sub/round.bin", round, 0755),
    };
    peer_->setIp("127.0.0.1");
    // The second transfer of the day goes into a folder of its own.
    for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt);
        // Recorded before sending, so the wait below recognizes exactly one new incoming transfer
        // for this pass.
        const std::size_t before = incoming_.size();
        // A folder is sent as its path. Its sub-tree arrives whole, empty subfolders included,
        // under the folder's own name. The total counts 1'000'005 + 0 + 1'000'000 bytes.
        auto sent = files_->outgoingFiles({paths[0], paths[1], home_.path() / "out" / "Docs"},
                                          *peer_, encrypt);
        ASSERT_NE(sent, nullptr);
        // An offer starts out waiting until the receiver has decided.
        EXPECT_EQ(sent->transferState(), FileTransfer::kWaiting);
        EXPECT_EQ(sent->filesNumber(), 3);
        EXPECT_EQ(sent->filesTotalSize(), 2'000'005);
        ASSERT_TRUE(runUntil([&] {
            return !sent->isRunning() && incoming_.size() == before + 1 &&
                   !incoming_.back()->isRunning();
        }));
        const auto received = incoming_.back();
        EXPECT_EQ(sent->transferState(), FileTransfer::kComplete);
        EXPECT_EQ(received->transferState(), FileTransfer::kComplete);
        EXPECT_EQ(received->encrypt(), encrypt);
        EXPECT_EQ(received->filesTransferred(), 3);
        EXPECT_EQ(sent->bytesReceived(), 2'000'005);
        EXPECT_EQ(received->bytesReceived(), 2'000'005);
        const fs::path folder = received->folderPath();
        // The encrypted pass runs first and takes the day's first folder, so the plain pass gets
        // the "(2)" folder.
        EXPECT_EQ(folder.string(), expectedFolder(encrypt ? 1 : 2));
        EXPECT_EQ(tree(folder), (std::vector<std::string>{"Docs", "Docs/sub", "Docs/sub/round.bin",
                                                          "big.bin", "empty"}));
        EXPECT_TRUE(contentOf(folder / "big.bin") == big);
        EXPECT_TRUE(contentOf(folder / "Docs/sub/round.bin") == round);
        EXPECT_EQ(fs::file_size(folder / "empty"), 0u);
        EXPECT_EQ(fs::status(folder / "big.bin").permissions(), static_cast<fs::perms>(0640));
        EXPECT_EQ(fs::status(folder / "Docs/sub/round.bin").permissions(),
                  static_cast<fs::perms>(0755));
    }
    // One sound per received transfer, one in each pass.
    EXPECT_EQ(std::count(windows_.calls.begin(), windows_.calls.end(), "play File"), 2);
}

TEST_F(FileTransferTest, EventsFollowEachTransfersStatesHistoryAndProgress) {
    listen();
    const std::string content = pattern(2'000'005, 6);
    const auto path = makeFile("big.bin", content);
    struct Heard {
        std::vector<std::int64_t> states;
        std::vector<std::int64_t> progress;
    };
    std::map<const FileTransfer*, Heard> heard;
    // Every notice but a transfer's last comes at least 50 ms after the one before.
    std::optional<std::chrono::steady_clock::time_point> lastNotice;
    int earlyNotices = 0;
    std::vector<std::string> histories;
    auto& events = ModelEvents::shared();
    // Observers registered before the send hear every state change and every progress report of
    // both transfers.
    auto states = events.observeTransferStateChanged([&](FileTransfer& transfer) {
        heard[&transfer].states.push_back(transfer.transferState());
    });
    auto progress = events.observeTransferProgressChanged([&](FileTransfer& transfer,
                                                              std::int64_t bytes) {
        heard[&transfer].progress.push_back(bytes);
        const auto now = std::chrono::steady_clock::now();
        // The final report of the full 2'000'005 bytes is exempt, so a transfer's last notice may
        // follow closely on the one before.
        if (bytes != 2'000'005 && lastNotice && now - *lastNotice < std::chrono::milliseconds(50)) {
            ++earlyNotices;
        }
        lastNotice = now;
    });
    auto history = events.observeUserHistoryAppended([&](User& user, LogEntry& entry) {
        histories.push_back(user.userId() + (entry.incoming() ? " incoming" : " outgoing"));
    });

    auto sent = files_->outgoingFiles({path}, *peer_, true);
    ASSERT_NE(sent, nullptr);
    ASSERT_TRUE(runUntil([&] {
        return !sent->isRunning() && incoming_.size() == 1 && !incoming_.back()->isRunning();
    }));
    const auto received = incoming_.back();
    ASSERT_EQ(received->transferState(), FileTransfer::kComplete);
    const std::vector<std::int64_t> waitingRunningComplete{
        FileTransfer::kWaiting, FileTransfer::kRunning, FileTransfer::kComplete};
    // Sender and receiver each report waiting, running and complete exactly once and in that
    // order.
    EXPECT_EQ(heard[sent.get()].states, waitingRunningComplete);
    EXPECT_EQ(heard[received.get()].states, waitingRunningComplete);
    for (const auto* transfer : {sent.get(), received.get()}) {
        const auto& bytes = heard[transfer].progress;
        ASSERT_FALSE(bytes.empty());
        // Progress only grows, and ends at the whole size.
        EXPECT_TRUE(std::is_sorted(bytes.begin(), bytes.end()));
        EXPECT_EQ(bytes.back(), 2'000'005);
    }
    EXPECT_EQ(earlyNotices, 0);
    // The sender here is this very copy: the received transfer is in the local user's history.
    EXPECT_EQ(histories, (std::vector<std::string>{peer_->userId() + " outgoing",
                                                   userList_->me()->userId() + " incoming"}));
}

TEST_F(FileTransferTest, EqualsSignsAndTheLongestNamesTheDiskHoldsArrive) {
    listen();
    // The local user's name goes into the receiving folder's name, so the "=" is carried there as
    // well as in the file and folder names.
    userList_->me()->setName("Ann=Lee");
    // 255 bytes, the longest name common Linux file systems store for a single path component.
    const std::string longest(255, 'n');
    makeFile("x=y/" + longest, "long");
    auto sent = files_->outgoingFiles({makeFile("a=b.txt", "equals"), home_.path() / "out" / "x=y"},
                                      *peer_);
    ASSERT_NE(sent, nullptr);
    ASSERT_TRUE(runUntil([&] {
        return !sent->isRunning() && !incoming_.empty() && !incoming_.back()->isRunning();
    }));
    // Accepted by the user (only a waiting offer is): the counts after the name were read.
    const auto received = incoming_.back();
    EXPECT_EQ(received->filesNumber(), 2);
    EXPECT_EQ(received->transferState(), FileTransfer::kComplete);
    EXPECT_EQ(sent->transferState(), FileTransfer::kComplete);
    const fs::path folder = received->folderPath();
    EXPECT_EQ(folder.string(), expectedFolder(1));
    EXPECT_EQ(contentOf(folder / "a=b.txt"), "equals");
    EXPECT_EQ(contentOf(folder / "x=y" / longest), "long");
}

// The test plays the receiver with a script: it reads the offer, accepts it with the chosen
// cipher, then reads each file's header, answers "1" and reads that file's bytes on the wire. The
// empty file has no bytes to read. The expected wire lengths show the padding: 1'000'000 is whole
// blocks, 1'000'005 becomes 1'000'016 and 100 becomes 112; unencrypted they are exact.
TEST_F(FileTransferTest, OneCipherChainRunsThroughChunksAndFilesPaddedToWholeBlocks) {
    const std::string first = pattern(1'000'000, 3);
    const std::string second = pattern(1'000'005, 4);
    const std::string last = pattern(100, 5);
    const std::vector<fs::path> paths = {makeFile("a", first), makeFile("b", second),
                                         makeFile("e", ""), makeFile("c", last)};
    struct Case {
        bool encrypt;
        std::vector<std::size_t> wire;
    };
    for (const auto& c : {Case{true, {1'000'000, 1'000'016, 0, 112}},
                          Case{false, {1'000'000, 1'000'005, 0, 100}}}) {
        SCOPED_TRACE(c.encrypt);
        const std::string aes = c.encrypt ? "1" : "0";
        std::vector<Peer::Step> script{Peer::ReadLine(), Peer::Write(decisionLine("1", aes))};
        for (const std::size_t length : c.wire) {
            script.push_back(Peer::ReadLine());
            script.push_back(Peer::Write(answerOne()));
            if (length > 0) {
                script.push_back(Peer::ReadLength(length));
            }
        }
        // The listener is opened before the transfer is made, so the connection the transfer opens
        // finds the port ready.
        const int listener = Peer::listen(FileTransfer::kPort);
        auto sent = FileTransfer::newOutgoingFiles(paths, *peer_, mainQueue(), c.encrypt);
        const auto reads = withPeer([&] { return Peer::serve(listener, script); }, {sent});
        // Eight reads: the offer, then header and data for a, header and data for b, the header
        // alone for the empty e, then header and data for c.
        ASSERT_EQ(reads.size(), 8u);
        EXPECT_EQ(field(reads[0], "sessaes"), aes);
        EXPECT_EQ(field(reads[0], "files_number"), "4");
        // The offer's total is the files' real sizes, 1'000'000 + 1'000'005 + 0 + 100, without
        // padding.
        EXPECT_EQ(field(reads[0], "files_totalsize"), "2000105");
        EXPECT_EQ(field(reads[1], "file_size"), "1000000");
        // A file given directly, not inside a folder, carries an empty path.
        EXPECT_EQ(field(reads[1], "file_path"), "");
        EXPECT_EQ(field(reads[1], "file_name"), "a");
        EXPECT_EQ(field(reads[5], "file_size"), "0");
        EXPECT_EQ(field(reads[6], "file_name"), "c");
        EXPECT_EQ(reads[2].size(), c.wire[0]);
        EXPECT_EQ(reads[4].size(), c.wire[1]);
        EXPECT_EQ(reads[7].size(), c.wire[3]);
        EXPECT_EQ(sent->transferState(), FileTransfer::kComplete);
        if (!c.encrypt) {
            EXPECT_TRUE(reads[2] == first && reads[4] == second && reads[7] == last);
            continue;
        }
        // One chain decrypts the three data reads in order. It works only because the sender also
        // runs one chain through all its files.
        AesCbcStream chain(AesCbcStream::Direction::decrypt, kProgramKey, kZeroIv);
        EXPECT_TRUE(decrypt(chain, reads[2]) == first);
        EXPECT_TRUE(decrypt(chain, reads[4]).substr(0, second.size()) == second);
        EXPECT_TRUE(decrypt(chain, reads[7]).substr(0, last.size()) == last);
        // A fresh chain would not read the second file: it continues the first one's.
        AesCbcStream fresh(AesCbcStream::Direction::decrypt, kProgramKey, kZeroIv);
        // Only the first block is compared: a chain that starts afresh garbles the whole of it.
        EXPECT_FALSE(decrypt(fresh, reads[4]).substr(0, 16) == second.substr(0, 16));
    }
}

// The data stream as every other copy reads and writes it: fixed bytes worked out apart from
// this code (tests/core/codec/make_wire_vectors.py), one chain through two files. A changed
// key, vector or a chain started afresh per file fails here both ways.
TEST_F(FileTransferTest, EncryptedChunksAreTheFixedWireBytesBothWays) {
    const std::vector<fs::path> paths = {makeFile("first.txt", std::string(wire::kFirstFile)),
                                         makeFile("second.txt", std::string(wire::kSecondFile))};
    // First half: the engine sends to a scripted receiver, and the bytes it puts on the wire must
    // equal the fixed chunks.
    const int listener = Peer::listen(FileTransfer::kPort);
    auto sent = FileTransfer::newOutgoingFiles(paths, *peer_, mainQueue(), true);
    const auto reads = withPeer(
        [&] {
            return Peer::serve(
                listener, {Peer::ReadLine(), Peer::Write(decisionLine("1", "1")), Peer::ReadLine(),
                           Peer::Write(answerOne()), Peer::ReadLength(wire::kFirstChunk.size()),
                           Peer::ReadLine(), Peer::Write(answerOne()),
                           Peer::ReadLength(wire::kSecondChunk.size())});
        },
        {sent});
    ASSERT_EQ(reads.size(), 5u);
    EXPECT_TRUE(reads[2] == wire::kFirstChunk);
    EXPECT_TRUE(reads[4] == wire::kSecondChunk);

    // Second half: the engine receives the same fixed chunks from a scripted sender and must store
    // the original files. The offer's 80 is the sum of the two headers' sizes, 48 and 32.
    listen();
    withPeer([&] {
        return Peer::connect(FileTransfer::kPort,
                             {Peer::Write(offerLine("1", "2", "80")), Peer::ReadLine(),
                              Peer::Write(fileHeader("", "first.txt", "48")), Peer::ReadLine(),
                              Peer::Write(std::string(wire::kFirstChunk)),
                              Peer::Write(fileHeader("", "second.txt", "32")), Peer::ReadLine(),
                              Peer::Write(std::string(wire::kSecondChunk))});
    });
    ASSERT_EQ(incoming_.size(), 1u);
    const fs::path folder = incoming_.back()->folderPath();
    EXPECT_EQ(contentOf(folder / "first.txt"), wire::kFirstFile);
    EXPECT_EQ(contentOf(folder / "second.txt"), wire::kSecondFile);
}

TEST_F(FileTransferTest, TheReceiverEchoesTheCipherChoiceAndKeepsOnlyTheRealBytes) {
    listen();
    const std::string content = pattern(1'000'005, 6);
    // The same file is sent once encrypted and once plain. The receiver must answer with the
    // cipher choice the offer made.
    for (const std::string aes : {"1", "0"}) {
        SCOPED_TRACE(aes);
        AesCbcStream chain(AesCbcStream::Direction::encrypt, kProgramKey, kZeroIv);
        std::string data = content;
        if (aes == "1") {
            // Sent as two pieces on one chain: 786432 bytes are whole blocks, so only the second
            // piece is padded. The receiver must continue the chain across the pieces and drop the
            // padding.
            data = encrypt(chain, content.substr(0, 786432));
            data += encrypt(chain, content.substr(786432));
        }
        const auto reads = withPeer([&] {
            return Peer::connect(FileTransfer::kPort,
                                 {Peer::Write(offerLine(aes, "1", "1000005")), Peer::ReadLine(),
                                  Peer::Write(fileHeader("", "r.bin", "1000005")), Peer::ReadLine(),
                                  Peer::Write(data), Peer::ReadLine()});
        });
        ASSERT_GE(reads.size(), 2u);
        EXPECT_EQ(field(reads[0], "content_type"), "NEWFTSANSWER");
        EXPECT_EQ(field(reads[0], "accept_files"), "1");
        EXPECT_EQ(field(reads[0], "accept_aes"), aes);
        EXPECT_EQ(field(reads[1], "accept"), "1");
        const auto received = incoming_.back();
        EXPECT_EQ(received->transferState(), FileTransfer::kComplete);
        // An offer from an unknown sender leaves the original sender's name empty.
        EXPECT_EQ(received->originalSenderName(), "");
        const fs::path file = fs::path(received->folderPath()) / "r.bin";
        // Exactly the announced size is stored, so the padding never reaches the disk.
        EXPECT_EQ(fs::file_size(file), 1'000'005u);
        EXPECT_TRUE(contentOf(file) == content);
        EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0640));
    }
}

TEST_F(FileTransferTest, OffersWithImpossibleCountsAreRefusedWithoutAFolder) {
    listen();
    // Negative, non-numeric, zero and overflowing counts and totals, and empty fields. Each must
    // be refused before any folder exists.
    const std::pair<const char*, const char*> cases[] = {
        {"-1", "10"}, {"abc", "10"}, {"0", "0"}, {"99999999999999999999", "1"},
        {"1", "-5"},  {"1", "lots"}, {"", ""},   {"1", "99999999999999999999"},
    };
    for (const auto& [count, total] : cases) {
        SCOPED_TRACE(std::string(count) + " " + total);
        const std::string offer = offerLine("1", count, total);
        const auto reads = withPeer([&] {
            return Peer::connect(FileTransfer::kPort, {Peer::Write(offer), Peer::ReadLine()});
        });
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(field(reads[0], "accept_files"), "0");
        // A refused offer still leaves a cancelled record, one per case.
        EXPECT_EQ(incoming_.back()->transferState(), FileTransfer::kCancelled);
    }
    EXPECT_EQ(incoming_.size(), std::size(cases));
    EXPECT_TRUE(tree(downloads_).empty());
    // A line that never ends costs the receiver a bounded buffer: the connection closes long
    // before the line wait would close it (an unbounded read keeps it open and fails here).
    files_->setTransferWaits({600.0, 600.0});
    const int endless = Peer::connectIdle(FileTransfer::kPort);
    ASSERT_GE(endless, 0);
    // 100'000 bytes with no line end.
    const std::string line(100'000, 'A');
    ::send(endless, line.data(), line.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(runUntil([&] { return Peer::closedByTheOtherEnd(endless); }));
    ::close(endless);
    // Without an offer nothing is left for a history.
    const FetchRequest transfers{std::string(FileTransfer::kEntityName), {}, "time", true, 0};
    // The count stays at the number of cases: the endless connection sent no offer and so made no
    // record.
    EXPECT_TRUE(runUntil([&] { return context_->count(transfers) == std::size(cases); }));
}

TEST_F(FileTransferTest, ARefusedOfferLeavesNoFolderAndTheFolderComesWithTheFirstFile) {
    listen();
    // The person declines this offer.
    decision_ = FileTransfer::kCancelled;
    const auto refused = withPeer([&] {
        return Peer::connect(FileTransfer::kPort,
                             {Peer::Write(offerLine("0", "1", "1")), Peer::ReadLine()});
    });
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(field(refused[0], "accept_files"), "0");
    EXPECT_TRUE(tree(downloads_).empty());

    decision_ = FileTransfer::kRunning;
    withPeer([&] {
        return Peer::connect(
            FileTransfer::kPort,
            {Peer::Write(offerLine("0", "1", "1")), Peer::ReadLine(),
             Peer::Act([&] { EXPECT_TRUE(tree(downloads_).empty()); }),
             Peer::Write(fileHeader("", "one.txt", "1")), Peer::ReadLine(), Peer::Write("x")});
    });
    EXPECT_EQ(incoming_.back()->transferState(), FileTransfer::kComplete);
    EXPECT_EQ(tree(incoming_.back()->folderPath()), std::vector<std::string>{"one.txt"});
}

// "fileTransferAutoAccept" is the engine's own rule: an offer is announced waiting, as it came,
// and then accepted at once with no window to show it; with the setting off it waits.
TEST_F(FileTransferTest, AutoAcceptTakesAnOfferWithoutAnyWindowAndOffLeavesItWaiting) {
    listen();
    // The fixture records but does not decide, and with no windows the engine has nobody to ask.
    // Only auto-accept can take the offer.
    decision_ = -1;
    CoreServices::shared().windows = nullptr;
    std::vector<std::int64_t> announced;
    // Records each incoming transfer's state at the moment it enters the history, which is the
    // state it was announced in.
    auto appended = ModelEvents::shared().observeUserHistoryAppended([&](User&, LogEntry& entry) {
        if (auto* transfer = dynamic_cast<FileTransfer*>(&entry);
            transfer && transfer->incoming()) {
            announced.push_back(transfer->transferState());
        }
    });

    setDefault(defaults::kFileTransferAutoAccept, true);
    const auto accepted = withPeer([&] {
        return Peer::connect(
            FileTransfer::kPort,
            {Peer::Write(offerLine("0", "1", "2")), Peer::ReadLine(),
             Peer::Write(fileHeader("", "auto.txt", "2")), Peer::ReadLine(), Peer::Write("ok")});
    });
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(field(accepted[0], "accept_files"), "1");
    // Announced once, as waiting, although it was accepted at once after that.
    EXPECT_EQ(announced, std::vector<std::int64_t>{FileTransfer::kWaiting});
    EXPECT_EQ(incoming_.back()->transferState(), FileTransfer::kComplete);
    EXPECT_EQ(fs::path(incoming_.back()->folderPath()).parent_path(), downloads_);
    EXPECT_EQ(contentOf(fs::path(incoming_.back()->folderPath()) / "auto.txt"), "ok");

    setDefault(defaults::kFileTransferAutoAccept, false);
    // The peer runs on a thread by hand here: withPeer would wait for the transfer to stop
    // running, and this one stays waiting until the test cancels it.
    std::atomic<bool> done = false;
    std::vector<std::string> refused;
    std::thread peer([&] {
        refused = Peer::connect(FileTransfer::kPort,
                                {Peer::Write(offerLine("0", "1", "2")), Peer::ReadLine()});
        done = true;
    });
    // The second announcement is the new offer.
    const bool arrived = runUntil([&] { return announced.size() == 2; });
    real_.runPending();
    // The state is read before the cancel, which would otherwise change it. -1 marks an offer that
    // never arrived.
    const std::int64_t state = arrived ? std::int64_t(incoming_.back()->transferState()) : -1;
    if (arrived) {
        incoming_.back()->ContinueTransfer(FileTransfer::kCancelled);  // the person's "Cancel"
    }
    // Until the refused transfer has let go of its connection, so that nothing is left on the
    // loop when the test ends.
    EXPECT_TRUE(
        runUntil([&] { return done.load() && !(arrived && incoming_.back()->isRunning()); }));
    peer.join();
    real_.runPending();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(state, FileTransfer::kWaiting);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(field(refused[0], "accept_files"), "0");
}

// A file whose name would leave the transfer's folder is skipped: the sender hears "1" and
// goes on, its bytes are dropped and the file after it arrives.
TEST_F(FileTransferTest, AHostileNameSkipsItsFileAndTheRestArrives) {
    listen();
    // Names that climb out of the folder, are absolute, use a backslash as a separator climb, or
    // look like a partial file. Each is followed by a good file in the same transfer.
    const std::vector<std::string> hostile[] = {
        {"..", "evil"},
        {"..\\..\\..", "evil"},
        {"\\tmp", "evil"},
        {"/tmp", "evil"},
        {"", "../evil"},
        {"", "/tmp/evil"},
        {"", ".."},
        {"a\\..", "evil"},
        // Named as an incomplete file is: the clean-up at a later start would remove it.
        {"", "evil.corvaline-partial"},
        {"", "evil.corvaline-partial-2"},
    };
    for (const auto& c : hostile) {
        SCOPED_TRACE(c[0] + " " + c[1]);
        const auto reads = withPeer([&] {
            return Peer::connect(
                FileTransfer::kPort,
                {Peer::Write(offerLine("0", "2", "7")), Peer::ReadLine(),
                 Peer::Write(fileHeader(c[0], c[1], "5")), Peer::ReadLine(), Peer::Write("evil!"),
                 Peer::Write(fileHeader("", "good.txt", "2")), Peer::ReadLine(), Peer::Write("ok"),
                 Peer::ReadLine()});
        });
        ASSERT_GE(reads.size(), 3u);
        // The hostile file is answered "1" like any other, so the sender sends its bytes, which
        // the receiver reads and drops.
        EXPECT_EQ(field(reads[1], "accept"), "1");
        EXPECT_EQ(field(reads[2], "accept"), "1");
        EXPECT_EQ(incoming_.back()->transferState(), FileTransfer::kComplete);
        // The skipped file still counts among those transferred, so the total is 2.
        EXPECT_EQ(incoming_.back()->filesTransferred(), 2);
        EXPECT_EQ(tree(incoming_.back()->folderPath()), std::vector<std::string>{"good.txt"});
        EXPECT_EQ(contentOf(fs::path(incoming_.back()->folderPath()) / "good.txt"), "ok");
    }
    // Nothing named "evil" anywhere under the home folder, not just in the transfer's folder.
    for (const auto& path : tree(home_.path())) {
        EXPECT_EQ(path.find("evil"), std::string::npos) << path;
    }
    EXPECT_FALSE(fs::exists("/tmp/evil"));
}

// Sizes the receiver cannot take end the transfer: nothing of it is written.
TEST_F(FileTransferTest, AnImpossibleFileSizeIsAnsweredFourAndNothingIsWritten) {
    listen();
    // A negative size, a size that is not a number, and 6, which is more than the offer's total of
    // 5.
    for (const char* size : {"-5", "5x", "6"}) {
        SCOPED_TRACE(size);
        const auto reads = withPeer([&] {
            return Peer::connect(FileTransfer::kPort,
                                 {Peer::Write(offerLine("0", "1", "5")), Peer::ReadLine(),
                                  Peer::Write(fileHeader("", "evil", size)), Peer::ReadLine(),
                                  Peer::Write("evil!"), Peer::ReadLine()});
        });
        ASSERT_GE(reads.size(), 2u);
        // "4" ends the transfer at its first file, so the record reports no folder and none is
        // made.
        EXPECT_EQ(field(reads[1], "accept"), "4");
        EXPECT_EQ(incoming_.back()->transferState(), FileTransfer::kNoFolder);
        EXPECT_TRUE(tree(incoming_.back()->folderPath()).empty());
    }
}

// A backslash is part of a name here: a file so named, in a folder, arrives under its name.
TEST_F(FileTransferTest, ANameWithABackslashArrivesAsItIsNamed) {
    listen();
    const std::string content = pattern(1000, 3);
    // The backslash is part of the file name itself; only "/" separates folders on this file
    // system.
    makeFile("Docs/a\\b.txt", content);
    auto sent =
        files_->outgoingFiles({home_.path() / "out" / "Docs", makeFile("c\\d", "x")}, *peer_, true);
    ASSERT_NE(sent, nullptr);
    ASSERT_TRUE(runUntil([&] {
        return !sent->isRunning() && !incoming_.empty() && !incoming_.back()->isRunning();
    }));
    EXPECT_EQ(sent->transferState(), FileTransfer::kComplete);
    ASSERT_EQ(incoming_.back()->transferState(), FileTransfer::kComplete);
    const fs::path folder = incoming_.back()->folderPath();
    // Stored as single names, not split into folders at the backslash.
    EXPECT_EQ(tree(folder), (std::vector<std::string>{"Docs", "Docs/a\\b.txt", "c\\d"}));
    EXPECT_TRUE(contentOf(folder / "Docs" / "a\\b.txt") == content);
}

TEST_F(FileTransferTest, ATransferThatBreaksOffLeavesNoCompleteLookingFile) {
    listen();
    const std::string content = pattern(2'000'000, 7);
    // The peer sends half the announced bytes and closes in order.
    const auto reads = withPeer([&] {
        return Peer::connect(FileTransfer::kPort,
                             {Peer::Write(offerLine("0", "1", "2000000")), Peer::ReadLine(),
                              Peer::Write(fileHeader("Docs", "half.bin", "2000000")),
                              Peer::ReadLine(), Peer::Write(content.substr(0, 1'000'000))});
    });
    ASSERT_EQ(reads.size(), 2u);
    const auto received = incoming_.back();
    EXPECT_EQ(received->transferState(), FileTransfer::kFailed);
    EXPECT_EQ(received->failure(), FileTransfer::Failure::kStoppedBySender)
        << "the sender closed in order before the end";
    // Nothing arrived whole: neither the transfer's folder nor its subfolder stays.
    EXPECT_FALSE(received->folderPath().empty());
    // The folder made for the transfer is gone with the partial file, since nothing finished in
    // it.
    EXPECT_FALSE(fs::exists(received->folderPath())) << tree(received->folderPath()).size();

    // The receiver cancels a running transfer: its partial file goes too.
    std::shared_ptr<FileTransfer> cancelled;
    const auto token = ModelEvents::shared().observeUserHistoryUpdated([&](User&) {
        // Acts once, on the first new transfer after the broken one; the cancelled guard stops
        // later history updates from posting again.
        if (!incoming_.empty() && incoming_.back() != received && !cancelled) {
            cancelled = incoming_.back();
            // Posted 0.2 s ahead on the loop, so the cancel lands after the data has begun to
            // flow.
            real_.postAfter(Duration(0.2), [&] { cancelled->ContinueTransfer(0); });
        }
    });
    withPeer([&] {
        return Peer::connect(FileTransfer::kPort,
                             {Peer::Write(offerLine("0", "1", "2000000")), Peer::ReadLine(),
                              Peer::Write(fileHeader("", "cut.bin", "2000000")), Peer::ReadLine(),
                              Peer::Write(content.substr(0, 1000)), Peer::ReadLine()});
    });
    ASSERT_NE(cancelled, nullptr);
    EXPECT_EQ(cancelled->transferState(), FileTransfer::kCancelled);
    EXPECT_FALSE(fs::exists(cancelled->folderPath()));
}

TEST_F(FileTransferTest, TheSenderStopsWhenThePeerGoesOrTheFileChanges) {
    // Larger than what the connection's buffers take in before the peer reads.
    const std::string content = pattern(16 << 20, 8);
    const fs::path path = makeFile("a.bin", content);
    using Failure = FileTransfer::Failure;
    struct Case {
        const char* what;
        std::vector<Peer::Step> script;
        std::int64_t state;
        Failure failure = Failure::kUnknown;
    };
    const auto change = [&](std::function<void()> act) {
        // The Act runs after the offer arrives and before the acceptance, so the file changes
        // before the sender opens it for sending.
        return std::vector<Peer::Step>{
            Peer::ReadLine(), Peer::Act(std::move(act)), Peer::Write(decisionLine("1", "1")),
            Peer::ReadLine(), Peer::Write(answerOne()),  Peer::ReadLine()};
    };
    // Once its first chunk has come: the file is open and being read.
    const auto changeWhileRead = [&](std::function<void()> act) {
        return std::vector<Peer::Step>{Peer::ReadLine(),
                                       Peer::Write(decisionLine("1", "0")),
                                       Peer::ReadLine(),
                                       Peer::Write(answerOne()),
                                       Peer::ReadLength(FileTransfer::kChunkSize),
                                       Peer::Act(std::move(act)),
                                       Peer::ReadLength(content.size())};
    };
    // Same size, different bytes: 1 MiB of 'x' is written over the start, so only the modification
    // time shows the change.
    const auto overwriteInPlace = [&] {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(0);
        file << std::string(1 << 20, 'x');
    };
    // Each case: what the scripted receiver does, the state the sender must end in, and the
    // failure reason it must record. The default reason kUnknown applies where none is given.
    const Case cases[] = {
        {"closed before deciding", {Peer::ReadLine()}, FileTransfer::kCancelled},
        {"refused",
         {Peer::ReadLine(), Peer::Write(decisionLine("0", "1"))},
         FileTransfer::kCancelled,
         Failure::kDeclined},
        {"no folder",
         {Peer::ReadLine(), Peer::Write(decisionLine("4", "1"))},
         FileTransfer::kNoFolder},
        {"decided complete",
         {Peer::ReadLine(), Peer::Write(decisionLine("6", "1"))},
         FileTransfer::kCancelled},
        {"answered no number",
         {Peer::ReadLine(), Peer::Write(decisionLine("no", "1"))},
         FileTransfer::kCancelled},
        {"closed after the header",
         {Peer::ReadLine(), Peer::Write(decisionLine("1", "1")), Peer::ReadLine()},
         FileTransfer::kFailed},
        {"answered 4",
         {Peer::ReadLine(), Peer::Write(decisionLine("1", "1")), Peer::ReadLine(),
          Peer::Write(line({{"CONTENT-TYPE", "FILESENDREQUESTRESPONSE"}, {"ACCEPT", "4"}})),
          Peer::ReadLine()},
         FileTransfer::kFailed,
         Failure::kReceiverRefused},
        {"grew", change([&] { std::ofstream(path, std::ios::app) << "more"; }),
         FileTransfer::kFailed, Failure::kFileChanged},
        {"shrank", change([&] { fs::resize_file(path, 10); }), FileTransfer::kFailed,
         Failure::kFileChanged},
        {"vanished", change([&] { fs::remove(path); }), FileTransfer::kFailed},
        {"written in place as it was read", changeWhileRead(overwriteInPlace),
         FileTransfer::kFailed, Failure::kFileChanged},
        {"grew as it was read",
         changeWhileRead([&] { std::ofstream(path, std::ios::app) << "more"; }),
         FileTransfer::kFailed, Failure::kFileChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten for each case, because earlier cases grew, shrank or removed it.
        makeFile("a.bin", content);
        // Written long ago: a write now gives it another modification time, however coarse
        // the file system's clock.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
        const int listener = Peer::listen(FileTransfer::kPort);
        // A fresh listener and a fresh transfer for each case. Each script is served on the same
        // port.
        auto sent = FileTransfer::newOutgoingFiles({path}, *peer_, mainQueue());
        withPeer([&] { return Peer::serve(listener, c.script); }, {sent});
        EXPECT_EQ(sent->transferState(), c.state);
        EXPECT_EQ(sent->failure(), c.failure);
        // No case gets the whole 16 MiB counted as sent.
        EXPECT_LT(sent->bytesReceived(), 16 << 20);
    }
}

// Connections that never send their offer are cut by the line wait; above the cap for one
// address a new one is closed at once, so idle peers cannot take every descriptor.
TEST_F(FileTransferTest, IdleConnectionsAreCutByTheLineWaitAndHeldOnlyUpToTheCap) {
    listen();
    // Short waits, so the idle connections are cut within runUntil's limit.
    files_->setTransferWaits({3.0, 3.0});
    constexpr std::size_t kOver = 4;
    constexpr std::size_t kCap = IncomingTransferLimit::kPerAddress;
    std::vector<int> idle;
    // kOver more connections from the same address than the cap allows.
    for (std::size_t i = 0; i < kCap + kOver; ++i) {
        idle.push_back(Peer::connectIdle(FileTransfer::kPort));
        ASSERT_GE(idle.back(), 0);
    }
    const auto closed = [&](std::size_t from, std::size_t to) {
        return std::all_of(idle.begin() + from, idle.begin() + to, Peer::closedByTheOtherEnd);
    };
    // The connections above the cap are closed at once, long before the 3-second wait.
    EXPECT_TRUE(runUntil([&] { return closed(kCap, idle.size()); }));
    // Checked as soon as the excess has closed, so the ones within the cap have not yet reached
    // the wait.
    EXPECT_FALSE(std::any_of(idle.begin(), idle.begin() + kCap, Peer::closedByTheOtherEnd));
    EXPECT_TRUE(runUntil([&] { return closed(0, idle.size()); }));
    for (const int fd : idle) {
        ::close(fd);
    }
    // They left no record and hold no place: a real offer goes through.
    withPeer([&] {
        return Peer::connect(
            FileTransfer::kPort,
            {Peer::Write(offerLine("0", "1", "1")), Peer::ReadLine(),
             Peer::Write(fileHeader("", "one.txt", "1")), Peer::ReadLine(), Peer::Write("x")});
    });
    ASSERT_EQ(incoming_.size(), 1u);
    EXPECT_EQ(incoming_.back()->transferState(), FileTransfer::kComplete);
}

// A peer that stops mid-file without closing (its machine went): each side fails the
// transfer once no byte moved for the stall wait, and no partial file stays.
TEST_F(FileTransferTest, APeerThatFallsSilentMidFileFailsTheTransferOnBothSides) {
    // The waits are short, so the silence ends the transfer well within the 20-second hold below.
    const FileTransfer::Waits waits{5.0, 1.0};
    // Runs the peer, which falls silent at its last step until the transfer has ended (at
    // most 20 s); answers whether the transfer ended while the peer still held on.
    const auto endsWhilePeerIsSilent = [&](const std::function<void(Peer::Step)>& peer,
                                           const std::function<bool()>& ended) {
        std::atomic<bool> over = false;
        std::atomic<bool> endedFirst = false;
        // The peer's final step is this Act. It holds the connection open and silent until the
        // test sets over, or 20 seconds pass.
        std::thread thread(peer, Peer::Act([&] {
                               const auto limit =
                                   std::chrono::steady_clock::now() + std::chrono::seconds(20);
                               while (!over && std::chrono::steady_clock::now() < limit) {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                               }
                               // True only if the transfer ended while the peer was still holding
                               // on, and not because the hold ran out.
                               endedFirst = over.load();
                           }));
        EXPECT_TRUE(runUntil(ended));
        over = true;
        thread.join();
        // Runs what the ending posted, so the state read next is final.
        real_.runPending();
        return endedFirst.load();
    };

    listen();
    files_->setTransferWaits(waits);
    const std::string content = pattern(2'000'000, 9);
    // Receiving side: the peer sends half of the file and then falls silent.
    EXPECT_TRUE(endsWhilePeerIsSilent(
        [&](Peer::Step silence) {
            Peer::connect(FileTransfer::kPort,
                          {Peer::Write(offerLine("0", "1", "2000000")), Peer::ReadLine(),
                           Peer::Write(fileHeader("", "half.bin", "2000000")), Peer::ReadLine(),
                           Peer::Write(content.substr(0, 1'000'000)), silence});
        },
        [&] { return !incoming_.empty() && !incoming_.back()->isRunning(); }));
    ASSERT_EQ(incoming_.size(), 1u);
    EXPECT_EQ(incoming_.back()->transferState(), FileTransfer::kFailed);
    EXPECT_TRUE(tree(incoming_.back()->folderPath()).empty());
    // The receiver goes, so the scripted listener below can take the transfer port.
    files_.reset();

    // Larger than what the connection's buffers take in before the peer reads.
    const fs::path path = makeFile("big.bin", pattern(16 << 20, 10));
    const int listener = Peer::listen(FileTransfer::kPort);
    auto sent = FileTransfer::newOutgoingFiles({path}, *peer_, mainQueue());
    // The sending transfer gets the same waits directly, since no server carries them here.
    sent->setWaits(waits);
    // Sending side: the scripted receiver accepts and then stops reading, while the 16 MiB fill
    // the connection's buffers.
    EXPECT_TRUE(endsWhilePeerIsSilent(
        [&](Peer::Step silence) {
            Peer::serve(listener, {Peer::ReadLine(), Peer::Write(decisionLine("1", "1")),
                                   Peer::ReadLine(), Peer::Write(answerOne()), silence});
        },
        [&] { return !sent->isRunning(); }));
    EXPECT_EQ(sent->transferState(), FileTransfer::kFailed);
}

// The stall wait counts from the last byte that moved, on either side: a peer silent for
// longer than that has failed the transfer, though it would have gone on afterwards.
TEST_F(FileTransferTest, APeerSilentForLongerThanTheStallWaitHasFailedTheTransfer) {
    const FileTransfer::Waits waits{10.0, 4.0};
    // Six seconds: longer than the 4.0 of the waits and shorter than the 10.0.
    const auto silence = Peer::Act([] { std::this_thread::sleep_for(std::chrono::seconds(6)); });
    listen();
    files_->setTransferWaits(waits);
    const std::string content = pattern(2'000'000, 12);
    // The peer resumes after its silence and sends the rest, but the transfer has already failed.
    withPeer([&] {
        return Peer::connect(FileTransfer::kPort,
                             {Peer::Write(offerLine("0", "1", "2000000")), Peer::ReadLine(),
                              Peer::Write(fileHeader("", "half.bin", "2000000")), Peer::ReadLine(),
                              Peer::Write(content.substr(0, 1'000'000)), silence,
                              Peer::Write(content.substr(1'000'000)), Peer::ReadLine()});
    });
    ASSERT_EQ(incoming_.size(), 1u);
    EXPECT_EQ(incoming_.back()->transferState(), FileTransfer::kFailed);
    files_.reset();

    // Larger than what the connection's buffers take in before the peer reads.
    constexpr std::size_t kSize = 16 << 20;
    const fs::path path = makeFile("big.bin", pattern(kSize, 13));
    const int listener = Peer::listen(FileTransfer::kPort);
    auto sent = FileTransfer::newOutgoingFiles({path}, *peer_, mainQueue(), false);
    sent->setWaits(waits);
    // The same on the sending side: the receiver reads 1'000'000 bytes, falls silent, and then
    // would read the rest.
    withPeer(
        [&] {
            return Peer::serve(
                listener, {Peer::ReadLine(), Peer::Write(decisionLine("1", "0")), Peer::ReadLine(),
                           Peer::Write(answerOne()), Peer::ReadLength(1'000'000), silence,
                           Peer::ReadLength(kSize - 1'000'000)});
        },
        {sent});
    EXPECT_EQ(sent->transferState(), FileTransfer::kFailed);
}

TEST_F(FileTransferTest, TheSenderIsCompleteOnlyWhenTheReceiverHasStoredEverything) {
    listen();
    // Written to the process's file-size limit on the receiving side, which shares this process.
    constexpr std::size_t kSize = 3'000'000;
    const fs::path path = makeFile("disk.bin", pattern(kSize, 9));
    // The receiver's disk refuses a byte in the middle of the file, or only the very last one:
    // everything has been read then, and a plain close would look like success.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Half the file, or all but its last byte: the second leaves the sender with nothing more to
    // send.
    for (const rlim_t limit : {rlim_t{kSize / 2}, rlim_t{kSize - 1}}) {
        SCOPED_TRACE(limit);
        const std::size_t count = incoming_.size();
        // Only the soft limit is lowered; the hard limit stays as it was.
        const rlimit full{limit, before.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        auto sent = files_->outgoingFiles({path}, *peer_);
        const bool ended = sent && runUntil([&] {
                               return !sent->isRunning() && incoming_.size() == count + 1 &&
                                      !incoming_.back()->isRunning();
                           });
        ::setrlimit(RLIMIT_FSIZE, &before);
        ASSERT_TRUE(ended);
        EXPECT_EQ(incoming_.back()->transferState(), FileTransfer::kFailed);
        EXPECT_EQ(sent->transferState(), FileTransfer::kFailed);
        // The file that hit the limit does not count as transferred.
        EXPECT_EQ(incoming_.back()->filesTransferred(), 0);
        // A limit of the process, not a full disk.
        EXPECT_NE(incoming_.back()->failure(), FileTransfer::Failure::kDiskFull);
    }
    std::signal(SIGXFSZ, oldHandler);
}

// A download folder on a full disk fails the receiver with the reason and the folder, whether
// the bytes do not fit or not even a file or a folder does, and leaves no partial file behind,
// nor the folder made for it.
TEST_F(FileTransferTest, AFullDiskIsTheReceiversReasonAndLeavesNoPartialFile) {
    listen();
    const fs::path path = makeFile("big.bin", pattern(2'000'000, 11));
    // The name the transfer's folder would get, used here only by the case comments.
    const std::string folder = fs::path(expectedFolder(1)).filename().string();
    struct Case {
        const char* disk;
        std::int64_t state;
        std::vector<std::string> left;
    };
    // A space too small for the bytes, and file systems with room for two inodes or one. The last
    // two fail already at making the folder or the file. All three leave the disk empty.
    const Case cases[] = {
        // The folder made for the transfer goes with the file that did not fit in it.
        {"size=1m", FileTransfer::kFailed, {}},
        {"nr_inodes=2", FileTransfer::kNoFolder, {}},
        {"nr_inodes=1", FileTransfer::kNoFolder, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disk);
        // SmallDisk takes the mount options for one disk per case. The test skips when it cannot
        // mount one.
        SmallDisk disk(c.disk);
        if (!disk.mounted()) {
            GTEST_SKIP() << "no mount namespace of its own to mount a small disk in";
        }
        // Downloads go to the small disk, so the reason and folder recorded must name that path.
        setDefault(defaults::kFileTransferPath, disk.path().string());
        const std::size_t count = incoming_.size();
        auto sent = files_->outgoingFiles({path}, *peer_);
        ASSERT_TRUE(sent && runUntil([&] {
                        return !sent->isRunning() && incoming_.size() == count + 1 &&
                               !incoming_.back()->isRunning();
                    }));
        const auto received = incoming_.back();
        EXPECT_EQ(received->transferState(), c.state);
        // Every case reports a full disk, even where the state is no folder.
        EXPECT_EQ(received->failure(), FileTransfer::Failure::kDiskFull);
        EXPECT_EQ(received->failureFolder(), disk.path().string());
        EXPECT_EQ(sent->transferState(), FileTransfer::kFailed);
        EXPECT_EQ(tree(disk.path()), c.left);
    }
}

// The history knows, also after a restart, that the recipient said no, and to what folder.
TEST_F(FileTransferTest, ADeclinedFolderIsKnownByItsNameAndTheRecipientsNoAfterARestart) {
    makeFile("Photos/a.jpg", "a");
    const int listener = Peer::listen(FileTransfer::kPort);
    // The trailing slash is part of the path given; the name kept below is "Photos" without it.
    auto sent =
        FileTransfer::newOutgoingFiles({home_.path() / "out" / "Photos/"}, *peer_, mainQueue());
    ASSERT_NE(sent, nullptr);
    withPeer(
        [&] {
            // The scripted receiver declines the offer.
            return Peer::serve(listener, {Peer::ReadLine(), Peer::Write(decisionLine("0", "1"))});
        },
        {sent});
    EXPECT_EQ(sent->failure(), FileTransfer::Failure::kDeclined);
    // The transfer is dropped before the restart, so what is read after comes from the store
    // alone.
    sent.reset();
    restart();
    const auto entries = userList_->getUserById("A4242", std::nullopt)->lastLogEntries(0);
    ASSERT_EQ(entries.size(), 1u);
    const auto transfer = std::dynamic_pointer_cast<FileTransfer>(entries.front());
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(transfer->transferState(), FileTransfer::kCancelled);
    EXPECT_EQ(transfer->failure(), FileTransfer::Failure::kDeclined);
    EXPECT_EQ(transfer->sentFolderName(), "Photos");
}

TEST_F(FileTransferTest, AfterARestartRunningAndWaitingTransfersHaveFailed) {
    // Stored states in an order the store does not sort by. Each total is 100 plus its state, so
    // each record can be recognised after the restart, whatever its state has become.
    for (const std::int64_t state : {1, 5, 6, 7, 0, 4}) {
        auto transfer = context_->insert<FileTransfer>();
        // Only the record stored as 7 carries a reason and folder, to check they survive the
        // restart.
        if (state == 7) {
            transfer->setFailure(FileTransfer::Failure::kDiskFull, "/media/full");
        }
        transfer->setTransferState(state);
        transfer->setFilesTotalSize(100 + state);
        transfer->addUserObject(*peer_);
    }
    context_->save();
    restart();
    auto user = userList_->getUserById("A4242", std::nullopt);
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> found;
    // Each once, though reading them in changes some of them.
    const auto entries = user->lastLogEntries(0);
    EXPECT_EQ(entries.size(), 6u);
    for (const auto& entry : entries) {
        auto transfer = std::dynamic_pointer_cast<FileTransfer>(entry);
        ASSERT_NE(transfer, nullptr);
        found[transfer->filesTotalSize() - 100] = {transfer->transferState(),
                                                   transfer->bytesReceived()};
        if (transfer->filesTotalSize() == 107) {
            EXPECT_EQ(transfer->failure(), FileTransfer::Failure::kDiskFull)
                << "why it failed is kept";
            EXPECT_EQ(transfer->failureFolder(), "/media/full");
        }
    }
    const std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> expected{
        {1, {7, 0}}, {5, {7, 0}}, {6, {6, 122}}, {7, {7, 0}}, {0, {0, 0}}, {4, {4, 0}}};
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace corvaline::testing
