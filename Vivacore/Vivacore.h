#pragma once

// Vivacore: the guided face-liveness screen.

extern "C" {
extern const unsigned char VivacoreVersionString[];
extern const double VivacoreVersionNumber;
}
