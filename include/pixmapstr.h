// Drawables and pixmaps: the drawable header shared by windows and pixmaps,
// the pixmap record and the dirty-tracking entry of shared pixmaps.
//
// A pixmap is one allocation holding the record, the screen's pixmap
// privates and (for ordinary pixmaps) the pixels; the screen pixmap points
// into the device layer's framebuffer and a scratch header at caller-owned
// memory. The resource and every GC, window, cursor or picture using a
// pixmap hold one reference each, and the screen's DestroyPixmap frees it
// when the last goes.
#pragma once

#include "misc.h"
#include "list.h"
#include "pixmap.h"
#include "privates.h"
#include "regionstr.h"

typedef struct _Drawable {
    unsigned char type;     // DRAWABLE_WINDOW, DRAWABLE_PIXMAP or UNDRAWABLE_WINDOW
    unsigned char c_class;  // window class; 0 for pixmaps
    unsigned char depth;
    unsigned char bitsPerPixel;
    XID id;      // resource id; 0 for pixmaps that are not resources
    short x, y;  // a window's inside in screen coordinates; 0 for pixmaps
    unsigned short width, height;
    ScreenPtr pScreen;
    unsigned long serialNumber;  // renewed when geometry, clip or storage change
} DrawableRec;

typedef union _DevUnion {
    void *ptr;
    long val;
    unsigned long uval;
    void *(*fptr)(void);
} DevUnion;

typedef struct _Pixmap {
    DrawableRec drawable;  // type DRAWABLE_PIXMAP
    PrivateRec *devPrivates;
    int refcnt;
    int devKind;               // bytes per scanline
    DevUnion devPrivate;       // the first pixel
    short screen_x, screen_y;  // screen position of (0, 0) for a redirected window's pixmap
    unsigned usage_hint;
    PixmapPtr master_pixmap;  // the other screen's pixmap whose storage this one shares
} PixmapRec;

// A source pixmap whose changes are copied to a pixmap of another screen;
// linked in the source screen's pixmap_dirty_list from start to stop.
typedef struct _PixmapDirtyUpdate {
    PixmapPtr src;
    PixmapPtr slave_dst;
    int x, y;
    struct _damage *damage;
    struct corvid_list ent;
} PixmapDirtyUpdateRec, *PixmapDirtyUpdatePtr;

Bool PixmapSyncDirtyHelper(PixmapDirtyUpdatePtr dirty, RegionPtr region);
