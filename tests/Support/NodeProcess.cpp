/*
 * Runs a Node script as a child process and exchanges JSON lines with it over two pipes. A reader
 * thread parses the child's output into lines_, guarded by mutex_ and announced through cv_, and
 * waitFor() takes matching lines out on the caller's thread. The constructor already relies on
 * this path for the port line, so the reader must be running before it waits.
 */
#include "tests/Support/NodeProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

extern char** environ;

namespace platform::test {

NodeProcess::NodeProcess(const std::string& script, const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of the child. The copies that dup2 makes at 0 and
    // 1 do not carry the flag, so only they survive the exec.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    const std::string path = std::string(MV_TEST_SERVER_DIR) + "/" + script;
    std::vector<std::string> argv{"node", path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // The pointers lead into the strings of argv, which must stay unchanged until the spawn is
    // done.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here: while this process held out[1], the reader would never
    // see the end of the output.
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
    if (rc != 0) {
        // Keeps the destructor from signalling or waiting for a process that was never started.
        pid_ = -1;
        error_ = "cannot start node";
        return;
    }
    reader_ = std::thread([this] { readLoop(); });

    auto first = waitFor([](const nlohmann::json& j) { return j.is_object() && j.contains("port"); },
                         std::chrono::seconds(10));
    if (!first) {
        error_ = "no port line from " + script;
        return;
    }
    hello_ = *first;
    port_ = hello_["port"].get<int>();
}

NodeProcess::~NodeProcess() {
    if (pid_ > 0) {
        // The kill comes first because the reader blocks in read() while the child holds its
        // output open, and join() would hang. waitpid() then clears the dead child from the
        // process table.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (stdinFd_ >= 0) close(stdinFd_);
    if (reader_.joinable()) reader_.join();  // the pipe closes with the process
    if (stdoutFd_ >= 0) close(stdoutFd_);
}

void NodeProcess::readLoop() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(stdoutFd_, chunk, sizeof chunk);
        if (n <= 0) break;
        // A read may end in mid-line or span several lines. After `{"a":1}\n{"b"` one object is
        // queued and `{"b"` stays in the buffer until its line feed comes.
        buffer.append(chunk, static_cast<size_t>(n));
        size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            // With exceptions off, bad input comes back as a discarded value. Plain text the
            // script prints is thus echoed to the error stream instead of ending the thread with
            // an exception.
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (parsed.is_discarded()) {
                std::cerr << "[node] " << line << "\n";
                continue;
            }
            std::lock_guard g(mutex_);
            lines_.push_back(std::move(parsed));
            cv_.notify_all();
        }
    }
    std::lock_guard g(mutex_);
    // Wakes waiters at once when the child's output ends, so they don't sit out their time-out.
    closed_ = true;
    cv_.notify_all();
}

void NodeProcess::send(const nlohmann::json& command) {
    const std::string text = command.dump() + "\n";
    size_t done = 0;
    // write() may take only part of the text, so the loop goes on from the first byte not yet
    // written.
    while (done < text.size()) {
        const ssize_t n = write(stdinFd_, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::optional<nlohmann::json> NodeProcess::waitFor(const std::function<bool(const nlohmann::json&)>& match,
                                                   std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    auto found = lines_.end();
    cv_.wait_for(lock, timeout, [&] {
        // Searched afresh at every wake-up, as push_back() invalidates deque iterators. `match`
        // runs with mutex_ held and must not call back into this object. Lines left after the
        // output closed can still be found.
        found = std::find_if(lines_.begin(), lines_.end(), match);
        return found != lines_.end() || closed_;
    });
    if (found == lines_.end()) return std::nullopt;
    auto line = std::move(*found);
    lines_.erase(found);
    return line;
}

std::optional<nlohmann::json> NodeProcess::waitForEvent(const std::string& name, std::chrono::milliseconds timeout) {
    return waitFor([&](const nlohmann::json& j) { return j.is_object() && j.value("event", "") == name; }, timeout);
}

std::vector<nlohmann::json> NodeProcess::pending() {
    std::lock_guard g(mutex_);
    return {lines_.begin(), lines_.end()};
}

}  // namespace platform::test
