// Entry points of DIX layers that are not built yet (the screen saver,
// XINERAMA, save sets), in their least form in unbuilt.cpp.
// Each declaration moves to its layer's header when that layer lands.
#pragma once

#include "dix.h"
#include "pixmap.h"
#include "scrnintstr.h"
#include "window.h"

#include <X11/Xproto.h>

typedef struct _Cursor *CursorPtr;

// XINERAMA.
void PanoramiXConsolidate(void);
Bool PanoramiXCreateConnectionBlock(void);

// ---- input-core neighbours: the input extension, the keyboard extension,
// XTEST, SYNC's idle counters, grabs, crossing events and the core device
// requests, as far as the device, generation and queue code needs them ----

#include "xkbsrv.h"

#include "inputstr.h"
#include "dixevents.h"

// Input extension: event processing, hierarchy events.
void ProcessOtherEvent(InternalEvent *ev, DeviceIntPtr device);
void XISendDeviceHierarchyEvent(int flags[MAXDEVICES]);
// Input extension: device properties.
Atom XIGetKnownProperty(const char *name);
int XIChangeDeviceProperty(DeviceIntPtr dev, Atom property, Atom type, int format, int mode,
                           unsigned long len, const void *value, Bool sendevent);
int XIGetDeviceProperty(DeviceIntPtr dev, Atom property, XIPropertyValuePtr *value);
void XIDeleteAllDeviceProperties(DeviceIntPtr device);
int XIDeleteDeviceProperty(DeviceIntPtr device, Atom property, Bool fromClient);
int XISetDevicePropertyDeletable(DeviceIntPtr dev, Atom property, Bool deletable);
long XIRegisterPropertyHandler(DeviceIntPtr dev, XISetPropertyProcPtr SetProperty,
                               XIGetPropertyProcPtr GetProperty,
                               XIDeletePropertyProcPtr DeleteProperty);
void XIUnregisterPropertyHandler(DeviceIntPtr dev, long id);
int XIPropToInt(XIPropertyValuePtr val, int *nelem_return, int **buf_return);
int XIPropToFloat(XIPropertyValuePtr val, int *nelem_return, float **buf_return);
// Pointer barriers: the allowed position of a relative move.
void input_constrain_cursor(DeviceIntPtr dev, ScreenPtr screen, int current_x, int current_y,
                            int dest_x, int dest_y, int *out_x, int *out_y, int *nevents,
                            InternalEvent *events);

// Keyboard extension.
void XkbSetExtension(DeviceIntPtr device, ProcessInputProc proc);
void ProcessKeyboardEvent(InternalEvent *ev, DeviceIntPtr keybd);
void ProcessPointerEvent(InternalEvent *ev, DeviceIntPtr mouse);
Bool XkbInitPrivates(void);
void XkbRemoveResourceClient(DeviceIntPtr dev);
void XkbFreeSrvLedInfo(XkbSrvLedInfoPtr sli);

// SYNC idle-time counters of devices.
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr dev);
void SyncRemoveDeviceIdleTime(SyncCounter *counter);


// Cursor visibility kept by the XFIXES cursor layer: no cursor shows until
// a client sets one, nor ever under -nocursor.
extern Bool CursorVisible;

// Input extension: touch delivery and rejection (Xi/xitouch.h), device state.
#include "Xi/xitouch.h"
void UpdateDeviceState(DeviceIntPtr device, DeviceEvent *event);
void XISendDeviceChangedEvent(DeviceIntPtr device, DeviceChangedEvent *dce);
