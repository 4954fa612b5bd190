#include <gtest/gtest.h>

#include "core/codec/CodecFixture.h"
#include "core/codec/TransferHeader.h"
#include "core/codec/UnicodeField.h"
#include "core/codec/WireVectors.h"

namespace corvaline::testing {
namespace {

// Every other copy on the network reads these bytes: the vectors were worked out apart from
// this code (make_wire_vectors.py: the layout by hand, the openssl command line's AES-256-CBC
// under the program key and a zero vector), so a changed key, vector, padding, field order,
// text encoding or framing fails here even when both ends of the program change alike.

struct PacketVector {
    const char* kind;
    Packet packet;
    int id;
    std::string_view wire;
};

TEST_F(CodecTest, PacketsOfEachKindAreTheFixedWireBytesBothWays) {
    const PacketVector vectors[] = {
        {"presence datagram",
         {"UC", "0", "pc-7", "A1001", "*", "*", "Ann", "\xC3\x84nne", "424242"},
         wire::kPresenceId,
         wire::kPresence},
        {"message request",
         {"TSM", "5001", "pc-7", "A1001", "*", "A2002",
          EncodeUnicodeField("Gr\xC3\xBC\xC3\x9F"
                             "e, \xC3\xA6 \xE2\x82\xAC"),
          "*"},
         wire::kMessageId,
         wire::kMessage},
        {"receipt",
         {"TMR", "*", "pc-9", "A2002", "*", "A1001", "*", "*"},
         wire::kReceiptId,
         wire::kReceipt},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.kind);
        EXPECT_EQ(codec.PlainPacketWithId(v.packet, v.id), bytesOf(v.wire));

        const auto read = codec.ArrayFromBase64AESdata(bytesOf(v.wire));
        ASSERT_TRUE(read);
        std::vector<Packet::Field> expected = v.packet.fields();
        if (v.packet[0] == Packet::Field("TSM")) {
            expected[6] = std::string(
                "Gr\xC3\xBC\xC3\x9F"
                "e, \xC3\xA6 \xE2\x82\xAC");
        }
        expected.emplace_back("0");
        expected.emplace_back("2");
        EXPECT_EQ(*read, Packet(expected));
    }
}

TEST_F(CodecTest, ATransferHeaderLineIsTheFixedWireBytesBothWays) {
    const HeaderFields decision = {
        {"CONTENT-TYPE", "NEWFTSANSWER"}, {"ACCEPT-FILES", "1"}, {"ACCEPT-AES", "1"}};
    EXPECT_EQ(prepareHeader(codec, decision), bytesOf(wire::kDecisionLine));
    EXPECT_EQ(ParseTransferHeader(codec, bytesOf(wire::kDecisionLine)),
              (HeaderFields{
                  {"content_type", "NEWFTSANSWER"}, {"accept_files", "1"}, {"accept_aes", "1"}}));
}

}  // namespace
}  // namespace corvaline::testing
