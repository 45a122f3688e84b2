#pragma once

#include "Platform/Export.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Net/URL.h"

namespace platform {

// Bytes of a request or response body.
using Data = std::vector<std::uint8_t>;

// Header fields in the order they were set; names compare without regard to case.
class PLATFORM_EXPORT HTTPHeaderFields {
  public:
    // Sets a field, replacing one of the same name (in place).
    void setValue(std::string value, const std::string& field);
    // Adds a value to a field: a repeated field's values are joined with ", ".
    void addValue(const std::string& value, const std::string& field);
    std::optional<std::string> value(const std::string& field) const;
    const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }
    bool empty() const { return fields_.empty(); }

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// An HTTP request: exactly these header fields are sent (with Host and, with a body or for POST,
// Content-Length). The time-out bounds the whole exchange.
struct PLATFORM_EXPORT URLRequest {
    enum class CachePolicy { useProtocolCachePolicy, reloadIgnoringLocalCacheData };

    explicit URLRequest(URL u, CachePolicy policy = CachePolicy::useProtocolCachePolicy, double timeout = 60.0)
        : url(std::move(u)), cachePolicy(policy), timeoutInterval(timeout) {}

    URL url;
    CachePolicy cachePolicy;
    // Seconds.
    double timeoutInterval;
    std::string httpMethod = "GET";
    HTTPHeaderFields allHTTPHeaderFields;
    std::optional<Data> httpBody;

    void setValue(std::string value, const std::string& field) {
        allHTTPHeaderFields.setValue(std::move(value), field);
    }
};

// The head of an HTTP response.
struct PLATFORM_EXPORT HTTPURLResponse {
    URL url;
    int statusCode = 0;
    HTTPHeaderFields allHeaderFields;

    std::optional<std::string> value(const std::string& field) const { return allHeaderFields.value(field); }
};

}  // namespace platform
