#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/App/Application.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Vivacore/Log/MVLog.h"
#include "Vivacore/Manager/MVLivenessManager.h"
#include "tests/Support/ManualClockScope.h"
#include "tests/Vivacore/Manager/FakeSocket.h"

namespace vivacore::test {

// Every requirement as one line: "succeeded 4x2", "failed none", "exception server boom", ...
class RecordingDelegate : public MVLivenessManagerDelegate {
  public:
    void MVLivenessManagerCanceled() override { add("canceled"); }
    void MVLivenessManagerSucceeded(std::optional<platform::Image> image) override { add("succeeded " + size(image)); }
    void MVLivenessManagerFailed(std::optional<platform::Image> image) override { add("failed " + size(image)); }
    void MVLivenessManagerTimeout(std::optional<platform::Image> image) override { add("timeout " + size(image)); }
    void MVLivenessManagerFaceStatusChanged(MVFaceStatus status) override {
        add("faceStatus " + std::to_string(static_cast<int>(status)));
    }
    void MVLivenessManagerException(MVLivenessException exception, std::optional<std::string> text) override {
        static const char* kNames[] = {"camera", "server", "connection"};
        add(std::string("exception ") + kNames[static_cast<int>(exception)] + (text ? " " + *text : ""));
    }
    void MVLivenessManagerOnTaget(MVLivenessTarget direction, float dp, float wp) override {
        add("target " + std::to_string(static_cast<int>(direction)) + " " + num(dp) + " " + num(wp));
    }
    void MVLivenessManagerStartPassiveCheck() override { add("startPassiveCheck"); }
    void MVLivenessManagerProcessCompleted() override { add("processCompleted"); }
    void MVLivenessManagerPassiveCheckProgress(float progress) override {
        add("passiveCheckProgress " + num(progress));
    }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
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
    void add(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

inline void clearCookieStorage() {
    auto& storage = platform::HTTPCookieStorage::shared();
    if (auto all = storage.cookies()) {
        for (const auto& c : *all) storage.deleteCookie(c);
    }
}

// An engine over a FakeSocket, on the manual clock; the test thread plays the main and handler queues.
class EngineTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (engine) engine->stopSession();
        clock.runUntilIdle();
    }

    MVLivenessConnectionParams makeParams(bool withToken = true) {
        const auto url = *platform::URL::make("https://liveness.test");
        return withToken ? MVLivenessConnectionParams(url, "tok-123", "case-1")
                         : MVLivenessConnectionParams(url, "case-1");
    }

    // Makes the engine (with the delegate set) from `params`.
    void makeEngine(const MVLivenessConnectionParams& params, bool setDelegate = true) {
        engine = MVLivenessManager::make(
            params, [this](const platform::URL& url, const platform::SocketIOClientConfiguration& config) {
                manager = std::make_shared<FakeSocketManager>(url, config);
                return manager;
            });
        if (setDelegate) engine->setDelegate(delegate);
    }
    void makeEngine() { makeEngine(makeParams()); }
    // Makes the engine and lets the server open the session.
    void startOpen() {
        makeEngine();
        engine->start();
        socket().deliver("onInitLibrary");
        clock.runUntilIdle();
    }

    FakeSocket& socket() { return *manager->fakeSocket(); }
    std::vector<std::string> calls() {
        clock.runUntilIdle();
        return delegate->calls();
    }
    // The client was disconnected, reconnection switched off and the socket removed, each once.
    bool tornDown() const {
        return manager->fakeSocket()->disconnects() == 1 && manager->removals() == 1 && !manager->reconnects();
    }

    platform::test::ManualClockScope clock;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<FakeSocketManager> manager;
    std::shared_ptr<MVLivenessManager> engine;
};

// The documents folder of this test program (one per process: the log folder is fixed at its first
// use), set before any test runs.
std::filesystem::path testDocumentsFolder();

// A per-case log file in a documents folder of the test's own.
class LogFileTest : public EngineTest {
  protected:
    void SetUp() override {
        docs_ = testDocumentsFolder();
        std::filesystem::create_directories(docs_ / "log");
        ASSERT_EQ(MVLog::logPath(), docs_.string() + "/log");
        std::ofstream(docs_ / "log" / "case-1.txt").close();
    }
    void TearDown() override {
        EngineTest::TearDown();
        std::filesystem::remove_all(docs_);
    }
    // The messages of the case's file, time stamps cut off.
    std::vector<std::string> messages(const std::string& caseId = "case-1") {
        std::ifstream in(docs_ / "log" / (caseId + ".txt"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            EXPECT_GT(line.size(), 27u);
            EXPECT_EQ(line.substr(23, 4), "Z - ") << line;
            out.push_back(line.substr(27));
        }
        return out;
    }
    std::filesystem::path docs_;
};

// A small JPEG as Base64.
std::string base64JPEG(int width, int height);
std::string base64Encode(const std::vector<std::uint8_t>& bytes);

}  // namespace vivacore::test
