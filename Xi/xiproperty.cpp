// Device properties: each device's property list and handler list, the
// table of well-known property names, the change/get/delete operations the
// rest of the server uses, their notifications, and the XInput 1 and 2
// property requests (which share one body per request, apart from the
// width of the device id and the reply layout).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XIproto.h>

#include "Xi/xiproperty.h"
#include "atom.h"
#include "byteorder.h"
#include "dix/neighbours.h"
#include "dixaccess.h"
#include "dixevents.h"
#include "dixrequest.h"
#include "exglobals.h"
#include "dixstruct.h"
#include "misc.h"
#include "os.h"
#include "swaprep.h"
#include "swapreq.h"

namespace {

// The selection mask of DevicePropertyNotify.
constexpr Mask kPropertyNotifyMask = 0x80000;

struct KnownProperty {
    Atom atom;
    const char *name;
};

KnownProperty knownProperties[] = {
    {0, "Device Enabled"},
    {0, "XTEST Device"},
    {0, "FLOAT"},
    {0, "Device Accel Profile"},
    {0, "Device Accel Constant Deceleration"},
    {0, "Device Accel Adaptive Deceleration"},
    {0, "Device Accel Velocity Scaling"},
    {0, "Axis Labels"},
    {0, "Rel X"},
    {0, "Rel Y"},
    {0, "Rel Z"},
    {0, "Rel Rotary X"},
    {0, "Rel Rotary Y"},
    {0, "Rel Rotary Z"},
    {0, "Rel Horiz Wheel"},
    {0, "Rel Dial"},
    {0, "Rel Vert Wheel"},
    {0, "Rel Misc"},
    {0, "Rel Vert Scroll"},
    {0, "Rel Horiz Scroll"},
    {0, "Abs X"},
    {0, "Abs Y"},
    {0, "Abs Z"},
    {0, "Abs Rotary X"},
    {0, "Abs Rotary Y"},
    {0, "Abs Rotary Z"},
    {0, "Abs Throttle"},
    {0, "Abs Rudder"},
    {0, "Abs Wheel"},
    {0, "Abs Gas"},
    {0, "Abs Brake"},
    {0, "Abs Hat 0 X"},
    {0, "Abs Hat 0 Y"},
    {0, "Abs Hat 1 X"},
    {0, "Abs Hat 1 Y"},
    {0, "Abs Hat 2 X"},
    {0, "Abs Hat 2 Y"},
    {0, "Abs Hat 3 X"},
    {0, "Abs Hat 3 Y"},
    {0, "Abs Pressure"},
    {0, "Abs Distance"},
    {0, "Abs Tilt X"},
    {0, "Abs Tilt Y"},
    {0, "Abs Tool Width"},
    {0, "Abs Volume"},
    {0, "Abs MT Touch Major"},
    {0, "Abs MT Touch Minor"},
    {0, "Abs MT Width Major"},
    {0, "Abs MT Width Minor"},
    {0, "Abs MT Orientation"},
    {0, "Abs MT Position X"},
    {0, "Abs MT Position Y"},
    {0, "Abs MT Tool Type"},
    {0, "Abs MT Blob ID"},
    {0, "Abs MT Tracking ID"},
    {0, "Abs MT Pressure"},
    {0, "Abs MT Distance"},
    {0, "Abs MT Tool X"},
    {0, "Abs MT Tool Y"},
    {0, "Abs Misc"},
    {0, "Button Labels"},
    {0, "Button Unknown"},
    {0, "Button Wheel Up"},
    {0, "Button Wheel Down"},
    {0, "Button Horiz Wheel Left"},
    {0, "Button Horiz Wheel Right"},
    {0, "Button 0"},
    {0, "Button 1"},
    {0, "Button 2"},
    {0, "Button 3"},
    {0, "Button 4"},
    {0, "Button 5"},
    {0, "Button 6"},
    {0, "Button 7"},
    {0, "Button 8"},
    {0, "Button 9"},
    {0, "Button Left"},
    {0, "Button Right"},
    {0, "Button Middle"},
    {0, "Button Side"},
    {0, "Button Extra"},
    {0, "Button Forward"},
    {0, "Button Back"},
    {0, "Button Task"},
    {0, "Button Trigger"},
    {0, "Button Thumb"},
    {0, "Button Thumb2"},
    {0, "Button Top"},
    {0, "Button Top2"},
    {0, "Button Pinkie"},
    {0, "Button Base"},
    {0, "Button Base2"},
    {0, "Button Base3"},
    {0, "Button Base4"},
    {0, "Button Base5"},
    {0, "Button Base6"},
    {0, "Button Dead"},
    {0, "Button A"},
    {0, "Button B"},
    {0, "Button C"},
    {0, "Button X"},
    {0, "Button Y"},
    {0, "Button Z"},
    {0, "Button T Left"},
    {0, "Button T Right"},
    {0, "Button T Left2"},
    {0, "Button T Right2"},
    {0, "Button Select"},
    {0, "Button Start"},
    {0, "Button Mode"},
    {0, "Button Thumb Left"},
    {0, "Button Thumb Right"},
    {0, "Button Tool Pen"},
    {0, "Button Tool Rubber"},
    {0, "Button Tool Brush"},
    {0, "Button Tool Pencil"},
    {0, "Button Tool Airbrush"},
    {0, "Button Tool Finger"},
    {0, "Button Tool Mouse"},
    {0, "Button Tool Lens"},
    {0, "Button Touch"},
    {0, "Button Stylus"},
    {0, "Button Stylus2"},
    {0, "Button Tool Doubletap"},
    {0, "Button Tool Tripletap"},
    {0, "Button Gear down"},
    {0, "Button Gear up"},
    {0, "Coordinate Transformation Matrix"},
};
static_assert(std::size(knownProperties) == 128);

// Handler ids are unique for the life of the server.
long XIPropHandlerID = 1;

XIPropertyPtr FindProperty(DeviceIntPtr dev, Atom property)
{
    for (XIPropertyPtr p = dev->properties.properties; p; p = p->next)
        if (p->propertyName == property)
            return p;
    return nullptr;
}

// Announces a change to every window that selected it: first as an
// XInput 1 DevicePropertyNotify, then as an XInput 2 property event. Before
// the extension has event codes there is no wire form to send.
void SendPropertyEvent(DeviceIntPtr dev, Atom property, int what)
{
    if (DevicePropertyNotify) {
        devicePropertyNotify event{};
        event.type = (BYTE)DevicePropertyNotify;
        event.deviceid = (CARD8)dev->id;
        event.state = what == XIPropertyDeleted ? PropertyDelete : PropertyNewValue;
        event.atom = (CARD32)property;
        event.time = currentTime.milliseconds;
        SendEventToAllWindows(dev, kPropertyNotifyMask, reinterpret_cast<xEvent *>(&event), 1);
    }
    if (IReqCode) {
        xXIPropertyEvent xi2{};
        xi2.type = GenericEvent;
        xi2.extension = (uint8_t)IReqCode;
        xi2.length = 0;
        xi2.evtype = XI_PropertyEvent;
        xi2.deviceid = (uint16_t)dev->id;
        xi2.time = currentTime.milliseconds;
        xi2.property = (CARD32)property;
        xi2.what = (uint8_t)what;
        auto *ev = reinterpret_cast<xEvent *>(&xi2);
        SendEventToAllWindows(dev, GetEventFilter(dev, ev), ev, 1);
    }
}

void FreeProperty(XIPropertyPtr prop)
{
    free(prop->value.data);
    free(prop);
}

void UnlinkProperty(DeviceIntPtr dev, XIPropertyPtr prop)
{
    for (XIPropertyPtr *prev = &dev->properties.properties; *prev; prev = &(*prev)->next)
        if (*prev == prop) {
            *prev = prop->next;
            return;
        }
}

}  // namespace

// ---- the operations --------------------------------------------------------------------------

Atom XIGetKnownProperty(const char *name)
{
    if (!name)
        return None;
    for (KnownProperty &k : knownProperties) {
        if (strcmp(k.name, name) != 0)
            continue;
        // An atom of an earlier atom table (one not reset with it) is made
        // again rather than handed out stale.
        const char *current = k.atom ? NameForAtom(k.atom) : nullptr;
        if (!current || strcmp(current, name) != 0)
            k.atom = MakeAtom(name, (unsigned)strlen(name), TRUE);
        return k.atom;
    }
    return None;
}

void XIResetProperties(void)
{
    for (KnownProperty &k : knownProperties)
        k.atom = None;
}

int XIChangeDeviceProperty(DeviceIntPtr dev, Atom property, Atom type, int format, int mode,
                           unsigned long len, const void *value, Bool sendevent)
{
    int itemSize = format >> 3;
    XIPropertyPtr prop = FindProperty(dev, property);
    bool added = false;
    if (!prop) {
        prop = static_cast<XIPropertyPtr>(calloc(1, sizeof(XIPropertyRec)));
        if (!prop)
            return BadAlloc;
        prop->propertyName = property;
        prop->deletable = TRUE;
        added = true;
        mode = PropModeReplace;
    }
    XIPropertyValuePtr old = &prop->value;
    if (mode != PropModeReplace && (old->format != format || old->type != type))
        return BadMatch;  // only an existing property gets here

    if (mode == PropModeReplace || len > 0) {
        unsigned long oldSize = mode == PropModeReplace ? 0 : (unsigned long)old->size;
        unsigned long total = oldSize + len;
        if (total < len || (itemSize && total > SIZE_MAX / (size_t)itemSize)) {
            if (added)
                free(prop);
            return BadAlloc;
        }
        size_t totalBytes = total * (size_t)itemSize;
        size_t newBytes = len * (size_t)itemSize, oldBytes = oldSize * (size_t)itemSize;
        void *data = nullptr;
        if (totalBytes) {
            data = malloc(totalBytes);
            if (!data) {
                if (added)
                    free(prop);
                return BadAlloc;
            }
            auto *bytes = static_cast<uint8_t *>(data);
            // A value of no items has no data to copy from.
            auto copy = [](uint8_t *to, const void *from, size_t n) {
                if (n)
                    memcpy(to, from, n);
            };
            switch (mode) {
            case PropModeReplace:
                copy(bytes, value, newBytes);
                break;
            case PropModePrepend:
                copy(bytes, value, newBytes);
                copy(bytes + newBytes, old->data, oldBytes);
                break;
            default:  // PropModeAppend
                copy(bytes, old->data, oldBytes);
                copy(bytes + oldBytes, value, newBytes);
                break;
            }
        }
        XIPropertyValueRec next{type, (short)format, (long)total, data};
        // Every handler may refuse while checking; none may once applying.
        for (XIPropertyHandlerPtr h = dev->properties.handlers; h; h = h->next) {
            if (!h->SetProperty)
                continue;
            int rc = h->SetProperty(dev, property, &next, TRUE);
            if (rc != Success) {
                free(data);
                if (added)
                    free(prop);
                return rc;
            }
        }
        for (XIPropertyHandlerPtr h = dev->properties.handlers; h; h = h->next)
            if (h->SetProperty)
                h->SetProperty(dev, property, &next, FALSE);
        free(old->data);
        *old = next;
    }

    if (added) {
        prop->next = dev->properties.properties;
        dev->properties.properties = prop;
    }
    if (sendevent)
        SendPropertyEvent(dev, property, added ? XIPropertyCreated : XIPropertyModified);
    return Success;
}

int XIGetDeviceProperty(DeviceIntPtr dev, Atom property, XIPropertyValuePtr *value)
{
    *value = nullptr;
    XIPropertyPtr prop = FindProperty(dev, property);
    if (!prop)
        return BadAtom;
    for (XIPropertyHandlerPtr h = dev->properties.handlers; h; h = h->next) {
        if (!h->GetProperty)
            continue;
        int rc = h->GetProperty(dev, property);
        if (rc != Success)
            return rc;
    }
    *value = &prop->value;
    return Success;
}

namespace {

// Whether a property may go: a client may not delete what its owner marked
// not deletable, and every handler may veto.
int MayDelete(DeviceIntPtr device, XIPropertyPtr prop, Bool fromClient)
{
    if (fromClient && !prop->deletable)
        return BadAccess;
    for (XIPropertyHandlerPtr h = device->properties.handlers; h; h = h->next) {
        if (!h->DeleteProperty)
            continue;
        int rc = h->DeleteProperty(device, prop->propertyName);
        if (rc != Success)
            return rc;
    }
    return Success;
}

}  // namespace

int XIDeleteDeviceProperty(DeviceIntPtr device, Atom property, Bool fromClient)
{
    XIPropertyPtr prop = FindProperty(device, property);
    if (!prop)
        return Success;
    if (int rc = MayDelete(device, prop, fromClient))
        return rc;
    UnlinkProperty(device, prop);
    SendPropertyEvent(device, property, XIPropertyDeleted);
    FreeProperty(prop);
    return Success;
}

void XIDeleteAllDeviceProperties(DeviceIntPtr device)
{
    while (XIPropertyPtr prop = device->properties.properties) {
        device->properties.properties = prop->next;
        SendPropertyEvent(device, prop->propertyName, XIPropertyDeleted);
        FreeProperty(prop);
    }
    while (XIPropertyHandlerPtr h = device->properties.handlers) {
        device->properties.handlers = h->next;
        free(h);
    }
}

int XISetDevicePropertyDeletable(DeviceIntPtr dev, Atom property, Bool deletable)
{
    XIPropertyPtr prop = FindProperty(dev, property);
    if (!prop)
        return BadAtom;
    prop->deletable = deletable;
    return Success;
}

long XIRegisterPropertyHandler(DeviceIntPtr dev, XISetPropertyProcPtr SetProperty,
                               XIGetPropertyProcPtr GetProperty,
                               XIDeletePropertyProcPtr DeleteProperty)
{
    auto *h = static_cast<XIPropertyHandlerPtr>(calloc(1, sizeof(XIPropertyHandler)));
    if (!h)
        return 0;
    h->id = XIPropHandlerID++;
    h->SetProperty = SetProperty;
    h->GetProperty = GetProperty;
    h->DeleteProperty = DeleteProperty;
    h->next = dev->properties.handlers;
    dev->properties.handlers = h;
    return h->id;
}

void XIUnregisterPropertyHandler(DeviceIntPtr dev, long id)
{
    for (XIPropertyHandlerPtr *prev = &dev->properties.handlers; *prev; prev = &(*prev)->next)
        if ((*prev)->id == id) {
            XIPropertyHandlerPtr h = *prev;
            *prev = h->next;
            free(h);
            return;
        }
}

namespace {

// The shared tail of XIPropToInt and XIPropToFloat: the buffer and the
// number of items to copy.
template <class T>
int PrepareConversion(XIPropertyValuePtr val, int *nelem_return, T **buf_return)
{
    if (!*buf_return && *nelem_return)
        return BadLength;
    if (val->format != 8 && val->format != 16 && val->format != 32)
        return BadValue;
    if (!*buf_return) {
        *buf_return = static_cast<T *>(calloc(val->size > 0 ? (size_t)val->size : 1, sizeof(T)));
        if (!*buf_return)
            return BadAlloc;
        *nelem_return = (int)val->size;
    } else if (*nelem_return > val->size) {
        *nelem_return = (int)val->size;
    }
    return Success;
}

}  // namespace

int XIPropToInt(XIPropertyValuePtr val, int *nelem_return, int **buf_return)
{
    if (val->type != XA_INTEGER)
        return BadMatch;
    int rc = PrepareConversion(val, nelem_return, buf_return);
    if (rc != Success)
        return rc;
    for (int i = 0; i < *nelem_return; i++) {
        switch (val->format) {
        case 8:
            (*buf_return)[i] = static_cast<const CARD8 *>(val->data)[i];
            break;
        case 16:
            (*buf_return)[i] = static_cast<const CARD16 *>(val->data)[i];
            break;
        default:
            (*buf_return)[i] = static_cast<const INT32 *>(val->data)[i];
            break;
        }
    }
    return Success;
}

int XIPropToFloat(XIPropertyValuePtr val, int *nelem_return, float **buf_return)
{
    Atom floatAtom = XIGetKnownProperty("FLOAT");
    if (!floatAtom || val->type != floatAtom)
        return BadMatch;
    if (val->format != 32)
        return BadValue;
    int rc = PrepareConversion(val, nelem_return, buf_return);
    if (rc != Success)
        return rc;
    if (*nelem_return > 0)
        memcpy(*buf_return, val->data, (size_t)*nelem_return * sizeof(float));
    return Success;
}

// ---- the requests ------------------------------------------------------------------------------

namespace {

// A list reply: the XInput 1 and 2 forms have the same layout.
template <class Reply>
int ListProperties(ClientPtr client, int deviceid, int minor)
{
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, deviceid, client, ACCESS_LIST_PROP);
    if (rc != Success)
        return rc;
    size_t count = 0;
    for (XIPropertyPtr p = dev->properties.properties; p; p = p->next)
        count++;
    auto *atoms = static_cast<CARD32 *>(malloc((count ? count : 1) * sizeof(CARD32)));
    if (!atoms)
        return BadAlloc;
    size_t i = 0;
    for (XIPropertyPtr p = dev->properties.properties; p; p = p->next)
        atoms[i++] = SwapIf32(client->swapped, (CARD32)p->propertyName);
    Reply rep{};
    rep.repType = X_Reply;
    rep.RepType = (uint8_t)minor;
    rep.sequenceNumber = SwapIf16(client->swapped, (uint16_t)client->sequence);
    rep.length = SwapIf32(client->swapped, (uint32_t)count);
    if constexpr (requires { rep.nAtoms; })
        rep.nAtoms = SwapIf16(client->swapped, (uint16_t)count);
    else
        rep.num_properties = SwapIf16(client->swapped, (uint16_t)count);
    WriteToClient(client, sizeof(rep), &rep);
    if (count)
        WriteToClient(client, (int)(count * sizeof(CARD32)), atoms);
    free(atoms);
    return Success;
}

// The fields of a change request, whichever version it came in.
struct ChangeArgs {
    int deviceid;
    Atom property, type;
    int format, mode;
    uint32_t items;
};

// The change request after its fixed part was read; Req is the wire
// record whose size the data follows.
template <class Req>
int ChangeProperty(ClientPtr client, const ChangeArgs &a)
{
    UpdateCurrentTime();
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, a.deviceid, client, ACCESS_SET_PROP);
    if (rc != Success)
        return rc;
    if (a.mode != PropModeReplace && a.mode != PropModePrepend && a.mode != PropModeAppend) {
        client->errorValue = (XID)a.mode;
        return BadValue;
    }
    if (a.format != 8 && a.format != 16 && a.format != 32) {
        client->errorValue = (XID)a.format;
        return BadValue;
    }
    if (!ValidAtom(a.property)) {
        client->errorValue = (XID)a.property;
        return BadAtom;
    }
    if (!ValidAtom(a.type)) {
        client->errorValue = (XID)a.type;
        return BadAtom;
    }
    uint64_t bytes = (uint64_t)a.items * (uint64_t)(a.format >> 3);
    if (!RequestFixedSize<Req>(client, bytes))
        return BadLength;
    const uint8_t *data = static_cast<const uint8_t *>(client->requestBuffer) + sizeof(Req);
    rc = XIChangeDeviceProperty(dev, a.property, a.type, a.format, a.mode, a.items, data, TRUE);
    if (rc != Success)
        client->errorValue = (XID)a.property;
    return rc;
}

int DeleteProperty(ClientPtr client, int deviceid, Atom property)
{
    UpdateCurrentTime();
    DeviceIntPtr dev;
    int rc = dixLookupDevice(&dev, deviceid, client, ACCESS_SET_PROP);
    if (rc != Success)
        return rc;
    if (!ValidAtom(property)) {
        client->errorValue = (XID)property;
        return BadAtom;
    }
    return XIDeleteDeviceProperty(dev, property, TRUE);
}

struct GetArgs {
    int deviceid;
    int remove;  // the request's delete flag
    Atom property, type;
    uint32_t offset, length;
};

// What a get request answers with.
struct GetAnswer {
    Atom type = None;
    int format = 0;
    uint32_t items = 0, bytesAfter = 0;
    const uint8_t *data = nullptr;
    uint32_t dataBytes = 0;
};

// Writes the reply data: 16- and 32-bit items swapped for clients of the
// other byte order.
void WritePropertyData(ClientPtr client, const GetAnswer &ans)
{
    if (!ans.dataBytes)
        return;
    if (!client->swapped || ans.format == 8) {
        WriteToClient(client, (int)ans.dataBytes, ans.data);
        return;
    }
    // The writers swap through a buffer of their own: the stored value stays.
    void *data = const_cast<uint8_t *>(ans.data);
    if (ans.format == 16)
        CopySwap16Write(client, (int)ans.dataBytes, data);
    else
        CopySwap32Write(client, (int)ans.dataBytes, data);
}

template <class Reply>
void WriteGetReply(ClientPtr client, int minor, int deviceid, const GetAnswer &ans)
{
    bool s = client->swapped;
    Reply rep{};
    rep.repType = X_Reply;
    rep.RepType = (uint8_t)minor;
    rep.sequenceNumber = SwapIf16(s, (uint16_t)client->sequence);
    rep.length = SwapIf32(s, (uint32_t)bytes_to_int32(ans.dataBytes));
    rep.format = (uint8_t)ans.format;
    if constexpr (requires { rep.propertyType; }) {
        rep.propertyType = SwapIf32(s, (uint32_t)ans.type);
        rep.bytesAfter = SwapIf32(s, ans.bytesAfter);
        rep.nItems = SwapIf32(s, ans.items);
        rep.deviceid = (uint8_t)deviceid;
    } else {
        rep.type = SwapIf32(s, (uint32_t)ans.type);
        rep.bytes_after = SwapIf32(s, ans.bytesAfter);
        rep.num_items = SwapIf32(s, ans.items);
    }
    WriteToClient(client, sizeof(rep), &rep);
    WritePropertyData(client, ans);
}

template <class Reply>
int GetProperty(ClientPtr client, const GetArgs &a, int minor, bool xi2)
{
    if (a.remove)
        UpdateCurrentTime();
    DeviceIntPtr dev;
    int rc =
        dixLookupDevice(&dev, a.deviceid, client, a.remove ? ACCESS_SET_PROP : ACCESS_GET_PROP);
    if (rc != Success)
        return rc;
    if (!ValidAtom(a.property)) {
        client->errorValue = (XID)a.property;
        return BadAtom;
    }
    if (a.remove != xTrue && a.remove != xFalse) {
        client->errorValue = (XID)a.remove;
        return BadValue;
    }
    if (a.type != AnyPropertyType && !ValidAtom(a.type)) {
        client->errorValue = (XID)a.type;
        return BadAtom;
    }

    GetAnswer ans;
    XIPropertyPtr prop = FindProperty(dev, a.property);
    if (!prop) {
        if (a.remove && !xi2)
            SendPropertyEvent(dev, a.property, XIPropertyDeleted);
        WriteGetReply<Reply>(client, minor, dev->id, ans);
        return Success;
    }
    XIPropertyValuePtr value;
    rc = XIGetDeviceProperty(dev, a.property, &value);
    if (rc != Success) {
        client->errorValue = (XID)a.property;
        return rc;
    }
    ans.type = value->type;
    ans.format = value->format;
    if (a.type != AnyPropertyType && a.type != value->type) {
        // A type mismatch tells the stored type and size, and nothing else.
        ans.bytesAfter = (uint32_t)value->size;
        WriteGetReply<Reply>(client, minor, dev->id, ans);
        return Success;
    }
    uint64_t n = (uint64_t)value->size * (uint64_t)(value->format >> 3);
    uint64_t start = (uint64_t)a.offset * 4;
    if (start > n) {
        client->errorValue = a.offset;
        return BadValue;
    }
    uint64_t len = n - start;
    if (len > (uint64_t)a.length * 4)
        len = (uint64_t)a.length * 4;
    ans.dataBytes = (uint32_t)len;
    ans.bytesAfter = (uint32_t)(n - start - len);
    ans.items = value->format ? (uint32_t)(len / (uint64_t)(value->format >> 3)) : 0;
    ans.data = static_cast<const uint8_t *>(value->data) + start;
    bool remove = a.remove && ans.bytesAfter == 0;
    // A read that deletes is refused as the delete request would be.
    if (remove) {
        if (int rc = MayDelete(dev, prop, TRUE)) {
            client->errorValue = (XID)a.property;
            return rc;
        }
    }
    if (remove && (!xi2 || ans.dataBytes))
        SendPropertyEvent(dev, a.property, XIPropertyDeleted);
    WriteGetReply<Reply>(client, minor, dev->id, ans);
    if (remove) {
        UnlinkProperty(dev, prop);
        FreeProperty(prop);
    }
    return Success;
}

// Swaps the request's length word and its multi-byte fields.
void SwapRequest(ClientPtr client, std::initializer_list<WireField> fields)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    SwapWireFields(client->requestBuffer, {fields.begin(), fields.size()});
}

// Swaps the items of a change request when they fill the request exactly;
// otherwise the handler answers the length error without reading them.
template <class Req>
void SwapChangeData(ClientPtr client, uint32_t items, int format)
{
    if ((format != 16 && format != 32) ||
        !RequestFixedSize<Req>(client, (uint64_t)items * (uint64_t)(format >> 3)))
        return;
    uint8_t *data = static_cast<uint8_t *>(client->requestBuffer) + sizeof(Req);
    if (format == 16)
        SwapShorts(reinterpret_cast<short *>(data), items);
    else
        SwapLongs(reinterpret_cast<CARD32 *>(data), items);
}

}  // namespace

int ProcXListDeviceProperties(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xListDevicePropertiesReq>(client);
    if (!stuff)
        return BadLength;
    return ListProperties<xListDevicePropertiesReply>(client, stuff->deviceid,
                                                      X_ListDeviceProperties);
}

int SProcXListDeviceProperties(ClientPtr client)
{
    if (!RequestSizeMatch<xListDevicePropertiesReq>(client))
        return BadLength;
    SwapRequest(client, {});
    return ProcXListDeviceProperties(client);
}

int ProcXIListProperties(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXIListPropertiesReq>(client);
    if (!stuff)
        return BadLength;
    return ListProperties<xXIListPropertiesReply>(client, stuff->deviceid, X_XIListProperties);
}

int SProcXIListProperties(ClientPtr client)
{
    if (!RequestSizeMatch<xXIListPropertiesReq>(client))
        return BadLength;
    SwapRequest(client, {WIRE_FIELD(xXIListPropertiesReq, deviceid)});
    return ProcXIListProperties(client);
}

int ProcXChangeDeviceProperty(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xChangeDevicePropertyReq>(client);
    if (!stuff)
        return BadLength;
    return ChangeProperty<xChangeDevicePropertyReq>(
        client,
        {stuff->deviceid, stuff->property, stuff->type, stuff->format, stuff->mode, stuff->nUnits});
}

int SProcXChangeDeviceProperty(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xChangeDevicePropertyReq>(client);
    if (!stuff)
        return BadLength;
    SwapRequest(client, {WIRE_FIELD(xChangeDevicePropertyReq, property),
                         WIRE_FIELD(xChangeDevicePropertyReq, type),
                         WIRE_FIELD(xChangeDevicePropertyReq, nUnits)});
    SwapChangeData<xChangeDevicePropertyReq>(client, stuff->nUnits, stuff->format);
    return ProcXChangeDeviceProperty(client);
}

int ProcXIChangeProperty(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXIChangePropertyReq>(client);
    if (!stuff)
        return BadLength;
    return ChangeProperty<xXIChangePropertyReq>(client,
                                                {stuff->deviceid, stuff->property, stuff->type,
                                                 stuff->format, stuff->mode, stuff->num_items});
}

int SProcXIChangeProperty(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xXIChangePropertyReq>(client);
    if (!stuff)
        return BadLength;
    SwapRequest(client,
                {WIRE_FIELD(xXIChangePropertyReq, deviceid),
                 WIRE_FIELD(xXIChangePropertyReq, property), WIRE_FIELD(xXIChangePropertyReq, type),
                 WIRE_FIELD(xXIChangePropertyReq, num_items)});
    SwapChangeData<xXIChangePropertyReq>(client, stuff->num_items, stuff->format);
    return ProcXIChangeProperty(client);
}

int ProcXDeleteDeviceProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDeleteDevicePropertyReq>(client);
    if (!stuff)
        return BadLength;
    return DeleteProperty(client, stuff->deviceid, stuff->property);
}

int SProcXDeleteDeviceProperty(ClientPtr client)
{
    if (!RequestSizeMatch<xDeleteDevicePropertyReq>(client))
        return BadLength;
    SwapRequest(client, {WIRE_FIELD(xDeleteDevicePropertyReq, property)});
    return ProcXDeleteDeviceProperty(client);
}

int ProcXIDeleteProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXIDeletePropertyReq>(client);
    if (!stuff)
        return BadLength;
    return DeleteProperty(client, stuff->deviceid, stuff->property);
}

int SProcXIDeleteProperty(ClientPtr client)
{
    if (!RequestSizeMatch<xXIDeletePropertyReq>(client))
        return BadLength;
    SwapRequest(client, {WIRE_FIELD(xXIDeletePropertyReq, deviceid),
                         WIRE_FIELD(xXIDeletePropertyReq, property)});
    return ProcXIDeleteProperty(client);
}

int ProcXGetDeviceProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetDevicePropertyReq>(client);
    if (!stuff)
        return BadLength;
    return GetProperty<xGetDevicePropertyReply>(client,
                                                {stuff->deviceid, stuff->c_delete, stuff->property,
                                                 stuff->type, stuff->longOffset, stuff->longLength},
                                                X_GetDeviceProperty, false);
}

int SProcXGetDeviceProperty(ClientPtr client)
{
    if (!RequestSizeMatch<xGetDevicePropertyReq>(client))
        return BadLength;
    SwapRequest(client, {WIRE_FIELD(xGetDevicePropertyReq, property),
                         WIRE_FIELD(xGetDevicePropertyReq, type),
                         WIRE_FIELD(xGetDevicePropertyReq, longOffset),
                         WIRE_FIELD(xGetDevicePropertyReq, longLength)});
    return ProcXGetDeviceProperty(client);
}

int ProcXIGetProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xXIGetPropertyReq>(client);
    if (!stuff)
        return BadLength;
    return GetProperty<xXIGetPropertyReply>(
        client,
        {stuff->deviceid, stuff->c_delete, stuff->property, stuff->type, stuff->offset, stuff->len},
        X_XIGetProperty, true);
}

int SProcXIGetProperty(ClientPtr client)
{
    if (!RequestSizeMatch<xXIGetPropertyReq>(client))
        return BadLength;
    SwapRequest(client,
                {WIRE_FIELD(xXIGetPropertyReq, deviceid), WIRE_FIELD(xXIGetPropertyReq, property),
                 WIRE_FIELD(xXIGetPropertyReq, type), WIRE_FIELD(xXIGetPropertyReq, offset),
                 WIRE_FIELD(xXIGetPropertyReq, len)});
    return ProcXIGetProperty(client);
}
