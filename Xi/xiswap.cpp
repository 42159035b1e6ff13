// Byte swapping of the input extension's replies and events for clients of
// the other byte order: the reply swapper chosen by the reply's minor
// opcode, the XInput 1 event swapper, and the XInput 2 generic event
// swapper registered with GE.
#include <cstring>

#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XIproto.h>

#include <X11/extensions/XI2.h>

#include "byteorder.h"
#include "exglobals.h"
#include "os.h"
#include "swaprep.h"
#include "xidispatch.h"

ReplySwapPtr XIReplySwap[XI_NUM_REQUESTS] = {};

void XIFillReplySwappers(void)
{
    XIReplySwap[X_XIQueryVersion] = SRepXIQueryVersion;
    XIReplySwap[X_XIQueryDevice] = SRepXIQueryDevice;
    XIReplySwap[X_XIGetSelectedEvents] = SRepXIGetSelectedEvents;
    XIReplySwap[X_GetExtensionVersion] = SRepXGetExtensionVersion;
    XIReplySwap[X_ListInputDevices] = SRepXIHeader;
    XIReplySwap[X_OpenDevice] = SRepXIHeader;
    XIReplySwap[X_SetDeviceMode] = SRepXIHeader;
    XIReplySwap[X_GetDeviceMotionEvents] = SRepXGetDeviceMotionEvents;
    XIReplySwap[X_QueryDeviceState] = SRepXIHeader;
    XIReplySwap[X_SetDeviceValuators] = SRepXIHeader;
    XIReplySwap[X_XIQueryPointer] = SRepXIQueryPointer;
    XIReplySwap[X_XIGetClientPointer] = SRepXIGetClientPointer;
    XIReplySwap[X_XIGetFocus] = SRepXIGetFocus;
    XIReplySwap[X_XIGrabDevice] = SRepXIGrabDevice;
    XIReplySwap[X_XIPassiveGrabDevice] = SRepXIPassiveGrabDevice;
}

namespace {

// The minor opcodes whose requests have replies.
constexpr bool HasReply(int minor)
{
    constexpr int withReply[] = {1,  2,  3,  5,  7,  9,  10, 13, 20, 22, 24, 26, 27, 28, 29, 30,
                                 33, 34, 35, 36, 39, 40, 45, 47, 48, 50, 51, 54, 56, 59, 60};
    for (int m : withReply)
        if (m == minor)
            return true;
    return false;
}

inline void Swap16At(void *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    v = ByteSwap16(v);
    memcpy(p, &v, 2);
}
inline void Swap32At(void *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    v = ByteSwap32(v);
    memcpy(p, &v, 4);
}
inline void Swap32Run(void *p, size_t n)
{
    auto *b = static_cast<uint8_t *>(p);
    for (size_t i = 0; i < n; i++)
        Swap32At(b + 4 * i);
}

}  // namespace

void SReplyIDispatch(ClientPtr client, int len, void *rep)
{
    int minor = static_cast<xGrabDeviceReply *>(rep)->RepType;
    if (minor <= 0 || minor >= XI_NUM_REQUESTS || !HasReply(minor) || !XIReplySwap[minor])
        FatalError("XINPUT confused sending swapped reply");
    XIReplySwap[minor](client, len, rep);
}

void SEventIDispatch(xEvent *from, xEvent *to)
{
    int type = from->u.u.type & 0177;
    memcpy(to, from, sizeof(xEvent));
    if (type == DeviceValuator) {
        auto *e = reinterpret_cast<deviceValuator *>(to);
        e->sequenceNumber = ByteSwap16(e->sequenceNumber);
        e->device_state = ByteSwap16(e->device_state);
        Swap32Run(&e->valuator0, 6);
    } else if (type == DeviceKeyPress || type == DeviceKeyRelease || type == DeviceButtonPress ||
               type == DeviceButtonRelease || type == DeviceMotionNotify || type == ProximityIn ||
               type == ProximityOut) {
        // The core form, with the device id in the last byte kept as sent.
        SKeyButtonPtrEvent(from, to);
        to->u.keyButtonPointer.pad1 = from->u.keyButtonPointer.pad1;
    } else if (type == DeviceFocusIn || type == DeviceFocusOut) {
        auto *e = reinterpret_cast<deviceFocus *>(to);
        e->sequenceNumber = ByteSwap16(e->sequenceNumber);
        e->time = ByteSwap32(e->time);
        e->window = ByteSwap32(e->window);
    } else if (type == DeviceStateNotify) {
        auto *e = reinterpret_cast<deviceStateNotify *>(to);
        e->sequenceNumber = ByteSwap16(e->sequenceNumber);
        e->time = ByteSwap32(e->time);
        Swap32Run(&e->valuator0, 3);
    } else if (type == DeviceKeyStateNotify || type == DeviceButtonStateNotify) {
        Swap16At(&to->u.u.sequenceNumber);
    } else if (type == DeviceMappingNotify) {
        auto *e = reinterpret_cast<deviceMappingNotify *>(to);
        e->sequenceNumber = ByteSwap16(e->sequenceNumber);
        e->time = ByteSwap32(e->time);
    } else if (type == ChangeDeviceNotify) {
        auto *e = reinterpret_cast<changeDeviceNotify *>(to);
        e->sequenceNumber = ByteSwap16(e->sequenceNumber);
        e->time = ByteSwap32(e->time);
    } else if (type == DevicePresenceNotify) {
        auto *e = reinterpret_cast<devicePresenceNotify *>(to);
        e->sequenceNumber = ByteSwap16(e->sequenceNumber);
        e->time = ByteSwap32(e->time);
        e->control = ByteSwap16(e->control);
    } else if (type == DevicePropertyNotify) {
        auto *e = reinterpret_cast<devicePropertyNotify *>(to);
        e->sequenceNumber = ByteSwap16(e->sequenceNumber);
        e->time = ByteSwap32(e->time);
        e->atom = ByteSwap32(e->atom);
    } else {
        FatalError("XInputExtension: Impossible event!\n");
    }
}

namespace {

// Swaps the 32-bit values of the n bits set in a valuator mask: each value
// is two 32-bit words (a 32.32 fixed-point number). Returns the end.
uint8_t *SwapValuatorValues(uint8_t *values, const uint8_t *vmask, int maskBits, int times,
                            const uint8_t *end)
{
    int n = 0;
    for (int i = 0; i < maskBits; i++)
        if (vmask[i >> 3] & (1 << (i & 7)))
            n++;
    for (int t = 0; t < times; t++)
        for (int i = 0; i < n && values + 8 <= end; i++, values += 8)
            Swap32Run(values, 2);
    return values;
}

void SwapModsGroup(xXIModifierInfo *mods)
{
    mods->base_mods = ByteSwap32(mods->base_mods);
    mods->latched_mods = ByteSwap32(mods->latched_mods);
    mods->locked_mods = ByteSwap32(mods->locked_mods);
    mods->effective_mods = ByteSwap32(mods->effective_mods);
}

// The class records of a device-changed event; lengths are read before
// they are swapped.
void SwapDeviceClasses(uint8_t *p, int num_classes, const uint8_t *end)
{
    for (int c = 0; c < num_classes && p + sizeof(xXIAnyInfo) <= end; c++) {
        auto *any = reinterpret_cast<xXIAnyInfo *>(p);
        int type = any->type;
        int len = any->length;
        if (len == 0)
            break;
        switch (type) {
        case XIButtonClass: {
            auto *b = reinterpret_cast<xXIButtonInfo *>(p);
            int nbuttons = b->num_buttons;
            uint8_t *labels = p + sizeof(xXIButtonInfo) + ((nbuttons + 31) / 32) * 4;
            for (int i = 0; i < nbuttons && labels + 4 * (i + 1) <= end; i++)
                Swap32At(labels + 4 * i);
            b->num_buttons = ByteSwap16(b->num_buttons);
            break;
        }
        case XIKeyClass: {
            auto *k = reinterpret_cast<xXIKeyInfo *>(p);
            int n = k->num_keycodes;
            uint8_t *codes = p + sizeof(xXIKeyInfo);
            for (int i = 0; i < n && codes + 4 * (i + 1) <= end; i++)
                Swap32At(codes + 4 * i);
            k->num_keycodes = ByteSwap16(k->num_keycodes);
            break;
        }
        case XIValuatorClass: {
            if (p + sizeof(xXIValuatorInfo) > end)
                return;
            auto *v = reinterpret_cast<xXIValuatorInfo *>(p);
            v->number = ByteSwap16(v->number);
            v->label = ByteSwap32(v->label);
            Swap32Run(&v->min, 2);
            Swap32Run(&v->max, 2);
            Swap32Run(&v->value, 2);
            v->resolution = ByteSwap32(v->resolution);
            break;
        }
        case XIScrollClass: {
            if (p + sizeof(xXIScrollInfo) > end)
                return;
            auto *sc = reinterpret_cast<xXIScrollInfo *>(p);
            sc->number = ByteSwap16(sc->number);
            sc->scroll_type = ByteSwap16(sc->scroll_type);
            sc->flags = ByteSwap32(sc->flags);
            Swap32Run(&sc->increment, 2);
            break;
        }
        default:
            break;
        }
        any->type = ByteSwap16(any->type);
        any->length = ByteSwap16(any->length);
        any->sourceid = ByteSwap16(any->sourceid);
        p += len * 4;
    }
}

}  // namespace

void XI2EventSwap(xGenericEvent *from, xGenericEvent *to)
{
    size_t total = sizeof(xEvent) + (size_t)from->length * 4;
    memcpy(to, from, total);
    auto *base = reinterpret_cast<uint8_t *>(to);
    const uint8_t *end = base + total;
    auto *any = reinterpret_cast<xXIGenericDeviceEvent *>(to);
    int evtype = any->evtype;
    if (evtype == 0 || evtype > XI_BarrierLeave) {
        ErrorF("[Xi] Unknown event type to swap. This is a bug.\n");
        return;
    }
    any->sequenceNumber = ByteSwap16(any->sequenceNumber);
    any->length = ByteSwap32(any->length);
    any->evtype = ByteSwap16(any->evtype);
    any->deviceid = ByteSwap16(any->deviceid);
    any->time = ByteSwap32(any->time);

    switch (evtype) {
    case XI_DeviceChanged: {
        auto *e = reinterpret_cast<xXIDeviceChangedEvent *>(to);
        int n = e->num_classes;
        e->num_classes = ByteSwap16(e->num_classes);
        e->sourceid = ByteSwap16(e->sourceid);
        SwapDeviceClasses(base + sizeof(xXIDeviceChangedEvent), n, end);
        break;
    }
    case XI_KeyPress:
    case XI_KeyRelease:
    case XI_ButtonPress:
    case XI_ButtonRelease:
    case XI_Motion:
    case XI_TouchBegin:
    case XI_TouchUpdate:
    case XI_TouchEnd: {
        auto *e = reinterpret_cast<xXIDeviceEvent *>(to);
        int buttons_len = e->buttons_len, valuators_len = e->valuators_len;
        e->detail = ByteSwap32(e->detail);
        e->root = ByteSwap32(e->root);
        e->event = ByteSwap32(e->event);
        e->child = ByteSwap32(e->child);
        e->root_x = (FP1616)ByteSwap32((uint32_t)e->root_x);
        e->root_y = (FP1616)ByteSwap32((uint32_t)e->root_y);
        e->event_x = (FP1616)ByteSwap32((uint32_t)e->event_x);
        e->event_y = (FP1616)ByteSwap32((uint32_t)e->event_y);
        e->buttons_len = ByteSwap16(e->buttons_len);
        e->valuators_len = ByteSwap16(e->valuators_len);
        e->sourceid = ByteSwap16(e->sourceid);
        e->flags = ByteSwap32(e->flags);
        SwapModsGroup(&e->mods);
        uint8_t *vmask = base + sizeof(xXIDeviceEvent) + buttons_len * 4;
        if (vmask + valuators_len * 4 <= end)
            SwapValuatorValues(vmask + valuators_len * 4, vmask, valuators_len * 32, 1, end);
        break;
    }
    case XI_Enter:
    case XI_Leave:
    case XI_FocusIn:
    case XI_FocusOut: {
        auto *e = reinterpret_cast<xXIEnterEvent *>(to);
        e->sourceid = ByteSwap16(e->sourceid);
        e->root = ByteSwap32(e->root);
        e->event = ByteSwap32(e->event);
        e->child = ByteSwap32(e->child);
        e->root_x = (FP1616)ByteSwap32((uint32_t)e->root_x);
        e->root_y = (FP1616)ByteSwap32((uint32_t)e->root_y);
        e->event_x = (FP1616)ByteSwap32((uint32_t)e->event_x);
        e->event_y = (FP1616)ByteSwap32((uint32_t)e->event_y);
        e->buttons_len = ByteSwap16(e->buttons_len);
        SwapModsGroup(&e->mods);
        break;
    }
    case XI_HierarchyChanged: {
        auto *e = reinterpret_cast<xXIHierarchyEvent *>(to);
        int n = e->num_info;
        e->flags = ByteSwap32(e->flags);
        e->num_info = ByteSwap16(e->num_info);
        auto *info = reinterpret_cast<xXIHierarchyInfo *>(base + sizeof(xXIHierarchyEvent));
        for (int i = 0; i < n && reinterpret_cast<uint8_t *>(info + 1) <= end; i++, info++) {
            info->deviceid = ByteSwap16(info->deviceid);
            info->attachment = ByteSwap16(info->attachment);
            info->flags = ByteSwap32(info->flags);
        }
        break;
    }
    case XI_PropertyEvent: {
        auto *e = reinterpret_cast<xXIPropertyEvent *>(to);
        e->property = ByteSwap32(e->property);
        break;
    }
    case XI_RawKeyPress:
    case XI_RawKeyRelease:
    case XI_RawButtonPress:
    case XI_RawButtonRelease:
    case XI_RawMotion:
    case XI_RawTouchBegin:
    case XI_RawTouchUpdate:
    case XI_RawTouchEnd: {
        auto *e = reinterpret_cast<xXIRawEvent *>(to);
        int valuators_len = e->valuators_len;
        e->detail = ByteSwap32(e->detail);
        e->sourceid = ByteSwap16(e->sourceid);
        e->valuators_len = ByteSwap16(e->valuators_len);
        e->flags = ByteSwap32(e->flags);
        uint8_t *vmask = base + sizeof(xXIRawEvent);
        // The values, then the raw values.
        if (vmask + valuators_len * 4 <= end)
            SwapValuatorValues(vmask + valuators_len * 4, vmask, valuators_len * 32, 2, end);
        break;
    }
    case XI_TouchOwnership: {
        auto *e = reinterpret_cast<xXITouchOwnershipEvent *>(to);
        e->touchid = ByteSwap32(e->touchid);
        e->root = ByteSwap32(e->root);
        e->event = ByteSwap32(e->event);
        e->child = ByteSwap32(e->child);
        e->sourceid = ByteSwap16(e->sourceid);
        e->flags = ByteSwap32(e->flags);
        break;
    }
    case XI_BarrierHit:
    case XI_BarrierLeave: {
        auto *e = reinterpret_cast<xXIBarrierEvent *>(to);
        e->eventid = ByteSwap32(e->eventid);
        e->root = ByteSwap32(e->root);
        e->event = ByteSwap32(e->event);
        e->barrier = ByteSwap32(e->barrier);
        e->dtime = ByteSwap32(e->dtime);
        e->flags = ByteSwap32(e->flags);
        e->sourceid = ByteSwap16(e->sourceid);
        e->root_x = (FP1616)ByteSwap32((uint32_t)e->root_x);
        e->root_y = (FP1616)ByteSwap32((uint32_t)e->root_y);
        Swap32Run(&e->dx, 2);
        Swap32Run(&e->dy, 2);
        break;
    }
    default:
        break;
    }
}
