#pragma once

namespace vivacore {

// The engine's session-ending failure kinds, which the screen turns into abort reasons (internal).
enum class MVLivenessException { camera, server, connection };

}  // namespace vivacore
