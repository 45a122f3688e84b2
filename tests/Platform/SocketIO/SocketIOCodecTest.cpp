/*
 * Checks the wire formats without a network: Engine.IO polling payloads and handshakes, Socket.IO
 * packets, and the client's option list. Encoding is compared with exact text. Decoding runs
 * through SocketPacketAssembler, which holds a packet announced as binary until its attachments
 * have arrived. Its calls therefore depend on order: addText opens such a packet, and each
 * addBinary supplies the next attachment. Malformed input must give an error, or an empty result
 * from the free functions, and must not spoil what follows.
 */
#include <gtest/gtest.h>

#include "Platform/SocketIO/Engine/EnginePacket.h"
#include "Platform/SocketIO/SocketIOClientConfiguration.h"
#include "Platform/SocketIO/SocketPacket.h"

namespace platform::sio {
namespace {

using nlohmann::json;

json bin(std::initializer_list<uint8_t> b) { return json::binary(json::binary_t::container_type(b)); }

TEST(EngineIOCodec, PollingPayloadsFromTheWire) {
    // Records are separated by "\x1e", and the first character gives the type; "b" marks base64,
    // so "bAQIDBA==" is the bytes 1, 2, 3, 4. The literals are split after each "\x1e" because a
    // hex escape swallows every hex digit behind it, and both "2" and "b" are hex digits.
    auto packets = decodePollingPayload(
        "4hello\x1e"
        "2\x1e"
        "bAQIDBA==\x1e"
        "0{\"sid\":\"s\"}");
    ASSERT_TRUE(packets);
    ASSERT_EQ(packets->size(), 4u);
    EXPECT_EQ((*packets)[0], EnginePacket::text(EnginePacketType::message, "hello"));
    EXPECT_EQ((*packets)[1], EnginePacket::text(EnginePacketType::ping));
    EXPECT_EQ((*packets)[2], EnginePacket::bytes({1, 2, 3, 4}));
    EXPECT_EQ((*packets)[3].type, EnginePacketType::open);
    EXPECT_EQ(encodePollingPayload(*packets),
              "4hello\x1e"
              "2\x1e"
              "bAQIDBA==\x1e"
              "0{\"sid\":\"s\"}");

    // In turn: no record at all, an unknown type, an empty record after the last separator, too
    // much padding, characters outside the base64 alphabet, and missing padding.
    for (const char* bad : {"", "7x", "4a\x1e", "bA===", "b!!!!", "bAQI"})
        EXPECT_FALSE(decodePollingPayload(bad)) << bad;
    // Lengths 0 to 4 go through each padding case. The last string holds a NUL and a byte above
    // 127, to catch code that treats the data as C text or sign-extends it.
    for (std::string s : {std::string(), std::string("a"), std::string("ab"), std::string("abc"), std::string("abcd"),
                          std::string("\0\xff\x10", 3)}) {
        EXPECT_EQ(base64Decode(base64Encode(s)), Bytes(s.begin(), s.end()));
    }
    // The size counts the "b" prefix but not a separator: four bytes become eight base64
    // characters, so the record takes 9.
    EXPECT_EQ(pollingRecordSize(EnginePacket::bytes({'a', 'b', 'c', 'd'})), 1 + base64Encode("abcd").size());
}

TEST(EngineIOCodec, Handshake) {
    auto h = parseHandshake(
        R"({"sid":"abc","upgrades":["websocket"],"pingInterval":300,"pingTimeout":200,"maxPayload":1000})");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->sid, "abc");
    EXPECT_EQ(h->upgrades, std::vector<std::string>{"websocket"});
    EXPECT_EQ(h->pingInterval + h->pingTimeout, 500);
    EXPECT_EQ(h->maxPayload, 1000);
    // The sid must be a non-empty string inside a JSON object; without one there is no usable
    // session.
    for (const char* bad : {"", "{}", R"({"sid":""})", R"({"sid":3})", "[1]", "{"})
        EXPECT_FALSE(parseHandshake(bad)) << bad;
}

// The text is the type digit, an attachment count with "-" for binary packets, the namespace with
// a comma unless it is "/", the ack id, then the JSON. So "212[" is type 2 with id 12, and
// "51-10[" is type 5 with one attachment and id 10. Binary values turn an event from 2 into 5 and
// an ack from 3 into 6. An empty binary value still counts as an attachment.
TEST(SocketIOCodec, EncodesPacketsAsTheServerExpects) {
    struct Case {
        SocketPacket packet;
        std::string text;
        size_t attachments;
    };
    const std::vector<Case> cases = {
        {{SocketPacketType::connect, "/", {}, nullptr, 0}, "0", 0},
        {{SocketPacketType::disconnect, "/admin", {}, nullptr, 0}, "1/admin,", 0},
        {{SocketPacketType::event, "/", {}, json::array({"doReset"}), 0}, "2[\"doReset\"]", 0},
        {{SocketPacketType::event, "/", 12, json::array({"foo", 1}), 0}, "212[\"foo\",1]", 0},
        {{SocketPacketType::event, "/", 10, json::array({"frameRequest", json{{"frame", bin({1, 2})}}}), 0},
         "51-10[\"frameRequest\",{\"frame\":{\"_placeholder\":true,\"num\":0}}]",
         1},
        {{SocketPacketType::ack, "/", 3, json::array({bin({}), bin({9})}), 0},
         "62-3[{\"_placeholder\":true,\"num\":0},{\"_placeholder\":true,\"num\":1}]",
         2},
    };
    for (const auto& c : cases) {
        auto encoded = encodeSocketPacket(c.packet);
        EXPECT_EQ(encoded.text, c.text);
        EXPECT_EQ(encoded.attachments.size(), c.attachments);
    }
}

TEST(SocketIOCodec, DecodesAndReassemblesStrictlyInOrder) {
    // One assembler and one output packet serve the whole test, so state left over from one step
    // would show in the next.
    SocketPacketAssembler a;
    SocketPacket p;
    EXPECT_EQ(a.addText("0{\"sid\":\"x\"}", p), SocketPacketAssembler::Result::packet);
    EXPECT_EQ(p.type, SocketPacketType::connect);
    EXPECT_EQ(p.data["sid"], "x");
    EXPECT_EQ(a.addText("3/admin,7[]", p), SocketPacketAssembler::Result::packet);
    EXPECT_EQ(p.nsp, "/admin");
    EXPECT_EQ(p.id, 7u);
    EXPECT_EQ(a.addText("4{\"message\":\"Not authorized\"}", p), SocketPacketAssembler::Result::packet);
    EXPECT_EQ(p.type, SocketPacketType::connectError);

    // Two binary events back to back: each takes its own attachments.
    EXPECT_EQ(a.addText("52-[\"a\",{\"_placeholder\":true,\"num\":1},{\"_placeholder\":true,\"num\":0}]", p),
              SocketPacketAssembler::Result::pending);
    // Attachments are numbered by arrival, not by where their placeholder stands. "A" is number 0
    // and fills the last item, and "B" is number 1 and fills the one before it.
    EXPECT_EQ(a.addBinary({'A'}, p), SocketPacketAssembler::Result::pending);
    EXPECT_EQ(a.addBinary({'B'}, p), SocketPacketAssembler::Result::packet);
    // The binary types are folded into the plain ones: 5 is reported as an event and, below, 6 as
    // an ack.
    EXPECT_EQ(p.type, SocketPacketType::event);
    EXPECT_EQ(p.data, json::array({"a", bin({'B'}), bin({'A'})}));
    EXPECT_EQ(a.addText("61-4[{\"_placeholder\":true,\"num\":0}]", p), SocketPacketAssembler::Result::pending);
    EXPECT_EQ(a.addBinary({'C'}, p), SocketPacketAssembler::Result::packet);
    EXPECT_EQ(p.type, SocketPacketType::ack);
    EXPECT_EQ(p.data, json::array({bin({'C'})}));
    // An attachment moves into its item, nested or not.
    EXPECT_EQ(a.addText("52-[\"d\",[{\"_placeholder\":true,\"num\":1}],{\"_placeholder\":true,\"num\":0}]", p),
              SocketPacketAssembler::Result::pending);
    EXPECT_EQ(a.addBinary({'D', 'E'}, p), SocketPacketAssembler::Result::pending);
    // An empty frame is a real attachment. It completes the packet and lands in the nested array
    // as number 1.
    EXPECT_EQ(a.addBinary({}, p), SocketPacketAssembler::Result::packet);
    EXPECT_EQ(p.data, json::array({"d", json::array({bin({})}), bin({'D', 'E'})}));
    // With a count of zero there is nothing to wait for, so the packet is ready at once.
    EXPECT_EQ(a.addText("50-[\"none\"]", p), SocketPacketAssembler::Result::packet);
    EXPECT_EQ(p.type, SocketPacketType::event);

    // Data with no packet waiting, a placeholder out of range, and malformed texts are errors.
    EXPECT_EQ(a.addBinary({'x'}, p), SocketPacketAssembler::Result::error);
    // The bad number is not reported when the text arrives. The error comes with the last
    // announced attachment.
    EXPECT_EQ(a.addText("51-[\"a\",{\"_placeholder\":true,\"num\":3}]", p), SocketPacketAssembler::Result::pending);
    EXPECT_EQ(a.addBinary({'x'}, p), SocketPacketAssembler::Result::error);
    // Among these are an event without a name or with one that isn't a string, an ack without an
    // id, payloads of the wrong kind for connect and disconnect, and a binary packet without a
    // valid count. The text announcing 1001 attachments is refused straight away instead of being
    // left pending.
    for (const char* bad : {"", "7", "2", "2[]", "2[{}]", "2{\"a\":1}", "3[]", "1[1]", "0[1]", "5[\"a\"]", "5x-[\"a\"]",
                            "51001-[\"a\"]", "2[\"a\""}) {
        EXPECT_EQ(a.addText(bad, p), SocketPacketAssembler::Result::error) << bad;
    }
}

// Placeholders name each attachment exactly once. A number named again would copy its attachment
// each time (a few kilobytes of text naming one 1 MiB attachment 200 times would hold 200 MiB), and an
// attachment named by none is as malformed: either refuses the packet, and the next one decodes.
TEST(SocketIOCodec, RefusesPlaceholdersThatDoNotNameEachAttachmentOnce) {
    const std::string first = "{\"_placeholder\":true,\"num\":0}";
    const std::string second = "{\"_placeholder\":true,\"num\":1}";
    // Announces a single attachment but names number 0 two hundred times.
    std::string twoHundred = "51-[\"e\"";
    for (int i = 0; i < 200; ++i) twoHundred += "," + first;
    twoHundred += "]";
    struct Case {
        std::string text;
        std::vector<Bytes> attachments;
    };
    // After the two hundred repeats come a number repeated inside a nested array, a second
    // attachment that nothing names, and three attachments of which number 2 is left out.
    const std::vector<Case> cases = {
        {twoHundred, {Bytes(size_t{1} << 20, 7)}},
        {"52-[\"e\"," + first + ",[" + second + "," + first + "]]", {{'a'}, {'b'}}},
        {"52-[\"e\"," + first + "]", {{'a'}, {'b'}}},
        {"53-[\"e\"," + second + ",{\"x\":" + first + "}]", {{'a'}, {'b'}, {'c'}}},
    };
    SocketPacketAssembler a;
    SocketPacket p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        ASSERT_EQ(a.addText(c.text, p), SocketPacketAssembler::Result::pending);
        // All attachments but the last must leave the packet pending, since the check falls on the
        // final one. With three attachments, two are pending and the third gives the error.
        for (size_t i = 0; i + 1 < c.attachments.size(); ++i) {
            ASSERT_EQ(a.addBinary(c.attachments[i], p), SocketPacketAssembler::Result::pending);
        }
        EXPECT_EQ(a.addBinary(c.attachments.back(), p), SocketPacketAssembler::Result::error);
        // The refused packet must be gone by now; if it were still waiting, this text would arrive
        // in the middle of it.
        EXPECT_EQ(a.addText("2[\"next\"]", p), SocketPacketAssembler::Result::packet);
    }
}

// Options compare equal by kind alone, whatever their value. That is why contains(log(false))
// holds although log(true) was inserted.
TEST(SocketIOOptions, KindEqualityAndInsertReplacingInPlace) {
    using O = platform::SocketIOClientOption;
    EXPECT_EQ(O::forcePolling(true), O::forcePolling(false));
    EXPECT_FALSE(O::forcePolling(true) == O::forceWebsockets(true));
    platform::SocketIOClientConfiguration config{O::compress(), O::secure(true), O::path("/a")};
    config.insert(O::secure(false));
    config.insert(O::log(true));
    // Passing false adds the option at the end even though its kind is present. "path" is then
    // listed twice, and find returns the first, "/a". The secure option inserted above replaced
    // the old one and kept its place.
    config.insert(O::path("/b"), false);
    std::vector<std::string> kinds;
    for (const auto& o : config) kinds.push_back(o.description());
    EXPECT_EQ(kinds, (std::vector<std::string>{"compress", "secure", "path", "log", "path"}));
    EXPECT_FALSE(config.find(O::Kind::secure)->boolValue());
    EXPECT_EQ(config.find(O::Kind::path)->stringValue(), "/a");
    EXPECT_TRUE(config.contains(O::log(false)));
    EXPECT_FALSE(config.contains(O::forceWebsockets(true)));
}

}  // namespace
}  // namespace platform::sio
