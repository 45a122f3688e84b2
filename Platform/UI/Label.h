#pragma once

#include "Platform/Export.h"

#include <optional>
#include <string>

#include "Platform/UI/TextStyle.h"
#include "Platform/UI/View.h"

namespace platform {

// A text with one underline attribute over the whole text.
struct PLATFORM_EXPORT AttributedString {
    std::string text;
    UnderlineStyle underline = UnderlineStyle::none;
    bool operator==(const AttributedString&) const = default;
};

// A text set in the label's bounds, centred vertically. No font means the system font at 17 points.
class PLATFORM_EXPORT Label : public View {
  public:
    using View::View;

    const std::optional<std::string>& text() const { return text_; }
    // Also drops the attributes of an attributed text.
    void setText(std::optional<std::string> text);
    std::optional<AttributedString> attributedText() const;
    void setAttributedText(std::optional<AttributedString> text);

    const std::optional<Font>& font() const { return style_.font; }
    void setFont(std::optional<Font> font);
    Color textColor() const { return style_.color; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return style_.alignment; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return style_.numberOfLines; }
    void setNumberOfLines(int lines);
    const TextStyle& textStyle() const { return style_; }

    Size intrinsicContentSize() const override;
    // The text's size at `size.width` (unlimited for one line), up to `numberOfLines`.
    Size sizeThatFits(Size size) const override;
    void draw(Rect rect) override;
    bool setInterfaceProperty(const std::string& key, const InterfaceValue& value) override;

  private:
    void changed();
    std::optional<std::string> text_;
    TextStyle style_;
};

}  // namespace platform
