/*
 * Maintains a tree of layers and paints it back to front. A parent shares ownership of its
 * sublayers while a child holds only a raw pointer back, so both sides have to change together.
 * Drawing alternates between two methods: render positions and composites a layer, and
 * renderContents draws its content and calls render on each sublayer.
 */
#include "Platform/UI/Layer.h"

#include <algorithm>

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"

namespace platform {

Layer::~Layer() {
    // Sublayers held elsewhere can outlive this layer, and their raw back pointer would dangle.
    for (auto& l : sublayers_) l->superlayer_ = nullptr;
}

bool Layer::isAncestorOrSelf(const Layer* other) const {
    for (const Layer* l = this; l; l = l->superlayer_) {
        if (l == other) return true;
    }
    return false;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), sublayers_.size()); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
    PLATFORM_DCHECK_ON(mainQueue());
    if (!layer || isAncestorOrSelf(layer.get())) return;
    std::shared_ptr<Layer> keep = layer;  // removal from the old superlayer must not destroy it
    layer->removeFromSuperlayer();
    // Clamped after the removal, which may have shortened this very list: adding A again to [A, B,
    // C] arrives with 3, is cut to 2 and gives [B, C, A].
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = this;
}

void Layer::removeFromSuperlayer() {
    PLATFORM_DCHECK_ON(mainQueue());
    Layer* parent = superlayer_;
    if (!parent) return;
    auto& list = parent->sublayers_;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& l) { return l.get() == this; });
    if (it == list.end()) return;
    std::shared_ptr<Layer> self = std::move(*it);  // keeps this alive until the function returns
    list.erase(it);
    superlayer_ = nullptr;
}

void Layer::render(GraphicsContext& ctx) const {
    // The negated test also skips a NaN opacity.
    if (isHidden || !(opacity > 0)) return;
    ctx.saveState();
    ctx.translateBy(frame_.minX(), frame_.minY());
    bool group = opacity < 1;
    if (group) ctx.beginTransparencyLayer(opacity);
    if (backgroundColor) {
        ctx.setFillColor(*backgroundColor);
        ctx.fillPath(BezierPath::roundedRect(bounds(), cornerRadius));
    }
    // Set after the background fill, so it limits only the content and sublayers, until
    // restoreState lifts it.
    if (masksToBounds) ctx.clipTo(BezierPath::roundedRect(bounds(), cornerRadius));
    renderContents(ctx);
    if (group) ctx.endTransparencyLayer();
    ctx.restoreState();
}

void Layer::renderContents(GraphicsContext& ctx) const {
    ctx.saveState();
    drawInContext(ctx);
    ctx.restoreState();
    // A copy: a layer's drawing must not be able to invalidate the iteration.
    auto children = sublayers_;
    for (const auto& l : children) l->render(ctx);
}

}  // namespace platform
