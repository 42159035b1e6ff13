// The input extension's event processing: the last input procedure of
// every device, which keeps the device's key, button, valuator and
// proximity state, hands events to grabs, focus or the sprite window, and
// moves a master's classes to follow the slave that is in use. Also the
// small helpers other layers call: event classification, the device of an
// XInput 1 wire event and whether a client hears of a device's mappings.
#pragma once

#include "dixstruct.h"
#include "eventstr.h"
#include "inputstr.h"

// Routes one internal event of device: raw, touch, ownership and barrier
// events to their own delivery, every other one through device processing.
void ProcessOtherEvent(InternalEvent *ev, DeviceIntPtr device);
// Applies an event to the device's state; 1 when the event is to be
// dropped, 0 when processing goes on.
int UpdateDeviceState(DeviceIntPtr device, DeviceEvent *event);
// A master takes over the classes of the slave the event names, when that
// slave is still attached to it, and announces it.
void ChangeMasterDeviceClasses(DeviceIntPtr device, DeviceChangedEvent *dce);
void DeepCopyDeviceClasses(DeviceIntPtr from, DeviceIntPtr to, DeviceChangedEvent *dce);
// Sends the XInput 2 DeviceChanged form of dce to every window.
void XISendDeviceChangedEvent(DeviceIntPtr device, DeviceChangedEvent *dce);
// TRUE when dev is the client's pointer or that pointer's keyboard.
int XIShouldNotify(ClientPtr client, DeviceIntPtr dev);
Bool IsTouchEvent(InternalEvent *event);
// The device of an XInput 1 device event that carries one, or NULL.
DeviceIntPtr XIGetDevice(xEvent *xE);

// Touch, touch-ownership and barrier events go to the delivery of their own.
void ProcessTouchEvent(InternalEvent *ev, DeviceIntPtr dev);
void ProcessTouchOwnershipEvent(TouchOwnershipEvent *ev, DeviceIntPtr dev);
void ProcessBarrierEvent(InternalEvent *e, DeviceIntPtr dev);
