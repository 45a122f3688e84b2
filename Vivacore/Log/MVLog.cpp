#include "Vivacore/Log/MVLog.h"

#include "Platform/App/Application.h"
#include "Platform/Base/TextFile.h"

namespace vivacore {

const std::string& MVLog::logPath() {
    // Never destroyed: uploads may still complete, and log, while the process exits.
    static const std::string* path = new std::string(platform::Application::shared().documentsDirectory() + "/log");
    return *path;
}

void MVLog::log(const std::string& fileName, const std::string& string) {
    platform::appendTimestampedLine(logPath(), fileName, string);
}

}  // namespace vivacore
