// The virtual-screen device layer: its per-screen configuration records,
// the framebuffer kind, the settings its command-line options fill, and the
// functions its files share (option parsing and entry points in
// tarninit.cpp, XWD framebuffer storage in tarnfb.cpp, screen set-up,
// colormaps and pointer-screen hooks in tarnscreen.cpp).
#pragma once

#include <X11/XWDFile.h>
#include <X11/Xproto.h>
#include <X11/extensions/randr.h>

#include "misc.h"
#include "scrnintstr.h"

// One virtual screen. Made by the option parser (-screen) as a copy of
// defaultScreenInfo, or InitOutput's default; lives for the whole process
// (across server generations). The framebuffer fields are filled when the
// screen is first initialised and stay until ddxGiveUp releases them.
typedef struct {
    int width;             // pixels
    int paddedBytesWidth;  // bytes per framebuffer line (32-bit padded)
    int paddedWidth;       // line length in pixels
    int height;            // pixels
    int depth;
    int bitsPerPixel;           // 1, 8, 16 or 32
    int sizeInBytes;            // the whole XWD image: header, name, colours, pixels
    int ncolors;                // colour entries in the image
    char *pfbMemory;            // first pixel; null until the framebuffer exists
    XWDColor *pXWDCmap;         // first colour entry of the image
    XWDFileHeader *pXWDHeader;  // start of the image
    Pixel blackPixel;
    Pixel whitePixel;
    CARD32 lineBias;                 // octant mask for thin lines
    CloseScreenProcPtr closeScreen;  // the CloseScreen that tarnScreenInit wrapped
    int mmap_fd;                     // descriptor of the framebuffer file
    char mmap_file[4096];            // path of the framebuffer file
    int shmid;                       // System V segment id
    char *pDarkPixels;  // while the display's power is down: the pixels drawn, else null
} tarnScreenInfo, *tarnScreenInfoPtr;

// Where the framebuffers live; one kind for all screens.
enum tarnFbMemType {
    NORMAL_MEMORY_FB = 0,  // heap memory
    SHARED_MEMORY_FB = 1,  // System V shared memory (-shmem)
    MMAPPED_FILE_FB = 2,   // memory-mapped files in pfbdir (-fbdir)
};

// ---- settings (tarninit.cpp) ------------------------------------------------------

extern tarnScreenInfo defaultScreenInfo;  // template of new screens: 1280x1024x8
extern tarnScreenInfoPtr tarnScreens;     // the screen records
extern int tarnNumScreens;                // 0 until a screen is configured
extern Bool tarnPixmapDepths[33];         // depths that get a pixmap format
extern tarnFbMemType fbmemtype;
extern const char *pfbdir;  // directory of the framebuffer files
extern Bool Render;         // screens get RENDER support
extern Bool needswap;       // XWD header words need byte swapping
extern int lastScreen;      // screen of the last -screen, -1 before
extern Bool firstTime;      // ddxProcessArgument not called yet

// Bits per pixel that a depth is stored in: 1, 8, 16 or 32.
constexpr int tarnBitsPerPixel(int depth)
{
    if (depth == 1)
        return 1;
    if (depth <= 8)
        return 8;
    if (depth <= 16)
        return 16;
    return 32;
}

// ---- framebuffer storage (tarnfb.cpp) -----------------------------------------------

// Sets bitsPerPixel, paddedBytesWidth (lines padded to 32 bits) and
// paddedWidth from the record's width and depth.
void tarnSetLineGeometry(tarnScreenInfoPtr pvfb);

// Number of colour entries that an image of the depth carries.
int tarnColorEntries(int depth);

// Computes ncolors and sizeInBytes and creates the image in the storage of
// fbmemtype; FALSE (with the failure reported) when no storage was obtained.
Bool tarnCreateFramebuffer(tarnScreenInfoPtr pvfb, int screen);
void tarnAllocateMmappedFramebuffer(tarnScreenInfoPtr pvfb, int screen);

// Keeps the framebuffer files in step with the pixels before each wait.
void tarnBlockHandler(void *blockData, struct timeval **pTimeout, fd_set *pReadmask);
void tarnWakeupHandler(void *blockData, int result, fd_set *pReadmask);

// Writes the header (but for the visual fields), the window name and the
// pixel numbers of the colour entries.
void tarnWriteXWDFileHeader(tarnScreenInfoPtr pvfb, int screen);

// Copies the visual description of the installed colormap into the header.
void tarnWriteXWDVisual(tarnScreenInfoPtr pvfb, const VisualRec &visual);

// Writes one flagged colour into entry `pixel` of the image.
void tarnWriteXWDColor(tarnScreenInfoPtr pvfb, const xColorItem &item);

// Releases every screen's framebuffer by its kind (ddxGiveUp, AbortDDX).
void tarnReleaseFramebuffers(void);

// ---- screens (tarnscreen.cpp) --------------------------------------------------------

Bool tarnScreenInit(ScreenPtr pScreen, int argc, char **argv);

// Turns the screen's display power on or off. Off: the framebuffer shows
// black while drawing goes on into a copy of its pixels (the screen pixmap
// points at the copy); on: the copy comes back into the framebuffer. FALSE
// when no copy could be made (the framebuffer then stays lit).
Bool tarnSetScreenPower(ScreenPtr pScreen, Bool on);

// Pointer-screen hooks: the pointer never leaves a screen through an edge.
Bool tarnCursorOffScreen(ScreenPtr *ppScreen, int *x, int *y);
void tarnCrossScreen(ScreenPtr pScreen, Bool entering);

// RANDR hooks of the screen's one display configuration.
typedef struct _rrCrtc *RRCrtcPtr;
typedef struct _rrMode *RRModePtr;
typedef struct _rrOutput *RROutputPtr;
Bool tarnRRGetInfo(ScreenPtr pScreen, Rotation *rotations);
Bool tarnRRCrtcSet(ScreenPtr pScreen, RRCrtcPtr crtc, RRModePtr mode, int x, int y,
                   Rotation rotation, int numOutput, RROutputPtr *outputs);
Bool tarnRRScreenSetSize(ScreenPtr pScreen, CARD16 width, CARD16 height, CARD32 mmWidth,
                         CARD32 mmHeight);
Bool tarnRROutputValidateMode(ScreenPtr pScreen, RROutputPtr output, RRModePtr mode);
