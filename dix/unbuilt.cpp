// Entry points of DIX layers that are not built yet, in their least form:
// just enough for a server generation to start, dispatch and tear down.
// Each one is replaced when its layer lands: XINERAMA, MIT-SHM's renderer
// hook, and the neighbours of the input core (the input and keyboard
// extensions, SYNC idle counters, grabs, crossing events,
// touch bookkeeping).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>
// The font library's header is C and names a field "private"; its list of
// the old library's server callbacks is left out.
#define _FONTPROTO_H
#define private fpePrivate
extern "C" {
#include <X11/fonts/fontstruct.h>
}
#undef private

#include "dixstruct.h"
#include "extnsionst.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "unbuilt.h"
#include "exglobals.h"
#include "Xi/xibarriers.h"
#include "Xi/xidispatch.h"
#include "pixmapstr.h"
#include "gcstruct.h"
#include "colormapst.h"
#include "dixaccess.h"
#include "fb/fb.h"
#include "mi/mi.h"
#include "regionstr.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"
#include "Xext/shmint.h"
#include "inpututils.h"
#include "atom.h"
#include <X11/Xatom.h>
#include <X11/extensions/XI2.h>

// ---- XINERAMA -----------------------------------------------------------------------------

void PanoramiXConsolidate(void) {}
Bool PanoramiXCreateConnectionBlock(void) { return CreateConnectionBlock(); }

// ---- MIT-SHM ----------------------------------------------------------------------------------

// MIT-SHM is not built yet: there are no shared-memory pixmap functions to
// register.
void ShmRegisterFbFuncs(ScreenPtr) {}

// ---- input-core neighbours ------------------------------------------------------------------
//
// The input extension is not registered yet: it has no error or event codes,
// processing updates only the device state it will keep, and no window can
// select hierarchy or presence events. Device properties are kept as records
// with their handlers; their requests come with the extension.

// The device state the input extension keeps: buttons, keys and axis values.
static void UpdateDeviceStateLeast(InternalEvent *ev, DeviceIntPtr device)
{
    DeviceEvent *event = &ev->device_event;
    switch (ev->any.type) {
    case ET_ButtonPress:
    case ET_ButtonRelease: {
        ButtonClassPtr b = device->button;
        int button = (int)event->detail.button;
        if (!b || button <= 0 || button >= MAP_LENGTH)
            break;
        bool down = ev->any.type == ET_ButtonPress;
        if (down == (bool)button_is_down(device, button, STATE_PROCESSED))
            break;
        if (down) {
            set_button_down(device, button, STATE_PROCESSED);
            b->buttonsDown++;
        } else {
            set_button_up(device, button, STATE_PROCESSED);
            b->buttonsDown--;
        }
        int logical = b->map[button];
        if (logical >= 1 && logical <= 5) {
            unsigned short bit = (unsigned short)(Button1Mask << (logical - 1));
            b->state = down ? (b->state | bit) : (b->state & ~bit);
        }
        break;
    }
    case ET_KeyPress:
        if (device->key && event->detail.key < 256)
            set_key_down(device, (int)event->detail.key, STATE_PROCESSED);
        break;
    case ET_KeyRelease:
        if (device->key && event->detail.key < 256)
            set_key_up(device, (int)event->detail.key, STATE_PROCESSED);
        break;
    default:
        break;
    }
    if ((ev->any.type == ET_Motion || ev->any.type == ET_ButtonPress ||
         ev->any.type == ET_ButtonRelease) &&
        device->valuator) {
        ValuatorClassPtr v = device->valuator;
        for (int i = 0; i < v->numAxes && i < MAX_VALUATORS; i++)
            if (BitIsOn(event->valuators.mask, i))
                v->axisVal[i] = event->valuators.data[i];
    }
}

// The core road of a device event: state, sprite, grabs and delivery.
void ProcessOtherEvent(InternalEvent *ev, DeviceIntPtr device)
{
    int type = ev->any.type;
    if (type < ET_KeyPress || type > ET_Motion) {
        UpdateDeviceStateLeast(ev, device);
        return;
    }
    DeviceEvent *event = &ev->device_event;
    NoticeEventTime(ev, device);
    bool pointerEv = IsPointerEvent(ev);
    // A motion event that moved neither screen axis leaves the sprite alone.
    bool moves =
        type != ET_Motion || BitIsOn(event->valuators.mask, 0) || BitIsOn(event->valuators.mask, 1);
    if (pointerEv && moves && (IsMaster(device) || IsFloating(device)) && device->spriteInfo &&
        device->spriteInfo->sprite)
        CheckMotion(event, device);
    // The state an event reports is the one before it.
    DeviceIntPtr mouse = pointerEv ? device : GetMaster(device, PICK_PTR_OR_FLOATING);
    DeviceIntPtr kbd = pointerEv ? GetMaster(device, PICK_KBD_OR_FLOATING) : device;
    event->corestate = event_get_corestate(mouse ? mouse : device, kbd ? kbd : device);
    UpdateDeviceStateLeast(ev, device);
    if (device->spriteInfo && device->spriteInfo->sprite &&
        device->spriteInfo->sprite->spriteTraceGood)
        event->root = device->spriteInfo->sprite->spriteTrace[0]->drawable.id;

    GrabPtr grab = device->deviceGrab.grab;
    Bool deactivate = FALSE;
    if (type == ET_ButtonRelease && grab && device->button && device->button->buttonsDown == 0 &&
        (device->deviceGrab.fromPassiveGrab || device->deviceGrab.implicitGrab))
        deactivate = TRUE;
    if (type == ET_KeyRelease && grab && device->deviceGrab.fromPassiveGrab &&
        event->detail.key == device->deviceGrab.activatingKey)
        deactivate = TRUE;
    if ((type == ET_ButtonPress || type == ET_KeyPress) && !grab &&
        CheckDeviceGrabs(device, event, nullptr))
        return;
    grab = device->deviceGrab.grab;
    if (grab) {
        DeliverGrabbedEvent(ev, device, deactivate);
    } else if (device->focus && !pointerEv) {
        DeliverFocusedEvent(device, ev, GetSpriteWindow(device));
    } else if (GetSpriteWindow(device)) {
        DeliverDeviceEvents(GetSpriteWindow(device), ev, nullptr, nullptr, device);
    }
    if (deactivate && device->deviceGrab.grab)
        device->deviceGrab.DeactivateGrab(device);
}

void XISendDeviceHierarchyEvent(int[MAXDEVICES]) {}

// Well-known property names are atoms made on first use.
Atom XIGetKnownProperty(const char *name)
{
    static const char *const known[] = {"Device Enabled",
                                        "Coordinate Transformation Matrix",
                                        "FLOAT",
                                        "Button Left",
                                        "Button Middle",
                                        "Button Right",
                                        "Button Wheel Up",
                                        "Button Wheel Down",
                                        "Button Horiz Wheel Left",
                                        "Button Horiz Wheel Right",
                                        "Rel X",
                                        "Rel Y",
                                        "Device Accel Profile",
                                        "Device Accel Constant Deceleration",
                                        "Device Accel Adaptive Deceleration",
                                        "Device Accel Velocity Scaling"};
    for (const char *k : known)
        if (!strcmp(k, name))
            return MakeAtom(name, strlen(name), TRUE);
    return None;
}

static XIPropertyPtr FindDeviceProperty(DeviceIntPtr dev, Atom property)
{
    for (XIPropertyPtr p = dev->properties.properties; p; p = p->next)
        if (p->propertyName == property)
            return p;
    return nullptr;
}

int XIChangeDeviceProperty(DeviceIntPtr dev, Atom property, Atom type, int format, int mode,
                           unsigned long len, const void *value, Bool)
{
    if (format != 8 && format != 16 && format != 32)
        return BadValue;
    if (mode != PropModeReplace)
        return BadMatch;
    size_t bytes = len * (size_t)(format / 8);
    XIPropertyValueRec newValue{type, (short)format, (long)len, nullptr};
    if (bytes) {
        newValue.data = malloc(bytes);
        if (!newValue.data)
            return BadAlloc;
        memcpy(newValue.data, value, bytes);
    }
    // Every handler checks first, then every handler commits.
    for (int pass = 0; pass < 2; pass++)
        for (XIPropertyHandlerPtr h = dev->properties.handlers; h; h = h->next) {
            if (!h->SetProperty)
                continue;
            int rc = h->SetProperty(dev, property, &newValue, pass == 0);
            if (rc != Success) {
                free(newValue.data);
                return rc;
            }
        }
    XIPropertyPtr prop = FindDeviceProperty(dev, property);
    if (!prop) {
        prop = static_cast<XIPropertyPtr>(calloc(1, sizeof(XIPropertyRec)));
        if (!prop) {
            free(newValue.data);
            return BadAlloc;
        }
        prop->propertyName = property;
        prop->deletable = TRUE;
        prop->next = dev->properties.properties;
        dev->properties.properties = prop;
    } else {
        free(prop->value.data);
    }
    prop->value = newValue;
    return Success;
}

int XIGetDeviceProperty(DeviceIntPtr dev, Atom property, XIPropertyValuePtr *value)
{
    XIPropertyPtr prop = FindDeviceProperty(dev, property);
    if (!prop) {
        *value = nullptr;
        return BadAtom;
    }
    *value = &prop->value;
    return Success;
}

int XIDeleteDeviceProperty(DeviceIntPtr device, Atom property, Bool fromClient)
{
    for (XIPropertyPtr *prev = &device->properties.properties; *prev; prev = &(*prev)->next) {
        XIPropertyPtr prop = *prev;
        if (prop->propertyName != property)
            continue;
        if (fromClient && !prop->deletable)
            return BadAccess;
        *prev = prop->next;
        free(prop->value.data);
        free(prop);
        break;
    }
    return Success;
}

void XIDeleteAllDeviceProperties(DeviceIntPtr device)
{
    while (XIPropertyPtr prop = device->properties.properties) {
        device->properties.properties = prop->next;
        free(prop->value.data);
        free(prop);
    }
    while (XIPropertyHandlerPtr h = device->properties.handlers) {
        device->properties.handlers = h->next;
        free(h);
    }
}

int XISetDevicePropertyDeletable(DeviceIntPtr dev, Atom property, Bool deletable)
{
    XIPropertyPtr prop = FindDeviceProperty(dev, property);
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
    h->id = dev->properties.handlers ? dev->properties.handlers->id + 1 : 1;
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

int XIPropToInt(XIPropertyValuePtr val, int *nelem_return, int **buf_return)
{
    if (val->type != XA_INTEGER)
        return BadMatch;
    if (!*buf_return && *nelem_return)
        return BadLength;
    if (val->format != 8 && val->format != 16 && val->format != 32)
        return BadValue;
    int n = (int)val->size;
    if (*nelem_return && n > *nelem_return)
        n = *nelem_return;
    if (!*buf_return) {
        *buf_return = static_cast<int *>(calloc(n ? n : 1, sizeof(int)));
        if (!*buf_return)
            return BadAlloc;
    }
    for (int i = 0; i < n; i++) {
        switch (val->format) {
        case 8:
            (*buf_return)[i] = static_cast<const CARD8 *>(val->data)[i];
            break;
        case 16:
            (*buf_return)[i] = static_cast<const CARD16 *>(val->data)[i];
            break;
        default:
            (*buf_return)[i] = static_cast<const CARD32 *>(val->data)[i];
            break;
        }
    }
    *nelem_return = n;
    return Success;
}

int XIPropToFloat(XIPropertyValuePtr val, int *nelem_return, float **buf_return)
{
    if (val->type != XIGetKnownProperty("FLOAT") || val->format != 32)
        return BadMatch;
    if (!*buf_return && *nelem_return)
        return BadLength;
    int n = (int)val->size;
    if (*nelem_return && n > *nelem_return)
        n = *nelem_return;
    if (!*buf_return) {
        *buf_return = static_cast<float *>(calloc(n ? n : 1, sizeof(float)));
        if (!*buf_return)
            return BadAlloc;
    }
    memcpy(*buf_return, val->data, (size_t)n * sizeof(float));
    *nelem_return = n;
    return Success;
}

// No pointer barriers exist yet: every move is allowed.
void input_constrain_cursor(DeviceIntPtr, ScreenPtr, int, int, int dest_x, int dest_y, int *out_x,
                            int *out_y, int *, InternalEvent *)
{
    *out_x = dest_x;
    *out_y = dest_y;
}

// SYNC has no idle counters yet.
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr) { return nullptr; }
void SyncRemoveDeviceIdleTime(SyncCounter *) {}

// No grab can be made yet: nothing freezes a device, so nothing is stored.

// The client's pointer, else the first enabled master pointer.

// Nothing is released until the core device requests exist.

// Crossing and focus events are not built yet: the pointer moves between
// windows without enter, leave or focus events.

Bool CursorVisible = FALSE;

// Least forms for Xi: TouchRejected, DeliverTouchEvents, UpdateDeviceState,
// XISendDeviceChangedEvent
//
// No client can select touch events before the input extension registers:
// a rejected listener is only removed, touch events reach no one, and the
// device state is the one the least event processing keeps.
void TouchRejected(DeviceIntPtr, TouchPointInfoPtr ti, XID resource, TouchOwnershipEvent *)
{
    TouchRemoveListener(ti, resource);
}

void DeliverTouchEvents(DeviceIntPtr, TouchPointInfoPtr, InternalEvent *, XID) {}

void UpdateDeviceState(DeviceIntPtr device, DeviceEvent *event)
{
    InternalEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.device_event = *event;
    UpdateDeviceStateLeast(&ev, device);
}

// No client can select device-changed events yet.
void XISendDeviceChangedEvent(DeviceIntPtr, DeviceChangedEvent *) {}

// Least forms for the keyboard extension's compat map, indicator, names,
// geometry, keymap-by-name, device-info and component-listing requests:
// ProcXkbGetCompatMap, ProcXkbSetCompatMap, ProcXkbGetIndicatorState,
// ProcXkbGetIndicatorMap, ProcXkbSetIndicatorMap, ProcXkbGetNamedIndicator,
// ProcXkbSetNamedIndicator, ProcXkbGetNames, ProcXkbSetNames, ProcXkbGetGeometry,
// ProcXkbSetGeometry, ProcXkbListComponents, ProcXkbGetKbdByName,
// ProcXkbGetDeviceInfo, ProcXkbSetDeviceInfo
#include "byteorder.h"
#include "xkb/xkbdispatch.h"
int ProcXkbGetCompatMap(ClientPtr) { return BadImplementation; }
int ProcXkbSetCompatMap(ClientPtr) { return BadImplementation; }
int ProcXkbGetIndicatorState(ClientPtr) { return BadImplementation; }
int ProcXkbGetIndicatorMap(ClientPtr) { return BadImplementation; }
int ProcXkbSetIndicatorMap(ClientPtr) { return BadImplementation; }
int ProcXkbGetNamedIndicator(ClientPtr) { return BadImplementation; }
int ProcXkbSetNamedIndicator(ClientPtr) { return BadImplementation; }
int ProcXkbGetNames(ClientPtr) { return BadImplementation; }
int ProcXkbSetNames(ClientPtr) { return BadImplementation; }
int ProcXkbGetGeometry(ClientPtr) { return BadImplementation; }
int ProcXkbSetGeometry(ClientPtr) { return BadImplementation; }
int ProcXkbListComponents(ClientPtr) { return BadImplementation; }
int ProcXkbGetKbdByName(ClientPtr) { return BadImplementation; }
int ProcXkbGetDeviceInfo(ClientPtr) { return BadImplementation; }
int ProcXkbSetDeviceInfo(ClientPtr) { return BadImplementation; }

// Least forms for Xi/xiproperty: ProcX/SProcX of ListDeviceProperties,
// ChangeDeviceProperty, DeleteDeviceProperty, GetDeviceProperty,
// XIListProperties, XIChangeProperty, XIDeleteProperty, XIGetProperty,
// XIResetProperties. The requests answer BadRequest until they are built;
// the well-known atoms are made on first use above.
int ProcXListDeviceProperties(ClientPtr) { return BadRequest; }
int SProcXListDeviceProperties(ClientPtr) { return BadRequest; }
int ProcXChangeDeviceProperty(ClientPtr) { return BadRequest; }
int SProcXChangeDeviceProperty(ClientPtr) { return BadRequest; }
int ProcXDeleteDeviceProperty(ClientPtr) { return BadRequest; }
int SProcXDeleteDeviceProperty(ClientPtr) { return BadRequest; }
int ProcXGetDeviceProperty(ClientPtr) { return BadRequest; }
int SProcXGetDeviceProperty(ClientPtr) { return BadRequest; }
int ProcXIListProperties(ClientPtr) { return BadRequest; }
int SProcXIListProperties(ClientPtr) { return BadRequest; }
int ProcXIChangeProperty(ClientPtr) { return BadRequest; }
int SProcXIChangeProperty(ClientPtr) { return BadRequest; }
int ProcXIDeleteProperty(ClientPtr) { return BadRequest; }
int SProcXIDeleteProperty(ClientPtr) { return BadRequest; }
int ProcXIGetProperty(ClientPtr) { return BadRequest; }
int SProcXIGetProperty(ClientPtr) { return BadRequest; }
void XIResetProperties(void) {}

// Least forms for Xi/xibarriers: XIBarrierInit, XIBarrierReset. No screen
// holds barriers yet.
int XIBarrierInit(void) { return TRUE; }
void XIBarrierReset(void) {}

// Least forms for the input extension: XIShouldNotify, XIGetDevice
Bool XIShouldNotify(ClientPtr client, DeviceIntPtr dev)
{
    DeviceIntPtr ptr = PickPointer(client);
    return ptr && (ptr == dev || GetMaster(ptr, PICK_MASTER_KBD) == dev);
}
DeviceIntPtr XIGetDevice(xEvent *ev)
{
    int type = ev->u.u.type;
    bool named = false;
    for (int code :
         {DeviceButtonPress, DeviceButtonRelease, DeviceMotionNotify, ProximityIn, ProximityOut})
        named = named || (code && type == code);
    if (!named)
        return nullptr;
    DeviceIntPtr dev = nullptr;
    int id = reinterpret_cast<deviceKeyButtonPointer *>(ev)->deviceid & 0x7f;
    if (dixLookupDevice(&dev, id, serverClient, ACCESS_READ) != Success)
        return nullptr;
    return dev;
}
