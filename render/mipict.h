// The generic picture layer: default picture operations that need no
// knowledge of the pixel layout, which a renderer installs with
// miPictureInit and then partly replaces, and the indexed-format lookup.
#pragma once

#include "picturestr.h"

// The lookup data of an indexed format (its index.devPrivate).
typedef struct _miIndexed {
    Bool color;        // colour visual (TRUE) or gray (FALSE)
    CARD32 rgba[256];  // 0xff000000 | r << 16 | g << 8 | b per pixel
    CARD8 ent[32768];  // colour (5 bits per channel) or 15-bit luminance -> pixel
} miIndexedRec, *miIndexedPtr;

inline CARD32 miCvtR8G8B8to15(CARD32 s)
{
    return ((s >> 3) & 0x001f) | ((s >> 6) & 0x03e0) | ((s >> 9) & 0x7c00);
}

Bool miPictureInit(ScreenPtr pScreen, PictFormatPtr formats, int nformats);
int miCreatePicture(PicturePtr pPicture);
void miDestroyPicture(PicturePtr pPicture);
void miDestroyPictureClip(PicturePtr pPicture);
int miChangePictureClip(PicturePtr pPicture, int type, void *value, int n);
void miChangePicture(PicturePtr pPicture, Mask mask);
void miValidatePicture(PicturePtr pPicture, Mask mask);
int miChangePictureTransform(PicturePtr pPicture, PictTransform *transform);
int miChangePictureFilter(PicturePtr pPicture, int filter, xFixed *params, int nparams);
void miCompositeSourceValidate(PicturePtr pPicture);
Bool miComputeCompositeRegion(RegionPtr pRegion, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst,
                              INT16 xSrc, INT16 ySrc, INT16 xMask, INT16 yMask, INT16 xDst,
                              INT16 yDst, CARD16 width, CARD16 height);
Bool miRealizeGlyph(ScreenPtr pScreen, GlyphPtr glyph);
void miUnrealizeGlyph(ScreenPtr pScreen, GlyphPtr glyph);
void miGlyphs(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
              INT16 ySrc, int nlist, GlyphListPtr list, GlyphPtr *glyphs);
void miCompositeRects(CARD8 op, PicturePtr pDst, xRenderColor *color, int nRect, xRectangle *rects);
void miTriStrip(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
                INT16 ySrc, int npoints, xPointFixed *points);
void miTriFan(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
              INT16 ySrc, int npoints, xPointFixed *points);
void miRenderColorToPixel(PictFormatPtr format, xRenderColor *color, CARD32 *pixel);
void miRenderPixelToColor(PictFormatPtr format, CARD32 pixel, xRenderColor *color);
Bool miIsSolidAlpha(PicturePtr pSrc);

Bool miInitIndexed(ScreenPtr pScreen, PictFormatPtr pFormat);
void miCloseIndexed(ScreenPtr pScreen, PictFormatPtr pFormat);
void miUpdateIndexed(ScreenPtr pScreen, PictFormatPtr pFormat, int ndef, xColorItem *pdef);
Bool PictureInitIndexedFormat(ScreenPtr pScreen, PictFormatPtr format);
void PictureStoreColors(ColormapPtr pColormap, int ndef, xColorItem *pdef);
