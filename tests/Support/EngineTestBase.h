#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Capture/CaptureConnection.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/CaptureDeviceInput.h"
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/SyntheticCamera.h"
#include "Platform/Capture/VideoDataOutput.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "Platform/Net/URL.h"
#include "Platform/SocketIO/SocketIOClientConfiguration.h"
#include "tests/Support/FakeSocket.h"
#include "tests/Support/ManualClockScope.h"

namespace platform::test {

// An engine over a FakeSocket, on the manual clock; the test thread plays the main and handler
// queues. `Delegate` records what the engine says (tests/Support/EngineRecorders.h).
template <typename Engine, typename Delegate>
class EngineTestBase : public ::testing::Test {
  protected:
    // The engine's client-manager seam: the manager it makes is kept as `manager`.
    auto socketManagerFactory() {
        return [this](const URL& url, const SocketIOClientConfiguration& config) {
            manager = std::make_shared<FakeSocketManager>(url, config);
            return manager;
        };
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

    ManualClockScope clock;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<FakeSocketManager> manager;
    std::shared_ptr<Engine> engine;
};

// `Base` with the per-case log file "case-1.txt" present, in the log folder of `Log` inside the test
// program's documents folder (`documents()`, set before any test runs), and removed after the test.
template <typename Base, typename Log, std::filesystem::path (*documents)()>
class LogFileTestBase : public Base {
  protected:
    void SetUp() override {
        docs_ = documents();
        std::filesystem::create_directories(docs_ / "log");
        ASSERT_EQ(Log::logPath(), docs_.string() + "/log");
        std::ofstream(docs_ / "log" / "case-1.txt").close();
    }
    void TearDown() override {
        Base::TearDown();
        std::filesystem::remove_all(docs_);
    }
    std::filesystem::path docs_;
};

// `Base` (an EngineTestBase) for the camera side: no camera registered around each test; frames are
// handed to the engine by the test thread, which plays "sampleBufferQueue".
template <typename Base>
class CameraTestBase : public Base {
  protected:
    void SetUp() override {
        Base::SetUp();
        CaptureDevice::removeAllDevices();
    }
    void TearDown() override {
        Base::TearDown();
        CaptureDevice::removeAllDevices();
    }

    std::shared_ptr<CaptureSession> captureSession() { return this->engine->captureVideoPreviewLayer()->session(); }
    // The camera the pipeline holds, through the preview layer's session.
    std::shared_ptr<CaptureDevice> pipelineCamera() {
        const auto inputs = captureSession()->inputs();
        return inputs.empty() ? nullptr : inputs[0]->device();
    }
    // After createSession(): starts the engine, the server opens the session and the lens settles. The
    // engine's own frames are not wanted: the test hands frames in itself.
    void startOpenWithHandFedFrames() {
        captureSession()->outputs().at(0)->setSampleBufferDelegate({}, nullptr);
        this->engine->start();
        this->socket().deliver("onInitLibrary");
        this->clock.advance(seconds(1));
    }
    // Hands the engine the next synthetic frame of `width` x `height`.
    void frameOfSize(int width, int height, bool ready) {
        const SampleBuffer buffer(SyntheticCamera::pattern(frames_++, width, height), this->clock.clock().now(), ready);
        this->engine->captureOutput(output_, buffer, connection_);
    }
    // What went out as one of `events`, in order.
    std::vector<FakeSocket::Sent> emitsOf(std::initializer_list<std::string_view> events) {
        std::vector<FakeSocket::Sent> out;
        for (auto& s : this->socket().sent()) {
            for (const auto event : events) {
                if (s.event == event) out.push_back(s);
            }
        }
        return out;
    }

    VideoDataOutput output_;
    CaptureConnection connection_;
    std::uint64_t frames_ = 0;
};

}  // namespace platform::test
