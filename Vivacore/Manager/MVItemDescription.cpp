/*
 * Turns event names, item lists and console messages into text by handing them to the platform's
 * functions, with the nesting limit and header redaction of item lists fixed here.
 */
#include "Vivacore/Manager/MVItemDescription.h"

#include <cstdio>

#include "Platform/SocketIO/ItemDescription.h"
#include "Platform/SocketIO/SocketIOClient.h"

namespace vivacore {

namespace {

// As deep as the Socket.IO decoder lets an item nest; anything deeper is described as "[...]".
constexpr int kMaxNesting = platform::kSocketIOMaxNestingDepth;

}  // namespace

std::string describeItems(const nlohmann::json& items) {
    // Built on the first call and reused by later ones.
    static const platform::ItemDescriptionStyle style{
        kMaxNesting,
        {},
        platform::appendRedactingHeaderField,
    };
    return platform::describeItems(items, style);
}

std::string debugDescription(const std::string& text) { return platform::debugDescription(text); }

void consoleLine(const std::string& text) {
    // The newline is added after escaping, so line breaks inside the text stay escaped.
    const std::string line = debugDescription(text) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

std::string escapingControlCharacters(const std::string& text) { return platform::escapingControlCharacters(text); }

}  // namespace vivacore
