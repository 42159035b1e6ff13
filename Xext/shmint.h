// MIT-SHM's entry points for other layers.
#pragma once

#include "misc.h"

typedef struct _Screen *ScreenPtr;

// Registers the framebuffer renderer's shared-memory pixmap functions for
// the screen (wrapping its CloseScreen).
void ShmRegisterFbFuncs(ScreenPtr pScreen);
