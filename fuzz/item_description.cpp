// Any item list (JSON text, or CBOR for binary values) into the log-line description: no crash, no
// deep recursion, and no line feed or carriage return in the description, so no item forges a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "Platform/SocketIO/SocketIOClient.h"
#include "Vivacore/Manager/MVItemDescription.h"

namespace {

// nlohmann's CBOR reader recurses once per nesting level, so an input nested thousands deep would
// exhaust the fuzzer's stack before any item is built. Items never come nested deeper than the
// Socket.IO decoder allows; this reader refuses anything deeper, before from_cbor builds the items.
struct NestingWithinLimit final : nlohmann::json::json_sax_t {
    int depth = 0;
    bool enter() { return ++depth <= platform::kSocketIOMaxNestingDepth; }
    bool leave() { return --depth, true; }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    nlohmann::json items;
    try {
        // The CBOR reader throws on some sizes even when asked not to.
        if (data[0] & 1) {
            NestingWithinLimit check;
            if (!nlohmann::json::sax_parse(body, body + length, &check, nlohmann::json::input_format_t::cbor, true)) {
                return 0;
            }
            items = nlohmann::json::from_cbor(body, body + length, true, false);
        } else {
            items = nlohmann::json::parse(body, body + length, nullptr, false);
        }
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    if (items.is_discarded()) return 0;
    const std::string text = vivacore::describeItems(items);
    if (text.find_first_of("\r\n") != std::string::npos) std::abort();
    return 0;
}
