// Core device requests (keyboard and modifier mappings, pointer mapping,
// pointer and keyboard controls, Bell, QueryKeymap, motion history) and the
// mapping helpers they share with the input extension: modifier-map and
// button-map checks and application with MappingNotify, and the release of
// held buttons and keys.
#include <algorithm>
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
#include "dix/neighbours.h"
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
    if (DeviceMappingNotify) {
        deviceMappingNotify dmn;
        memset(&dmn, 0, sizeof(dmn));
        dmn.type = (BYTE)DeviceMappingNotify;
        dmn.deviceid = (CARD8)dev->id;
        dmn.request = MappingPointer;
        dmn.time = GetTimeInMillis();
        SendEventToAllWindows(dev, DeviceMappingNotifyMask, reinterpret_cast<xEvent *>(&dmn), 1);
    }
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

void RecalculateMasterButtons(DeviceIntPtr slave)
{
    if (IsMaster(slave) || !slave->button)
        return;
    DeviceIntPtr master = GetMaster(slave, PICK_MASTER_PTR);
    if (!master)
        return;
    int maxbuttons = 0;
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if (IsMaster(dev) || !dev->button || GetMaster(dev, PICK_MASTER_PTR) != master)
            continue;
        maxbuttons = std::max(maxbuttons, (int)dev->button->numButtons);
    }
    if (!master->button || master->button->numButtons == maxbuttons)
        return;
    master->button->numButtons = (CARD8)maxbuttons;
    DeviceChangedEvent event;
    memset(&event, 0, sizeof(event));
    event.header = ET_Internal;
    event.type = ET_DeviceChanged;
    event.length = sizeof(DeviceChangedEvent);
    event.time = GetTimeInMillis();
    event.deviceid = master->id;
    event.flags = CLASSCHG_POINTER_EVENT | CLASSCHG_DEVICE_CHANGE;
    event.buttons.num_buttons = maxbuttons;
    memcpy(event.buttons.names, master->button->labels, (size_t)maxbuttons * sizeof(Atom));
    if (ValuatorClassPtr v = master->valuator) {
        event.num_valuators = v->numAxes;
        for (int i = 0; i < v->numAxes && i < MAX_VALUATORS; i++) {
            event.valuators[i].min = (uint32_t)v->axes[i].min_value;
            event.valuators[i].max = (uint32_t)v->axes[i].max_value;
            event.valuators[i].resolution = (uint32_t)v->axes[i].resolution;
            event.valuators[i].mode = v->axes[i].mode;
            event.valuators[i].name = v->axes[i].label;
        }
    }
    if (master->key && master->key->xkbInfo) {
        event.keys.min_keycode = master->key->xkbInfo->desc->min_key_code;
        event.keys.max_keycode = master->key->xkbInfo->desc->max_key_code;
    }
    XISendDeviceChangedEvent(master, &event);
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
    // The reply is swapped in place for a byte-swapped client: the data's
    // size comes from the count, not from rep.
    WriteReplyToClient(client, sizeof(rep), &rep);
    if (nElts) {
        CARD8 buf[MAP_LENGTH + 3] = {};
        memcpy(buf, &ptr->button->map[1], (size_t)nElts);
        WriteToClient(client, 4 * ((nElts + 3) / 4), buf);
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

// ---- modifier map ------------------------------------------------------------------------

namespace {

// The device is a slave attached to the master keyboard kbd.
bool IsAttachedKeyboardSlave(DeviceIntPtr dev, DeviceIntPtr kbd)
{
    return dev != kbd && !IsMaster(dev) && GetMaster(dev, PICK_MASTER_KBD) == kbd;
}

XkbDescPtr KeymapOf(DeviceIntPtr dev)
{
    return dev->key && dev->key->xkbInfo ? dev->key->xkbInfo->desc : nullptr;
}

// The slave's keysyms agree with the master's for every key the new map
// gives a modifier, over the shorter of the two lists.
bool SameKeysymsForModmap(XkbDescPtr a, XkbDescPtr b, const CARD8 *modmap)
{
    for (int key = a->min_key_code; key <= a->max_key_code; key++) {
        if (!modmap[key])
            continue;
        int na = XkbKeyNumSyms(a, key), nb = XkbKeyNumSyms(b, key);
        if (!na || !nb)
            continue;
        if (memcmp(XkbKeySymsPtr(a, key), XkbKeySymsPtr(b, key),
                   (size_t)std::min(na, nb) * sizeof(KeySym)) != 0)
            return false;
    }
    return true;
}

}  // namespace

int check_modmap_change(ClientPtr client, DeviceIntPtr dev, const CARD8 *modmap)
{
    int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    XkbDescPtr xkb = KeymapOf(dev);
    if (!xkb)
        return BadMatch;
    for (int key = 0; key < MAP_LENGTH; key++) {
        if (!modmap[key])
            continue;
        if (key < xkb->min_key_code || key > xkb->max_key_code) {
            client->errorValue = (XID)key;
            return -1;
        }
        if (!LegalModifier((unsigned)key, dev)) {
            client->errorValue = (XID)key;
            return MappingFailed;
        }
        if (key_is_down(dev, key, STATE_PROCESSED | STATE_POSTED)) {
            client->errorValue = (XID)key;
            return MappingBusy;
        }
    }
    // A modifier key that is down may not lose its modifier either.
    const unsigned char *current = xkb->map ? xkb->map->modmap : nullptr;
    for (int key = xkb->min_key_code; current && key <= xkb->max_key_code; key++) {
        if (current[key] && key_is_down(dev, key, STATE_PROCESSED | STATE_POSTED)) {
            client->errorValue = (XID)key;
            return MappingBusy;
        }
    }
    return Success;
}

int change_modmap(ClientPtr client, DeviceIntPtr dev, KeyCode *modkeymap, int max_keys_per_mod)
{
    CARD8 modmap[MAP_LENGTH] = {};
    for (int i = 0; i < 8 * max_keys_per_mod; i++) {
        KeyCode key = modkeymap[i];
        if (!key)
            continue;
        if (modmap[key]) {
            client->errorValue = key;
            return BadValue;
        }
        modmap[key] = (CARD8)(1 << (i / max_keys_per_mod));
    }
    int rc = check_modmap_change(client, dev, modmap);
    if (rc != Success)
        return rc;
    XkbApplyMappingChange(dev, nullptr, 0, 0, modmap, serverClient);
    if (!IsMaster(dev)) {
        DeviceIntPtr master = GetMaster(dev, PICK_MASTER_KBD);
        if (master && master->lastSlave == dev &&
            check_modmap_change(client, master, modmap) == Success)
            XkbApplyMappingChange(master, nullptr, 0, 0, modmap, serverClient);
        return Success;
    }
    XkbDescPtr mxkb = KeymapOf(dev);
    for (DeviceIntPtr tmp = inputInfo.devices; tmp; tmp = tmp->next) {
        if (!tmp->enabled || !IsAttachedKeyboardSlave(tmp, dev))
            continue;
        XkbDescPtr sxkb = KeymapOf(tmp);
        if (!sxkb || sxkb->min_key_code != mxkb->min_key_code ||
            sxkb->max_key_code != mxkb->max_key_code || !SameKeysymsForModmap(mxkb, sxkb, modmap))
            continue;
        if (check_modmap_change(client, tmp, modmap) == Success)
            XkbApplyMappingChange(tmp, nullptr, 0, 0, modmap, serverClient);
    }
    return Success;
}

int generate_modkeymap(ClientPtr client, DeviceIntPtr dev, KeyCode **modkeymap_out,
                       int *max_keys_per_mod_out)
{
    int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    if (!dev->key)
        return BadMatch;
    XkbDescPtr xkb = KeymapOf(dev);
    const unsigned char *modmap = xkb && xkb->map ? xkb->map->modmap : nullptr;
    int count[8] = {};
    for (int key = 8; modmap && key <= xkb->max_key_code; key++)
        for (int m = 0; m < 8; m++)
            if (modmap[key] & (1 << m))
                count[m]++;
    int max = *std::max_element(count, count + 8);
    KeyCode *keys = nullptr;
    if (max) {
        keys = static_cast<KeyCode *>(calloc((size_t)8 * max, sizeof(KeyCode)));
        if (!keys)
            return BadAlloc;
        int filled[8] = {};
        for (int key = 8; key <= xkb->max_key_code; key++)
            for (int m = 0; m < 8; m++)
                if (modmap[key] & (1 << m))
                    keys[m * max + filled[m]++] = (KeyCode)key;
    }
    *modkeymap_out = keys;
    *max_keys_per_mod_out = max;
    return Success;
}

int ProcGetModifierMapping(ClientPtr client)
{
    if (!RequestSizeMatch<xReq>(client))
        return BadLength;
    DeviceIntPtr kbd = PickKeyboard(client);
    if (!kbd)
        return BadImplementation;
    KeyCode *keys = nullptr;
    int max = 0;
    int rc = generate_modkeymap(client, kbd, &keys, &max);
    if (rc != Success)
        return rc;
    xGetModifierMappingReply rep{};
    rep.type = X_Reply;
    rep.numKeyPerModifier = (CARD8)max;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)(max * 2);  // 8 * max bytes
    WriteReplyToClient(client, sizeof(rep), &rep);
    if (max)
        WriteToClient(client, 8 * max, keys);
    free(keys);
    return Success;
}

int ProcSetModifierMapping(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSetModifierMappingReq>(client);
    if (!stuff)
        return BadLength;
    if (client->req_len !=
        ((unsigned)stuff->numKeyPerModifier << 1) + bytes_to_int32(sizeof(xSetModifierMappingReq)))
        return BadLength;
    DeviceIntPtr kbd = PickKeyboard(client);
    if (!kbd)
        return BadImplementation;
    int rc = change_modmap(client, kbd, reinterpret_cast<KeyCode *>(&stuff[1]),
                           stuff->numKeyPerModifier);
    if (rc == MappingFailed || rc == -1)
        return BadValue;
    if (rc != Success && rc != MappingBusy)
        return rc;
    xSetModifierMappingReply rep{};
    rep.type = X_Reply;
    rep.success = (CARD8)rc;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

// ---- keyboard mapping (write side) --------------------------------------------------------

int ProcChangeKeyboardMapping(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xChangeKeyboardMappingReq>(client);
    if (!stuff)
        return BadLength;
    unsigned len = client->req_len - bytes_to_int32(sizeof(xChangeKeyboardMappingReq));
    if (len != (unsigned)stuff->keyCodes * stuff->keySymsPerKeyCode)
        return BadLength;
    DeviceIntPtr kbd = PickKeyboard(client);
    if (!kbd)
        return BadImplementation;
    XkbDescPtr xkb = KeymapOf(kbd);
    if (!xkb)
        return BadMatch;
    if (stuff->firstKeyCode < xkb->min_key_code || stuff->firstKeyCode > xkb->max_key_code) {
        client->errorValue = stuff->firstKeyCode;
        return BadValue;
    }
    if ((int)stuff->firstKeyCode + stuff->keyCodes - 1 > xkb->max_key_code) {
        client->errorValue = stuff->keySymsPerKeyCode;
        return BadValue;
    }
    if (stuff->keySymsPerKeyCode == 0) {
        client->errorValue = 0;
        return BadValue;
    }
    int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, kbd, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    // The wire's keysyms are 32-bit words; the table holds KeySym values.
    std::vector<KeySym> syms(len);
    const auto *words = reinterpret_cast<const CARD32 *>(&stuff[1]);
    for (unsigned i = 0; i < len; i++)
        syms[i] = words[i];
    KeySymsRec keysyms;
    keysyms.map = syms.data();
    keysyms.minKeyCode = stuff->firstKeyCode;
    keysyms.maxKeyCode = (KeyCode)(stuff->firstKeyCode + stuff->keyCodes - 1);
    keysyms.mapWidth = stuff->keySymsPerKeyCode;
    XkbApplyMappingChange(kbd, &keysyms, stuff->firstKeyCode, stuff->keyCodes, nullptr, client);
    for (DeviceIntPtr tmp = inputInfo.devices; tmp; tmp = tmp->next) {
        if (!tmp->enabled || !tmp->key || !IsAttachedKeyboardSlave(tmp, kbd))
            continue;
        if (XaceHook(XACE_HOOK_DEVICE_ACCESS, client, tmp, ACCESS_MANAGE) != Success)
            continue;
        XkbApplyMappingChange(tmp, &keysyms, stuff->firstKeyCode, stuff->keyCodes, nullptr, client);
    }
    return Success;
}

// ---- keyboard control and bell ------------------------------------------------------------

namespace {

// Applies the value list to one keyboard; its feedback control changes
// only when every value is accepted.
int DoChangeKeyboardControl(ClientPtr client, DeviceIntPtr keybd, const CARD32 *vlist, BITS32 mask)
{
    KeybdCtrl ctrl = keybd->kbdfeed->ctrl;
    XkbDescPtr xkb = KeymapOf(keybd);
    int key = -1, led = -1;
    for (BITS32 vmask = mask; vmask; vmask &= vmask - 1) {
        BITS32 bit = vmask & (~vmask + 1);
        CARD32 value = *vlist++;
        int t;
        switch (bit) {
        case KBKeyClickPercent:
        case KBBellPercent:
            t = (INT8)value;
            if (t == -1) {
                t = bit == KBKeyClickPercent ? defaultKeyboardControl.click
                                             : defaultKeyboardControl.bell;
            } else if (t < 0 || t > 100) {
                client->errorValue = (XID)t;
                return BadValue;
            }
            (bit == KBKeyClickPercent ? ctrl.click : ctrl.bell) = t;
            break;
        case KBBellPitch:
        case KBBellDuration:
            t = (INT16)value;
            if (t == -1) {
                t = bit == KBBellPitch ? defaultKeyboardControl.bell_pitch
                                       : defaultKeyboardControl.bell_duration;
            } else if (t < 0) {
                client->errorValue = (XID)t;
                return BadValue;
            }
            (bit == KBBellPitch ? ctrl.bell_pitch : ctrl.bell_duration) = t;
            break;
        case KBLed:
            led = (CARD8)value;
            if (led < 1 || led > 32) {
                client->errorValue = (XID)led;
                return BadValue;
            }
            if (!(mask & KBLedMode))
                return BadMatch;
            break;
        case KBLedMode: {
            t = (CARD8)value;
            if (t != LedModeOff && t != LedModeOn) {
                client->errorValue = (XID)t;
                return BadValue;
            }
            XkbEventCauseRec cause;
            memset(&cause, 0, sizeof(cause));
            cause.mjr = X_ChangeKeyboardControl;
            cause.client = client;
            CARD32 affect = led == -1 ? 0xffffffffu : 1u << (led - 1);
            XkbSetIndicators(keybd, affect, t == LedModeOn ? affect : 0, &cause);
            ctrl.leds = keybd->kbdfeed->ctrl.leds;
            break;
        }
        case KBKey:
            key = (CARD8)value;
            if (!xkb || key < xkb->min_key_code || key > xkb->max_key_code) {
                client->errorValue = (XID)key;
                return BadValue;
            }
            if (!(mask & KBAutoRepeatMode))
                return BadMatch;
            break;
        case KBAutoRepeatMode: {
            t = (CARD8)value;
            if (t != AutoRepeatModeOff && t != AutoRepeatModeOn && t != AutoRepeatModeDefault) {
                client->errorValue = (XID)t;
                return BadValue;
            }
            if (key == -1) {
                ctrl.autoRepeat = t == AutoRepeatModeDefault ? defaultKeyboardControl.autoRepeat
                                                             : t == AutoRepeatModeOn;
                break;
            }
            XkbDisableComputedAutoRepeats(keybd, (unsigned)key);
            int i = key >> 3;
            unsigned char bitmask = (unsigned char)(1 << (key & 7));
            if (t == AutoRepeatModeOff)
                ctrl.autoRepeats[i] &= ~bitmask;
            else if (t == AutoRepeatModeOn)
                ctrl.autoRepeats[i] |= bitmask;
            else
                ctrl.autoRepeats[i] = (ctrl.autoRepeats[i] & ~bitmask) |
                                      (defaultKeyboardControl.autoRepeats[i] & bitmask);
            break;
        }
        default:
            client->errorValue = mask;
            return BadValue;
        }
    }
    keybd->kbdfeed->ctrl = ctrl;
    // The keyboard extension's repeat controls follow the core ones.
    XkbSetRepeatKeys(keybd, key, keybd->kbdfeed->ctrl.autoRepeat);
    return Success;
}

}  // namespace

int ProcChangeKeyboardControl(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xChangeKeyboardControlReq>(client);
    if (!stuff)
        return BadLength;
    BITS32 vmask = stuff->mask;
    if (client->req_len !=
        bytes_to_int32(sizeof(xChangeKeyboardControlReq)) + (unsigned)Ones(vmask))
        return BadLength;
    DeviceIntPtr keybd = PickKeyboard(client);
    if (!keybd)
        return BadImplementation;
    auto affected = [keybd](DeviceIntPtr dev) {
        if (dev == keybd)
            return dev->kbdfeed != nullptr;
        return dev->enabled && IsAttachedKeyboardSlave(dev, keybd) && dev->kbdfeed &&
               dev->kbdfeed->CtrlProc;
    };
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if (!affected(dev))
            continue;
        int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_MANAGE);
        if (rc != Success)
            return rc;
    }
    const auto *vlist = reinterpret_cast<const CARD32 *>(&stuff[1]);
    int ret = Success;
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if (!affected(dev))
            continue;
        int rc = DoChangeKeyboardControl(client, dev, vlist, vmask);
        if (rc != Success)
            ret = rc;
    }
    return ret;
}

int ProcBell(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xBellReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->percent < -100 || stuff->percent > 100) {
        client->errorValue = (XID)stuff->percent;
        return BadValue;
    }
    DeviceIntPtr keybd = PickKeyboard(client);
    if (!keybd)
        return BadImplementation;
    int base = keybd->kbdfeed ? keybd->kbdfeed->ctrl.bell : defaultKeyboardControl.bell;
    int percent = stuff->percent;
    int volume = BellVolume(base, percent);
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next) {
        if ((dev != keybd && !IsAttachedKeyboardSlave(dev, keybd)) || !dev->kbdfeed ||
            !dev->kbdfeed->BellProc)
            continue;
        int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_BELL);
        if (rc != Success)
            return rc;
        XkbHandleBell(FALSE, FALSE, dev, (CARD8)volume, &dev->kbdfeed->ctrl, KbdFeedbackClass, None,
                      nullptr, client);
    }
    return Success;
}
