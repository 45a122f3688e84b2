#pragma once

#include "Textavia/TextaviaExport.h"

#include <optional>
#include <string>
#include <vector>

#include "Platform/Base/LazyOption.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"

namespace textavia {

// A lazy option of the record: its default is made at its first read and kept (platform::LazyOption).
template <class T>
using MVLazyOption = platform::LazyOption<T>;

// The look of the scan screen, set by the host before it presents the screen. A value: the screen
// keeps its own copy and reads options at the moment it uses them. Nothing is checked: a negative
// width or a zero duration is stored as given.
struct TEXTAVIA_EXPORT MVTessalOCRScanUICustomization {
    enum class Side { left, right };
    enum class ScanFrameType { rectangle, corners };
    enum class BackButtonShape { arrowHead, arrowHeadAndTail, x };

    MVLazyOption<BackButtonShape> backButtonShape{[] { return BackButtonShape::arrowHead; }};
    MVLazyOption<Side> backButtonSide{[] { return Side::right; }};
    MVLazyOption<platform::Color> backButtonColor{[] { return platform::Color{1, 1, 1, 1}; }};
    MVLazyOption<bool> showLineAnimation{[] { return true; }};
    MVLazyOption<platform::Color> lineAnimationColor{[] { return platform::Color{1, 1, 1, 1}; }};
    // Its aspect ratio sets the scan line's width.
    std::optional<platform::Image> lineAnimationImage;
    // Seconds of one pass of the scan line across the frame.
    MVLazyOption<double> lineAnimationDuration{[] { return 1.25; }};
    MVLazyOption<ScanFrameType> scanFrameType{[] { return ScanFrameType::rectangle; }};
    // Also the scan line's inset from the frame's top and bottom.
    MVLazyOption<double> scanFrameLineWidth{[] { return 2.0; }};
    MVLazyOption<double> scanFrameLineLength{[] { return 75.0; }};
    MVLazyOption<platform::Color> scanFrameColor{[] { return platform::Color{1, 1, 1, 1}; }};
    MVLazyOption<platform::LineJoin> scanFrameLineJoin{[] { return platform::LineJoin::round; }};
    MVLazyOption<platform::LineCap> scanFrameLineCap{[] { return platform::LineCap::round; }};
    MVLazyOption<double> scanFrameCornerRadius{[] { return 10.8; }};
    MVLazyOption<std::string> scanInstructionText{[] { return std::string("מקם את התעודה והמתן לסיום הסריקה"); }};
    // Whole seconds from the instruction's appearance to its fade-out; below 1 it stays.
    MVLazyOption<long> scanInstructionFadeTime{[] { return 4L; }};
    MVLazyOption<platform::Font> scanInstructionFont{[] { return platform::Font::systemFont(17); }};
    MVLazyOption<platform::Color> nativeLoaderColor{[] { return platform::Color{1, 1, 1, 1}; }};
    MVLazyOption<double> nativeLoaderTransformScale{[] { return 1.0; }};
    // When present (even empty), an image-sequence loader replaces the activity indicator.
    std::optional<std::vector<platform::Image>> customLoaderImages;
    MVLazyOption<double> customLoaderDurationPerImage{[] { return 0.03; }};
    MVLazyOption<double> customLoaderImagesHeight{[] { return 60.0; }};
};

}  // namespace textavia
