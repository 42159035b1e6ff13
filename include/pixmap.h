// Pixmaps: the drawable kinds, the pixmap usage hints, the drawable serial
// numbers and the allocation of pixmaps and scratch pixmap headers.
#pragma once

#include "misc.h"

typedef struct _Screen *ScreenPtr;
typedef struct _Drawable *DrawablePtr;
typedef struct _Pixmap *PixmapPtr;

#define DRAWABLE_WINDOW   0
#define DRAWABLE_PIXMAP   1
#define UNDRAWABLE_WINDOW 2  // an InputOnly window

// Usage hints of CreatePixmap.
#define CREATE_PIXMAP_USAGE_SCRATCH        1
#define CREATE_PIXMAP_USAGE_BACKING_PIXMAP 2
#define CREATE_PIXMAP_USAGE_GLYPH_PICTURE  3
#define CREATE_PIXMAP_USAGE_SHARED         4  // storage shared from another screen

#define NullPixmap ((PixmapPtr)0)

// The drawable serial-number counter: a new number is the counter plus
// one, and a number above 1 << 28 restarts at 1, so serial numbers never
// reach the change bit (bit 31) that GCs keep in theirs.
#define SERIAL_NUMBER_LIMIT (1UL << 28)
extern unsigned long globalSerialNumber;
inline unsigned long NextSerialNumber()
{
    if (++globalSerialNumber > SERIAL_NUMBER_LIMIT)
        globalSerialNumber = 1;
    return globalSerialNumber;
}

// One block of the screen's totalPixmapSize plus pixDataSize bytes, all of
// it zero (the record, the privates and the pixels); null when the size
// overflows or memory runs out. The screen's totalPixmapSize must be set.
PixmapPtr AllocatePixmap(ScreenPtr pScreen, size_t pixDataSize);
// Frees a block made by AllocatePixmap with its privates.
void FreePixmap(PixmapPtr pPixmap);

// Sets the screen's totalPixmapSize and empties its spare scratch header.
Bool CreateScratchPixmapsForScreen(ScreenPtr pScreen);
// Destroys the screen's spare scratch header, if any.
void FreeScratchPixmapsForScreen(ScreenPtr pScreen);
// A pixmap header describing caller-owned pixels, or null.
PixmapPtr GetScratchPixmapHeader(ScreenPtr pScreen, int width, int height, int depth,
                                 int bitsPerPixel, int devKind, void *pPixData);
// Gives a header back (null allowed).
void FreeScratchPixmapHeader(PixmapPtr pPixmap);

// A pixmap on the slave screen sharing the pixmap's storage, or null.
PixmapPtr PixmapShareToSlave(PixmapPtr pixmap, ScreenPtr slave);

// Dirty tracking: changes to src are recorded by a damage record and copied
// into slave_dst (its master pixmap when it shares one) by the sync helper;
// the entry lives from start to stop.
Bool PixmapStartDirtyTracking(PixmapPtr src, PixmapPtr slave_dst, int x, int y);
Bool PixmapStopDirtyTracking(PixmapPtr src, PixmapPtr slave_dst);

// Delete function of the pixmap resource type: the screen's DestroyPixmap.
int dixDestroyPixmap(void *value, XID pid);
