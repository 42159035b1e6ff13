// The core screen saver: the state machine that blanks every screen or
// covers it with a saver window (the root's background or black), moves a
// tiled saver window at each cycle and removes it again; and the requests
// SetScreenSaver, GetScreenSaver and ForceScreenSaver.
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "cursor.h"
#include "cursorstr.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"

int screenIsSaved = SAVER_OFF;
Bool screenSaverSuspended = FALSE;

// What dixSaveScreens left on a screen (screensaver.blanked).
enum {
    SAVED_BLANKED = 0,  // the screen blanked itself
    SAVED_NOT = 1,      // nothing could be done
    SAVED_TILED = 2,    // a saver window with the root's background
    SAVED_BLACK = 3,    // a black saver window
};

Bool TileScreenSaver(ScreenPtr pScreen, int kind)
{
    WindowPtr root = pScreen->root;
    Mask mask = 0;
    XID attributes[4];
    XID *attri = attributes;
    if (kind == SAVED_TILED) {
        switch (root->backgroundState) {
        case BackgroundPixel:
            *attri++ = root->background.pixel;
            mask |= CWBackPixel;
            break;
        case BackgroundPixmap:
            *attri++ = None;  // the root tile is made below
            mask |= CWBackPixmap;
            break;
        default:
            break;
        }
    } else {
        *attri++ = pScreen->blackPixel;
        mask |= CWBackPixel;
    }
    *attri++ = xTrue;
    mask |= CWOverrideRedirect;

    // A blank cursor: source and mask all zero. The window keeps its own
    // reference; the server id lives only while the window is made.
    CursorPtr cursor = nullptr;
    XID cursorID = 0;
    auto *srcbits = static_cast<unsigned char *>(calloc(1, 64));
    auto *mskbits = static_cast<unsigned char *>(calloc(1, 64));
    if (srcbits && mskbits) {
        CursorMetricRec cm = {16, 16, 8, 8};
        if (AllocARGBCursor(srcbits, mskbits, nullptr, &cm, 0, 0, 0, 0, 0, 0, &cursor, serverClient,
                            (XID)0) == Success) {
            srcbits = mskbits = nullptr;  // the cursor owns them now
            cursorID = FakeClientID(0);
            if (AddResource(cursorID, RT_CURSOR, cursor)) {
                *attri++ = cursorID;
                mask |= CWCursor;
            } else {
                cursorID = 0;  // adding failed and freed the cursor
            }
        }
    }
    free(srcbits);
    free(mskbits);

    int result;
    WindowPtr pWin =
        CreateWindow(pScreen->screensaver.wid, root, -32, -32,
                     (unsigned short)(pScreen->width + 32), (unsigned short)(pScreen->height + 32),
                     0, InputOutput, mask, attributes, 0, serverClient, wVisual(root), &result);
    pScreen->screensaver.pWindow = pWin;
    if (cursorID)
        FreeResource(cursorID, RT_NONE);
    if (!pWin)
        return FALSE;
    if (!AddResource(pWin->drawable.id, RT_WINDOW, pScreen->screensaver.pWindow)) {
        pScreen->screensaver.pWindow = nullptr;
        return FALSE;
    }
    if (mask & CWBackPixmap) {
        MakeRootTile(pWin);
        if (pScreen->ChangeWindowAttributes)
            pScreen->ChangeWindowAttributes(pWin, CWBackPixmap);
    }
    MapWindow(pWin, serverClient);
    return TRUE;
}

int dixSaveScreens(ClientPtr client, int on, int mode)
{
    int what, type;
    if (on == SAVER_FORCE) {
        what = (mode == ScreenSaverReset) ? SAVER_OFF : SAVER_ON;
        type = what;
    } else {
        what = on;
        // Asking again for the state in force means cycling.
        type = (on == screenIsSaved) ? SAVER_CYCLE : on;
    }
    for (int i = 0; i < screenInfo.numScreens; i++) {
        int rc = XaceHook(XACE_HOOK_SCREENSAVER_ACCESS, client, screenInfo.screens[i],
                          (Mask)(ACCESS_HIDE | ACCESS_SHOW));
        if (rc != Success)
            return rc;
    }
    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr pScreen = screenInfo.screens[i];
        if (on == SAVER_FORCE)
            (*pScreen->SaveScreen)(pScreen, on);
        if (pScreen->screensaver.ExternalScreenSaver &&
            (*pScreen->screensaver.ExternalScreenSaver)(pScreen, type, on == SAVER_FORCE))
            continue;
        if (type == screenIsSaved)
            continue;
        switch (type) {
        case SAVER_OFF:
            if (pScreen->screensaver.blanked == SAVED_BLANKED) {
                (*pScreen->SaveScreen)(pScreen, what);
            } else if (pScreen->screensaver.pWindow) {
                pScreen->screensaver.pWindow = nullptr;
                FreeResource(pScreen->screensaver.wid, RT_NONE);
            }
            break;
        case SAVER_CYCLE:
            if (pScreen->screensaver.blanked == SAVED_TILED && pScreen->screensaver.pWindow) {
                WindowPtr pWin = pScreen->screensaver.pWindow;
                // While the state reads off, the root's visible area is kept.
                screenIsSaved = SAVER_OFF;
                int r1 = rand();
                int r2 = rand();
                (*pWin->drawable.pScreen->MoveWindow)(pWin, (short)(-(r2 % 32)),
                                                      (short)(-(r1 % 32)), pWin->nextSib, VTMove);
                screenIsSaved = SAVER_ON;
            } else if (pScreen->screensaver.blanked == SAVED_BLANKED) {
                (*pScreen->SaveScreen)(pScreen, type);
            }
            break;
        case SAVER_ON:
            if (ScreenSaverBlanking != DontPreferBlanking) {
                if ((*pScreen->SaveScreen)(pScreen, what)) {
                    pScreen->screensaver.blanked = SAVED_BLANKED;
                    continue;
                }
                if (ScreenSaverAllowExposures != DontAllowExposures &&
                    TileScreenSaver(pScreen, SAVED_BLACK)) {
                    pScreen->screensaver.blanked = SAVED_BLACK;
                    continue;
                }
            }
            if (ScreenSaverAllowExposures != DontAllowExposures &&
                TileScreenSaver(pScreen, SAVED_TILED))
                pScreen->screensaver.blanked = SAVED_TILED;
            else
                pScreen->screensaver.blanked = SAVED_NOT;
            break;
        }
    }
    screenIsSaved = what;
    if (mode == ScreenSaverReset) {
        if (on == SAVER_FORCE) {
            // The idle time restarts.
            UpdateCurrentTimeIf();
            NoticeTime(nullptr, currentTime);
        }
        SetScreenSaverTimer();
    }
    return Success;
}

void SaveScreens(int on, int mode) { (void)dixSaveScreens(serverClient, on, mode); }

// ---- requests -----------------------------------------------------------------------------

int ProcSetScreenSaver(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSetScreenSaverReq>(client);
    if (!stuff)
        return BadLength;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        int rc = XaceHook(XACE_HOOK_SCREENSAVER_ACCESS, client, screenInfo.screens[i],
                          (Mask)ACCESS_SET_ATTR);
        if (rc != Success)
            return rc;
    }
    int blankingOption = stuff->preferBlank;
    int exposureOption = stuff->allowExpose;
    int timeout = stuff->timeout;
    int interval = stuff->interval;
    if (blankingOption > 2) {
        client->errorValue = blankingOption;
        return BadValue;
    }
    if (exposureOption > 2) {
        client->errorValue = exposureOption;
        return BadValue;
    }
    if (timeout < -1) {
        client->errorValue = (CARD32)timeout;
        return BadValue;
    }
    if (interval < -1) {
        client->errorValue = (CARD32)interval;
        return BadValue;
    }
    ScreenSaverBlanking =
        blankingOption == DefaultBlanking ? (int)defaultScreenSaverBlanking : blankingOption;
    ScreenSaverAllowExposures =
        exposureOption == DefaultExposures ? (int)defaultScreenSaverAllowExposures : exposureOption;
    ScreenSaverTime = timeout == -1 ? defaultScreenSaverTime : (CARD32)timeout * 1000;
    ScreenSaverInterval = interval == -1 ? defaultScreenSaverInterval : (CARD32)interval * 1000;
    SetScreenSaverTimer();
    return Success;
}

int ProcGetScreenSaver(ClientPtr client)
{
    if (!RequestSizeMatch<xReq>(client))
        return BadLength;
    for (int i = 0; i < screenInfo.numScreens; i++) {
        int rc = XaceHook(XACE_HOOK_SCREENSAVER_ACCESS, client, screenInfo.screens[i],
                          (Mask)ACCESS_GET_ATTR);
        if (rc != Success)
            return rc;
    }
    xGetScreenSaverReply rep = {};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.timeout = (CARD16)(ScreenSaverTime / 1000);
    rep.interval = (CARD16)(ScreenSaverInterval / 1000);
    rep.preferBlanking = (BOOL)ScreenSaverBlanking;
    rep.allowExposures = (BOOL)ScreenSaverAllowExposures;
    WriteReplyToClient(client, sizeof(xGetScreenSaverReply), &rep);
    return Success;
}

int ProcForceScreenSaver(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xForceScreenSaverReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->mode != ScreenSaverReset && stuff->mode != ScreenSaverActive) {
        client->errorValue = stuff->mode;
        return BadValue;
    }
    return dixSaveScreens(client, SAVER_FORCE, stuff->mode);
}
