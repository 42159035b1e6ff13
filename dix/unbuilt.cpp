// Entry points of DIX layers that are not built yet, in their least form:
// just enough for a server generation to start, dispatch and tear down.
// Each one is replaced when its layer lands: XINERAMA, MIT-SHM's renderer
// hook, and the arcs of later work.
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>
// The font library's header is C and names a field "private"; its list of
// the old library's server callbacks is left out.
#define _FONTPROTO_H
#define private fpePrivate
extern "C" {
#include <X11/fonts/fontstruct.h>
}
#undef private

#include "dixstruct.h"
#include "extnsionst.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "unbuilt.h"
#include "pixmapstr.h"
#include "gcstruct.h"
#include "colormapst.h"
#include "dixaccess.h"
#include "fb/fb.h"
#include "mi/mi.h"
#include "regionstr.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"
#include "Xext/shmint.h"

// ---- XINERAMA -----------------------------------------------------------------------------

void PanoramiXConsolidate(void) {}
Bool PanoramiXCreateConnectionBlock(void) { return CreateConnectionBlock(); }

// ---- touches ------------------------------------------------------------------------------------

// No device has touch points yet.
void WindowGone(WindowPtr) {}

// ---- MIT-SHM ----------------------------------------------------------------------------------

// MIT-SHM is not built yet: there are no shared-memory pixmap functions to
// register.
void ShmRegisterFbFuncs(ScreenPtr) {}

// ---- drawing operations of later work ------------------------------------------------------

// Arcs and filled arcs are not built yet: their operation slots draw nothing.
void fbPolyArc(DrawablePtr, GCPtr, int, xArc *) {}
void miPolyFillArc(DrawablePtr, GCPtr, int, xArc *) {}
