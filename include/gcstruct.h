// The graphics context record with its function and operation tables.
//
// A GC is one allocation holding the record and its screen's GC privates; it
// is made by CreateGC, belongs to its resource (or to a screen's scratch
// pool) and is freed by FreeGC. It holds one reference on its tile and
// stipple pixmaps and on its font.
#pragma once

#include <X11/Xproto.h>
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

// Client clip kinds. After ChangeClip a GC holds only none or a region; the
// rectangle-list kinds (guaranteed orderings) exist only as its arguments.
#define CLIPTYPE_NONE     0
#define CLIPTYPE_PIXMAP   1
#define CLIPTYPE_REGION   2
#define CLIPTYPE_UNSORTED 6
#define CLIPTYPE_YSORTED  10
#define CLIPTYPE_YXSORTED 14
#define CLIPTYPE_YXBANDED 18

// One value of ChangeGC: a protocol value, or a pixmap or font pointer for
// the object-valued attributes.
typedef union {
    CARD32 val;
    void *ptr;
} ChangeGCVal, *ChangeGCValPtr;

typedef struct _GC *GCPtr;

// The GC functions: installed by the screen's CreateGC, wrapped by layers
// that keep per-GC state. ValidateGC is called only through ValidateGC().
typedef struct _GCFuncs {
    void (*ValidateGC)(GCPtr pGC, unsigned long changes, DrawablePtr pDrawable);
    void (*ChangeGC)(GCPtr pGC, unsigned long mask);
    void (*CopyGC)(GCPtr pGCSrc, unsigned long mask, GCPtr pGCDst);
    void (*DestroyGC)(GCPtr pGC);
    // Takes ownership of value (pixmap reference, region or rectangle list).
    void (*ChangeClip)(GCPtr pGC, int type, void *value, int nrects);
    void (*DestroyClip)(GCPtr pGC);
    void (*CopyClip)(GCPtr pgcDst, GCPtr pgcSrc);
} GCFuncs;

// The drawing operations. Coordinates are drawable-relative unless noted;
// none reports errors. The GC has been validated for the drawable.
typedef struct _GCOps {
    // Spans are in screen coordinates for windows.
    void (*FillSpans)(DrawablePtr pDrawable, GCPtr pGC, int nInit, DDXPointPtr pptInit,
                      int *pwidthInit, int fSorted);
    void (*SetSpans)(DrawablePtr pDrawable, GCPtr pGC, char *psrc, DDXPointPtr ppt, int *pwidth,
                     int nspans, int fSorted);
    void (*PutImage)(DrawablePtr pDrawable, GCPtr pGC, int depth, int x, int y, int w, int h,
                     int leftPad, int format, char *pBits);
    // Both copies return the destination region that could not be copied
    // from visible source (for graphics exposures), or null.
    RegionPtr (*CopyArea)(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, int srcx, int srcy, int w,
                          int h, int dstx, int dsty);
    RegionPtr (*CopyPlane)(DrawablePtr pSrcDrawable, DrawablePtr pDstDrawable, GCPtr pGC, int srcx,
                           int srcy, int width, int height, int dstx, int dsty,
                           unsigned long bitPlane);
    void (*PolyPoint)(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr pptInit);
    void (*Polylines)(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr pptInit);
    void (*PolySegment)(DrawablePtr pDrawable, GCPtr pGC, int nseg, xSegment *pSegs);
    void (*PolyRectangle)(DrawablePtr pDrawable, GCPtr pGC, int nrects, xRectangle *pRects);
    void (*PolyArc)(DrawablePtr pDrawable, GCPtr pGC, int narcs, xArc *parcs);
    void (*FillPolygon)(DrawablePtr pDrawable, GCPtr pGC, int shape, int mode, int count,
                        DDXPointPtr pPts);
    void (*PolyFillRect)(DrawablePtr pDrawable, GCPtr pGC, int nrectFill, xRectangle *prectInit);
    void (*PolyFillArc)(DrawablePtr pDrawable, GCPtr pGC, int narcs, xArc *parcs);
    // The two PolyText operations return the x position after the text.
    int (*PolyText8)(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, char *chars);
    int (*PolyText16)(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, unsigned short *chars);
    void (*ImageText8)(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count, char *chars);
    void (*ImageText16)(DrawablePtr pDraw, GCPtr pGC, int x, int y, int count,
                        unsigned short *chars);
    void (*ImageGlyphBlt)(DrawablePtr pDrawable, GCPtr pGC, int x, int y, unsigned int nglyph,
                          CharInfoPtr *ppci, void *pglyphBase);
    void (*PolyGlyphBlt)(DrawablePtr pDrawable, GCPtr pGC, int x, int y, unsigned int nglyph,
                         CharInfoPtr *ppci, void *pglyphBase);
    void (*PushPixels)(GCPtr pGC, PixmapPtr pBitMap, DrawablePtr pDst, int w, int h, int x, int y);
} GCOps;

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
