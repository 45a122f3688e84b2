#pragma once

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Textavia/Manager/MVTessalOCRManagerDelegate.h"
#include "Vivacore/Manager/MVLivenessManagerDelegate.h"

namespace platform::test {

// What an engine told its delegate, one line a call, in order. A text longer than 200 characters is
// written as "<N chars>" so that rows can name huge items briefly.
class CallRecord {
  public:
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls that end a session (everything but the progress and hint calls).
    std::vector<std::string> outcomes() const;
    // A call that ends a session ("succeeded ...", "exception ...", "aborted ...").
    static bool isOutcome(const std::string& call);
    static std::string brief(const std::string& text) {
        if (text.size() <= 200) return text;
        return std::string("<").append(std::to_string(text.size())).append(" chars>");
    }

    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

inline bool CallRecord::isOutcome(const std::string& call) {
    for (const char* kind :
         {"canceled", "succeeded", "failed", "timeout", "exception", "processCompleted", "completed", "aborted"}) {
        if (call.rfind(kind, 0) == 0) return true;
    }
    return false;
}

inline std::vector<std::string> CallRecord::outcomes() const {
    std::vector<std::string> out;
    for (auto& c : calls()) {
        if (isOutcome(c)) out.push_back(c);
    }
    return out;
}

inline const char* kindName(int kind) {
    static const char* kNames[] = {"camera", "server", "connection"};
    return kNames[kind];
}

// "exception server", "exception server boom". Built by appending: GCC 12 at -O3 takes a literal
// put before a string (`" " + text`) for an overlapping copy and warns (-Wrestrict).
inline std::string exceptionCall(int kind, const std::optional<std::string>& text) {
    std::string call = std::string("exception ") + kindName(kind);
    if (text) call.append(" ").append(CallRecord::brief(*text));
    return call;
}

// "succeeded 480x640", "exception server boom", "target 1 0.5 0", ...
class LivenessRecorder : public vivacore::MVLivenessManagerDelegate, public CallRecord {
  public:
    void MVLivenessManagerCanceled() override { add("canceled"); }
    void MVLivenessManagerSucceeded(std::optional<platform::Image> image) override { add("succeeded " + size(image)); }
    void MVLivenessManagerFailed(std::optional<platform::Image> image) override { add("failed " + size(image)); }
    void MVLivenessManagerTimeout(std::optional<platform::Image> image) override { add("timeout " + size(image)); }
    void MVLivenessManagerFaceStatusChanged(vivacore::MVFaceStatus status) override {
        add("faceStatus " + std::to_string(static_cast<int>(status)));
    }
    void MVLivenessManagerException(vivacore::MVLivenessException exception, std::optional<std::string> text) override {
        add(exceptionCall(static_cast<int>(exception), text));
    }
    void MVLivenessManagerOnTaget(vivacore::MVLivenessTarget direction, float directionProgress,
                                  float waitProgress) override {
        add("target " + std::to_string(static_cast<int>(direction)) + " " + num(directionProgress) + " " +
            num(waitProgress));
    }
    void MVLivenessManagerStartPassiveCheck() override { add("startPassiveCheck"); }
    void MVLivenessManagerProcessCompleted() override { add("processCompleted"); }
    void MVLivenessManagerPassiveCheckProgress(float progress) override {
        add("passiveCheckProgress " + num(progress));
    }

  private:
    static std::string size(const std::optional<platform::Image>& image) {
        return image ? std::to_string(image->width()) + "x" + std::to_string(image->height()) : "none";
    }
    static std::string num(float v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }
};

// "start", "succeeded {}", "timeout none", "exception camera Buffer timeout", ...
class ScanRecorder : public textavia::MVTessalOCRManagerDelegate, public CallRecord {
  public:
    void ocrScanStart() override { add("start"); }
    void ocrScanSucceeded(const nlohmann::json& jsonData) override { add("succeeded " + brief(dump(jsonData))); }
    void ocrScanTimeout(std::optional<nlohmann::json> data) override {
        add("timeout " + (data ? brief(dump(*data)) : std::string("none")));
    }
    void ocrScanCompleted() override { add("completed"); }
    void ocrScanCanceled() override { add("canceled"); }
    void ocrScanException(textavia::MVTessalOCRExceptiom exception, std::optional<std::string> text) override {
        add(exceptionCall(static_cast<int>(exception), text));
    }

  private:
    static std::string dump(const nlohmann::json& j) {
        return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
};

}  // namespace platform::test
