/*
 * Keeps header fields as a flat list in insertion order and finds names by a linear, case-blind
 * search, so a list built through these methods holds each name at most once.
 */
#include "Platform/Net/URLRequest.h"

#include <strings.h>

#include <algorithm>

namespace platform {

namespace {
bool sameField(const std::string& a, const std::string& b) {
    // The sizes are compared first, so a name that is only the beginning of the other never
    // matches.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}
}  // namespace

void HTTPHeaderFields::setValue(std::string value, const std::string& field) {
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return sameField(f.first, field); });
    if (it != fields_.end()) {
        it->second = std::move(value);
    } else {
        fields_.emplace_back(field, std::move(value));
    }
}

void HTTPHeaderFields::addValue(const std::string& value, const std::string& field) {
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return sameField(f.first, field); });
    if (it != fields_.end()) {
        // With "a" stored, adding "b" gives "a, b"; the name keeps the spelling of the call that
        // first stored it.
        it->second += ", " + value;
    } else {
        fields_.emplace_back(field, value);
    }
}

std::optional<std::string> HTTPHeaderFields::value(const std::string& field) const {
    auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return sameField(f.first, field); });
    if (it == fields_.end()) return std::nullopt;
    return it->second;
}

}  // namespace platform
