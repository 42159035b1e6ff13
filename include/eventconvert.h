// Conversion of server-internal input events to their core, XInput 1 and
// XInput 2 wire forms. Every converter allocates its result (zero-filled)
// and the caller frees it; BadMatch means the event has no form at that
// level and is not an error.
#pragma once

#include <X11/Xproto.h>

#include "eventstr.h"
#include "inputstr.h"

int EventToCore(InternalEvent *event, xEvent **core_out, int *count_out);
int EventToXI(InternalEvent *ev, xEvent **xi, int *count);
int EventToXI2(InternalEvent *ev, xEvent **xi);
int GetCoreType(enum EventType type);
int GetXIType(enum EventType type);
int GetXI2Type(enum EventType type);
Bool EventIsKeyRepeat(xEvent *event);
int countValuators(DeviceEvent *ev, int *first);
