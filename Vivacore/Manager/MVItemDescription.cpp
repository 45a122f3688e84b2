#include "Vivacore/Manager/MVItemDescription.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "Platform/SocketIO/ItemDescription.h"
#include "Platform/SocketIO/SocketIOClient.h"

namespace vivacore {

namespace {

constexpr std::string_view kRedacted = "<redacted>";

// As deep as the Socket.IO decoder lets an item nest; anything deeper is described as "[...]".
constexpr int kMaxNesting = platform::kSocketIOMaxNestingDepth;

// A quoted text whose query parameters named "token" (after "?" or "&") show "<redacted>" as their
// value, which runs to the next "&", "#", quote or white space.
void appendText(std::string& out, std::string_view text) {
    static constexpr std::string_view kToken = "token=";
    out += '"';
    std::size_t done = 0;
    for (std::size_t at = text.find(kToken); at != std::string_view::npos; at = text.find(kToken, at + 1)) {
        if (at == 0 || (text[at - 1] != '?' && text[at - 1] != '&')) continue;
        const std::size_t value = at + kToken.size();
        std::size_t end = text.find_first_of("&#\" \t\r\n", value);
        if (end == std::string_view::npos) end = text.size();
        platform::appendEscaped(out, text.substr(done, value - done), true);
        out += kRedacted;
        done = end;
        at = end > 0 ? end - 1 : 0;
    }
    platform::appendEscaped(out, text.substr(done), true);
    out += '"';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A "Cookie" header value ("a=1; b=2"): every cookie's value redacted. A "Set-Cookie" value
// ("a=1; Path=/"): only its first pair is the cookie.
void appendCookieHeader(std::string& out, std::string_view header, bool setCookie) {
    std::string shown;
    bool first = true;
    while (!header.empty()) {
        const std::size_t semi = header.find(';');
        std::string_view pair = header.substr(0, semi);
        header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
        if (!first) shown += ';';
        const std::size_t eq = pair.find('=');
        if ((first || !setCookie) && eq != std::string_view::npos) {
            shown.append(pair.substr(0, eq + 1));
            shown.append(kRedacted);
        } else {
            shown.append(pair);
        }
        first = false;
    }
    out += platform::debugDescription(shown);
}

}  // namespace

std::string describeItems(const nlohmann::json& items) {
    static const platform::ItemDescriptionStyle style{
        kMaxNesting,
        [](std::string& out, const std::string& text) { appendText(out, text); },
        // Header fields of the client's "websocketUpgrade" event carry cookie values.
        [](std::string& out, const std::string& key, const nlohmann::json& value) {
            const bool cookie = equalsIgnoringCase(key, "cookie");
            if (!(cookie || equalsIgnoringCase(key, "set-cookie")) || !value.is_string()) return false;
            appendCookieHeader(out, value.get_ref<const std::string&>(), !cookie);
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
