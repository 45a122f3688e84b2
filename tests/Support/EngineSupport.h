#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Net/HTTPCookie.h"

namespace platform::test {

// Registers a synthetic camera `id` at `position`, its capabilities changed by `tweak` first.
std::shared_ptr<CaptureDevice> addCamera(const std::string& id, CaptureDevicePosition position,
                                         const std::function<void(CaptureDeviceCapabilities&)>& tweak = {});

// A cookie `name` = "v-<name>" for `domain`, path "/".
HTTPCookie cookie(const std::string& name, const std::string& domain);

// Deletes every cookie of the shared storage.
void clearCookieStorage();

// Makes "<temp>/<prefix>-<pid>" the application's documents folder and returns it.
std::filesystem::path useDocumentsFolder(const std::string& prefix);

// The messages of a log file, time stamps cut off; each line is checked to carry its stamp.
std::vector<std::string> logMessages(const std::filesystem::path& file);

}  // namespace platform::test
