// XInput 2 requests by which a client announces its version, learns the
// devices and their classes, and selects and reads back its XInput 2 event
// masks on a window.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>

#include "byteorder.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "dixrequest.h"
#include "inpututils.h"
#include "windowstr.h"
#include "xace.h"
#include "xidispatch.h"
#include "xiext.h"
#include "xkbsrv.h"

namespace {

// The highest XInput 2 event type of this version.
constexpr int XI2LastEvent = XI_BarrierLeave;

inline void Put16(std::vector<uint8_t> &b, size_t at, uint16_t v, bool swap)
{
    v = SwapIf16(swap, v);
    memcpy(&b[at], &v, 2);
}
inline void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v, bool swap)
{
    v = SwapIf32(swap, v);
    memcpy(&b[at], &v, 4);
}

}  // namespace

// ---- XIQueryVersion ----

int ProcXIQueryVersion(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXIQueryVersionReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->major_version < 2) {
        client->errorValue = stuff->major_version;
        return BadValue;
    }
    XIClientPtr pXIClient = XIClientPriv(client);
    // Wide enough for any 16-bit major and minor.
    auto version = [](int major, int minor) { return (int64_t)major * 65536 + minor; };
    int major = stuff->major_version, minor = stuff->minor_version;
    if (version(XIVersion.major_version, XIVersion.minor_version) < version(major, minor)) {
        major = XIVersion.major_version;
        minor = XIVersion.minor_version;
    }
    if (pXIClient->major_version == 0) {
        pXIClient->major_version = major;
        pXIClient->minor_version = minor;
    } else if (version(major, minor) >= version(2, 2) &&
               version(pXIClient->major_version, pXIClient->minor_version) >= version(2, 2)) {
        // From 2.2 on a client may raise its version; a lower request is
        // answered as asked while the recorded version stays.
        if (version(major, minor) > version(pXIClient->major_version, pXIClient->minor_version)) {
            pXIClient->major_version = major;
            pXIClient->minor_version = minor;
        }
    } else {
        if (version(major, minor) < version(pXIClient->major_version, pXIClient->minor_version)) {
            client->errorValue = stuff->major_version;
            return BadValue;
        }
        major = pXIClient->major_version;
        minor = pXIClient->minor_version;
    }

    xXIQueryVersionReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_XIQueryVersion;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.major_version = (CARD16)major;
    rep.minor_version = (CARD16)minor;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXIQueryVersion(ClientPtr client)
{
    auto *stuff = static_cast<xXIQueryVersionReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestSizeMatch<xXIQueryVersionReq>(client))
        return BadLength;
    stuff->major_version = ByteSwap16(stuff->major_version);
    stuff->minor_version = ByteSwap16(stuff->minor_version);
    return ProcXIQueryVersion(client);
}

void SRepXIQueryVersion(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xXIQueryVersionReply *>(reply);
    rep->sequenceNumber = ByteSwap16(rep->sequenceNumber);
    rep->length = ByteSwap32(rep->length);
    rep->major_version = ByteSwap16(rep->major_version);
    rep->minor_version = ByteSwap16(rep->minor_version);
    WriteToClient(client, size, reply);
}

// ---- XIQueryDevice ----

namespace {

void AppendButtonClass(std::vector<uint8_t> &b, DeviceIntPtr dev, bool reportState, bool swap)
{
    ButtonClassPtr bc = dev->button;
    int n = bc->numButtons;
    size_t maskBytes = (size_t)((n + 31) / 32) * 4;
    size_t at = b.size();
    size_t len = sizeof(xXIButtonInfo) + maskBytes + (size_t)n * 4;
    b.resize(at + len, 0);
    Put16(b, at, XIButtonClass, swap);
    Put16(b, at + 2, (uint16_t)(len / 4), swap);
    Put16(b, at + 4, (uint16_t)bc->sourceid, swap);
    Put16(b, at + 6, (uint16_t)n, swap);
    uint8_t *mask = &b[at + sizeof(xXIButtonInfo)];
    if (reportState)
        for (int i = 0; i < n; i++)
            if (BitIsOn(bc->down, i))
                SetBit(mask, i);
    size_t labels = at + sizeof(xXIButtonInfo) + maskBytes;
    for (int i = 0; i < n; i++)
        Put32(b, labels + 4 * (size_t)i, (uint32_t)bc->labels[i], swap);
}

void AppendKeyClass(std::vector<uint8_t> &b, DeviceIntPtr dev, bool swap)
{
    int lo, hi;
    XIKeycodeRange(dev, &lo, &hi);
    int n = hi >= lo ? hi - lo + 1 : 0;
    size_t at = b.size();
    size_t len = sizeof(xXIKeyInfo) + (size_t)n * 4;
    b.resize(at + len, 0);
    Put16(b, at, XIKeyClass, swap);
    Put16(b, at + 2, (uint16_t)(len / 4), swap);
    Put16(b, at + 4, (uint16_t)dev->key->sourceid, swap);
    Put16(b, at + 6, (uint16_t)n, swap);
    for (int i = 0; i < n; i++)
        Put32(b, at + sizeof(xXIKeyInfo) + 4 * (size_t)i, (uint32_t)(lo + i), swap);
}

void AppendValuatorClass(std::vector<uint8_t> &b, DeviceIntPtr dev, int axis, bool reportState,
                         bool swap)
{
    ValuatorClassPtr v = dev->valuator;
    const AxisInfo &a = v->axes[axis];
    size_t at = b.size();
    b.resize(at + sizeof(xXIValuatorInfo), 0);
    Put16(b, at, XIValuatorClass, swap);
    Put16(b, at + 2, sizeof(xXIValuatorInfo) / 4, swap);
    Put16(b, at + 4, (uint16_t)v->sourceid, swap);
    Put16(b, at + 6, (uint16_t)axis, swap);
    Put32(b, at + 8, (uint32_t)a.label, swap);
    Put32(b, at + 12, (uint32_t)a.min_value, swap);
    Put32(b, at + 16, 0, swap);
    Put32(b, at + 20, (uint32_t)a.max_value, swap);
    Put32(b, at + 24, 0, swap);
    FP3232 value = reportState ? double_to_fp3232(v->axisVal[axis]) : FP3232{a.min_value, 0};
    Put32(b, at + 28, (uint32_t)value.integral, swap);
    Put32(b, at + 32, value.frac, swap);
    Put32(b, at + 36, (uint32_t)a.resolution, swap);
    b[at + 40] = (uint8_t)(a.mode & 1);
}

void AppendScrollClass(std::vector<uint8_t> &b, DeviceIntPtr dev, int axis, bool swap)
{
    ValuatorClassPtr v = dev->valuator;
    const ScrollInfo &s = v->axes[axis].scroll;
    size_t at = b.size();
    b.resize(at + sizeof(xXIScrollInfo), 0);
    Put16(b, at, XIScrollClass, swap);
    Put16(b, at + 2, sizeof(xXIScrollInfo) / 4, swap);
    Put16(b, at + 4, (uint16_t)v->sourceid, swap);
    Put16(b, at + 6, (uint16_t)axis, swap);
    uint16_t type = 0;
    if (s.type == SCROLL_TYPE_VERTICAL)
        type = XIScrollTypeVertical;
    else if (s.type == SCROLL_TYPE_HORIZONTAL)
        type = XIScrollTypeHorizontal;
    else
        ErrorF("[Xi] Unknown scroll type %d. This is a bug.\n", s.type);
    Put16(b, at + 8, type, swap);
    uint32_t flags = 0;
    if (s.flags & SCROLL_FLAG_DONT_EMULATE)
        flags |= XIScrollFlagNoEmulation;
    if (s.flags & SCROLL_FLAG_PREFERRED)
        flags |= XIScrollFlagPreferred;
    Put32(b, at + 12, flags, swap);
    FP3232 inc = double_to_fp3232(s.increment);
    Put32(b, at + 16, (uint32_t)inc.integral, swap);
    Put32(b, at + 20, inc.frac, swap);
}

void AppendTouchClass(std::vector<uint8_t> &b, DeviceIntPtr dev, bool swap)
{
    size_t at = b.size();
    b.resize(at + sizeof(xXITouchInfo), 0);
    Put16(b, at, XITouchClass, swap);
    Put16(b, at + 2, sizeof(xXITouchInfo) / 4, swap);
    Put16(b, at + 4, (uint16_t)dev->touch->sourceid, swap);
    b[at + 6] = dev->touch->mode;
    b[at + 7] = (uint8_t)dev->touch->num_touches;
}

// Appends the class records of dev; returns their number.
int AppendClasses(std::vector<uint8_t> &b, DeviceIntPtr dev, bool reportState, bool swap)
{
    int n = 0;
    if (dev->button) {
        AppendButtonClass(b, dev, reportState, swap);
        n++;
    }
    if (dev->key) {
        AppendKeyClass(b, dev, swap);
        n++;
    }
    if (dev->valuator) {
        for (int i = 0; i < dev->valuator->numAxes; i++, n++)
            AppendValuatorClass(b, dev, i, reportState, swap);
        for (int i = 0; i < dev->valuator->numAxes; i++)
            if (dev->valuator->axes[i].scroll.type != SCROLL_TYPE_NONE) {
                AppendScrollClass(b, dev, i, swap);
                n++;
            }
    }
    if (dev->touch) {
        AppendTouchClass(b, dev, swap);
        n++;
    }
    return n;
}

}  // namespace

void XIDeviceUseAndAttachment(DeviceIntPtr dev, int *use, int *attachment)
{
    if (IsMaster(dev)) {
        DeviceIntPtr paired = GetPairedDevice(dev);
        *use = IsPointerDevice(dev) ? XIMasterPointer : XIMasterKeyboard;
        *attachment = paired ? paired->id : 0;
    } else if (!IsFloating(dev)) {
        DeviceIntPtr master = GetMaster(dev, PICK_ATTACHED_MASTER);
        *use = IsPointerDevice(master) ? XISlavePointer : XISlaveKeyboard;
        *attachment = master->id;
    } else {
        *use = XIFloatingSlave;
        *attachment = 0;
    }
}

void XIAppendDeviceInfo(ClientPtr client, DeviceIntPtr dev, std::vector<uint8_t> &b)
{
    bool swap = client->swapped;
    bool reportState = XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_READ) == Success;
    size_t at = b.size();
    size_t nameLen = dev->name ? strlen(dev->name) : 0;
    b.resize(at + sizeof(xXIDeviceInfo) + pad_to_int32(nameLen), 0);
    int use, attachment;
    XIDeviceUseAndAttachment(dev, &use, &attachment);
    Put16(b, at, (uint16_t)dev->id, swap);
    Put16(b, at + 2, (uint16_t)use, swap);
    Put16(b, at + 4, (uint16_t)attachment, swap);
    Put16(b, at + 8, (uint16_t)nameLen, swap);
    b[at + 10] = dev->enabled ? 1 : 0;
    if (nameLen)
        memcpy(&b[at + sizeof(xXIDeviceInfo)], dev->name, nameLen);
    int n = AppendClasses(b, dev, reportState, swap);
    Put16(b, at + 6, (uint16_t)n, swap);
}

int ProcXIQueryDevice(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXIQueryDeviceReq>(client);
    if (!stuff)
        return BadLength;
    int deviceid = stuff->deviceid;
    std::vector<DeviceIntPtr> described;
    if (deviceid == XIAllDevices || deviceid == XIAllMasterDevices) {
        for (DeviceIntPtr list : {inputInfo.devices, inputInfo.off_devices})
            for (DeviceIntPtr dev = list; dev; dev = dev->next) {
                if (deviceid == XIAllMasterDevices && !IsMaster(dev))
                    continue;
                if (XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_GET_ATTR) != Success)
                    continue;
                described.push_back(dev);
            }
    } else {
        DeviceIntPtr dev;
        int rc = dixLookupDevice(&dev, deviceid, client, ACCESS_GET_ATTR);
        if (rc != Success) {
            client->errorValue = (XID)deviceid;
            return rc;
        }
        described.push_back(dev);
    }
    std::vector<uint8_t> info;
    for (DeviceIntPtr dev : described)
        XIAppendDeviceInfo(client, dev, info);

    xXIQueryDeviceReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_XIQueryDevice;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)(info.size() / 4);
    rep.num_devices = (CARD16)described.size();
    XIWriteReplyWithData(client, rep, info);
    return Success;
}

int SProcXIQueryDevice(ClientPtr client)
{
    auto *stuff = static_cast<xXIQueryDeviceReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestSizeMatch<xXIQueryDeviceReq>(client))
        return BadLength;
    stuff->deviceid = ByteSwap16(stuff->deviceid);
    return ProcXIQueryDevice(client);
}

void SRepXIQueryDevice(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xXIQueryDeviceReply *>(reply);
    rep->sequenceNumber = ByteSwap16(rep->sequenceNumber);
    rep->length = ByteSwap32(rep->length);
    rep->num_devices = ByteSwap16(rep->num_devices);
    WriteToClient(client, size, reply);
}

// ---- XISelectEvents / XIGetSelectedEvents ----

int XICheckInvalidMaskBits(ClientPtr client, const unsigned char *mask, int len)
{
    if (len >= 4)
        for (int i = XI2LastEvent + 1; i < len * 8; i++)
            if (BitIsOn(mask, i)) {
                client->errorValue = (XID)i;
                return BadValue;
            }
    return Success;
}

namespace {

bool MaskHas(const unsigned char *bits, int len, int event)
{
    return event < len * 8 && BitIsOn(bits, event);
}

// Another client's XI_TouchBegin on the window for the same slot.
int CheckTouchBeginConflict(ClientPtr client, WindowPtr win, int deviceid)
{
    OtherInputMasks *masks = wOtherInputMasks(win);
    if (!masks)
        return Success;
    DeviceIntPtr dev = nullptr;
    if (deviceid == XIAllDevices)
        dev = inputInfo.all_devices;
    else if (deviceid == XIAllMasterDevices)
        dev = inputInfo.all_master_devices;
    else
        dixLookupDevice(&dev, deviceid, serverClient, ACCESS_READ);
    if (!dev)
        return BadImplementation;
    for (InputClientsPtr ic = masks->inputClients; ic; ic = ic->next) {
        if (SameClient(ic, client))
            continue;
        if (xi2mask_isset_for_device(ic->xi2mask, dev, XI_TouchBegin))
            return BadAccess;
    }
    return Success;
}

}  // namespace

int ProcXISelectEvents(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXISelectEventsReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->num_masks == 0)
        return BadValue;
    WindowPtr win;
    int rc = dixLookupWindow(&win, stuff->win, client, ACCESS_RECEIVE);
    if (rc != Success)
        return rc;

    uint64_t total = (uint64_t)client->req_len << 2;
    auto *base = static_cast<const uint8_t *>(client->requestBuffer);
    uint64_t len = sizeof(xXISelectEventsReq);
    for (int i = 0; i < stuff->num_masks; i++) {
        if (len + sizeof(xXIEventMask) > total)
            return BadLength;
        xXIEventMask evmask;
        memcpy(&evmask, base + len, sizeof(evmask));
        len += sizeof(xXIEventMask) + (uint64_t)evmask.mask_len * 4;
        if (len > total)
            return BadLength;
        if (evmask.deviceid != XIAllDevices && evmask.deviceid != XIAllMasterDevices) {
            DeviceIntPtr dev;
            rc = dixLookupDevice(&dev, evmask.deviceid, client, ACCESS_USE);
            if (rc != Success)
                return rc;
        }
        const unsigned char *bits = base + len - evmask.mask_len * 4;
        int bytes = evmask.mask_len * 4;
        if (bytes) {
            if (evmask.deviceid != XIAllDevices && MaskHas(bits, bytes, XI_HierarchyChanged)) {
                client->errorValue = XI_HierarchyChanged;
                return BadValue;
            }
            if (win->parent) {
                for (int ev :
                     {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease,
                      XI_RawMotion, XI_RawTouchBegin, XI_RawTouchUpdate, XI_RawTouchEnd})
                    if (MaskHas(bits, bytes, ev)) {
                        client->errorValue = XI_RawKeyPress;
                        return BadValue;
                    }
            }
            bool anyTouch =
                MaskHas(bits, bytes, XI_TouchBegin) || MaskHas(bits, bytes, XI_TouchUpdate) ||
                MaskHas(bits, bytes, XI_TouchEnd) || MaskHas(bits, bytes, XI_TouchOwnership);
            bool allTouch = MaskHas(bits, bytes, XI_TouchBegin) &&
                            MaskHas(bits, bytes, XI_TouchUpdate) &&
                            MaskHas(bits, bytes, XI_TouchEnd);
            if (anyTouch && !allTouch) {
                client->errorValue = XI_TouchBegin;
                return BadValue;
            }
            if (MaskHas(bits, bytes, XI_TouchBegin)) {
                rc = CheckTouchBeginConflict(client, win, evmask.deviceid);
                if (rc != Success)
                    return rc;
            }
        }
        rc = XICheckInvalidMaskBits(client, bits, bytes);
        if (rc != Success)
            return rc;
    }
    if (len != total)
        return BadLength;

    len = sizeof(xXISelectEventsReq);
    for (int i = 0; i < stuff->num_masks; i++) {
        xXIEventMask evmask;
        memcpy(&evmask, base + len, sizeof(evmask));
        const unsigned char *bits = base + len + sizeof(xXIEventMask);
        len += sizeof(xXIEventMask) + (uint64_t)evmask.mask_len * 4;
        DeviceIntRec dummy;
        DeviceIntPtr dev;
        if (evmask.deviceid == XIAllDevices || evmask.deviceid == XIAllMasterDevices) {
            memset(&dummy, 0, sizeof(dummy));
            dummy.id = evmask.deviceid;
            dev = &dummy;
        } else {
            dixLookupDevice(&dev, evmask.deviceid, client, ACCESS_USE);
        }
        if (XISetEventMask(dev, win, client, evmask.mask_len * 4, bits) != Success)
            return BadAlloc;
    }
    RecalculateDeliverableEvents(win);
    return Success;
}

int SProcXISelectEvents(ClientPtr client)
{
    auto *stuff = static_cast<xXISelectEventsReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestAtLeastSize<xXISelectEventsReq>(client))
        return BadLength;
    stuff->win = ByteSwap32(stuff->win);
    stuff->num_masks = ByteSwap16(stuff->num_masks);
    uint64_t total = (uint64_t)client->req_len << 2;
    auto *base = static_cast<uint8_t *>(client->requestBuffer);
    uint64_t len = sizeof(xXISelectEventsReq);
    for (int i = 0; i < stuff->num_masks; i++) {
        if (len + sizeof(xXIEventMask) > total)
            return BadLength;
        xXIEventMask evmask;
        memcpy(&evmask, base + len, sizeof(evmask));
        evmask.deviceid = ByteSwap16(evmask.deviceid);
        evmask.mask_len = ByteSwap16(evmask.mask_len);
        memcpy(base + len, &evmask, sizeof(evmask));
        len += sizeof(xXIEventMask) + (uint64_t)evmask.mask_len * 4;
        if (len > total)
            return BadLength;
    }
    return ProcXISelectEvents(client);
}

int ProcXIGetSelectedEvents(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXIGetSelectedEventsReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr win;
    int rc = dixLookupWindow(&win, stuff->win, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    std::vector<uint8_t> data;
    int num_masks = 0;
    InputClientsPtr others = nullptr;
    if (OtherInputMasks *masks = wOtherInputMasks(win))
        for (others = masks->inputClients; others; others = others->next)
            if (SameClient(others, client))
                break;
    if (others) {
        size_t maskSize = xi2mask_mask_size(others->xi2mask);
        for (int i = 0; i < MAXDEVICES; i++) {
            if (i >= 2) {
                DeviceIntPtr dev;
                if (dixLookupDevice(&dev, i, client, ACCESS_GET_ATTR) != Success)
                    continue;
            }
            const unsigned char *devmask = others->xi2mask->masks[i];
            int last = -1;
            for (size_t j = 0; j < maskSize; j++)
                if (devmask[j])
                    last = (int)j;
            if (last < 0)
                continue;
            int mask_len = (last + 4) / 4;
            size_t at = data.size();
            data.resize(at + sizeof(xXIEventMask) + (size_t)mask_len * 4, 0);
            Put16(data, at, (uint16_t)i, client->swapped);
            Put16(data, at + 2, (uint16_t)mask_len, client->swapped);
            memcpy(&data[at + sizeof(xXIEventMask)], devmask, (size_t)last + 1);
            num_masks++;
        }
    }
    xXIGetSelectedEventsReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_XIGetSelectedEvents;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)(data.size() / 4);
    rep.num_masks = (CARD16)num_masks;
    XIWriteReplyWithData(client, rep, data);
    return Success;
}

int SProcXIGetSelectedEvents(ClientPtr client)
{
    auto *stuff = static_cast<xXIGetSelectedEventsReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestSizeMatch<xXIGetSelectedEventsReq>(client))
        return BadLength;
    stuff->win = ByteSwap32(stuff->win);
    return ProcXIGetSelectedEvents(client);
}

void SRepXIGetSelectedEvents(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xXIGetSelectedEventsReply *>(reply);
    rep->sequenceNumber = ByteSwap16(rep->sequenceNumber);
    rep->length = ByteSwap32(rep->length);
    rep->num_masks = ByteSwap16(rep->num_masks);
    WriteToClient(client, size, reply);
}
