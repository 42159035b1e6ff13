// XInput 1 requests that describe and open devices and read or set their
// valuator state: GetExtensionVersion, ListInputDevices, OpenDevice,
// CloseDevice, SetDeviceMode, GetDeviceMotionEvents, QueryDeviceState and
// SetDeviceValuators.
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include <X11/extensions/XI.h>
#include <X11/extensions/XIproto.h>

#include "byteorder.h"
#include "xtest.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "dixrequest.h"
#include "windowstr.h"
#include "xace.h"
#include "xidispatch.h"
#include "xiext.h"
#include "xkbsrv.h"
#include "xtest.h"

namespace {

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

// Swaps the request length; false when the request is not exactly T.
template <class T>
bool SwapExact(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    return RequestSizeMatch<T>(client) != nullptr;
}

// Another client's active grab of dev.
bool GrabbedByOther(DeviceIntPtr dev, ClientPtr client)
{
    GrabPtr grab = dev->deviceGrab.grab;
    return grab && !SameClient(grab, client);
}

bool HasFeedback(DeviceIntPtr dev)
{
    return dev->kbdfeed || dev->ptrfeed || dev->leds || dev->intfeed || dev->bell ||
           dev->stringfeed;
}

}  // namespace

void XIKeycodeRange(DeviceIntPtr dev, int *lo, int *hi)
{
    if (!XkbKeycodeRange(dev, lo, hi)) {
        *lo = 8;
        *hi = 255;
    }
}

// The header of a reply: sequence number and length.
void SRepXIHeader(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xGenericReply *>(reply);
    rep->sequenceNumber = ByteSwap16(rep->sequenceNumber);
    rep->length = ByteSwap32(rep->length);
    WriteToClient(client, size, reply);
}

// ---- GetExtensionVersion ----

int ProcXGetExtensionVersion(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xGetExtensionVersionReq>(client);
    if (!stuff)
        return BadLength;
    // The name is not examined, but its length must match the request.
    if (!RequestFixedSize<xGetExtensionVersionReq>(client, stuff->nbytes))
        return BadLength;
    xGetExtensionVersionReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_GetExtensionVersion;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = 0;
    rep.present = XIVersion.present;
    rep.major_version = (CARD16)XIVersion.major_version;
    rep.minor_version = (CARD16)XIVersion.minor_version;
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXGetExtensionVersion(ClientPtr client)
{
    auto *stuff = static_cast<xGetExtensionVersionReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestAtLeastSize<xGetExtensionVersionReq>(client))
        return BadLength;
    stuff->nbytes = ByteSwap16(stuff->nbytes);
    return ProcXGetExtensionVersion(client);
}

void SRepXGetExtensionVersion(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xGetExtensionVersionReply *>(reply);
    rep->major_version = ByteSwap16(rep->major_version);
    rep->minor_version = ByteSwap16(rep->minor_version);
    SRepXIHeader(client, size, reply);
}

// ---- ListInputDevices ----

int ProcXListInputDevices(ClientPtr client)
{
    if (!RequestSizeMatch<xListInputDevicesReq>(client))
        return BadLength;
    bool swap = client->swapped;
    std::vector<DeviceIntPtr> listed;
    for (DeviceIntPtr list : {inputInfo.devices, inputInfo.off_devices})
        for (DeviceIntPtr dev = list; dev; dev = dev->next) {
            if (IsMaster(dev) && dev != inputInfo.pointer && dev != inputInfo.keyboard)
                continue;
            if (XaceHook(XACE_HOOK_DEVICE_ACCESS, client, dev, ACCESS_GET_ATTR) != Success)
                continue;
            listed.push_back(dev);
        }

    std::vector<uint8_t> records(listed.size() * sizeof(xDeviceInfo), 0);
    std::vector<uint8_t> classes, names;
    for (size_t d = 0; d < listed.size(); d++) {
        DeviceIntPtr dev = listed[d];
        int num_classes = 0;
        if (dev->key) {
            int lo, hi;
            XIKeycodeRange(dev, &lo, &hi);
            size_t at = classes.size();
            classes.resize(at + sizeof(xKeyInfo), 0);
            classes[at] = KeyClass;
            classes[at + 1] = sizeof(xKeyInfo);
            classes[at + 2] = (uint8_t)lo;
            classes[at + 3] = (uint8_t)hi;
            Put16(classes, at + 4, (uint16_t)(hi - lo + 1), swap);
            num_classes++;
        }
        if (dev->button) {
            size_t at = classes.size();
            classes.resize(at + sizeof(xButtonInfo), 0);
            classes[at] = ButtonClass;
            classes[at + 1] = sizeof(xButtonInfo);
            Put16(classes, at + 2, dev->button->numButtons, swap);
            num_classes++;
        }
        if (ValuatorClassPtr v = dev->valuator) {
            // At most 20 axes per record; every record gives axis 0's mode.
            for (int first = 0; first < v->numAxes; first += 20) {
                int n = std::min(20, v->numAxes - first);
                size_t at = classes.size();
                classes.resize(at + sizeof(xValuatorInfo) + (size_t)n * sizeof(xAxisInfo), 0);
                classes[at] = ValuatorClass;
                classes[at + 1] = (uint8_t)(sizeof(xValuatorInfo) + n * sizeof(xAxisInfo));
                classes[at + 2] = (uint8_t)n;
                classes[at + 3] = (uint8_t)valuator_get_mode(dev, 0);
                Put32(classes, at + 4, (uint32_t)v->numMotionEvents, swap);
                for (int i = 0; i < n; i++) {
                    const AxisInfo &a = v->axes[first + i];
                    size_t ax = at + sizeof(xValuatorInfo) + (size_t)i * sizeof(xAxisInfo);
                    Put32(classes, ax, (uint32_t)a.resolution, swap);
                    Put32(classes, ax + 4, (uint32_t)a.min_value, swap);
                    Put32(classes, ax + 8, (uint32_t)a.max_value, swap);
                }
                num_classes++;
            }
        }
        size_t rec = d * sizeof(xDeviceInfo);
        Put32(records, rec, (uint32_t)dev->xinput_type, swap);
        records[rec + 4] = (uint8_t)dev->id;
        records[rec + 5] = (uint8_t)num_classes;
        int use;
        if (dev == inputInfo.keyboard)
            use = IsXKeyboard;
        else if (dev == inputInfo.pointer)
            use = IsXPointer;
        else if (dev->valuator && dev->button)
            use = IsXExtensionPointer;
        else if (dev->key && dev->kbdfeed)
            use = IsXExtensionKeyboard;
        else
            use = IsXExtensionDevice;
        records[rec + 6] = (uint8_t)use;

        size_t len = dev->name ? std::min<size_t>(strlen(dev->name), 255) : 0;
        names.push_back((uint8_t)len);
        names.insert(names.end(), dev->name, dev->name + len);
    }
    std::vector<uint8_t> data = records;
    data.insert(data.end(), classes.begin(), classes.end());
    data.insert(data.end(), names.begin(), names.end());
    data.resize(pad_to_int32(data.size()), 0);

    xListInputDevicesReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_ListInputDevices;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)(data.size() / 4);
    rep.ndevices = (CARD8)listed.size();
    XIWriteReplyWithData(client, rep, data);
    return Success;
}

int SProcXListInputDevices(ClientPtr client)
{
    if (!SwapExact<xListInputDevicesReq>(client))
        return BadLength;
    return ProcXListInputDevices(client);
}

// ---- OpenDevice / CloseDevice ----

int ProcXOpenDevice(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xOpenDeviceReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_USE);
    if (rc == BadDevice || (rc == Success && IsMaster(dev))) {
        client->errorValue = stuff->deviceid;
        return BadDevice;
    }
    if (rc != Success)
        return rc;
    std::vector<uint8_t> info;
    auto add = [&](int cls) {
        info.push_back((uint8_t)cls);
        info.push_back(event_base[cls]);
    };
    if (dev->key)
        add(KeyClass);
    if (dev->button)
        add(ButtonClass);
    if (dev->valuator)
        add(ValuatorClass);
    if (HasFeedback(dev))
        add(FeedbackClass);
    if (dev->focus)
        add(FocusClass);
    if (dev->proximity)
        add(ProximityClass);
    add(OtherClass);
    size_t bytes = info.size();
    info.resize(pad_to_int32(bytes), 0);

    xOpenDeviceReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_OpenDevice;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)(info.size() / 4);
    rep.num_classes = (CARD8)(bytes / 2);
    WriteReplyToClient(client, sizeof(rep), &rep);
    WriteToClient(client, (int)info.size(), info.data());
    return Success;
}

int SProcXOpenDevice(ClientPtr client)
{
    if (!SwapExact<xOpenDeviceReq>(client))
        return BadLength;
    return ProcXOpenDevice(client);
}

namespace {

// Clears client's XInput 1 mask for dev on win and frees its passive grabs
// of dev there.
void DeleteDeviceEvents(DeviceIntPtr dev, WindowPtr win, ClientPtr client)
{
    if (OtherInputMasks *masks = wOtherInputMasks(win))
        for (InputClientsPtr others = masks->inputClients; others; others = others->next)
            if (SameClient(others, client))
                others->mask[dev->id] = 0;
    GrabPtr next;
    for (GrabPtr grab = wPassiveGrabs(win); grab; grab = next) {
        next = grab->next;
        if (grab->device == dev && SameClient(grab, client))
            FreeResource(grab->resource, RESTYPE_NONE);
    }
}

void DeleteEventsFromChildren(DeviceIntPtr dev, WindowPtr p1, ClientPtr client)
{
    for (; p1; p1 = p1->nextSib) {
        DeleteDeviceEvents(dev, p1, client);
        DeleteEventsFromChildren(dev, p1->firstChild, client);
    }
}

}  // namespace

int ProcXCloseDevice(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xCloseDeviceReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_USE);
    if (rc != Success)
        return rc;
    if (dev->deviceGrab.grab && SameClient(dev->deviceGrab.grab, client))
        dev->deviceGrab.DeactivateGrab(dev);
    for (int i = 0; i < screenInfo.numScreens; i++) {
        WindowPtr root = screenInfo.screens[i]->root;
        if (!root)
            continue;
        DeleteDeviceEvents(dev, root, client);
        DeleteEventsFromChildren(dev, root->firstChild, client);
    }
    return Success;
}

int SProcXCloseDevice(ClientPtr client)
{
    if (!SwapExact<xCloseDeviceReq>(client))
        return BadLength;
    return ProcXCloseDevice(client);
}

// ---- SetDeviceMode / SetDeviceValuators ----

int ProcXSetDeviceMode(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSetDeviceModeReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (!dev->valuator || IsXTestDevice(dev, nullptr))
        return BadMatch;
    xSetDeviceModeReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_SetDeviceMode;
    rep.sequenceNumber = (CARD16)client->sequence;
    if (GrabbedByOther(dev, client)) {
        rep.status = AlreadyGrabbed;
    } else {
        rc = SetDeviceMode(client, dev, stuff->mode);
        if (rc == Success) {
            for (int i = 0; i < dev->valuator->numAxes; i++)
                valuator_set_mode(dev, i, stuff->mode);
            rep.status = Success;
        } else if (rc == BadMatch || rc == BadAlloc || rc == BadImplementation) {
            return rc;
        } else {
            client->errorValue = stuff->mode;
            return BadMode;
        }
    }
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXSetDeviceMode(ClientPtr client)
{
    if (!SwapExact<xSetDeviceModeReq>(client))
        return BadLength;
    return ProcXSetDeviceMode(client);
}

int ProcXSetDeviceValuators(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xSetDeviceValuatorsReq>(client);
    if (!stuff)
        return BadLength;
    if (!RequestFixedSize<xSetDeviceValuatorsReq>(client, (uint64_t)stuff->num_valuators * 4))
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_SET_ATTR);
    if (rc != Success)
        return rc;
    if (!dev->valuator || IsXTestDevice(dev, nullptr))
        return BadMatch;
    if (stuff->first_valuator + stuff->num_valuators > dev->valuator->numAxes)
        return BadValue;
    xSetDeviceValuatorsReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_SetDeviceValuators;
    rep.sequenceNumber = (CARD16)client->sequence;
    if (GrabbedByOther(dev, client)) {
        rep.status = AlreadyGrabbed;
    } else {
        std::vector<int> values(stuff->num_valuators);
        if (!values.empty())
            memcpy(values.data(), RequestData<xSetDeviceValuatorsReq>(client).data(),
                   values.size() * 4);
        rc = SetDeviceValuators(client, dev, values.data(), stuff->first_valuator,
                                stuff->num_valuators);
        if (rc != Success && rc != AlreadyGrabbed)
            return rc;
        rep.status = (CARD8)rc;
    }
    WriteReplyToClient(client, sizeof(rep), &rep);
    return Success;
}

int SProcXSetDeviceValuators(ClientPtr client)
{
    auto *stuff = static_cast<xSetDeviceValuatorsReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestAtLeastSize<xSetDeviceValuatorsReq>(client))
        return BadLength;
    if (!RequestFixedSize<xSetDeviceValuatorsReq>(client, (uint64_t)stuff->num_valuators * 4))
        return BadLength;
    auto data = RequestData<xSetDeviceValuatorsReq>(client);
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
        uint32_t v;
        memcpy(&v, &data[i], 4);
        v = ByteSwap32(v);
        memcpy(&data[i], &v, 4);
    }
    return ProcXSetDeviceValuators(client);
}

// ---- GetDeviceMotionEvents ----

int ProcXGetDeviceMotionEvents(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetDeviceMotionEventsReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_READ);
    if (rc != Success)
        return rc;
    ValuatorClassPtr v = dev->valuator;
    if (!v || v->numAxes == 0)
        return BadMatch;
    if (v->motionHintWindow)
        MaybeStopDeviceHint(dev, client);
    int axes = v->numAxes;
    std::vector<uint8_t> data;
    int nEvents = 0;
    TimeStamp start = ClientTimeToServerTime(stuff->start);
    TimeStamp stop = ClientTimeToServerTime(stuff->stop);
    if (CompareTimeStamps(start, stop) != LATER && CompareTimeStamps(start, currentTime) != LATER) {
        if (CompareTimeStamps(stop, currentTime) == LATER)
            stop = currentTime;
        if (v->numMotionEvents) {
            xTimecoord *coords = nullptr;
            int n = GetMotionHistory(dev, &coords, start.milliseconds, stop.milliseconds, nullptr,
                                     FALSE);
            // A master keeps {min, max, value} per axis, a slave the value.
            size_t stride = IsMaster(dev) ? sizeof(INT32) + MAX_VALUATORS * 3 * sizeof(INT32)
                                          : sizeof(INT32) + (size_t)axes * sizeof(INT32);
            const auto *src = reinterpret_cast<const uint8_t *>(coords);
            data.resize((size_t)n * (4 + (size_t)axes * 4), 0);
            for (int e = 0; e < n; e++) {
                const uint8_t *entry = src + (size_t)e * stride;
                size_t out = (size_t)e * (4 + (size_t)axes * 4);
                uint32_t time;
                memcpy(&time, entry, 4);
                Put32(data, out, time, client->swapped);
                for (int a = 0; a < axes; a++) {
                    INT32 value;
                    size_t word = IsMaster(dev) ? (size_t)a * 3 + 2 : (size_t)a;
                    memcpy(&value, entry + 4 + word * 4, 4);
                    Put32(data, out + 4 + (size_t)a * 4, (uint32_t)value, client->swapped);
                }
            }
            nEvents = n;
            free(coords);
        }
    }
    xGetDeviceMotionEventsReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_GetDeviceMotionEvents;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)(data.size() / 4);
    rep.nEvents = (CARD32)nEvents;
    rep.axes = (CARD8)axes;
    rep.mode = Absolute;
    XIWriteReplyWithData(client, rep, data);
    return Success;
}

int SProcXGetDeviceMotionEvents(ClientPtr client)
{
    auto *stuff = static_cast<xGetDeviceMotionEventsReq *>(client->requestBuffer);
    stuff->length = ByteSwap16(stuff->length);
    if (!RequestSizeMatch<xGetDeviceMotionEventsReq>(client))
        return BadLength;
    stuff->start = ByteSwap32(stuff->start);
    stuff->stop = ByteSwap32(stuff->stop);
    return ProcXGetDeviceMotionEvents(client);
}

void SRepXGetDeviceMotionEvents(ClientPtr client, int size, void *reply)
{
    auto *rep = static_cast<xGetDeviceMotionEventsReply *>(reply);
    rep->nEvents = ByteSwap32(rep->nEvents);
    SRepXIHeader(client, size, reply);
}

// ---- QueryDeviceState ----

int ProcXQueryDeviceState(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xQueryDeviceStateReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, stuff->deviceid, client, ACCESS_READ);
    // A refusal of the access hook answers with the state left zero.
    bool reportState = rc == Success;
    if (rc == BadAccess) {
        for (DeviceIntPtr list : {inputInfo.devices, inputInfo.off_devices})
            for (DeviceIntPtr d = list; d; d = d->next)
                if (d->id == stuff->deviceid)
                    dev = d;
        if (!dev)
            return rc;
    } else if (rc != Success) {
        return rc;
    }
    ValuatorClassPtr v = dev->valuator;
    if (v && v->motionHintWindow)
        MaybeStopDeviceHint(dev, client);

    std::vector<uint8_t> data;
    int num_classes = 0;
    if (dev->key) {
        size_t at = data.size();
        data.resize(at + sizeof(xKeyState), 0);
        int lo, hi;
        XIKeycodeRange(dev, &lo, &hi);
        data[at] = KeyClass;
        data[at + 1] = sizeof(xKeyState);
        data[at + 2] = (uint8_t)(hi - lo + 1);
        if (reportState)
            memcpy(&data[at + 4], dev->key->down, 32);
        num_classes++;
    }
    if (dev->button) {
        size_t at = data.size();
        data.resize(at + sizeof(xButtonState), 0);
        data[at] = ButtonClass;
        data[at + 1] = sizeof(xButtonState);
        data[at + 2] = dev->button->numButtons;
        if (reportState)
            memcpy(&data[at + 4], dev->button->down, 32);
        num_classes++;
    }
    if (v) {
        size_t at = data.size();
        data.resize(at + sizeof(xValuatorState) + (size_t)v->numAxes * 4, 0);
        data[at] = ValuatorClass;
        data[at + 1] = (uint8_t)(sizeof(xValuatorState) + v->numAxes * 4);
        data[at + 2] = (uint8_t)v->numAxes;
        int mode = valuator_get_mode(dev, 0);
        if (dev->proximity && !dev->proximity->in_proximity)
            mode |= OutOfProximity;
        data[at + 3] = (uint8_t)mode;
        for (int i = 0; i < v->numAxes; i++)
            Put32(data, at + sizeof(xValuatorState) + (size_t)i * 4,
                  reportState ? (uint32_t)(INT32)v->axisVal[i] : 0, client->swapped);
        num_classes++;
    }
    xQueryDeviceStateReply rep{};
    rep.repType = X_Reply;
    rep.RepType = X_QueryDeviceState;
    rep.sequenceNumber = (CARD16)client->sequence;
    rep.length = (CARD32)(pad_to_int32(data.size()) / 4);
    rep.num_classes = (CARD8)num_classes;
    data.resize(pad_to_int32(data.size()), 0);
    XIWriteReplyWithData(client, rep, data);
    return Success;
}

int SProcXQueryDeviceState(ClientPtr client)
{
    if (!SwapExact<xQueryDeviceStateReq>(client))
        return BadLength;
    return ProcXQueryDeviceState(client);
}
