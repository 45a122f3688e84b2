/*
 * Keeps options in insertion order in a vector and looks them up by a linear scan. Options compare
 * equal by kind alone, so a search with any value finds the stored one.
 */
#include "Platform/SocketIO/SocketIOClientConfiguration.h"

#include <algorithm>

namespace platform {

SocketIOClientConfiguration::SocketIOClientConfiguration(std::initializer_list<SocketIOClientOption> options) {
    for (const auto& option : options) insert(option);
}

void SocketIOClientConfiguration::insert(SocketIOClientOption option, bool replacing) {
    if (replacing) {
        auto it = std::find(options_.begin(), options_.end(), option);
        // The replacement keeps the old position: {log(true), path("/a"), log(false)} ends as
        // log(false), path("/a").
        if (it != options_.end()) {
            *it = std::move(option);
            return;
        }
    }
    options_.push_back(std::move(option));
}

bool SocketIOClientConfiguration::contains(const SocketIOClientOption& option) const {
    return std::find(options_.begin(), options_.end(), option) != options_.end();
}

std::optional<SocketIOClientOption> SocketIOClientConfiguration::find(SocketIOClientOption::Kind kind) const {
    // Takes the earliest match, so one appended later without `replacing` stays hidden behind it.
    auto it = std::find_if(options_.begin(), options_.end(), [kind](const auto& o) { return o.kind() == kind; });
    if (it == options_.end()) return std::nullopt;
    return *it;
}

}  // namespace platform
