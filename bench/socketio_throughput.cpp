// Socket.IO throughput of this client against the npm socket.io-client on one local Node server
// (bench/sioCountingPeer.js), which counts every message where it is delivered:
//   ack:  ack-gated round trips of a 60 KB binary item, one in flight (the analysis stream)
//   send: completion-gated sends of a 60 KB binary item (the record stream)
// over WebSocket and over long-polling. Each shape runs ours and Node's in alternation (ours, Node,
// ours, Node...) and is judged by the median of the pairwise ratios: delivered rate and the client
// process's CPU per delivered message, against Node's (targets: WebSocket >= 1.2x and <= 0.5x,
// long-polling >= 1.5x and <= 0.25x). The server unmasks WebSocket frames with the ws library's native
// helper (bufferutil in tests/Server), so that it is not what bounds the WebSocket rates.
// Beside each shape it prints the server's CPU per message and how busy it was while each client ran
// (near 100 % the server, not the client, bounds the rate).
// Usage: socketio_throughput [seconds per run, default 1] [pairs per shape, default 5] [one shape, such as
//        "websocket ack-gated", for profiling]
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/Net/URL.h"
#include "Platform/SocketIO/SocketManager.h"
#include "bench/support/Interleaved.h"
#include "bench/support/SummaryTable.h"
#include "tests/Support/NodeProcess.h"

namespace {

using nlohmann::json;
using namespace platform;
constexpr size_t kItemBytes = 60 * 1024;

// One run: the client's CPU over its window; the messages the server received and the time from the
// first to the last.
struct Result {
    double cpuSeconds = 0;
    double delivered = 0;
    double span = 0;
    double serverCpuSeconds = 0;
    double rate() const { return span > 0 && delivered > 1 ? (delivered - 1) / span : 0; }
    double cpuPerMessage() const { return delivered > 0 ? cpuSeconds / delivered : 0; }
    double serverCpuPerMessage() const { return delivered > 0 ? serverCpuSeconds / delivered : 0; }
    double serverLoad() const { return span > 0 ? serverCpuSeconds / span : 0; }
};

// The server's count of the connection that just closed.
void takeCount(platform::test::NodeProcess& server, Result& r) {
    if (auto line = server.waitForEvent("count")) {
        r.delivered = line->value("count", 0.0);
        r.span = line->value("seconds", 0.0);
        r.serverCpuSeconds = line->value("serverCpuSeconds", 0.0);
    }
}

double cpuNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

Result runOurs(platform::test::NodeProcess& server, bool websocket, bool ack, double seconds) {
    const int port = server.port();
    auto queue = makeSerialQueue("bench.handlers");
    SocketIOClientConfiguration config{SocketIOClientOption::secure(false), SocketIOClientOption::reconnects(false),
                                       SocketIOClientOption::handleQueue(queue)};
    config.insert(websocket ? SocketIOClientOption::forceWebsockets(true) : SocketIOClientOption::forcePolling(true));
    auto manager = std::make_shared<SocketManager>(*URL::make("http://127.0.0.1:" + std::to_string(port)), config);
    auto socket = manager->defaultSocket();
    socket->connect(0, {});
    for (int i = 0; i < 1000 && socket->status() != SocketIOStatus::connected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const json::binary_t frame(std::vector<uint8_t>(kItemBytes, 7));
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    Result r;
    double sent = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    const double cpu0 = cpuNow();
    std::function<void()> next = [&] {
        if (std::chrono::steady_clock::now() >= end) {
            r.cpuSeconds = cpuNow() - cpu0;
            std::lock_guard lock(mutex);
            done = true;
            cv.notify_all();
            return;
        }
        if (ack) {
            json items = json::array({json{{"timestamp", sent++}, {"frame", json::binary(frame)}}});
            socket->emitWithAck("frameRequest", std::move(items)).timingOut(0, [&](const json&) { next(); });
        } else {
            json items = json::array({json{{"timestamp", sent}, {"index", sent}, {"frame", json::binary(frame)}}});
            ++sent;
            socket->emit("recordFrame", std::move(items), [&] { next(); });
        }
    };
    queue->post(next);
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
    lock.unlock();
    socket->disconnect();
    takeCount(server, r);
    manager->removeSocket(socket);
    return r;
}

Result runNode(platform::test::NodeProcess& server, bool websocket, bool ack, double seconds) {
    const int port = server.port();
    const std::string command =
        "node " MV_BENCH_DIR "/sioBenchClient.js " MV_TEST_SERVER_DIR " http://127.0.0.1:" + std::to_string(port) +
        " /socket.io " + (websocket ? "websocket" : "polling") + " " + (ack ? "ack" : "send") + " " +
        std::to_string(seconds) + " " + std::to_string(kItemBytes);
    Result r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) output += buffer;
    pclose(p);
    auto j = json::parse(output, nullptr, false);
    if (!j.is_object()) return r;
    r.cpuSeconds = j.value("cpuSeconds", 0.0);
    takeCount(server, r);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string only = argc > 3 ? argv[3] : "";
    platform::test::NodeProcess server("../../bench/sioCountingPeer.js", {MV_TEST_SERVER_DIR});
    bench::SummaryTable table;
    if (server.port() == 0) {
        std::cerr << "cannot start bench/sioCountingPeer.js (run npm ci in tests/Server): " << server.error() << "\n";
        table.add({"Socket.IO throughput", "no server", "", "", "", false});
        table.finish();
        return 1;
    }
    std::printf("Socket.IO throughput, 60 KB binary item, %.1f s per run, %d pairs per shape\n", seconds, pairs);
    for (bool websocket : {true, false}) {
        for (bool ack : {true, false}) {
            const std::string name = std::string(websocket ? "websocket " : "polling ") + (ack ? "ack-gated" : "sends");
            if (!only.empty() && only != name) continue;
            std::vector<double> oursRate, nodeRate, oursCpu, nodeCpu, oursServer, nodeServer, oursLoad, nodeLoad;
            for (int i = 0; i < pairs; ++i) {
                const Result ours = runOurs(server, websocket, ack, seconds);
                const Result node = runNode(server, websocket, ack, seconds);
                oursRate.push_back(ours.rate());
                nodeRate.push_back(node.rate());
                oursCpu.push_back(ours.cpuPerMessage());
                nodeCpu.push_back(node.cpuPerMessage());
                oursServer.push_back(ours.serverCpuPerMessage());
                nodeServer.push_back(node.serverCpuPerMessage());
                oursLoad.push_back(ours.serverLoad());
                nodeLoad.push_back(node.serverLoad());
            }
            const auto rate = bench::pairStats(oursRate, nodeRate);
            const auto cpu = bench::pairStats(oursCpu, nodeCpu);
            const auto server = bench::pairStats(oursServer, nodeServer);
            const auto load = bench::pairStats(oursLoad, nodeLoad);
            std::printf(
                "%s: server CPU per message %.1f us with this client, %.1f us with the npm client; server busy "
                "%.0f %% / %.0f %% of the time\n",
                name.c_str(), server.a * 1e6, server.b * 1e6, load.a * 100, load.b * 100);
            char value[48], peer[64];
            std::snprintf(value, sizeof value, "%.0f msg/s", rate.a);
            std::snprintf(peer, sizeof peer, "npm client %.0f msg/s", rate.b);
            const double rateTarget = websocket ? 1.2 : 1.5;
            const double cpuTarget = websocket ? 0.5 : 0.25;
            char rateLimit[16], cpuLimit[16];
            std::snprintf(rateLimit, sizeof rateLimit, ">= %.2f", rateTarget);
            std::snprintf(cpuLimit, sizeof cpuLimit, "<= %.2f", cpuTarget);
            table.add({"Socket.IO " + name + ": delivered rate", value, peer, bench::ratioText(rate), rateLimit,
                       rate.ratio >= rateTarget});
            std::snprintf(value, sizeof value, "%.1f us/msg", cpu.a * 1e6);
            std::snprintf(peer, sizeof peer, "npm client %.1f us/msg", cpu.b * 1e6);
            table.add({"Socket.IO " + name + ": client CPU per message", value, peer, bench::ratioText(cpu), cpuLimit,
                       cpu.ratio <= cpuTarget});
        }
    }
    table.finish();
    return 0;
}
