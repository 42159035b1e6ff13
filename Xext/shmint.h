// MIT-SHM's entry points for other layers: the mapped segment record that
// XVideo's shared-memory image request reads through ShmSegType, and the
// per-screen hooks through which the renderer makes pixmaps over segments.
#pragma once

#include "misc.h"
#include "resource.h"

typedef struct _Screen *ScreenPtr;
typedef struct _Pixmap *PixmapPtr;
typedef struct _Drawable *DrawablePtr;
typedef struct _GC *GCPtr;
struct busfault;

// One mapped segment: a System V segment (shared by every ShmAttach of its
// id) or a file mapping (AttachFd, CreateSegment; one per request). Held by
// each ShmSeg resource that names it and by each pixmap made over it; the
// last of them unmaps it and frees the record.
typedef struct _ShmDesc {
    struct _ShmDesc *next;      // the list of all records, newest first
    int shmid;                  // System V id (unused for file mappings)
    int refcnt;                 // ShmSeg resources plus pixmaps over it
    char *addr;                 // where the server maps it
    Bool writable;              // mapped read-write
    unsigned long size;         // bytes mapped
    Bool is_fd;                 // a file mapping
    struct busfault *busfault;  // a file mapping's fault registration, or null
    XID resource;               // a file mapping's ShmSeg id
} ShmDescRec, *ShmDescPtr;

// A screen's way of making pixmaps whose pixels lie in a segment.
typedef struct _ShmFuncs {
    // A width x height pixmap of depth over addr, or null.
    PixmapPtr (*CreatePixmap)(ScreenPtr pScreen, int width, int height, int depth, char *addr);
    // Carried for drivers that draw from segments themselves; never called.
    void (*PutImage)(DrawablePtr dst, GCPtr pGC, int depth, unsigned int format, int w, int h,
                     int sx, int sy, int sw, int sh, int dx, int dy, char *data);
} ShmFuncs, *ShmFuncsPtr;

// The resource type of ShmSeg ids (a ShmDescPtr value); 0 while the
// extension is not running.
extern RESTYPE ShmSegType;

// Gives the screen its shared-pixmap functions (wrapping its CloseScreen
// the first time); funcs may be null.
void ShmRegisterFuncs(ScreenPtr pScreen, ShmFuncsPtr funcs);
// Registers the framebuffer renderer's shared-memory pixmap functions for
// the screen.
void ShmRegisterFbFuncs(ScreenPtr pScreen);

typedef struct _Client *ClientPtr;

// The mapped bytes of the segment that shmseg names, looked up as a ShmSeg
// resource with the client's access (XVideo's ShmPutImage reads through
// it): Success, or the lookup's error (BadShmSeg for an unknown id).
int ShmLookupSegmentBytes(ClientPtr client, XID shmseg, Mask access, char **addr,
                          unsigned long *size);
// Sends the client a ShmCompletion event: the image put onto drawable from
// segment shmseg at offset by request (majorEvent, minorEvent) is drawn.
// Nothing is sent when MIT-SHM does not run.
void ShmSendCompletion(ClientPtr client, XID drawable, CARD8 majorEvent, CARD16 minorEvent,
                       XID shmseg, CARD32 offset);
