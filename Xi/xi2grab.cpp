// XInput 2 grab requests: active grabs of one device, their release, the
// thawing of frozen devices and touch acceptance, and passive grabs of
// buttons, keys, enter, focus-in and touch-begin on a window.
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
#include "xidispatch.h"
#include "xiext.h"

namespace {

// An XI2 grab mask with mask bytes in deviceid's slot; null when memory runs out.
XI2Mask *MakeGrabMask(int deviceid, const unsigned char *bytes, int len)
{
    XI2Mask *m = xi2mask_new();
    if (!m)
        return nullptr;
    xi2mask_set_one_mask(m, deviceid, bytes, (size_t)len);
    return m;
}

bool ClientBelow22(ClientPtr client)
{
    XIClientPtr xic = XIClientPriv(client);
    return xic->major_version < 2 || (xic->major_version == 2 && xic->minor_version < 2);
}

}  // namespace

// ---- XIGrabDevice ----

int ProcXIGrabDevice(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXIGrabDeviceReq>(client);
    if (!stuff || client->req_len != bytes_to_int32(sizeof(xXIGrabDeviceReq)) + stuff->mask_len)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GRAB);
    if (rc != Success)
        return rc;
    unsigned grab_mode = stuff->grab_mode, paired_mode = stuff->paired_device_mode;
    if (!IsMaster(dev))
        paired_mode = GrabModeAsync;
    unsigned pointer_mode, keyboard_mode;
    if (IsKeyboardDevice(dev)) {
        keyboard_mode = grab_mode;
        pointer_mode = paired_mode;
    } else {
        pointer_mode = grab_mode;
        keyboard_mode = paired_mode;
    }
    auto *maskBytes = reinterpret_cast<const unsigned char *>(&stuff[1]);
    int maskLen = stuff->mask_len * 4;
    rc = XICheckInvalidMaskBits(client, maskBytes, maskLen);
    if (rc != Success)
        return rc;
    GrabMask mask;
    mask.xi2mask = MakeGrabMask(dev->id, maskBytes, maskLen);
    if (!mask.xi2mask)
        return BadAlloc;
    CARD8 status = 0;
    rc = GrabDevice(client, dev, pointer_mode, keyboard_mode, stuff->grab_window,
                    stuff->owner_events, stuff->time, &mask, XI2, stuff->cursor, None, &status);
    xi2mask_free(&mask.xi2mask);
    if (rc != Success)
        return rc;

    xXIGrabDeviceReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_XIGrabDevice;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.status = status;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXIGrabDevice(ClientPtr client)
{
    auto *stuff = static_cast<xXIGrabDeviceReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestAtLeastSize<xXIGrabDeviceReq>(client))
        return BadLength;
    stuff->grab_window = ByteSwap32(stuff->grab_window);
    stuff->time = ByteSwap32(stuff->time);
    stuff->cursor = ByteSwap32(stuff->cursor);
    stuff->deviceid = ByteSwap16(stuff->deviceid);
    stuff->mask_len = ByteSwap16(stuff->mask_len);
    return ProcXIGrabDevice(client);
}

void SRepXIGrabDevice(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xXIGrabDeviceReply *>(reply);
    rep->sequenceNumber = ByteSwap16(rep->sequenceNumber);
    rep->length = ByteSwap32(rep->length);
    WriteToClient(client, size, reply);
}

// ---- XIUngrabDevice ----

int ProcXIUngrabDevice(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXIUngrabDeviceReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    GrabPtr grab = dev->deviceGrab.grab;
    TimeStamp time = ClientTimeToServerTime(stuff->time);
    if (CompareTimeStamps(time, currentTime) != LATER &&
        CompareTimeStamps(time, dev->deviceGrab.grabTime) != EARLIER && grab &&
        SameClient(grab, client) && grab->grabtype == XI2)
        (*dev->deviceGrab.DeactivateGrab)(dev);
    return Success;
}

int SProcXIUngrabDevice(ClientPtr client)
{
    auto *stuff = static_cast<xXIUngrabDeviceReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestSizeMatch<xXIUngrabDeviceReq>(client))
        return BadLength;
    stuff->time = ByteSwap32(stuff->time);
    stuff->deviceid = ByteSwap16(stuff->deviceid);
    return ProcXIUngrabDevice(client);
}

// ---- XIAllowEvents ----

int ProcXIAllowEvents(ClientPtr client)
{
    bool below22 = ClientBelow22(client);
    auto *stuff = RequestAtLeastSize<xXIAllowEventsReq>(client);
    if (!stuff || (!below22 && client->req_len < bytes_to_int32(sizeof(xXI2_2AllowEventsReq))))
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_GET_ATTR);
    if (rc != Success)
        return rc;
    TimeStamp time = ClientTimeToServerTime(stuff->time);
    switch (stuff->mode) {
    case XIAsyncDevice:
        AllowSome(client, time, dev, GRAB_SYNC_THAWED);
        return Success;
    case XISyncDevice:
        AllowSome(client, time, dev, GRAB_SYNC_FREEZE_NEXT);
        return Success;
    case XIReplayDevice:
        AllowSome(client, time, dev, GRAB_SYNC_NONE);
        return Success;
    case XIAsyncPairedDevice:
        if (IsMaster(dev))
            AllowSome(client, time, dev, GRAB_SYNC_THAW_OTHERS);
        return Success;
    case XIAsyncPair:
        if (IsMaster(dev))
            AllowSome(client, time, dev, GRAB_SYNC_THAWED_BOTH);
        return Success;
    case XISyncPair:
        if (IsMaster(dev))
            AllowSome(client, time, dev, GRAB_SYNC_FREEZE_BOTH_NEXT);
        return Success;
    case XIAcceptTouch:
    case XIRejectTouch: {
        if (below22) {
            client->errorValue = stuff->mode;
            return BadValue;
        }
        auto *req = static_cast<xXI2_2AllowEventsReq *>(client->requestBuffer);
        WindowPtr win;
        rc = dixLookupWindow(&win, req->grab_window, client, ACCESS_READ);
        if (rc != Success)
            return rc;
        XID error = 0;
        rc = TouchAcceptReject(client, dev, stuff->mode, req->touchid, req->grab_window, &error);
        if (rc != Success)
            client->errorValue = error;
        return rc;
    }
    default:
        client->errorValue = stuff->mode;
        return BadValue;
    }
}

int SProcXIAllowEvents(ClientPtr client)
{
    auto *stuff = static_cast<xXIAllowEventsReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestAtLeastSize<xXIAllowEventsReq>(client))
        return BadLength;
    stuff->time = ByteSwap32(stuff->time);
    stuff->deviceid = ByteSwap16(stuff->deviceid);
    if (client->req_len >= bytes_to_int32(sizeof(xXI2_2AllowEventsReq))) {
        auto *req = static_cast<xXI2_2AllowEventsReq *>(client->requestBuffer);
        req->touchid = ByteSwap32(req->touchid);
        req->grab_window = ByteSwap32(req->grab_window);
    }
    return ProcXIAllowEvents(client);
}

// ---- XIPassiveGrabDevice / XIPassiveUngrabDevice ----

namespace {

// The grab type and detail checks both passive requests share.
int CheckPassiveType(ClientPtr client, int grab_type, uint32_t detail)
{
    if (grab_type > XIGrabtypeTouchBegin) {
        client->errorValue = (XID)grab_type;
        return BadValue;
    }
    if ((grab_type == XIGrabtypeEnter || grab_type == XIGrabtypeFocusIn ||
         grab_type == XIGrabtypeTouchBegin) &&
        detail != 0) {
        client->errorValue = detail;
        return BadValue;
    }
    return Success;
}

// The device a passive request names: the two pseudo devices by id, others looked up.
int PassiveDevice(ClientPtr client, int deviceid, DeviceIntPtr *dev)
{
    if (deviceid == XIAllDevices) {
        *dev = inputInfo.all_devices;
        return Success;
    }
    if (deviceid == XIAllMasterDevices) {
        *dev = inputInfo.all_master_devices;
        return Success;
    }
    return dixLookupDevice(dev, deviceid, client, ACCESS_GRAB);
}

DeviceIntPtr ModifierDevice(DeviceIntPtr dev)
{
    return IsFloating(dev) ? dev : GetMaster(dev, PICK_MASTER_KBD);
}

}  // namespace

int ProcXIPassiveGrabDevice(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXIPassiveGrabDeviceReq>(client);
    if (!stuff || client->req_len != bytes_to_int32(sizeof(xXIPassiveGrabDeviceReq)) +
                                         (uint64_t)stuff->mask_len + stuff->num_modifiers)
        return BadLength;
    DeviceIntPtr dev;
    int rc = PassiveDevice(client, stuff->deviceid, &dev);
    if (rc != Success) {
        client->errorValue = stuff->deviceid;
        return rc;
    }
    rc = CheckPassiveType(client, stuff->grab_type, stuff->detail);
    if (rc != Success)
        return rc;
    if (stuff->grab_type == XIGrabtypeTouchBegin &&
        (stuff->grab_mode != XIGrabModeTouch || stuff->paired_device_mode != GrabModeAsync)) {
        client->errorValue = stuff->grab_mode;
        return BadValue;
    }
    auto *maskBytes = reinterpret_cast<const unsigned char *>(&stuff[1]);
    int maskLen = stuff->mask_len * 4;
    rc = XICheckInvalidMaskBits(client, maskBytes, maskLen);
    if (rc != Success)
        return rc;
    GrabMask mask;
    mask.xi2mask = MakeGrabMask(stuff->deviceid, maskBytes, maskLen);
    if (!mask.xi2mask)
        return BadAlloc;

    GrabParameters param{};
    param.grabtype = XI2;
    param.ownerEvents = stuff->owner_events;
    param.grabWindow = stuff->grab_window;
    param.cursor = stuff->cursor;
    if (IsKeyboardDevice(dev)) {
        param.this_device_mode = stuff->grab_mode;
        param.other_devices_mode = stuff->paired_device_mode;
    } else {
        param.this_device_mode = stuff->paired_device_mode;
        param.other_devices_mode = stuff->grab_mode;
    }

    auto finish = [&](int status) {
        xi2mask_free(&mask.xi2mask);
        return status;
    };
    if (param.cursor != None) {
        void *cursor;
        rc = dixLookupResourceByType(&cursor, param.cursor, RT_CURSOR, client, ACCESS_USE);
        if (rc != Success) {
            client->errorValue = param.cursor;
            return finish(rc);
        }
    }
    WindowPtr win;
    rc = dixLookupWindow(&win, stuff->grab_window, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return finish(rc);
    rc = CheckGrabValues(client, &param);
    if (rc != Success)
        return finish(rc);
    DeviceIntPtr mod_dev = ModifierDevice(dev);

    // Modifier words follow the mask; copy them out since the buffer may be unaligned.
    const uint8_t *mods = maskBytes + maskLen;
    std::vector<xXIGrabModifierInfo> failed;
    for (int i = 0; i < stuff->num_modifiers; i++) {
        uint32_t modifiers;
        memcpy(&modifiers, mods + 4 * (size_t)i, 4);
        param.modifiers = modifiers;
        rc = CheckGrabValues(client, &param);
        if (rc != Success)
            return finish(rc);
        int status = Success;
        switch (stuff->grab_type) {
        case XIGrabtypeButton:
            status = GrabButton(client, dev, mod_dev, (int)stuff->detail, &param, XI2, &mask);
            break;
        case XIGrabtypeKeycode:
            status = GrabKey(client, dev, mod_dev, (int)stuff->detail, &param, XI2, &mask);
            break;
        case XIGrabtypeEnter:
        case XIGrabtypeFocusIn:
            status = GrabWindow(client, dev, stuff->grab_type, &param, &mask);
            break;
        case XIGrabtypeTouchBegin:
            status = GrabTouch(client, dev, mod_dev, &param, &mask);
            break;
        }
        if (status != Success) {
            xXIGrabModifierInfo info{};
            info.modifiers = modifiers;
            info.status = (uint8_t)status;
            failed.push_back(info);
        }
    }

    xXIPassiveGrabDeviceReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_XIPassiveGrabDevice;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.num_modifiers = (uint16_t)failed.size();
    rep.length = (uint32_t)(failed.size() * sizeof(xXIGrabModifierInfo) / 4);
    if (client->swapped)
        for (auto &f : failed)
            f.modifiers = ByteSwap32(f.modifiers);
    WriteReplyToClient(client, sizeof(rep), &rep);
    if (!failed.empty())
        WriteToClient(client, (int)(failed.size() * sizeof(xXIGrabModifierInfo)), failed.data());
    return finish(Success);
}

int SProcXIPassiveGrabDevice(ClientPtr client)
{
    auto *stuff = static_cast<xXIPassiveGrabDeviceReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestAtLeastSize<xXIPassiveGrabDeviceReq>(client))
        return BadLength;
    stuff->time = ByteSwap32(stuff->time);
    stuff->grab_window = ByteSwap32(stuff->grab_window);
    stuff->cursor = ByteSwap32(stuff->cursor);
    stuff->detail = ByteSwap32(stuff->detail);
    stuff->deviceid = ByteSwap16(stuff->deviceid);
    stuff->num_modifiers = ByteSwap16(stuff->num_modifiers);
    stuff->mask_len = ByteSwap16(stuff->mask_len);
    if (client->req_len != bytes_to_int32(sizeof(xXIPassiveGrabDeviceReq)) +
                               (uint64_t)stuff->mask_len + stuff->num_modifiers)
        return BadLength;
    auto *mods = reinterpret_cast<uint8_t *>(&stuff[1]) + (size_t)stuff->mask_len * 4;
    for (int i = 0; i < stuff->num_modifiers; i++) {
        uint32_t m;
        memcpy(&m, mods + 4 * (size_t)i, 4);
        m = ByteSwap32(m);
        memcpy(mods + 4 * (size_t)i, &m, 4);
    }
    return ProcXIPassiveGrabDevice(client);
}

void SRepXIPassiveGrabDevice(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xXIPassiveGrabDeviceReply *>(reply);
    rep->sequenceNumber = ByteSwap16(rep->sequenceNumber);
    rep->length = ByteSwap32(rep->length);
    rep->num_modifiers = ByteSwap16(rep->num_modifiers);
    WriteToClient(client, size, reply);
}

int ProcXIPassiveUngrabDevice(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXIPassiveUngrabDeviceReq>(client);
    if (!stuff || client->req_len != bytes_to_int32(sizeof(xXIPassiveUngrabDeviceReq)) +
                                         (uint64_t)stuff->num_modifiers)
        return BadLength;
    DeviceIntPtr dev;
    int rc = PassiveDevice(client, stuff->deviceid, &dev);
    if (rc != Success)
        return rc;
    rc = CheckPassiveType(client, stuff->grab_type, stuff->detail);
    if (rc != Success)
        return rc;
    WindowPtr win;
    rc = dixLookupWindow(&win, stuff->grab_window, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;

    static constexpr int kTypes[] = {XI_ButtonPress, XI_KeyPress, XI_Enter, XI_FocusIn,
                                     XI_TouchBegin};
    GrabPtr tempGrab = AllocGrab(nullptr);
    if (!tempGrab)
        return BadAlloc;
    tempGrab->resource = client->clientAsMask;
    tempGrab->device = dev;
    tempGrab->window = win;
    tempGrab->type = (CARD8)kTypes[stuff->grab_type];
    tempGrab->grabtype = XI2;
    tempGrab->modifierDevice = ModifierDevice(dev);
    tempGrab->modifiersDetail.pMask = nullptr;
    tempGrab->detail.exact = stuff->detail;
    tempGrab->detail.pMask = nullptr;

    auto *mods = reinterpret_cast<const uint8_t *>(&stuff[1]);
    for (int i = 0; i < stuff->num_modifiers; i++) {
        uint32_t m;
        memcpy(&m, mods + 4 * (size_t)i, 4);
        tempGrab->modifiersDetail.exact = m;
        DeletePassiveGrabFromList(tempGrab);
    }
    FreeGrab(tempGrab);
    return Success;
}

int SProcXIPassiveUngrabDevice(ClientPtr client)
{
    auto *stuff = static_cast<xXIPassiveUngrabDeviceReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestAtLeastSize<xXIPassiveUngrabDeviceReq>(client))
        return BadLength;
    stuff->grab_window = ByteSwap32(stuff->grab_window);
    stuff->detail = ByteSwap32(stuff->detail);
    stuff->deviceid = ByteSwap16(stuff->deviceid);
    stuff->num_modifiers = ByteSwap16(stuff->num_modifiers);
    if (client->req_len !=
        bytes_to_int32(sizeof(xXIPassiveUngrabDeviceReq)) + (uint64_t)stuff->num_modifiers)
        return BadLength;
    auto *mods = reinterpret_cast<uint8_t *>(&stuff[1]);
    for (int i = 0; i < stuff->num_modifiers; i++) {
        uint32_t m;
        memcpy(&m, mods + 4 * (size_t)i, 4);
        m = ByteSwap32(m);
        memcpy(mods + 4 * (size_t)i, &m, 4);
    }
    return ProcXIPassiveUngrabDevice(client);
}
