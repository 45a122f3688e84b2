#pragma once

#include "Platform/Export.h"

#include <memory>
#include <optional>
#include <vector>

#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"

namespace platform {

class GraphicsContext;

// A node of the layer tree: a rectangle in its superlayer's coordinates with a background, an opacity
// and sublayers drawn in order above its own content. Subclasses draw their content in
// `drawInContext` (shape layers, the camera preview). Main queue only.
class PLATFORM_EXPORT Layer : public std::enable_shared_from_this<Layer> {
  public:
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    Rect frame() const { return frame_; }
    void setFrame(Rect r) { frame_ = r; }
    Rect bounds() const { return {0, 0, frame_.width(), frame_.height()}; }

    double opacity = 1;
    bool isHidden = false;
    std::optional<Color> backgroundColor;
    double cornerRadius = 0;
    bool masksToBounds = false;

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }
    // Both take the layer out of its former superlayer first. An index past the end appends. A layer
    // cannot become a sublayer of itself or of its own sublayers.
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
    void removeFromSuperlayer();

    // Draws this layer and its sublayers into `ctx`, whose coordinates are the superlayer's.
    void render(GraphicsContext& ctx) const;
    // Draws only the content of this layer and its sublayers, in this layer's own coordinates.
    void renderContents(GraphicsContext& ctx) const;

  protected:
    virtual void drawInContext(GraphicsContext& /*ctx*/) const {}

  private:
    bool isAncestorOrSelf(const Layer* other) const;

    Rect frame_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
};

}  // namespace platform
