/*
 * Sets up and reads back surroundings that the engine tests share: registered cameras, the shared
 * cookie storage, the application's documents folder and log files. The setters change
 * process-wide objects, so their effect outlasts the call and the test has to undo it.
 */
#include "tests/Support/EngineSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "Platform/App/Application.h"
#include "Platform/Capture/SyntheticCamera.h"
#include "Platform/Net/HTTPCookieStorage.h"

namespace platform::test {

std::shared_ptr<CaptureDevice> addCamera(const std::string& id, CaptureDevicePosition position,
                                         const std::function<void(CaptureDeviceCapabilities&)>& tweak) {
    CaptureDeviceCapabilities caps;
    caps.uniqueID = id;
    caps.position = position;
    // Runs after the id and position are set, so it can override those too. The default argument
    // is an empty function, and calling that would throw.
    if (tweak) tweak(caps);
    auto camera = SyntheticCamera::create(caps);
    CaptureDevice::registerDevice(camera);
    return camera;
}

HTTPCookie cookie(const std::string& name, const std::string& domain) {
    return *HTTPCookie::make({{HTTPCookiePropertyKey::name, name},
                              {HTTPCookiePropertyKey::value, "v-" + name},
                              {HTTPCookiePropertyKey::domain, domain},
                              {HTTPCookiePropertyKey::path, std::string("/")}});
}

void clearCookieStorage() {
    auto& storage = HTTPCookieStorage::shared();
    if (auto all = storage.cookies()) {
        for (const auto& c : *all) storage.deleteCookie(c);
    }
}

std::filesystem::path useDocumentsFolder(const std::string& prefix) {
    // The process id keeps test programs that run side by side apart: prefix "scan" in process 812
    // gives "scan-812". The folder is only named here, not created.
    auto path = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()));
    Application::shared().setDocumentsDirectory(path.string());
    return path;
}

std::vector<std::string> logMessages(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        // The stamp fills columns 0 to 22, "Z - " columns 23 to 26, and the message starts at 27.
        // A line of exactly 27 characters, with an empty message, fails the check.
        EXPECT_GT(line.size(), 27u);
        EXPECT_EQ(line.substr(23, 4), "Z - ") << line;
        out.push_back(line.substr(27));
    }
    return out;
}

}  // namespace platform::test
