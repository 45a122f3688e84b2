#pragma once

#include "Platform/Export.h"

#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/Geometry.h"

namespace platform {

// One property value of an interface file, read as the type the property needs. Each reader gives
// none when the value does not have that form.
//   colour: [r, g, b, a] (0...1) or null for none; rect: [x, y, w, h]; font: {"name": ..., "size": ...}
//   or {"system": size} or {"boldSystem": size}.
class PLATFORM_EXPORT InterfaceValue {
  public:
    InterfaceValue();
    ~InterfaceValue();
    InterfaceValue(const InterfaceValue&);
    InterfaceValue& operator=(const InterfaceValue&);
    // Parses one JSON value (for tests and for code that builds values); an invalid text is null.
    static InterfaceValue fromJSON(const std::string& text);

    bool isNull() const;
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    std::optional<std::string> string() const;
    std::optional<Color> color() const;
    std::optional<Rect> rect() const;
    // A font of a face the process does not know reads as none; so does a malformed value.
    std::optional<Font> font() const;
    // The JSON text of the value, for messages.
    std::string dump() const;

    struct Impl;
    explicit InterfaceValue(std::unique_ptr<Impl> impl);
    const Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
