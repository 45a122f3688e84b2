/*
 * Defines the version text and number that Vivacore.h exports to hosts.
 */
#include "Vivacore/Vivacore.h"

extern "C" {
const unsigned char VivacoreVersionString[] =
    "@(#)PROGRAM:Vivacore  PROJECT:Vivacore-1\n";
const double VivacoreVersionNumber = 1.0;
}
