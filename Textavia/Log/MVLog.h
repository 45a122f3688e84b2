#pragma once

#include <string>

namespace textavia {

// The per-case log writer: appends time-stamped lines to "<documents>/log/<name>.txt", only when that
// file already exists. Never creates the folder or the file; every message is also printed, alone, on
// the console.
class MVLog {
public:
    MVLog() = delete;

    // The documents folder plus "/log"; computed once, on first use, from any thread.
    static const std::string& logPath();
    // Appends "<yyyy-MM-dd'T'HH:mm:ss.SSS'Z' in GMT> - <string>\n". Silent on every failure; writes
    // nothing when `fileName` is not one plain file-name component. Thread-safe.
    static void log(const std::string& fileName, const std::string& string);
};

}  // namespace textavia
