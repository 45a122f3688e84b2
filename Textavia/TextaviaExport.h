#pragma once

// Textavia is built with hidden symbols: its public programming interface is marked TEXTAVIA_EXPORT.
#define TEXTAVIA_EXPORT __attribute__((visibility("default")))
