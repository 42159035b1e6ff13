// Drawables and pixmaps: the drawable header shared by windows and pixmaps,
// and the pixmap record.
//
// Minimal for now: the records only. The pixmap layer adds its functions.
//
// A pixmap is one allocation holding the record, the screen's pixmap
// privates and the pixels; the resource and every GC, window, cursor or
// picture using it hold one reference each, and the screen's DestroyPixmap
// frees it when the last goes.
#pragma once

#include "misc.h"
#include "privates.h"

typedef struct _Screen *ScreenPtr;

#define DRAWABLE_WINDOW 0
#define DRAWABLE_PIXMAP 1
#define UNDRAWABLE_WINDOW 2  // an InputOnly window

typedef struct _Drawable {
    unsigned char type;   // DRAWABLE_WINDOW, DRAWABLE_PIXMAP or UNDRAWABLE_WINDOW
    unsigned char c_class; // window class; 0 for pixmaps
    unsigned char depth;
    unsigned char bitsPerPixel;
    XID id;               // resource id; 0 for pixmaps that are not resources
    short x, y;           // a window's inside in screen coordinates; 0 for pixmaps
    unsigned short width, height;
    ScreenPtr pScreen;
    unsigned long serialNumber;
} DrawableRec, *DrawablePtr;

typedef union _DevUnion {
    void *ptr;
    long val;
    unsigned long uval;
    void *(*fptr)(void);
} DevUnion;

typedef struct _Pixmap *PixmapPtr;

typedef struct _Pixmap {
    DrawableRec drawable;
    PrivateRec *devPrivates;
    int refcnt;
    int devKind;          // bytes per scanline
    DevUnion devPrivate;  // the first pixel
    short screen_x, screen_y;
    unsigned usage_hint;
    PixmapPtr master_pixmap;
} PixmapRec;
