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
#include "tests/Support/EngineRecorders.h"
#include "tests/Support/EngineSupport.h"
#include "tests/Support/EngineTestBase.h"
#include "tests/Support/FakeSocket.h"
#include "tests/Support/ManualClockScope.h"

namespace textavia::test {

using platform::test::FakeSocket;
using platform::test::FakeSocketManager;
// Every requirement as one line: "start", "succeeded {...}", "timeout none", "exception camera Buffer timeout", ...
using RecordingDelegate = platform::test::ScanRecorder;

using platform::test::clearCookieStorage;

// A scan engine over a FakeSocket, on the manual clock; the test thread plays the main and handler
// queues.
class EngineTest : public platform::test::EngineTestBase<MVTessalOCRSession, RecordingDelegate> {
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
        // As the engine does when it goes.
        if (engine) engine->abandon();
        engine = MVTessalOCRSession::make(params, socketManagerFactory());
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
};

// The documents folder of this test program (one per process: the log folder is fixed at its first
// use), set before any test runs.
std::filesystem::path testDocumentsFolder();

// A per-case log file in a documents folder of the test's own.
class LogFileTest : public platform::test::LogFileTestBase<EngineTest, MVLog, testDocumentsFolder> {
  protected:
    // The messages of the file, time stamps cut off; without the upload failures, which complete on
    // the URL session's queue whenever the refused connection says so (also into a later test's file).
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (auto& message : platform::test::logMessages(docs_ / "log" / "case-1.txt")) {
            // The stamp ends in " - ": the failure is found also at the start of the message.
            if ((" - " + message).find(" - sendLogToServer error: ") == std::string::npos) {
                out.push_back(std::move(message));
            }
        }
        return out;
    }
};

}  // namespace textavia::test
