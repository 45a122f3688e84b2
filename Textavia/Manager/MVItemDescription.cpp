/*
 * Fixes this library's depth limit and header-field redaction, and leaves building and escaping
 * the text to the platform functions of the same names.
 */
#include "Textavia/Manager/MVItemDescription.h"

#include "Platform/SocketIO/ItemDescription.h"

namespace textavia {

std::string describeItems(const nlohmann::json& items) {
    static const platform::ItemDescriptionStyle style{
        kMaxDescribedDepth,
        {},
        platform::appendRedactingHeaderField,
    };
    return platform::describeItems(items, style);
}

std::string escapingControlCharacters(const std::string& text) { return platform::escapingControlCharacters(text); }

}  // namespace textavia
