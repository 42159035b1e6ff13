// Wire forms of input events: internal events become one core event, an
// XInput 1 event with its trailing valuator events, or one XInput 2 generic
// event. Window-relative fields (event, child, event coordinates) are left
// for delivery to fill per window.
#include <cstdlib>
#include <cstring>

#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XIproto.h>

#include "eventconvert.h"
#include "inpututils.h"
#include "dix/neighbours.h"
#include "exglobals.h"
#include "dixaccess.h"
#include "dixstruct.h"
#include "os.h"
#include "xkbsrv.h"

namespace {

bool MaskIsSet(const uint8_t *mask, int bit) { return mask[bit >> 3] & (1 << (bit & 7)); }

int CountSet(const uint8_t *mask, int bits)
{
    int n = 0;
    for (int i = 0; i < bits; i++)
        if (MaskIsSet(mask, i))
            n++;
    return n;
}

void FillFP3232(FP3232 *dst, double v)
{
    FP3232 f = double_to_fp3232(v);
    dst->integral = f.integral;
    dst->frac = f.frac;
}

int EventToXI2Device(DeviceEvent *ev, xEvent **xi)
{
    int nvals = CountSet(ev->valuators.mask, MAX_VALUATORS);
    constexpr int kButtonsLen = 8, kValuatorsLen = 2;
    size_t len = sizeof(xXIDeviceEvent) + 4 * kButtonsLen + 4 * kValuatorsLen + 8 * (size_t)nvals;
    auto *xde = static_cast<xXIDeviceEvent *>(calloc(1, len));
    if (!xde)
        return BadAlloc;
    xde->type = GenericEvent;
    xde->extension = (CARD8)IReqCode;
    xde->evtype = (CARD16)GetXI2Type((EventType)ev->type);
    xde->time = ev->time;
    xde->length = (CARD32)((len - sizeof(xEvent)) / 4);
    bool touch = ev->type >= ET_TouchBegin && ev->type <= ET_TouchEnd;
    xde->detail = touch ? ev->touchid : ev->detail.button;
    xde->root = ev->root;
    xde->buttons_len = kButtonsLen;
    xde->valuators_len = kValuatorsLen;
    xde->deviceid = (CARD16)ev->deviceid;
    xde->sourceid = (CARD16)ev->sourceid;
    xde->root_x = double_to_fp1616(ev->root_x + ev->root_x_frac);
    xde->root_y = double_to_fp1616(ev->root_y + ev->root_y_frac);
    if (touch) {
        if (ev->type == ET_TouchUpdate && (ev->flags & 0x04))
            xde->flags |= XITouchPendingEnd;
        if (ev->flags & TOUCHEV_POINTER_EMULATED)
            xde->flags |= XITouchEmulatingPointer;
    } else {
        xde->flags = ev->flags;
        if (ev->key_repeat)
            xde->flags |= XIKeyRepeat;
    }
    xde->mods.base_mods = ev->mods.base;
    xde->mods.latched_mods = ev->mods.latched;
    xde->mods.locked_mods = ev->mods.locked;
    xde->mods.effective_mods = ev->mods.effective;
    xde->group.base_group = ev->group.base;
    xde->group.latched_group = ev->group.latched;
    xde->group.locked_group = ev->group.locked;
    xde->group.effective_group = ev->group.effective;

    auto *ptr = reinterpret_cast<unsigned char *>(&xde[1]);
    for (int i = 0; i < MAX_BUTTONS; i++)
        if (MaskIsSet(ev->buttons, i))
            ptr[i >> 3] |= (unsigned char)(1 << (i & 7));
    ptr += 4 * kButtonsLen;
    unsigned char *vmask = ptr;
    ptr += 4 * kValuatorsLen;
    auto *axisval = reinterpret_cast<FP3232 *>(ptr);
    for (int i = 0; i < MAX_VALUATORS; i++) {
        if (MaskIsSet(ev->valuators.mask, i)) {
            vmask[i >> 3] |= (unsigned char)(1 << (i & 7));
            FillFP3232(axisval++, ev->valuators.data[i]);
        }
    }
    *xi = reinterpret_cast<xEvent *>(xde);
    return Success;
}

int EventToXI2Raw(RawDeviceEvent *ev, xEvent **xi)
{
    int nvals = CountSet(ev->valuators.mask, MAX_VALUATORS);
    constexpr int kValuatorsLen = 2;
    size_t len = sizeof(xXIRawEvent) + 4 * kValuatorsLen + 16 * (size_t)nvals;
    auto *raw = static_cast<xXIRawEvent *>(calloc(1, len));
    if (!raw)
        return BadAlloc;
    raw->type = GenericEvent;
    raw->extension = (CARD8)IReqCode;
    raw->evtype = (CARD16)GetXI2Type((EventType)ev->type);
    raw->time = ev->time;
    raw->length = (CARD32)((len - sizeof(xEvent)) / 4);
    raw->detail = ev->detail.button;
    raw->deviceid = (CARD16)ev->deviceid;
    raw->sourceid = (CARD16)ev->sourceid;
    raw->valuators_len = kValuatorsLen;
    raw->flags = ev->flags;
    auto *ptr = reinterpret_cast<unsigned char *>(&raw[1]);
    auto *axisval = reinterpret_cast<FP3232 *>(ptr + 4 * kValuatorsLen);
    auto *axisval_raw = axisval + nvals;
    for (int i = 0; i < MAX_VALUATORS; i++) {
        if (MaskIsSet(ev->valuators.mask, i)) {
            ptr[i >> 3] |= (unsigned char)(1 << (i & 7));
            FillFP3232(axisval++, ev->valuators.data[i]);
            FillFP3232(axisval_raw++, ev->valuators.data_raw[i]);
        }
    }
    *xi = reinterpret_cast<xEvent *>(raw);
    return Success;
}

int EventToXI2DeviceChanged(DeviceChangedEvent *dce, xEvent **xi)
{
    int nbuttons = dce->buttons.num_buttons;
    int maskUnits = ((nbuttons + 7) / 8 + 3) / 4;
    size_t len = sizeof(xXIDeviceChangedEvent);
    int nclasses = 0;
    if (nbuttons) {
        len += sizeof(xXIButtonInfo) + 4 * maskUnits + 4 * (size_t)nbuttons;
        nclasses++;
    }
    int nkeys = 0;
    if (dce->keys.max_keycode > 0) {
        nkeys = dce->keys.max_keycode - dce->keys.min_keycode + 1;
        len += sizeof(xXIKeyInfo) + 4 * (size_t)nkeys;
        nclasses++;
    }
    int nscroll = 0;
    for (int i = 0; i < dce->num_valuators; i++)
        if (dce->valuators[i].scroll.type != SCROLL_TYPE_NONE)
            nscroll++;
    len += (sizeof(xXIValuatorInfo)) * (size_t)dce->num_valuators;
    len += sizeof(xXIScrollInfo) * (size_t)nscroll;
    nclasses += dce->num_valuators + nscroll;

    auto *dcce = static_cast<xXIDeviceChangedEvent *>(calloc(1, len));
    if (!dcce) {
        ErrorF("[Xi] BadAlloc in SendDeviceChangedEvent.\n");
        return BadAlloc;
    }
    dcce->type = GenericEvent;
    dcce->extension = (CARD8)IReqCode;
    dcce->evtype = XI_DeviceChanged;
    dcce->time = dce->time;
    dcce->deviceid = (CARD16)dce->deviceid;
    dcce->sourceid = (CARD16)dce->sourceid;
    dcce->reason = (dce->flags & CLASSCHG_DEVICE_CHANGE) ? XIDeviceChange : XISlaveSwitch;
    dcce->num_classes = (CARD16)nclasses;
    dcce->length = (CARD32)((len - sizeof(xEvent)) / 4);

    auto *ptr = reinterpret_cast<char *>(&dcce[1]);
    if (nbuttons) {
        auto *b = reinterpret_cast<xXIButtonInfo *>(ptr);
        b->type = XIButtonClass;
        b->num_buttons = (CARD16)nbuttons;
        b->length = (CARD16)(2 + maskUnits + nbuttons);
        b->sourceid = (CARD16)dce->sourceid;
        auto *labels = reinterpret_cast<CARD32 *>(ptr + sizeof(xXIButtonInfo) + 4 * maskUnits);
        for (int i = 0; i < nbuttons; i++)
            labels[i] = (CARD32)dce->buttons.names[i];
        ptr += sizeof(xXIButtonInfo) + 4 * maskUnits + 4 * nbuttons;
    }
    if (nkeys) {
        auto *k = reinterpret_cast<xXIKeyInfo *>(ptr);
        k->type = XIKeyClass;
        k->num_keycodes = (CARD16)nkeys;
        k->length = (CARD16)(2 + nkeys);
        k->sourceid = (CARD16)dce->sourceid;
        auto *codes = reinterpret_cast<CARD32 *>(&k[1]);
        for (int i = 0; i < nkeys; i++)
            codes[i] = (CARD32)(dce->keys.min_keycode + i);
        ptr += sizeof(xXIKeyInfo) + 4 * nkeys;
    }
    for (int i = 0; i < dce->num_valuators; i++) {
        auto *v = reinterpret_cast<xXIValuatorInfo *>(ptr);
        v->type = XIValuatorClass;
        v->length = sizeof(xXIValuatorInfo) / 4;
        v->sourceid = (CARD16)dce->sourceid;
        v->number = (CARD16)i;
        v->label = (CARD32)dce->valuators[i].name;
        v->min.integral = (INT32)dce->valuators[i].min;
        v->min.frac = 0;
        v->max.integral = (INT32)dce->valuators[i].max;
        v->max.frac = 0;
        FillFP3232(&v->value, dce->valuators[i].value);
        v->resolution = dce->valuators[i].resolution;
        v->mode = dce->valuators[i].mode;
        ptr += sizeof(xXIValuatorInfo);
    }
    for (int i = 0; i < dce->num_valuators; i++) {
        const ScrollInfo &s = dce->valuators[i].scroll;
        if (s.type == SCROLL_TYPE_NONE)
            continue;
        auto *sc = reinterpret_cast<xXIScrollInfo *>(ptr);
        sc->type = XIScrollClass;
        sc->length = sizeof(xXIScrollInfo) / 4;
        sc->number = (CARD16)i;
        sc->sourceid = (CARD16)dce->sourceid;
        if (s.type == SCROLL_TYPE_VERTICAL)
            sc->scroll_type = XIScrollTypeVertical;
        else if (s.type == SCROLL_TYPE_HORIZONTAL)
            sc->scroll_type = XIScrollTypeHorizontal;
        else
            ErrorF("[Xi] Unknown scroll type %d. This is a bug.\n", s.type);
        FillFP3232(&sc->increment, s.increment);
        if (s.flags & SCROLL_FLAG_DONT_EMULATE)
            sc->flags |= XIScrollFlagNoEmulation;
        if (s.flags & SCROLL_FLAG_PREFERRED)
            sc->flags |= XIScrollFlagPreferred;
        ptr += sizeof(xXIScrollInfo);
    }
    *xi = reinterpret_cast<xEvent *>(dcce);
    return Success;
}

}  // namespace

int GetCoreType(enum EventType type)
{
    switch (type) {
    case ET_KeyPress:
        return KeyPress;
    case ET_KeyRelease:
        return KeyRelease;
    case ET_ButtonPress:
        return ButtonPress;
    case ET_ButtonRelease:
        return ButtonRelease;
    case ET_Motion:
        return MotionNotify;
    default:
        return 0;
    }
}

int GetXIType(enum EventType type)
{
    switch (type) {
    case ET_KeyPress:
        return DeviceKeyPress;
    case ET_KeyRelease:
        return DeviceKeyRelease;
    case ET_ButtonPress:
        return DeviceButtonPress;
    case ET_ButtonRelease:
        return DeviceButtonRelease;
    case ET_Motion:
        return DeviceMotionNotify;
    case ET_ProximityIn:
        return ProximityIn;
    case ET_ProximityOut:
        return ProximityOut;
    default:
        return 0;
    }
}

int GetXI2Type(enum EventType type)
{
    switch (type) {
    case ET_KeyPress:
        return XI_KeyPress;
    case ET_KeyRelease:
        return XI_KeyRelease;
    case ET_ButtonPress:
        return XI_ButtonPress;
    case ET_ButtonRelease:
        return XI_ButtonRelease;
    case ET_Motion:
        return XI_Motion;
    case ET_TouchBegin:
        return XI_TouchBegin;
    case ET_TouchUpdate:
        return XI_TouchUpdate;
    case ET_TouchEnd:
        return XI_TouchEnd;
    case ET_TouchOwnership:
        return XI_TouchOwnership;
    case ET_Enter:
        return XI_Enter;
    case ET_Leave:
        return XI_Leave;
    case ET_FocusIn:
        return XI_FocusIn;
    case ET_FocusOut:
        return XI_FocusOut;
    case ET_DeviceChanged:
        return XI_DeviceChanged;
    case ET_Hierarchy:
        return XI_HierarchyChanged;
    case ET_RawKeyPress:
        return XI_RawKeyPress;
    case ET_RawKeyRelease:
        return XI_RawKeyRelease;
    case ET_RawButtonPress:
        return XI_RawButtonPress;
    case ET_RawButtonRelease:
        return XI_RawButtonRelease;
    case ET_RawMotion:
        return XI_RawMotion;
    case ET_RawTouchBegin:
        return XI_RawTouchBegin;
    case ET_RawTouchUpdate:
        return XI_RawTouchUpdate;
    case ET_RawTouchEnd:
        return XI_RawTouchEnd;
    case ET_BarrierHit:
        return XI_BarrierHit;
    case ET_BarrierLeave:
        return XI_BarrierLeave;
    default:
        return 0;
    }
}

Bool EventIsKeyRepeat(xEvent *event) { return event->u.u.sequenceNumber != 0; }

int countValuators(DeviceEvent *ev, int *first)
{
    int lo = -1, hi = -1;
    for (int i = 0; i < 40 && i < MAX_VALUATORS; i++) {
        if (MaskIsSet(ev->valuators.mask, i)) {
            if (lo < 0)
                lo = i;
            hi = i;
        }
    }
    if (lo < 0)
        return 0;
    *first = lo;
    return hi - lo + 1;
}

int EventToCore(InternalEvent *event, xEvent **core_out, int *count_out)
{
    *core_out = nullptr;
    *count_out = 0;
    switch (event->any.type) {
    case ET_Motion: {
        DeviceEvent *e = &event->device_event;
        if (!MaskIsSet(e->valuators.mask, 0) && !MaskIsSet(e->valuators.mask, 1))
            return BadMatch;
    }
        [[fallthrough]];
    case ET_ButtonPress:
    case ET_ButtonRelease:
    case ET_KeyPress:
    case ET_KeyRelease: {
        DeviceEvent *e = &event->device_event;
        if (e->detail.key > 0xff)
            return BadMatch;
        auto *core = static_cast<xEvent *>(calloc(1, sizeof(xEvent)));
        if (!core)
            return BadAlloc;
        core->u.u.type = (BYTE)(e->type - ET_KeyPress + KeyPress);
        core->u.u.detail = (BYTE)(e->type == ET_Motion ? 0 : e->detail.key);
        core->u.keyButtonPointer.time = e->time;
        core->u.keyButtonPointer.rootX = e->root_x;
        core->u.keyButtonPointer.rootY = e->root_y;
        core->u.keyButtonPointer.state = (CARD16)e->corestate;
        core->u.keyButtonPointer.root = e->root;
        core->u.u.sequenceNumber = (e->type == ET_KeyPress && e->key_repeat) ? 1 : 0;
        *core_out = core;
        *count_out = 1;
        return Success;
    }
    case ET_ProximityIn:
    case ET_ProximityOut:
    case ET_TouchBegin:
    case ET_TouchUpdate:
    case ET_TouchEnd:
    case ET_TouchOwnership:
    case ET_RawKeyPress:
    case ET_RawKeyRelease:
    case ET_RawButtonPress:
    case ET_RawButtonRelease:
    case ET_RawMotion:
    case ET_RawTouchBegin:
    case ET_RawTouchUpdate:
    case ET_RawTouchEnd:
    case ET_BarrierHit:
    case ET_BarrierLeave:
        return BadMatch;
    default:
        ErrorF("[dix] EventToCore: Not implemented yet \n");
        return BadImplementation;
    }
}

int EventToXI(InternalEvent *ev, xEvent **xi, int *count)
{
    *xi = nullptr;
    *count = 0;
    switch (ev->any.type) {
    case ET_KeyPress:
    case ET_KeyRelease:
    case ET_ButtonPress:
    case ET_ButtonRelease:
    case ET_Motion:
    case ET_ProximityIn:
    case ET_ProximityOut:
        break;
    case ET_TouchBegin:
    case ET_TouchUpdate:
    case ET_TouchEnd:
    case ET_TouchOwnership:
    case ET_DeviceChanged:
    case ET_RawKeyPress:
    case ET_RawKeyRelease:
    case ET_RawButtonPress:
    case ET_RawButtonRelease:
    case ET_RawMotion:
    case ET_RawTouchBegin:
    case ET_RawTouchUpdate:
    case ET_RawTouchEnd:
    case ET_BarrierHit:
    case ET_BarrierLeave:
        return BadMatch;
    default:
        ErrorF("[dix] EventToXI: Not implemented for %d \n", ev->any.type);
        return BadImplementation;
    }
    DeviceEvent *e = &ev->device_event;
    int xitype = GetXIType((EventType)e->type);
    // Without the input extension's event codes there is no XInput 1 form.
    if (!xitype)
        return BadMatch;
    if (e->detail.key > 0xff || e->deviceid >= 0x80)
        return Success;
    int first = 0;
    int n = countValuators(e, &first);
    int nval = (n + 5) / 6;
    if (n == 0 && (e->type == ET_Motion || e->type == ET_ProximityIn || e->type == ET_ProximityOut))
        return BadMatch;
    auto *events = static_cast<xEvent *>(calloc(1 + (size_t)nval, sizeof(xEvent)));
    if (!events)
        return BadAlloc;
    auto *kbp = reinterpret_cast<deviceKeyButtonPointer *>(events);
    kbp->type = (BYTE)xitype;
    kbp->detail = (BYTE)e->detail.key;
    kbp->time = e->time;
    kbp->root = e->root;
    kbp->root_x = e->root_x;
    kbp->root_y = e->root_y;
    kbp->state = (CARD16)e->corestate;
    kbp->deviceid = (CARD8)e->deviceid;
    if (nval)
        kbp->deviceid |= MORE_EVENTS;
    kbp->sequenceNumber = (e->type == ET_KeyPress && e->key_repeat) ? 1 : 0;
    if (nval) {
        DeviceIntPtr dev = nullptr;
        dixLookupDevice(&dev, e->deviceid, serverClient, ACCESS_USE);
        int state = 0;
        if (dev) {
            const XkbStateRec *xs = dev->key ? XkbKeyboardState(dev) : nullptr;
            if (xs)
                state = ((xs->group & 0x3) << 13) | xs->lookup_mods;
            if (dev->button)
                state |= dev->button->state;
        }
        for (int i = 0; i < nval; i++) {
            auto *dv = reinterpret_cast<deviceValuator *>(&events[1 + i]);
            dv->type = (BYTE)DeviceValuator;
            dv->first_valuator = (CARD8)(first + 6 * i);
            dv->num_valuators = (CARD8)(n - 6 * i < 6 ? n - 6 * i : 6);
            dv->deviceid = (CARD8)e->deviceid;
            if (i + 1 < nval)
                dv->deviceid |= MORE_EVENTS;
            dv->device_state = (CARD16)state;
            INT32 *vals = &dv->valuator0;
            for (int j = 0; j < dv->num_valuators; j++)
                vals[j] = (INT32)e->valuators.data[dv->first_valuator + j];
        }
    }
    *xi = events;
    *count = 1 + nval;
    return Success;
}

int EventToXI2(InternalEvent *ev, xEvent **xi)
{
    *xi = nullptr;
    switch (ev->any.type) {
    case ET_Enter:
    case ET_FocusIn:
        // Only for matching passive enter and focus-in grabs.
        return Success;
    case ET_ProximityIn:
    case ET_ProximityOut:
        return BadMatch;
    case ET_KeyPress:
    case ET_KeyRelease:
    case ET_ButtonPress:
    case ET_ButtonRelease:
    case ET_Motion:
    case ET_TouchBegin:
    case ET_TouchUpdate:
    case ET_TouchEnd:
        return EventToXI2Device(&ev->device_event, xi);
    case ET_TouchOwnership: {
        TouchOwnershipEvent *te = &ev->touch_ownership_event;
        auto *xtoe =
            static_cast<xXITouchOwnershipEvent *>(calloc(1, sizeof(xXITouchOwnershipEvent)));
        if (!xtoe)
            return BadAlloc;
        xtoe->type = GenericEvent;
        xtoe->extension = (CARD8)IReqCode;
        xtoe->length = (sizeof(xXITouchOwnershipEvent) - sizeof(xEvent)) / 4;
        xtoe->evtype = XI_TouchOwnership;
        xtoe->deviceid = (CARD16)te->deviceid;
        xtoe->time = te->time;
        xtoe->sourceid = (CARD16)te->sourceid;
        xtoe->touchid = te->touchid;
        xtoe->flags = 0;
        *xi = reinterpret_cast<xEvent *>(xtoe);
        return Success;
    }
    case ET_DeviceChanged:
        return EventToXI2DeviceChanged(&ev->changed_event, xi);
    case ET_RawKeyPress:
    case ET_RawKeyRelease:
    case ET_RawButtonPress:
    case ET_RawButtonRelease:
    case ET_RawMotion:
    case ET_RawTouchBegin:
    case ET_RawTouchUpdate:
    case ET_RawTouchEnd:
        return EventToXI2Raw(&ev->raw_event, xi);
    case ET_BarrierHit:
    case ET_BarrierLeave: {
        BarrierEvent *be = &ev->barrier_event;
        auto *b = static_cast<xXIBarrierEvent *>(calloc(1, sizeof(xXIBarrierEvent)));
        if (!b)
            return BadAlloc;
        b->type = GenericEvent;
        b->extension = (CARD8)IReqCode;
        b->evtype = (CARD16)GetXI2Type((EventType)be->type);
        b->length = (sizeof(xXIBarrierEvent) - sizeof(xEvent)) / 4;
        b->time = be->time;
        b->deviceid = (CARD16)be->deviceid;
        b->sourceid = (CARD16)be->sourceid;
        b->eventid = (CARD32)be->event_id;
        b->root = be->root;
        b->event = be->window;
        b->barrier = (CARD32)be->barrierid;
        b->dtime = (CARD32)be->dt;
        b->flags = be->flags;
        b->root_x = double_to_fp1616(be->root_x);
        b->root_y = double_to_fp1616(be->root_y);
        FillFP3232(&b->dx, be->dx);
        FillFP3232(&b->dy, be->dy);
        *xi = reinterpret_cast<xEvent *>(b);
        return Success;
    }
    default:
        ErrorF("[dix] EventToXI2: Not implemented for %d \n", ev->any.type);
        return BadImplementation;
    }
}
