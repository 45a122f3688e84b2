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
#include <turbojpeg.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "Platform/Capture/PixelBuffer.h"
#include "Platform/Capture/SyntheticCamera.h"
#include "Platform/Capture/VideoDataOutput.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"
#include "Platform/SocketIO/SocketManager.h"
#include "Vivacore/Manager/MVLivenessImages.h"
// The scan engine, once it is in the build.
#if __has_include("Textavia/Manager/MVScanFrame.h")
#include "Textavia/Manager/MVScanFrame.h"
#define MV_HAS_SCAN_FRAME 1
#endif
#if __has_include("Textavia/Manager/MVTessalOCRManager.h")
#include "Textavia/Manager/MVTessalOCRManager.h"
#define MV_HAS_SCAN_ENGINE 1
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

// CPU seconds of each of this process's threads, by thread id.
std::map<int, double> threadCpuSeconds() {
    std::map<int, double> cpu;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto end = stat.rfind(')');  // the thread's name may hold spaces
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; fields >> field && i <= 15; ++i) {
            if (i == 14) utime = std::atof(field.c_str());
            if (i == 15) stime = std::atof(field.c_str());
        }
        cpu[std::atoi(entry.path().filename().c_str())] = (utime + stime) / tick;
    }
    return cpu;
}

std::map<int, double> since(const std::map<int, double>& before, const std::map<int, double>& now) {
    std::map<int, double> d;
    for (const auto& [tid, seconds] : now) d[tid] = seconds - (before.count(tid) ? before.at(tid) : 0);
    return d;
}

// One engine against its local server, which acknowledges each frame at once: the frames the server
// receives on each event over `seconds`, and the CPU per frame of every thread but the camera's. The
// camera's thread is the one busy while the session is still closed (measured first, before the
// server opens the session with "onInitLibrary", when every frame stops at the engine's first gates);
// a synthetic camera offering more frames than the engine takes would otherwise dominate the figure.
struct EngineWindow {
    std::map<std::string, int> frames;  // by event name
    double cpuPerFrame = 0;             // per frame of `perEvent`
};

EngineWindow measureEngine(platform::test::NodeProcess& peer, double seconds, const std::string& perEvent) {
    EngineWindow w;
    peer.waitForEvent("connection");
    MainLoop::runUntil([] { return false; }, platform::seconds(0.5));
    auto before = threadCpuSeconds();
    MainLoop::runUntil([] { return false; }, platform::seconds(1.0));
    int camera = 0;
    double busiest = -1;
    for (const auto& [tid, cpu] : since(before, threadCpuSeconds())) {
        if (cpu > busiest) busiest = cpu, camera = tid;
    }
    peer.send({{"cmd", "emit"}, {"event", "onInitLibrary"}, {"args", nlohmann::json::array()}});
    MainLoop::runUntil([] { return false; }, platform::seconds(0.5));  // the session opens
    (void)peer.pending();
    before = threadCpuSeconds();
    MainLoop::runUntil([] { return false; }, platform::seconds(seconds));
    double cpu = 0;
    for (const auto& [tid, t] : since(before, threadCpuSeconds())) {
        if (tid != camera) cpu += t;
    }
    for (const auto& line : peer.pending()) {
        if (line.value("event", "") == "frame") ++w.frames[line.value("name", "frameRequest")];
    }
    const int n = w.frames[perEvent];
    w.cpuPerFrame = n > 0 ? cpu / n : 0;
    return w;
}

void addEngineRows(bench::SummaryTable& table, const std::string& engine, const std::string& rates, double cameraRate,
                   double cpuPerFrame, const std::string& bareName, double bare) {
    char peerText[64], ratio[32];
    std::snprintf(peerText, sizeof peerText, "camera offers %.0f /s", cameraRate);
    table.add({engine + " frames/s at the local server", rates, peerText, "", "", std::nullopt});
    std::snprintf(ratio, sizeof ratio, "%.2f (one run)", bare > 0 ? cpuPerFrame / bare : 0);
    table.add({engine + " CPU per frame (all threads but the camera's)", micros(cpuPerFrame),
               bareName + " " + micros(bare), ratio, "", std::nullopt});
}

std::shared_ptr<SyntheticCamera> benchCamera(const char* id, CaptureDevicePosition position) {
    CaptureDeviceCapabilities caps;
    caps.uniqueID = id;
    caps.position = position;
    caps.frameRate = 1000;  // faster than the engines: it shows their own rate
    auto camera = SyntheticCamera::create(caps);
    CaptureDevice::registerDevice(camera);
    return camera;
}

// The liveness engine with a synthetic front camera (480x640) against tests/Server/livenessPeer.js.
void livenessEngineFramesPerSecond(bench::SummaryTable& table, double seconds, double bareEncodings) {
    platform::test::NodeProcess peer("livenessPeer.js", {"--ack", "value:[]"});
    if (peer.port() == 0) {
        table.add({"liveness engine against the local server", "no server: " + peer.error(), "", "", "", false});
        return;
    }
    auto camera = benchCamera("bench-front", CaptureDevicePosition::front);
    EngineWindow w;
    {
        auto engine = vivacore::MVLivenessManager::make(benchParams("http://127.0.0.1:" + std::to_string(peer.port())));
        engine->createSession(true);
        engine->start();
        w = measureEngine(peer, seconds, "frameRequest");
        engine->stopSession();
        MainLoop::runUntil([] { return false; }, platform::seconds(0.2));
    }
    CaptureDevice::unregisterDevice(camera);
    char rates[64];
    std::snprintf(rates, sizeof rates, "%.1f /s analysis, %.1f /s record", w.frames["frameRequest"] / seconds,
                  w.frames["plugin:frameRecorder:recordFrame"] / seconds);
    addEngineRows(table, "liveness engine (480x640, both streams)", rates, 1000, w.cpuPerFrame, "bare BGRA encodings",
                  bareEncodings);
}

#ifdef MV_HAS_SCAN_ENGINE
// The scan engine with a synthetic back camera (1280x720) against tests/Server/ocrPeer.js.
void scanEngineFramesPerSecond(bench::SummaryTable& table, double seconds, double bareEncoding) {
    platform::test::NodeProcess peer("ocrPeer.js", {"--ack", "value:[]"});
    if (peer.port() == 0) {
        table.add({"scan engine against the local server", "no server: " + peer.error(), "", "", "", false});
        return;
    }
    auto camera = benchCamera("bench-back", CaptureDevicePosition::back);
    EngineWindow w;
    {
        textavia::MVTessalOCRConnectionParams params(*URL::make("http://127.0.0.1:" + std::to_string(peer.port())),
                                                     "bench-case", textavia::MVOCRService::israeliId);
        params.secure = false;
        auto engine = textavia::MVTessalOCRManager::make(params);
        engine->createSession();
        engine->start();
        w = measureEngine(peer, seconds, "frameRequest");
        engine->stopSession();
        MainLoop::runUntil([] { return false; }, platform::seconds(0.2));
    }
    CaptureDevice::unregisterDevice(camera);
    char rates[64];
    std::snprintf(rates, sizeof rates, "%.1f /s", w.frames["frameRequest"] / seconds);
    addEngineRows(table, "scan engine (1280x720)", rates, 1000, w.cpuPerFrame, "bare BGRA encoding", bareEncoding);
}
#endif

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
    const auto scanImage = bench::interleaved(scanPath, bareScan, pairs);
    addPair(table, "scan frame path 1280x720 (image over the frame, JPEG)", "bare BGRA encoding", scanImage, 1.00);
    [[maybe_unused]] const double scanBare = scanImage.b;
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

    livenessEngineFramesPerSecond(table, 3.0, liveness.b);
#ifdef MV_HAS_SCAN_ENGINE
    scanEngineFramesPerSecond(table, 3.0, scanBare);
#else
    table.add({"scan engine frames/s at the local server", "not measured: no scan engine in this build", "", "", "",
               std::nullopt});
#endif
    tjDestroy(tj);
    table.finish();
    return 0;
}
