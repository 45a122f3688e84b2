// Soak: a thousand sessions per engine in one process against the local scripted server, each with
// the synthetic camera's frames flowing and a teardown at a random stage (before the connection,
// after "onInitLibrary", while frames flow, at the outcome). Prints resident memory, open file
// descriptors and threads at the start, every hundred sessions and at the end, and fails when any of
// them keeps growing after the warm-up.
//
// Environment: SOAK_SESSIONS (per engine, default 1000), SOAK_SEED (default 1).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/SyntheticCamera.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/Net/URL.h"
#include "Textavia/Manager/MVTessalOCRManager.h"
#include "Vivacore/Manager/MVLivenessManager.h"
#include "tests/Support/EngineRecorders.h"
#include "tests/Support/NodeProcess.h"

using nlohmann::json;
using platform::test::NodeProcess;
using SteadyClock = std::chrono::steady_clock;

namespace {

// One checkpoint: the process's figures after that many sessions of the current engine.
struct Figures {
    int sessions = 0;
    long rssKiB = 0;
    int fds = 0;
    int threads = 0;
};

// Returns the number after `name`, which must include the colon as in "VmRSS:". The unit behind
// the number is not read, and the result is -1 when the field is missing.
long statusField(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == name) {
            long value = 0;
            in >> value;
            return value;
        }
        // Skips the rest of the line, so that words within a value are not taken for field names.
        in.ignore(1 << 16, '\n');
    }
    return -1;
}

// Counts the entries of the descriptor folder, leaving out "." and "..". Gives 0 if the folder
// can't be opened.
int openFds() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
        --n;  // the directory stream itself
    }
    return n;
}

// The status stream is closed when statusField() returns, so it does not add to the descriptor
// count.
Figures measure(int sessions) {
    return {sessions, statusField("VmRSS:"), openFds(), static_cast<int>(statusField("Threads:"))};
}

// Runs the main loop for the whole of `s` seconds; the condition is never true, so only the clock
// ends it.
void pump(double s) {
    const auto until = SteadyClock::now() + std::chrono::duration<double>(s);
    while (SteadyClock::now() < until) platform::MainLoop::runUntil([] { return false; }, platform::seconds(0.005));
}

// Asks `done` again after the deadline, so success in the last slice still counts. `done` is
// called many times and must stay true once it has been.
bool pumpUntil(const std::function<bool()>& done, double s) {
    const auto until = SteadyClock::now() + std::chrono::duration<double>(s);
    while (!done() && SteadyClock::now() < until) platform::MainLoop::runUntil(done, platform::seconds(0.005));
    return done();
}

// kStages is the number of stages: it sizes the counters and bounds the random choice. kStageNames
// must keep the same order.
enum Stage { beforeConnect, afterOnInitLibrary, midFrames, atOutcome, kStages };
const char* kStageNames[] = {"before connect", "after onInitLibrary", "mid-frames", "at outcome"};

// One engine's server and its sessions.
class Soak {
  public:
    Soak(bool liveness, std::mt19937& random)
        : liveness_(liveness),
          random_(random),
          server_("faultPeer.js", {"--peer", liveness ? "liveness" : "ocr", "--soak", "3", "--onConnect",
                                   "onInitLibrary", "--ack", "value:[]"}) {}

    bool ready() const { return server_.port() > 0; }
    const char* name() const { return liveness_ ? "liveness" : "scan"; }

    // One session with its teardown at a random stage; false when a stage was never reached.
    bool session(int index, int stageCounts[kStages]) {
        // Both bounds are inclusive, hence kStages - 1. This is the one draw per session, so the
        // same seed repeats the same sequence of stages.
        const Stage stage = static_cast<Stage>(std::uniform_int_distribution<int>(0, kStages - 1)(random_));
        ++stageCounts[stage];
        // Only a session meant to run to its outcome gets the "outcome-" prefix: session 7 is
        // "outcome-7" at that stage and "soak-7" at the others.
        const std::string caseId = (stage == atOutcome ? "outcome-" : "soak-") + std::to_string(index);
        const auto url = *platform::URL::make("http://127.0.0.1:" + std::to_string(server_.port()));
        std::shared_ptr<vivacore::MVLivenessManager> live;
        std::shared_ptr<textavia::MVTessalOCRManager> scan;
        auto livenessRecorder = std::make_shared<platform::test::LivenessRecorder>();
        auto scanRecorder = std::make_shared<platform::test::ScanRecorder>();
        // In both branches the delegate is set before the session is created and started, so that
        // early calls are recorded too.
        if (liveness_) {
            vivacore::MVLivenessConnectionParams p(url, "tok", caseId);
            p.secure = false;
            live = vivacore::MVLivenessManager::make(p);
            live->setDelegate(livenessRecorder);
            live->createSession(true);
            live->start();
        } else {
            textavia::MVTessalOCRConnectionParams p(url, "tok", caseId, textavia::MVOCRService::israeliId);
            p.secure = false;
            scan = textavia::MVTessalOCRManager::make(p);
            scan->setDelegate(scanRecorder);
            scan->createSession();
            scan->start();
        }
        // The recorders have different types, so one side is cast to the base they share to give
        // the conditional a common type.
        const platform::test::CallRecord& record =
            liveness_ ? static_cast<const platform::test::CallRecord&>(*livenessRecorder) : *scanRecorder;
        bool reached = true;
        int frames = 0;
        switch (stage) {
            // The main loop is not run here, so the teardown follows directly on start().
            case beforeConnect:
                break;
            case afterOnInitLibrary:
                // "doReset" is the client's answer to "onInitLibrary", so seeing it at the server
                // proves that the client handled the opening.
                reached = waitServer([](const json& j) { return j.value("name", "") == "doReset"; });
                break;
            case midFrames:
                // The counter moves only on frame lines, because && stops at other events. The
                // second frame ends the wait.
                reached = waitServer([&](const json& j) { return j.value("event", "") == "frame" && ++frames == 2; });
                break;
            case atOutcome:
                reached = pumpUntil([&] { return !record.outcomes().empty(); }, 10);
                break;
            default:
                break;
        }
        // The liveness engine is stopped by a call before its reference is dropped, while for the
        // scan engine dropping the reference is the teardown. The recorders live until the
        // function returns, so they are still there during both.
        if (live) live->stopSession();
        live.reset();
        scan.reset();
        // Lines left from this session, such as its "doReset", could otherwise satisfy the next
        // session's wait.
        drain();
        return reached;
    }

    // Drops the server's lines read so far.
    void drain() {
        while (server_.waitFor([](const json&) { return true; }, std::chrono::milliseconds(0))) {
        }
    }

  private:
    // Polls the server without blocking between slices of the main loop, because the engine needs
    // that loop to make progress. Lines are consumed in order and those that don't match are lost.
    // Each line reaches `match` once and none does after a hit, so a matcher may count.
    bool waitServer(const std::function<bool(const json&)>& match) {
        bool found = false;
        pumpUntil(
            [&] {
                while (!found) {
                    auto line = server_.waitFor([](const json&) { return true; }, std::chrono::milliseconds(0));
                    if (!line) break;
                    found = match(*line);
                }
                return found;
            },
            10);
        return found;
    }

    bool liveness_;
    // Shared with the other engine's run, whose draws continue the same sequence.
    std::mt19937& random_;
    NodeProcess server_;
};

// After the warm-up (the first hundred sessions), a figure keeps growing when each of the last three
// checkpoints lies more than its tolerance above the warm-up checkpoint and the last one is a new high
// beyond every checkpoint before those three: a plateau is not growth, a leak sets a new high each time.
bool keepsGrowing(const std::vector<Figures>& cps, long (*get)(const Figures&), long tolerance) {
    // The start, the warm-up, one checkpoint between and the last three make six. A run of 400
    // sessions has only five and can't be judged as growing.
    if (cps.size() < 6) return false;
    const long base = get(cps[1]);
    const size_t n = cps.size();
    long earlier = base;
    // Covers the warm-up up to the fourth checkpoint from the end. With 1000 sessions that is 100
    // to 700, leaving 800, 900 and 1000 as the last three.
    for (size_t i = 1; i + 3 < n; ++i) earlier = std::max(earlier, get(cps[i]));
    for (size_t i = n - 3; i < n; ++i) {
        // With a base of 20 and a tolerance of 4, a single late checkpoint of 24 or less clears
        // the figure. If they read 25, 25 and 26, the result depends on whether 26 was already
        // reached earlier.
        if (get(cps[i]) <= base + tolerance) return false;
    }
    return get(cps[n - 1]) > earlier;
}

}  // namespace

int main() {
    // Has to come before the first pump, since the sessions run their main loop work on this
    // thread.
    platform::MainLoop::adoptCurrentThread();
    const int sessions = std::getenv("SOAK_SESSIONS") ? std::atoi(std::getenv("SOAK_SESSIONS")) : 1000;
    const unsigned seed = std::getenv("SOAK_SEED") ? static_cast<unsigned>(std::atoi(std::getenv("SOAK_SEED"))) : 1;
    std::mt19937 random(seed);
    std::printf("soak: %d sessions per engine, seed %u\n", sessions, seed);

    for (const auto& [id, position] : {std::pair{"front", platform::CaptureDevicePosition::front},
                                       std::pair{"back", platform::CaptureDevicePosition::back}}) {
        platform::CaptureDeviceCapabilities caps;
        caps.uniqueID = id;
        caps.position = position;
        caps.frameRate = 60;
        caps.focusAdjustDuration = platform::seconds(0.02);
        platform::CaptureDevice::registerDevice(platform::SyntheticCamera::create(caps));
    }

    bool failed = false;
    for (bool liveness : {true, false}) {
        Soak soak(liveness, random);
        if (!soak.ready()) {
            std::printf("soak: the %s server did not start\n", soak.name());
            return 1;
        }
        // Taken once this engine's server is up, so starting it does not count as growth.
        std::vector<Figures> checkpoints{measure(0)};
        int stages[kStages] = {};
        int unreached = 0;
        const auto start = SteadyClock::now();
        std::printf("\n%-9s %8s %10s %5s %8s\n", soak.name(), "sessions", "rss KiB", "fds", "threads");
        std::printf("%-9s %8d %10ld %5d %8d\n", "", 0, checkpoints[0].rssKiB, checkpoints[0].fds,
                    checkpoints[0].threads);
        for (int i = 1; i <= sessions; ++i) {
            unreached += !soak.session(i, stages);
            // A total that is not a multiple of 100 gets a shorter last step: 250 sessions are
            // measured at 100, 200 and 250.
            if (i % 100 == 0 || i == sessions) {
                if (i == sessions) pump(1.0);  // the last teardowns finish
                checkpoints.push_back(measure(i));
                const auto& f = checkpoints.back();
                std::printf("%-9s %8d %10ld %5d %8d\n", "", i, f.rssKiB, f.fds, f.threads);
                std::fflush(stdout);
            }
        }
        const double took = std::chrono::duration<double>(SteadyClock::now() - start).count();
        std::printf("%s: %.1f s; teardowns", soak.name(), took);
        for (int s = 0; s < kStages; ++s)
            std::printf(" %s %d%s", kStageNames[s], stages[s], s + 1 < kStages ? "," : "");
        std::printf("; stages not reached %d\n", unreached);
        // Each figure is judged with its own slack above the warm-up. Memory may rise by a quarter
        // of its warm-up value but at least by 16384 KiB: a warm-up of 40000 KiB allows 16384, one
        // of 100000 KiB allows 25000.
        struct {
            const char* name;
            long (*get)(const Figures&);
            long tolerance;
        } limits[] = {{"resident memory", [](const Figures& f) { return f.rssKiB; },
                       std::max(16L * 1024, checkpoints[1].rssKiB / 4)},
                      {"open file descriptors", [](const Figures& f) { return long(f.fds); }, 4},
                      {"threads", [](const Figures& f) { return long(f.threads); }, 2}};
        for (const auto& l : limits) {
            if (keepsGrowing(checkpoints, l.get, l.tolerance)) {
                std::printf("soak: %s %s keeps growing\n", soak.name(), l.name);
                failed = true;
            }
        }
        // Up to one percent may miss their stage, so 10 of 1000 pass and 11 fail. Below 100
        // sessions the division gives 0 and a single miss fails the run.
        if (unreached > sessions / 100) {
            std::printf("soak: %s: %d sessions never reached their stage\n", soak.name(), unreached);
            failed = true;
        }
    }
    platform::CaptureDevice::removeAllDevices();
    std::printf("soak: %s\n", failed ? "FAILED" : "held");
    return failed ? 1 : 0;
}
