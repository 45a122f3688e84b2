#pragma once

#include "Platform/Export.h"

#include <map>
#include <stdexcept>
#include <optional>
#include <string>

namespace platform {

// An error with a domain, a code and a user-facing description, as the system frameworks report them.
struct PLATFORM_EXPORT Error {
    std::string domain;
    long code = 0;
    std::string localizedDescription;
    // Further user information (text values only), kept for descriptions.
    std::map<std::string, std::string> userInfo;

    // "Error Domain=<domain> Code=<code> "<localizedDescription>"", the platform's textual form.
    std::string description() const;

    bool operator==(const Error&) const = default;
};

// An Error thrown by the few initializers that throw to their caller.
class PLATFORM_EXPORT ErrorException : public std::runtime_error {
public:
    explicit ErrorException(Error e) : std::runtime_error(e.description()), error_(std::move(e)) {}
    const Error& error() const noexcept { return error_; }

private:
    Error error_;
};

// The platform's description of an optional error value: "Optional(<description>)" or "nil".
PLATFORM_EXPORT std::string describe(const std::optional<Error>& error);

}  // namespace platform
