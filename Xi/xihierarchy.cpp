// Device hierarchy changes: creating and removing master pairs, attaching
// and detaching slaves, and the hierarchy event that reports every device
// after any change.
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
#include "xibarriers.h"
#include "xidispatch.h"
#include "xiext.h"
#include "xtest.h"

// ---- the hierarchy event ----

void XISendDeviceHierarchyEvent(int flags[MAXDEVICES])
{
    if (!flags)
        return;
    std::vector<xXIHierarchyInfo> infos;
    auto add = [&](DeviceIntPtr dev) {
        xXIHierarchyInfo info{};
        int use, attachment;
        XIDeviceUseAndAttachment(dev, &use, &attachment);
        info.deviceid = (uint16_t)dev->id;
        info.enabled = dev->enabled;
        info.use = (uint8_t)use;
        info.attachment = (uint16_t)attachment;
        info.flags = (uint32_t)flags[dev->id];
        infos.push_back(info);
    };
    for (DeviceIntPtr dev = inputInfo.devices; dev; dev = dev->next)
        add(dev);
    for (DeviceIntPtr dev = inputInfo.off_devices; dev; dev = dev->next)
        add(dev);
    // Removed devices are gone from both lists; they are reported last.
    for (int i = 0; i < MAXDEVICES; i++) {
        if (!(flags[i] & (XIMasterRemoved | XISlaveRemoved)))
            continue;
        xXIHierarchyInfo info{};
        info.deviceid = (uint16_t)i;
        info.flags = (uint32_t)flags[i];
        infos.push_back(info);
    }

    size_t size = sizeof(xXIHierarchyEvent) + infos.size() * sizeof(xXIHierarchyInfo);
    auto *ev = static_cast<xXIHierarchyEvent *>(calloc(1, size));
    if (!ev)
        return;
    ev->type = GenericEvent;
    ev->extension = (uint8_t)IReqCode;
    ev->evtype = XI_HierarchyChanged;
    ev->deviceid = 0;
    ev->time = GetTimeInMillis();
    ev->num_info = (uint16_t)infos.size();
    ev->length = bytes_to_int32((int)(infos.size() * sizeof(xXIHierarchyInfo)));
    uint32_t all = 0;
    for (const auto &info : infos)
        all |= info.flags;
    ev->flags = all;
    if (!infos.empty())
        memcpy(&ev[1], infos.data(), infos.size() * sizeof(xXIHierarchyInfo));

    // Sent for a zeroed device 0, so that only selections for all devices match.
    DeviceIntRec dummy{};
    dummy.id = XIAllDevices;
    SendEventToAllWindows(&dummy, event_get_filter_from_xi2type(XI_HierarchyChanged),
                          reinterpret_cast<xEvent *>(ev), 1);
    free(ev);
}

// ---- XIChangeHierarchy ----

namespace {

int AddMaster(ClientPtr client, const uint8_t *rec, size_t recLen, int flags[MAXDEVICES])
{
    if (recLen < sizeof(xXIAddMasterInfo))
        return BadLength;
    xXIAddMasterInfo c;
    memcpy(&c, rec, sizeof(c));
    if (client->swapped)
        c.name_len = ByteSwap16(c.name_len);
    if (c.name_len > recLen - sizeof(xXIAddMasterInfo))
        return BadLength;
    char *name = static_cast<char *>(calloc(c.name_len + 1u, 1));
    if (!name)
        return BadAlloc;
    memcpy(name, rec + sizeof(xXIAddMasterInfo), c.name_len);

    DeviceIntPtr ptr, keybd, xtstptr, xtstkeybd;
    int rc = AllocDevicePair(client, name, &ptr, &keybd, CorePointerProc, CoreKeyboardProc, TRUE);
    if (rc != Success) {
        free(name);
        return rc;
    }
    if (!c.send_core) {
        ptr->coreEvents = FALSE;
        keybd->coreEvents = FALSE;
    }
    rc = AllocXTestDevice(client, name, &xtstptr, &xtstkeybd, ptr, keybd);
    free(name);
    if (rc != Success) {
        RemoveDevice(ptr, FALSE);
        RemoveDevice(keybd, FALSE);
        return rc;
    }

    ActivateDevice(ptr, FALSE);
    ActivateDevice(keybd, FALSE);
    flags[ptr->id] |= XIMasterAdded;
    flags[keybd->id] |= XIMasterAdded;
    ActivateDevice(xtstptr, FALSE);
    ActivateDevice(xtstkeybd, FALSE);
    flags[xtstptr->id] |= XISlaveAdded;
    flags[xtstkeybd->id] |= XISlaveAdded;

    if (c.enable) {
        for (DeviceIntPtr d : {ptr, keybd, xtstptr, xtstkeybd}) {
            EnableDevice(d, FALSE);
            flags[d->id] |= XIDeviceEnabled;
        }
    }
    AttachDevice(nullptr, xtstptr, ptr);
    AttachDevice(nullptr, xtstkeybd, keybd);
    flags[xtstptr->id] |= XISlaveAttached;
    flags[xtstkeybd->id] |= XISlaveAttached;
    XIBarrierNewMasterDevice(client, ptr->id);
    return Success;
}

int RemoveMaster(ClientPtr client, const uint8_t *rec, size_t recLen, int flags[MAXDEVICES])
{
    if (recLen != sizeof(xXIRemoveMasterInfo))
        return BadLength;
    xXIRemoveMasterInfo r;
    memcpy(&r, rec, sizeof(r));
    if (client->swapped) {
        r.deviceid = ByteSwap16(r.deviceid);
        r.return_pointer = ByteSwap16(r.return_pointer);
        r.return_keyboard = ByteSwap16(r.return_keyboard);
    }
    if (r.return_mode != XIAttachToMaster && r.return_mode != XIFloating) {
        client->errorValue = r.return_mode;
        return BadValue;
    }
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, r.deviceid, client, ACCESS_DESTROY);
    if (rc != Success)
        return rc;
    if (!IsMaster(dev)) {
        client->errorValue = r.deviceid;
        return BadDevice;
    }
    if (dev == inputInfo.pointer || dev == inputInfo.keyboard)
        return BadDevice;

    DeviceIntPtr ptr, keybd, xtstptr, xtstkeybd;
    if (IsPointerDevice(dev)) {
        rc = dixLookupDevice(&ptr, dev->id, client, ACCESS_DESTROY);
        if (rc != Success)
            return rc;
        DeviceIntPtr k = GetMaster(dev, PICK_MASTER_KBD);
        rc = dixLookupDevice(&keybd, k ? k->id : -1, client, ACCESS_DESTROY);
    } else {
        rc = dixLookupDevice(&keybd, dev->id, client, ACCESS_DESTROY);
        if (rc != Success)
            return rc;
        DeviceIntPtr p = GetMaster(dev, PICK_MASTER_PTR);
        rc = dixLookupDevice(&ptr, p ? p->id : -1, client, ACCESS_DESTROY);
    }
    if (rc != Success)
        return rc;
    DeviceIntPtr xp = GetXTestDevice(ptr), xk = GetXTestDevice(keybd);
    rc = dixLookupDevice(&xtstptr, xp ? xp->id : -1, client, ACCESS_DESTROY);
    if (rc != Success)
        return rc;
    rc = dixLookupDevice(&xtstkeybd, xk ? xk->id : -1, client, ACCESS_DESTROY);
    if (rc != Success)
        return rc;

    for (int i = 0; i < currentMaxClients; i++)
        if (clients[i] && clients[i]->clientPtr == ptr)
            clients[i]->clientPtr = nullptr;

    if (r.return_mode == XIAttachToMaster) {
        DeviceIntPtr newptr, newkeybd;
        rc = dixLookupDevice(&newptr, r.return_pointer, client, ACCESS_ADD);
        if (rc != Success)
            return rc;
        if (!IsMaster(newptr) || !newptr->enabled) {
            client->errorValue = r.return_pointer;
            return BadDevice;
        }
        rc = dixLookupDevice(&newkeybd, r.return_keyboard, client, ACCESS_ADD);
        if (rc != Success)
            return rc;
        if (!IsMaster(newkeybd) || !newkeybd->enabled) {
            client->errorValue = r.return_keyboard;
            return BadDevice;
        }
        for (DeviceIntPtr d = inputInfo.devices; d; d = d->next) {
            if (IsMaster(d) || d == xtstptr || d == xtstkeybd)
                continue;
            DeviceIntPtr m = GetMaster(d, PICK_ATTACHED_MASTER);
            if (m == ptr) {
                AttachDevice(client, d, newptr);
                flags[d->id] |= XISlaveAttached;
            } else if (m == keybd) {
                AttachDevice(client, d, newkeybd);
                flags[d->id] |= XISlaveAttached;
            }
        }
    }
    // Enabled slaves float when their master is disabled; disabled ones only
    // hold the master's pointer and sprite, which must not outlive it.
    for (DeviceIntPtr d = inputInfo.off_devices; d; d = d->next) {
        if (IsMaster(d) || d == xtstptr || d == xtstkeybd)
            continue;
        if (d->master == ptr || d->master == keybd) {
            d->master = nullptr;
            d->spriteInfo->sprite = nullptr;
            flags[d->id] |= XISlaveDetached;
        }
    }

    XIBarrierRemoveMasterDevice(client, ptr->id);

    for (DeviceIntPtr d : {xtstptr, xtstkeybd, keybd, ptr})
        DisableDevice(d, FALSE);
    flags[xtstptr->id] |= XIDeviceDisabled | XISlaveDetached | XISlaveRemoved;
    flags[xtstkeybd->id] |= XIDeviceDisabled | XISlaveDetached | XISlaveRemoved;
    flags[keybd->id] |= XIDeviceDisabled | XIMasterRemoved;
    flags[ptr->id] |= XIDeviceDisabled | XIMasterRemoved;
    for (DeviceIntPtr d : {xtstptr, xtstkeybd, keybd, ptr})
        RemoveDevice(d, FALSE);
    return Success;
}

// The slave an attach or detach record names; BadDevice for masters and
// XTEST devices.
int LookupSlave(ClientPtr client, int deviceid, DeviceIntPtr *dev)
{
    int rc = dixLookupDevice(dev, deviceid, client, ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    if (IsMaster(*dev) || IsXTestDevice(*dev, nullptr)) {
        client->errorValue = (XID)deviceid;
        return BadDevice;
    }
    return Success;
}

int AttachSlave(ClientPtr client, const uint8_t *rec, size_t recLen, int flags[MAXDEVICES])
{
    if (recLen != sizeof(xXIAttachSlaveInfo))
        return BadLength;
    xXIAttachSlaveInfo c;
    memcpy(&c, rec, sizeof(c));
    if (client->swapped) {
        c.deviceid = ByteSwap16(c.deviceid);
        c.new_master = ByteSwap16(c.new_master);
    }
    DeviceIntPtr dev, master;
    int rc = LookupSlave(client, c.deviceid, &dev);
    if (rc != Success)
        return rc;
    rc = dixLookupDevice(&master, c.new_master, client, ACCESS_ADD);
    if (rc != Success)
        return rc;
    // A disabled master has no sprite for the slave to share.
    if (!IsMaster(master) || !master->enabled) {
        client->errorValue = c.new_master;
        return BadDevice;
    }
    // A pointer slave goes to a master pointer, a keyboard slave to a master keyboard.
    if (IsPointerDevice(master) != IsPointerDevice(dev)) {
        client->errorValue = c.new_master;
        return BadDevice;
    }
    ReleaseButtonsAndKeys(dev);
    AttachDevice(client, dev, master);
    flags[dev->id] |= XISlaveAttached;
    return Success;
}

int DetachSlave(ClientPtr client, const uint8_t *rec, size_t recLen, int flags[MAXDEVICES])
{
    if (recLen != sizeof(xXIDetachSlaveInfo))
        return BadLength;
    xXIDetachSlaveInfo c;
    memcpy(&c, rec, sizeof(c));
    if (client->swapped)
        c.deviceid = ByteSwap16(c.deviceid);
    DeviceIntPtr dev;
    int rc = LookupSlave(client, c.deviceid, &dev);
    if (rc != Success)
        return rc;
    ReleaseButtonsAndKeys(dev);
    AttachDevice(client, dev, nullptr);
    flags[dev->id] |= XISlaveDetached;
    return Success;
}

}  // namespace

int ProcXIChangeHierarchy(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXIChangeHierarchyReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->num_changes == 0)
        return Success;

    int flags[MAXDEVICES] = {0};
    uint8_t *pos = reinterpret_cast<uint8_t *>(&stuff[1]);
    size_t remaining = ((size_t)client->req_len << 2) - sizeof(xXIChangeHierarchyReq);
    int rc = Success;
    for (int i = 0; i < stuff->num_changes; i++) {
        if (remaining < sizeof(xXIAnyHierarchyChangeInfo)) {
            rc = BadLength;
            break;
        }
        xXIAnyHierarchyChangeInfo any;
        memcpy(&any, pos, sizeof(any));
        if (client->swapped) {
            any.type = ByteSwap16(any.type);
            any.length = ByteSwap16(any.length);
            memcpy(pos, &any, sizeof(any));
        }
        size_t recLen = (size_t)any.length * 4;
        if (recLen > remaining) {
            rc = BadLength;
            break;
        }
        switch (any.type) {
        case XIAddMaster:
            rc = AddMaster(client, pos, recLen, flags);
            break;
        case XIRemoveMaster:
            rc = RemoveMaster(client, pos, recLen, flags);
            break;
        case XIAttachSlave:
            rc = AttachSlave(client, pos, recLen, flags);
            break;
        case XIDetachSlave:
            rc = DetachSlave(client, pos, recLen, flags);
            break;
        default:
            break;
        }
        if (rc != Success)
            break;
        remaining -= recLen;
        pos += recLen;
    }
    XISendDeviceHierarchyEvent(flags);
    return rc;
}

int SProcXIChangeHierarchy(ClientPtr client)
{
    auto *stuff = static_cast<xXIChangeHierarchyReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    return ProcXIChangeHierarchy(client);
}
