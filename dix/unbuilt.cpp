// Entry points of DIX layers that are not built yet, in their least form:
// just enough for a server generation to start, dispatch and tear down.
// Each one is replaced when its layer lands: selections, the font
// library glue, the protocol-name registry, fonts, the root cursor, the
// screen saver's state machine, XINERAMA, window properties and selections,
// moving and reshaping windows, MIT-SHM's renderer hook, and the drawing
// operations of later work (lines, points, arcs, polygons, text, glyph
// blits, push-pixels).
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

// ---- atoms, selections, font library glue, protocol names ------------------------------

// No selection table yet.
void InitSelections(void) {}
void DeleteClientFromAnySelections(ClientPtr) {}

// The font library is not linked yet.
void InitGlyphCaching(void) {}
void ResetFontPrivateIndex(void) {}

// No protocol names are loaded yet.
void dixResetRegistry(void) {}
void dixFreeRegistry(void) {}

// ---- pixmaps, GCs, windows, fonts, cursors ----------------------------------------------

// No fonts are opened yet; the path and the default font are accepted.
FontPtr defaultFont = nullptr;
// Without fonts no text item can be drawn; the request is accepted.
int PolyText(ClientPtr, DrawablePtr, GCPtr, unsigned char *, unsigned char *, int, int, int, XID)
{
    return Success;
}
int ImageText(ClientPtr, DrawablePtr, GCPtr, int, unsigned char *, int, int, int, XID)
{
    return Success;
}
void InitFonts(void) {}
void FreeFonts(void) {}
int SetDefaultFontPath(const char *) { return Success; }
Bool SetDefaultFont(const char *) { return TRUE; }
void DeleteClientFontStuff(ClientPtr) {}

// No cursor records exist yet: the root cursor is a placeholder that
// nothing dereferences.
CursorPtr rootCursor = nullptr;
alignas(16) static unsigned char rootCursorPlaceholder[64];
CursorPtr CreateRootCursor(char *, unsigned int)
{
    return reinterpret_cast<CursorPtr>(rootCursorPlaceholder);
}
// Cursor references are not counted until cursor records exist.
CursorPtr RefCursor(CursorPtr cursor) { return cursor; }

// ---- screen saver -------------------------------------------------------------------------

int screenIsSaved = SAVER_OFF;
Bool screenSaverSuspended = FALSE;

// The state machine without saver windows: every screen is asked to save or
// restore itself, the state follows the request, and a reset re-arms the
// timer (a forced reset also restarts the idle time).
int dixSaveScreens(ClientPtr client, int on, int mode)
{
    int what, type;
    if (on == SAVER_FORCE) {
        what = (mode == ScreenSaverReset) ? SAVER_OFF : SAVER_ON;
        type = what;
    } else {
        what = on;
        type = (on == screenIsSaved) ? SAVER_CYCLE : on;
    }
    // A policy may refuse any screen; then nothing is done.
    for (int i = 0; i < screenInfo.numScreens; i++) {
        int rc = XaceHook(XACE_HOOK_SCREENSAVER_ACCESS, client, screenInfo.screens[i],
                          ACCESS_HIDE | ACCESS_SHOW);
        if (rc != Success)
            return rc;
    }
    if (type != screenIsSaved) {
        for (int i = 0; i < screenInfo.numScreens; i++) {
            ScreenPtr pScreen = screenInfo.screens[i];
            if (pScreen->SaveScreen)
                pScreen->SaveScreen(pScreen, type);
        }
    }
    screenIsSaved = what;
    if (mode == ScreenSaverReset) {
        if (on == SAVER_FORCE) {
            UpdateCurrentTimeIf();
            NoticeTime(nullptr, currentTime);
        }
        SetScreenSaverTimer();
    }
    return Success;
}

// ---- XINERAMA -----------------------------------------------------------------------------

void PanoramiXConsolidate(void) {}
Bool PanoramiXCreateConnectionBlock(void) { return CreateConnectionBlock(); }

// ---- delete functions of the predefined resource types ------------------------------------

// No font or cursor is created yet, so no resource of these types can exist
// to be freed.
int CloseFont(void *, XID) { return Success; }
int FreeCursor(void *, XID) { return Success; }

// ---- machine-independent window moves, resizes and shapes -------------------------------

// Windows are not moved, resized, reshaped or given a new border width yet:
// the requests that do so are not built.
void miMoveWindow(WindowPtr, int, int, WindowPtr, VTKind) {}
void miSlideAndSizeWindow(WindowPtr, int, int, unsigned int, unsigned int, WindowPtr) {}
void miChangeBorderWidth(WindowPtr, unsigned int) {}
void miSetShape(WindowPtr, int) {}

// ---- properties, selections, touches ---------------------------------------------------------

// No properties or selections exist yet to go with a window.
void DeleteAllWindowProperties(WindowPtr) {}
void DeleteWindowFromAnySelections(WindowPtr) {}
// No window property holds a name yet.
const char *WindowName(WindowPtr) { return "no name"; }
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

// Where the privates pointer sits in windows, pixmaps, GCs, cursors and
// colormaps; moves to the private storage once the cursor record exists.
int dixLookupPrivateOffset(CARD32 type)
{
    if (type & RESCLASS_DRAWABLE)
        return type == RESTYPE_WINDOW ? (int)offsetof(WindowRec, devPrivates)
                                      : (int)offsetof(PixmapRec, devPrivates);
    if (type == RESTYPE_GC)
        return (int)offsetof(GC, devPrivates);
    if (type == RESTYPE_COLORMAP)
        return (int)offsetof(ColormapRec, devPrivates);
    return -1;
}

// ---- drawing operations of later work ------------------------------------------------------

// Points, arcs, filled arcs, text, glyph blits and push-pixels are not built yet: their operation
// slots draw nothing.
void fbPolyPoint(DrawablePtr, GCPtr, int, int, DDXPointPtr) {}
void fbPolyArc(DrawablePtr, GCPtr, int, xArc *) {}
void fbImageGlyphBlt(DrawablePtr, GCPtr, int, int, unsigned int, CharInfoPtr *, void *) {}
void fbPolyGlyphBlt(DrawablePtr, GCPtr, int, int, unsigned int, CharInfoPtr *, void *) {}
void fbPushPixels(GCPtr, PixmapPtr, DrawablePtr, int, int, int, int) {}
void miPolyFillArc(DrawablePtr, GCPtr, int, xArc *) {}
int miPolyText8(DrawablePtr, GCPtr, int x, int, int, char *) { return x; }
int miPolyText16(DrawablePtr, GCPtr, int x, int, int, unsigned short *) { return x; }
void miImageText8(DrawablePtr, GCPtr, int, int, int, char *) {}
void miImageText16(DrawablePtr, GCPtr, int, int, int, unsigned short *) {}

// The protocol-name registry does not keep names yet.
void RegisterResourceName(RESTYPE, const char *) {}
void RegisterExtensionNames(ExtensionEntry *) {}

// ---- authorization and XDMCP of the OS layer ------------------------------------------------

// No authorization entries can be loaded yet, so local access is enabled
// (as with an -auth file that holds no entries) and no offered
// authorization is accepted: the host list decides.
XID CheckAuthorization(unsigned int name_length, const char *name, unsigned int, const char *,
                       ClientPtr, const char **reason)
{
    EnableLocalHost();
    if (name_length == 0)
        *reason = "No protocol specified\n";
    else if (name_length == 18 && !memcmp(name, "MIT-MAGIC-COOKIE-1", 18))
        *reason = "Invalid MIT-MAGIC-COOKIE-1 key";
    else if (!(name_length == 19 && !memcmp(name, "XDM-AUTHORIZATION-1", 19)) &&
             !(name_length == 9 && !memcmp(name, "SUN-DES-1", 9)))
        *reason = "Protocol not supported by server\n";
    return (XID)~0L;
}
void ResetAuthorization(void) {}

// XDMCP never starts yet.
void XdmcpInit(void) {}
void XdmcpReset(void) {}
void XdmcpOpenDisplay(int) {}
void XdmcpCloseDisplay(int) {}
