#pragma once

// Textavia: the identity-document scan screen.

extern "C" {
extern const unsigned char TextaviaVersionString[];
extern const double TextaviaVersionNumber;
}
