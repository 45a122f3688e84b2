#pragma once

#include <string>

namespace textavia {

// The engine's session-ending failure kinds, which the screen turns into abort reasons (internal).
enum class MVTessalOCRExceptiom { camera, server, connection };

// The case name, for log lines: "camera", "server", "connection".
std::string description(MVTessalOCRExceptiom exception);

}  // namespace textavia
