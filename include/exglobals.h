// The input extension's numbers that other layers read: its major opcode,
// the XInput 1 event and error codes (numbered from the bases the extension
// registry hands out, 0 while the extension is not registered), the XInput 1
// selection masks, and the entry points that the input core's delivery and
// window clean-up call.
#pragma once

#include <X11/extensions/XIproto.h>

#include "dix.h"
#include "input.h"
#include "window.h"

typedef struct _GrabRec *GrabPtr;

// The extension's major opcode and its first event code.
extern int IReqCode;
extern int IEventBase;

// XInput 1 event codes, IEventBase plus their offset.
extern int DeviceValuator, DeviceKeyPress, DeviceKeyRelease, DeviceButtonPress, DeviceButtonRelease,
    DeviceMotionNotify, DeviceFocusIn, DeviceFocusOut, ProximityIn, ProximityOut, DeviceStateNotify,
    DeviceMappingNotify, ChangeDeviceNotify, DeviceKeyStateNotify, DeviceButtonStateNotify,
    DevicePresenceNotify, DevicePropertyNotify;

// XInput 1 error codes, the error base plus their offset.
extern int BadDevice, BadEvent, BadMode, DeviceBusy, BadClass;

// XInput 1 selection masks.
constexpr Mask DeviceKeyPressMask = 0x1;
constexpr Mask DeviceKeyReleaseMask = 0x2;
constexpr Mask DeviceButtonPressMask = 0x4;
constexpr Mask DeviceButtonReleaseMask = 0x8;
constexpr Mask DeviceProximityMask = 0x10;
constexpr Mask DeviceStateNotifyMask = 0x20;
constexpr Mask DevicePointerMotionMask = 0x40;
constexpr Mask DevicePointerMotionHintMask = 0x80;
constexpr Mask DeviceButton1MotionMask = 0x100;
constexpr Mask DeviceButton2MotionMask = 0x200;
constexpr Mask DeviceButton3MotionMask = 0x400;
constexpr Mask DeviceButton4MotionMask = 0x800;
constexpr Mask DeviceButton5MotionMask = 0x1000;
constexpr Mask DeviceButtonMotionMask = 0x2000;
constexpr Mask DeviceFocusChangeMask = 0x4000;
constexpr Mask DeviceMappingNotifyMask = 0x8000;
constexpr Mask ChangeDeviceNotifyMask = 0x10000;
constexpr Mask DeviceButtonGrabMask = 0x20000;
constexpr Mask DeviceOwnerGrabButtonMask = 0x20000;  // the same bit as the grab mask
constexpr Mask DevicePresenceNotifyMask = 0x40000;
constexpr Mask DevicePropertyNotifyMask = 0x80000;
constexpr Mask XIAllMasks = 0xFFFFF;

// Sets a device's XInput 1 type atom and gives it its own copy of name.
void AssignTypeAndName(DeviceIntPtr dev, Atom type, const char *name);

// Delivers events to every window of every screen (root first, then depth
// first in sibling order) with mask as filter.
void SendEventToAllWindows(DeviceIntPtr dev, Mask mask, xEvent *ev, int count);

// XInput 1 motion hints and implicit device grabs, used by delivery: 1
// when a DeviceMotionNotify is to be suppressed (else its detail is set).
int MaybeSendDeviceMotionNotifyHint(deviceKeyButtonPointer *pEvents, Mask mask);
// After an XInput 1 event went to a client on pWin: the hint window, or
// the implicit grab of a DeviceButtonPress.
void CheckDeviceGrabAndHintWindow(WindowPtr pWin, int type, deviceKeyButtonPointer *xE,
                                  GrabPtr grab, ClientPtr client, Mask deliveryMask);
// Drops the window from every device's grab, focus and hint; with
// freeResources also its selection records.
void DeleteWindowFromAnyExtEvents(WindowPtr pWin, Bool freeResources);
// Cuts every touch's sprite trace that holds win just above it (win went
// out of view).
void WindowGone(WindowPtr win);
// Announces a hierarchy change (flags per device id) to every client that
// selected hierarchy events for all devices.
void XISendDeviceHierarchyEvent(int flags[MAXDEVICES]);
