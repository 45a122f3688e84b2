/*
 * Chooses one documents folder for the whole process, named after its process id, and sets it
 * while statics are initialised.
 */
#include "tests/Textavia/Manager/EngineFixture.h"

namespace textavia::test {

std::filesystem::path testDocumentsFolder() {
    // The lambda runs on the first call only; later calls return the same path.
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("scan-engine-docs-" + std::to_string(::getpid()));
        platform::Application::shared().setDocumentsDirectory(path.string());
        return path;
    }();
    return folder;
}

namespace {
const auto kDocumentsSetEarly = testDocumentsFolder();
}  // namespace

}  // namespace textavia::test
