// Delivery of input events to clients, grabs and freezing, focus, event
// time and the client pointer: the entry points the input processing, the
// core input requests and the crossing code share.
#pragma once

#include <X11/Xproto.h>

#include "dix.h"
#include "grabs.h"
#include "inputstr.h"
#include "resource.h"
#include "windowstr.h"

enum EventDeliveryState {
    EVENT_DELIVERED = 0,
    EVENT_NOT_DELIVERED = 1,
    EVENT_SKIP = 2,
    EVENT_REJECTED = 3,
};

#define DELIVERABLE_XI1            1
#define DELIVERABLE_CORE           2
#define DELIVERABLE_DONT_PROPAGATE 4
#define DELIVERABLE_XI2            8

#define GRAB_SYNC_NONE              0
#define GRAB_SYNC_THAWED            1
#define GRAB_SYNC_THAWED_BOTH       2
#define GRAB_SYNC_FREEZE_NEXT       3
#define GRAB_SYNC_FREEZE_BOTH_NEXT  4
#define GRAB_SYNC_FROZEN            5
#define GRAB_SYNC_FROZEN_WITH_EVENT 6
#define GRAB_SYNC_THAW_OTHERS       7

// Focus values kept in window-pointer fields.
#define NoneWin           ((WindowPtr)None)
#define PointerRootWin    ((WindowPtr)PointerRoot)
#define FollowKeyboardWin ((WindowPtr)FollowKeyboard)

// Whether the grab (or any record with a resource id) belongs to the client.
#define SameClient(obj, client) (CLIENT_BITS((obj)->resource) == (client)->clientAsMask)

inline struct _OtherInputMasks *wOtherInputMasks(WindowPtr w)
{
    return w->optional ? w->optional->inputMasks : nullptr;
}

typedef struct {
    InternalEvent *event;
    DeviceIntPtr device;
} DeviceEventInfoRec;

extern CallbackListPtr DeviceEventCallback;
extern Mask event_filters[MAXDEVICES][128];

// Filters and selections.
Mask GetEventFilter(DeviceIntPtr dev, xEvent *event);
void SetMaskForEvent(int deviceid, Mask mask, int event);
void SetCriticalEvent(int event);
Mask GetXI2MaskByte(XI2Mask *mask, DeviceIntPtr dev, int event_type);
Bool WindowXI2MaskIsset(DeviceIntPtr dev, WindowPtr win, xEvent *ev);
void DetachFromMaster(DeviceIntPtr dev);
void ReattachToOldMaster(DeviceIntPtr dev);
int XItoCoreType(int xitype);
void InitEventFilters(void);
void ResetSyncEvents(void);
// Before a device is freed: its queued events go, and no replay or freeze
// names it or its grab.
void DropDeviceFromFreezes(DeviceIntPtr dev);

// Delivery.
int DeliverDeviceEvents(WindowPtr pWin, InternalEvent *event, GrabPtr grab, WindowPtr stopAt,
                        DeviceIntPtr dev);
int DeliverOneEvent(InternalEvent *event, DeviceIntPtr dev, enum InputLevel level, WindowPtr win,
                    Window child, GrabPtr grab);
void DeliverFocusedEvent(DeviceIntPtr keybd, InternalEvent *event, WindowPtr window);
int DeliverGrabbedEvent(InternalEvent *event, DeviceIntPtr thisDev, Bool deactivateGrab);
int DeliverOneGrabbedEvent(InternalEvent *event, DeviceIntPtr dev, enum InputLevel level);
void DeliverRawEvent(RawDeviceEvent *ev, DeviceIntPtr device);
void FixUpEventFromWindow(SpritePtr pSprite, xEvent *xE, WindowPtr pWin, Window child,
                          Bool calcChild);
int EventIsDeliverable(DeviceIntPtr dev, int evtype, WindowPtr win);
Bool GetClientsForDelivery(DeviceIntPtr dev, WindowPtr win, xEvent *events, Mask filter,
                           InputClients **iclients);
Mask GetEventMask(DeviceIntPtr dev, xEvent *event, InputClients *other);
enum EventDeliveryState DeliverEventToInputClients(DeviceIntPtr dev, InputClients *inputclients,
                                                   WindowPtr win, xEvent *events, int count,
                                                   Mask filter, GrabPtr grab,
                                                   ClientPtr *client_return, Mask *mask_return);
Bool IsInterferingGrab(ClientPtr client, DeviceIntPtr dev, xEvent *event);

// Grabs and freezing.
int GrabDevice(ClientPtr client, DeviceIntPtr dev, unsigned pointer_mode, unsigned keyboard_mode,
               Window grabWindow, unsigned ownerEvents, Time ctime, GrabMask *mask, int grabtype,
               Cursor curs, Window confineToWin, CARD8 *status);
void ActivatePointerGrab(DeviceIntPtr mouse, GrabPtr grab, TimeStamp time, Bool autoGrab);
void ActivateKeyboardGrab(DeviceIntPtr keybd, GrabPtr grab, TimeStamp time, Bool passive);
void DeactivatePointerGrab(DeviceIntPtr mouse);
void DeactivateKeyboardGrab(DeviceIntPtr keybd);
Bool CheckDeviceGrabs(DeviceIntPtr device, DeviceEvent *event, WindowPtr ancestor);
GrabPtr CheckPassiveGrabsOnWindow(WindowPtr pWin, DeviceIntPtr device, InternalEvent *event,
                                  BOOL checkCore, BOOL activate);
Bool ActivatePassiveGrab(DeviceIntPtr device, GrabPtr grab, InternalEvent *event,
                         InternalEvent *real_event);
Bool ActivateEnterGrab(DeviceIntPtr dev, WindowPtr old, WindowPtr win);
Bool ActivateFocusInGrab(DeviceIntPtr dev, WindowPtr old, WindowPtr win);
void RevertFocusFrom(DeviceIntPtr dev, WindowPtr pWin, Bool followKeyboard);
void EnqueueEvent(InternalEvent *ev, DeviceIntPtr device);
void AllowSome(ClientPtr client, TimeStamp time, DeviceIntPtr thisDev, int newState);
void ComputeFreezes(void);
Bool SyncPlayingEvents(void);
CARD32 SyncPlayingTime(void);

// Focus, time and client pointer.
int SetInputFocus(ClientPtr client, DeviceIntPtr dev, Window focusID, CARD8 revertTo, Time ctime,
                  Bool followOK);
void NoticeTimeMillis(const DeviceIntPtr dev, CARD32 *ms);
void NoticeEventTime(InternalEvent *ev, DeviceIntPtr dev);
Bool LastEventTimeWasReset(int deviceid);
void LastEventTimeToggleResetFlag(int deviceid, Bool state);
void LastEventTimeToggleResetAll(Bool state);
int SetClientPointer(ClientPtr client, DeviceIntPtr device);
DeviceIntPtr PickKeyboard(ClientPtr client);
void FixKeyState(DeviceEvent *event, DeviceIntPtr keybd);
Bool IsPointerEvent(InternalEvent *event);

// Crossing events (enter/leave code and their writers).
void DoFocusEvents(DeviceIntPtr pDev, WindowPtr from, WindowPtr to, int mode);
void CoreEnterLeaveEvent(DeviceIntPtr mouse, int type, int mode, int detail, WindowPtr pWin,
                         Window child);
void DeviceEnterLeaveEvent(DeviceIntPtr mouse, int sourceid, int type, int mode, int detail,
                           WindowPtr pWin, Window child);
void CoreFocusEvent(DeviceIntPtr dev, int type, int mode, int detail, WindowPtr pWin);
void DeviceFocusEvent(DeviceIntPtr dev, int type, int mode, int detail, WindowPtr pWin);
void MaybeStopHint(DeviceIntPtr dev, ClientPtr client);
// Moves a point outside a confinement shape to the nearest inside point of a row scan.
void ConfineToShape(RegionPtr shape, int *px, int *py);
void DoEnterLeaveEvents(DeviceIntPtr pDev, int sourceid, WindowPtr fromWin, WindowPtr toWin,
                        int mode);
void SetFocusIn(DeviceIntPtr dev, WindowPtr win);
WindowPtr PointerWin(DeviceIntPtr dev);
// A window that goes away stops being any device's pointer or focus window.
void ForgetCrossingWindow(WindowPtr win);
DeviceIntPtr PickPointer(ClientPtr client);

// Core input requests.
int ProcWarpPointer(ClientPtr client);
int ProcGrabPointer(ClientPtr client);
int ProcChangeActivePointerGrab(ClientPtr client);
int ProcUngrabPointer(ClientPtr client);
int ProcQueryPointer(ClientPtr client);
int ProcGrabButton(ClientPtr client);
int ProcUngrabButton(ClientPtr client);
int ProcSetInputFocus(ClientPtr client);
int ProcGrabKeyboard(ClientPtr client);
int ProcUngrabKeyboard(ClientPtr client);
int ProcGrabKey(ClientPtr client);
int ProcUngrabKey(ClientPtr client);
int ProcAllowEvents(ClientPtr client);
int ProcSendEvent(ClientPtr client);

// Core device requests and mapping helpers.
Bool BadDeviceMap(BYTE *buff, int length, unsigned low, unsigned high, XID *errval);
int ApplyPointerMapping(DeviceIntPtr dev, CARD8 *map, int len, ClientPtr client);
void NoteLedState(DeviceIntPtr keybd, int led, Bool on);
int ProcGetPointerMapping(ClientPtr client);
int ProcGetKeyboardMapping(ClientPtr client);
int ProcGetModifierMapping(ClientPtr client);
int ProcSetPointerMapping(ClientPtr client);
int ProcGetPointerControl(ClientPtr client);
int ProcChangePointerControl(ClientPtr client);
int ProcGetKeyboardControl(ClientPtr client);
int ProcQueryKeymap(ClientPtr client);
int ProcSetModifierMapping(ClientPtr client);
int ProcChangeKeyboardMapping(ClientPtr client);
int ProcChangeKeyboardControl(ClientPtr client);
int ProcBell(ClientPtr client);
// Modifier-map helpers: Success, MappingBusy, MappingFailed, -1 (keycode out
// of range) or an error code.
int change_modmap(ClientPtr client, DeviceIntPtr dev, KeyCode *modkeymap, int max_keys_per_mod);
int check_modmap_change(ClientPtr client, DeviceIntPtr dev, const CARD8 *modmap);
int generate_modkeymap(ClientPtr client, DeviceIntPtr dev, KeyCode **modkeymap,
                       int *max_keys_per_mod);
void ReleaseButtonsAndKeys(DeviceIntPtr dev);
void RecalculateMasterButtons(DeviceIntPtr slave);

// Touch points: driver-side slots, server-side records with listeners and
// history, acceptance, ending, and pointer emulation.
DDXTouchPointInfoPtr TouchFindByDDXID(DeviceIntPtr dev, uint32_t ddx_id, Bool create);
DDXTouchPointInfoPtr TouchBeginDDXTouch(DeviceIntPtr dev, uint32_t ddx_id);
void TouchEndDDXTouch(DeviceIntPtr dev, DDXTouchPointInfoPtr ti);
Bool TouchResizeQueue(ClientPtr client, void *closure);
int TouchGetPointerEventType(const InternalEvent *event);
int TouchConvertToPointerEvent(const InternalEvent *event, InternalEvent *motion_event,
                               InternalEvent *button_event);
void TouchInitDDXTouchPoint(DeviceIntPtr dev, DDXTouchPointInfoPtr ddxtouch);
Bool TouchInitTouchPoint(TouchClassPtr touch, ValuatorClassPtr v, int index);
void TouchFreeTouchPoint(DeviceIntPtr dev, int index);
TouchPointInfoPtr TouchFindByClientID(DeviceIntPtr dev, uint32_t client_id);
TouchPointInfoPtr TouchBeginTouch(DeviceIntPtr dev, int sourceid, uint32_t touchid,
                                  Bool emulate_pointer);
void TouchEndTouch(DeviceIntPtr dev, TouchPointInfoPtr ti);
Bool TouchEventHistoryAllocate(TouchPointInfoPtr ti);
void TouchEventHistoryFree(TouchPointInfoPtr ti);
void TouchEventHistoryPush(TouchPointInfoPtr ti, const DeviceEvent *ev);
void TouchEventHistoryReplay(TouchPointInfoPtr ti, DeviceIntPtr dev, XID resource);
Bool TouchBuildSprite(DeviceIntPtr sourcedev, TouchPointInfoPtr ti, InternalEvent *ev);
Bool TouchBuildDependentSpriteTrace(DeviceIntPtr dev, SpritePtr sprite);
void TouchSetupListeners(DeviceIntPtr dev, TouchPointInfoPtr ti, InternalEvent *ev);
void TouchAddListener(TouchPointInfoPtr ti, XID resource, int resource_type, enum InputLevel level,
                      enum TouchListenerType type, enum TouchListenerState state, WindowPtr window,
                      const GrabPtr grab);
Bool TouchRemoveListener(TouchPointInfoPtr ti, XID resource);
Bool TouchResourceIsOwner(TouchPointInfoPtr ti, XID resource);
int TouchListenerAcceptReject(DeviceIntPtr dev, TouchPointInfoPtr ti, int listener, int mode);
int TouchAcceptReject(ClientPtr client, DeviceIntPtr dev, int mode, uint32_t touchid,
                      Window grab_window, XID *error);
void TouchEmitTouchEnd(DeviceIntPtr dev, TouchPointInfoPtr ti, int flags, XID resource);
void TouchAcceptAndEnd(DeviceIntPtr dev, int touchid);
void TouchEndPhysicallyActiveTouches(DeviceIntPtr dev);
void TouchRemovePointerGrab(DeviceIntPtr dev);
int ProcGetMotionEvents(ClientPtr client);
// The touch part of XIAllowEvents: accepts or rejects a touch for the client.
int TouchAcceptReject(ClientPtr client, DeviceIntPtr dev, int mode, uint32_t touchid,
                      Window grab_window, XID *error);
