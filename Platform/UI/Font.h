#pragma once

#include "Platform/Export.h"

#include <optional>
#include <string>

namespace platform {

// A font face at a size in points. Faces come from fontconfig: the system's fonts and the font files
// registered for the process.
class PLATFORM_EXPORT Font {
  public:
    // The face whose PostScript name, full name or family name is `name`, or none when the process
    // knows no such face. Thread-safe.
    static std::optional<Font> named(const std::string& name, double pointSize);
    // The platform's default sans-serif face.
    static Font systemFont(double pointSize);
    static Font boldSystemFont(double pointSize);

    // Makes the fonts in the file at `path` available to the whole process. False when the file is
    // unreadable or holds no font, or when that file was registered before. Thread-safe.
    static bool registerFontFile(const std::string& path);
    // Counts successful registrations; text layout refreshes its font lists when it changes.
    static unsigned long registrationGeneration();

    const std::string& fontName() const { return postScriptName_; }
    const std::string& familyName() const { return family_; }
    double pointSize() const { return pointSize_; }
    // OpenType weight (400 regular, 600 semibold, 700 bold).
    int weight() const { return weight_; }
    bool isItalic() const { return italic_; }
    Font withSize(double pointSize) const;

    bool operator==(const Font&) const = default;

  private:
    Font(std::string family, std::string postScriptName, int weight, bool italic, double pointSize);

    std::string family_;
    std::string postScriptName_;
    int weight_ = 400;
    bool italic_ = false;
    double pointSize_ = 17;
};

}  // namespace platform
