// MIT-SHM's entry points for other layers.
#pragma once

#include "misc.h"

typedef struct _Screen *ScreenPtr;

// Registers the framebuffer renderer's shared-memory pixmap functions for
// the screen (wrapping its CloseScreen).
void ShmRegisterFbFuncs(ScreenPtr pScreen);

typedef struct _Client *ClientPtr;

// The mapped bytes of the segment that shmseg names, looked up as a ShmSeg
// resource with the client's access (XVideo's ShmPutImage reads through
// it): Success, or the lookup's error (BadShmSeg for an unknown id).
int ShmLookupSegmentBytes(ClientPtr client, XID shmseg, Mask access, char **addr,
                          unsigned long *size);
// The ShmCompletion event code (MIT-SHM's event base), 0 when MIT-SHM does
// not run.
int ShmCompletionEventCode(void);
