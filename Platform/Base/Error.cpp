/*
 * Turns errors into text by joining their fields; userInfo is left out of the result.
 */
#include "Platform/Base/Error.h"

namespace platform {

std::string Error::description() const {
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"";
}

std::string describe(const std::optional<Error>& error) {
    return error ? "Optional(" + error->description() + ")" : "nil";
}

}  // namespace platform
