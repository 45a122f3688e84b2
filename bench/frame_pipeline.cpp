// The camera frame paths of the engines against their limit, the bare TurboJPEG encodings of the
// same pictures from the same memory, each pair measured interleaved:
//   liveness: a 480x640 BGRA frame -> image -> YUV 4:2:0 planes -> JPEG of the full frame and of the
//             planes halved to 240x320, both at 0.68 (the engine's own functions), against the bare
//             BGRA encodings of the frame and of a 240x320 copy;
//   the engine's whole frame path (gates, conversion, both encodings, items, both emits handed to a
//             client that takes them at once) against the same bare encodings;
//   the former liveness path (a Cairo-stretched BGRA copy, two BGRA encodings), for reference;
//   scan: a 1280x720 frame -> image -> one JPEG at 0.68 against its bare encoding.
//   the scan engine's one-frame function (textavia::scanFrameJPEG) against the same bare encoding.
// Then the liveness engine's frames per second against the local liveness server and its CPU per frame.
// Usage: frame_pipeline [pairs per comparison, default 21]
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Platform/Capture/PixelBuffer.h"
#include "Platform/Capture/SyntheticCamera.h"
#include "Platform/Capture/VideoDataOutput.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"
#include "Platform/SocketIO/SocketManager.h"
#include "Vivacore/Manager/MVLivenessImages.h"
#if __has_include("Textavia/Manager/MVScanFrame.h")
#include "Textavia/Manager/MVScanFrame.h"
#define MV_HAS_SCAN_FRAME 1
#endif
#include "Vivacore/Manager/MVLivenessManager.h"
#include "bench/support/Interleaved.h"
#include "bench/support/SummaryTable.h"
#include "tests/Support/NodeProcess.h"

using namespace platform;

namespace {

constexpr double kQuality = 0.68;
constexpr int kTjQuality = 68;

// A camera-like frame: the face (or card) fixture stretched to the frame size.
std::shared_ptr<PixelBuffer> fixtureFrame(const char* file, int width, int height) {
    std::ifstream in(std::string(MV_TEST_SERVER_DIR "/../Fixtures/") + file, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto picture = Image::decode(bytes);
    if (!picture) {
        std::fprintf(stderr, "fixture %s missing\n", file);
        std::exit(1);
    }
    auto ctx = BitmapContext::imageContext(width, height, true, 1.0);
    ctx->drawImage(*picture, 0, 0, width, height);
    auto image = ctx->makeImage();
    auto buffer = PixelBuffer::create(width, height);
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer->mutableData() + y * buffer->bytesPerRow(), image->data() + y * image->bytesPerRow(),
                    width * 4);
    return buffer;
}

std::size_t bareEncode(tjhandle tj, const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, pixels, width, static_cast<int>(bytesPerRow), height, TJPF_BGRA, &out, &size, TJSAMP_420,
                kTjQuality, 0);
    tjFree(out);
    return size;
}

// A client that takes every emit at once: completions and acknowledgements run inside the call.
class InstantSocket : public SocketIOClient {
  public:
    void onAny(AnyHandler h) override { handler = std::move(h); }
    void emit(const std::string&, nlohmann::json, Completion completion) override {
        if (completion) completion();
    }
    OnAckCallback emitWithAck(const std::string&, nlohmann::json) override {
        return OnAckCallback([](double, OnAckCallback::AckCallback callback) { callback(nlohmann::json::array()); });
    }
    void connect(double, std::function<void()>) override {}
    void disconnect() override {}
    AnyHandler handler;
};

class InstantManager : public SocketManager {
  public:
    explicit InstantManager(std::shared_ptr<InstantSocket> socket) : socket_(std::move(socket)) {}
    std::shared_ptr<SocketIOClient> defaultSocket() override { return socket_; }
    std::shared_ptr<SocketIOClient> removeSocket(const std::shared_ptr<SocketIOClient>& s) override { return s; }
    void setReconnects(bool) override {}

  private:
    std::shared_ptr<InstantSocket> socket_;
};

vivacore::MVLivenessConnectionParams benchParams(const std::string& url) {
    vivacore::MVLivenessConnectionParams params(*URL::make(url), "bench-case");
    params.secure = false;
    return params;
}

std::string micros(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f us", seconds * 1e6);
    return text;
}

void addPair(bench::SummaryTable& table, const std::string& figure, const std::string& peer, const bench::PairStats& s,
             double target) {
    char limit[32] = "";
    if (target > 0) std::snprintf(limit, sizeof limit, "<= %.2f", target);
    table.add({figure, micros(s.a), peer + " " + micros(s.b), bench::ratioText(s), limit,
               target > 0 ? std::optional<bool>(s.ratio <= target) : std::nullopt});
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// The engine with a synthetic front camera against the liveness server, which acknowledges each
// analysis frame at once: frames per second on each stream, counted at the server, and the process's
// CPU per analysis frame above what the camera and an idle session cost (measured first, with the
// session not yet opened, so every frame stops at the engine's first gate).
void engineFramesPerSecond(bench::SummaryTable& table, double seconds, double bareEncodings) {
    platform::test::NodeProcess peer("livenessPeer.js", {"--ack", "value:[]"});
    if (peer.port() == 0) {
        table.add({"liveness engine against the local server", "no server: " + peer.error(), "", "", "", false});
        return;
    }
    CaptureDeviceCapabilities caps;
    caps.uniqueID = "bench-front";
    caps.position = CaptureDevicePosition::front;
    caps.frameRate = 1000;  // faster than the engine: it shows the engine's own rate
    auto camera = SyntheticCamera::create(caps);
    CaptureDevice::registerDevice(camera);
    int analyses = 0, records = 0;
    double idleCpuPerSecond = 0, cpu = 0;
    {
        auto engine = vivacore::MVLivenessManager::make(benchParams("http://127.0.0.1:" + std::to_string(peer.port())));
        engine->createSession(true);
        engine->start();
        peer.waitForEvent("connection");
        MainLoop::runUntil([] { return false; }, platform::seconds(0.5));
        double cpu0 = cpuSeconds();
        MainLoop::runUntil([] { return false; }, platform::seconds(1.0));
        idleCpuPerSecond = cpuSeconds() - cpu0;

        peer.send({{"cmd", "emit"}, {"event", "onInitLibrary"}, {"args", nlohmann::json::array()}});
        MainLoop::runUntil([] { return false; }, platform::seconds(0.5));  // the session opens
        (void)peer.pending();
        cpu0 = cpuSeconds();
        MainLoop::runUntil([] { return false; }, platform::seconds(seconds));
        cpu = cpuSeconds() - cpu0;
        for (const auto& line : peer.pending()) {
            if (line.value("event", "") != "frame") continue;
            ++(line.value("name", "") == "frameRequest" ? analyses : records);
        }
        engine->stopSession();
        MainLoop::runUntil([] { return false; }, platform::seconds(0.2));
    }
    CaptureDevice::unregisterDevice(camera);
    char value[64], peerText[64];
    std::snprintf(value, sizeof value, "%.1f /s analysis, %.1f /s record", analyses / seconds, records / seconds);
    std::snprintf(peerText, sizeof peerText, "camera offers %.0f /s", caps.frameRate);
    table.add({"liveness engine frames/s at the local server (480x640)", value, peerText, "", "", std::nullopt});
    const double perFrame = analyses > 0 ? (cpu - idleCpuPerSecond * seconds) / analyses : 0;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f (one run)", perFrame / bareEncodings);
    table.add({"liveness engine CPU per frame (both streams, client included, idle camera subtracted)",
               micros(perFrame), "bare BGRA encodings " + micros(bareEncodings), ratio, "", std::nullopt});
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    bench::SummaryTable table;

    // Liveness, 480x640.
    auto face = fixtureFrame("Faces/face-0.jpg", 480, 640);
    const SampleBuffer sample(face, TimePoint{});
    tjhandle tj = tjInitCompress();
    const auto smallCopy = vivacore::scaledImage(*vivacore::imageFromSampleBuffer(sample), 240, 320);
    auto bareEncodings = [&] {
        std::size_t n = bareEncode(tj, smallCopy->data(), 240, 320, smallCopy->bytesPerRow());
        n += bareEncode(tj, face->data(), 480, 640, face->bytesPerRow());
        benchmark::DoNotOptimize(n);
    };
    auto livenessPath = [&] {
        vivacore::MVFramePictures pictures(*vivacore::imageFromSampleBuffer(sample));
        auto small = pictures.scaledCopy(240, 320)->jpegData(kQuality);
        auto full = pictures.frameJPEG(kQuality);
        benchmark::DoNotOptimize(small->size() + full->size());
    };
    // The path as it was: a stretched BGRA copy drawn with Cairo, both pictures encoded from BGRA.
    auto formerPath = [&] {
        auto frame = vivacore::imageFromSampleBuffer(sample);
        auto small = vivacore::scaledImage(*frame, 240, 320);
        std::size_t n = bareEncode(tj, small->data(), 240, 320, small->bytesPerRow());
        n += bareEncode(tj, frame->data(), 480, 640, frame->bytesPerRow());
        benchmark::DoNotOptimize(n);
    };
    const auto liveness = bench::interleaved(livenessPath, bareEncodings, pairs);
    addPair(table, "liveness frame path 480x640 (YUV planes)", "bare BGRA encodings", liveness, 0.90);

    {
        auto socket = std::make_shared<InstantSocket>();
        auto engine = vivacore::MVLivenessManager::make(
            benchParams("http://127.0.0.1:9"),
            [&](const URL&, const SocketIOClientConfiguration&) { return std::make_shared<InstantManager>(socket); });
        engine->start();
        socket->handler(SocketAnyEvent{"onInitLibrary"});
        MainLoop::runUntilIdle();  // the session opens on the main queue
        VideoDataOutput output;
        CaptureConnection connection;
        auto enginePath = [&] { engine->captureOutput(output, sample, connection); };
        addPair(table, "liveness engine frame path 480x640 (gates, items, emits)", "bare BGRA encodings",
                bench::interleaved(enginePath, bareEncodings, pairs), 0.90);
        engine->stopSession();
        MainLoop::runUntilIdle();
    }
    addPair(table, "former liveness path (Cairo copy, BGRA encodings), reference", "bare BGRA encodings",
            bench::interleaved(formerPath, bareEncodings, pairs), 0);

    // Scan, 1280x720: the frame read through a bitmap context over its memory, one JPEG.
    auto card = fixtureFrame("Cards/card-0.jpg", 1280, 720);
    auto scanPath = [&] {
        card->lockBaseAddress(PixelBuffer::LockFlags::readOnly);
        auto ctx = BitmapContext::create(card->baseAddress(), 1280, 720, 8, card->bytesPerRow(), ColorSpace::deviceRGB,
                                         kBitmapByteOrder32Little | kImageAlphaPremultipliedFirst, card);
        auto image = ctx->makeImage();
        card->unlockBaseAddress(PixelBuffer::LockFlags::readOnly);
        benchmark::DoNotOptimize(image->jpegData(kQuality)->size());
    };
    auto bareScan = [&] { benchmark::DoNotOptimize(bareEncode(tj, card->data(), 1280, 720, card->bytesPerRow())); };
    addPair(table, "scan frame path 1280x720 (image over the frame, JPEG)", "bare BGRA encoding",
            bench::interleaved(scanPath, bareScan, pairs), 1.00);
    // The scan engine's own one-frame function: conversion and encoding of a delivered 1280x720 frame.
#ifdef MV_HAS_SCAN_FRAME
    const SampleBuffer cardSample(card, TimePoint{});
    auto scanEngine = [&] { benchmark::DoNotOptimize(textavia::scanFrameJPEG(cardSample)->size()); };
    const auto scan = bench::interleaved(scanEngine, bareScan, pairs);
    addPair(table, "scan engine frame path 1280x720 (scanFrameJPEG), within 1.2x", "bare BGRA encoding", scan, 1.20);
    table.add({"scan engine frame path 1280x720 (scanFrameJPEG)", micros(scan.a),
               "bare BGRA encoding " + micros(scan.b), bench::ratioText(scan), "<= 1.00", scan.ratio <= 1.00});
#else
    table.add({"scan engine frame path 1280x720", "not measured: no scan engine frame function in this build", "", "",
               "<= 1.20", std::nullopt});
#endif

    engineFramesPerSecond(table, 3.0, liveness.b);
    tjDestroy(tj);
    table.finish();
    return 0;
}
