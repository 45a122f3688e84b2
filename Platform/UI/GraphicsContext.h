#pragma once

#include "Platform/Export.h"

#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"
#include "Platform/UI/TextStyle.h"

namespace platform {

// A drawing target in points: an image of `size` points at `scale` pixels per point (Cairo ARGB32,
// premultiplied), or the recording a view's draw(rect) goes into. One thread at a time.
class Image;

class PLATFORM_EXPORT GraphicsContext {
  public:
    // An image context cleared to transparent.
    explicit GraphicsContext(Size size, double scale = 1.0);
    ~GraphicsContext();
    GraphicsContext(GraphicsContext&&) noexcept;
    GraphicsContext& operator=(GraphicsContext&&) noexcept;

    // The context that the draw in progress on this thread renders into, or null outside a draw.
    static GraphicsContext* current();

    Size size() const;
    double scale() const;

    void saveState();
    void restoreState();
    void translateBy(double dx, double dy);
    void scaleBy(double sx, double sy);
    void concatenate(const AffineTransform& t);
    void clipTo(const BezierPath& path);

    void setFillColor(Color c);
    void setStrokeColor(Color c);
    // Fills or strokes with the path's own line width, cap, join and fill rule. Paths with a non-finite
    // value draw nothing.
    void fillPath(const BezierPath& path);
    void strokePath(const BezierPath& path);
    void fillRect(Rect r);

    // Sets `text` in `rect` (wrapped to its width when more than one line is allowed, cut at the end
    // otherwise), centred vertically, in the text's own direction (shaped by Pango).
    void drawText(const std::string& text, Rect rect, const TextStyle& style);
    // The size `text` takes when set at most `maxWidth` wide (no limit when not positive).
    static Size measureText(const std::string& text, const TextStyle& style, double maxWidth = 0);

    // Draws `image` scaled to fill `rect`.
    void drawImage(const Image& image, Rect rect);

    // Drawing between the two calls is composited at `alpha` as one group.
    void beginTransparencyLayer(double alpha);
    void endTransparencyLayer();

    // Image contexts only: one pixel, unpremultiplied, in device pixels (transparent outside).
    Color pixelAt(int x, int y) const;
    bool writePNG(const std::string& path) const;
    // Image contexts only: a copy of the pixels, at the context's scale; none for other contexts.
    std::optional<Image> makeImage() const;
    // An image context holding the PNG file at `path` (one point per pixel), or none.
    static std::optional<GraphicsContext> fromPNG(const std::string& path);
    // Image contexts only: the size in device pixels.
    int pixelWidth() const;
    int pixelHeight() const;

    struct Impl;
    Impl& impl() { return *impl_; }
    explicit GraphicsContext(std::unique_ptr<Impl> impl);

  private:
    std::unique_ptr<Impl> impl_;
};

// Makes `ctx` the current context of this thread for its scope.
class PLATFORM_EXPORT CurrentContextScope {
  public:
    explicit CurrentContextScope(GraphicsContext& ctx);
    ~CurrentContextScope();
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;

  private:
    GraphicsContext* previous_;
};

}  // namespace platform
