// The XINERAMA layer's private parts: the saved core request handlers and
// the replacement handlers of the core requests, installed while it runs.
#pragma once

#include "dixstruct.h"
#include "panoramiX.h"

extern ProcFunctionPtr SavedProcVector[256];

// Installs the replacement handlers of the core requests in ProcVector.
void XineramaInstallCoreHandlers(void);
void XineramaInstallDrawingHandlers(void);
