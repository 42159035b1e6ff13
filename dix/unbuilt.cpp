// Entry points of DIX layers that are not built yet, in their least form:
// just enough for a server generation to start, dispatch and tear down.
// Each one is replaced when its layer lands: XINERAMA, moving and
// reshaping windows, MIT-SHM's renderer hook, and the drawing operations
// of later work (arcs).
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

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

// ---- delete functions of the predefined resource types ------------------------------------

// ---- machine-independent window moves, resizes and shapes -------------------------------

// Windows are not moved, resized, reshaped or given a new border width yet:
// the requests that do so are not built.
void miMoveWindow(WindowPtr, int, int, WindowPtr, VTKind) {}
void miSlideAndSizeWindow(WindowPtr, int, int, unsigned int, unsigned int, WindowPtr) {}
void miChangeBorderWidth(WindowPtr, unsigned int) {}
void miSetShape(WindowPtr, int) {}

// ---- touches ------------------------------------------------------------------------------------

// No device has touch points yet.
void WindowGone(WindowPtr) {}

// ---- MIT-SHM ----------------------------------------------------------------------------------

// MIT-SHM is not built yet: there are no shared-memory pixmap functions to
// register.
void ShmRegisterFbFuncs(ScreenPtr) {}

// Reparenting and mapping a departing client's saved windows come with
// window configuration; until then the save set is only released.
void HandleSaveSet(ClientPtr client)
{
    free(client->saveSet);
    client->saveSet = nullptr;
    client->numSaved = 0;
}

// ---- drawing operations of later work ------------------------------------------------------

// Arcs and filled arcs are not built yet: their operation slots draw nothing.
void fbPolyArc(DrawablePtr, GCPtr, int, xArc *) {}
void miPolyFillArc(DrawablePtr, GCPtr, int, xArc *) {}
