// The description of item lists in log lines: the disconnected marker.
#include <gtest/gtest.h>

#include "Platform/SocketIO/ItemDescription.h"
#include "Platform/SocketIO/OnAckCallback.h"

using nlohmann::json;

namespace platform::test {
namespace {

const ItemDescriptionStyle kStyle{8, {}, {}};

TEST(ItemDescription, TheDisconnectedMarkerIsAJsonTextThatNoItemIsDescribedAs) {
    const json& marker = OnAckCallback::kDisconnected;
    EXPECT_EQ(describeItems(marker, kStyle), kDisconnectedDescription);

    // Among texts, numbers and booleans it keeps the list readable as JSON, and stays told apart.
    const std::string list = describeItems(json::array({"a", 1, true, marker}), kStyle);
    const json read = json::parse(list, nullptr, false);
    ASSERT_TRUE(read.is_array()) << list;
    EXPECT_EQ(read, json::array({"a", 1, true, std::string("\0disconnected", 13)}));

    // Items that try to pass for it, as values and as keys.
    const std::vector<std::string> forgeries = {
        "\\u0000disconnected", std::string("\0disconnected", 13), "\"\\u0000disconnected\"",
        "<discarded>",         R"(", "\u0000disconnected)",
    };
    for (const auto& text : forgeries) {
        SCOPED_TRACE(text);
        const std::string shown = describeItems(json::array({text, {{text, nullptr}}}), kStyle);
        EXPECT_EQ(shown.find(kDisconnectedDescription), std::string::npos) << shown;
    }
    EXPECT_NE(describeItems(nullptr, kStyle), kDisconnectedDescription);
}

}  // namespace
}  // namespace platform::test
