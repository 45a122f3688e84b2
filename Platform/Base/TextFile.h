#pragma once

#include "Platform/Export.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Appends `bytes` at the end of an existing file in one write. Never creates the file or its folder.
// Appends from all threads of the process are serialised, so lines never interleave. Returns false on
// any failure (no such file, no permission).
PLATFORM_EXPORT bool appendToExistingFile(const std::string& path, std::string_view bytes);

// The whole file as UTF-8 text; nothing when it is missing, unreadable or not valid UTF-8. Read
// under the lock of appendToExistingFile, so it never sees half an append.
PLATFORM_EXPORT std::optional<std::string> readUTF8File(const std::string& path);

// True when `name` can stand as one file-name component: no "/", no NUL, not "." or "..".
PLATFORM_EXPORT bool isSafeFileNameComponent(std::string_view name);

// `time` as "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" in GMT, with Gregorian calendar and ASCII digits whatever
// the process locale.
PLATFORM_EXPORT std::string formatISO8601Milliseconds(std::chrono::system_clock::time_point time);

// Appends "<time stamp> - <message>\n" (time stamp as above, now) to "<folder>/<fileName>.txt" when
// that file exists and `fileName` is one safe file-name component. Silent on failure.
PLATFORM_EXPORT void appendTimestampedLine(const std::string& folder, const std::string& fileName, const std::string& message);

}  // namespace platform
