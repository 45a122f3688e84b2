#include "Vivacore/Log/MVLog.h"

#include "Platform/App/Application.h"
#include "Platform/Base/TextFile.h"

namespace vivacore {

const std::string& MVLog::logPath() {
    static const std::string path = platform::Application::shared().documentsDirectory() + "/log";
    return path;
}

void MVLog::log(const std::string& fileName, const std::string& string) {
    platform::appendTimestampedLine(logPath(), fileName, string);
}

}  // namespace vivacore
