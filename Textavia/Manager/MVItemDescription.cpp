#include "Textavia/Manager/MVItemDescription.h"

#include <algorithm>

#include "Platform/SocketIO/ItemDescription.h"

namespace textavia {

std::string describeItems(const nlohmann::json& items, const std::vector<std::string>& secrets) {
    platform::ItemDescriptionStyle style;
    style.maxNesting = kMaxDescribedDepth;
    style.appendText = [&secrets](std::string& out, const std::string& value) {
        const bool secret = !value.empty() && std::find(secrets.begin(), secrets.end(), value) != secrets.end();
        out += secret ? std::string("<redacted>") : platform::debugDescription(value);
    };
    return platform::describeItems(items, style);
}

std::string escapingControlCharacters(const std::string& text) { return platform::escapingControlCharacters(text); }

}  // namespace textavia
