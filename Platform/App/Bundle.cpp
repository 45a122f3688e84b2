/*
 * Locates a library's resource folder and reads files from it. `forLibrary` consults a
 * process-wide override map first and otherwise derives the folder from the file the loader
 * reports for the anchor. The resulting Bundle holds just a path, so a later override does not
 * affect bundles already made. The resource methods rest on `pathForResource`, which checks the
 * disk at each call.
 */
#include "Platform/App/Bundle.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

namespace platform {

namespace {
std::mutex& overridesMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::string>& overrides() {
    static std::map<std::string, std::string> m;
    return m;
}
}  // namespace

Bundle Bundle::forLibrary(const std::string& name, const void* anchor) {
    {
        std::lock_guard g(overridesMutex());
        if (auto it = overrides().find(name); it != overrides().end()) return Bundle(it->second);
    }
    // The folder of the library's file itself: a library reached through a symbolic link (a link in
    // a system folder to the installed tree) still finds the bundle shipped beside it.
    Dl_info info{};
    // Stays in use when there is no anchor or the loader knows no file for it: the bundle is then
    // sought in the current directory.
    std::filesystem::path dir = ".";
    if (anchor && dladdr(anchor, &info) && info.dli_fname) {
        std::error_code ec;
        std::filesystem::path library = std::filesystem::canonical(info.dli_fname, ec);
        // When the links cannot be resolved, the loader's name is made absolute with its links
        // left in.
        if (ec) library = std::filesystem::absolute(info.dli_fname);
        dir = library.parent_path();
    }
    return Bundle((dir / (name + ".bundle")).string());
}

void Bundle::overridePath(const std::string& name, const std::string& folder) {
    std::lock_guard g(overridesMutex());
    if (folder.empty()) {
        overrides().erase(name);
    } else {
        overrides()[name] = folder;
    }
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type) const {
    // An empty type adds no dot: "a" with "png" gives "a.png", "a" with no type gives "a".
    std::filesystem::path file = std::filesystem::path(path_) / (type.empty() ? name : name + "." + type);
    std::error_code ec;
    // With an error code a failed check yields false instead of throwing, so it counts as a
    // missing file, as a directory does.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file.string();
}

std::optional<std::string> Bundle::contentsOfResource(const std::string& name, const std::string& type) const {
    auto file = pathForResource(name, type);
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // An empty file inserts nothing here and comes back as empty text, not as nothing.
    out << in.rdbuf();
    return out.str();
}

bool Bundle::requireResources(const std::string& who,
                              const std::vector<std::pair<std::string, std::string>>& resources) const {
    std::string missing;
    for (const auto& [name, type] : resources) {
        if (pathForResource(name, type)) continue;
        // The loop goes on after a miss so that one line can name every missing file.
        missing += (missing.empty() ? "" : ", ") + (type.empty() ? name : name + "." + type);
    }
    if (missing.empty()) return true;
    std::cerr << who << ": no " << missing << " in " << path_ << std::endl;
    return false;
}

}  // namespace platform
