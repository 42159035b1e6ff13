// Touch processing and delivery of the input extension: touch and
// ownership events from event processing, delivery to each listener of a
// touch, rejection and the hand-over of ownership, pointer emulation.
#pragma once

#include "inputstr.h"

// Touch begin, update and end events of a device.
void ProcessTouchEvent(InternalEvent *ev, DeviceIntPtr dev);
// Ownership events (a new owner's notice, an accept or a reject).
void ProcessTouchOwnershipEvent(TouchOwnershipEvent *ev, DeviceIntPtr dev);
// Delivers one touch event of ti to its listeners, or only to the listener
// resource when that is non-zero.
void DeliverTouchEvents(DeviceIntPtr dev, TouchPointInfoPtr ti, InternalEvent *ev, XID resource);
// The listener resource rejected ti or went away.
void TouchRejected(DeviceIntPtr sourcedev, TouchPointInfoPtr ti, XID resource,
                   TouchOwnershipEvent *ev);
