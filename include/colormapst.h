// The colormap record and its cells.
//
// A colormap is one allocation holding the record and, for each channel in
// use (three for TrueColor and DirectColor, the red one otherwise), its
// cells, the 256 per-client pixel-list pointers and the 256 list lengths. It
// is a resource of the colormap type; FreeColormap releases the block, the
// per-client lists and, for the screen's default colormap, its separately
// allocated private area. Ordinary colormaps carry their privates inline.
#pragma once

#include "misc.h"
#include "colormap.h"
#include "privates.h"

typedef struct _Screen *ScreenPtr;
typedef struct _Visual *VisualPtr;

// A colour shared by the cells of a plane allocation.
typedef struct _SHAREDCOLOR {
    unsigned short color;
    short refcnt;
} SHAREDCOLOR;

typedef struct _LOCO {
    unsigned short red, green, blue;
} LOCO;

typedef struct _SHCO {
    SHAREDCOLOR *red, *green, *blue;
} SHCO;

typedef struct _CMEntry {
    union {
        LOCO local;
        SHCO shco;
    } co;
    short refcnt;  // CELL_FREE, n read-only holders, CELL_WRITABLE or CELL_TEMPORARY
    Bool fShared;  // the colour lives in co.shco
} Entry, *EntryPtr;

typedef struct _ColormapRec {
    VisualPtr pVisual;
    short c_class;
    XID mid;
    ScreenPtr pScreen;
    short flags;  // CMAP_IS_DEFAULT, CMAP_ALL_ALLOCATED, CMAP_BEING_CREATED
    int freeRed, freeGreen, freeBlue;
    int *numPixelsRed, *numPixelsGreen, *numPixelsBlue;  // per client index
    Pixel **clientPixelsRed, **clientPixelsGreen, **clientPixelsBlue;
    Entry *red, *green, *blue;
    PrivateRec *devPrivates;
} ColormapRec;

// The value of a colormap-entry resource: a client's cells in a map it does
// not own.
typedef struct _colorResource {
    Colormap mid;
    int client;
} colorResource;
