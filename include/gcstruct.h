// The graphics context record.
//
// Minimal for now: the record only. The GC layer adds the function and
// operation tables (GCFuncs, GCOps) and its functions.
//
// A GC is one allocation holding the record and its screen's GC privates; it
// is made by CreateGC, belongs to its resource (or to a screen's scratch
// pool) and is freed by FreeGC. It holds one reference on its tile and
// stipple pixmaps and on its font.
#pragma once

#include <X11/fonts/font.h>

#include "misc.h"
#include "privates.h"
#include "pixmapstr.h"

typedef struct pixman_region16 RegionRec, *RegionPtr;
struct _GCFuncs;
struct _GCOps;

typedef struct _DDXPoint {
    short x, y;
} DDXPointRec, *DDXPointPtr;

typedef union {
    unsigned long pixel;
    PixmapPtr pixmap;
} PixUnion;

#define CLIPTYPE_NONE   0
#define CLIPTYPE_PIXMAP 1
#define CLIPTYPE_REGION 2

typedef struct _GC {
    ScreenPtr pScreen;
    unsigned char depth;
    unsigned char alu;
    unsigned short lineWidth;
    unsigned short dashOffset;
    unsigned short numInDashList;
    unsigned char *dash;
    unsigned int lineStyle : 2;
    unsigned int capStyle : 2;
    unsigned int joinStyle : 2;
    unsigned int fillStyle : 2;
    unsigned int fillRule : 1;
    unsigned int arcMode : 1;
    unsigned int subWindowMode : 1;
    unsigned int graphicsExposures : 1;
    unsigned int clientClipType : 2;
    unsigned int miTranslate : 1;
    unsigned int tileIsPixel : 1;
    unsigned int fExpose : 1;
    unsigned int freeCompClip : 1;
    unsigned int scratch_inuse : 1;
    unsigned int unused : 13;
    unsigned long planemask;
    unsigned long fgPixel;
    unsigned long bgPixel;
    PixUnion tile;
    PixmapPtr stipple;
    DDXPointRec patOrg;
    FontPtr font;
    DDXPointRec clipOrg;
    void *clientClip;
    unsigned long stateChanges;
    unsigned long serialNumber;
    const struct _GCFuncs *funcs;
    const struct _GCOps *ops;
    PrivateRec *devPrivates;
    PixmapPtr pRotatedPixmap;
    RegionPtr pCompositeClip;
} GC, *GCPtr;
