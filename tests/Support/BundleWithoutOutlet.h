#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "Platform/App/Bundle.h"

namespace platform::test {

// While it lives, the bundle of `library` is a copy of its resources whose interface file
// `interfaceFile` does not connect `outlet`. Files named in `leaveOut` are not copied (a font
// registered a second time from another path would make the text layout reload its fonts in use).
class BundleWithoutOutlet {
  public:
    BundleWithoutOutlet(const std::string& library, const std::string& interfaceFile, const std::string& outlet,
                        std::initializer_list<const char*> leaveOut = {})
        : library_(library) {
        namespace fs = std::filesystem;
        const fs::path real = fs::path(MV_SOURCE_DIR) / library / "Resources";
        folder_ = fs::temp_directory_path() / (library + "-no-" + outlet + "-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::copy(real, folder_, fs::copy_options::recursive);
        for (const char* file : leaveOut) fs::remove(folder_ / file);
        std::ifstream in(real / (interfaceFile + ".json"));
        auto file = nlohmann::json::parse(in);
        EXPECT_EQ(file["outlets"].erase(outlet), 1u) << outlet;
        std::ofstream(folder_ / (interfaceFile + ".json")) << file.dump();
        Bundle::overridePath(library, folder_.string());
    }
    ~BundleWithoutOutlet() {
        Bundle::overridePath(library_, "");
        std::filesystem::remove_all(folder_);
    }
    BundleWithoutOutlet(const BundleWithoutOutlet&) = delete;
    BundleWithoutOutlet& operator=(const BundleWithoutOutlet&) = delete;

  private:
    std::string library_;
    std::filesystem::path folder_;
};

}  // namespace platform::test
