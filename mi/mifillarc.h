// Slice edges of filled arcs, shared with their tests.
#pragma once

#include "mi/miarc.h"

// One edge of a slice, stepped in Bresenham form one scan line at a time;
// dx = -1 marks a vertical or absent edge whose x never changes.
typedef struct {
    int x, stepx, deltax, e, dy, dx;
} miSliceEdgeRec, *miSliceEdgePtr;

// The cut of one slice: the edges and the half-height ranges in which the
// upper and lower halves have spans.
typedef struct {
    miSliceEdgeRec edge1, edge2;
    int min_top_y, max_top_y, min_bot_y, max_bot_y;
    Bool edge1_top, edge2_top, flip_top, flip_bot;
} miArcSliceRec;

void miFillArcSliceSetup(const xArc *arc, miArcSliceRec *slice, GCPtr pGC);
void miGetArcEdge(const xArc *arc, miSliceEdgePtr edge, long long k, Bool top, Bool left);
void miGetPieEdge(const xArc *arc, int angle, miSliceEdgePtr edge, Bool top, Bool left);
void miEllipseAngleToSlope(int angle, int width, int height, int *dxp, int *dyp, double *d_dxp,
                           double *d_dyp);
