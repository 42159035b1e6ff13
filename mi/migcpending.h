// Stand-in for the GC layer's operation tables and change functions until
// that layer lands; only what the line and polygon code calls.
#pragma once

#include <X11/Xproto.h>

#include "dix.h"
#include "gcstruct.h"
#include "misc.h"

typedef struct _GCOps {
    void (*FillSpans)(DrawablePtr, GCPtr, int, DDXPointPtr, int *, int);
    void (*SetSpans)(void);
    void (*PutImage)(void);
    void (*CopyArea)(void);
    void (*CopyPlane)(void);
    void (*PolyPoint)(DrawablePtr, GCPtr, int, int, DDXPointPtr);
    void (*Polylines)(DrawablePtr, GCPtr, int, int, DDXPointPtr);
    void (*PolySegment)(DrawablePtr, GCPtr, int, xSegment *);
    void (*PolyRectangle)(DrawablePtr, GCPtr, int, xRectangle *);
    void (*PolyArc)(void);
    void (*FillPolygon)(DrawablePtr, GCPtr, int, int, int, DDXPointPtr);
    void (*PolyFillRect)(DrawablePtr, GCPtr, int, xRectangle *);
} GCOps;

typedef struct _GCFuncs {
    void (*ValidateGC)(GCPtr, unsigned long, DrawablePtr);
    void (*ChangeGC)(GCPtr, unsigned long);
} GCFuncs;

typedef union {
    CARD32 val;
    void *ptr;
} ChangeGCVal;

int ChangeGC(ClientPtr client, GCPtr pGC, BITS32 mask, ChangeGCVal *pval);
void ValidateGC(DrawablePtr pDraw, GCPtr pGC);
