#pragma once

#include "Platform/Export.h"

#include <optional>
#include <string>
#include <vector>

#include "Platform/Net/HTTPCookie.h"
#include "Platform/Net/URL.h"

namespace platform {

// `url` as the client's requests reach it: with `secure`, an "http" scheme becomes "https".
PLATFORM_EXPORT URL securedURL(const URL& url, bool secure);

// A library's session cookie: when the shared storage holds no cookie at all, it stores `name` =
// `value` for `domain` (path "/", secure, for an hour) and accepts every cookie from then on.
// Returns the stored cookies that requests to `url` may carry, or nothing when the storage holds none.
PLATFORM_EXPORT std::optional<std::vector<HTTPCookie>> sessionCookies(const std::string& domain, const std::string& name,
                                                      const std::string& value, const URL& url);

}  // namespace platform
