#pragma once

// The Asio side of an IoThread, for this folder only: its context, which the transports' sockets and
// timers run on.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "Platform/SocketIO/Engine/Asio.h"
#include "Platform/SocketIO/Engine/IoThread.h"

namespace platform::sio {

struct IoThread::Impl {
    std::optional<asio::io_context> context{std::in_place, 1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{context->get_executor()};
    std::atomic<std::thread::id> id{};
    std::mutex mutex;  // guards `ended` and `last` against posts from other threads
    bool ended = false;
    std::function<void()> last;
};

inline asio::io_context& ioContext(const IoThread& io) { return *io.impl().context; }

}  // namespace platform::sio
