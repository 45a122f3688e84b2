/*
 * Splits a URL reference into its parts, checks each part's bytes, and joins the parts into text
 * again. make() cuts from the outside in: fragment, query, scheme, authority, and what is left is
 * the path. Apart from the brackets of an IPv6 host, parts are stored as written, escapes
 * included, so string() can put them back without encoding. Decoding happens only on request, in
 * path() and queryItems(). The fields can also be set directly, and url() then checks the result
 * by parsing it.
 */
#include "Platform/Net/URLComponents.h"

#include <arpa/inet.h>

#include "Platform/Base/TextEscaping.h"
#include "Platform/Net/URL.h"

namespace platform {

namespace {

bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isSubDelim(unsigned char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}
// The bytes a path segment may hold unescaped. "/" and "?" are left out, and callers add them
// where their part allows them.
bool isPChar(unsigned char c) { return isUnreservedByte(c) || isSubDelim(c) || c == ':' || c == '@'; }

// True when every byte is allowed by `allowed` or starts a well-formed percent-escape.
template <typename Pred>
bool validEncoded(std::string_view text, Pred allowed) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = text[i];
        if (c == '%') {
            // The length test comes first and keeps both look-aheads in range: "%41" passes, while
            // "%4" at the end of the text is refused.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (unsigned char c : s) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// authority = [ userinfo "@" ] host [ ":" port ]
bool parseAuthority(std::string_view authority, URLComponents& out) {
    // The first "@" ends the user information. A second one would land in the host or port, where
    // it is not allowed, so the whole authority is refused.
    if (auto at = authority.find('@'); at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        auto userOk = [](unsigned char c) { return isUnreservedByte(c) || isSubDelim(c) || c == ':'; };
        if (!validEncoded(userinfo, userOk)) return false;
        // The first colon splits the two, so any later colons belong to the password. Both stay
        // percent-encoded, as string() writes them back unchanged.
        if (auto colon = userinfo.find(':'); colon != std::string_view::npos) {
            out.user = std::string(userinfo.substr(0, colon));
            out.password = std::string(userinfo.substr(colon + 1));
        } else {
            out.user = std::string(userinfo);
        }
    }
    std::string_view portText;
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        std::string literal(authority.substr(1, close - 1));
        in6_addr addr{};
        if (inet_pton(AF_INET6, literal.c_str(), &addr) != 1) return false;
        // The host is stored without its brackets. string() adds them again when it sees a colon,
        // which no other parsed host can contain.
        out.host = literal;
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            portText = rest.substr(1);
        }
    } else {
        // With no colon, `colon` is npos and the substr below takes the whole authority. With
        // several, as in "a:b:80", the host keeps "a:b" and fails its check.
        auto colon = authority.rfind(':');
        std::string_view host = authority.substr(0, colon);
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
        auto hostOk = [](unsigned char c) { return isUnreservedByte(c) || isSubDelim(c); };
        if (!validEncoded(host, hostOk)) return false;
        out.host = std::string(host);
    }
    // An empty port, as in "h:", is accepted and leaves `port` unset.
    if (!portText.empty()) {
        // Five digits reach 99999 at most, so the sum cannot overflow an int. The test after the
        // loop then refuses values such as 65536.
        if (portText.size() > 5) return false;
        int port = 0;
        for (unsigned char c : portText) {
            if (!isDigit(c)) return false;
            port = port * 10 + (c - '0');
        }
        if (port > 65535) return false;
        out.port = port;
    }
    return true;
}

}  // namespace

std::optional<URLComponents> URLComponents::make(std::string_view text) {
    if (text.empty()) return std::nullopt;
    URLComponents out;
    auto queryOrFragmentOk = [](unsigned char c) { return isPChar(c) || c == '/' || c == '?'; };

    // The fragment must be cut before the query, because it may itself hold a "?": "a?b#c?d" has
    // the query "b" and the fragment "c?d". Both go before the scheme test, so that their colons
    // are not taken for the end of a scheme.
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        std::string_view fragment = text.substr(hash + 1);
        if (!validEncoded(fragment, queryOrFragmentOk)) return std::nullopt;
        out.fragment = std::string(fragment);
        text = text.substr(0, hash);
    }
    if (auto question = text.find('?'); question != std::string_view::npos) {
        std::string_view query = text.substr(question + 1);
        if (!validEncoded(query, queryOrFragmentOk)) return std::nullopt;
        out.percentEncodedQuery = std::string(query);
        text = text.substr(0, question);
    }
    // A ":" before the first "/" ends a scheme; a relative reference may not have one in its first segment.
    auto colon = text.find(':');
    // With no slash, find gives npos, which is larger than any position, so "mailto:x" has a
    // scheme while "a/b:c" has none. By the same rule "localhost:8080" is read as the scheme
    // "localhost" with the path "8080".
    if (colon != std::string_view::npos && colon < text.find('/')) {
        std::string_view scheme = text.substr(0, colon);
        if (!validScheme(scheme)) return std::nullopt;
        out.scheme = std::string(scheme);
        text.remove_prefix(colon + 1);
    }
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        auto slash = text.find('/');
        if (!parseAuthority(text.substr(0, slash), out)) return std::nullopt;
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    auto pathOk = [](unsigned char c) { return isPChar(c) || c == '/'; };
    if (!validEncoded(text, pathOk)) return std::nullopt;
    out.percentEncodedPath = std::string(text);
    return out;
}

// A path from make() has well-formed escapes and decodes. The fallback to the raw text is for a
// field that was set directly.
std::string URLComponents::path() const { return percentDecode(percentEncodedPath).value_or(percentEncodedPath); }

std::vector<URLQueryItem> URLComponents::queryItems() const {
    std::vector<URLQueryItem> items;
    if (!percentEncodedQuery || percentEncodedQuery->empty()) return items;
    std::string_view query = *percentEncodedQuery;
    while (true) {
        // Pieces are split before they are decoded, so an escaped "&" or "=" stays inside its name
        // or value. "a=1&b&c=" gives "a" with "1", "b" with no value and "c" with an empty one. A
        // trailing "&" adds a last item with an empty name, and "+" is not turned into a space.
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        URLQueryItem item;
        if (auto eq = piece.find('='); eq != std::string_view::npos) {
            item.name = percentDecode(piece.substr(0, eq)).value_or(std::string(piece.substr(0, eq)));
            item.value = percentDecode(piece.substr(eq + 1)).value_or(std::string(piece.substr(eq + 1)));
        } else {
            item.name = percentDecode(piece).value_or(std::string(piece));
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return items;
}

void URLComponents::setQueryItems(const std::vector<URLQueryItem>& items) {
    std::string query;
    for (const auto& item : items) {
        if (!query.empty()) query += '&';
        query += percentEncodeQueryItemValue(item.name);
        if (item.value) query += '=' + percentEncodeQueryItemValue(*item.value);
    }
    // An empty list leaves a query that is present but empty, so string() still writes the "?".
    percentEncodedQuery = std::move(query);
}

std::string URLComponents::string() const {
    std::string out;
    if (scheme) out += *scheme + ':';
    // User, password and port belong to the authority, so they are written only when there is a
    // host.
    if (host) {
        out += "//";
        if (user) {
            out += *user;
            if (password) out += ':' + *password;
            out += '@';
        }
        out += host->find(':') != std::string::npos ? '[' + *host + ']' : *host;
        if (port) out += ':' + std::to_string(*port);
    }
    out += percentEncodedPath;
    if (percentEncodedQuery) out += '?' + *percentEncodedQuery;
    if (fragment) out += '#' + *fragment;
    return out;
}

std::optional<URL> URLComponents::url() const { return URL::make(string()); }

std::string percentEncodeQueryItemValue(std::string_view value) { return percentEncoded(value); }

std::string percentEncodePathSegment(std::string_view segment) {
    // Dots need no escaping in a URL, but a segment of just "." or ".." means the current or
    // parent folder, so these two are spelled as escapes.
    if (segment == ".") return "%2E";
    if (segment == "..") return "%2E%2E";
    return percentEncoded(segment);
}

// Gives raw bytes without checking that they are UTF-8; "%00" becomes a zero byte. One malformed
// escape makes the whole result nothing, and callers choose their own fallback.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        // The test above guarantees two hex digits, so stoi cannot throw here.
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

namespace detail {
// Used by URL: encodes what a path may not hold, keeping "/" and well-formed escapes.
std::string encodePathKeepingEscapes(std::string_view text, bool keepEscapes) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = text[i];
        // Only the "%" needs this test, as the two digits after it pass as ordinary path bytes in
        // the next rounds. With escapes kept, "a%2Fb%" becomes "a%2Fb%25"; without, it becomes
        // "a%252Fb%25".
        bool escape = keepEscapes && c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]);
        if (escape || isPChar(c) || c == '/') {
            out += static_cast<char>(c);
        } else {
            // The predicate allows no byte, which forces this one to be escaped. "?" and "#" end
            // up here too, so a component cannot start a query or a fragment.
            out += percentEncoded(std::string_view(text.data() + i, 1), [](unsigned char) { return false; });
        }
    }
    return out;
}
}  // namespace detail

}  // namespace platform
