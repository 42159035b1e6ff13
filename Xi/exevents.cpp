// Extension event processing: every device event ends here after the
// keyboard extension's wrap. The device's state follows the event, then
// the event goes to the active grab, the focus or the window under the
// sprite. A master whose events now come from another slave takes that
// slave's classes (deep copies, with the records it cannot use kept aside
// for later) and tells XInput 2 clients with a DeviceChanged event.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <X11/X.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XIproto.h>

#include "Xi/exevents.h"
#include "callback.h"
#include "dix/unbuilt.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "eventconvert.h"
#include "exglobals.h"
#include "grabs.h"
#include "inpututils.h"
#include "os.h"
#include "xkbsrv.h"

namespace {

// Touch event flag: an event replayed from a touch's history.
constexpr uint32_t kTouchReplaying = 0x10;
// The selection mask of button motion.
constexpr Mask kDeviceButtonMotionMask = 0x2000;
// The selection mask of pointer motion, always part of the motion filter.
constexpr Mask kPointerMotionFilter = 0x40;

bool IsDeviceEventType(int type)
{
    switch (type) {
    case ET_KeyPress:
    case ET_KeyRelease:
    case ET_ButtonPress:
    case ET_ButtonRelease:
    case ET_Motion:
    case ET_ProximityIn:
    case ET_ProximityOut:
    case ET_TouchBegin:
    case ET_TouchUpdate:
    case ET_TouchEnd:
        return true;
    default:
        return false;
    }
}

// While buttons are down, button-motion selections match motion events.
void UpdateMotionFilters(DeviceIntPtr device, unsigned short state, Mask motionMask)
{
    Mask filter = kPointerMotionFilter | state | motionMask;
    if (DeviceMotionNotify)
        SetMaskForEvent(device->id, filter, DeviceMotionNotify);
    SetMaskForEvent(device->id, filter, MotionNotify);
}

void ClearMotionHint(DeviceIntPtr device)
{
    if (device->valuator)
        device->valuator->motionHintWindow = nullptr;
}

// The bookkeeping of a logical button going down, on the counters of a
// button class or of a touch class's pointer emulation.
void NoteButtonDown(DeviceIntPtr device, CARD8 &buttonsDown, unsigned short &state,
                    Mask &motionMask, int logical)
{
    ClearMotionHint(device);
    buttonsDown++;
    motionMask = kDeviceButtonMotionMask;
    if (logical >= 1 && logical <= 5)
        state |= (unsigned short)(0x80 << logical);
}

void NoteButtonUp(DeviceIntPtr device, CARD8 &buttonsDown, unsigned short &state, Mask &motionMask,
                  int logical)
{
    ClearMotionHint(device);
    if (buttonsDown >= 1 && !--buttonsDown)
        motionMask = 0;
    if (logical >= 1 && logical <= 5)
        state &= (unsigned short)~(0x80 << logical);
}

// TRUE when a slave attached to master still holds down a physical button
// mapped to the logical button.
bool SlaveHoldsButton(DeviceIntPtr master, int button)
{
    for (DeviceIntPtr sd = inputInfo.devices; sd; sd = sd->next) {
        if (IsMaster(sd) || !sd->button || GetMaster(sd, PICK_MASTER_PTR) != master)
            continue;
        for (int i = 1; i <= sd->button->numButtons && i < MAP_LENGTH; i++)
            if (sd->button->map[i] == button && button_is_down(sd, i, STATE_PROCESSED))
                return true;
    }
    return false;
}

}  // namespace

int UpdateDeviceState(DeviceIntPtr device, DeviceEvent *event)
{
    if (event->type == ET_DeviceChanged) {
        ChangeMasterDeviceClasses(device, reinterpret_cast<DeviceChangedEvent *>(event));
        return 1;
    }
    if (!IsDeviceEventType(event->type))
        return 0;

    ValuatorClassPtr v = device->valuator;
    for (int i = 0; i < MAX_VALUATORS; i++) {
        if (!BitIsOn(event->valuators.mask, i))
            continue;
        if (!v) {
            ErrorF("[Xi] Valuators reported for non-valuator device '%s'. Ignoring event.\n",
                   device->name);
            return 1;
        }
        if (i >= v->numAxes) {
            ErrorF("[Xi] Too many valuators reported for device '%s'. Ignoring event.\n",
                   device->name);
            return 1;
        }
    }
    if (v)
        for (int i = 0; i < v->numAxes && i < MAX_VALUATORS; i++)
            if (BitIsOn(event->valuators.mask, i))
                v->axisVal[i] = event->valuators.data[i];

    ButtonClassPtr b = device->button;
    // Key and button codes index 256-bit down maps.
    uint32_t code = event->detail.button;
    switch (event->type) {
    case ET_KeyPress:
        if (!device->key || code >= MAP_LENGTH ||
            (key_is_down(device, (int)code, STATE_PROCESSED) && !event->key_repeat))
            return 1;
        ClearMotionHint(device);
        set_key_down(device, (int)code, STATE_PROCESSED);
        break;
    case ET_KeyRelease:
        if (!device->key || code >= MAP_LENGTH || !key_is_down(device, (int)code, STATE_PROCESSED))
            return 1;
        ClearMotionHint(device);
        set_key_up(device, (int)code, STATE_PROCESSED);
        break;
    case ET_ButtonPress:
        if (!b || code >= MAP_LENGTH || button_is_down(device, (int)code, STATE_PROCESSED))
            return 1;
        set_button_down(device, (int)code, STATE_PROCESSED);
        if (!b->map[code])
            return 1;
        NoteButtonDown(device, b->buttonsDown, b->state, b->motionMask, b->map[code]);
        UpdateMotionFilters(device, b->state, b->motionMask);
        break;
    case ET_ButtonRelease:
        if (!b || code >= MAP_LENGTH || !button_is_down(device, (int)code, STATE_PROCESSED))
            return 1;
        // Slaves are processed before their master: the master's button
        // stays down while any slave holds it.
        if (IsMaster(device) && SlaveHoldsButton(device, (int)code))
            return 1;
        set_button_up(device, (int)code, STATE_PROCESSED);
        if (!b->map[code])
            return 1;
        NoteButtonUp(device, b->buttonsDown, b->state, b->motionMask, b->map[code]);
        UpdateMotionFilters(device, b->state, b->motionMask);
        break;
    case ET_TouchBegin:
    case ET_TouchEnd: {
        BUG_RETURN_VAL(!b || !v, 1);
        TouchClassPtr t = device->touch;
        BUG_RETURN_VAL(!t, 1);
        if (code >= MAP_LENGTH || !b->map[code] || !(event->flags & TOUCHEV_POINTER_EMULATED))
            return 1;
        if (event->type == ET_TouchBegin) {
            if (event->flags & kTouchReplaying)
                return 1;
            NoteButtonDown(device, t->buttonsDown, t->state, t->motionMask, b->map[code]);
        } else {
            if (!t->buttonsDown)
                return 1;
            NoteButtonUp(device, t->buttonsDown, t->state, t->motionMask, b->map[code]);
        }
        UpdateMotionFilters(device, t->state, kDeviceButtonMotionMask);
        break;
    }
    case ET_ProximityIn:
    case ET_ProximityOut:
        if (device->proximity)
            device->proximity->in_proximity = event->type == ET_ProximityIn;
        break;
    default:
        break;
    }
    return 0;
}

namespace {

void ProcessDeviceEvent(InternalEvent *ev, DeviceIntPtr device)
{
    DeviceEvent *event = &ev->device_event;
    DeviceIntPtr mouse, kbd;
    if (IsPointerDevice(device)) {
        mouse = device;
        kbd = GetMaster(device, PICK_KBD_OR_FLOATING);
        if (kbd && !kbd->key)
            kbd = nullptr;
    } else {
        kbd = device;
        mouse = GetMaster(device, PICK_PTR_OR_FLOATING);
        if (mouse && (!mouse->valuator || !mouse->button))
            mouse = nullptr;
    }
    int corestate = event_get_corestate(mouse, kbd);
    // Only device events carry state fields (a DeviceChanged event shares
    // the memory but not the layout).
    if (IsDeviceEventType(ev->any.type))
        event_set_state(mouse, kbd, event);

    if (UpdateDeviceState(device, event))
        return;
    if (IsMaster(device) || IsFloating(device))
        CheckMotion(event, device);

    int type = ev->any.type;
    uint32_t physical = 0;
    switch (type) {
    case ET_KeyPress:
    case ET_KeyRelease:
    case ET_ButtonPress:
    case ET_ButtonRelease:
    case ET_Motion:
    case ET_ProximityIn:
    case ET_ProximityOut: {
        int x, y;
        GetSpritePosition(device, &x, &y);
        // An attached slave's event comes before its master's moves the
        // shared sprite: its root position is where that motion takes the
        // pointer, held in the sprite's limits as the master's will be.
        SpritePtr sprite = device->spriteInfo ? device->spriteInfo->sprite : nullptr;
        if (sprite && !IsMaster(device) && !IsFloating(device) &&
            (type == ET_Motion || type == ET_ButtonPress || type == ET_ButtonRelease)) {
            x = std::clamp<int>(event->root_x, sprite->physLimits.x1,
                                std::max<int>(sprite->physLimits.x1, sprite->physLimits.x2 - 1));
            y = std::clamp<int>(event->root_y, sprite->physLimits.y1,
                                std::max<int>(sprite->physLimits.y1, sprite->physLimits.y2 - 1));
            if (sprite->hotShape)
                ConfineToShape(sprite->hotShape, &x, &y);
        }
        event->root_x = (int16_t)x;
        event->root_y = (int16_t)y;
        NoticeEventTime(ev, device);
        event->corestate = corestate;
        physical = event->detail.button;
        break;
    }
    default:
        break;
    }

    if (DeviceEventCallback && !SyncPlayingEvents()) {
        if (type == ET_Motion) {
            SpritePtr sprite = device->spriteInfo ? device->spriteInfo->sprite : nullptr;
            if (sprite && sprite->hotPhys.pScreen)
                event->root = sprite->hotPhys.pScreen->root->drawable.id;
        }
        DeviceEventInfoRec info = {ev, device};
        CallCallbacks(&DeviceEventCallback, &info);
    }

    GrabPtr grab = device->deviceGrab.grab;
    Bool deactivate = FALSE;
    ButtonClassPtr b = device->button;
    switch (type) {
    case ET_KeyPress:
        if (!grab && CheckDeviceGrabs(device, event, nullptr))
            return;
        break;
    case ET_KeyRelease:
        if (grab && device->deviceGrab.fromPassiveGrab &&
            physical == device->deviceGrab.activatingKey && GrabIsKeyboardGrab(grab))
            deactivate = TRUE;
        break;
    case ET_ButtonPress:
        if (!b || physical >= MAP_LENGTH || !b->map[physical])
            return;
        event->detail.button = b->map[physical];
        if (!grab && CheckDeviceGrabs(device, event, nullptr)) {
            event->detail.button = physical;
            return;
        }
        break;
    case ET_ButtonRelease:
        if (!b || physical >= MAP_LENGTH || !b->map[physical])
            return;
        event->detail.button = b->map[physical];
        if (grab && !b->buttonsDown && device->deviceGrab.fromPassiveGrab &&
            GrabIsPointerGrab(grab))
            deactivate = TRUE;
        break;
    default:
        break;
    }

    grab = device->deviceGrab.grab;
    if (grab)
        DeliverGrabbedEvent(ev, device, deactivate);
    else if (device->focus && !IsPointerEvent(ev))
        DeliverFocusedEvent(device, ev, GetSpriteWindow(device));
    else if (WindowPtr win = GetSpriteWindow(device))
        DeliverDeviceEvents(win, ev, nullptr, nullptr, device);

    if (deactivate && device->deviceGrab.grab) {
        device->deviceGrab.DeactivateGrab(device);
        // The master may have to go back to this slave's classes.
        if (!IsMaster(device) && !IsFloating(device)) {
            int flags = IsPointerDevice(device) ? CLASSCHG_POINTER_EVENT : CLASSCHG_KEYBOARD_EVENT;
            InternalEvent dce;
            int n = 0;
            UpdateFromMaster(&dce, device, flags, &n);
            BUG_WARN(n > 1);
            if (n == 1)
                ChangeMasterDeviceClasses(GetMaster(device, PICK_ATTACHED_MASTER),
                                          &dce.changed_event);
        }
    }
    if (type == ET_ButtonPress || type == ET_ButtonRelease || type == ET_KeyPress ||
        type == ET_KeyRelease)
        event->detail.button = physical;
}

}  // namespace

void ProcessOtherEvent(InternalEvent *ev, DeviceIntPtr device)
{
    verify_internal_event(ev);
    switch (ev->any.type) {
    case ET_RawKeyPress:
    case ET_RawKeyRelease:
    case ET_RawButtonPress:
    case ET_RawButtonRelease:
    case ET_RawMotion:
    case ET_RawTouchBegin:
    case ET_RawTouchUpdate:
    case ET_RawTouchEnd:
        // Raw events exist only as XInput 2 events, which need the
        // extension's opcode.
        if (IReqCode)
            DeliverRawEvent(&ev->raw_event, device);
        break;
    case ET_TouchBegin:
    case ET_TouchUpdate:
    case ET_TouchEnd:
        ProcessTouchEvent(ev, device);
        break;
    case ET_TouchOwnership:
        ProcessTouchOwnershipEvent(&ev->touch_ownership_event, device);
        break;
    case ET_BarrierHit:
    case ET_BarrierLeave:
        ProcessBarrierEvent(ev, device);
        break;
    default:
        ProcessDeviceEvent(ev, device);
        break;
    }
}

// ---- master class changes ------------------------------------------------------------------

void XISendDeviceChangedEvent(DeviceIntPtr device, DeviceChangedEvent *dce)
{
    xEvent *dcce = nullptr;
    int rc = EventToXI2(reinterpret_cast<InternalEvent *>(dce), &dcce);
    if (rc != Success) {
        ErrorF("[Xi] event conversion from DCE failed with code %d\n", rc);
        return;
    }
    SendEventToAllWindows(device, XI_DeviceChangedMask, dcce, 1);
    free(dcce);
}

void ChangeMasterDeviceClasses(DeviceIntPtr device, DeviceChangedEvent *dce)
{
    if (!device || !IsMaster(device))
        return;
    DeviceIntPtr slave;
    if (dixLookupDevice(&slave, dce->sourceid, serverClient, ACCESS_READ) != Success)
        return;
    // The slave may have been detached or floated since the event was made.
    if (IsMaster(slave) || IsFloating(slave) || !slave->master ||
        slave->master->id != dce->masterid)
        return;
    device->public_.devicePrivate = slave->public_.devicePrivate;
    DeepCopyDeviceClasses(slave, device, dce);
    dce->deviceid = device->id;
    XISendDeviceChangedEvent(device, dce);
}

namespace {

// The rule every class follows: when from has the class and to does not,
// to takes the record it kept aside (or none, for the caller to make);
// when from lacks it, to's record is kept aside.
template <class T>
bool ShiftClass(T *fromClass, T *&toClass, T *&kept)
{
    if (fromClass) {
        if (!toClass) {
            toClass = kept;
            kept = nullptr;
        }
        return true;
    }
    if (toClass) {
        // Nothing is kept for this class while to has one, so nothing is lost.
        kept = toClass;
        toClass = nullptr;
    }
    return false;
}

// Copies each element of a feedback list into the element at the same
// position of to's list (made zeroed when missing); false when one cannot
// be made.
template <class T, class Copy>
bool CopyFeedbackList(T *from, T **to, Copy copy)
{
    T **slot = to;
    for (T *it = from; it; it = it->next) {
        if (!*slot) {
            *slot = static_cast<T *>(calloc(1, sizeof(T)));
            if (!*slot) {
                ErrorF("[Xi] Cannot alloc memory for class copy.");
                return false;
            }
        }
        if (!copy(it, *slot))
            return false;
        slot = &(*slot)->next;
    }
    return true;
}

void CopyKeyboardClasses(DeviceIntPtr from, DeviceIntPtr to, ClassesPtr kept)
{
    if (ShiftClass(from->kbdfeed, to->kbdfeed, kept->kbdfeed)) {
        if (!to->kbdfeed)
            InitKeyboardDeviceStruct(to, nullptr, nullptr, nullptr);
        CopyFeedbackList(from->kbdfeed, &to->kbdfeed, [from](KbdFeedbackPtr f, KbdFeedbackPtr t) {
            t->BellProc = f->BellProc;
            t->CtrlProc = f->CtrlProc;
            t->ctrl = f->ctrl;
            if (t->xkb_sli)
                XkbFreeSrvLedInfo(t->xkb_sli);
            t->xkb_sli = XkbCopySrvLedInfo(from, f->xkb_sli, t, nullptr);
            return true;
        });
    }
    if (ShiftClass(from->key, to->key, kept->key)) {
        if (!to->key)
            InitKeyboardDeviceStruct(to, nullptr, nullptr, nullptr);
        if (from != to && !XkbCopyDeviceKeymap(to, from))
            FatalError("Couldn't pivot keymap from device to core!\n");
        if (to->key)
            to->key->sourceid = from->id;
        // LED records with their own state name and map the master's
        // keymap, which is new now.
        XkbDescPtr xkb = to->key && to->key->xkbInfo ? to->key->xkbInfo->desc : nullptr;
        for (KbdFeedbackPtr k = to->kbdfeed; xkb && k; k = k->next) {
            XkbSrvLedInfoPtr sli = k->xkb_sli;
            if (!sli || !(sli->flags & XkbSLI_HasOwnState))
                continue;
            sli->names = xkb->names ? xkb->names->indicators : nullptr;
            sli->maps = xkb->indicators ? xkb->indicators->maps : nullptr;
        }
    }
    if (ShiftClass(from->focus, to->focus, kept->focus)) {
        // A master that has a focus keeps it: the focus set on it (by
        // SetInputFocus) must not give way to the slave's own record, which
        // would send the slave's keys elsewhere. Only a master without one
        // takes a copy of the slave's.
        if (to->focus) {
            to->focus->sourceid = from->id;
            return;
        }
        to->focus = static_cast<FocusClassPtr>(calloc(1, sizeof(FocusClassRec)));
        if (!to->focus)
            FatalError("[Xi] no memory for class shift.\n");
        WindowPtr *trace = to->focus->trace;
        *to->focus = *from->focus;
        int size = from->focus->traceSize;
        if (size > 0) {
            trace = static_cast<WindowPtr *>(realloc(trace, (size_t)size * sizeof(WindowPtr)));
            if (!trace)
                FatalError("[Xi] no memory for trace.\n");
            memcpy(trace, from->focus->trace, (size_t)size * sizeof(WindowPtr));
        } else {
            free(trace);
            trace = nullptr;
        }
        to->focus->trace = trace;
        to->focus->sourceid = from->id;
    }
}

void CopyPointerClasses(DeviceIntPtr from, DeviceIntPtr to, ClassesPtr kept)
{
    if (ShiftClass(from->ptrfeed, to->ptrfeed, kept->ptrfeed)) {
        bool ok =
            CopyFeedbackList(from->ptrfeed, &to->ptrfeed, [](PtrFeedbackPtr f, PtrFeedbackPtr t) {
                t->CtrlProc = f->CtrlProc;
                t->ctrl = f->ctrl;
                return true;
            });
        if (!ok)
            return;
    }
    if (ShiftClass(from->valuator, to->valuator, kept->valuator)) {
        ValuatorClassPtr v = AllocValuatorClass(to->valuator, from->valuator->numAxes);
        if (!v)
            FatalError("[Xi] no memory for class shift.\n");
        to->valuator = v;
        memcpy(v->axes, from->valuator->axes, v->numAxes * sizeof(AxisInfo));
        v->sourceid = from->id;
    }
    if (ShiftClass(from->button, to->button, kept->button)) {
        if (!to->button) {
            to->button = static_cast<ButtonClassPtr>(calloc(1, sizeof(ButtonClassRec)));
            if (!to->button)
                FatalError("[Xi] no memory for class shift.\n");
        }
        ButtonClassPtr fb = from->button, tb = to->button;
        if (fb->xkb_acts) {
            size_t n = std::max(tb->numButtons, fb->numButtons);
            void *acts = realloc(tb->xkb_acts, (n ? n : 1) * sizeof(XkbAction));
            if (!acts)
                FatalError("[Xi] not enough memory for xkb_acts.\n");
            memset(acts, 0, (n ? n : 1) * sizeof(XkbAction));
            memcpy(acts, fb->xkb_acts, fb->numButtons * sizeof(XkbAction));
            tb->xkb_acts = acts;
        } else {
            free(tb->xkb_acts);
            tb->xkb_acts = nullptr;
        }
        memcpy(tb->labels, fb->labels, fb->numButtons * sizeof(Atom));
        tb->sourceid = from->id;
    }
    if (ShiftClass(from->proximity, to->proximity, kept->proximity)) {
        if (!to->proximity) {
            to->proximity = static_cast<ProximityClassPtr>(calloc(1, sizeof(ProximityClassRec)));
            if (!to->proximity)
                FatalError("[Xi] no memory for class shift.\n");
        }
        *to->proximity = *from->proximity;
        to->proximity->sourceid = from->id;
    }
    // A master keeps its touch class when the slave has none: it may hold
    // an active touch grab.
    if (from->touch) {
        if (!to->touch) {
            to->touch = kept->touch;
            kept->touch = nullptr;
        }
        if (!to->touch) {
            auto *t = static_cast<TouchClassPtr>(calloc(1, sizeof(TouchClassRec)));
            if (!t)
                FatalError("[Xi] no memory for class shift.\n");
            t->num_touches = from->touch->num_touches;
            t->touches = static_cast<TouchPointInfoPtr>(
                calloc(t->num_touches ? t->num_touches : 1, sizeof(TouchPointInfoRec)));
            if (!t->touches)
                FatalError("[Xi] no memory for class shift.\n");
            to->touch = t;
            for (int i = 0; i < t->num_touches; i++)
                TouchInitTouchPoint(t, to->valuator, i);
        }
        TouchClassPtr t = to->touch, f = from->touch;
        t->sourceid = f->sourceid;
        t->max_touches = f->max_touches;
        t->mode = f->mode;
        t->buttonsDown = f->buttonsDown;
        t->state = f->state;
        t->motionMask = f->motionMask;
    }
}

}  // namespace

void DeepCopyDeviceClasses(DeviceIntPtr from, DeviceIntPtr to, DeviceChangedEvent *dce)
{
    ClassesPtr kept = to->unused_classes;
    BUG_RETURN(!kept);
    // Feedback classes, always.
    bool ok = true;
    if (ShiftClass(from->intfeed, to->intfeed, kept->intfeed))
        ok = CopyFeedbackList(from->intfeed, &to->intfeed,
                              [](IntegerFeedbackPtr f, IntegerFeedbackPtr t) {
                                  t->CtrlProc = f->CtrlProc;
                                  t->ctrl = f->ctrl;
                                  return true;
                              });
    if (ok && ShiftClass(from->stringfeed, to->stringfeed, kept->stringfeed))
        ok = CopyFeedbackList(
            from->stringfeed, &to->stringfeed, [](StringFeedbackPtr f, StringFeedbackPtr t) {
                // The symbol arrays are copied, not shared:
                // each device frees its own.
                int ns = std::max(f->ctrl.num_symbols_supported, 1);
                int nd = std::max(f->ctrl.max_symbols, 1);
                auto *sup = static_cast<KeySym *>(calloc((size_t)ns, sizeof(KeySym)));
                auto *dis = static_cast<KeySym *>(calloc((size_t)nd, sizeof(KeySym)));
                if (!sup || !dis) {
                    free(sup);
                    free(dis);
                    ErrorF("[Xi] Cannot alloc memory for class copy.");
                    return false;
                }
                if (f->ctrl.symbols_supported)
                    memcpy(sup, f->ctrl.symbols_supported,
                           (size_t)f->ctrl.num_symbols_supported * sizeof(KeySym));
                if (f->ctrl.symbols_displayed)
                    memcpy(dis, f->ctrl.symbols_displayed,
                           (size_t)f->ctrl.max_symbols * sizeof(KeySym));
                free(t->ctrl.symbols_supported);
                free(t->ctrl.symbols_displayed);
                t->CtrlProc = f->CtrlProc;
                t->ctrl = f->ctrl;
                t->ctrl.symbols_supported = sup;
                t->ctrl.symbols_displayed = dis;
                return true;
            });
    if (ok && ShiftClass(from->bell, to->bell, kept->bell))
        ok = CopyFeedbackList(from->bell, &to->bell, [](BellFeedbackPtr f, BellFeedbackPtr t) {
            t->BellProc = f->BellProc;
            t->CtrlProc = f->CtrlProc;
            t->ctrl = f->ctrl;
            return true;
        });
    if (ok && ShiftClass(from->leds, to->leds, kept->leds))
        CopyFeedbackList(from->leds, &to->leds, [from](LedFeedbackPtr f, LedFeedbackPtr t) {
            t->CtrlProc = f->CtrlProc;
            t->ctrl = f->ctrl;
            if (t->xkb_sli)
                XkbFreeSrvLedInfo(t->xkb_sli);
            t->xkb_sli = XkbCopySrvLedInfo(from, f->xkb_sli, nullptr, t);
            return true;
        });

    if (dce->flags & CLASSCHG_KEYBOARD_EVENT)
        CopyKeyboardClasses(from, to, kept);
    if (dce->flags & CLASSCHG_POINTER_EVENT)
        CopyPointerClasses(from, to, kept);
}

// ---- helpers for other layers ----------------------------------------------------------------

int XIShouldNotify(ClientPtr client, DeviceIntPtr dev)
{
    DeviceIntPtr pointer = PickPointer(client);
    if (!pointer)
        return FALSE;
    return dev == pointer || dev == GetMaster(pointer, PICK_KBD_OR_FLOATING);
}

Bool IsTouchEvent(InternalEvent *event)
{
    switch (event->any.type) {
    case ET_TouchBegin:
    case ET_TouchUpdate:
    case ET_TouchEnd:
        return TRUE;
    default:
        return FALSE;
    }
}

DeviceIntPtr XIGetDevice(xEvent *xE)
{
    int type = xE->u.u.type & ~0x80;
    if (!type ||
        (type != DeviceButtonPress && type != DeviceButtonRelease && type != DeviceMotionNotify &&
         type != ProximityIn && type != ProximityOut && type != DevicePropertyNotify))
        return nullptr;
    // The device id is the last byte of these events, with the more-events
    // bit cleared.
    int id = reinterpret_cast<const uint8_t *>(xE)[31] & ~0x80;
    DeviceIntPtr dev = nullptr;
    int rc = dixLookupDevice(&dev, id, serverClient, 0);
    if (rc != Success) {
        ErrorF("[dix] XIGetDevice failed on XACE restrictions (%d)\n", rc);
        return nullptr;
    }
    return dev;
}

// ---- class initialisers ----------------------------------------------------------------------

Bool InitProximityClassDeviceStruct(DeviceIntPtr dev)
{
    BUG_RETURN_VAL(dev == nullptr, FALSE);
    BUG_RETURN_VAL(dev->proximity != nullptr, FALSE);
    auto *proxc = static_cast<ProximityClassPtr>(calloc(1, sizeof(ProximityClassRec)));
    if (!proxc)
        return FALSE;
    proxc->sourceid = dev->id;
    proxc->in_proximity = TRUE;
    dev->proximity = proxc;
    return TRUE;
}

Bool InitValuatorAxisStruct(DeviceIntPtr dev, int axnum, Atom label, int minval, int maxval,
                            int resolution, int min_res, int max_res, int mode)
{
    BUG_RETURN_VAL(dev == nullptr, FALSE);
    BUG_RETURN_VAL(dev->valuator == nullptr, FALSE);
    BUG_RETURN_VAL(axnum < 0 || axnum >= dev->valuator->numAxes, FALSE);
    BUG_RETURN_VAL((mode & Absolute) && minval > maxval, FALSE);
    AxisInfoPtr ax = &dev->valuator->axes[axnum];
    ax->min_value = minval;
    ax->max_value = maxval;
    ax->resolution = resolution;
    ax->min_resolution = min_res;
    ax->max_resolution = max_res;
    ax->label = label;
    ax->mode = (CARD8)mode;
    if ((mode & OutOfProximity) && dev->proximity)
        dev->proximity->in_proximity = FALSE;
    return SetScrollValuator(dev, axnum, SCROLL_TYPE_NONE, 0, SCROLL_FLAG_NONE);
}

Bool SetScrollValuator(DeviceIntPtr dev, int axnum, int type, double increment, int flags)
{
    BUG_RETURN_VAL(dev == nullptr, FALSE);
    BUG_RETURN_VAL(dev->valuator == nullptr, FALSE);
    BUG_RETURN_VAL(axnum < 0 || axnum >= dev->valuator->numAxes, FALSE);
    ValuatorClassPtr v = dev->valuator;
    int *current;
    switch (type) {
    case SCROLL_TYPE_VERTICAL:
        current = &v->v_scroll_axis;
        break;
    case SCROLL_TYPE_HORIZONTAL:
        current = &v->h_scroll_axis;
        break;
    case SCROLL_TYPE_NONE:
        v->axes[axnum].scroll.type = SCROLL_TYPE_NONE;
        return TRUE;
    default:
        return FALSE;
    }
    if (increment == 0.0)
        return FALSE;
    // Two axes of one direction may not both be preferred.
    if (*current != -1 && *current != axnum && *current < v->numAxes) {
        const AxisInfo &other = v->axes[*current];
        if (other.scroll.type == type && (flags & SCROLL_FLAG_PREFERRED) &&
            (other.scroll.flags & SCROLL_FLAG_PREFERRED))
            return FALSE;
    }
    *current = axnum;
    AxisInfoPtr ax = &v->axes[axnum];
    ax->scroll.type = type;
    ax->scroll.increment = increment;
    ax->scroll.flags = flags;

    DeviceIntPtr master = GetMaster(dev, PICK_ATTACHED_MASTER);
    InternalEvent dce;
    CreateClassesChangedEvent(&dce, master, dev, CLASSCHG_POINTER_EVENT | CLASSCHG_DEVICE_CHANGE);
    XISendDeviceChangedEvent(dev, &dce.changed_event);
    // A master whose current slave this is follows at once; otherwise at
    // the next slave switch.
    if (master && master->lastSlave == dev)
        ChangeMasterDeviceClasses(master, &dce.changed_event);
    return TRUE;
}
