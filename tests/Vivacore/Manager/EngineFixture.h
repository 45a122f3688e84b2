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
#include "tests/Support/EngineRecorders.h"
#include "tests/Support/EngineSupport.h"
#include "tests/Support/EngineTestBase.h"
#include "tests/Support/FakeSocket.h"
#include "tests/Support/ManualClockScope.h"

namespace vivacore::test {

using platform::test::FakeSocket;
using platform::test::FakeSocketManager;
// Every requirement as one line: "succeeded 4x2", "failed none", "exception server boom", "target 1 0.5 0", ...
using RecordingDelegate = platform::test::LivenessRecorder;

using platform::test::clearCookieStorage;

// An engine over a FakeSocket, on the manual clock; the test thread plays the main and handler queues.
class EngineTest : public platform::test::EngineTestBase<MVLivenessManager, RecordingDelegate> {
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
        engine = MVLivenessManager::make(params, socketManagerFactory());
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
};

// The documents folder of this test program (one per process: the log folder is fixed at its first
// use), set before any test runs.
std::filesystem::path testDocumentsFolder();

// A per-case log file in a documents folder of the test's own.
class LogFileTest : public platform::test::LogFileTestBase<EngineTest, MVLog, testDocumentsFolder> {
  protected:
    // The messages of the case's file, time stamps cut off.
    std::vector<std::string> messages(const std::string& caseId = "case-1") {
        return platform::test::logMessages(docs_ / "log" / (caseId + ".txt"));
    }
};

// A small JPEG as Base64.
std::string base64JPEG(int width, int height);
std::string base64Encode(const std::vector<std::uint8_t>& bytes);

}  // namespace vivacore::test
