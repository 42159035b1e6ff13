// Entry points of DIX layers that are not built yet, in their least form:
// just enough for a server generation to start, dispatch and tear down.
// Each one is replaced when its layer lands: the screen saver's state
// machine, XINERAMA and MIT-SHM's renderer hook.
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

// ---- touches ------------------------------------------------------------------------------------

// No device has touch points yet.
void WindowGone(WindowPtr) {}

// ---- MIT-SHM ----------------------------------------------------------------------------------

// MIT-SHM is not built yet: there are no shared-memory pixmap functions to
// register.
void ShmRegisterFbFuncs(ScreenPtr) {}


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
