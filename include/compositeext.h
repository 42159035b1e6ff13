// What Composite offers the rest of the server: its entry in the built-in
// extension table and the registration of further alternate visuals.
#pragma once

#include <X11/X.h>

#include "misc.h"
#include "scrnintstr.h"

void CompositeExtensionInit(void);

// Appends visual ids to the screen's list of alternate visuals (windows
// of such a visual inside a parent of another visual are redirected
// automatically). FALSE, with nothing changed, when the list cannot grow.
Bool CompositeRegisterAlternateVisuals(ScreenPtr pScreen, VisualID *vids, int nVisuals);

// The XINERAMA forms of the requests: installed by the XINERAMA layer's
// set-up, taken out again by its reset.
void PanoramiXCompositeInit(void);
void PanoramiXCompositeReset(void);
