#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/Net/URL.h"
#include "Platform/SocketIO/SocketManager.h"
#include "tests/Support/NodeProcess.h"

namespace platform::test {

// The scripted Node server (tests/Server/sioPeer.js) and helpers to drive a client against it on the
// main queue, in real time.
struct SioPeer {
    explicit SioPeer(std::vector<std::string> args = {}) : node("sioPeer.js", std::move(args)) {
        EXPECT_NE(node.port(), 0) << node.error();
    }
    std::string url(const std::string& scheme = "http", const std::string& host = "127.0.0.1") const {
        return scheme + "://" + host + ":" + std::to_string(node.port());
    }
    // Sends a command and waits for its "done".
    void command(nlohmann::json c) {
        const std::string name = c["cmd"];
        node.send(c);
        ASSERT_TRUE(node.waitFor([&](const nlohmann::json& j) { return j["event"] == "done" && j["cmd"] == name; }));
    }
    NodeProcess node;
};

// The scripted TCP fault proxy (tests/Server/faultProxy.js) in front of `targetPort`. Clients
// connect to `port()`; the commands act on every connection through it.
struct FaultProxy {
    explicit FaultProxy(int targetPort) : node("faultProxy.js", {"--target", std::to_string(targetPort)}) {
        EXPECT_NE(node.port(), 0) << node.error();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(node.port()); }
    // Sends a command and returns its "done" line.
    nlohmann::json command(nlohmann::json c) {
        const std::string name = c["cmd"];
        node.send(c);
        auto done = node.waitFor([&](const nlohmann::json& j) { return j["event"] == "done" && j["cmd"] == name; });
        EXPECT_TRUE(done) << name;
        return done ? *done : nlohmann::json();
    }
    void stall() { command({{"cmd", "stall"}}); }
    void resume() { command({{"cmd", "resume"}}); }
    void cut(const std::string& how = "reset") { command({{"cmd", "cut"}, {"how", how}}); }
    void delay(int ms) { command({{"cmd", "delay"}, {"ms", ms}}); }
    void dropResponse(const std::string& method, const std::string& contains = {}) {
        command({{"cmd", "dropResponse"}, {"method", method}, {"contains", contains}});
    }
    void truncate(int bytes) { command({{"cmd", "truncate"}, {"bytes", bytes}}); }
    void delayResponse(const std::string& method, int ms) {
        command({{"cmd", "delayResponse"}, {"method", method}, {"ms", ms}});
    }
    int openConnections() { return command({{"cmd", "status"}}).value("open", -1); }
    NodeProcess node;
};

// Every event the catch-all handler saw, in order (main queue).
struct EventLog {
    std::vector<SocketAnyEvent> events;
    void attach(SocketIOClient& socket) {
        socket.onAny([this](const SocketAnyEvent& e) { events.push_back(e); });
    }
    size_t count(const std::string& name) const {
        size_t n = 0;
        for (const auto& e : events) n += e.event == name;
        return n;
    }
    const SocketAnyEvent* first(const std::string& name) const {
        for (const auto& e : events) {
            if (e.event == name) return &e;
        }
        return nullptr;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.event);
        return out;
    }
};

inline std::shared_ptr<SocketManager> makeManager(const std::string& url, SocketIOClientConfiguration config) {
    auto parsed = URL::make(url);
    EXPECT_TRUE(parsed);
    return std::make_shared<SocketManager>(*parsed, std::move(config));
}

// Pumps the main queue until `done` holds (real time).
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
    return MainLoop::runUntil(done, platform::seconds(seconds));
}

inline nlohmann::json bytes(size_t n, uint8_t seed = 0) {
    nlohmann::json::binary_t b;
    b.resize(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i + seed) % 251);
    return nlohmann::json::binary(std::move(b));
}

}  // namespace platform::test
