// The framebuffer renderer's interface: the packed pixel units, its screen
// and GC privates with their keys, and the screen, pixmap, window and
// colormap operations it installs.
//
// Every drawable the renderer draws is, or lies inside, a pixmap whose rows
// are 32-bit units (FbBits), the first pixel in the least significant bits.
// A window draws into its window pixmap (the screen pixmap unless another
// layer sets one), offset by the pixmap's screen_x and screen_y.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "gcstruct.h"
#include "misc.h"
#include "pixmapstr.h"
#include "privates.h"
#include "scrnintstr.h"
#include "windowstr.h"

typedef uint32_t FbBits;  // the unit of every row
typedef uint32_t FbStip;  // the same, for one-bit-per-pixel data
typedef int FbStride;     // a row stride in units

#define FB_UNIT       32
#define FB_SHIFT      5
#define FB_MASK       (FB_UNIT - 1)
#define FbFullMask(n) ((n) == FB_UNIT ? (FbBits)~0u : (((FbBits)1 << (n)) - 1))

// Largest stride (bytes) and height of a pixmap the renderer makes.
#define FB_MAX_PIXMAP_STRIDE 131071
#define FB_MAX_PIXMAP_HEIGHT 32767

// The renderer's per-screen record, a sized screen private. It holds the
// keys of the renderer's screen-specific GC and window privates, which
// exist only on this screen's GCs and windows.
typedef struct {
    unsigned char win32bpp;             // bits per pixel of windows of a 32-bit format
    unsigned char pix32bpp;             // the same for pixmaps
    DevPrivateKeyRec gcPrivateKeyRec;   // FbGCPrivRec in every GC of the screen
    DevPrivateKeyRec winPrivateKeyRec;  // the window's pixmap, one pointer
} FbScreenPrivRec, *FbScreenPrivPtr;

// The renderer's GC private: the raster operation reduced to and/xor masks
// for the foreground and background, the pixels and plane mask replicated to
// 32 bits, and what the drawing code needs of the dash list and stipple.
typedef struct {
    FbBits and_, xor_;    // the reduced operation for the foreground (and, xor: C++ keywords)
    FbBits bgand, bgxor;  // the same for the background
    FbBits fg, bg, pm;
    unsigned int dashLength;
    unsigned char evenStipple;
    unsigned char bpp;  // the bits per pixel the fields were computed for
} FbGCPrivRec, *FbGCPrivPtr;

extern DevPrivateKeyRec fbScreenPrivateKeyRec;

inline DevPrivateKey fbGetScreenPrivateKey(void) { return &fbScreenPrivateKeyRec; }

inline FbScreenPrivPtr fbGetScreenPrivate(ScreenPtr pScreen)
{
    return (FbScreenPrivPtr)dixLookupPrivate(&pScreen->devPrivates, &fbScreenPrivateKeyRec);
}

inline DevPrivateKey fbGetGCPrivateKey(GCPtr pGC)
{
    return &fbGetScreenPrivate(pGC->pScreen)->gcPrivateKeyRec;
}

inline FbGCPrivPtr fbGetGCPrivate(GCPtr pGC)
{
    return (FbGCPrivPtr)dixLookupPrivate(&pGC->devPrivates, fbGetGCPrivateKey(pGC));
}

inline DevPrivateKey fbGetWinPrivateKey(WindowPtr pWin)
{
    return &fbGetScreenPrivate(pWin->drawable.pScreen)->winPrivateKeyRec;
}

// The pixmap the window draws into.
inline PixmapPtr fbGetWindowPixmap(WindowPtr pWin)
{
    return (PixmapPtr)dixLookupPrivate(&pWin->devPrivates, fbGetWinPrivateKey(pWin));
}

// The screen pixmap; null until the screen resources exist.
inline PixmapPtr fbGetScreenPixmap(ScreenPtr pScreen)
{
    return pScreen->GetScreenPixmap ? pScreen->GetScreenPixmap(pScreen) : nullptr;
}

// ---- pixel model and raster operations ----------------------------------------------

// One raster operation as two and/xor pairs over the source:
// d' = (d & ((s & ca1) ^ cx1)) ^ ((s & ca2) ^ cx2).
typedef struct {
    FbBits ca1, cx1, ca2, cx2;
} FbMergeRopRec, *FbMergeRopPtr;

extern const FbMergeRopRec FbMergeRopBits[16];

// The full mask of a pixel of bpp bits, replicated across a unit.
FbBits fbReplicatePixel(Pixel p, int bpp);

// A solid source under a function and plane mask, reduced to and/xor.
inline FbBits fbAnd(int alu, FbBits src, FbBits pm)
{
    return ((src & FbMergeRopBits[alu].ca1) ^ FbMergeRopBits[alu].cx1) | ~pm;
}
inline FbBits fbXor(int alu, FbBits src, FbBits pm)
{
    return ((src & FbMergeRopBits[alu].ca2) ^ FbMergeRopBits[alu].cx2) & pm;
}

// The function that draws a one-bit pattern onto a one-bit drawable: for
// pattern bit 1 the GC function with the foreground's bit 0 as source, for
// pattern bit 0 the same with the background's (opaque) or GXnoop.
inline int fbStipple1Rop(int alu, Pixel fg, Pixel bg, bool opaque)
{
    int set = (fg & 1) ? (alu & 3) : ((alu >> 2) & 3);
    int clear = opaque ? ((bg & 1) ? (alu & 3) : ((alu >> 2) & 3)) : 1;
    return set | (clear << 2);
}

// Edge words of operations that do not read the destination: when the edge
// mask covers whole bytes, those bytes are stored without reading the word
// (the first pixel of a unit is in its lowest byte on this little-endian
// host); otherwise the word is merged under the mask.
static_assert(std::endian::native == std::endian::little);
inline bool fbByteAligned(FbBits mask)
{
    for (int i = 0; i < 4; i++) {
        FbBits b = (mask >> (8 * i)) & 0xff;
        if (b != 0 && b != 0xff)
            return false;
    }
    return true;
}
inline void fbStoreEdge(FbBits *d, FbBits value, FbBits mask, bool bytes)
{
    if (bytes) {
        // Edge masks are contiguous: one run of whole bytes.
        int first = __builtin_ctz(mask) >> 3;
        int n = __builtin_popcount(mask) >> 3;
        memcpy(reinterpret_cast<uint8_t *>(d) + first, reinterpret_cast<uint8_t *>(&value) + first,
               (size_t)n);
    } else {
        *d = (*d & ~mask) | (value & mask);
    }
}

// A drawable resolved to the pixmap its pixels live in: the first unit,
// the stride in units, bits per pixel and the offset of drawable (screen)
// coordinates in the pixmap.
struct FbDrawableBits {
    FbBits *bits;
    FbStride stride;
    int bpp;
    int xoff, yoff;
};
FbDrawableBits fbGetDrawableBits(DrawablePtr pDrawable);

// ---- GCs --------------------------------------------------------------------------

extern const GCOps fbGCOps;
extern const GCFuncs fbGCFuncs;
Bool fbCreateGC(GCPtr pGC);
void fbValidateGC(GCPtr pGC, unsigned long changes, DrawablePtr pDrawable);

// A drawable whose pixels are packed into 24 bits while its depth's pixmap
// format (and so every image and span clients see) has 32: its images, spans
// and copies go through the 24/32 conversions.
inline bool fbDrawableIs24_32(DrawablePtr pDrawable)
{
    return pDrawable->bitsPerPixel == 24 && BitsPerPixel(pDrawable->depth) == 32;
}

// ---- bit-block transfer, expansion and plane extraction -----------------------------

void fbBlt(FbBits *src, FbStride srcStride, int srcX, FbBits *dst, FbStride dstStride, int dstX,
           int width, int height, int alu, FbBits pm, int bpp, Bool reverse, Bool upsidedown);
void fbBltStip(FbStip *src, FbStride srcStride, int srcX, FbStip *dst, FbStride dstStride, int dstX,
               int width, int height, int alu, FbBits pm, int bpp);
// The transfer for 24-bit pixels under a plane mask whose bytes differ: each
// word is merged under the mask rotated to the pixel phase it starts at.
void fbBlt24(FbBits *srcLine, FbStride srcStride, int srcX, FbBits *dstLine, FbStride dstStride,
             int dstX, int width, int height, int alu, FbBits pm, Bool reverse, Bool upsidedown);
// A word of the row-long pattern of 24-bit pixel values v (its low 24 bits)
// that starts at bit `phase` of the pattern (0, 8 or 16).
inline FbBits fbRot24(FbBits v, int phase)
{
    uint64_t p = v & 0xffffff;
    return (FbBits)((p | p << 24 | p << 48) >> phase);
}
// Expands width / dstBpp source bits per row into pixels: foreground pair
// where the bit is set, background pair where it is clear.
void fbBltOne(FbStip *src, FbStride srcStride, int srcX, FbBits *dst, FbStride dstStride, int dstX,
              int dstBpp, int width, int height, FbBits fgand, FbBits fgxor, FbBits bgand,
              FbBits bgxor);
// One destination bit per source pixel: set when the pixel has a plane of
// planeMask, written through the foreground or background pair.
void fbBltPlane(FbBits *src, FbStride srcStride, int srcX, int srcBpp, FbStip *dst,
                FbStride dstStride, int dstX, int width, int height, FbStip fgand, FbStip fgxor,
                FbStip bgand, FbStip bgxor, Pixel planeMask);
void fbBltOne24(FbStip *src, FbStride srcStride, int srcX, FbBits *dst, FbStride dstStride,
                int dstX, int dstBpp, int width, int height, FbBits fgand, FbBits fgxor,
                FbBits bgand, FbBits bgxor);
// Expansion tables: fbStippleTable[n] for n = 1, 2, 4, 8 pixels per unit.
extern const FbBits *const fbStippleTable[9];
// For 24-bit pixels: one row per bit (0, 8 or 16) of the word at which a
// pixel begins; bit 0 of the index stands for the pixel in the low part of the
// word, bit 1 for the one in the high part.
extern const FbBits fbStipple24Bits[3][4];

// ---- fills ------------------------------------------------------------------------

void fbPolyFillRect(DrawablePtr pDrawable, GCPtr pGC, int nrect, xRectangle *prect);
void fbFillSpans(DrawablePtr pDrawable, GCPtr pGC, int n, DDXPointPtr ppt, int *pwidth,
                 int fSorted);
void fbFill(DrawablePtr pDrawable, GCPtr pGC, int x, int y, int width, int height);
void fbSolidBoxClipped(DrawablePtr pDrawable, RegionPtr pClip, int x1, int y1, int x2, int y2,
                       FbBits and_, FbBits xor_);
void fbSolid(FbBits *dst, FbStride dstStride, int dstX, int bpp, int width, int height, FbBits and_,
             FbBits xor_);
void fbTile(FbBits *dst, FbStride dstStride, int dstX, int width, int height, FbBits *tile,
            FbStride tileStride, int tileWidth, int tileHeight, int alu, FbBits pm, int bpp,
            int xRot, int yRot);
void fbStipple(FbBits *dst, FbStride dstStride, int dstX, int dstBpp, int width, int height,
               FbStip *stip, FbStride stipStride, int stipWidth, int stipHeight, Bool even,
               FbBits fgand, FbBits fgxor, FbBits bgand, FbBits bgxor, int xRot, int yRot);
void fbTransparentSpan(FbBits *dst, FbBits stip, FbBits fgxor, int n);

// ---- copies, images and spans ---------------------------------------------------------

RegionPtr fbCopyArea(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, int xIn, int yIn, int width,
                     int height, int xOut, int yOut);
RegionPtr fbCopyPlane(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, int xIn, int yIn, int width,
                      int height, int xOut, int yOut, unsigned long bitplane);
void fbCopyNtoN(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, BoxPtr pbox, int nbox, int dx,
                int dy, Bool reverse, Bool upsidedown, Pixel bitplane, void *closure);
void fbCopyNto1(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, BoxPtr pbox, int nbox, int dx,
                int dy, Bool reverse, Bool upsidedown, Pixel bitplane, void *closure);
void fbCopy1toN(DrawablePtr pSrc, DrawablePtr pDst, GCPtr pGC, BoxPtr pbox, int nbox, int dx,
                int dy, Bool reverse, Bool upsidedown, Pixel bitplane, void *closure);
void fbCopyWindow(WindowPtr pWin, DDXPointRec ptOldOrg, RegionPtr prgnSrc);

void fbPutImage(DrawablePtr pDrawable, GCPtr pGC, int depth, int x, int y, int w, int h,
                int leftPad, int format, char *pImage);
void fbPutZImage(DrawablePtr pDrawable, RegionPtr pClip, int alu, FbBits pm, int x, int y,
                 int width, int height, FbStip *src, FbStride srcStride);
void fbPutXYImage(DrawablePtr pDrawable, RegionPtr pClip, FbBits fg, FbBits bg, FbBits pm, int alu,
                  Bool opaque, int x, int y, int width, int height, FbStip *src, FbStride srcStride,
                  int srcX);
void fbGetImage(DrawablePtr pDrawable, int x, int y, int w, int h, unsigned int format,
                unsigned long planeMask, char *d);
void fbGetSpans(DrawablePtr pDrawable, int wMax, DDXPointPtr ppt, int *pwidth, int nspans,
                char *pchardstStart);
void fbSetSpans(DrawablePtr pDrawable, GCPtr pGC, char *src, DDXPointPtr ppt, int *pwidth,
                int nspans, int fSorted);

// ---- thin lines (fbline.h has the rest) ---------------------------------------------

void fbPolyLine(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr ppt);
void fbPolySegment(DrawablePtr pDrawable, GCPtr pGC, int nseg, xSegment *pseg);

// ---- points, arcs, glyphs and pushed pixels -----------------------------------------

void fbPolyPoint(DrawablePtr pDrawable, GCPtr pGC, int mode, int npt, DDXPointPtr pptInit);
void fbPolyArc(DrawablePtr pDrawable, GCPtr pGC, int narcs, xArc *parcs);
void fbImageGlyphBlt(DrawablePtr pDrawable, GCPtr pGC, int x, int y, unsigned int nglyph,
                     CharInfoPtr *ppci, void *pglyphBase);
void fbPolyGlyphBlt(DrawablePtr pDrawable, GCPtr pGC, int x, int y, unsigned int nglyph,
                    CharInfoPtr *ppci, void *pglyphBase);
void fbPushPixels(GCPtr pGC, PixmapPtr pBitmap, DrawablePtr pDrawable, int dx, int dy, int xOrg,
                  int yOrg);

// ---- screen set-up -----------------------------------------------------------------

Bool fbAllocatePrivates(ScreenPtr pScreen);
Bool fbSetupScreen(ScreenPtr pScreen, void *pbits, int xsize, int ysize, int dpix, int dpiy,
                   int width, int bpp);
Bool fbFinishScreenInit(ScreenPtr pScreen, void *pbits, int xsize, int ysize, int dpix, int dpiy,
                        int width, int bpp);
Bool fbScreenInit(ScreenPtr pScreen, void *pbits, int xsize, int ysize, int dpix, int dpiy,
                  int width, int bpp);
Bool fbCloseScreen(ScreenPtr pScreen);
void fbQueryBestSize(int c_class, unsigned short *width, unsigned short *height, ScreenPtr pScreen);
Bool fbRealizeFont(ScreenPtr pScreen, FontPtr pFont);
Bool fbUnrealizeFont(ScreenPtr pScreen, FontPtr pFont);

// ---- pixmaps -------------------------------------------------------------------------

PixmapPtr fbCreatePixmap(ScreenPtr pScreen, int width, int height, int depth, unsigned usage_hint);
PixmapPtr fbCreatePixmapBpp(ScreenPtr pScreen, int width, int height, int depth, int bpp,
                            unsigned usage_hint);
Bool fbDestroyPixmap(PixmapPtr pPixmap);
RegionPtr fbPixmapToRegion(PixmapPtr pPix);
// Replicates each row's first unit from its first width × bpp bits.
void fbPadPixmap(PixmapPtr pPixmap);

// ---- windows -------------------------------------------------------------------------

Bool fbCreateWindow(WindowPtr pWin);
Bool fbDestroyWindow(WindowPtr pWin);
Bool fbMapWindow(WindowPtr pWin);
Bool fbUnmapWindow(WindowPtr pWin);
Bool fbPositionWindow(WindowPtr pWin, int x, int y);
Bool fbChangeWindowAttributes(WindowPtr pWin, unsigned long mask);
PixmapPtr _fbGetWindowPixmap(WindowPtr pWin);
void _fbSetWindowPixmap(WindowPtr pWin, PixmapPtr pPixmap);

// ---- visuals and colormaps (the machine-independent versions) ------------------------

Bool fbInitVisuals(VisualPtr *visualp, DepthPtr *depthp, int *nvisualp, int *ndepthp,
                   int *rootDepthp, VisualID *defaultVisp, unsigned long sizes, int bitsPerRGB);
Bool fbSetVisualTypes(int depth, int visuals, int bitsPerRGB);
Bool fbSetVisualTypesAndMasks(int depth, int visuals, int bitsPerRGB, Pixel redMask,
                              Pixel greenMask, Pixel blueMask);
void fbClearVisualTypes(void);
Bool fbCreateDefColormap(ScreenPtr pScreen);
Bool fbInitializeColormap(ColormapPtr pmap);
void fbInstallColormap(ColormapPtr pmap);
void fbUninstallColormap(ColormapPtr pmap);
int fbListInstalledColormaps(ScreenPtr pScreen, Colormap *pmaps);
void fbResolveColor(unsigned short *pred, unsigned short *pgreen, unsigned short *pblue,
                    VisualPtr pVisual);
int fbExpandDirectColors(ColormapPtr pmap, int ndef, xColorItem *indefs, xColorItem *outdefs);
