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
// Delete function of the colormap resource type.
int FreeColormap(void *value, XID mid);
// Makes a new colormap of the source's visual and moves the client's
// allocations (or, for the owner of an AllocAll map, every cell) to it.
int CopyColormapAndFree(Colormap mid, ColormapPtr pSrc, int client);

// Allocates a read-only cell for the colour (rounded in place); pixel is
// the hint on entry and the cell on return. A status code.
int AllocColor(ColormapPtr pmap, unsigned short *pred, unsigned short *pgreen,
               unsigned short *pblue, Pixel *pPix, int client);
// The server's temporary colour for the item (its pixel is the hint for
// DirectColor and the result); never fails. Released with FakeFreeColor
// before the map is used for anything else.
void FakeAllocColor(ColormapPtr pmap, xColorItem *item);
void FakeFreeColor(ColormapPtr pmap, Pixel pixel);
// Writable cells: colors base pixels, each with every combination of the
// planes masks. A status code.
int AllocColorCells(int client, ColormapPtr pmap, int colors, int planes, Bool contig, Pixel *ppix,
                    Pixel *masks);
// Writable cells with separate red, green and blue plane masks.
int AllocColorPlanes(int client, ColormapPtr pmap, int colors, int r, int g, int b, Bool contig,
                     Pixel *pixels, Pixel *prmask, Pixel *pgmask, Pixel *pbmask);
// Frees the client's allocations of the pixels combined with every
// combination of the mask's bits; the last error met, the valid ones freed.
int FreeColors(ColormapPtr pmap, int client, int count, Pixel *pixels, Pixel mask);
// Delete function of the colormap-entry resource type: the client's cells go.
int FreeClientPixels(void *value, XID fakeid);
// Writes writable cells; the items are completed in place from the cells
// for the channels they do not set. The last error met.
int StoreColors(ColormapPtr pmap, int count, xColorItem *defs, ClientPtr client);
// The colours of the given pixels; BadValue (with the client's errorValue
// the last bad pixel) when a pixel does not exist, the others still filled.
int QueryColors(ColormapPtr pmap, int count, Pixel *ppixIn, xrgb *prgbList, ClientPtr client);
// Whether the map is installed on the window's screen.
Bool IsMapInstalled(Colormap map, WindowPtr pWin);
// Adds visuals (ids made, other fields zero) to the screen and the depth.
typedef struct _Depth *DepthPtr;
Bool ResizeVisualArray(ScreenPtr pScreen, int new_visual_count, DepthPtr depth);

// Tree-walk visitors of the screens' install operations: ColormapNotify to
// the windows using the map.
int TellLostMap(WindowPtr pwin, void *value);
int TellGainedMap(WindowPtr pwin, void *value);

// The colormap requests.
int ProcCreateColormap(ClientPtr client);
int ProcFreeColormap(ClientPtr client);
int ProcCopyColormapAndFree(ClientPtr client);
int ProcInstallColormap(ClientPtr client);
int ProcUninstallColormap(ClientPtr client);
int ProcListInstalledColormaps(ClientPtr client);
int ProcAllocColor(ClientPtr client);
int ProcAllocNamedColor(ClientPtr client);
int ProcAllocColorCells(ClientPtr client);
int ProcAllocColorPlanes(ClientPtr client);
int ProcFreeColors(ClientPtr client);
int ProcStoreColors(ClientPtr client);
int ProcStoreNamedColor(ClientPtr client);
int ProcQueryColors(ClientPtr client);
int ProcLookupColor(ClientPtr client);
