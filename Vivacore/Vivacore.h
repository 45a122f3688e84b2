#pragma once

#include "Vivacore/VivacoreExport.h"

// Vivacore: the guided face-liveness screen. A host includes this header only.

#include "Vivacore/Controller/MVLivenessVC.h"
#include "Vivacore/Controller/MVLivenessVCDelegate.h"
#include "Vivacore/Models/MVLivenessAbortReason.h"
#include "Vivacore/Models/MVLivenessConnectionParams.h"
#include "Vivacore/Models/MVLivenessUICustomization.h"

extern "C" {
extern VIVACORE_EXPORT const unsigned char VivacoreVersionString[];
extern VIVACORE_EXPORT const double VivacoreVersionNumber;
}
