#include "Textavia/Log/MVLog.h"

#include <cstdio>

#include "Platform/App/Application.h"
#include "Platform/Base/TextFile.h"

namespace textavia {

const std::string& MVLog::logPath() {
    // Never destroyed: uploads may still complete, and log, while the process exits.
    static const std::string* path = new std::string(platform::Application::shared().documentsDirectory() + "/log");
    return *path;
}

void MVLog::log(const std::string& fileName, const std::string& string) {
    std::printf("%s\n", string.c_str());
    std::fflush(stdout);
    platform::appendTimestampedLine(logPath(), fileName, string);
}

}  // namespace textavia
