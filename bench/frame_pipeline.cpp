// The camera frame path of the engines against its limit, the bare TurboJPEG encodings of the same
// pictures from the same memory. Liveness: a 480x640 BGRA frame -> image -> 240x320 stretched copy ->
// two JPEG encodings at 0.68. Scan: a 1280x720 frame -> image -> one JPEG at 0.68. Also compares Cairo
// filters for the 240x320 copy. The liveness engine's own frame path (gates, conversion, both
// encodings, item building, both emits handed to a client that takes them at once) against the same
// bare encodings, and the engine's frames per second against the local liveness server.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "Platform/Capture/PixelBuffer.h"
#include "Platform/Capture/SyntheticCamera.h"
#include "Platform/Capture/VideoDataOutput.h"
#include "Platform/SocketIO/SocketManager.h"
#include "Vivacore/Manager/MVLivenessManager.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/Image.h"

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

// What the engines do with a sample buffer's pixel buffer.
// A delivered frame is never written again, so the image shares its memory (`shared`), or copies it.
std::optional<Image> imageFromPixelBuffer(const std::shared_ptr<PixelBuffer>& buffer, bool shared = true) {
    buffer->lockBaseAddress(PixelBuffer::LockFlags::readOnly);
    auto ctx = BitmapContext::create(buffer->baseAddress(), buffer->width(), buffer->height(), 8, buffer->bytesPerRow(),
                                     ColorSpace::deviceRGB, kBitmapByteOrder32Little | kImageAlphaPremultipliedFirst,
                                     shared ? buffer : nullptr);
    std::optional<Image> image;
    if (ctx) image = ctx->makeImage();
    buffer->unlockBaseAddress(PixelBuffer::LockFlags::readOnly);
    return image;
}

std::optional<Image> recordCopy(const Image& frame) {
    auto ctx = BitmapContext::imageContext(240, 320, false, 1.0);
    ctx->drawImage(frame, 0, 0, 240, 320);
    return ctx->makeImage();
}

std::size_t bareEncode(tjhandle tj, const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, pixels, width, static_cast<int>(bytesPerRow), height, TJPF_BGRA, &out, &size, TJSAMP_420,
                kTjQuality, 0);
    tjFree(out);
    return size;
}

void BM_LivenessPath_480x640(benchmark::State& state) {
    auto buffer = fixtureFrame("Faces/face-0.jpg", 480, 640);
    const bool shared = state.range(0) != 0;
    for (auto _ : state) {
        auto frame = imageFromPixelBuffer(buffer, shared);
        auto small = recordCopy(*frame);
        auto a = small->jpegData(kQuality);
        auto b = frame->jpegData(kQuality);
        benchmark::DoNotOptimize(a->size() + b->size());
    }
}

void BM_LivenessBareEncodings_480x640(benchmark::State& state) {
    auto buffer = fixtureFrame("Faces/face-0.jpg", 480, 640);
    auto small = recordCopy(*imageFromPixelBuffer(buffer));
    tjhandle tj = tjInitCompress();
    for (auto _ : state) {
        std::size_t n = bareEncode(tj, small->data(), 240, 320, small->bytesPerRow());
        n += bareEncode(tj, buffer->data(), 480, 640, buffer->bytesPerRow());
        benchmark::DoNotOptimize(n);
    }
    tjDestroy(tj);
}

void BM_ScanPath_1280x720(benchmark::State& state) {
    auto buffer = fixtureFrame("Cards/card-0.jpg", 1280, 720);
    const bool shared = state.range(0) != 0;
    for (auto _ : state) {
        auto frame = imageFromPixelBuffer(buffer, shared);
        auto jpeg = frame->jpegData(kQuality);
        benchmark::DoNotOptimize(jpeg->size());
    }
}

void BM_ScanBareEncoding_1280x720(benchmark::State& state) {
    auto buffer = fixtureFrame("Cards/card-0.jpg", 1280, 720);
    tjhandle tj = tjInitCompress();
    for (auto _ : state) benchmark::DoNotOptimize(bareEncode(tj, buffer->data(), 1280, 720, buffer->bytesPerRow()));
    tjDestroy(tj);
}

// The 480x640 -> 240x320 copy with each Cairo filter, straight on Cairo.
void BM_StretchFilter(benchmark::State& state) {
    const auto filter = static_cast<cairo_filter_t>(state.range(0));
    auto frame = *imageFromPixelBuffer(fixtureFrame("Faces/face-0.jpg", 480, 640));
    cairo_surface_t* src = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(frame.data()),
                                                               CAIRO_FORMAT_ARGB32, 480, 640, frame.bytesPerRow());
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 240, 320);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(dst);
        cairo_scale(cr, 0.5, 0.5);
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), filter);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(dst);
        benchmark::ClobberMemory();
    }
    cairo_surface_destroy(dst);
    cairo_surface_destroy(src);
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

void BM_EngineFramePath_480x640(benchmark::State& state) {
    auto buffer = fixtureFrame("Faces/face-0.jpg", 480, 640);
    auto socket = std::make_shared<InstantSocket>();
    auto engine = vivacore::MVLivenessManager::make(
        benchParams("http://127.0.0.1:9"),
        [&](const URL&, const SocketIOClientConfiguration&) { return std::make_shared<InstantManager>(socket); });
    engine->start();
    socket->handler(SocketAnyEvent{"onInitLibrary"});
    MainLoop::runUntilIdle();  // the session opens on the main queue
    VideoDataOutput output;
    CaptureConnection connection;
    for (auto _ : state) engine->captureOutput(output, SampleBuffer(buffer, TimePoint{}), connection);
    engine->stopSession();
    MainLoop::runUntilIdle();
}

// Argument 1: the image shares the frame's memory; 0: it copies the pixels.
BENCHMARK(BM_LivenessPath_480x640)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LivenessBareEncodings_480x640)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFramePath_480x640)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanPath_1280x720)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanBareEncoding_1280x720)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchFilter)
    ->Arg(CAIRO_FILTER_FAST)
    ->Arg(CAIRO_FILTER_BILINEAR)
    ->Arg(CAIRO_FILTER_GOOD)
    ->Arg(CAIRO_FILTER_BEST)
    ->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// The engine with a synthetic front camera against the liveness server, which opens the session at
// once and acknowledges each analysis frame at once: frames per second on each stream.
void engineFramesPerSecond(double seconds) {
    const std::string command = "sleep " + std::to_string(static_cast<int>(seconds) + 3) + " | exec node " +
                                MV_TEST_SERVER_DIR "/livenessPeer.js --ack 'value:[]' --onConnect onInitLibrary";
    FILE* peer = ::popen(command.c_str(), "r");
    char line[4096];
    int port = 0;
    if (!peer || !std::fgets(line, sizeof line, peer) || std::sscanf(line, "{\"port\":%d}", &port) != 1) {
        std::printf("engine frames per second: no liveness server (node)\n");
        if (peer) ::pclose(peer);
        return;
    }
    std::atomic<int> records{0}, analyses{0};
    std::atomic<bool> counting{false};
    std::thread reader([&] {
        while (std::fgets(line, sizeof line, peer)) {
            if (!counting || !std::strstr(line, "\"event\":\"frame\"")) continue;
            ++(std::strstr(line, "\"name\":\"frameRequest\"") ? analyses : records);
        }
    });
    CaptureDeviceCapabilities caps;
    caps.uniqueID = "bench-front";
    caps.position = CaptureDevicePosition::front;
    caps.frameRate = 1000;  // faster than the engine: it shows the engine's own rate
    auto camera = SyntheticCamera::create(caps);
    CaptureDevice::registerDevice(camera);
    {
        auto engine = vivacore::MVLivenessManager::make(benchParams("http://127.0.0.1:" + std::to_string(port)));
        engine->createSession(true);
        engine->start();
        MainLoop::runUntil([] { return false; }, platform::seconds(1));  // connect and open
        counting = true;
        MainLoop::runUntil([] { return false; }, platform::seconds(seconds));
        counting = false;
        engine->stopSession();
        MainLoop::runUntil([] { return false; }, platform::seconds(0.2));
    }
    CaptureDevice::unregisterDevice(camera);
    std::printf("engine against the local server (camera at %.0f fps, 480x640): %.1f analysis frames/s, %.1f record "
                "frames/s\n",
                caps.frameRate, analyses / seconds, records / seconds);
    reader.join();
    ::pclose(peer);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* label, const char* path, const char* bare, double target) {
        if (!reporter.times.count(path) || !reporter.times.count(bare)) return;
        const double r = reporter.times[path] / reporter.times[bare];
        std::printf("%s: whole path %.0f us, bare TurboJPEG %.0f us, ratio %.3f (target %.2f)\n", label,
                    reporter.times[path], reporter.times[bare], r, target);
    };
    ratio("liveness 480x640, shared frame memory", "BM_LivenessPath_480x640/1", "BM_LivenessBareEncodings_480x640",
          1.15);
    ratio("liveness 480x640, copied frame", "BM_LivenessPath_480x640/0", "BM_LivenessBareEncodings_480x640", 1.15);
    ratio("liveness engine frame path 480x640", "BM_EngineFramePath_480x640", "BM_LivenessBareEncodings_480x640",
          1.20);
    ratio("scan 1280x720, shared frame memory", "BM_ScanPath_1280x720/1", "BM_ScanBareEncoding_1280x720", 1.15);
    ratio("scan 1280x720, copied frame", "BM_ScanPath_1280x720/0", "BM_ScanBareEncoding_1280x720", 1.15);
    engineFramesPerSecond(3.0);
    benchmark::Shutdown();
    return 0;
}
