// XTEST: clients inject key, button and motion input through the XTEST
// slave devices, compare a window's cursor with one they name, and make
// themselves immune to server grabs. Also the client sleep service that
// delays a FakeInput until its time has come.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/XIproto.h>
#include <X11/extensions/xtestconst.h>
#include <X11/extensions/xtestproto.h>

#include "atom.h"
#include "byteorder.h"
#include "cursorstr.h"
#include "dix/neighbours.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "extension.h"
#include "extinit.h"
#include "inpututils.h"
#include "mipointer.h"
#include "os.h"
#include "resource.h"
#include "swaprep.h"
#include "windowstr.h"
#include "xkbsrv.h"
#include "xtest.h"
#include "extnsionst.h"
#include "eventstr.h"
#include "exglobals.h"

DeviceIntPtr xtestpointer = nullptr;
DeviceIntPtr xtestkeyboard = nullptr;

// ---- client sleep -----------------------------------------------------------

namespace {

// One sleeping client. Owned by its "ClientSleep" resource (in the client's
// id space), so the client's close-down frees it; linked on pPending,
// sorted by revive time, while it exists.
struct Sertafied {
    Sertafied *next;
    TimeStamp revive;
    ClientPtr pClient;
    XID id;
    ClientSleepNotifyProc notifyFunc;
    void *closure;
};

Sertafied *pPending = nullptr;
RESTYPE SertafiedResType = 0;
unsigned long SertafiedGeneration = 0;
bool BlockHandlerRegistered = false;

void ClientAwaken(ClientPtr client, void *)
{
    if (!client->clientGone)
        AttendClient(client);
}

int SertafiedDelete(void *value, XID)
{
    auto *pRequest = static_cast<Sertafied *>(value);
    for (Sertafied **prev = &pPending; *prev; prev = &(*prev)->next)
        if (*prev == pRequest) {
            *prev = pRequest->next;
            break;
        }
    if (pRequest->notifyFunc)
        pRequest->notifyFunc(pRequest->pClient, pRequest->closure);
    free(pRequest);
    return Success;
}

// The server time now, by the millisecond clock read afresh.
TimeStamp SleepNow()
{
    TimeStamp now;
    now.milliseconds = GetTimeInMillis();
    now.months = currentTime.months;
    if (now.milliseconds < currentTime.milliseconds)
        now.months++;
    return now;
}

// Frees the sleepers whose time has come (each release wakes its client);
// TRUE when any was released.
bool ReleaseDueSleepers(TimeStamp now)
{
    bool released = false;
    while (pPending && CompareTimeStamps(pPending->revive, now) <= 0) {
        released = true;
        FreeResource(pPending->id, RT_NONE);
    }
    return released;
}

void SertafiedBlockHandler(void *, struct timeval **wt, fd_set *)
{
    if (!pPending)
        return;
    TimeStamp now = SleepNow();
    if (ReleaseDueSleepers(now))
        AdjustWaitForDelay(wt, 0);
    if (pPending)
        AdjustWaitForDelay(wt, pPending->revive.milliseconds - now.milliseconds);
}

void SertafiedWakeupHandler(void *, int, fd_set *)
{
    if (pPending)
        ReleaseDueSleepers(SleepNow());
    if (!pPending) {
        RemoveBlockAndWakeupHandlers(SertafiedBlockHandler, SertafiedWakeupHandler, nullptr);
        BlockHandlerRegistered = false;
    }
}

}  // namespace

Bool ClientSleepUntil(ClientPtr client, const TimeStamp *revive, ClientSleepNotifyProc notifyFunc,
                      void *closure)
{
    if (SertafiedGeneration != serverGeneration) {
        SertafiedResType = CreateNewResourceType(SertafiedDelete, "ClientSleep");
        if (!SertafiedResType)
            return FALSE;
        SertafiedGeneration = serverGeneration;
        BlockHandlerRegistered = false;
    }
    auto *pRequest = static_cast<Sertafied *>(malloc(sizeof(Sertafied)));
    if (!pRequest)
        return FALSE;
    pRequest->next = nullptr;
    pRequest->pClient = client;
    pRequest->revive = *revive;
    pRequest->id = FakeClientID(client->index);
    pRequest->closure = closure;
    pRequest->notifyFunc = nullptr;
    if (!BlockHandlerRegistered) {
        if (!RegisterBlockAndWakeupHandlers(SertafiedBlockHandler, SertafiedWakeupHandler,
                                            nullptr)) {
            free(pRequest);
            return FALSE;
        }
        BlockHandlerRegistered = true;
    }
    // On failure AddResource runs the delete function, which frees the
    // record; with no notify function set yet nothing else happens.
    if (!AddResource(pRequest->id, SertafiedResType, pRequest))
        return FALSE;
    pRequest->notifyFunc = notifyFunc ? notifyFunc : ClientAwaken;
    // Behind every sleeper due at the same time or earlier.
    Sertafied **prev = &pPending;
    while (*prev && CompareTimeStamps((*prev)->revive, pRequest->revive) <= 0)
        prev = &(*prev)->next;
    pRequest->next = *prev;
    *prev = pRequest;
    IgnoreClient(client);
    return TRUE;
}

TimeStamp FakeInputReviveTime(TimeStamp now, CARD32 delay)
{
    if (delay > kMaxFakeInputDelay)
        delay = kMaxFakeInputDelay;
    TimeStamp revive = now;
    revive.milliseconds = now.milliseconds + delay;
    if (revive.milliseconds < now.milliseconds)
        revive.months++;
    return revive;
}

// ---- devices ----------------------------------------------------------------

namespace {

constexpr const char kXTestDeviceProperty[] = "XTEST Device";

Atom XTestDeviceAtom()
{
    return MakeAtom(kXTestDeviceProperty, sizeof(kXTestDeviceProperty) - 1, TRUE);
}

}  // namespace

int DeviceSetXTestProperty(DeviceIntPtr, Atom property, XIPropertyValuePtr, BOOL)
{
    if (property == XTestDeviceAtom())
        return BadAccess;
    return Success;
}

int AllocXTestDevice(ClientPtr client, const char *name, DeviceIntPtr *ptr, DeviceIntPtr *keybd,
                     DeviceIntPtr master_ptr, DeviceIntPtr master_keybd)
{
    char *xtestname = nullptr;
    if (asprintf(&xtestname, "%s XTEST", name) == -1)
        return BadAlloc;
    int retval =
        AllocDevicePair(client, xtestname, ptr, keybd, CorePointerProc, CoreKeyboardProc, FALSE);
    free(xtestname);
    if (retval != Success)
        return retval;

    // Known as test devices before their classes are made, so the pointer
    // gets no acceleration scheme.
    (*ptr)->xtest_master_id = master_ptr->id;
    (*keybd)->xtest_master_id = master_keybd->id;

    Atom prop = XTestDeviceAtom();
    for (DeviceIntPtr dev : {*ptr, *keybd}) {
        CARD8 one = 1;
        XIChangeDeviceProperty(dev, prop, XA_INTEGER, 8, PropModeReplace, 1, &one, FALSE);
        XISetDevicePropertyDeletable(dev, prop, FALSE);
        XIRegisterPropertyHandler(dev, DeviceSetXTestProperty, nullptr, nullptr);
    }
    return retval;
}

void InitXTestDevices(void)
{
    if (AllocXTestDevice(serverClient, "Virtual core", &xtestpointer, &xtestkeyboard,
                         inputInfo.pointer, inputInfo.keyboard) != Success)
        FatalError("Failed to allocate XTest devices");
    if (ActivateDevice(xtestpointer, TRUE) != Success ||
        ActivateDevice(xtestkeyboard, TRUE) != Success)
        FatalError("Failed to activate XTest core devices.");
    if (!EnableDevice(xtestpointer, TRUE) || !EnableDevice(xtestkeyboard, TRUE))
        FatalError("Failed to enable XTest core devices.");
    AttachDevice(nullptr, xtestpointer, inputInfo.pointer);
    AttachDevice(nullptr, xtestkeyboard, inputInfo.keyboard);
}

Bool IsXTestDevice(DeviceIntPtr dev, DeviceIntPtr master)
{
    if (IsMaster(dev))
        return FALSE;
    if (master)
        return dev->xtest_master_id == master->id;
    return dev->xtest_master_id != 0;
}

DeviceIntPtr GetXTestDevice(DeviceIntPtr master)
{
    for (DeviceIntPtr it = inputInfo.devices; it; it = it->next)
        if (IsXTestDevice(it, master))
            return it;
    return nullptr;
}

// ---- requests ---------------------------------------------------------------

namespace {

// The internal events of one FakeInput, reused by every request.
InternalEvent *xtest_evlist = nullptr;

// The types an injected proximity event is handled as (they share their
// numbers with core focus events, which are never injected).
constexpr int kProximityIn = 9;
constexpr int kProximityOut = 10;

// The input extension's device error; until that extension registers it
// has no code, and a failure must not go out as Success.
int DeviceError() { return BadDevice ? BadDevice : BadValue; }

int ProcXTestGetVersion(ClientPtr client)
{
    if (!RequestSizeMatch<xXTestGetVersionReq>(client))
        return BadLength;
    // The version the client sent does not change the answer.
    xXTestGetVersionReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.majorVersion = XTestMajorVersion;
    rep.minorVersion = XTestMinorVersion;
    if (client->swapped) {
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
        rep.minorVersion = ByteSwap16(rep.minorVersion);
    }
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcXTestCompareCursor(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXTestCompareCursorReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr ptr = PickPointer(client);
    WindowPtr pWin = nullptr;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (!ptr)
        return BadAccess;

    CursorPtr pCursor = nullptr;
    if (stuff->cursor == None) {
        pCursor = nullptr;
    } else if (stuff->cursor == XTestCurrentCursor) {
        pCursor = GetSpriteCursor(ptr);
    } else {
        void *found = nullptr;
        rc = dixLookupResourceByType(&found, stuff->cursor, RT_CURSOR, client, ACCESS_READ);
        if (rc != Success) {
            client->errorValue = stuff->cursor;
            return rc;
        }
        pCursor = static_cast<CursorPtr>(found);
    }

    xXTestCompareCursorReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.same = (wCursor(pWin) == pCursor);
    if (client->swapped)
        rep.sequenceNumber = ByteSwap16(rep.sequenceNumber);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcXTestGrabControl(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXTestGrabControlReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->impervious != xTrue && stuff->impervious != xFalse) {
        client->errorValue = stuff->impervious;
        return BadValue;
    }
    if (stuff->impervious)
        MakeClientGrabImpervious(client);
    else
        MakeClientGrabPervious(client);
    return Success;
}

// The number of wire events of a FakeInput, or -1 when its length is not
// a positive multiple of one event.
int FakeInputEventCount(ClientPtr client)
{
    auto *req = RequestAtLeastSize<xReq>(client);
    if (!req || req->length == 0 || req->length != client->req_len)
        return -1;
    int n = ((int)req->length << 2) - (int)sizeof(xReq);
    if (n <= 0 || n % (int)sizeof(xEvent) != 0)
        return -1;
    return n / (int)sizeof(xEvent);
}

xEvent *FakeInputEvents(ClientPtr client)
{
    return reinterpret_cast<xEvent *>(static_cast<uint8_t *>(client->requestBuffer) + sizeof(xReq));
}

// Swaps each event through the event swap table; BadValue (errorValue the
// type) for an event type that has no swapper.
int SwapFakeInputEvents(ClientPtr client, xEvent *events, int nev)
{
    for (int i = 0; i < nev; i++)
        if (int rc = SwapClientEvent(client, &events[i], &events[i]); rc != Success)
            return rc;
    return Success;
}

int ProcXTestFakeInput(ClientPtr client)
{
    int nev = FakeInputEventCount(client);
    if (nev < 0)
        return BadLength;
    xEvent *ev = FakeInputEvents(client);
    auto *stuff = static_cast<xXTestFakeInputReq *>(client->requestBuffer);

    UpdateCurrentTime();

    int type = ev->u.u.type & 0177;
    bool extension = type >= EXTENSION_EVENT_BASE;
    DeviceIntPtr dev = nullptr;
    int firstValuator = 0, numValuators = 0;
    int valuators[MAX_VALUATORS] = {0};
    int flags = 0;

    if (extension) {
        int id = stuff->deviceid & 0177;
        int rc = dixLookupDevice(&dev, id, client, ACCESS_WRITE);
        if (rc != Success || !dev) {
            client->errorValue = (XID)id;
            return rc != Success ? rc : BadValue;
        }
        int xitype = type - DeviceValuator;
        switch (xitype) {
        case XI_DeviceKeyPress:
        case XI_DeviceKeyRelease:
            if (!dev->key) {
                client->errorValue = ev->u.u.type;
                return BadValue;
            }
            break;
        case XI_DeviceButtonPress:
        case XI_DeviceButtonRelease:
            if (!dev->button) {
                client->errorValue = ev->u.u.type;
                return BadValue;
            }
            break;
        case XI_DeviceMotionNotify:
            if (!dev->valuator) {
                client->errorValue = ev->u.u.type;
                return BadValue;
            }
            break;
        case XI_ProximityIn:
        case XI_ProximityOut:
            if (!dev->proximity) {
                client->errorValue = ev->u.u.type;
                return BadValue;
            }
            break;
        default:
            client->errorValue = ev->u.u.type;
            return BadValue;
        }

        if (xitype == XI_DeviceMotionNotify) {
            // The axes come in the valuator events that follow.
            if (nev == 1)
                return BadLength;
            const auto *dv = reinterpret_cast<const deviceValuator *>(ev + 1);
            firstValuator = dv->first_valuator;
            if (firstValuator > dev->valuator->numAxes) {
                client->errorValue = ev->u.u.type;
                return BadValue;
            }
            flags = ev->u.u.detail == 0 ? EVGEN_ABSOLUTE : EVGEN_RELATIVE;
        } else {
            firstValuator = 0;
            flags = EVGEN_ABSOLUTE;
        }
        if (nev > 1 && !dev->valuator) {
            client->errorValue = (XID)firstValuator;
            return BadValue;
        }
        int base = firstValuator;
        for (int i = 1; i < nev; i++) {
            const auto *dv = reinterpret_cast<const deviceValuator *>(ev + i);
            if (dv->type != DeviceValuator) {
                client->errorValue = dv->type;
                return BadValue;
            }
            if (dv->first_valuator != base) {
                client->errorValue = dv->first_valuator;
                return BadValue;
            }
            int count = dv->num_valuators;
            if (count < 1 || count > 6) {
                client->errorValue = (XID)count;
                return BadValue;
            }
            if (firstValuator + numValuators + count > dev->valuator->numAxes) {
                client->errorValue = (XID)count;
                return BadValue;
            }
            const INT32 values[6] = {dv->valuator0, dv->valuator1, dv->valuator2,
                                     dv->valuator3, dv->valuator4, dv->valuator5};
            for (int j = 0; j < count; j++)
                valuators[base - firstValuator + j] = values[j];
            numValuators += count;
            base += count;
        }

        static constexpr int coreTypes[] = {
            0, KeyPress, KeyRelease,   ButtonPress,  ButtonRelease, MotionNotify,
            0, 0,        kProximityIn, kProximityOut};
        type = coreTypes[xitype];
    } else {
        if (nev != 1)
            return BadLength;
        switch (type) {
        case KeyPress:
        case KeyRelease:
            dev = PickKeyboard(client);
            break;
        case ButtonPress:
        case ButtonRelease:
            dev = PickPointer(client);
            break;
        case MotionNotify:
            dev = PickPointer(client);
            valuators[0] = ev->u.keyButtonPointer.rootX;
            valuators[1] = ev->u.keyButtonPointer.rootY;
            firstValuator = 0;
            numValuators = 2;
            flags = ev->u.u.detail == 0 ? EVGEN_ABSOLUTE | EVGEN_DESKTOP_COORDS : EVGEN_RELATIVE;
            break;
        default:
            client->errorValue = ev->u.u.type;
            return BadValue;
        }
        if (!dev)
            return BadAccess;
        // Injected input comes from the master's XTEST slave.
        dev = GetXTestDevice(dev);
        if (!dev)
            return BadAccess;
    }

    // A delay: sleep until then, and run the same request again without it.
    if (ev->u.keyButtonPointer.time) {
        TimeStamp activateTime = FakeInputReviveTime(currentTime, ev->u.keyButtonPointer.time);
        ev->u.keyButtonPointer.time = 0;
        if (client->swapped) {
            // Back to the client's byte order, for the second reading.
            if (SwapFakeInputEvents(client, ev, nev) != Success)
                return BadValue;
            stuff->length = ByteSwap16(stuff->length);
        }
        if (!ClientSleepUntil(client, &activateTime, nullptr, nullptr)) {
            if (client->swapped) {
                stuff->length = ByteSwap16(stuff->length);
                SwapFakeInputEvents(client, ev, nev);
            }
            return BadAlloc;
        }
        ResetCurrentRequest(client);
        client->sequence--;
        return Success;
    }

    switch (type) {
    case KeyPress:
    case KeyRelease: {
        if (!dev->key)
            return DeviceError();
        XkbDescPtr xkb = dev->key->xkbInfo ? dev->key->xkbInfo->desc : nullptr;
        int minKey = xkb ? xkb->min_key_code : 8;
        int maxKey = xkb ? xkb->max_key_code : 255;
        if (ev->u.u.detail < minKey || ev->u.u.detail > maxKey) {
            client->errorValue = ev->u.u.detail;
            return BadValue;
        }
        break;
    }
    case MotionNotify: {
        if (!dev->valuator)
            return DeviceError();
        WindowPtr root = nullptr;
        if (!extension && ev->u.keyButtonPointer.root != None) {
            int rc = dixLookupWindow(&root, ev->u.keyButtonPointer.root, client, ACCESS_GET_ATTR);
            if (rc != Success)
                return rc;
            if (root->parent) {
                client->errorValue = ev->u.keyButtonPointer.root;
                return BadValue;
            }
        } else {
            root = GetCurrentRootWindow(dev);
        }
        // Absolute positions on a screen other than the first are desktop
        // positions.
        if (root && (flags & EVGEN_ABSOLUTE) && numValuators > 0 && firstValuator <= 1) {
            ScreenPtr screen = root->drawable.pScreen;
            if (firstValuator == 0)
                valuators[0] += screen->x;
            if (firstValuator + numValuators > 1)
                valuators[1 - firstValuator] += screen->y;
        }
        if (ev->u.u.detail != xTrue && ev->u.u.detail != xFalse) {
            client->errorValue = ev->u.u.detail;
            return BadValue;
        }
        break;
    }
    case ButtonPress:
    case ButtonRelease:
        if (!dev->button)
            return DeviceError();
        if (!ev->u.u.detail || ev->u.u.detail > dev->button->numButtons) {
            client->errorValue = ev->u.u.detail;
            return BadValue;
        }
        break;
    default:
        break;
    }

    // Injected input wakes the display as device input does.
    if (screenIsSaved == SAVER_ON)
        dixSaveScreens(serverClient, SAVER_OFF, ScreenSaverReset);
    else if (DPMSPowerLevel != 0)
        SetScreenSaverTimer();
    if (DPMSPowerLevel != 0)
        DPMSSet(serverClient, 0);

    ValuatorMask mask;
    valuator_mask_set_range(&mask, firstValuator, numValuators, valuators);
    int nevents = 0;
    switch (type) {
    case MotionNotify:
        nevents = GetPointerEvents(xtest_evlist, dev, ET_Motion, 0, flags, &mask);
        break;
    case ButtonPress:
    case ButtonRelease:
        nevents = GetPointerEvents(xtest_evlist, dev,
                                   type == ButtonPress ? ET_ButtonPress : ET_ButtonRelease,
                                   ev->u.u.detail, flags, &mask);
        break;
    case KeyPress:
    case KeyRelease:
        nevents =
            GetKeyboardEvents(xtest_evlist, dev, type == KeyPress ? ET_KeyPress : ET_KeyRelease,
                              ev->u.u.detail, nullptr);
        break;
    default:
        break;
    }

    for (int i = 0; i < nevents; i++)
        mieqProcessDeviceEvent(dev, &xtest_evlist[i], miPointerGetScreen(inputInfo.pointer));
    if (type != KeyPress && type != KeyRelease)
        miPointerUpdateSprite(dev);
    return Success;
}

int ProcXTestDispatch(ClientPtr client)
{
    switch (client->minorOp) {
    case X_XTestGetVersion:
        return ProcXTestGetVersion(client);
    case X_XTestCompareCursor:
        return ProcXTestCompareCursor(client);
    case X_XTestFakeInput:
        return ProcXTestFakeInput(client);
    case X_XTestGrabControl:
        return ProcXTestGrabControl(client);
    default:
        return BadRequest;
    }
}

// Swaps the length, checks it, swaps the fields and runs the native
// handler.
int SProcXTestDispatch(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    switch (client->minorOp) {
    case X_XTestGetVersion: {
        auto *stuff = RequestSizeMatch<xXTestGetVersionReq>(client);
        if (!stuff)
            return BadLength;
        stuff->minorVersion = ByteSwap16(stuff->minorVersion);
        return ProcXTestGetVersion(client);
    }
    case X_XTestCompareCursor: {
        auto *stuff = RequestSizeMatch<xXTestCompareCursorReq>(client);
        if (!stuff)
            return BadLength;
        stuff->window = ByteSwap32(stuff->window);
        stuff->cursor = ByteSwap32(stuff->cursor);
        return ProcXTestCompareCursor(client);
    }
    case X_XTestFakeInput: {
        int nev = FakeInputEventCount(client);
        if (nev < 0)
            return BadLength;
        int rc = SwapFakeInputEvents(client, FakeInputEvents(client), nev);
        if (rc != Success)
            return rc;
        return ProcXTestFakeInput(client);
    }
    case X_XTestGrabControl:
        if (!RequestSizeMatch<xXTestGrabControlReq>(client))
            return BadLength;
        return ProcXTestGrabControl(client);
    default:
        return BadRequest;
    }
}

void XTestExtensionTearDown(ExtensionEntry *)
{
    FreeEventList(xtest_evlist, GetMaximumEventsNum());
    xtest_evlist = nullptr;
}

}  // namespace

void XTestExtensionInit(void)
{
    if (!AddExtension(XTestExtensionName, 0, 0, ProcXTestDispatch, SProcXTestDispatch,
                      XTestExtensionTearDown, StandardMinorOpcode))
        return;
    xtest_evlist = InitEventList(GetMaximumEventsNum());
}
