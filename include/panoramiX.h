// The XINERAMA layer's shared records: one logical object made of a real
// object on every screen, stored under the id the client uses (which is
// also screen 0's object's id), and the helpers other layers call while the
// layer runs. The records and their types live one server generation; a
// record goes when the resource stored under its id is freed.
#pragma once

#include <X11/X.h>

#include "dix.h"
#include "resource.h"
#include "scrnintstr.h"

typedef struct {
    XID id;  // the real object on one screen
} PanoramiXInfo;

typedef struct {
    PanoramiXInfo info[MAXSCREENS];  // by screen number; info[0] is the client's id
    RESTYPE type;                    // XRT_WINDOW, XRT_PIXMAP, XRT_GC, XRT_COLORMAP, ...
    union {
        struct {
            char visibility;  // last visibility reported for the logical window
            char c_class;     // InputOutput or InputOnly
            char root;        // the logical root or screen-saver window
        } win;
        struct {
            Bool shared;  // the copies share one pixel memory
        } pix;
        struct {
            Bool root;
        } pict;
        char raw_data[4];
    } u;
} PanoramiXRes;

extern int PanoramiXNumScreens;
extern int PanoramiXPixWidth, PanoramiXPixHeight;
extern RegionRec PanoramiXScreenRegion;  // every screen's box, in desktop coordinates
extern RESTYPE XRC_DRAWABLE, XRT_WINDOW, XRT_PIXMAP, XRT_GC, XRT_COLORMAP, XRT_PICTURE;

// Loops over the screens: forward from 0, backward down to 0.
#define FOR_NSCREENS_FORWARD(j)  for (j = 0; j < PanoramiXNumScreens; j++)
#define FOR_NSCREENS_BACKWARD(j) for (j = PanoramiXNumScreens - 1; j >= 0; j--)

void PanoramiXExtensionInit(void);
void PanoramiXConsolidate(void);
Bool PanoramiXCreateConnectionBlock(void);
PanoramiXRes *PanoramiXFindIDByScrnum(RESTYPE type, XID id, int screen);
VisualID PanoramiXTranslateVisualID(int screen, VisualID orig);
Bool XineramaRegisterConnectionBlockCallback(void (*func)(void));
void XineramaReinitData(void);
int XineramaDeleteResource(void *value, XID id);
typedef Bool (*XineramaVisualsEqualProcPtr)(VisualPtr a, ScreenPtr pScreenB, VisualPtr b);
extern XineramaVisualsEqualProcPtr XineramaVisualsEqualPtr;
Bool VisualsEqual(VisualPtr a, ScreenPtr pScreenB, VisualPtr b);

// Runs one of SHAPE's requests that change a window's shape (opcodes 1 to 4)
// on every screen's copy of the window, forward, stopping at the first error.
int PanoramiXShapeRequest(ClientPtr client, int (*proc)(ClientPtr));

// Runs XFIXES's SetGCClipRegion, SetWindowShapeRegion or SetPictureClipRegion
// (proc, the plain handler) on every screen's copy of the GC, window or
// picture.
int PanoramiXFixesRequest(ClientPtr client, int (*proc)(ClientPtr));

// Fills data (pitch bytes a row) with the image of a rectangle of one
// logical drawable, read from each screen's copy where that screen shows
// it. Depth-1 results are OR-ed in: the caller clears the buffer first.
void XineramaGetImageData(DrawablePtr *pDrawables, int left, int top, int width, int height,
                          unsigned int format, unsigned long planemask, char *data, int pitch,
                          Bool isRoot);
