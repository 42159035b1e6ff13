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

// Input extension: event processing.
#include "Xi/exevents.h"
// Input extension: device properties.
#include "Xi/xiproperty.h"
// Pointer barriers: the allowed position of a relative move.
void input_constrain_cursor(DeviceIntPtr dev, ScreenPtr screen, int current_x, int current_y,
                            int dest_x, int dest_y, int *out_x, int *out_y, int *nevents,
                            InternalEvent *events);

// SYNC idle-time counters of devices.
SyncCounter *SyncInitDeviceIdleTime(DeviceIntPtr dev);
void SyncRemoveDeviceIdleTime(SyncCounter *counter);

// Input extension: whether a keymap change of dev is told to the client
// (dev is its pointer or the keyboard paired with it), and the device an
// XInput 1 button, motion or proximity event names.
Bool XIShouldNotify(ClientPtr client, DeviceIntPtr dev);
DeviceIntPtr XIGetDevice(xEvent *ev);

// Cursor visibility kept by the XFIXES cursor layer: no cursor shows until
// a client sets one, nor ever under -nocursor.
extern Bool CursorVisible;

// Input extension: touch delivery and rejection.
#include "Xi/xitouch.h"
