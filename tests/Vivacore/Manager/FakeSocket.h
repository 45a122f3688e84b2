#pragma once

#include "tests/Support/FakeSocket.h"

namespace vivacore::test {

// The liveness engine's tests complete each plain emit themselves (complete()) and keep the handler
// after the removal, to play callbacks already in flight.
using platform::test::FakeSocket;
using platform::test::FakeSocketManager;

}  // namespace vivacore::test
