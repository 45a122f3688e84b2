/*
 * Defines the exported version constants; the included header's extern declarations give them
 * external linkage.
 */
#include "Textavia/Textavia.h"

extern "C" {
const unsigned char TextaviaVersionString[] =
    "@(#)PROGRAM:Textavia  PROJECT:Textavia-1\n";
const double TextaviaVersionNumber = 1.0;
}
