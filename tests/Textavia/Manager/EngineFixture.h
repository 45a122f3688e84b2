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
#include "Platform/Net/HTTPCookieStorage.h"
#include "Textavia/Log/MVLog.h"
#include "Textavia/Manager/MVTessalOCRSession.h"
#include "tests/Support/ManualClockScope.h"
#include "tests/Textavia/Manager/FakeSocket.h"

namespace textavia::test {

// Every requirement as one line: "start", "succeeded {...}", "timeout none", "exception camera Buffer timeout", ...
class RecordingDelegate : public MVTessalOCRManagerDelegate {
  public:
    void ocrScanStart() override { add("start"); }
    void ocrScanSucceeded(const nlohmann::json& jsonData) override { add("succeeded " + jsonData.dump()); }
    void ocrScanTimeout(std::optional<nlohmann::json> data) override {
        add("timeout " + (data ? data->dump() : std::string("none")));
    }
    void ocrScanCompleted() override { add("completed"); }
    void ocrScanCanceled() override { add("canceled"); }
    void ocrScanException(MVTessalOCRExceptiom exception, std::optional<std::string> text) override {
        add("exception " + description(exception) + (text ? " " + *text : ""));
    }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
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

// A scan engine over a FakeSocket, on the manual clock; the test thread plays the main and handler
// queues.
class EngineTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (engine) engine->abandon();
        clock.runUntilIdle();
    }

    static MVTessalOCRConnectionParams makeParams(bool withToken = true, MVOCRService service = MVOCRService::mrz) {
        const auto url = *platform::URL::make("https://ocr.test");
        return withToken ? MVTessalOCRConnectionParams(url, "tok-123", "case-1", service)
                         : MVTessalOCRConnectionParams(url, "case-1", service);
    }

    // Makes the engine (with the delegate set) from `params`.
    void makeEngine(const MVTessalOCRConnectionParams& params, bool setDelegate = true) {
        // As the engine does when it goes: the catch-all handler holds the session until the teardown.
        if (engine) engine->abandon();
        engine = MVTessalOCRSession::make(
            params, [this](const platform::URL& url, const platform::SocketIOClientConfiguration& config) {
                manager = std::make_shared<FakeSocketManager>(url, config);
                return manager;
            });
        if (setDelegate) engine->setDelegate(delegate);
    }
    void makeEngine() { makeEngine(makeParams()); }
    // Makes the engine, starts it and lets the server open the session.
    void startOpen(const MVTessalOCRConnectionParams& params) {
        makeEngine(params);
        engine->start();
        socket().deliver("onInitLibrary");
        clock.runUntilIdle();
    }
    void startOpen() { startOpen(makeParams()); }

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
    std::shared_ptr<MVTessalOCRSession> engine;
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
    // The messages of the file, time stamps cut off; without the upload failures, which complete on
    // the URL session's queue whenever the refused connection says so (also into a later test's file).
    std::vector<std::string> messages() {
        std::ifstream in(docs_ / "log" / "case-1.txt");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            EXPECT_GT(line.size(), 27u);
            EXPECT_EQ(line.substr(23, 4), "Z - ") << line;
            if (line.find(" - sendLogToServer error: ") == std::string::npos) out.push_back(line.substr(27));
        }
        return out;
    }
    std::filesystem::path docs_;
};

}  // namespace textavia::test
