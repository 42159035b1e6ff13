// Entry points of DIX layers that are not built yet (the screen saver,
// XINERAMA, save sets), in their least form in unbuilt.cpp.
// Each declaration moves to its layer's header when that layer lands.
#pragma once

#include <X11/fonts/font.h>

#include "dix.h"
#include "pixmap.h"
#include "scrnintstr.h"
#include "window.h"

#include <X11/Xproto.h>

typedef struct _Cursor *CursorPtr;

// XINERAMA.
void PanoramiXConsolidate(void);
Bool PanoramiXCreateConnectionBlock(void);

// Save sets.
void HandleSaveSet(ClientPtr client);

// Input extension: touch traces cut at a window that went out of view.
void WindowGone(WindowPtr win);

// ---- input-core neighbours: the input extension, the keyboard extension,
// XTEST, SYNC's idle counters, grabs, crossing events and the core device
// requests, as far as the device, generation and queue code needs them ----

#include "xkbsrv.h"

#include "inputstr.h"

// Input extension: event processing, hierarchy and presence events.
extern int BadDevice;
extern int DevicePresenceNotify;
#define DevicePresenceNotifyMask (1L << 18)
void ProcessOtherEvent(InternalEvent *ev, DeviceIntPtr device);
void XISendDeviceHierarchyEvent(int flags[MAXDEVICES]);
void SendEventToAllWindows(DeviceIntPtr dev, Mask mask, xEvent *ev, int count);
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

// XTEST devices.
void InitXTestDevices(void);
Bool IsXTestDevice(DeviceIntPtr dev, DeviceIntPtr master);
DeviceIntPtr GetXTestDevice(DeviceIntPtr master);

// SYNC idle-time counters of devices.
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr dev);
void SyncRemoveDeviceIdleTime(SyncCounter *counter);

// Grabs and freezing.
void EnqueueEvent(InternalEvent *ev, DeviceIntPtr device);
void ActivateKeyboardGrab(DeviceIntPtr keybd, GrabPtr grab, TimeStamp time, Bool passive);
void DeactivateKeyboardGrab(DeviceIntPtr keybd);
void ActivatePointerGrab(DeviceIntPtr mouse, GrabPtr grab, TimeStamp time, Bool autoGrab);
void DeactivatePointerGrab(DeviceIntPtr mouse);
void FreeGrab(GrabPtr grab);

// Client pointer, core device requests, touches.
DeviceIntPtr PickPointer(ClientPtr client);
void RecalculateMasterButtons(DeviceIntPtr slave);
void ReleaseButtonsAndKeys(DeviceIntPtr dev);
void TouchEndPhysicallyActiveTouches(DeviceIntPtr dev);
Bool TouchInitTouchPoint(TouchClassPtr touch, ValuatorClassPtr v, int index);
void TouchFreeTouchPoint(DeviceIntPtr dev, int index);
void TouchInitDDXTouchPoint(DeviceIntPtr dev, DDXTouchPointInfoPtr ddxtouch);
// XInput 1 proximity event codes, assigned when the input extension registers.
extern int ProximityIn;
extern int ProximityOut;
// Crossing and focus events of a device (enter/leave code).
void DoEnterLeaveEvents(DeviceIntPtr pDev, int sourceid, WindowPtr fromWin, WindowPtr toWin,
                        int mode);
// Input extension: a device's XInput 1 type atom and its own copy of the name.
void AssignTypeAndName(DeviceIntPtr dev, Atom type, const char *name);
// Touch code: the device-side touch slot of a device touch id (made for a
// touch begin), and its end.
DDXTouchPointInfoPtr TouchFindByDDXID(DeviceIntPtr dev, uint32_t ddx_id, Bool create);
void TouchEndDDXTouch(DeviceIntPtr dev, DDXTouchPointInfoPtr ti);

// Cursor visibility kept by the XFIXES cursor layer: no cursor shows until
// a client sets one, nor ever under -nocursor.
extern Bool CursorVisible;
