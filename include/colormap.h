// Colormaps: flags, cell states, channel selectors and the colormap
// functions that exist so far.
#pragma once

#include <X11/Xproto.h>

#include "misc.h"

typedef struct _Screen *ScreenPtr;
typedef struct _Visual *VisualPtr;
typedef struct _Window *WindowPtr;
typedef struct _ColormapRec *ColormapPtr;
typedef struct _Client *ClientPtr;

// Odd visual classes are dynamic: clients may write their cells.
#define DynamicClass 1

// Colormap flags.
#define CMAP_IS_DEFAULT    1  // the screen's default colormap
#define CMAP_ALL_ALLOCATED 2  // one client holds every cell (AllocAll)
#define CMAP_BEING_CREATED 4  // set until creation ends

// Cell reference counts below 1.
#define CELL_FREE      0
#define CELL_WRITABLE  (-1)  // writable, owned by one client
#define CELL_TEMPORARY (-2)  // the server's temporary colour

// Channel selectors of the cell functions.
#define CHANNEL_RED    0
#define CHANNEL_GREEN  1
#define CHANNEL_BLUE   2
#define CHANNEL_PSEUDO 3  // the single map of the classes other than True/DirectColor

// Colour comparisons of FindColor.
#define AllComp   0
#define RedComp   1
#define GreenComp 2
#define BlueComp  3

// Creates a colormap of the visual for the client index and registers it
// as a resource; alloc is AllocNone or AllocAll. A status code.
int CreateColormap(Colormap mid, ScreenPtr pScreen, VisualPtr pVisual, ColormapPtr *ppcmap,
                   int alloc, int client);
// Allocates a read-only cell for the colour (rounded in place); pixel is
// the hint on entry and the cell on return. A status code.
int AllocColor(ColormapPtr pmap, unsigned short *pred, unsigned short *pgreen,
               unsigned short *pblue, Pixel *pPix, int client);
// The colours of the given pixels; BadValue (with the client's errorValue
// the last bad pixel) when a pixel does not exist, the others still filled.
int QueryColors(ColormapPtr pmap, int count, Pixel *ppixIn, xrgb *prgbList, ClientPtr client);
// Delete function of the colormap resource type.
int FreeColormap(void *value, XID mid);

// Tree-walk visitors: ColormapNotify to the windows using the map.
int TellLostMap(WindowPtr pwin, void *value);
int TellGainedMap(WindowPtr pwin, void *value);
