#pragma once

#include "Platform/Export.h"

#include <string>

#include "Platform/UI/GraphicsContext.h"

namespace platform {

class View;

// Renders a view tree as the user would see it now: it lays out and displays what needs it, then
// draws the view's bounds with its layers, alphas, transforms and running animations. Main queue.
class PLATFORM_EXPORT Snapshot {
  public:
    static GraphicsContext render(View& view, double scale = 1);
    static bool writePNG(View& view, const std::string& path, double scale = 1);
};

}  // namespace platform
