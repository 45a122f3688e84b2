#include "Vivacore/Manager/MVItemDescription.h"

#include <cstdio>

#include "Platform/Base/Redaction.h"
#include "Platform/SocketIO/ItemDescription.h"
#include "Platform/SocketIO/SocketIOClient.h"

namespace vivacore {

namespace {

// As deep as the Socket.IO decoder lets an item nest; anything deeper is described as "[...]".
constexpr int kMaxNesting = platform::kSocketIOMaxNestingDepth;

}  // namespace

std::string describeItems(const nlohmann::json& items) {
    static const platform::ItemDescriptionStyle style{
        kMaxNesting,
        {},
        // Header fields of the client's "websocketUpgrade" event carry cookie values.
        [](std::string& out, const std::string& key, const nlohmann::json& value) {
            if (!value.is_string()) return false;
            const auto shown = platform::Redaction::redactingHeaderField(key, value.get_ref<const std::string&>());
            if (!shown) return false;
            out += platform::debugDescription(*shown);
            return true;
        },
    };
    return platform::describeItems(items, style);
}

std::string debugDescription(const std::string& text) { return platform::debugDescription(text); }

void consoleLine(const std::string& text) {
    const std::string line = debugDescription(text) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

std::string escapingControlCharacters(const std::string& text) { return platform::escapingControlCharacters(text); }

}  // namespace vivacore
