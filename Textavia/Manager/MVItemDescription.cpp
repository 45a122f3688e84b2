#include "Textavia/Manager/MVItemDescription.h"

#include "Platform/Base/Redaction.h"
#include "Platform/SocketIO/ItemDescription.h"

namespace textavia {

std::string describeItems(const nlohmann::json& items) {
    static const platform::ItemDescriptionStyle style{
        kMaxDescribedDepth,
        {},
        // Header fields of the client's "websocketUpgrade" event carry cookie values.
        [](std::string& out, const std::string& key, const nlohmann::json& value) {
            if (!value.is_string()) return false;
            const auto shown = platform::Redaction::redactingHeaderField(key, value.get_ref<const std::string&>());
            if (!shown) return false;
            out += platform::debugDescription(*shown);
            return true;
        },
    };
    return platform::describeItems(items, style);
}

std::string escapingControlCharacters(const std::string& text) { return platform::escapingControlCharacters(text); }

}  // namespace textavia
