// Interface files: any text either builds a tree or reports problems, and the tree lays out and draws.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/UI/InterfaceLoader.h"
#include "Platform/UI/Snapshot.h"
#include "Platform/UI/View.h"

// Fontconfig keeps parts of its configuration behind offsets, which LeakSanitizer cannot follow.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libexpat.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto result = platform::InterfaceLoader::loadFromJSON(text, nullptr, "fuzz");
    if (result.root) {
        auto f = result.root->frame();
        // Keep the drawing small whatever sizes the file gives.
        result.root->setFrame({0, 0, f.width() > 0 && f.width() < 64 ? f.width() : 64,
                               f.height() > 0 && f.height() < 64 ? f.height() : 64});
        platform::Snapshot::render(*result.root);
    }
    return 0;
}
