#pragma once

// Vivacore is built with hidden symbols: its public programming interface is marked VIVACORE_EXPORT.
#define VIVACORE_EXPORT __attribute__((visibility("default")))
