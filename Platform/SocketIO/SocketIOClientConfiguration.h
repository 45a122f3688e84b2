#pragma once

#include "Platform/Export.h"

#include <initializer_list>
#include <optional>
#include <vector>

#include "Platform/SocketIO/SocketIOClientOption.h"

namespace platform {

// An ordered set of client options, at most one of each kind.
class PLATFORM_EXPORT SocketIOClientConfiguration {
  public:
    using const_iterator = std::vector<SocketIOClientOption>::const_iterator;

    SocketIOClientConfiguration() = default;
    // Inserts each option in turn, replacing.
    SocketIOClientConfiguration(std::initializer_list<SocketIOClientOption> options);

    // With `replacing`, an option of a kind already present takes that one's place; otherwise, or when
    // the kind is new, the option is appended.
    void insert(SocketIOClientOption option, bool replacing = true);
    // True when an option of the same kind is present.
    bool contains(const SocketIOClientOption& option) const;
    // The first option of `kind`.
    std::optional<SocketIOClientOption> find(SocketIOClientOption::Kind kind) const;

    const_iterator begin() const { return options_.begin(); }
    const_iterator end() const { return options_.end(); }
    size_t size() const { return options_.size(); }
    bool empty() const { return options_.empty(); }

  private:
    std::vector<SocketIOClientOption> options_;
};

}  // namespace platform
