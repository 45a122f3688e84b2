/*
 * Draws a view tree into a new bitmap context, optionally saved as a PNG.
 */
#include "Platform/UI/Snapshot.h"

#include "Platform/UI/View.h"

namespace platform {

GraphicsContext Snapshot::render(View& view, double scale) {
    view.updateTreeIfNeeded();
    Rect frame = view.presentationFrame();
    GraphicsContext ctx(view.bounds().size, scale);
    // Cancels the offset that View::render applies, so a view at (30, 40) is drawn from (0, 0).
    ctx.translateBy(-frame.minX(), -frame.minY());
    view.render(ctx);
    return ctx;
}

bool Snapshot::writePNG(View& view, const std::string& path, double scale) {
    return render(view, scale).writePNG(path);
}

}  // namespace platform
