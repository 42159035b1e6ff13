// Shared pieces of the wide-line and wide-dash code: segment faces, stepped
// polygon edges, polygons of real vertices, span data, and the routines
// that fill them in one pixel.
#pragma once

#include "gcstruct.h"
#include "mispans.h"

// One end of a drawn segment as the segment sees it.
typedef struct _LineFace {
    double xa, ya;  // end point to the outline corner on one side
    int dx, dy;     // vector to the other end point
    int x, y;       // the end point
    double k;       // line constant of the side through the corner
} LineFaceRec, *LineFacePtr;

// A polygon edge stepped one scanline at a time.
typedef struct _PolyEdge {
    int height;  // scanlines left
    int x;       // current column
    int stepx;   // whole columns per scanline
    int signdx;  // direction of the extra step
    int e;       // error term; above 0 takes the extra step
    int dy;      // error denominator
    int dx;      // error increment per scanline
} PolyEdgeRec, *PolyEdgePtr;

typedef struct _PolyVertex {
    double x, y;
} PolyVertexRec, *PolyVertexPtr;

// The edge leaving the vertex of the same index.
typedef struct _PolySlope {
    int dx, dy;
    double k;  // x·dy − y·dx through the vertex
} PolySlopeRec, *PolySlopePtr;

// Span groups of one wide line: the foreground and, for double dashes, the
// background pixel. Exists only when the raster operation must not touch a
// pixel twice.
typedef struct _SpanData {
    SpanGroup fgGroup, bgGroup;
} SpanDataRec, *SpanDataPtr;

int ICEIL(double x);

SpanDataPtr miSetupSpanData(GCPtr pGC, SpanDataPtr spanData, int npt);
void miCleanupSpanData(DrawablePtr pDrawable, GCPtr pGC, SpanDataPtr spanData);

// Whether the polygon of the vertices around (xi, yi) in drawable
// coordinates may touch the GC's composite clip; false only when it cannot.
bool miPolyMeetsClip(DrawablePtr pDrawable, GCPtr pGC, const PolyVertexRec *vertices, int count,
                     int xi, int yi);
int miPolyBuildEdge(double x0, double y0, double k, int dx, int dy, int xi, int yi, int left,
                    PolyEdgePtr edge);
int miPolyBuildPoly(PolyVertexPtr vertices, PolySlopePtr slopes, int count, int xi, int yi,
                    PolyEdgePtr left, PolyEdgePtr right, int *pnleft, int *pnright, int *h);
void miFillPolyHelper(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel, SpanDataPtr spanData,
                      int y, int overall_height, PolyEdgePtr left, PolyEdgePtr right,
                      int left_count, int right_count);
void miFillRectPolyHelper(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel,
                          SpanDataPtr spanData, int x, int y, int w, int h);
void miLineOnePoint(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel, SpanDataPtr spanData,
                    int x, int y);
void miLineJoin(DrawablePtr pDrawable, GCPtr pGC, unsigned long pixel, SpanDataPtr spanData,
                LineFacePtr pLeft, LineFacePtr pRight);
void miLineArc(DrawablePtr pDraw, GCPtr pGC, unsigned long pixel, SpanDataPtr spanData,
               LineFacePtr leftFace, LineFacePtr rightFace, double xorg, double yorg, Bool isInt);
// Clip edges that keep a round join or cap off the segments' own pixels.
void miRoundJoinClip(LineFacePtr pLeft, LineFacePtr pRight, PolyEdgePtr edge1, PolyEdgePtr edge2,
                     int *y1, int *y2, Bool *left1, Bool *left2);
int miRoundCapClip(LineFacePtr face, Bool isInt, PolyEdgePtr edge, Bool *leftEdge);
