/*
 * Appends bytes to files that already exist and reads whole files back as checked UTF-8, with one
 * process-wide mutex shared by both directions. A time-stamped line passes through the name check,
 * is built with a GMT time stamp, and then goes to the plain append, whose result is dropped.
 * Other processes do not take part in the mutex.
 */
#include "Platform/Base/TextFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

std::mutex& appendMutex() {
    static std::mutex m;
    return m;
}

// Decodes each sequence to its code point, since correct lead and continuation bits alone do not
// make valid UTF-8. Empty text is valid.
bool isValidUTF8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The last byte needed is at i + extra, so a sequence cut off by the end of the text is
        // refused before it is read.
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point for each count of continuation bytes. It refuses overlong forms: C0
        // 80 decodes to 0, below 0x80. Surrogates and values above 0x10FFFF go too.
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

bool appendToExistingFile(const std::string& path, std::string_view bytes) {
    std::lock_guard g(appendMutex());
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    // A write may take fewer bytes than asked, so the loop resumes from `done`. Empty input skips
    // the loop and succeeds if the file opens.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

std::optional<std::string> readUTF8File(const std::string& path) {
    std::string text;
    {
        // Under the appends' lock: a read that met half an append would end inside a character.
        std::lock_guard g(appendMutex());
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream out;
        // An empty file sets the fail bit on `out` only, so the result is an empty string rather
        // than nothing.
        out << in.rdbuf();
        if (in.bad()) return std::nullopt;
        text = std::move(out).str();
    }
    if (!isValidUTF8(text)) return std::nullopt;
    return text;
}

bool isSafeFileNameComponent(std::string_view name) {
    return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string formatISO8601Milliseconds(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    // Rounds down before 1970 too, so the milliseconds stay within 0 to 999: -1 ms gives second -1
    // and 999 ms, printed as 23:59:59.999.
    const auto secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int millis = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];  // room for any int fields, so the format never truncates
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

void appendTimestampedLine(const std::string& folder, const std::string& fileName, const std::string& message) {
    // The name must not reach outside the folder.
    if (!isSafeFileNameComponent(fileName)) return;
    appendToExistingFile(folder + "/" + fileName + ".txt",
                         formatISO8601Milliseconds(std::chrono::system_clock::now()) + " - " + message + "\n");
}

}  // namespace platform
