// Core input requests (grabs, focus, pointer queries and warps, AllowEvents,
// SendEvent) and the writers of the crossing and focus events that the
// enter/leave code calls once per window.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XIproto.h>

#include "cursor.h"
#include "cursorstr.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "eventconvert.h"
#include "extension.h"
#include "inpututils.h"
#include "dix/unbuilt.h"
#include "exglobals.h"
#include "mipointer.h"
#include "opaque.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "xace.h"
#include "xkbsrv.h"

namespace {

constexpr Mask kPointerGrabMask = 0x7ffc;
constexpr Mask AllEventMasks = 0x1ffffff;

ClientPtr ClientOf(XID id) { return clients[CLIENT_ID(id)]; }

SpritePtr SpriteOf(DeviceIntPtr dev)
{
    return dev && dev->spriteInfo ? dev->spriteInfo->sprite : nullptr;
}

int XkbGrabStateOf(DeviceIntPtr kbd)
{
    const XkbStateRec *s = kbd && kbd->key ? XkbKeyboardState(kbd) : nullptr;
    return s ? (((s->group & 0x3) << 13) | s->grab_mods) : 0;
}

bool FocusCovers(DeviceIntPtr kbd, WindowPtr pWin)
{
    if (!kbd || !kbd->focus)
        return false;
    WindowPtr f = kbd->focus->win;
    if (f == FollowKeyboardWin && inputInfo.keyboard && inputInfo.keyboard->focus)
        f = inputInfo.keyboard->focus->win;
    if (f == NoneWin || f == FollowKeyboardWin)
        return false;
    return f == PointerRootWin || f == pWin || IsParent(f, pWin);
}

void KeymapEvent(DeviceIntPtr kbd, ClientPtr reader, xEvent *ke)
{
    memset(ke, 0, sizeof(*ke));
    ke->u.u.type = KeymapNotify;
    if (kbd && kbd->key && XaceHook(XACE_HOOK_DEVICE_ACCESS, reader, kbd, ACCESS_READ) == Success)
        memcpy(reinterpret_cast<char *>(ke) + 1, &kbd->key->down[1], 31);
}

bool ModeOK(unsigned m) { return m == GrabModeSync || m == GrabModeAsync; }

// Marks the logical numbers of the pressed buttons in an XI2 button mask of
// btlen words; a number the mapping puts beyond the mask's room is left out.
void SetLogicalButtons(ButtonClassPtr b, unsigned char *bits, int btlen)
{
    for (int i = 1; i <= b->numButtons && i < MAP_LENGTH; i++) {
        int logical = b->map[i];
        if (BitIsOn(b->down, i) && logical > 0 && logical < btlen * 32)
            SetBit(bits, logical);
    }
}

}  // namespace

// ---- crossing event writers -----------------------------------------------------------------

void CoreEnterLeaveEvent(DeviceIntPtr mouse, int type, int mode, int detail, WindowPtr pWin,
                         Window child)
{
    DeviceIntPtr keybd = GetMaster(mouse, PICK_KBD_OR_FLOATING);
    if (!keybd)
        keybd = mouse;
    if (mouse->valuator && pWin == mouse->valuator->motionHintWindow && detail != NotifyInferior)
        mouse->valuator->motionHintWindow = nullptr;
    GrabPtr grab = mouse->deviceGrab.grab;
    Mask mask;
    if (grab) {
        mask = pWin == grab->window ? grab->eventMask : 0;
        if (grab->ownerEvents)
            mask |= EventMaskForClient(pWin, ClientOf(grab->resource));
    } else {
        mask = wAllEventMasks(pWin);
    }
    SpritePtr sprite = SpriteOf(mouse);
    xEvent event;
    memset(&event, 0, sizeof(event));
    event.u.u.type = (BYTE)type;
    event.u.u.detail = (BYTE)detail;
    event.u.enterLeave.time = currentTime.milliseconds;
    event.u.enterLeave.rootX = (INT16)(sprite ? sprite->hot.x : 0);
    event.u.enterLeave.rootY = (INT16)(sprite ? sprite->hot.y : 0);
    FixUpEventFromWindow(sprite, &event, pWin, None, FALSE);
    event.u.enterLeave.child = child;
    int flags = 0;
    if (sprite && sprite->hot.pScreen == pWin->drawable.pScreen)
        flags |= ELFlagSameScreen;
    if (FocusCovers(keybd, pWin))
        flags |= ELFlagFocus;
    event.u.enterLeave.flags = (BYTE)flags;
    int state = (mouse->button ? mouse->button->state : 0) & 0x1f00;
    event.u.enterLeave.state = (CARD16)(state | XkbGrabStateOf(keybd));
    event.u.enterLeave.mode = (BYTE)mode;

    Mask filter = GetEventFilter(mouse, &event);
    if (mask & filter) {
        if (grab)
            TryClientEvents(ClientOf(grab->resource), mouse, &event, 1, mask, filter, grab);
        else
            DeliverEventsToWindow(mouse, pWin, &event, 1, filter, nullptr);
    }
    if (type == EnterNotify && (mask & KeymapStateMask)) {
        xEvent ke;
        ClientPtr reader = grab ? ClientOf(grab->resource) : clients[CLIENT_ID(pWin->drawable.id)];
        KeymapEvent(keybd, reader, &ke);
        if (grab)
            TryClientEvents(reader, keybd, &ke, 1, mask, KeymapStateMask, grab);
        else
            DeliverEventsToWindow(mouse, pWin, &ke, 1, KeymapStateMask, nullptr);
    }
}

void DeviceEnterLeaveEvent(DeviceIntPtr mouse, int sourceid, int type, int mode, int detail,
                           WindowPtr pWin, Window child)
{
    if ((type == XI_Leave && mode == XINotifyPassiveGrab) ||
        (type == XI_Enter && mode == XINotifyPassiveUngrab))
        return;
    // Without the input extension no window holds XInput 2 selections.
    if (!IReqCode)
        return;
    int btlen = mouse->button ? ((mouse->button->numButtons + 7) / 8 + 3) / 4 : 0;
    size_t len = sizeof(xXIEnterEvent) + 4 * (size_t)btlen;
    auto *event = static_cast<xXIEnterEvent *>(calloc(1, len));
    if (!event)
        return;
    SpritePtr sprite = SpriteOf(mouse);
    event->type = GenericEvent;
    event->extension = (CARD8)IReqCode;
    event->evtype = (CARD16)type;
    event->length = (CARD32)((len - sizeof(xEvent)) / 4);
    event->buttons_len = (CARD16)btlen;
    event->detail = (CARD8)detail;
    event->time = currentTime.milliseconds;
    event->deviceid = (CARD16)mouse->id;
    event->sourceid = (CARD16)sourceid;
    event->mode = (CARD8)mode;
    event->root_x = double_to_fp1616(sprite ? sprite->hot.x : 0);
    event->root_y = double_to_fp1616(sprite ? sprite->hot.y : 0);
    if (mouse->button)
        SetLogicalButtons(mouse->button, reinterpret_cast<unsigned char *>(&event[1]), btlen);
    DeviceIntPtr kbd = GetMaster(mouse, PICK_MASTER_KBD);
    if (kbd && kbd->key) {
        if (const XkbStateRec *s = XkbKeyboardState(kbd)) {
            event->mods.base_mods = s->base_mods;
            event->mods.latched_mods = s->latched_mods;
            event->mods.locked_mods = s->locked_mods;
            event->group.base_group = s->base_group;
            event->group.latched_group = s->latched_group;
            event->group.locked_group = s->locked_group;
        }
    }
    event->focus = FocusCovers(kbd, pWin);
    FixUpEventFromWindow(sprite, reinterpret_cast<xEvent *>(event), pWin, None, FALSE);
    event->child = child;
    GrabPtr grab = mouse->deviceGrab.grab;
    if (grab && grab->grabtype == XI2) {
        Mask mask = xi2mask_isset(grab->xi2mask, mouse, type);
        TryClientEvents(ClientOf(grab->resource), mouse, reinterpret_cast<xEvent *>(event), 1, mask,
                        1, grab);
    } else if (WindowXI2MaskIsset(mouse, pWin, reinterpret_cast<xEvent *>(event))) {
        Mask filter = GetEventFilter(mouse, reinterpret_cast<xEvent *>(event));
        DeliverEventsToWindow(mouse, pWin, reinterpret_cast<xEvent *>(event), 1, filter, nullptr);
    }
    free(event);
}

void CoreFocusEvent(DeviceIntPtr dev, int type, int mode, int detail, WindowPtr pWin)
{
    xEvent event;
    memset(&event, 0, sizeof(event));
    event.u.u.type = (BYTE)type;
    event.u.u.detail = (BYTE)detail;
    event.u.focus.window = pWin->drawable.id;
    event.u.focus.mode = (BYTE)mode;
    DeliverEventsToWindow(dev, pWin, &event, 1, GetEventFilter(dev, &event), nullptr);
    if (type == FocusIn && (wAllEventMasks(pWin) & KeymapStateMask)) {
        xEvent ke;
        KeymapEvent(dev, clients[CLIENT_ID(pWin->drawable.id)], &ke);
        DeliverEventsToWindow(dev, pWin, &ke, 1, KeymapStateMask, nullptr);
    }
}

namespace {

// One device-state event of the list a FocusIn gives: the key or button
// class (buttons first) and up to three valuators from first.
void FixDeviceStateNotify(DeviceIntPtr dev, deviceStateNotify *ev, KeyClassPtr k, ButtonClassPtr b,
                          ValuatorClassPtr v, int first)
{
    ev->type = (BYTE)DeviceStateNotify;
    ev->deviceid = (BYTE)dev->id;
    ev->time = currentTime.milliseconds;
    if (b) {
        ev->classes_reported |= 1 << ButtonClass;
        ev->num_buttons = b->numButtons;
        memcpy(ev->buttons, b->down, sizeof(ev->buttons));
    } else if (k) {
        ev->classes_reported |= 1 << KeyClass;
        const XkbDescRec *desc = k->xkbInfo ? k->xkbInfo->desc : nullptr;
        ev->num_keys = desc ? (CARD8)(desc->max_key_code - desc->min_key_code) : 0;
        memcpy(ev->keys, k->down, sizeof(ev->keys));
    }
    if (v) {
        int left = v->numAxes - first;
        ev->classes_reported |= 1 << ValuatorClass;
        if (v->numAxes > 0)
            ev->classes_reported |= (v->axes[0].mode & DeviceMode) << 6;
        ev->num_valuators = (CARD8)(left < 0 ? 0 : left > 3 ? 3 : left);
        INT32 *vals[] = {&ev->valuator0, &ev->valuator1, &ev->valuator2};
        for (int i = 0; i < ev->num_valuators; i++)
            *vals[i] = (INT32)v->axisVal[first + i];
    }
}

void FixDeviceValuator(DeviceIntPtr dev, deviceValuator *ev, ValuatorClassPtr v, int first)
{
    int left = v->numAxes - first;
    ev->type = (BYTE)DeviceValuator;
    ev->deviceid = (CARD8)dev->id;
    ev->num_valuators = (CARD8)(left < 0 ? 0 : left > 3 ? 3 : left);
    ev->first_valuator = (CARD8)first;
    INT32 *vals[] = {&ev->valuator0, &ev->valuator1, &ev->valuator2};
    for (int i = 0; i < ev->num_valuators; i++)
        *vals[i] = (INT32)v->axisVal[first + i];
}

// The state of the device, sent with a FocusIn to a window that selected
// it: a DeviceStateNotify per class, followed by the key and button bits
// beyond the first 32 and the valuators beyond the first 3. Each event
// that another event of the same report follows carries the more-events
// bit in its device id.
void DeliverStateNotifyEvent(DeviceIntPtr dev, WindowPtr pWin)
{
    KeyClassPtr k = dev->key;
    ButtonClassPtr b = dev->button;
    ValuatorClassPtr v = dev->valuator;
    std::vector<xEvent> evs;
    auto add = [&]() -> xEvent * {
        evs.emplace_back();
        memset(&evs.back(), 0, sizeof(xEvent));
        return &evs.back();
    };
    // Marks the event before the one about to be added as continued.
    auto more = [&] {
        reinterpret_cast<deviceStateNotify *>(&evs.back())->deviceid |= MORE_EVENTS;
    };
    int first = 0;
    // A valuator event for the next three axes, when any are left.
    auto moreAxes = [&] {
        if (v && first < v->numAxes) {
            more();
            FixDeviceValuator(dev, reinterpret_cast<deviceValuator *>(add()), v, first);
            first += 3;
        }
    };
    if (b) {
        FixDeviceStateNotify(dev, reinterpret_cast<deviceStateNotify *>(add()), nullptr, b, v,
                             first);
        first += 3;
        if (b->numButtons > 32) {
            more();
            auto *bev = reinterpret_cast<deviceButtonStateNotify *>(add());
            bev->type = (BYTE)DeviceButtonStateNotify;
            bev->deviceid = (BYTE)dev->id;
            memcpy(bev->buttons, &b->down[4], sizeof(bev->buttons));
        }
        moreAxes();
    }
    if (k) {
        FixDeviceStateNotify(dev, reinterpret_cast<deviceStateNotify *>(add()), k, nullptr, v,
                             first);
        first += 3;
        const XkbDescRec *desc = k->xkbInfo ? k->xkbInfo->desc : nullptr;
        if (desc && desc->max_key_code - desc->min_key_code > 32) {
            more();
            auto *kev = reinterpret_cast<deviceKeyStateNotify *>(add());
            kev->type = (BYTE)DeviceKeyStateNotify;
            kev->deviceid = (BYTE)dev->id;
            memcpy(kev->keys, &k->down[4], sizeof(kev->keys));
        }
        moreAxes();
    }
    while (v && first < v->numAxes) {
        FixDeviceStateNotify(dev, reinterpret_cast<deviceStateNotify *>(add()), nullptr, nullptr, v,
                             first);
        first += 3;
        moreAxes();
    }
    if (evs.empty())
        FixDeviceStateNotify(dev, reinterpret_cast<deviceStateNotify *>(add()), nullptr, nullptr,
                             nullptr, 0);
    DeliverEventsToWindow(dev, pWin, evs.data(), (int)evs.size(), DeviceStateNotifyMask, nullptr);
}

}  // namespace

// The input extension's focus events need its event codes and selections;
// until it registers, no window can select them.
void DeviceFocusEvent(DeviceIntPtr dev, int type, int mode, int detail, WindowPtr pWin)
{
    if (!IReqCode || !wOtherInputMasks(pWin))
        return;
    DeviceIntPtr mouse = IsFloating(dev) ? dev : GetMaster(dev, PICK_MASTER_PTR);
    int btlen = mouse && mouse->button ? ((mouse->button->numButtons + 7) / 8 + 3) / 4 : 0;
    size_t len = sizeof(xXIFocusInEvent) + 4 * (size_t)btlen;
    auto *xi2event = static_cast<xXIFocusInEvent *>(calloc(1, len));
    if (!xi2event)
        return;
    SpritePtr sprite = SpriteOf(mouse);
    xi2event->type = GenericEvent;
    xi2event->extension = (CARD8)IReqCode;
    xi2event->evtype = (CARD16)type;
    xi2event->length = (CARD32)((len - sizeof(xEvent)) / 4);
    xi2event->buttons_len = (CARD16)btlen;
    xi2event->detail = (CARD8)detail;
    xi2event->time = currentTime.milliseconds;
    xi2event->deviceid = (CARD16)dev->id;
    xi2event->sourceid = (CARD16)dev->id;
    xi2event->mode = (CARD8)mode;
    xi2event->root_x = double_to_fp1616(sprite ? sprite->hot.x : 0);
    xi2event->root_y = double_to_fp1616(sprite ? sprite->hot.y : 0);
    if (mouse && mouse->button)
        SetLogicalButtons(mouse->button, reinterpret_cast<unsigned char *>(&xi2event[1]), btlen);
    if (dev->key) {
        if (const XkbStateRec *s = XkbKeyboardState(dev)) {
            xi2event->mods.base_mods = s->base_mods;
            xi2event->mods.latched_mods = s->latched_mods;
            xi2event->mods.locked_mods = s->locked_mods;
            xi2event->mods.effective_mods = s->mods;
            xi2event->group.base_group = s->base_group;
            xi2event->group.latched_group = s->latched_group;
            xi2event->group.locked_group = s->locked_group;
            xi2event->group.effective_group = s->group;
        }
    }
    auto *xe = reinterpret_cast<xEvent *>(xi2event);
    FixUpEventFromWindow(sprite, xe, pWin, None, FALSE);
    DeliverEventsToWindow(dev, pWin, xe, 1, GetEventFilter(dev, xe), nullptr);
    free(xi2event);
    if (DeviceFocusIn) {
        deviceFocus event;
        memset(&event, 0, sizeof(event));
        event.type = (BYTE)(type == XI_FocusIn ? DeviceFocusIn : DeviceFocusOut);
        event.detail = (BYTE)detail;
        event.window = pWin->drawable.id;
        event.time = currentTime.milliseconds;
        event.mode = (BYTE)mode;
        event.deviceid = (CARD8)dev->id;
        DeliverEventsToWindow(dev, pWin, reinterpret_cast<xEvent *>(&event), 1,
                              DeviceFocusChangeMask, nullptr);
    }
    if (type == XI_FocusIn && DeviceStateNotify &&
        (wOtherInputMasks(pWin)->inputEvents[dev->id] & DeviceStateNotifyMask))
        DeliverStateNotifyEvent(dev, pWin);
}

// ---- grabs ----------------------------------------------------------------------------------

int ProcGrabPointer(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGrabPointerReq>(client);
    if (!stuff)
        return BadLength;
    UpdateCurrentTime();
    if (stuff->eventMask & ~kPointerGrabMask) {
        client->errorValue = stuff->eventMask;
        return BadValue;
    }
    DeviceIntPtr device = PickPointer(client);
    if (!device)
        return BadImplementation;
    WindowPtr confineTo = nullptr;
    if (stuff->confineTo != None) {
        int rc = dixLookupWindow(&confineTo, stuff->confineTo, client, ACCESS_SET_ATTR);
        if (rc != Success)
            return rc;
    }
    GrabPtr grab = device->deviceGrab.grab;
    SpritePtr sprite = SpriteOf(device);
    if (grab && grab->confineTo && !confineTo && sprite && sprite->spriteTraceGood)
        ConfineCursorToWindow(device, sprite->spriteTrace[0], FALSE, FALSE);
    GrabMask mask;
    mask.core = stuff->eventMask;
    CARD8 status = GrabSuccess;
    int rc = GrabDevice(client, device, stuff->pointerMode, stuff->keyboardMode, stuff->grabWindow,
                        stuff->ownerEvents, stuff->time, &mask, CORE, stuff->cursor,
                        stuff->confineTo, &status);
    if (rc != Success)
        return rc;
    xGrabPointerReply rep{};
    rep.type = X_Reply;
    rep.status = status;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcChangeActivePointerGrab(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xChangeActivePointerGrabReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->eventMask & ~kPointerGrabMask) {
        client->errorValue = stuff->eventMask;
        return BadValue;
    }
    CursorPtr newCursor = nullptr;
    if (stuff->cursor != None) {
        int rc = dixLookupResourceByType(reinterpret_cast<void **>(&newCursor), stuff->cursor,
                                         RT_CURSOR, client, ACCESS_USE);
        if (rc != Success) {
            client->errorValue = stuff->cursor;
            return rc;
        }
    }
    DeviceIntPtr device = PickPointer(client);
    if (!device)
        return Success;
    GrabPtr grab = device->deviceGrab.grab;
    if (!grab || !SameClient(grab, client))
        return Success;
    TimeStamp time = ClientTimeToServerTime(stuff->time);
    if (CompareTimeStamps(time, currentTime) == LATER ||
        CompareTimeStamps(time, device->deviceGrab.grabTime) == EARLIER)
        return Success;
    CursorPtr old = grab->cursor;
    grab->cursor = RefCursor(newCursor);
    PostNewCursor(device);
    if (old)
        FreeCursor(old, 0);
    grab->eventMask = stuff->eventMask;
    return Success;
}

int ProcUngrabPointer(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    UpdateCurrentTime();
    DeviceIntPtr device = PickPointer(client);
    if (!device)
        return Success;
    GrabPtr grab = device->deviceGrab.grab;
    TimeStamp time = ClientTimeToServerTime(stuff->id);
    if (CompareTimeStamps(time, currentTime) != LATER &&
        CompareTimeStamps(time, device->deviceGrab.grabTime) != EARLIER && grab &&
        SameClient(grab, client))
        device->deviceGrab.DeactivateGrab(device);
    return Success;
}

int ProcGrabKeyboard(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGrabKeyboardReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr keyboard = PickKeyboard(client);
    if (!keyboard)
        return BadImplementation;
    GrabMask mask;
    mask.core = KeyPressMask | KeyReleaseMask;
    CARD8 status = GrabSuccess;
    int rc =
        GrabDevice(client, keyboard, stuff->pointerMode, stuff->keyboardMode, stuff->grabWindow,
                   stuff->ownerEvents, stuff->time, &mask, CORE, None, None, &status);
    if (rc != Success)
        return rc;
    xGrabKeyboardReply rep{};
    rep.type = X_Reply;
    rep.status = status;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int ProcUngrabKeyboard(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    UpdateCurrentTime();
    DeviceIntPtr device = PickKeyboard(client);
    if (!device)
        return Success;
    GrabPtr grab = device->deviceGrab.grab;
    TimeStamp time = ClientTimeToServerTime(stuff->id);
    if (CompareTimeStamps(time, currentTime) != LATER &&
        CompareTimeStamps(time, device->deviceGrab.grabTime) != EARLIER && grab &&
        SameClient(grab, client) && grab->grabtype == CORE)
        device->deviceGrab.DeactivateGrab(device);
    return Success;
}

int ProcGrabButton(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGrabButtonReq>(client);
    if (!stuff)
        return BadLength;
    if (!ModeOK(stuff->pointerMode)) {
        client->errorValue = stuff->pointerMode;
        return BadValue;
    }
    if (!ModeOK(stuff->keyboardMode)) {
        client->errorValue = stuff->keyboardMode;
        return BadValue;
    }
    if (stuff->modifiers != AnyModifier && (stuff->modifiers & ~0xffu)) {
        client->errorValue = stuff->modifiers;
        return BadValue;
    }
    if (stuff->ownerEvents != xFalse && stuff->ownerEvents != xTrue) {
        client->errorValue = stuff->ownerEvents;
        return BadValue;
    }
    if (stuff->eventMask & ~kPointerGrabMask) {
        client->errorValue = stuff->eventMask;
        return BadValue;
    }
    WindowPtr pWin = nullptr, confineTo = nullptr;
    int rc = dixLookupWindow(&pWin, stuff->grabWindow, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (stuff->confineTo != None) {
        rc = dixLookupWindow(&confineTo, stuff->confineTo, client, ACCESS_SET_ATTR);
        if (rc != Success)
            return rc;
    }
    CursorPtr cursor = nullptr;
    if (stuff->cursor != None) {
        rc = dixLookupResourceByType(reinterpret_cast<void **>(&cursor), stuff->cursor, RT_CURSOR,
                                     client, ACCESS_USE);
        if (rc != Success) {
            client->errorValue = stuff->cursor;
            return rc;
        }
    }
    DeviceIntPtr ptr = PickPointer(client);
    if (!ptr)
        return BadImplementation;
    Mask access_mode = ACCESS_GRAB;
    if (cursor)
        access_mode |= ACCESS_FORCE_CURSOR;
    if (stuff->pointerMode == GrabModeSync || stuff->keyboardMode == GrabModeSync)
        access_mode |= ACCESS_FREEZE;
    rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, ptr, access_mode);
    if (rc != Success)
        return rc;
    GrabParameters param{};
    param.grabtype = CORE;
    param.ownerEvents = stuff->ownerEvents;
    param.this_device_mode = stuff->keyboardMode;
    param.other_devices_mode = stuff->pointerMode;
    param.modifiers = stuff->modifiers;
    GrabMask mask;
    mask.core = stuff->eventMask;
    GrabPtr grab = CreateGrab(client->index, ptr, GetMaster(ptr, PICK_MASTER_KBD), pWin, CORE,
                              &mask, &param, ButtonPress, stuff->button, confineTo, cursor);
    if (!grab)
        return BadAlloc;
    return AddPassiveGrabToList(client, grab);
}

int ProcUngrabButton(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xUngrabButtonReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->modifiers != AnyModifier && (stuff->modifiers & ~0xffu)) {
        client->errorValue = stuff->modifiers;
        return BadValue;
    }
    WindowPtr pWin = nullptr;
    int rc = dixLookupWindow(&pWin, stuff->grabWindow, client, ACCESS_READ);
    if (rc != Success)
        return rc;
    DeviceIntPtr ptr = PickPointer(client);
    if (!ptr)
        return Success;
    GrabPtr tempGrab = AllocGrab(nullptr);
    if (!tempGrab)
        return BadAlloc;
    tempGrab->resource = client->clientAsMask;
    tempGrab->device = ptr;
    tempGrab->window = pWin;
    tempGrab->modifiersDetail.exact = stuff->modifiers;
    tempGrab->modifierDevice = GetMaster(ptr, PICK_MASTER_KBD);
    tempGrab->type = ButtonPress;
    tempGrab->detail.exact = stuff->button;
    tempGrab->grabtype = CORE;
    tempGrab->next = nullptr;
    Bool ok = DeletePassiveGrabFromList(tempGrab);
    FreeGrab(tempGrab);
    return ok ? Success : BadAlloc;
}

namespace {

bool KeyInRange(DeviceIntPtr keybd, unsigned key)
{
    int lo = 0, hi = 0;
    if (!XkbKeycodeRange(keybd, &lo, &hi)) {
        // Without a keymap the keycode range of the connection block.
        lo = 8;
        hi = 255;
    }
    return key == AnyKey || ((int)key >= lo && (int)key <= hi);
}

}  // namespace

int ProcGrabKey(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGrabKeyReq>(client);
    if (!stuff)
        return BadLength;
    if (!ModeOK(stuff->keyboardMode)) {
        client->errorValue = stuff->keyboardMode;
        return BadValue;
    }
    if (!ModeOK(stuff->pointerMode)) {
        client->errorValue = stuff->pointerMode;
        return BadValue;
    }
    if (stuff->modifiers != AnyModifier && (stuff->modifiers & ~0xffu)) {
        client->errorValue = stuff->modifiers;
        return BadValue;
    }
    if (stuff->ownerEvents != xFalse && stuff->ownerEvents != xTrue) {
        client->errorValue = stuff->ownerEvents;
        return BadValue;
    }
    DeviceIntPtr keybd = PickKeyboard(client);
    if (!keybd)
        return BadImplementation;
    if (!KeyInRange(keybd, stuff->key)) {
        client->errorValue = stuff->key;
        return BadValue;
    }
    WindowPtr pWin = nullptr;
    int rc = dixLookupWindow(&pWin, stuff->grabWindow, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    GrabParameters param{};
    param.grabtype = CORE;
    param.ownerEvents = stuff->ownerEvents;
    param.this_device_mode = stuff->keyboardMode;
    param.other_devices_mode = stuff->pointerMode;
    param.modifiers = stuff->modifiers;
    GrabMask mask;
    mask.core = KeyPressMask | KeyReleaseMask;
    GrabPtr grab = CreateGrab(client->index, keybd, keybd, pWin, CORE, &mask, &param, KeyPress,
                              stuff->key, nullptr, nullptr);
    if (!grab)
        return BadAlloc;
    return AddPassiveGrabToList(client, grab);
}

int ProcUngrabKey(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xUngrabKeyReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin = nullptr;
    int rc = dixLookupWindow(&pWin, stuff->grabWindow, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    DeviceIntPtr keybd = PickKeyboard(client);
    if (!keybd)
        return Success;
    if (!KeyInRange(keybd, stuff->key)) {
        client->errorValue = stuff->key;
        return BadValue;
    }
    if (stuff->modifiers != AnyModifier && (stuff->modifiers & ~0xffu)) {
        client->errorValue = stuff->modifiers;
        return BadValue;
    }
    GrabPtr tempGrab = AllocGrab(nullptr);
    if (!tempGrab)
        return BadAlloc;
    tempGrab->resource = client->clientAsMask;
    tempGrab->device = keybd;
    tempGrab->window = pWin;
    tempGrab->modifiersDetail.exact = stuff->modifiers;
    tempGrab->modifierDevice = keybd;
    tempGrab->type = KeyPress;
    tempGrab->grabtype = CORE;
    tempGrab->detail.exact = stuff->key;
    tempGrab->next = nullptr;
    Bool ok = DeletePassiveGrabFromList(tempGrab);
    FreeGrab(tempGrab);
    return ok ? Success : BadAlloc;
}

int ProcAllowEvents(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xAllowEventsReq>(client);
    if (!stuff)
        return BadLength;
    TimeStamp time = ClientTimeToServerTime(stuff->time);
    DeviceIntPtr mouse = PickPointer(client);
    DeviceIntPtr keybd = PickKeyboard(client);
    DeviceIntPtr dev;
    int state;
    switch (stuff->mode) {
    case AsyncPointer:
        dev = mouse, state = GRAB_SYNC_THAWED;
        break;
    case SyncPointer:
        dev = mouse, state = GRAB_SYNC_FREEZE_NEXT;
        break;
    case ReplayPointer:
        dev = mouse, state = GRAB_SYNC_NONE;
        break;
    case AsyncKeyboard:
        dev = keybd, state = GRAB_SYNC_THAWED;
        break;
    case SyncKeyboard:
        dev = keybd, state = GRAB_SYNC_FREEZE_NEXT;
        break;
    case ReplayKeyboard:
        dev = keybd, state = GRAB_SYNC_NONE;
        break;
    case AsyncBoth:
        dev = keybd, state = GRAB_SYNC_THAWED_BOTH;
        break;
    case SyncBoth:
        dev = keybd, state = GRAB_SYNC_FREEZE_BOTH_NEXT;
        break;
    default:
        client->errorValue = stuff->mode;
        return BadValue;
    }
    if (dev)
        AllowSome(client, time, dev, state);
    return Success;
}

// ---- focus ----------------------------------------------------------------------------------

int ProcSetInputFocus(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSetInputFocusReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr kbd = PickKeyboard(client);
    if (!kbd)
        return BadImplementation;
    return SetInputFocus(client, kbd, stuff->focus, stuff->revertTo, stuff->time, FALSE);
}

int ProcGetInputFocus(ClientPtr client)
{
    if (!RequestSizeMatch<xReq>(client))
        return BadLength;
    DeviceIntPtr kbd = PickKeyboard(client);
    xGetInputFocusReply rep{};
    rep.type = X_Reply;
    rep.length = 0;
    rep.sequenceNumber = (CARD16)client->sequence;
    if (kbd && kbd->focus) {
        int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, kbd, ACCESS_GET_FOCUS);
        if (rc != Success)
            return rc;
        FocusClassPtr focus = kbd->focus;
        WindowPtr w = focus->win;
        if (w == NoneWin || w == FollowKeyboardWin)
            rep.focus = None;
        else if (w == PointerRootWin)
            rep.focus = PointerRoot;
        else
            rep.focus = w->drawable.id;
        rep.revertTo = (CARD8)focus->revert;
    } else {
        rep.focus = PointerRoot;
        rep.revertTo = RevertToNone;
    }
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

// ---- pointer queries and warps --------------------------------------------------------------

int ProcQueryPointer(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin = nullptr;
    int rc = dixLookupWindow(&pWin, stuff->id, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    DeviceIntPtr mouse = PickPointer(client);
    if (!mouse)
        return BadImplementation;
    rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, mouse, ACCESS_READ);
    if (rc != Success && rc != BadAccess)
        return rc;
    bool hidden = rc == BadAccess;
    if (mouse->valuator && mouse->valuator->motionHintWindow)
        MaybeStopHint(mouse, client);
    SpritePtr sprite = SpriteOf(mouse);
    DeviceIntPtr keybd = GetMaster(mouse, PICK_MASTER_KBD);
    xQueryPointerReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.mask = (CARD16)event_get_corestate(mouse, keybd);
    // The modifier bits tell which keys are held: a client that may not
    // read the keyboard sees only the buttons.
    if (keybd && XaceHook(XACE_HOOK_DEVICE_ACCESS, client, keybd, ACCESS_READ) != Success)
        rep.mask &= (CARD16)~0xff;
    rep.root = sprite && sprite->spriteTraceGood ? sprite->spriteTrace[0]->drawable.id : None;
    rep.rootX = (INT16)(sprite ? sprite->hot.x : 0);
    rep.rootY = (INT16)(sprite ? sprite->hot.y : 0);
    rep.child = None;
    if (sprite && sprite->hot.pScreen == pWin->drawable.pScreen) {
        rep.sameScreen = xTrue;
        rep.winX = (INT16)(sprite->hot.x - pWin->drawable.x);
        rep.winY = (INT16)(sprite->hot.y - pWin->drawable.y);
        for (WindowPtr t = sprite->win; t; t = t->parent)
            if (t->parent == pWin) {
                rep.child = t->drawable.id;
                break;
            }
    } else {
        rep.sameScreen = xFalse;
        rep.winX = rep.winY = 0;
    }
    if (hidden) {
        rep.mask = 0;
        rep.child = None;
        rep.rootX = rep.rootY = rep.winX = rep.winY = 0;
    }
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

namespace {

// Under XINERAMA: the point (relative to screen 0) shows in some screen's
// copy of the window.
bool XineramaPointVisible(WindowPtr pWin, int x, int y)
{
    const int x0 = screenInfo.screens[0]->x, y0 = screenInfo.screens[0]->y;
    if (PointInWindowIsVisible(pWin, x, y))
        return true;
    PanoramiXRes *res = nullptr;
    if (dixLookupResourceByType(reinterpret_cast<void **>(&res), pWin->drawable.id, XRT_WINDOW,
                                serverClient, ACCESS_READ) != Success)
        return false;
    for (int i = 1; i < PanoramiXNumScreens; i++) {
        WindowPtr copy = nullptr;
        ScreenPtr s = screenInfo.screens[i];
        if (dixLookupWindow(&copy, res->info[i].id, serverClient, ACCESS_READ) == Success &&
            PointInWindowIsVisible(copy, x + x0 - s->x, y + y0 - s->y))
            return true;
    }
    return false;
}

// WarpPointer in the combined desktop: positions relative to screen 0, the
// cursor placed on whichever screen shows the target.
int XineramaWarpPointer(ClientPtr client, xWarpPointerReq *stuff, DeviceIntPtr dev,
                        SpritePtr sprite)
{
    WindowPtr dest = nullptr, source = nullptr;
    WindowPtr root0 = screenInfo.screens[0]->root;
    const int x0 = screenInfo.screens[0]->x, y0 = screenInfo.screens[0]->y;
    if (stuff->dstWid != None) {
        int rc = dixLookupWindow(&dest, stuff->dstWid, client, ACCESS_READ);
        if (rc != Success)
            return rc;
    }
    int x = sprite->hotPhys.x, y = sprite->hotPhys.y;
    if (stuff->srcWid != None) {
        int rc = dixLookupWindow(&source, stuff->srcWid, client, ACCESS_READ);
        if (rc != Success)
            return rc;
        int winX = source->drawable.x, winY = source->drawable.y;
        if (source == root0) {
            winX -= x0;
            winY -= y0;
        }
        if (x < winX + stuff->srcX || y < winY + stuff->srcY ||
            (stuff->srcWidth != 0 && winX + stuff->srcX + (int)stuff->srcWidth < x) ||
            (stuff->srcHeight != 0 && winY + stuff->srcY + (int)stuff->srcHeight < y) ||
            !XineramaPointVisible(source, x, y))
            return Success;
    }
    if (dest) {
        x = dest->drawable.x;
        y = dest->drawable.y;
        if (dest == root0) {
            x -= x0;
            y -= y0;
        }
    }
    x += stuff->dstX;
    y += stuff->dstY;
    const BoxRec &lim = sprite->physLimits;
    x = x < lim.x1 ? lim.x1 : (x >= lim.x2 ? lim.x2 - 1 : x);
    y = y < lim.y1 ? lim.y1 : (y >= lim.y2 ? lim.y2 - 1 : y);
    if (sprite->hotShape)
        ConfineToShape(sprite->hotShape, &x, &y);
    XineramaSetCursorPosition(dev, x, y, TRUE);
    return Success;
}

}  // namespace

int ProcWarpPointer(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xWarpPointerReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev = PickPointer(client);
    if (!dev)
        return BadImplementation;
    for (DeviceIntPtr tmp = inputInfo.devices; tmp; tmp = tmp->next) {
        if (tmp == dev || (!IsMaster(tmp) && GetMaster(tmp, PICK_MASTER_PTR) == dev)) {
            int rc = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_WRITE);
            if (rc != Success)
                return rc;
        }
    }
    DeviceIntPtr moved = dev->lastSlave ? dev->lastSlave : dev;
    SpritePtr sprite = SpriteOf(dev);
    if (!sprite)
        return Success;
    if (!noPanoramiXExtension)
        return XineramaWarpPointer(client, stuff, dev, sprite);
    WindowPtr dest = nullptr, source = nullptr;
    if (stuff->dstWid != None) {
        int rc = dixLookupWindow(&dest, stuff->dstWid, client, ACCESS_GET_ATTR);
        if (rc != Success)
            return rc;
    }
    int x = sprite->hotPhys.x, y = sprite->hotPhys.y;
    if (stuff->srcWid != None) {
        int rc = dixLookupWindow(&source, stuff->srcWid, client, ACCESS_GET_ATTR);
        if (rc != Success)
            return rc;
        int winX = source->drawable.x, winY = source->drawable.y;
        if (source->drawable.pScreen != sprite->hotPhys.pScreen || x < winX + stuff->srcX ||
            y < winY + stuff->srcY ||
            (stuff->srcWidth != 0 && winX + stuff->srcX + (int)stuff->srcWidth < x) ||
            (stuff->srcHeight != 0 && winY + stuff->srcY + (int)stuff->srcHeight < y) ||
            !PointInWindowIsVisible(source, x, y))
            return Success;
    }
    ScreenPtr newScreen;
    if (dest) {
        x = dest->drawable.x;
        y = dest->drawable.y;
        newScreen = dest->drawable.pScreen;
    } else {
        newScreen = sprite->hotPhys.pScreen;
    }
    x += stuff->dstX;
    y += stuff->dstY;
    if (x < 0)
        x = 0;
    else if (x >= newScreen->width)
        x = newScreen->width - 1;
    if (y < 0)
        y = 0;
    else if (y >= newScreen->height)
        y = newScreen->height - 1;
    if (newScreen == sprite->hotPhys.pScreen) {
        if (x < sprite->physLimits.x1)
            x = sprite->physLimits.x1;
        else if (x >= sprite->physLimits.x2)
            x = sprite->physLimits.x2 - 1;
        if (y < sprite->physLimits.y1)
            y = sprite->physLimits.y1;
        else if (y >= sprite->physLimits.y2)
            y = sprite->physLimits.y2 - 1;
        if (sprite->hotShape) {
            BoxRec box;
            if (!RegionContainsPoint(sprite->hotShape, x, y, &box)) {
                // Keep the current position when the target lies outside the shape.
                x = sprite->hotPhys.x;
                y = sprite->hotPhys.y;
            }
        }
        if (newScreen->SetCursorPosition)
            newScreen->SetCursorPosition(moved, newScreen, x, y, TRUE);
    } else if (!PointerConfinedToScreen(dev)) {
        NewCurrentScreen(moved, newScreen, x, y);
    }
    return Success;
}

// ---- SendEvent ------------------------------------------------------------------------------

int ProcSendEvent(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSendEventReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev = PickPointer(client);
    DeviceIntPtr keybd = dev ? GetMaster(dev, PICK_MASTER_KBD) : nullptr;
    SpritePtr sprite = SpriteOf(dev);

    stuff->event.u.u.type &= 0x7f;
    int type = stuff->event.u.u.type;
    // A generic event carries data past 32 bytes, which a sent event has not.
    if (!((type > X_Reply && type < GenericEvent) ||
          (type >= EXTENSION_EVENT_BASE && type < lastEvent))) {
        client->errorValue = (XID)type;
        return BadValue;
    }
    if (type == ClientMessage && stuff->event.u.u.detail != 8 && stuff->event.u.u.detail != 16 &&
        stuff->event.u.u.detail != 32) {
        client->errorValue = stuff->event.u.u.detail;
        return BadValue;
    }
    if (stuff->eventMask & ~AllEventMasks) {
        client->errorValue = stuff->eventMask;
        return BadValue;
    }
    WindowPtr pWin = nullptr, effectiveFocus = nullptr;
    if (stuff->destination == PointerWindow) {
        pWin = sprite ? sprite->win : nullptr;
    } else if (stuff->destination == InputFocus) {
        WindowPtr inputFocus = keybd && keybd->focus ? keybd->focus->win : NoneWin;
        if (inputFocus == FollowKeyboardWin)
            inputFocus = inputInfo.keyboard->focus ? inputInfo.keyboard->focus->win : NoneWin;
        if (inputFocus == NoneWin)
            return Success;
        if (inputFocus == PointerRootWin)
            inputFocus = sprite && sprite->spriteTraceGood ? sprite->spriteTrace[0] : nullptr;
        if (!inputFocus)
            return Success;
        pWin = nullptr;
        if (sprite && (sprite->win == inputFocus || IsParent(inputFocus, sprite->win)))
            pWin = sprite->win;
        else
            pWin = inputFocus;
        effectiveFocus = inputFocus;
    } else {
        // A window the client may not send to still takes what the send
        // hook lets through, event by event, below.
        if (dixLookupWindow(&pWin, stuff->destination, client, ACCESS_SEND) == BadAccess)
            dixLookupWindow(&pWin, stuff->destination, nullptr, ACCESS_SEND);
    }
    if (!pWin)
        return BadWindow;
    if (stuff->propagate != xFalse && stuff->propagate != xTrue) {
        client->errorValue = stuff->propagate;
        return BadValue;
    }
    stuff->event.u.u.type |= 0x80;
    if (stuff->propagate) {
        for (; pWin; pWin = pWin->parent) {
            if (XaceHook(XACE_HOOK_SEND_ACCESS, client, nullptr, pWin, &stuff->event, 1) != Success)
                return Success;
            if (DeliverEventsToWindow(dev, pWin, &stuff->event, 1, stuff->eventMask, nullptr))
                return Success;
            if (pWin == effectiveFocus)
                return Success;
            stuff->eventMask &= ~wDontPropagateMask(pWin);
            if (!stuff->eventMask)
                break;
        }
    } else if (XaceHook(XACE_HOOK_SEND_ACCESS, client, nullptr, pWin, &stuff->event, 1) ==
               Success) {
        DeliverEventsToWindow(dev, pWin, &stuff->event, 1, stuff->eventMask, nullptr);
    }
    return Success;
}

void MaybeStopHint(DeviceIntPtr dev, ClientPtr client)
{
    GrabPtr grab = dev->deviceGrab.grab;
    if (!dev->valuator)
        return;
    WindowPtr hint = dev->valuator->motionHintWindow;
    if (!hint)
        return;
    if ((grab && SameClient(grab, client) &&
         ((grab->eventMask & PointerMotionHintMask) ||
          (grab->ownerEvents && (EventMaskForClient(hint, client) & PointerMotionHintMask)))) ||
        (!grab && (EventMaskForClient(hint, client) & PointerMotionHintMask)))
        dev->valuator->motionHintWindow = nullptr;
}
