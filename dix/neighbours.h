// The neighbours of the input core and the window code, by their layers'
// headers.
#pragma once

#include "dix.h"
#include "pixmap.h"
#include "scrnintstr.h"
#include "window.h"

#include <X11/Xproto.h>

typedef struct _Cursor *CursorPtr;

// XINERAMA's start-up hooks.
#include "panoramiX.h"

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
#include "Xi/xibarriers.h"

// SYNC idle-time counters of devices.
#include "syncsrv.h"

// Cursor visibility, kept by the XFIXES cursor layer.
#include "xfixes.h"

// Input extension: touch delivery and rejection.
#include "Xi/xitouch.h"
