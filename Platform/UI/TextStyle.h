#pragma once

#include "Platform/Export.h"

#include <optional>

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"

namespace platform {

// `natural` follows the text's own direction: right-aligned for a Hebrew paragraph.
enum class TextAlignment { natural, left, center, right, justified };

enum class UnderlineStyle { none, single };

// How a text is set: no font means the system font at 17 points; 0 lines means as many as fit.
struct PLATFORM_EXPORT TextStyle {
    std::optional<Font> font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::natural;
    int numberOfLines = 1;
    UnderlineStyle underline = UnderlineStyle::none;
};

}  // namespace platform
