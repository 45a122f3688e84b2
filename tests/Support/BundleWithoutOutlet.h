#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tests/Support/BundleWithInterfaceFile.h"

namespace platform::test {

// While it lives, the bundle of `library` is a copy of its resources whose interface file
// `interfaceFile` does not connect `outlet`, without the files named in `leaveOut`.
class BundleWithoutOutlet : public BundleWithInterfaceFile {
  public:
    BundleWithoutOutlet(const std::string& library, const std::string& interfaceFile, const std::string& outlet,
                        std::initializer_list<const char*> leaveOut = {})
        : BundleWithInterfaceFile(library, interfaceFile, withoutOutlet(library, interfaceFile, outlet), leaveOut) {}

  private:
    static std::string withoutOutlet(const std::string& library, const std::string& interfaceFile,
                                     const std::string& outlet) {
        auto file = interfaceFileOf(library, interfaceFile);
        EXPECT_EQ(file["outlets"].erase(outlet), 1u) << outlet;
        return file.dump();
    }
};

}  // namespace platform::test
