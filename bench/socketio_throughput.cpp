// Socket.IO throughput of this client against the npm socket.io-client, in one run, on one local Node
// server (tests/Server/sioPeer.js):
//   ack:  ack-gated round trips of a 60 KB binary item, one in flight (the analysis stream)
//   send: completion-gated sends of a 60 KB binary item (the record stream)
// over WebSocket and over long-polling. Prints each rate, the ratio ours/Node and the CPU time per
// message of the client process. Usage: socketio_throughput [seconds per run, default 3]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace {

using nlohmann::json;
using namespace platform;
constexpr size_t kItemBytes = 60 * 1024;

struct Result {
    double count = 0;
    double seconds = 1;
    double cpuSeconds = 0;
    double rate() const { return count / seconds; }
    double cpuMicrosPerMessage() const { return count > 0 ? cpuSeconds * 1e6 / count : 0; }
};

// The Node server, killed when this goes.
class Server {
  public:
    Server() {
        int out[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
        std::string script = std::string(MV_TEST_SERVER_DIR) + "/sioPeer.js";
        std::vector<std::string> args{"node", script, "--quiet", "--ack", "value:[{}]", "--maxHttpBufferSize", "1e8"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        stdin_ = in[1];
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        stdout_ = out[0];
        auto j = json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("port")) port = j["port"].get<int>();
    }
    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(stdin_);
        close(stdout_);
    }
    int port = 0;

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

double cpuNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

Result runOurs(int port, bool websocket, bool ack, double seconds) {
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
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    const double cpu0 = cpuNow();
    std::function<void()> next = [&] {
        if (std::chrono::steady_clock::now() >= end) {
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            r.cpuSeconds = cpuNow() - cpu0;
            std::lock_guard lock(mutex);
            done = true;
            cv.notify_all();
            return;
        }
        if (ack) {
            json items = json::array({json{{"timestamp", r.count}, {"frame", json::binary(frame)}}});
            socket->emitWithAck("frameRequest", std::move(items)).timingOut(0, [&](const json&) {
                ++r.count;
                next();
            });
        } else {
            json items =
                json::array({json{{"timestamp", r.count}, {"index", r.count}, {"frame", json::binary(frame)}}});
            socket->emit("recordFrame", std::move(items), [&] {
                ++r.count;
                next();
            });
        }
    };
    queue->post(next);
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
    lock.unlock();
    socket->disconnect();
    manager->removeSocket(socket);
    return r;
}

Result runNode(int port, bool websocket, bool ack, double seconds) {
    const std::string command = "node " + std::string(MV_TEST_SERVER_DIR) +
                                "/sioBenchClient.js http://127.0.0.1:" + std::to_string(port) + " /socket.io " +
                                (websocket ? "websocket" : "polling") + " " + (ack ? "ack" : "send") + " " +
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
    r.count = j.value("count", 0.0);
    r.seconds = j.value("seconds", 1.0);
    r.cpuSeconds = j.value("cpuSeconds", 0.0);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    Server server;
    if (server.port == 0) {
        std::cerr << "cannot start tests/Server/sioPeer.js (run npm ci in tests/Server)\n";
        return 1;
    }
    std::printf("Socket.IO throughput, 60 KB binary item, %.1f s per run, one local Node server\n", seconds);
    std::printf("%-22s %12s %12s %8s %14s %14s\n", "workload", "ours msg/s", "node msg/s", "ratio", "ours us/msg",
                "node us/msg");
    bool allAhead = true;
    for (bool websocket : {true, false}) {
        for (bool ack : {true, false}) {
            const Result ours = runOurs(server.port, websocket, ack, seconds);
            const Result node = runNode(server.port, websocket, ack, seconds);
            const double ratio = node.rate() > 0 ? ours.rate() / node.rate() : 0;
            allAhead = allAhead && ratio > 1.0;
            const std::string name = std::string(websocket ? "websocket " : "polling ") + (ack ? "ack-gated" : "sends");
            std::printf("%-22s %12.0f %12.0f %8.2f %14.1f %14.1f\n", name.c_str(), ours.rate(), node.rate(), ratio,
                        ours.cpuMicrosPerMessage(), node.cpuMicrosPerMessage());
        }
    }
    std::printf("target ratio > 1.0 on all four: %s\n", allAhead ? "met" : "NOT met");
    return 0;
}
