#pragma once

#include "Platform/Export.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Graphics/Image.h"
#include "Platform/UI/TextStyle.h"
#include "Platform/UI/View.h"

namespace platform {

// A control that sends its actions when tapped while enabled. Targets are held weakly.
class PLATFORM_EXPORT Button : public View {
  public:
    using Action = std::function<void(Button& sender)>;
    using View::View;

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    Color titleColor() const { return titleStyle_.color; }
    void setTitleColor(Color color);
    void setTitleFont(std::optional<Font> font);
    // Drawn at its size, shrunk to fit; with a title, the image leads and the title trails, centred as a
    // group.
    const std::optional<Image>& image() const { return image_; }
    void setImage(std::optional<Image> image);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // `action` runs on each tap while `target` is alive.
    void addTarget(std::weak_ptr<const void> target, Action action);
    // A user's tap: the actions run when the button is enabled and accepts touches. Returns whether
    // they ran.
    bool tap();
    // Runs the actions whatever the button's state (the program's own send).
    void sendActions();

    void draw(Rect rect) override;
    Size intrinsicContentSize() const override;
    bool setInterfaceProperty(const std::string& key, const InterfaceValue& value) override;

  private:
    struct Target {
        std::weak_ptr<const void> target;
        Action action;
    };
    std::optional<std::string> title_;
    TextStyle titleStyle_{std::nullopt, Color{0, 122.0f / 255, 1, 1}, TextAlignment::center, 1, UnderlineStyle::none};
    std::optional<Image> image_;
    bool enabled_ = true;
    std::vector<Target> targets_;
};

}  // namespace platform
