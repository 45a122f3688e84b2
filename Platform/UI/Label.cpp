/*
 * Keeps an optional string and a text style, and passes both to GraphicsContext for measuring and
 * for drawing. The setters expect the main queue, store the new value and ask for a redraw; those
 * that can alter the text's size also mark the superview for layout. Values from an interface file
 * go through the same setters, so they get the same treatment as values set in code.
 */
#include "Platform/UI/Label.h"

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/InterfaceValue.h"

namespace platform {

void Label::changed() {
    setNeedsDisplay();
    if (View* s = superview()) s->setNeedsLayout();  // the intrinsic size may have changed
}

void Label::setText(std::optional<std::string> text) {
    PLATFORM_DCHECK_ON(mainQueue());
    text_ = std::move(text);
    // The underline lives in the style, not in the text, so without this line plain text would
    // inherit it from an earlier attributed text.
    style_.underline = UnderlineStyle::none;
    changed();
}

std::optional<AttributedString> Label::attributedText() const {
    if (!text_) return std::nullopt;
    return AttributedString{*text_, style_.underline};
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    PLATFORM_DCHECK_ON(mainQueue());
    style_.underline = text ? text->underline : UnderlineStyle::none;
    text_ = text ? std::optional<std::string>(text->text) : std::nullopt;
    changed();
}

void Label::setFont(std::optional<Font> font) {
    PLATFORM_DCHECK_ON(mainQueue());
    style_.font = std::move(font);
    changed();
}

void Label::setTextColor(Color color) {
    PLATFORM_DCHECK_ON(mainQueue());
    style_.color = color;
    // Colour does not affect the measured size, so a redraw is enough and the superview's layout
    // is left alone.
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    PLATFORM_DCHECK_ON(mainQueue());
    style_.alignment = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    PLATFORM_DCHECK_ON(mainQueue());
    style_.numberOfLines = lines < 0 ? 0 : lines;
    changed();
}

// Measures against the current frame width unless numberOfLines is 1, so a change of frame can
// change the result.
Size Label::intrinsicContentSize() const { return sizeThatFits(frame().size); }

Size Label::sizeThatFits(Size size) const {
    if (!text_ || text_->empty()) return {0, 0};
    return GraphicsContext::measureText(*text_, style_, style_.numberOfLines == 1 ? 0 : size.width);
}

void Label::draw(Rect rect) {
    if (!text_) return;
    if (auto* ctx = GraphicsContext::current()) ctx->drawText(*text_, rect, style_);
}

// Returns true once a setter has taken the value. A wrong form for text, underlinedText, textColor
// or numberOfLines drops out of the chain to View's version, whereas font and textAlignment refuse
// it here.
bool Label::setInterfaceProperty(const std::string& key, const InterfaceValue& value) {
    if (key == "text") {
        if (auto s = value.string()) return setText(*s), true;
    } else if (key == "underlinedText") {
        if (auto s = value.string()) return setAttributedText(AttributedString{*s, UnderlineStyle::single}), true;
    } else if (key == "font") {
        if (auto f = value.font()) return setFont(*f), true;
        // font() gives none for null as well as for a bad value, so null is tested separately: it
        // clears the font, and anything else is refused.
        return value.isNull() ? (setFont(std::nullopt), true) : false;
    } else if (key == "textColor") {
        if (auto c = value.color()) return setTextColor(*c), true;
    } else if (key == "numberOfLines") {
        // The cast drops the fraction and the setter raises negatives to 0: 2.7 becomes 2, -3
        // becomes 0.
        if (auto n = value.number()) return setNumberOfLines(static_cast<int>(*n)), true;
    } else if (key == "textAlignment") {
        static const std::pair<const char*, TextAlignment> names[] = {{"natural", TextAlignment::natural},
                                                                      {"left", TextAlignment::left},
                                                                      {"center", TextAlignment::center},
                                                                      {"right", TextAlignment::right},
                                                                      {"justified", TextAlignment::justified}};
        if (auto s = value.string()) {
            for (auto [name, a] : names) {
                if (*s == name) return setTextAlignment(a), true;
            }
        }
        return false;
    }
    return View::setInterfaceProperty(key, value);
}

}  // namespace platform
