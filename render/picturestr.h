// The picture layer's records: picture formats, the per-screen picture
// record with its table of picture operations, pictures and source
// pictures, filters, glyphs and glyph sets, and the entry points that the
// renderer, the damage layer, the software cursor and the requests call.
#pragma once

#include <X11/extensions/render.h>
#include <X11/extensions/renderproto.h>
#include <pixman.h>

#include "colormapst.h"
#include "gcstruct.h"
#include "misc.h"
#include "pixmapstr.h"
#include "privates.h"
#include "regionstr.h"
#include "resource.h"
#include "scrnintstr.h"
#include "windowstr.h"

// ---- format codes ---------------------------------------------------------------------
//
// bits 24-31 bits per pixel, 16-23 type, 12-15 alpha bits, 8-11 red, 4-7
// green, 0-3 blue: the same encoding as pixman's format codes.

typedef CARD32 PictFormatShort;
typedef INT32 xFixed;  // 16.16 fixed point

constexpr CARD32 PICT_FORMAT(int bpp, int type, int a, int r, int g, int b)
{
    return (CARD32)bpp << 24 | (CARD32)type << 16 | (CARD32)a << 12 | (CARD32)r << 8 |
           (CARD32)g << 4 | (CARD32)b;
}
constexpr int PICT_FORMAT_BPP(CARD32 f) { return (int)(f >> 24); }
constexpr int PICT_FORMAT_TYPE(CARD32 f) { return (int)((f >> 16) & 0xff); }
constexpr int PICT_FORMAT_A(CARD32 f) { return (int)((f >> 12) & 0x0f); }
constexpr int PICT_FORMAT_R(CARD32 f) { return (int)((f >> 8) & 0x0f); }
constexpr int PICT_FORMAT_G(CARD32 f) { return (int)((f >> 4) & 0x0f); }
constexpr int PICT_FORMAT_B(CARD32 f) { return (int)(f & 0x0f); }
constexpr int PICT_FORMAT_RGB(CARD32 f) { return (int)(f & 0xfff); }

enum : int {
    PICT_TYPE_OTHER = 0,
    PICT_TYPE_A = 1,
    PICT_TYPE_ARGB = 2,
    PICT_TYPE_ABGR = 3,
    PICT_TYPE_COLOR = 4,
    PICT_TYPE_GRAY = 5,
    PICT_TYPE_BGRA = 8,
    PICT_TYPE_RGBA = 9,
};

constexpr CARD32 PICT_a8r8g8b8 = PICT_FORMAT(32, PICT_TYPE_ARGB, 8, 8, 8, 8);
constexpr CARD32 PICT_x8r8g8b8 = PICT_FORMAT(32, PICT_TYPE_ARGB, 0, 8, 8, 8);
constexpr CARD32 PICT_a8 = PICT_FORMAT(8, PICT_TYPE_A, 8, 0, 0, 0);
constexpr CARD32 PICT_a1 = PICT_FORMAT(1, PICT_TYPE_A, 1, 0, 0, 0);
constexpr CARD32 PICT_a4 = PICT_FORMAT(4, PICT_TYPE_A, 4, 0, 0, 0);
constexpr CARD32 PICT_r5g6b5 = PICT_FORMAT(16, PICT_TYPE_ARGB, 0, 5, 6, 5);

// ---- formats ----------------------------------------------------------------------------

typedef struct _DirectFormat {
    CARD16 red, redMask;  // shift of the channel's lowest bit, mask after shifting down
    CARD16 green, greenMask;
    CARD16 blue, blueMask;
    CARD16 alpha, alphaMask;
} DirectFormatRec;

typedef struct _IndexFormat {
    VisualID vid;           // the visual it serves
    ColormapPtr pColormap;  // set when the extension registers
    int nvalues;            // entries of pValues
    xIndexValue *pValues;   // the pixels in use with their colours
    void *devPrivate;       // the lookup record (miIndexedRec)
} IndexFormatRec;

// One format a screen offers. The array belongs to the screen's picture
// record and lives until the screen closes; its entries are PICTFORMAT
// resources of the server whose delete function frees nothing.
typedef struct _PictFormat {
    CARD32 id;
    CARD32 format;       // the stored code, without the bits-per-pixel byte
    unsigned char type;  // PictTypeIndexed or PictTypeDirect
    unsigned char depth;
    DirectFormatRec direct;
    IndexFormatRec index;
} PictFormatRec, *PictFormatPtr;

// ---- pictures -----------------------------------------------------------------------------

typedef pixman_transform PictTransform, *PictTransformPtr;

#define SourcePictTypeSolidFill 0
#define SourcePictTypeLinear    1
#define SourcePictTypeRadial    2
#define SourcePictTypeConical   3

typedef struct _PictGradientStop {
    xFixed x;
    xRenderColor color;
} PictGradientStop, *PictGradientStopPtr;

typedef struct _PictSolidFill {
    unsigned int type;
    CARD32 color;  // a8r8g8b8
} PictSolidFill;

typedef struct _PictGradient {
    unsigned int type;
    int nstops;
    PictGradientStopPtr stops;
} PictGradient;

typedef struct _PictLinearGradient {
    unsigned int type;
    int nstops;
    PictGradientStopPtr stops;
    xPointFixed p1, p2;
} PictLinearGradient;

typedef struct _PictCircle {
    xFixed x, y, radius;
} PictCircle;

typedef struct _PictRadialGradient {
    unsigned int type;
    int nstops;
    PictGradientStopPtr stops;
    PictCircle c1, c2;  // inner, outer
} PictRadialGradient;

typedef struct _PictConicalGradient {
    unsigned int type;
    int nstops;
    PictGradientStopPtr stops;
    xPointFixed center;
    xFixed angle;
} PictConicalGradient;

typedef union _SourcePict {
    unsigned int type;
    PictSolidFill solidFill;
    PictGradient gradient;
    PictLinearGradient linear;
    PictRadialGradient radial;
    PictConicalGradient conical;
} SourcePict, *SourcePictPtr;

// A picture: a drawable seen through a format, or a source without a
// drawable. Reference counted: the resource id holds one reference, a
// picture that uses it as its alpha map one more, glyphs and cursors their
// own. A window's pictures sit on a list in the window private and are
// freed when the window goes; a pixmap picture holds a pixmap reference.
typedef struct _Picture {
    DrawablePtr pDrawable;  // null for a source picture
    PictFormatPtr pFormat;  // null for a source picture
    CARD32 format;          // drawable bpp << 24 | the format's stored code
    int refcnt;
    CARD32 id;  // 0 for internal pictures

    unsigned int repeat : 1;
    unsigned int graphicsExposures : 1;
    unsigned int subWindowMode : 1;
    unsigned int polyEdge : 1;
    unsigned int polyMode : 1;
    unsigned int freeCompClip : 1;
    unsigned int clientClipType : 2;  // CT_NONE, CT_PIXMAP, CT_REGION
    unsigned int componentAlpha : 1;
    unsigned int repeatType : 2;
    unsigned int filter : 3;
    unsigned int stateChanges : 12;  // CP* bits changed since the last validation
    unsigned int unused : 6;

    struct _Picture *pNext;  // next picture of the same window
    struct _Picture *alphaMap;
    DDXPointRec alphaOrigin;
    DDXPointRec clipOrigin;
    RegionPtr clientClip;

    unsigned long serialNumber;  // bit 31: an attribute changed
    RegionPtr pCompositeClip;

    PrivateRec *devPrivates;
    PictTransform *transform;
    SourcePictPtr pSourcePict;
    xFixed *filter_params;
    int filter_nparams;
} PictureRec, *PicturePtr;

#define PICT_CHANGE_BIT 0x80000000ul

// Clip types of ChangePictureClip; any other value is a rectangle ordering.
#define CT_NONE     0
#define CT_PIXMAP   1
#define CT_REGION   2
#define CT_UNSORTED 6

// The highest attribute bit (CPComponentAlpha), and the attribute bits that
// stateChanges can hold (all but that one).
#define CPLastBit   12
#define CPStateBits 0xfffu

// ---- filters ----------------------------------------------------------------------------

typedef Bool (*PictFilterValidateParamsProcPtr)(ScreenPtr pScreen, int id, xFixed *params,
                                                int nparams, int *width, int *height);

typedef struct _PictFilter {
    char *name;  // the name table's copy
    int id;
    PictFilterValidateParamsProcPtr ValidateParams;  // none: takes no parameters
    int width, height;
} PictFilterRec, *PictFilterPtr;

typedef struct _PictFilterAlias {
    char *alias;
    int alias_id;
    int filter_id;
} PictFilterAliasRec, *PictFilterAliasPtr;

#define PictFilterNearest     0
#define PictFilterBilinear    1
#define PictFilterFast        2
#define PictFilterGood        3
#define PictFilterBest        4
#define PictFilterConvolution 5

// ---- glyphs -----------------------------------------------------------------------------

#define GlyphFormat1   0
#define GlyphFormat4   1
#define GlyphFormat8   2
#define GlyphFormat16  3
#define GlyphFormat32  4
#define GlyphFormatNum 5

// A glyph shared by content by every glyph set of its depth class that
// holds an equal glyph; lives while a set entry refers to it. The same
// allocation continues with one picture pointer per screen and then the
// glyph privates.
typedef struct _Glyph {
    CARD32 refcnt;  // set entries referring to it; 0 while being built
    PrivateRec *devPrivates;
    unsigned char sha1[20];
    CARD32 size;  // bytes accounted for it
    xGlyphInfo info;
} GlyphRec, *GlyphPtr;

inline struct _Picture **GlyphPictures(GlyphPtr glyph)
{
    return reinterpret_cast<struct _Picture **>(glyph + 1);
}

#define DeletedGlyph ((GlyphPtr)1)

typedef struct _GlyphRef {
    CARD32 signature;
    GlyphPtr glyph;  // null never used, DeletedGlyph deleted
} GlyphRefRec, *GlyphRefPtr;

typedef struct _GlyphHashSet {
    CARD32 entries;
    CARD32 size;
    CARD32 rehash;
} GlyphHashSetRec, *GlyphHashSetPtr;

typedef struct _GlyphHash {
    GlyphRefPtr table;
    GlyphHashSetPtr hashSet;
    CARD32 tableEntries;
} GlyphHashRec, *GlyphHashPtr;

// A glyph set: a GLYPHSET resource with its own table from id to glyph.
typedef struct _GlyphSet {
    CARD32 refcnt;
    int fdepth;
    PictFormatPtr format;
    GlyphHashRec hash;
    PrivateRec *devPrivates;
} GlyphSetRec, *GlyphSetPtr;

// One run of glyphs handed to the drawing operations.
typedef struct _GlyphList {
    INT16 xOff, yOff;  // pen move before the run
    CARD8 len;
    PictFormatPtr format;
} GlyphListRec, *GlyphListPtr;

// ---- the screen's picture record --------------------------------------------------------

typedef int (*CreatePictureProcPtr)(PicturePtr pPicture);
typedef void (*DestroyPictureProcPtr)(PicturePtr pPicture);
typedef int (*ChangePictureClipProcPtr)(PicturePtr pPicture, int clipType, void *value, int n);
typedef void (*DestroyPictureClipProcPtr)(PicturePtr pPicture);
typedef void (*ChangePictureProcPtr)(PicturePtr pPicture, Mask mask);
typedef void (*ValidatePictureProcPtr)(PicturePtr pPicture, Mask mask);
typedef void (*CompositeProcPtr)(CARD8 op, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst,
                                 INT16 xSrc, INT16 ySrc, INT16 xMask, INT16 yMask, INT16 xDst,
                                 INT16 yDst, CARD16 width, CARD16 height);
typedef void (*GlyphsProcPtr)(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                              INT16 xSrc, INT16 ySrc, int nlists, GlyphListPtr lists,
                              GlyphPtr *glyphs);
typedef void (*CompositeRectsProcPtr)(CARD8 op, PicturePtr pDst, xRenderColor *color, int nRect,
                                      xRectangle *rects);
typedef Bool (*InitIndexedProcPtr)(ScreenPtr pScreen, PictFormatPtr pFormat);
typedef void (*CloseIndexedProcPtr)(ScreenPtr pScreen, PictFormatPtr pFormat);
typedef void (*UpdateIndexedProcPtr)(ScreenPtr pScreen, PictFormatPtr pFormat, int ndef,
                                     xColorItem *pdef);
typedef int (*ChangePictureTransformProcPtr)(PicturePtr pPicture, PictTransform *transform);
typedef int (*ChangePictureFilterProcPtr)(PicturePtr pPicture, int filter, xFixed *params,
                                          int nparams);
typedef void (*DestroyPictureFilterProcPtr)(PicturePtr pPicture);
typedef void (*TrapezoidsProcPtr)(CARD8 op, PicturePtr pSrc, PicturePtr pDst,
                                  PictFormatPtr maskFormat, INT16 xSrc, INT16 ySrc, int ntrap,
                                  xTrapezoid *traps);
typedef void (*TrianglesProcPtr)(CARD8 op, PicturePtr pSrc, PicturePtr pDst,
                                 PictFormatPtr maskFormat, INT16 xSrc, INT16 ySrc, int ntri,
                                 xTriangle *tris);
typedef void (*RasterizeTrapezoidProcPtr)(PicturePtr pMask, xTrapezoid *trap, int xOff, int yOff);
typedef void (*AddTrianglesProcPtr)(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntri,
                                    xTriangle *tris);
typedef void (*AddTrapsProcPtr)(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntrap,
                                xTrap *traps);
typedef Bool (*RealizeGlyphProcPtr)(ScreenPtr pScreen, GlyphPtr glyph);
typedef void (*UnrealizeGlyphProcPtr)(ScreenPtr pScreen, GlyphPtr glyph);
typedef void (*TriStripProcPtr)(CARD8 op, PicturePtr pSrc, PicturePtr pDst,
                                PictFormatPtr maskFormat, INT16 xSrc, INT16 ySrc, int npoints,
                                xPointFixed *points);

// One per screen on which RENDER runs, from PictureInit to the screen's
// close; reached through the screen private PictureScreenPrivateKeyRec.
// The generic layer and the renderer fill the operations; the damage
// layer wraps Composite, Glyphs and AddTraps.
typedef struct _PictureScreen {
    PictFormatPtr formats;
    PictFormatPtr fallback;
    int nformats;

    CreatePictureProcPtr CreatePicture;
    DestroyPictureProcPtr DestroyPicture;
    ChangePictureClipProcPtr ChangePictureClip;
    DestroyPictureClipProcPtr DestroyPictureClip;
    ChangePictureProcPtr ChangePicture;
    ValidatePictureProcPtr ValidatePicture;
    CompositeProcPtr Composite;
    GlyphsProcPtr Glyphs;
    CompositeRectsProcPtr CompositeRects;

    DestroyWindowProcPtr DestroyWindow;
    CloseScreenProcPtr CloseScreen;
    StoreColorsProcPtr StoreColors;

    InitIndexedProcPtr InitIndexed;
    CloseIndexedProcPtr CloseIndexed;
    UpdateIndexedProcPtr UpdateIndexed;

    int subpixel;

    PictFilterPtr filters;
    int nfilters;
    PictFilterAliasPtr filterAliases;
    int nfilterAliases;

    ChangePictureTransformProcPtr ChangePictureTransform;
    ChangePictureFilterProcPtr ChangePictureFilter;
    DestroyPictureFilterProcPtr DestroyPictureFilter;

    TrapezoidsProcPtr Trapezoids;
    TrianglesProcPtr Triangles;
    RasterizeTrapezoidProcPtr RasterizeTrapezoid;
    AddTrianglesProcPtr AddTriangles;
    AddTrapsProcPtr AddTraps;

    RealizeGlyphProcPtr RealizeGlyph;
    UnrealizeGlyphProcPtr UnrealizeGlyph;

    TriStripProcPtr TriStrip;
    TriStripProcPtr TriFan;
} PictureScreenRec, *PictureScreenPtr;

extern DevPrivateKeyRec PictureScreenPrivateKeyRec;
extern DevPrivateKeyRec PictureWindowPrivateKeyRec;
extern RESTYPE PictureType;
extern RESTYPE PictFormatType;
extern RESTYPE GlyphSetType;
extern int PictureCmapPolicy;

#define PictureCmapPolicyInvalid -1
#define PictureCmapPolicyDefault 0
#define PictureCmapPolicyMono    1
#define PictureCmapPolicyGray    2
#define PictureCmapPolicyColor   3
#define PictureCmapPolicyAll     4

// The screen's picture record, or null when the screen has none.
inline PictureScreenPtr GetPictureScreenIfSet(ScreenPtr pScreen)
{
    if (!dixPrivateKeyRegistered(&PictureScreenPrivateKeyRec))
        return nullptr;
    return static_cast<PictureScreenPtr>(
        dixLookupPrivate(&pScreen->devPrivates, &PictureScreenPrivateKeyRec));
}
inline PictureScreenPtr GetPictureScreen(ScreenPtr pScreen)
{
    return GetPictureScreenIfSet(pScreen);
}

inline PicturePtr GetPictureWindow(WindowPtr pWin)
{
    return static_cast<PicturePtr>(
        dixLookupPrivate(&pWin->devPrivates, &PictureWindowPrivateKeyRec));
}
inline void SetPictureWindow(WindowPtr pWin, PicturePtr pPicture)
{
    dixSetPrivate(&pWin->devPrivates, &PictureWindowPrivateKeyRec, pPicture);
}

// ---- formats and the screen record (picture.cpp) -----------------------------------------

Bool PictureInit(ScreenPtr pScreen, PictFormatPtr formats, int nformats);
PictFormatPtr PictureCreateDefaultFormats(ScreenPtr pScreen, int *nformatp);
Bool PictureFinishInit(void);
Bool PictureSetSubpixelOrder(ScreenPtr pScreen, int subpixel);
int PictureGetSubpixelOrder(ScreenPtr pScreen);
PictFormatPtr PictureMatchVisual(ScreenPtr pScreen, int depth, VisualPtr pVisual);
PictFormatPtr PictureWindowFormat(WindowPtr pWindow);
PictFormatPtr PictureMatchFormat(ScreenPtr pScreen, int depth, CARD32 format);
int PictureParseCmapPolicy(const char *name);
int FreePictFormat(void *value, XID id);

// ---- pictures (picture.cpp) -------------------------------------------------------------

PicturePtr CreatePicture(XID pid, DrawablePtr pDrawable, PictFormatPtr pFormat, Mask vmask,
                         XID *vlist, ClientPtr client, int *error);
// vlist: protocol values (ids); with vlist null, ulist holds the internal
// form (a picture for the alpha map, a pixmap or null for the clip mask).
int ChangePicture(PicturePtr pPicture, Mask vmask, XID *vlist, DevUnion *ulist, ClientPtr client);
PicturePtr CreateSolidPicture(XID pid, xRenderColor *color, int *error);
PicturePtr CreateLinearGradientPicture(XID pid, xPointFixed *p1, xPointFixed *p2, int nStops,
                                       xFixed *stops, xRenderColor *colors, int *error);
PicturePtr CreateRadialGradientPicture(XID pid, xPointFixed *inner, xPointFixed *outer,
                                       xFixed innerRadius, xFixed outerRadius, int nStops,
                                       xFixed *stops, xRenderColor *colors, int *error);
PicturePtr CreateConicalGradientPicture(XID pid, xPointFixed *center, xFixed angle, int nStops,
                                        xFixed *stops, xRenderColor *colors, int *error);
int SetPictureClipRects(PicturePtr pPicture, int xOrigin, int yOrigin, int nRect,
                        xRectangle *rects);
int SetPictureClipRegion(PicturePtr pPicture, int xOrigin, int yOrigin, RegionPtr pRegion);
int SetPictureTransform(PicturePtr pPicture, PictTransform *transform);
void ValidatePicture(PicturePtr pPicture);
int FreePicture(void *value, XID id);
Bool PictureDestroyWindow(WindowPtr pWindow);
void CopyPicture(PicturePtr pSrc, Mask mask, PicturePtr pDst);
void GetPictureBytes(void *value, XID id, ResourceSizePtr size);

// ---- filters and transforms (filter.cpp) ------------------------------------------------

int PictureGetFilterId(const char *filter, int len, Bool makeit);
char *PictureGetFilterName(int id);
int PictureAddFilter(ScreenPtr pScreen, const char *filter,
                     PictFilterValidateParamsProcPtr ValidateParams, int width, int height);
Bool PictureSetFilterAlias(ScreenPtr pScreen, const char *filter, const char *alias);
PictFilterPtr PictureFindFilter(ScreenPtr pScreen, const char *name, int len);
Bool PictureSetDefaultFilters(ScreenPtr pScreen);
void PictureResetFilters(ScreenPtr pScreen);
int SetPictureFilter(PicturePtr pPicture, const char *name, int len, xFixed *params, int nparams);
int SetPicturePictFilter(PicturePtr pPicture, PictFilterPtr pFilter, xFixed *params, int nparams);
// The convolution kernel size limit: width and height at least 1, at most
// kMaxConvolutionTaps entries in all (each composite costs that many taps a
// pixel). BadValue with the offending size parameter in *bad, else Success.
constexpr int kMaxConvolutionTaps = 256;
int CheckConvolutionSize(PictFilterPtr pFilter, const xFixed *params, int nparams, CARD32 *bad);
// What a composite reading pPicture costs for each pixel it draws, in
// blended pixels: four for each entry of a convolution kernel, or 1 for any
// other filter.
uint64_t PictureSourceTaps(PicturePtr pPicture);
// Operators for which a transparent source leaves the destination as it was
// (pixman's zero_src_has_no_effect): only those may stop at the shapes'
// extents; the others change the whole clip.
inline bool ZeroSourceKeepsDestination(CARD8 op)
{
    switch (op) {
    case PictOpDst:
    case PictOpOver:
    case PictOpOverReverse:
    case PictOpOutReverse:
    case PictOpAtop:
    case PictOpXor:
    case PictOpAdd:
        return true;
    default:
        return false;
    }
}
void PictTransform_from_xRenderTransform(PictTransformPtr pict, const xRenderTransform *render);
void xRenderTransform_from_PictTransform(xRenderTransform *render, const PictTransform *pict);
Bool PictureTransformPoint(PictTransformPtr transform, pixman_vector *vector);
Bool PictureTransformPoint3d(PictTransformPtr transform, pixman_vector *vector);

// ---- compositing entry points (picture.cpp) ---------------------------------------------

void CompositePicture(CARD8 op, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst, INT16 xSrc,
                      INT16 ySrc, INT16 xMask, INT16 yMask, INT16 xDst, INT16 yDst, CARD16 width,
                      CARD16 height);
void CompositeGlyphs(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                     INT16 xSrc, INT16 ySrc, int nlist, GlyphListPtr lists, GlyphPtr *glyphs);
void CompositeRects(CARD8 op, PicturePtr pDst, xRenderColor *color, int nRect, xRectangle *rects);
void CompositeTrapezoids(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                         INT16 xSrc, INT16 ySrc, int ntrap, xTrapezoid *traps);
void CompositeTriangles(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                        INT16 xSrc, INT16 ySrc, int ntriangles, xTriangle *triangles);
void CompositeTriStrip(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                       INT16 xSrc, INT16 ySrc, int npoints, xPointFixed *points);
void CompositeTriFan(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat,
                     INT16 xSrc, INT16 ySrc, int npoints, xPointFixed *points);
void AddTraps(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntrap, xTrap *traps);

// ---- glyphs (glyph.cpp) -----------------------------------------------------------------

int HashGlyph(xGlyphInfo *gi, CARD8 *bits, unsigned long size, unsigned char sha1[20]);
GlyphPtr FindGlyphByHash(unsigned char sha1[20], int fdepth);
GlyphPtr FindGlyph(GlyphSetPtr glyphSet, Glyph id);
GlyphPtr AllocateGlyph(xGlyphInfo *gi, int fdepth);
GlyphSetPtr AllocateGlyphSet(int fdepth, PictFormatPtr format);
Bool ResizeGlyphSet(GlyphSetPtr glyphSet, CARD32 change);
void AddGlyph(GlyphSetPtr glyphSet, GlyphPtr glyph, Glyph id);
Bool DeleteGlyph(GlyphSetPtr glyphSet, Glyph id);
void FreeGlyph(GlyphPtr glyph, int fdepth);
int FreeGlyphSet(void *value, XID id);
PicturePtr GetGlyphPicture(GlyphPtr glyph, ScreenPtr pScreen);
void SetGlyphPicture(GlyphPtr glyph, ScreenPtr pScreen, PicturePtr picture);
void FreeGlyphPicture(GlyphPtr glyph);
// Where glyph compositing reads its source: a box `size` pixels long at
// `pos` (64-bit) along one axis of an image `extent` pixels long, moved to
// a position inside 16 bits that reads the same pixels. The position moves
// by whole periods of a repeating image, or, when the box lies wholly
// outside an image that does not repeat or pads, to just past that edge.
// Positions that already fit are kept. A source whose image is not known
// (extent <= 0: windows seen from the generic layer; gradients), or one
// with a transform or alpha map, is only clamped. A solid fill reads the
// same everywhere. The position goes to *out; false when it was clamped
// (and reads other pixels).
bool GlyphSourcePosition(PicturePtr pSrc, int64_t pos, int64_t size, int64_t extent, int *out);
void GlyphUninit(ScreenPtr pScreen);
// The depth class of a glyph depth (1, 4, 8, 16, 32), -1 for any other.
int GlyphDepthClass(int depth);
// The live entries of a class's global table (0 when it has none), and
// whether the table exists.
CARD32 GlyphGlobalEntries(int fdepth, Bool *exists);
