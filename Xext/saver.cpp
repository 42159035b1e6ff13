// MIT-SCREEN-SAVER: the saver's state and the idle time, ScreenSaverNotify
// selections, suspension of the saver, and a client's own saver window,
// which the extension creates through the screen's external-saver hook when
// the core saver turns on. The hook is installed on a screen only while the
// screen's record exists.
#include <bit>
#include <cstdlib>
#include <span>

#include <X11/Xproto.h>
#include <X11/extensions/saver.h>
#include <X11/extensions/saverproto.h>

#include "byteorder.h"
#include "colormapst.h"
#include "cursor.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "panoramiX.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "swaprep.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"

namespace {

int RequireValue(ClientPtr client, bool ok, XID value, int status = BadValue)
{
    if (ok)
        return Success;
    client->errorValue = value;
    return status;
}

// One client's selection on one screen; owned by the screen record's list
// and by its "SaverEvent" resource, which frees it with the client.
struct ScreenSaverEvent {
    ScreenSaverEvent *next;
    ClientPtr client;
    ScreenPtr screen;
    XID resource;
    CARD32 mask;
};

// A client's description of its saver window on one screen; at most one per
// screen, owned by the screen record and freed through its "SaverAttr"
// resource. Holds a reference on its pixmaps and cursor.
struct ScreenSaverAttr {
    ScreenPtr screen;
    ClientPtr client;
    XID resource;
    short x, y;
    unsigned short width, height, borderWidth;
    unsigned char c_class;
    unsigned char depth;
    VisualID visual;
    CursorPtr pCursor;
    PixmapPtr pBackgroundPixmap;
    PixmapPtr pBorderPixmap;
    Colormap colormap;
    unsigned long mask;  // the window-attribute mask the window is created with
    XID *values;         // one value per bit of mask, in bit order
};

// A client that suspends the saver; in suspendingClients while its count
// is above zero, freed through its "SaverSuspend" resource.
struct ScreenSaverSuspension {
    ScreenSaverSuspension *next;
    ClientPtr pClient;
    XID clientResource;
    int count;
};

// Per screen, only while it has selections, attributes, a window or an
// installed colormap (CheckScreenPrivate frees it otherwise).
struct ScreenSaverScreenPrivate {
    ScreenSaverEvent *events;
    ScreenSaverAttr *attr;
    Bool hasWindow;
    Colormap installedMap;
};

DevPrivateKeyRec ScreenPrivateKeyRec;
RESTYPE SaverAttrType, SaverEventType, SuspendType;
int ScreenSaverEventBase = 0;
ScreenSaverSuspension *suspendingClients = nullptr;

Bool ScreenSaverHandle(ScreenPtr pScreen, int xstate, Bool force);

ScreenSaverScreenPrivate *GetScreenPrivate(ScreenPtr s)
{
    return static_cast<ScreenSaverScreenPrivate *>(
        dixGetPrivate(&s->devPrivates, &ScreenPrivateKeyRec));
}

void SetScreenPrivate(ScreenPtr s, ScreenSaverScreenPrivate *v)
{
    dixSetPrivate(&s->devPrivates, &ScreenPrivateKeyRec, v);
}

void CheckScreenPrivate(ScreenPtr pScreen)
{
    ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen);
    if (!pPriv)
        return;
    if (!pPriv->attr && !pPriv->events && !pPriv->hasWindow && pPriv->installedMap == None) {
        free(pPriv);
        SetScreenPrivate(pScreen, nullptr);
        pScreen->screensaver.ExternalScreenSaver = nullptr;
    }
}

ScreenSaverScreenPrivate *MakeScreenPrivate(ScreenPtr pScreen)
{
    if (ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen))
        return pPriv;
    auto *pPriv =
        static_cast<ScreenSaverScreenPrivate *>(calloc(1, sizeof(ScreenSaverScreenPrivate)));
    if (!pPriv)
        return nullptr;
    pPriv->installedMap = None;
    SetScreenPrivate(pScreen, pPriv);
    pScreen->screensaver.ExternalScreenSaver = ScreenSaverHandle;
    return pPriv;
}

CARD32 GetEventMask(ScreenPtr pScreen, ClientPtr client)
{
    ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen);
    if (!pPriv)
        return 0;
    for (ScreenSaverEvent *ev = pPriv->events; ev; ev = ev->next)
        if (ev->client == client)
            return ev->mask;
    return 0;
}

// What QueryInfo and the events call the saver: the client's window, the
// screen blanking itself, or the server's own window.
int SaverKind(ScreenPtr pScreen)
{
    ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen);
    if (pPriv && pPriv->attr)
        return ScreenSaverExternal;
    return ScreenSaverBlanking == DontPreferBlanking ? ScreenSaverInternal : ScreenSaverBlanked;
}

void SendScreenSaverNotify(ScreenPtr pScreen, int state, Bool forced)
{
    ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen);
    if (!pPriv)
        return;
    CARD32 want = state == ScreenSaverCycle ? ScreenSaverCycleMask : ScreenSaverNotifyMask;
    UpdateCurrentTimeIf();
    for (ScreenSaverEvent *ev = pPriv->events; ev; ev = ev->next) {
        if (!(ev->mask & want))
            continue;
        xScreenSaverNotifyEvent e{};
        e.type = (CARD8)(ScreenSaverNotify + ScreenSaverEventBase);
        e.state = (BYTE)state;
        e.timestamp = currentTime.milliseconds;
        e.root = pScreen->root->drawable.id;
        e.window = pScreen->screensaver.wid;
        e.kind = (BYTE)SaverKind(pScreen);
        e.forced = forced ? xTrue : xFalse;
        WriteEventsToClient(ev->client, 1, reinterpret_cast<xEvent *>(&e));
    }
}

void SScreenSaverNotifyEvent(xEvent *fromEv, xEvent *toEv)
{
    auto *from = reinterpret_cast<xScreenSaverNotifyEvent *>(fromEv);
    auto *to = reinterpret_cast<xScreenSaverNotifyEvent *>(toEv);
    *to = *from;
    to->sequenceNumber = ByteSwap16(from->sequenceNumber);
    to->timestamp = ByteSwap32(from->timestamp);
    to->root = ByteSwap32(from->root);
    to->window = ByteSwap32(from->window);
}

void UninstallSaverColormap(ScreenPtr pScreen)
{
    ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen);
    if (!pPriv || pPriv->installedMap == None)
        return;
    void *value;
    if (dixLookupResourceByType(&value, pPriv->installedMap, RT_COLORMAP, serverClient,
                                ACCESS_UNINSTALL) == Success) {
        auto *pCmap = static_cast<ColormapPtr>(value);
        (*pCmap->pScreen->UninstallColormap)(pCmap);
    }
    pPriv->installedMap = None;
    CheckScreenPrivate(pScreen);
}

// Takes the extension's window down; FALSE when it was not up.
Bool DestroySaverWindow(ScreenPtr pScreen)
{
    ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen);
    if (!pPriv || !pPriv->hasWindow)
        return FALSE;
    // A client may have destroyed the window already (the core forgot it).
    if (pScreen->screensaver.pWindow) {
        pScreen->screensaver.pWindow = nullptr;
        FreeResource(pScreen->screensaver.wid, RT_NONE);
    }
    pPriv->hasWindow = FALSE;
    UninstallSaverColormap(pScreen);
    CheckScreenPrivate(pScreen);
    return TRUE;
}

// Makes the client's saver window as the screen's saver window; FALSE lets
// the core saver act instead.
Bool CreateSaverWindow(ScreenPtr pScreen)
{
    ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen);
    if (pPriv && pScreen->screensaver.pWindow) {
        pScreen->screensaver.pWindow = nullptr;
        FreeResource(pScreen->screensaver.wid, RT_NONE);
        UninstallSaverColormap(pScreen);
        if ((pPriv = GetScreenPrivate(pScreen))) {
            pPriv->hasWindow = FALSE;
            CheckScreenPrivate(pScreen);
            pPriv = GetScreenPrivate(pScreen);
        }
    }
    if (!pPriv || !pPriv->attr)
        return FALSE;
    ScreenSaverAttr *pAttr = pPriv->attr;
    pPriv->installedMap = None;
    if (grabState != SERVER_GRAB_NONE && grabClient && grabClient != pAttr->client)
        return FALSE;

    int result;
    WindowPtr pWin =
        CreateWindow(pScreen->screensaver.wid, pScreen->root, pAttr->x, pAttr->y, pAttr->width,
                     pAttr->height, pAttr->borderWidth, pAttr->c_class, pAttr->mask, pAttr->values,
                     pAttr->depth, serverClient, pAttr->visual, &result);
    if (!pWin)
        return FALSE;
    if (!AddResource(pWin->drawable.id, RT_WINDOW, pWin))
        return FALSE;

    Mask mask = 0;
    if (pAttr->pBackgroundPixmap) {
        if (pWin->backgroundState == BackgroundPixmap)
            pScreen->DestroyPixmap(pWin->background.pixmap);
        pWin->backgroundState = BackgroundPixmap;
        pWin->background.pixmap = pAttr->pBackgroundPixmap;
        pAttr->pBackgroundPixmap->refcnt++;
        mask |= CWBackPixmap;
    }
    if (pAttr->pBorderPixmap) {
        if (!pWin->borderIsPixel)
            pScreen->DestroyPixmap(pWin->border.pixmap);
        pWin->borderIsPixel = FALSE;
        pWin->border.pixmap = pAttr->pBorderPixmap;
        pAttr->pBorderPixmap->refcnt++;
        mask |= CWBorderPixmap;
    }
    if (pAttr->pCursor) {
        if (!pWin->optional && !MakeWindowOptional(pWin)) {
            FreeResource(pWin->drawable.id, RT_NONE);
            return FALSE;
        }
        CursorPtr old = pWin->optional->cursor;
        pWin->optional->cursor = RefCursor(pAttr->pCursor);
        pWin->cursorIsNone = FALSE;
        if (old)
            FreeCursor(old, 0);
        mask |= CWCursor;
    }
    if (mask && pScreen->ChangeWindowAttributes)
        (*pScreen->ChangeWindowAttributes)(pWin, mask);
    if (pAttr->colormap != None) {
        XID cmap = pAttr->colormap;
        ChangeWindowAttributes(pWin, CWColormap, &cmap, serverClient);
    }
    MapWindow(pWin, serverClient);
    pPriv->hasWindow = TRUE;
    pScreen->screensaver.pWindow = pWin;

    if (pWin->drawable.c_class != InputOnly) {
        Colormap cmap = wColormap(pWin);
        void *value;
        if (cmap != None && !IsMapInstalled(cmap, pWin) &&
            dixLookupResourceByType(&value, cmap, RT_COLORMAP, serverClient, ACCESS_INSTALL) ==
                Success) {
            auto *pCmap = static_cast<ColormapPtr>(value);
            pPriv->installedMap = cmap;
            (*pCmap->pScreen->InstallColormap)(pCmap);
        }
    }
    return TRUE;
}

Bool ScreenSaverHandle(ScreenPtr pScreen, int xstate, Bool force)
{
    int state;
    Bool ret = FALSE;
    switch (xstate) {
    case SAVER_ON:
        state = ScreenSaverOn;
        ret = CreateSaverWindow(pScreen);
        break;
    case SAVER_OFF:
        state = ScreenSaverOff;
        ret = DestroySaverWindow(pScreen);
        break;
    case SAVER_CYCLE: {
        state = ScreenSaverCycle;
        ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen);
        ret = pPriv && pPriv->hasWindow;
        break;
    }
    default:
        state = ScreenSaverOff;
        break;
    }
    // One logical screen under XINERAMA: its events come from screen 0.
    if (noPanoramiXExtension || pScreen->myNum == 0)
        SendScreenSaverNotify(pScreen, state, force);
    return ret;
}

void FreeAttrs(ScreenSaverAttr *pAttr)
{
    if (pAttr->pBackgroundPixmap)
        pAttr->screen->DestroyPixmap(pAttr->pBackgroundPixmap);
    if (pAttr->pBorderPixmap)
        pAttr->screen->DestroyPixmap(pAttr->pBorderPixmap);
    if (pAttr->pCursor)
        FreeCursor(pAttr->pCursor, 0);
    free(pAttr->values);
    free(pAttr);
}

// ---- resource delete functions --------------------------------------------------------

int ScreenSaverFreeEvents(void *value, XID)
{
    auto *pOld = static_cast<ScreenSaverEvent *>(value);
    ScreenPtr pScreen = pOld->screen;
    ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen);
    if (!pPriv)
        return TRUE;
    for (ScreenSaverEvent **prev = &pPriv->events; *prev; prev = &(*prev)->next) {
        if (*prev == pOld) {
            *prev = pOld->next;
            free(pOld);
            CheckScreenPrivate(pScreen);
            break;
        }
    }
    return TRUE;
}

int ScreenSaverFreeAttr(void *value, XID)
{
    auto *pOldAttr = static_cast<ScreenSaverAttr *>(value);
    ScreenPtr pScreen = pOldAttr->screen;
    ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen);
    if (!pPriv || pPriv->attr != pOldAttr)
        return TRUE;
    FreeAttrs(pOldAttr);
    pPriv->attr = nullptr;
    if (pPriv->hasWindow) {
        // The server's own saver takes over from the client's window.
        dixSaveScreens(serverClient, SAVER_FORCE, ScreenSaverReset);
        dixSaveScreens(serverClient, SAVER_FORCE, ScreenSaverActive);
    }
    CheckScreenPrivate(pScreen);
    return TRUE;
}

int ScreenSaverFreeSuspend(void *value, XID)
{
    auto *data = static_cast<ScreenSaverSuspension *>(value);
    for (ScreenSaverSuspension **prev = &suspendingClients; *prev; prev = &(*prev)->next) {
        if (*prev == data) {
            *prev = data->next;
            break;
        }
    }
    free(data);
    if (!suspendingClients) {
        screenSaverSuspended = FALSE;
        // The idle time starts again from now, unless the screen is saved.
        if (screenIsSaved != SAVER_ON && DPMSPowerLevel == 0) {
            UpdateCurrentTimeIf();
            NoticeTime(nullptr, currentTime);
            SetScreenSaverTimer();
        }
    }
    return Success;
}

// ---- requests ---------------------------------------------------------------------------

int ProcScreenSaverQueryVersion(ClientPtr client)
{
    if (!RequestSizeMatch<xScreenSaverQueryVersionReq>(client))
        return BadLength;
    xScreenSaverQueryVersionReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    rep.majorVersion = SwapIf16(client->swapped, ScreenSaverMajorVersion);
    rep.minorVersion = SwapIf16(client->swapped, ScreenSaverMinorVersion);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// The screen of the drawable a request names, once the access hook lets
// the client use that screen's saver as asked.
int LookupSaverScreen(ClientPtr client, XID drawable, Mask access, ScreenPtr *pScreen)
{
    DrawablePtr pDraw;
    int rc = dixLookupDrawable(&pDraw, drawable, client, 0, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    *pScreen = pDraw->pScreen;
    return XaceHook(XACE_HOOK_SCREENSAVER_ACCESS, client, *pScreen, access);
}

int ProcScreenSaverQueryInfo(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xScreenSaverQueryInfoReq>(client);
    if (!stuff)
        return BadLength;
    ScreenPtr pScreen;
    if (int rc = LookupSaverScreen(client, stuff->drawable, ACCESS_GET_ATTR, &pScreen))
        return rc;

    UpdateCurrentTime();
    CARD32 lastInput = GetTimeInMillis() - LastEventTime(0).milliseconds;

    xScreenSaverQueryInfoReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.window = pScreen->screensaver.wid;
    if (screenIsSaved != SAVER_ON) {
        if (ScreenSaverTime) {
            rep.state = ScreenSaverOff;
            rep.tilOrSince = ScreenSaverTime < lastInput ? 0 : ScreenSaverTime - lastInput;
        } else {
            rep.state = ScreenSaverDisabled;
            rep.tilOrSince = 0;
        }
    } else {
        rep.state = ScreenSaverOn;
        // A saver forced on before its time has been on for no time yet.
        rep.tilOrSince =
            ScreenSaverTime && lastInput > ScreenSaverTime ? lastInput - ScreenSaverTime : 0;
    }
    rep.idle = lastInput;
    rep.eventMask = GetEventMask(pScreen, client);
    rep.kind = (CARD8)SaverKind(pScreen);
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.window = ByteSwap32(rep.window);
        rep.tilOrSince = ByteSwap32(rep.tilOrSince);
        rep.idle = ByteSwap32(rep.idle);
        rep.eventMask = ByteSwap32(rep.eventMask);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcScreenSaverSelectInput(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xScreenSaverSelectInputReq>(client);
    if (!stuff)
        return BadLength;
    ScreenPtr pScreen;
    if (int rc = LookupSaverScreen(client, stuff->drawable, ACCESS_SET_ATTR, &pScreen))
        return rc;

    CARD32 mask = stuff->eventMask;
    if (GetEventMask(pScreen, client) == mask)
        return Success;
    ScreenSaverScreenPrivate *pPriv = MakeScreenPrivate(pScreen);
    if (!pPriv)
        return BadAlloc;
    ScreenSaverEvent **prev = &pPriv->events;
    while (*prev && (*prev)->client != client)
        prev = &(*prev)->next;
    ScreenSaverEvent *pEv = *prev;
    if (!mask) {
        if (pEv) {
            FreeResource(pEv->resource, SaverEventType);
            *prev = pEv->next;
            free(pEv);
        }
        CheckScreenPrivate(pScreen);
        return Success;
    }
    if (pEv) {
        pEv->mask = mask;
        return Success;
    }
    pEv = static_cast<ScreenSaverEvent *>(malloc(sizeof(ScreenSaverEvent)));
    if (!pEv) {
        CheckScreenPrivate(pScreen);
        return BadAlloc;
    }
    *pEv = {nullptr, client, pScreen, FakeClientID(client->index), mask};
    *prev = pEv;
    // A failure runs the delete function, which unlinks and frees the entry.
    if (!AddResource(pEv->resource, SaverEventType, pEv))
        return BadAlloc;
    return Success;
}

// The screen's depth and visual pair is one the screen offers (depth 0
// matching any depth).
bool AllowedVisual(ScreenPtr pScreen, int depth, VisualID visual)
{
    for (int i = 0; i < pScreen->numDepths; i++) {
        const DepthRec &d = pScreen->allowedDepths[i];
        if (depth && d.depth != depth)
            continue;
        for (int j = 0; j < d.numVids; j++)
            if (d.vids[j] == visual)
                return true;
    }
    return false;
}

// Looks up a pixmap for the saver window's background or border: of the
// window's depth and screen.
int LookupSaverPixmap(ClientPtr client, XID id, ScreenPtr pScreen, int depth, PixmapPtr *out)
{
    void *value;
    int rc = dixLookupResourceByType(&value, id, RT_PIXMAP, client, ACCESS_READ);
    if (rc != Success) {
        client->errorValue = id;
        return rc;
    }
    auto *pPixmap = static_cast<PixmapPtr>(value);
    if (pPixmap->drawable.depth != depth || pPixmap->drawable.pScreen != pScreen)
        return BadMatch;
    *out = pPixmap;
    return Success;
}

// Fills the new attributes from the request's mask and values; the pixmaps,
// cursor and colormap named are held apart from the values.
int ParseAttrValues(ClientPtr client, ScreenSaverAttr *pAttr, CARD32 reqMask,
                    std::span<const CARD32> in)
{
    ScreenPtr pScreen = pAttr->screen;
    WindowPtr root = pScreen->root;
    XID *out = pAttr->values;
    size_t next = 0;
    for (CARD32 rest = pAttr->mask; rest; rest &= rest - 1) {
        CARD32 bit = rest & (~rest + 1);
        // Override-redirect is always on; it takes a value only when given.
        XID v = (bit != CWOverrideRedirect || (reqMask & CWOverrideRedirect)) ? in[next++] : 0;
        switch (bit) {
        case CWBackPixmap:
            if (v == None || v == ParentRelative) {
                if (v == ParentRelative && pAttr->depth != root->drawable.depth)
                    return BadMatch;
                *out++ = v;
            } else {
                if (int rc = LookupSaverPixmap(client, v, pScreen, pAttr->depth,
                                               &pAttr->pBackgroundPixmap))
                    return rc;
                pAttr->pBackgroundPixmap->refcnt++;
                pAttr->mask &= ~(unsigned long)CWBackPixmap;
            }
            break;
        case CWBorderPixmap:
            if (v == CopyFromParent) {
                if (pAttr->depth != root->drawable.depth)
                    return BadMatch;
                *out++ = v;
            } else {
                if (int rc =
                        LookupSaverPixmap(client, v, pScreen, pAttr->depth, &pAttr->pBorderPixmap))
                    return rc;
                pAttr->pBorderPixmap->refcnt++;
                pAttr->mask &= ~(unsigned long)CWBorderPixmap;
            }
            break;
        case CWBackPixel:
        case CWBorderPixel:
        case CWBackingPlanes:
        case CWBackingPixel:
        case CWEventMask:
        case CWDontPropagate:
            *out++ = v;
            break;
        case CWBitGravity:
        case CWWinGravity:
            if (int rc = RequireValue(client, v <= StaticGravity, v))
                return rc;
            *out++ = v;
            break;
        case CWBackingStore:
            if (int rc = RequireValue(client, v <= Always, v))
                return rc;
            *out++ = v;
            break;
        case CWSaveUnder:
            if (int rc = RequireValue(client, v <= xTrue, v))
                return rc;
            *out++ = v;
            break;
        case CWOverrideRedirect:
            if (int rc = RequireValue(client, v <= xTrue, v))
                return rc;
            *out++ = xTrue;
            break;
        case CWColormap: {
            void *value;
            int rc = dixLookupResourceByType(&value, v, RT_COLORMAP, client, ACCESS_USE);
            if (rc != Success) {
                client->errorValue = v;
                return rc;
            }
            auto *pCmap = static_cast<ColormapPtr>(value);
            if (pCmap->pVisual->vid != pAttr->visual || pCmap->pScreen != pScreen)
                return BadMatch;
            pAttr->colormap = v;
            pAttr->mask &= ~(unsigned long)CWColormap;
            break;
        }
        case CWCursor:
            if (v == None) {
                *out++ = v;
            } else {
                void *value;
                int rc = dixLookupResourceByType(&value, v, RT_CURSOR, client, ACCESS_USE);
                if (rc != Success) {
                    client->errorValue = v;
                    return rc;
                }
                pAttr->pCursor = RefCursor(static_cast<CursorPtr>(value));
                pAttr->mask &= ~(unsigned long)CWCursor;
            }
            break;
        default:
            client->errorValue = reqMask;
            return BadValue;
        }
    }
    return Success;
}

int ScreenSaverSetAttributes(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xScreenSaverSetAttributesReq>(client);
    if (!stuff)
        return BadLength;
    ScreenPtr pScreen;
    int rc = LookupSaverScreen(client, stuff->drawable, ACCESS_SET_ATTR, &pScreen);
    if (rc != Success)
        return rc;
    WindowPtr pParent = pScreen->root;
    int nvalues = std::popcount(stuff->mask);
    if (client->req_len != (sizeof(xScreenSaverSetAttributesReq) >> 2) + (unsigned)nvalues)
        return BadLength;
    if (!stuff->width || !stuff->height) {
        client->errorValue = 0;
        return BadValue;
    }

    int c_class = stuff->c_class == CopyFromParent ? pParent->drawable.c_class : stuff->c_class;
    if (int rc2 = RequireValue(client, c_class == InputOutput || c_class == InputOnly, c_class))
        return rc2;
    if (c_class == InputOutput && pParent->drawable.c_class == InputOnly)
        return BadMatch;
    if (c_class == InputOnly && (stuff->borderWidth || stuff->depth))
        return BadMatch;
    int depth = stuff->depth;
    if (c_class == InputOutput && depth == 0)
        depth = pParent->drawable.depth;
    VisualID visual = stuff->visualID == CopyFromParent ? wVisual(pParent) : stuff->visualID;
    if ((visual != wVisual(pParent) || depth != pParent->drawable.depth) &&
        !AllowedVisual(pScreen, depth, visual))
        return BadMatch;
    if (c_class == InputOutput && !(stuff->mask & (CWBorderPixmap | CWBorderPixel)) &&
        depth != pParent->drawable.depth)
        return BadMatch;
    if (c_class == InputOutput && !(stuff->mask & CWColormap) &&
        (visual != wVisual(pParent) || !wColormap(pParent)))
        return BadMatch;

    ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen);
    if (pPriv && pPriv->attr && pPriv->attr->client != client)
        return BadAccess;
    if (!pPriv && !(pPriv = MakeScreenPrivate(pScreen)))
        return BadAlloc;

    auto *pAttr = static_cast<ScreenSaverAttr *>(calloc(1, sizeof(ScreenSaverAttr)));
    XID *values = static_cast<XID *>(calloc((size_t)nvalues + 1, sizeof(XID)));
    if (!pAttr || !values) {
        free(pAttr);
        free(values);
        CheckScreenPrivate(pScreen);
        return BadAlloc;
    }
    pAttr->screen = pScreen;
    pAttr->client = client;
    pAttr->x = stuff->x;
    pAttr->y = stuff->y;
    pAttr->width = stuff->width;
    pAttr->height = stuff->height;
    pAttr->borderWidth = stuff->borderWidth;
    pAttr->c_class = (unsigned char)c_class;
    pAttr->depth = (unsigned char)depth;
    pAttr->visual = visual;
    pAttr->colormap = None;
    pAttr->mask = stuff->mask | CWOverrideRedirect;
    pAttr->values = values;
    auto in = RequestData<xScreenSaverSetAttributesReq>(client);
    rc = ParseAttrValues(client, pAttr, stuff->mask,
                         {reinterpret_cast<const CARD32 *>(in.data()), (size_t)nvalues});
    if (rc != Success) {
        FreeAttrs(pAttr);
        CheckScreenPrivate(pScreen);
        return rc;
    }

    if (ScreenSaverAttr *old = pPriv->attr) {
        FreeResource(old->resource, SaverAttrType);
        FreeAttrs(old);
    }
    pPriv->attr = pAttr;
    pAttr->resource = FakeClientID(client->index);
    if (!AddResource(pAttr->resource, SaverAttrType, pAttr))
        return BadAlloc;
    return Success;
}

int ScreenSaverUnsetAttributes(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xScreenSaverUnsetAttributesReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    int rc = dixLookupDrawable(&pDraw, stuff->drawable, client, 0, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    ScreenPtr pScreen = pDraw->pScreen;
    ScreenSaverScreenPrivate *pPriv = GetScreenPrivate(pScreen);
    if (pPriv && pPriv->attr && pPriv->attr->client == client) {
        FreeResource(pPriv->attr->resource, SaverAttrType);
        FreeAttrs(pPriv->attr);
        pPriv->attr = nullptr;
        CheckScreenPrivate(pScreen);
    }
    return Success;
}

// The value word of mask bit `bit` among the request's values.
int ValueIndex(CARD32 mask, CARD32 bit) { return std::popcount(mask & (bit - 1)); }

// Under XINERAMA the attributes go to every screen's copy of the drawable,
// with that screen's pixmaps, colormap and visual, last screen first; the
// answer is screen 0's.
int ProcScreenSaverSetAttributes(ClientPtr client)
{
    if (noPanoramiXExtension)
        return ScreenSaverSetAttributes(client);
    auto *stuff = RequestAtLeastSize<xScreenSaverSetAttributesReq>(client);
    if (!stuff)
        return BadLength;
    PanoramiXRes *draw;
    int rc = dixLookupResourceByClass(reinterpret_cast<void **>(&draw), stuff->drawable,
                                      XRC_DRAWABLE, client, ACCESS_WRITE);
    if (rc != Success)
        return rc == BadValue ? BadDrawable : rc;
    int nvalues = std::popcount(stuff->mask);
    if (client->req_len != (sizeof(xScreenSaverSetAttributesReq) >> 2) + (unsigned)nvalues)
        return BadLength;
    auto *values = reinterpret_cast<CARD32 *>(stuff + 1);

    PanoramiXRes *backPix = nullptr, *bordPix = nullptr, *cmap = nullptr;
    int pback = -1, pbord = -1, pcmap = -1;
    // The shared resource a value names, unless it is one of the values
    // that name none.
    auto lookup = [&](Mask bit, RESTYPE type, XID none1, XID none2, int *index,
                      PanoramiXRes **res) {
        if (!(stuff->mask & bit))
            return Success;
        *index = ValueIndex(stuff->mask, bit);
        XID id = values[*index];
        if (id == none1 || id == none2)
            return Success;
        return dixLookupResourceByType(reinterpret_cast<void **>(res), id, type, client,
                                       ACCESS_READ);
    };
    if ((rc = lookup(CWBackPixmap, XRT_PIXMAP, None, ParentRelative, &pback, &backPix)) ||
        (rc = lookup(CWBorderPixmap, XRT_PIXMAP, CopyFromParent, CopyFromParent, &pbord,
                     &bordPix)) ||
        (rc = lookup(CWColormap, XRT_COLORMAP, None, None, &pcmap, &cmap)))
        return rc;
    VisualID orig_visual = stuff->visualID;
    int result = Success;
    int i;
    FOR_NSCREENS_BACKWARD(i)
    {
        stuff->drawable = draw->info[i].id;
        if (backPix)
            values[pback] = backPix->info[i].id;
        if (bordPix)
            values[pbord] = bordPix->info[i].id;
        if (cmap)
            values[pcmap] = cmap->info[i].id;
        if (orig_visual != CopyFromParent)
            stuff->visualID = PanoramiXTranslateVisualID(i, orig_visual);
        result = ScreenSaverSetAttributes(client);
    }
    return result;
}

int ProcScreenSaverUnsetAttributes(ClientPtr client)
{
    if (noPanoramiXExtension)
        return ScreenSaverUnsetAttributes(client);
    auto *stuff = RequestSizeMatch<xScreenSaverUnsetAttributesReq>(client);
    if (!stuff)
        return BadLength;
    PanoramiXRes *draw;
    int rc = dixLookupResourceByClass(reinterpret_cast<void **>(&draw), stuff->drawable,
                                      XRC_DRAWABLE, client, ACCESS_WRITE);
    if (rc != Success)
        return rc == BadValue ? BadDrawable : rc;
    for (int i = PanoramiXNumScreens - 1; i > 0; i--) {
        stuff->drawable = draw->info[i].id;
        ScreenSaverUnsetAttributes(client);
    }
    stuff->drawable = draw->info[0].id;
    return ScreenSaverUnsetAttributes(client);
}

int ProcScreenSaverSuspend(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xScreenSaverSuspendReq>(client);
    if (!stuff)
        return BadLength;
    ScreenSaverSuspension *this_ = suspendingClients;
    while (this_ && this_->pClient != client)
        this_ = this_->next;
    if (this_) {
        if (stuff->suspend == 1)
            this_->count++;
        else if (--this_->count == 0)
            FreeResource(this_->clientResource, RT_NONE);
        return Success;
    }
    if (stuff->suspend == 0)
        return Success;
    this_ = static_cast<ScreenSaverSuspension *>(malloc(sizeof(ScreenSaverSuspension)));
    if (!this_)
        return BadAlloc;
    *this_ = {nullptr, client, FakeClientID(client->index), 1};
    ScreenSaverSuspension **tail = &suspendingClients;
    while (*tail)
        tail = &(*tail)->next;
    *tail = this_;
    // A failure runs the delete function, which unlinks and frees it.
    if (!AddResource(this_->clientResource, SuspendType, this_))
        return BadAlloc;
    if (!screenSaverSuspended) {
        screenSaverSuspended = TRUE;
        FreeScreenSaverTimer();
    }
    return Success;
}

int ProcScreenSaverDispatch(ClientPtr client)
{
    switch (client->minorOp) {
    case X_ScreenSaverQueryVersion:
        return ProcScreenSaverQueryVersion(client);
    case X_ScreenSaverQueryInfo:
        return ProcScreenSaverQueryInfo(client);
    case X_ScreenSaverSelectInput:
        return ProcScreenSaverSelectInput(client);
    case X_ScreenSaverSetAttributes:
        return ProcScreenSaverSetAttributes(client);
    case X_ScreenSaverUnsetAttributes:
        return ProcScreenSaverUnsetAttributes(client);
    case X_ScreenSaverSuspend:
        return ProcScreenSaverSuspend(client);
    default:
        return BadRequest;
    }
}

// Swaps the length, checks it, swaps the fields and runs the native
// handler.
int SProcScreenSaverDispatch(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    switch (client->minorOp) {
    case X_ScreenSaverQueryVersion:
        if (!RequestSizeMatch<xScreenSaverQueryVersionReq>(client))
            return BadLength;
        break;
    case X_ScreenSaverQueryInfo: {
        auto *stuff = RequestSizeMatch<xScreenSaverQueryInfoReq>(client);
        if (!stuff)
            return BadLength;
        stuff->drawable = ByteSwap32(stuff->drawable);
        break;
    }
    case X_ScreenSaverSelectInput: {
        auto *stuff = RequestSizeMatch<xScreenSaverSelectInputReq>(client);
        if (!stuff)
            return BadLength;
        stuff->drawable = ByteSwap32(stuff->drawable);
        stuff->eventMask = ByteSwap32(stuff->eventMask);
        break;
    }
    case X_ScreenSaverSetAttributes: {
        auto *stuff = RequestAtLeastSize<xScreenSaverSetAttributesReq>(client);
        if (!stuff)
            return BadLength;
        stuff->drawable = ByteSwap32(stuff->drawable);
        stuff->x = (INT16)ByteSwap16((CARD16)stuff->x);
        stuff->y = (INT16)ByteSwap16((CARD16)stuff->y);
        stuff->width = ByteSwap16(stuff->width);
        stuff->height = ByteSwap16(stuff->height);
        stuff->borderWidth = ByteSwap16(stuff->borderWidth);
        stuff->visualID = ByteSwap32(stuff->visualID);
        stuff->mask = ByteSwap32(stuff->mask);
        // Every value word the request carries, whatever the mask says.
        auto data = RequestData<xScreenSaverSetAttributesReq>(client);
        auto *words = reinterpret_cast<CARD32 *>(data.data());
        for (size_t i = 0; i < data.size() / 4; i++)
            words[i] = ByteSwap32(words[i]);
        break;
    }
    case X_ScreenSaverUnsetAttributes: {
        auto *stuff = RequestSizeMatch<xScreenSaverUnsetAttributesReq>(client);
        if (!stuff)
            return BadLength;
        stuff->drawable = ByteSwap32(stuff->drawable);
        break;
    }
    case X_ScreenSaverSuspend: {
        auto *stuff = RequestSizeMatch<xScreenSaverSuspendReq>(client);
        if (!stuff)
            return BadLength;
        stuff->suspend = ByteSwap32(stuff->suspend);
        break;
    }
    default:
        return BadRequest;
    }
    return ProcScreenSaverDispatch(client);
}

}  // namespace

void ScreenSaverExtensionInit(void)
{
    if (!dixRegisterPrivateKey(&ScreenPrivateKeyRec, PRIVATE_SCREEN, 0))
        return;
    SaverAttrType = CreateNewResourceType(ScreenSaverFreeAttr, "SaverAttr");
    SaverEventType = CreateNewResourceType(ScreenSaverFreeEvents, "SaverEvent");
    SuspendType = CreateNewResourceType(ScreenSaverFreeSuspend, "SaverSuspend");
    suspendingClients = nullptr;
    for (int i = 0; i < screenInfo.numScreens; i++)
        SetScreenPrivate(screenInfo.screens[i], nullptr);
    if (!SaverAttrType || !SaverEventType || !SuspendType)
        return;
    ExtensionEntry *extEntry =
        AddExtension(ScreenSaverName, ScreenSaverNumberEvents, 0, ProcScreenSaverDispatch,
                     SProcScreenSaverDispatch, nullptr, StandardMinorOpcode);
    if (!extEntry)
        return;
    ScreenSaverEventBase = extEntry->eventBase;
    EventSwapVector[ScreenSaverEventBase] = SScreenSaverNotifyEvent;
}
