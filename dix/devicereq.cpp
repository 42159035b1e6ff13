// Core device requests (pointer mapping, pointer and keyboard controls,
// QueryKeymap) and the mapping helpers they share with the input
// extension: button-map checks and application with MappingNotify, and the
// release of held buttons and keys.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Xproto.h>

#include "dixaccess.h"
#include "dixevents.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "inpututils.h"
#include "swaprep.h"
#include "xkbsrv.h"
#include "dix/unbuilt.h"
#include "exglobals.h"
#include "windowstr.h"
#include "xace.h"

namespace {

// The client's keyboard or pointer, once the device-access hook lets the
// client read its attributes.
int PickReadableDevice(ClientPtr client, bool keyboard, DeviceIntPtr *out)
{
    DeviceIntPtr dev = keyboard ? PickKeyboard(client) : PickPointer(client);
    if (!dev)
        return BadImplementation;
    *out = dev;
    return XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_GET_ATTR);
}

// The device is the client's pointer or the keyboard paired with it.
bool ShouldNotify(ClientPtr client, DeviceIntPtr dev)
{
    DeviceIntPtr ptr = PickPointer(client);
    return ptr && (ptr == dev || GetMaster(ptr, PICK_MASTER_KBD) == dev);
}

void SendMappingNotify(DeviceIntPtr dev, int request, unsigned first, unsigned count)
{
    xEvent event;
    memset(&event, 0, sizeof(event));
    event.u.u.type = MappingNotify;
    event.u.mappingNotify.request = (CARD8)request;
    if (request == MappingKeyboard) {
        event.u.mappingNotify.firstKeyCode = (CARD8)first;
        event.u.mappingNotify.count = (CARD8)count;
    }
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr c = clients[i];
        if (c && c->clientState == ClientStateRunning && ShouldNotify(c, dev))
            WriteEventsToClient(c, 1, &event);
    }
}

}  // namespace

Bool BadDeviceMap(BYTE *buff, int length, unsigned low, unsigned high, XID *errval)
{
    for (int i = 0; i < length; i++) {
        if (buff[i] && (buff[i] < low || buff[i] > high)) {
            *errval = buff[i];
            return TRUE;
        }
    }
    return FALSE;
}

int ApplyPointerMapping(DeviceIntPtr dev, CARD8 *map, int len, ClientPtr client)
{
    if (!dev || !dev->button) {
        client->errorValue = dev ? dev->id : 0;
        return BadDevice;
    }
    int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_MANAGE);
    if (rc != Success) {
        client->errorValue = dev->id;
        return rc;
    }
    for (int i = 0; i < len && i + 1 < MAP_LENGTH; i++) {
        if (dev->button->map[i + 1] != map[i] && button_is_down(dev, i + 1, STATE_PROCESSED))
            return MappingBusy;
    }
    for (int i = 0; i < len && i + 1 < MAP_LENGTH; i++)
        dev->button->map[i + 1] = map[i];
    SendMappingNotify(dev, MappingPointer, 0, 0);
    return Success;
}

void ReleaseButtonsAndKeys(DeviceIntPtr dev)
{
    InternalEvent *eventlist = InitEventList(GetMaximumEventsNum());
    if (!eventlist)
        return;
    ButtonClassPtr b = dev->button;
    KeyClassPtr k = dev->key;
    for (int i = 1; b && i <= b->numButtons; i++) {
        if (BitIsOn(b->down, i)) {
            int n = GetPointerEvents(eventlist, dev, ButtonRelease, i, 0, nullptr);
            for (int j = 0; j < n; j++)
                mieqProcessDeviceEvent(dev, &eventlist[j], nullptr);
        }
    }
    for (int i = 0; k && i < MAP_LENGTH; i++) {
        if (BitIsOn(k->down, i)) {
            int n = GetKeyboardEvents(eventlist, dev, KeyRelease, i, nullptr);
            for (int j = 0; j < n; j++)
                mieqProcessDeviceEvent(dev, &eventlist[j], nullptr);
        }
    }
    FreeEventList(eventlist, GetMaximumEventsNum());
}

void NoteLedState(DeviceIntPtr keybd, int led, Bool on)
{
    if (!keybd->kbdfeed || led < 1 || led > 32)
        return;
    if (on)
        keybd->kbdfeed->ctrl.leds |= ((Leds)1 << (led - 1));
    else
        keybd->kbdfeed->ctrl.leds &= ~((Leds)1 << (led - 1));
}

int ProcGetPointerMapping(ClientPtr client)
{
    if (!RequestSizeMatch<xReq>(client))
        return BadLength;
    DeviceIntPtr ptr = nullptr;
    int rc = PickReadableDevice(client, false, &ptr);
    if (rc != Success)
        return rc;
    int nElts = ptr->button ? ptr->button->numButtons : 0;
    xGetPointerMappingReply rep{};
    rep.type = X_Reply;
    rep.nElts = (CARD8)nElts;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)((nElts + 3) / 4);
    WriteReplyToClient(client, sizeof(rep), &rep);
    if (nElts) {
        CARD8 buf[MAP_LENGTH + 3] = {};
        memcpy(buf, &ptr->button->map[1], (size_t)nElts);
        WriteToClient(client, 4 * (int)rep.length, buf);
    }
    return Success;
}

int ProcSetPointerMapping(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSetPointerMappingReq>(client);
    if (!stuff)
        return BadLength;
    if (client->req_len != (sizeof(xSetPointerMappingReq) + stuff->nElts + 3) / 4)
        return BadLength;
    DeviceIntPtr ptr = PickPointer(client);
    if (!ptr)
        return BadImplementation;
    int nButtons = ptr->button ? ptr->button->numButtons : 0;
    if (stuff->nElts != nButtons) {
        client->errorValue = stuff->nElts;
        return BadValue;
    }
    auto *map = reinterpret_cast<CARD8 *>(&stuff[1]);
    bool seen[256] = {};
    for (int i = 0; i < stuff->nElts; i++) {
        if (map[i] && seen[map[i]]) {
            client->errorValue = map[i];
            return BadValue;
        }
        seen[map[i]] = true;
    }
    int rc = ApplyPointerMapping(ptr, map, stuff->nElts, client);
    if (rc != Success && rc != MappingBusy)
        return rc;
    xSetPointerMappingReply rep{};
    rep.type = X_Reply;
    rep.success = rc == MappingBusy ? MappingBusy : MappingSuccess;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcGetPointerControl(ClientPtr client)
{
    if (!RequestSizeMatch<xReq>(client))
        return BadLength;
    DeviceIntPtr ptr = nullptr;
    int rc = PickReadableDevice(client, false, &ptr);
    if (rc != Success)
        return rc;
    const PtrCtrl &ctrl = ptr->ptrfeed ? ptr->ptrfeed->ctrl : defaultPointerControl;
    xGetPointerControlReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.accelNumerator = (CARD16)ctrl.num;
    rep.accelDenominator = (CARD16)ctrl.den;
    rep.threshold = (CARD16)ctrl.threshold;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcChangePointerControl(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xChangePointerControlReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr ptr = PickPointer(client);
    if (!ptr)
        return BadImplementation;
    if (!ptr->ptrfeed)
        return BadMatch;
    PtrCtrl ctrl = ptr->ptrfeed->ctrl;
    if (stuff->doAccel != xTrue && stuff->doAccel != xFalse) {
        client->errorValue = stuff->doAccel;
        return BadValue;
    }
    if (stuff->doThresh != xTrue && stuff->doThresh != xFalse) {
        client->errorValue = stuff->doThresh;
        return BadValue;
    }
    if (stuff->doAccel) {
        if (stuff->accelNum == -1) {
            ctrl.num = defaultPointerControl.num;
        } else if (stuff->accelNum < 0) {
            client->errorValue = (XID)stuff->accelNum;
            return BadValue;
        } else {
            ctrl.num = stuff->accelNum;
        }
        if (stuff->accelDenum == -1) {
            ctrl.den = defaultPointerControl.den;
        } else if (stuff->accelDenum <= 0) {
            client->errorValue = (XID)stuff->accelDenum;
            return BadValue;
        } else {
            ctrl.den = stuff->accelDenum;
        }
    }
    if (stuff->doThresh) {
        if (stuff->threshold == -1) {
            ctrl.threshold = defaultPointerControl.threshold;
        } else if (stuff->threshold < 0) {
            client->errorValue = (XID)stuff->threshold;
            return BadValue;
        } else {
            ctrl.threshold = stuff->threshold;
        }
    }
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if ((dev == ptr || (!IsMaster(dev) && GetMaster(dev, PICK_MASTER_PTR) == ptr)) &&
            dev->ptrfeed) {
            int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_MANAGE);
            if (rc != Success)
                return rc;
        }
    }
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next)
        if ((dev == ptr || (!IsMaster(dev) && GetMaster(dev, PICK_MASTER_PTR) == ptr)) &&
            dev->ptrfeed)
            dev->ptrfeed->ctrl = ctrl;
    return Success;
}

int ProcGetKeyboardControl(ClientPtr client)
{
    if (!RequestSizeMatch<xReq>(client))
        return BadLength;
    DeviceIntPtr kbd = nullptr;
    int rc = PickReadableDevice(client, true, &kbd);
    if (rc != Success)
        return rc;
    const KeybdCtrl &ctrl = kbd->kbdfeed ? kbd->kbdfeed->ctrl : defaultKeyboardControl;
    xGetKeyboardControlReply rep{};
    rep.type = X_Reply;
    rep.length = 5;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.globalAutoRepeat = (BOOL)ctrl.autoRepeat;
    rep.ledMask = (CARD32)ctrl.leds;
    rep.keyClickPercent = (CARD8)ctrl.click;
    rep.bellPercent = (CARD8)ctrl.bell;
    rep.bellPitch = (CARD16)ctrl.bell_pitch;
    rep.bellDuration = (CARD16)ctrl.bell_duration;
    memcpy(rep.map, ctrl.autoRepeats, sizeof(rep.map));
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcQueryKeymap(ClientPtr client)
{
    if (!RequestSizeMatch<xReq>(client))
        return BadLength;
    DeviceIntPtr kbd = PickKeyboard(client);
    xQueryKeymapReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 2;
    if (kbd) {
        int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, kbd, ACCESS_READ);
        if (rc != Success && rc != BadAccess)
            return rc;
        if (rc == Success && kbd->key)
            memcpy(rep.map, kbd->key->down, sizeof(rep.map));
    }
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcGetMotionEvents(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetMotionEventsReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin = nullptr;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    DeviceIntPtr mouse = PickPointer(client);
    if (!mouse)
        return BadImplementation;
    rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, mouse, ACCESS_READ);
    if (rc != Success)
        return rc;
    if (mouse->valuator && mouse->valuator->motionHintWindow)
        MaybeStopHint(mouse, client);
    xGetMotionEventsReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    xTimecoord *coords = nullptr;
    int nEvents = 0;
    TimeStamp start = ClientTimeToServerTime(stuff->start);
    TimeStamp stop = ClientTimeToServerTime(stuff->stop);
    if (CompareTimeStamps(start, stop) != LATER && CompareTimeStamps(start, currentTime) != LATER &&
        mouse->valuator && mouse->valuator->numMotionEvents) {
        if (CompareTimeStamps(stop, currentTime) == LATER)
            stop = currentTime;
        int count = GetMotionHistory(mouse, &coords, start.milliseconds, stop.milliseconds,
                                     pWin->drawable.pScreen, TRUE);
        int xmin = pWin->drawable.x - (int)pWin->borderWidth;
        int xmax = pWin->drawable.x + (int)pWin->drawable.width + (int)pWin->borderWidth;
        int ymin = pWin->drawable.y - (int)pWin->borderWidth;
        int ymax = pWin->drawable.y + (int)pWin->drawable.height + (int)pWin->borderWidth;
        for (int i = 0; i < count; i++) {
            if (coords[i].x >= xmin && coords[i].x < xmax && coords[i].y >= ymin &&
                coords[i].y < ymax) {
                coords[nEvents].time = coords[i].time;
                coords[nEvents].x = (INT16)(coords[i].x - pWin->drawable.x);
                coords[nEvents].y = (INT16)(coords[i].y - pWin->drawable.y);
                nEvents++;
            }
        }
    }
    rep.length = (CARD32)nEvents * (sizeof(xTimecoord) >> 2);
    rep.nEvents = (CARD32)nEvents;
    WriteReplyToClient(client, sizeof(rep), &rep);
    if (nEvents) {
        if (client->swapped) {
            for (int i = 0; i < nEvents; i++) {
                coords[i].time = __builtin_bswap32(coords[i].time);
                coords[i].x = (INT16)__builtin_bswap16((uint16_t)coords[i].x);
                coords[i].y = (INT16)__builtin_bswap16((uint16_t)coords[i].y);
            }
        }
        WriteToClient(client, nEvents * (int)sizeof(xTimecoord), coords);
    }
    free(coords);
    return Success;
}

// ---- keyboard mapping (read side) ---------------------------------------------------------

int ProcGetKeyboardMapping(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetKeyboardMappingReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr kbd = nullptr;
    int rc = PickReadableDevice(client, true, &kbd);
    if (rc != Success)
        return rc;
    XkbDescPtr xkb = kbd->key && kbd->key->xkbInfo ? kbd->key->xkbInfo->desc : nullptr;
    if (!xkb)
        return BadMatch;
    if (stuff->firstKeyCode < xkb->min_key_code || stuff->firstKeyCode > xkb->max_key_code) {
        client->errorValue = stuff->firstKeyCode;
        return BadValue;
    }
    if ((int)stuff->firstKeyCode + (int)stuff->count > (int)xkb->max_key_code + 1) {
        client->errorValue = stuff->count;
        return BadValue;
    }
    KeySymsPtr syms = XkbGetCoreMap(kbd);
    if (!syms)
        return BadAlloc;
    int width = syms->mapWidth;
    xGetKeyboardMappingReply rep{};
    rep.type = X_Reply;
    rep.keySymsPerKeyCode = (CARD8)width;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)(width * stuff->count);  // one word per keysym
    WriteReplyToClient(client, sizeof(rep), &rep);
    if (stuff->count) {
        // The wire's keysyms are 32-bit words; the table holds KeySym values.
        size_t n = (size_t)width * stuff->count;
        auto *words = static_cast<CARD32 *>(malloc(n * sizeof(CARD32)));
        if (!words) {
            free(syms->map);
            free(syms);
            return BadAlloc;
        }
        const KeySym *from = &syms->map[(size_t)(stuff->firstKeyCode - syms->minKeyCode) * width];
        for (size_t i = 0; i < n; i++)
            words[i] = (CARD32)from[i];
        client->pSwapReplyFunc = Swap32Write;
        WriteSwappedDataToClient(client, (int)(n * sizeof(CARD32)), words);
        free(words);
    }
    free(syms->map);
    free(syms);
    return Success;
}

int ProcGetModifierMapping(ClientPtr client)
{
    if (!RequestSizeMatch<xReq>(client))
        return BadLength;
    DeviceIntPtr kbd = nullptr;
    int rc = PickReadableDevice(client, true, &kbd);
    if (rc != Success)
        return rc;
    XkbDescPtr xkb = kbd->key && kbd->key->xkbInfo ? kbd->key->xkbInfo->desc : nullptr;
    if (!kbd->key)
        return BadMatch;
    // Each modifier's keycodes (8..255) in ascending order, rows padded with 0.
    int count[8] = {};
    const unsigned char *modmap = xkb && xkb->map ? xkb->map->modmap : nullptr;
    if (modmap)
        for (int key = 8; key < 256; key++)
            for (int m = 0; m < 8; m++)
                if (modmap[key] & (1 << m))
                    count[m]++;
    int max = 0;
    for (int m = 0; m < 8; m++)
        max = count[m] > max ? count[m] : max;
    std::vector<KeyCode> keys((size_t)8 * max, 0);
    int filled[8] = {};
    if (modmap)
        for (int key = 8; key < 256; key++)
            for (int m = 0; m < 8; m++)
                if (modmap[key] & (1 << m))
                    keys[(size_t)m * max + filled[m]++] = (KeyCode)key;
    xGetModifierMappingReply rep{};
    rep.type = X_Reply;
    rep.numKeyPerModifier = (CARD8)max;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)(max * 2);  // 8 * max bytes
    WriteReplyToClient(client, sizeof(rep), &rep);
    if (max)
        WriteToClient(client, 8 * max, keys.data());
    return Success;
}
