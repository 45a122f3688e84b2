#include "tests/Textavia/Manager/EngineFixture.h"

namespace textavia::test {

std::filesystem::path testDocumentsFolder() {
    static const std::filesystem::path folder = platform::test::useDocumentsFolder("scan-engine-docs");
    return folder;
}

namespace {
const auto kDocumentsSetEarly = testDocumentsFolder();
}  // namespace

}  // namespace textavia::test
