#include "Platform/Base/Redaction.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "Platform/Base/TextEscaping.h"

namespace platform {

namespace {

constexpr std::string_view kTokenParameter = "token=";

// True when the value of a query parameter "token" starts at `at`: the text before it ends in
// "?token=" or "&token=".
bool startsTokenValue(std::string_view text, std::size_t at) {
    const std::size_t name = kTokenParameter.size();
    if (at < name + 1 || text.substr(at - name, name) != kTokenParameter) return false;
    const char before = text[at - name - 1];
    return before == '?' || before == '&';
}

// Where the value starting at `at` ends: at the next "&", "#", quote or white space.
std::size_t endOfTokenValue(std::string_view text, std::size_t at) {
    const std::size_t end = text.find_first_of("&#\" \t\r\n", at);
    return end == std::string_view::npos ? text.size() : end;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A secret as it may stand in a log line: as it is, escaped as the item descriptions' texts and as event
// names are, as a text in JSON without its quotes, and percent-encoded.
std::vector<std::string> formsOf(const std::string& secret) {
    std::string described;
    appendEscaped(described, secret, true);
    std::string json = nlohmann::json(secret).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return {secret, std::move(described), escapingControlCharacters(secret), json.substr(1, json.size() - 2),
            percentEncoded(secret)};
}

}  // namespace

Redaction::Redaction(const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        if (secret.size() < kMinFreeTextSecret) continue;
        for (auto& form : formsOf(secret)) freeTextSecrets_.push_back(std::move(form));
    }
    std::sort(freeTextSecrets_.begin(), freeTextSecrets_.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    freeTextSecrets_.erase(std::unique(freeTextSecrets_.begin(), freeTextSecrets_.end()), freeTextSecrets_.end());
}

std::string Redaction::apply(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    // An empty token value is redacted too, once: it starts and ends at the same place.
    std::size_t lastTokenValue = std::string_view::npos;
    for (;;) {
        // The longest match at `at`, if any.
        std::optional<std::size_t> match;
        if (at != lastTokenValue && startsTokenValue(text, at)) {
            lastTokenValue = at;
            match = endOfTokenValue(text, at) - at;
        }
        const std::string_view rest = text.substr(at);
        if (rest.starts_with(kRedacted) && kRedacted.size() > match.value_or(0)) match = kRedacted.size();
        const auto secret = std::find_if(freeTextSecrets_.begin(), freeTextSecrets_.end(),
                                         [rest](const std::string& s) { return rest.starts_with(s); });
        if (secret != freeTextSecrets_.end() && secret->size() > match.value_or(0)) match = secret->size();
        if (match) {
            out += kRedacted;
            at += *match;
        } else if (at < text.size()) {
            out += text[at++];
        } else {
            break;
        }
    }
    return out;
}

std::optional<std::string> Redaction::redactingHeaderField(std::string_view name, std::string_view header) {
    const bool cookie = equalsIgnoringCase(name, "cookie");
    if (!cookie && !equalsIgnoringCase(name, "set-cookie")) return std::nullopt;
    const bool setCookie = !cookie;
    std::string shown;
    bool first = true;
    while (!header.empty()) {
        const std::size_t semi = header.find(';');
        const std::string_view pair = header.substr(0, semi);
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
    return shown;
}

}  // namespace platform
