#pragma once

#include "Platform/Export.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A deliverable's resource folder: "<name>.bundle" next to the shared library that holds `anchor`
// (the address of something in that library; from a host, a function's: an exported variable the
// host refers to is copied into the host program by the linker), in the folder of the library's file
// with symbolic links resolved.
// A host that keeps the folders elsewhere names each one with `overridePath`.
class PLATFORM_EXPORT Bundle {
public:
    static Bundle forLibrary(const std::string& name, const void* anchor);
    // Makes `forLibrary(name, ...)` use `folder` instead, for every later lookup in the process (empty
    // text goes back to the folder beside the library). The host calls it before it makes a screen,
    // with "Vivacore" or "Textavia" and the folder that holds that library's resources. Thread-safe.
    static void overridePath(const std::string& name, const std::string& folder);

    explicit Bundle(std::string folder) : path_(std::move(folder)) {}
    const std::string& path() const { return path_; }
    // "<folder>/<name>.<type>" (or "<folder>/<name>" without a type) when that file exists.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;
    // The whole file, or nothing when it cannot be read.
    std::optional<std::string> contentsOfResource(const std::string& name, const std::string& type) const;
    // True when the bundle holds every resource (name, type) of `resources`; otherwise writes one line
    // to standard error, "<who>: no <file>, <file> in <folder>", and returns false.
    bool requireResources(const std::string& who,
                          const std::vector<std::pair<std::string, std::string>>& resources) const;

private:
    std::string path_;
};

}  // namespace platform
