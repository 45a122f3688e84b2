#pragma once

#include <utility>

#include "tests/Support/FakeSocket.h"

namespace textavia::test {

using platform::test::FakeSocket;

// The scan engine's tests take every plain emit as written at once; disconnect() drops the connect
// time-out handler and the removal the catch-all handler, as the real client does.
class FakeSocketManager : public platform::test::FakeSocketManager {
  public:
    static constexpr FakeSocket::Behaviour kBehaviour{.completesEmitsAtOnce = true,
                                                      .disconnectDropsConnectTimeout = true,
                                                      .removalDropsHandler = true,
                                                      .removalStopsConnectTimeout = false};

    FakeSocketManager(platform::URL url, platform::SocketIOClientConfiguration config)
        : platform::test::FakeSocketManager(std::move(url), std::move(config), kBehaviour) {}
};

}  // namespace textavia::test
