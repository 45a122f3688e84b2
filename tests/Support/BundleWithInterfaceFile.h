#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

#include "Platform/App/Bundle.h"

namespace platform::test {

// While it lives, the bundle of `library` is a copy of its resources whose interface file
// `interfaceFile` holds `text`. Files named in `leaveOut` are not copied (a font registered a second
// time from another path would make the text layout reload its fonts in use).
class BundleWithInterfaceFile {
  public:
    BundleWithInterfaceFile(const std::string& library, const std::string& interfaceFile, const std::string& text,
                            std::initializer_list<const char*> leaveOut = {})
        : library_(library) {
        namespace fs = std::filesystem;
        static int copies = 0;
        folder_ = fs::temp_directory_path() /
                  (library + "-interface-" + std::to_string(::getpid()) + "-" + std::to_string(++copies));
        fs::remove_all(folder_);
        fs::copy(fs::path(MV_SOURCE_DIR) / library / "Resources", folder_, fs::copy_options::recursive);
        for (const char* file : leaveOut) fs::remove(folder_ / file);
        std::ofstream(folder_ / (interfaceFile + ".json"), std::ios::trunc) << text;
        Bundle::overridePath(library, folder_.string());
    }
    ~BundleWithInterfaceFile() {
        Bundle::overridePath(library_, "");
        std::filesystem::remove_all(folder_);
    }
    BundleWithInterfaceFile(const BundleWithInterfaceFile&) = delete;
    BundleWithInterfaceFile& operator=(const BundleWithInterfaceFile&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::string library_;
    std::filesystem::path folder_;
};

// The interface file `interfaceFile` of `library`'s resources, as its JSON.
inline nlohmann::json interfaceFileOf(const std::string& library, const std::string& interfaceFile) {
    std::ifstream in(std::filesystem::path(MV_SOURCE_DIR) / library / "Resources" / (interfaceFile + ".json"));
    return nlohmann::json::parse(in);
}

}  // namespace platform::test
