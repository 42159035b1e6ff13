// Byte swapping of the input extension's replies and events for clients of
// the other byte order: the reply swapper chosen by the reply's minor
// opcode, the XInput 1 event swapper, and the XInput 2 generic event
// swapper registered with GE.
#include <cstring>

#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XIproto.h>

#include "byteorder.h"
#include "exglobals.h"
#include "os.h"
#include "swaprep.h"
#include "xidispatch.h"

ReplySwapPtr XIReplySwap[XI_NUM_REQUESTS] = {};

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

void XI2EventSwap(xGenericEvent *from, xGenericEvent *to)
{
    memcpy(to, from, sizeof(xEvent) + from->length * 4);
    ErrorF("[Xi] Unknown event type to swap. This is a bug.\n");
}
