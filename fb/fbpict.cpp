// The renderer's RENDER back end: pictures become pixman images for the
// length of one call, and pixman composites, draws glyphs through its glyph
// cache and rasterises trapezoids and triangles.
#include "fbpict.h"

#include <cstdlib>

#include "fb/fb.h"
#include "miext/damage/damage.h"
#include "render/mipict.h"

namespace {

// One cache for the whole process; made on the first glyph operation and
// destroyed when a screen closes.
pixman_glyph_cache_t *glyphCache;

pixman_image_t *CreateBitsPicture(PicturePtr pict, Bool has_clip, int *xoff, int *yoff)
{
    DrawablePtr pDrawable = pict->pDrawable;
    PixmapPtr pPixmap;
    if (pDrawable->type == DRAWABLE_PIXMAP) {
        pPixmap = reinterpret_cast<PixmapPtr>(pDrawable);
        *xoff = *yoff = 0;
    } else {
        pPixmap = fbGetWindowPixmap(reinterpret_cast<WindowPtr>(pDrawable));
        *xoff = -pPixmap->screen_x;
        *yoff = -pPixmap->screen_y;
    }
    if (!pPixmap || !pPixmap->devPrivate.ptr)
        return nullptr;
    pixman_image_t *image = pixman_image_create_bits(
        (pixman_format_code_t)pict->format, pPixmap->drawable.width, pPixmap->drawable.height,
        static_cast<uint32_t *>(pPixmap->devPrivate.ptr), pPixmap->devKind & ~3);
    if (!image)
        return nullptr;
    if (has_clip) {
        if (pict->clientClipType != CT_NONE)
            pixman_image_set_has_client_clip(image, TRUE);
        if (pict->pCompositeClip) {
            if (*xoff || *yoff)
                RegionTranslate(pict->pCompositeClip, *xoff, *yoff);
            pixman_image_set_clip_region(image, pict->pCompositeClip);
            if (*xoff || *yoff)
                RegionTranslate(pict->pCompositeClip, -*xoff, -*yoff);
        }
    }
    if (pict->pFormat && pict->pFormat->type == PictTypeIndexed && pict->pFormat->index.devPrivate)
        pixman_image_set_indexed(
            image, static_cast<const pixman_indexed_t *>(pict->pFormat->index.devPrivate));
    *xoff += pDrawable->x;
    *yoff += pDrawable->y;
    return image;
}

static_assert(sizeof(pixman_indexed_t) == sizeof(miIndexedRec));
static_assert(sizeof(PictGradientStop) == sizeof(pixman_gradient_stop_t));
static_assert(sizeof(xTrapezoid) == sizeof(pixman_trapezoid_t));
static_assert(sizeof(xTriangle) == sizeof(pixman_triangle_t));
static_assert(sizeof(xTrap) == sizeof(pixman_trap_t));

pixman_image_t *CreateSourcePicture(PicturePtr pict)
{
    SourcePictPtr sp = pict->pSourcePict;
    auto *stops = reinterpret_cast<pixman_gradient_stop_t *>(sp->gradient.stops);
    switch (sp->type) {
    case SourcePictTypeSolidFill: {
        CARD32 c = sp->solidFill.color;
        pixman_color_t color = {(uint16_t)(((c >> 16) & 0xff) * 257),
                                (uint16_t)(((c >> 8) & 0xff) * 257), (uint16_t)((c & 0xff) * 257),
                                (uint16_t)((c >> 24) * 257)};
        return pixman_image_create_solid_fill(&color);
    }
    case SourcePictTypeLinear: {
        pixman_point_fixed_t p1 = {sp->linear.p1.x, sp->linear.p1.y};
        pixman_point_fixed_t p2 = {sp->linear.p2.x, sp->linear.p2.y};
        return pixman_image_create_linear_gradient(&p1, &p2, stops, sp->linear.nstops);
    }
    case SourcePictTypeRadial: {
        pixman_point_fixed_t inner = {sp->radial.c1.x, sp->radial.c1.y};
        pixman_point_fixed_t outer = {sp->radial.c2.x, sp->radial.c2.y};
        return pixman_image_create_radial_gradient(&inner, &outer, sp->radial.c1.radius,
                                                   sp->radial.c2.radius, stops, sp->radial.nstops);
    }
    case SourcePictTypeConical: {
        pixman_point_fixed_t center = {sp->conical.center.x, sp->conical.center.y};
        return pixman_image_create_conical_gradient(&center, sp->conical.angle, stops,
                                                    sp->conical.nstops);
    }
    default:
        return nullptr;
    }
}

pixman_image_t *ImageFromPict(PicturePtr pict, Bool has_clip, int *xoff, int *yoff,
                              Bool is_alpha_map)
{
    if (!pict)
        return nullptr;
    pixman_image_t *image = nullptr;
    if (pict->pDrawable) {
        image = CreateBitsPicture(pict, has_clip, xoff, yoff);
    } else if (pict->pSourcePict) {
        image = CreateSourcePicture(pict);
        *xoff = *yoff = 0;
    }
    if (!image)
        return nullptr;

    if (pict->transform) {
        if (has_clip) {
            pixman_image_set_transform(image, pict->transform);
        } else {
            // A source is sampled in picture coordinates: the offsets go
            // into the transform.
            pixman_transform_t t = *pict->transform;
            pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(*xoff),
                                       pixman_int_to_fixed(*yoff));
            pixman_image_set_transform(image, &t);
            *xoff = *yoff = 0;
        }
    }

    switch (pict->repeatType) {
    case RepeatNormal:
        pixman_image_set_repeat(image, PIXMAN_REPEAT_NORMAL);
        break;
    case RepeatPad:
        pixman_image_set_repeat(image, PIXMAN_REPEAT_PAD);
        break;
    case RepeatReflect:
        pixman_image_set_repeat(image, PIXMAN_REPEAT_REFLECT);
        break;
    default:
        pixman_image_set_repeat(image, PIXMAN_REPEAT_NONE);
        break;
    }

    if (pict->alphaMap && !is_alpha_map) {
        int ax, ay;
        pixman_image_t *alpha = ImageFromPict(pict->alphaMap, FALSE, &ax, &ay, TRUE);
        if (alpha) {
            pixman_image_set_alpha_map(image, alpha, pict->alphaOrigin.x, pict->alphaOrigin.y);
            pixman_image_unref(alpha);
        }
    }

    pixman_image_set_component_alpha(image, pict->componentAlpha);

    switch (pict->filter) {
    case PictFilterBilinear:
    case PictFilterGood:
        pixman_image_set_filter(image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        break;
    case PictFilterConvolution:
        pixman_image_set_filter(image, PIXMAN_FILTER_CONVOLUTION, pict->filter_params,
                                pict->filter_nparams);
        break;
    default:
        pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
        break;
    }

    pixman_image_set_source_clipping(image, TRUE);
    return image;
}

typedef void (*CompositeShapesFunc)(pixman_op_t op, pixman_image_t *src, pixman_image_t *dst,
                                    pixman_format_code_t mask_format, int x_src, int y_src,
                                    int x_dst, int y_dst, int n_shapes, const uint8_t *shapes);

void CompositeTraps(pixman_op_t op, pixman_image_t *src, pixman_image_t *dst,
                    pixman_format_code_t mask_format, int x_src, int y_src, int x_dst, int y_dst,
                    int n, const uint8_t *shapes)
{
    pixman_composite_trapezoids(op, src, dst, mask_format, x_src, y_src, x_dst, y_dst, n,
                                reinterpret_cast<const pixman_trapezoid_t *>(shapes));
}

void CompositeTris(pixman_op_t op, pixman_image_t *src, pixman_image_t *dst,
                   pixman_format_code_t mask_format, int x_src, int y_src, int x_dst, int y_dst,
                   int n, const uint8_t *shapes)
{
    pixman_composite_triangles(op, src, dst, mask_format, x_src, y_src, x_dst, y_dst, n,
                               reinterpret_cast<const pixman_triangle_t *>(shapes));
}

void fbShapes(CompositeShapesFunc composite, CARD8 op, PicturePtr pSrc, PicturePtr pDst,
              PictFormatPtr maskFormat, INT16 xSrc, INT16 ySrc, int nshapes, int shape_size,
              const uint8_t *shapes)
{
    if (nshapes <= 0)
        return;
    miCompositeSourceValidate(pSrc);
    int src_xoff, src_yoff, dst_xoff, dst_yoff;
    pixman_image_t *src = image_from_pict(pSrc, FALSE, &src_xoff, &src_yoff);
    pixman_image_t *dst = image_from_pict(pDst, TRUE, &dst_xoff, &dst_yoff);
    if (src && dst) {
        if (pDst->pCompositeClip)
            DamageRegionAppend(pDst->pDrawable, pDst->pCompositeClip);
        if (maskFormat) {
            pixman_format_code_t format;
            switch (PICT_FORMAT_A(maskFormat->format)) {
            case 1:
                format = PIXMAN_a1;
                break;
            case 4:
                format = PIXMAN_a4;
                break;
            default:
                format = PIXMAN_a8;
                break;
            }
            composite((pixman_op_t)op, src, dst, format, xSrc + src_xoff, ySrc + src_yoff, dst_xoff,
                      dst_yoff, nshapes, shapes);
        } else {
            pixman_format_code_t format = pDst->polyEdge == PolyEdgeSharp ? PIXMAN_a1 : PIXMAN_a8;
            for (int i = 0; i < nshapes; i++)
                composite((pixman_op_t)op, src, dst, format, xSrc + src_xoff, ySrc + src_yoff,
                          dst_xoff, dst_yoff, 1, shapes + (size_t)i * (size_t)shape_size);
        }
        DamageRegionProcessPending(pDst->pDrawable);
    }
    free_pixman_pict(pSrc, src);
    free_pixman_pict(pDst, dst);
}

}  // namespace

pixman_image_t *image_from_pict(PicturePtr pict, Bool has_clip, int *xoff, int *yoff)
{
    return ImageFromPict(pict, has_clip, xoff, yoff, FALSE);
}

void free_pixman_pict(PicturePtr, pixman_image_t *image)
{
    if (image)
        pixman_image_unref(image);
}

void fbComposite(CARD8 op, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst, INT16 xSrc,
                 INT16 ySrc, INT16 xMask, INT16 yMask, INT16 xDst, INT16 yDst, CARD16 width,
                 CARD16 height)
{
    miCompositeSourceValidate(pSrc);
    if (pMask)
        miCompositeSourceValidate(pMask);
    int src_xoff = 0, src_yoff = 0, msk_xoff = 0, msk_yoff = 0, dst_xoff = 0, dst_yoff = 0;
    pixman_image_t *src = image_from_pict(pSrc, FALSE, &src_xoff, &src_yoff);
    pixman_image_t *mask = image_from_pict(pMask, FALSE, &msk_xoff, &msk_yoff);
    pixman_image_t *dest = image_from_pict(pDst, TRUE, &dst_xoff, &dst_yoff);
    if (src && dest && (!pMask || mask))
        pixman_image_composite((pixman_op_t)op, src, mask, dest, (INT16)(xSrc + src_xoff),
                               (INT16)(ySrc + src_yoff), (INT16)(xMask + msk_xoff),
                               (INT16)(yMask + msk_yoff), (INT16)(xDst + dst_xoff),
                               (INT16)(yDst + dst_yoff), width, height);
    free_pixman_pict(pSrc, src);
    free_pixman_pict(pMask, mask);
    free_pixman_pict(pDst, dest);
}

void fbGlyphs(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
              INT16 ySrc, int nlist, GlyphListPtr list, GlyphPtr *glyphs)
{
    if (nlist <= 0)
        return;
    ScreenPtr pScreen = pDst->pDrawable->pScreen;
    miCompositeSourceValidate(pSrc);

    int n_glyphs = 0;
    for (int i = 0; i < nlist; i++)
        n_glyphs += list[i].len;
    if (!glyphCache && !(glyphCache = pixman_glyph_cache_create()))
        return;
    pixman_glyph_cache_freeze(glyphCache);

    pixman_glyph_t stackGlyphs[512];
    pixman_glyph_t *pglyphs = stackGlyphs;
    if (n_glyphs > 512) {
        pglyphs = static_cast<pixman_glyph_t *>(malloc(sizeof(pixman_glyph_t) * (size_t)n_glyphs));
        if (!pglyphs) {
            pixman_glyph_cache_thaw(glyphCache);
            return;
        }
    }

    pixman_image_t *srcImage = nullptr, *dstImage = nullptr;
    int x = 0, y = 0, n = 0, g = 0;
    bool ok = true;
    for (int l = 0; l < nlist && ok; l++) {
        x += list[l].xOff;
        y += list[l].yOff;
        for (int i = 0; i < list[l].len; i++, g++) {
            GlyphPtr glyph = glyphs[g];
            const void *entry = pixman_glyph_cache_lookup(glyphCache, glyph, nullptr);
            if (!entry) {
                PicturePtr pPicture = GetGlyphPicture(glyph, pScreen);
                if (pPicture) {
                    int xoff, yoff;
                    pixman_image_t *image = image_from_pict(pPicture, FALSE, &xoff, &yoff);
                    if (!image) {
                        ok = false;
                        break;
                    }
                    entry = pixman_glyph_cache_insert(glyphCache, glyph, nullptr, glyph->info.x,
                                                      glyph->info.y, image);
                    free_pixman_pict(pPicture, image);
                    if (!entry) {
                        ok = false;
                        break;
                    }
                }
            }
            if (entry) {
                pglyphs[n].x = x;
                pglyphs[n].y = y;
                pglyphs[n].glyph = entry;
                n++;
            }
            x += glyph->info.xOff;
            y += glyph->info.yOff;
        }
    }

    // Runs of glyphs without images (spaces) only move the pen.
    int src_xoff, src_yoff, dst_xoff, dst_yoff;
    if (ok && n > 0 && (srcImage = image_from_pict(pSrc, FALSE, &src_xoff, &src_yoff)) &&
        (dstImage = image_from_pict(pDst, TRUE, &dst_xoff, &dst_yoff))) {
        int xDst = list->xOff, yDst = list->yOff;
        if (maskFormat) {
            pixman_box32_t extents;
            pixman_glyph_get_extents(glyphCache, n, pglyphs, &extents);
            // The stored format code carries no pixel size: a mask of depth
            // 15 or 24 has 16- or 32-bit pixels.
            pixman_format_code_t format = (pixman_format_code_t)(
                maskFormat->format | (CARD32)BitsPerPixel(maskFormat->depth) << 24);
            pixman_composite_glyphs(
                (pixman_op_t)op, srcImage, dstImage, format, xSrc + src_xoff + extents.x1 - xDst,
                ySrc + src_yoff + extents.y1 - yDst, extents.x1, extents.y1, extents.x1 + dst_xoff,
                extents.y1 + dst_yoff, extents.x2 - extents.x1, extents.y2 - extents.y1, glyphCache,
                n, pglyphs);
        } else {
            pixman_composite_glyphs_no_mask((pixman_op_t)op, srcImage, dstImage,
                                            xSrc + src_xoff - xDst, ySrc + src_yoff - yDst,
                                            dst_xoff, dst_yoff, glyphCache, n, pglyphs);
        }
    }
    free_pixman_pict(pSrc, srcImage);
    free_pixman_pict(pDst, dstImage);
    pixman_glyph_cache_thaw(glyphCache);
    if (pglyphs != stackGlyphs)
        free(pglyphs);
}

void fbTrapezoids(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
                  INT16 ySrc, int ntrap, xTrapezoid *traps)
{
    if (ntrap <= 0)
        return;
    INT16 x = (INT16)(xSrc - pixman_fixed_to_int(traps[0].left.p1.x));
    INT16 y = (INT16)(ySrc - pixman_fixed_to_int(traps[0].left.p1.y));
    fbShapes(CompositeTraps, op, pSrc, pDst, maskFormat, x, y, ntrap, sizeof(xTrapezoid),
             reinterpret_cast<const uint8_t *>(traps));
}

void fbTriangles(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
                 INT16 ySrc, int ntri, xTriangle *tris)
{
    if (ntri <= 0)
        return;
    INT16 x = (INT16)(xSrc - pixman_fixed_to_int(tris[0].p1.x));
    INT16 y = (INT16)(ySrc - pixman_fixed_to_int(tris[0].p1.y));
    fbShapes(CompositeTris, op, pSrc, pDst, maskFormat, x, y, ntri, sizeof(xTriangle),
             reinterpret_cast<const uint8_t *>(tris));
}

void fbAddTraps(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntrap, xTrap *traps)
{
    int xoff, yoff;
    pixman_image_t *image = image_from_pict(pPicture, FALSE, &xoff, &yoff);
    if (!image)
        return;
    pixman_add_traps(image, (INT16)(xOff + xoff), (INT16)(yOff + yoff), ntrap,
                     reinterpret_cast<const pixman_trap_t *>(traps));
    free_pixman_pict(pPicture, image);
}

void fbAddTriangles(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntri, xTriangle *tris)
{
    int xoff, yoff;
    pixman_image_t *image = image_from_pict(pPicture, FALSE, &xoff, &yoff);
    if (!image)
        return;
    pixman_add_triangles(image, (INT16)(xOff + xoff), (INT16)(yOff + yoff), ntri,
                         reinterpret_cast<const pixman_triangle_t *>(tris));
    free_pixman_pict(pPicture, image);
}

void fbRasterizeTrapezoid(PicturePtr pPicture, xTrapezoid *trap, int xOff, int yOff)
{
    int xoff, yoff;
    pixman_image_t *image = image_from_pict(pPicture, FALSE, &xoff, &yoff);
    if (!image)
        return;
    pixman_rasterize_trapezoid(image, reinterpret_cast<const pixman_trapezoid_t *>(trap),
                               xOff + xoff, yOff + yoff);
    free_pixman_pict(pPicture, image);
}

void fbUnrealizeGlyph(ScreenPtr, GlyphPtr glyph)
{
    if (glyphCache)
        pixman_glyph_cache_remove(glyphCache, glyph, nullptr);
}

void fbDestroyGlyphCache(void)
{
    if (glyphCache) {
        pixman_glyph_cache_destroy(glyphCache);
        glyphCache = nullptr;
    }
}

Bool fbPictureInit(ScreenPtr pScreen, PictFormatPtr formats, int nformats)
{
    if (!miPictureInit(pScreen, formats, nformats))
        return FALSE;
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    ps->Composite = fbComposite;
    ps->Glyphs = fbGlyphs;
    ps->UnrealizeGlyph = fbUnrealizeGlyph;
    ps->CompositeRects = miCompositeRects;
    ps->RasterizeTrapezoid = fbRasterizeTrapezoid;
    ps->Trapezoids = fbTrapezoids;
    ps->AddTraps = fbAddTraps;
    ps->AddTriangles = fbAddTriangles;
    ps->Triangles = fbTriangles;
    return TRUE;
}
