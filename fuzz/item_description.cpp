// Any item list (JSON text, or CBOR for binary values) into the log-line description: no crash, no
// deep recursion, and no line feed or carriage return in the description, so no item forges a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "Vivacore/Manager/MVItemDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    nlohmann::json items;
    try {
        // The CBOR reader throws on some sizes even when asked not to.
        items = data[0] & 1 ? nlohmann::json::from_cbor(body, body + length, true, false)
                            : nlohmann::json::parse(body, body + length, nullptr, false);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    if (items.is_discarded()) return 0;
    const std::string text = vivacore::describeItems(items);
    if (text.find_first_of("\r\n") != std::string::npos) std::abort();
    return 0;
}
