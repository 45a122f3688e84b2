#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::test {

// A Node peer started by a test: `node tests/Server/<script> <args...>`. The script prints one JSON
// object per line on its standard output; its first line must hold {"port": N} once it listens on
// 127.0.0.1. The test reads later lines as events and may write JSON command lines to its standard
// input. The process is killed when this object goes.
class NodeProcess {
public:
    // Starts the script and waits (up to 10 s) for its port line; on failure `port()` is 0 and
    // `error()` says why.
    explicit NodeProcess(const std::string& script, const std::vector<std::string>& args = {});
    ~NodeProcess();
    NodeProcess(const NodeProcess&) = delete;
    NodeProcess& operator=(const NodeProcess&) = delete;

    int port() const { return port_; }
    const std::string& error() const { return error_; }
    // The first line, as printed (it may carry more than the port).
    const nlohmann::json& hello() const { return hello_; }

    // Writes one command line (the JSON text and a line feed) to the script.
    void send(const nlohmann::json& command);
    // Waits for the next event line that `match` accepts (earlier ones it rejects are kept for later
    // calls). Returns nothing at the time-out.
    std::optional<nlohmann::json> waitFor(const std::function<bool(const nlohmann::json&)>& match,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for an event whose "event" field equals `name`.
    std::optional<nlohmann::json> waitForEvent(const std::string& name,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every event line received so far that no waitFor took.
    std::vector<nlohmann::json> pending();

private:
    void readLoop();

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    int port_ = 0;
    std::string error_;
    nlohmann::json hello_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<nlohmann::json> lines_;
    bool closed_ = false;
};

}  // namespace platform::test
