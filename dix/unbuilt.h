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

// Input extension: touch traces cut at a window that went out of view.
void WindowGone(WindowPtr win);
