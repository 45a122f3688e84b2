#pragma once

#include "Textavia/TextaviaExport.h"

// Textavia: the identity-document scan screen. Everything a host application needs: the connection
// parameters and document service, the abort reasons, the look of the screen, the screen and its
// delegate.

#include "Textavia/Controller/MVOCRScanViewController.h"
#include "Textavia/Controller/MVOCRScanViewControllerDelegate.h"
#include "Textavia/Models/MVOCRAbortReason.h"
#include "Textavia/Models/MVTessalOCRConnectionParams.h"
#include "Textavia/Models/MVTessalOCRScanUICustomization.h"

extern "C" {
extern TEXTAVIA_EXPORT const unsigned char TextaviaVersionString[];
extern TEXTAVIA_EXPORT const double TextaviaVersionNumber;
}
