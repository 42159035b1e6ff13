// The renderer's RENDER back end: pictures become pixman images for the
// length of one call, and pixman composites, draws glyphs through its glyph
// cache and rasterises trapezoids and triangles. Masks cover at most the
// destination's clip, and every edge handed to pixman's rasteriser is first
// proven to fit its 32-bit arithmetic.
#include "fbpict.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "fb/fb.h"
#include "miext/damage/damage.h"
#include "render/mipict.h"

namespace {

// One cache for the whole process; made on the first glyph operation and
// destroyed when a screen closes.
pixman_glyph_cache_t *glyphCache;

// An image of an indexed picture gets the format's colour table.
void SetIndexedTable(PicturePtr pict, pixman_image_t *image)
{
    if (pict->pFormat && pict->pFormat->type == PictTypeIndexed && pict->pFormat->index.devPrivate)
        pixman_image_set_indexed(
            image, static_cast<const pixman_indexed_t *>(pict->pFormat->index.devPrivate));
}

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
    SetIndexedTable(pict, image);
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

// pixman's convolution finds each tap of a repeating source by stepping
// one period at a time from where the tap falls: over a small source far
// from its origin that costs the distance in periods, for every tap of
// every pixel. A request reads such a source through a copy of whole
// periods at least MinPeriod pixels wide and high, which repeats normally
// and shows the same pixels. An untransformed source also starts within its
// first period, so 512 pixels keep each search short; a transformed one
// can be sampled anywhere in 16 bits, which 2048 pixels cut to 16 steps.
int MinPeriod(PicturePtr pict) { return pict->transform ? 2048 : 512; }

// Whether pict is a drawable read through a convolution that repeats.
bool RepeatingConvolution(PicturePtr pict)
{
    return pict->pDrawable && pict->filter == PictFilterConvolution &&
           (pict->repeatType == RepeatNormal || pict->repeatType == RepeatReflect);
}

// Whether pict is a repeating convolution source that needs the copy.
bool NeedsWidePeriod(PicturePtr pict, pixman_image_t *image)
{
    return RepeatingConvolution(pict) && (pixman_image_get_width(image) < MinPeriod(pict) ||
                                          pixman_image_get_height(image) < MinPeriod(pict));
}

// The copy of whole periods (a reflection's period is twice the side); the
// image itself when it cannot be made or would hold more than budget
// pixels. An indexed source is copied as the colours it shows: a copy in
// its own format would go through the colour table's nearest match.
pixman_image_t *WidenPeriod(PicturePtr pict, pixman_image_t *image, int64_t budget)
{
    const bool reflect = pict->repeatType == RepeatReflect;
    const int least = MinPeriod(pict);
    const int k = reflect ? 2 : 1;
    const int pw = k * pixman_image_get_width(image), ph = k * pixman_image_get_height(image);
    auto side = [&](int period) {
        return period >= least ? period : period * ((least + period - 1) / period);
    };
    const int w = side(pw), h = side(ph);
    if ((int64_t)w * h > budget)
        return image;
    const bool indexed = pict->pFormat && pict->pFormat->type == PictTypeIndexed;
    pixman_image_t *wide = pixman_image_create_bits(
        indexed ? PIXMAN_a8r8g8b8 : pixman_image_get_format(image), w, h, nullptr, 0);
    if (!wide)
        return image;
    // One period, then what is there copied beside and then below itself:
    // pixman tiles a narrow source of fewer than 8 bits a pixel (or an
    // indexed one) a period at a time, seconds for a copy of one pixel wide.
    pixman_image_set_repeat(image, reflect ? PIXMAN_REPEAT_REFLECT : PIXMAN_REPEAT_NONE);
    pixman_image_composite32(PIXMAN_OP_SRC, image, nullptr, wide, 0, 0, 0, 0, 0, 0, pw, ph);
    for (int x = pw; x < w; x *= 2)
        pixman_image_composite32(PIXMAN_OP_SRC, wide, nullptr, wide, 0, 0, 0, 0, x, 0,
                                 std::min(x, w - x), ph);
    for (int y = ph; y < h; y *= 2)
        pixman_image_composite32(PIXMAN_OP_SRC, wide, nullptr, wide, 0, 0, 0, 0, 0, y, w,
                                 std::min(y, h - y));
    pixman_image_unref(image);
    return wide;
}

// One copy of whole periods for a request's source: eight million pixels,
// enough for a small source's copy at 2048 pixels either way.
constexpr int64_t kOneSourceCopy = int64_t{1} << 23;

// An untransformed repeating convolution source's origin moved within its
// first period: whole periods move nothing, and each tap's period search
// stays short (a reflection's period is twice the side).
void ReduceConvolutionOrigin(PicturePtr pSrc, pixman_image_t *src, int &x, int &y)
{
    if (!src || pSrc->transform || !RepeatingConvolution(pSrc))
        return;
    const int k = pSrc->repeatType == RepeatReflect ? 2 : 1;
    const int pw = k * pixman_image_get_width(src), ph = k * pixman_image_get_height(src);
    x = (x % pw + pw) % pw;
    y = (y % ph + ph) % ph;
}

// Whether |m20 x + m21 y + m22| stays below 2^31 for |x|, |y| up to 2^25,
// in the transform's 16.16 fixed point.
bool ProjectiveRowFits(const PictTransform &t)
{
    const int64_t a = std::llabs((int64_t)t.matrix[2][0]), b = std::llabs((int64_t)t.matrix[2][1]);
    const int64_t c = std::llabs((int64_t)t.matrix[2][2]);
    return ((a + b) << 25) + c < (int64_t{1} << 47);
}

// widenBudget: for a source or mask read through a repeating convolution,
// the most pixels its copy of whole periods may hold (0: none is made). A
// destination and an alpha map are drawn into, and never copied.
pixman_image_t *ImageFromPict(PicturePtr pict, Bool has_clip, int *xoff, int *yoff,
                              Bool is_alpha_map, int64_t widenBudget = 0)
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
    const bool widened =
        widenBudget > 0 && !has_clip && !is_alpha_map && NeedsWidePeriod(pict, image) &&
        (image = WidenPeriod(pict, image, widenBudget)) && !NeedsWidePeriod(pict, image);

    // pixman divides by a transformed point's homogeneous coordinate and
    // aborts when it passes 2^32: a source whose projective row could take
    // it there anywhere in reach (points up to 2^25 pixels out) is not made,
    // and draws nothing.
    if (pict->transform && !has_clip && !ProjectiveRowFits(*pict->transform)) {
        pixman_image_unref(image);
        return nullptr;
    }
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

    switch (widened ? RepeatNormal : pict->repeatType) {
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

// ---- Trapezoids proven for pixman's rasteriser ----
//
// pixman walks an edge in 32-bit 16.16 arithmetic. For the edge's top and
// bottom points (ordered by y) it takes dx = x_bot - x_top and dy = y_bot -
// y_top as 32-bit differences and divides them (a wrapped dy of -1 with dx of
// INT_MIN traps); it multiplies the quotient by a sub-row step of up to 65536
// (pixman's STEP_Y_BIG: 65536, 21846 and 4370 for 1, 4 and 8 bits per pixel);
// it multiplies the quotient by the rows from the edge's top to the first
// sample row; every x it then reaches lies between those at the first and last
// rows drawn (one unit either way), and the 1-bit rasteriser adds 32767 to an
// x before clamping it to the image. EdgeFits proves each of these values fits
// in 32 bits. An edge that does not fit is replaced, piece by piece of the rows
// it covers, by a line that samples the same x (pixman clamps x to the image,
// so anything left of -1 or right of the last pixel samples like a vertical
// line there), or, where even that needs a slope pixman cannot step, by one
// vertical edge per sample row.

struct Point64 {
    int64_t x, y;
};
struct Line64 {
    Point64 p1, p2;
};
// A trapezoid in the image's 16.16 coordinates, without 32-bit limits.
struct Shape64 {
    int64_t top, bottom;
    Line64 left, right;
};

constexpr int64_t kMax32 = INT32_MAX, kMin32 = INT32_MIN;

int64_t BigStep(int bpp) { return bpp == 1 ? 65536 : bpp == 4 ? 21846 : 4370; }

bool In32(int64_t v) { return v >= kMin32 && v <= kMax32; }

const Point64 &EdgeTop(const Line64 &l) { return l.p1.y <= l.p2.y ? l.p1 : l.p2; }
const Point64 &EdgeBottom(const Line64 &l) { return l.p1.y <= l.p2.y ? l.p2 : l.p1; }

int64_t Clamp64(__int128 v)
{
    constexpr int64_t kLimit = (int64_t)1 << 62;
    return (int64_t)(v < -kLimit ? -kLimit : v > kLimit ? kLimit : v);
}

// The x pixman's edge walker reaches at row y: pixman_edge_init followed by
// pixman_edge_step, in wide arithmetic.
int64_t EdgeX(const Line64 &l, int64_t y)
{
    const Point64 &t = EdgeTop(l), &b = EdgeBottom(l);
    const __int128 dx = (__int128)b.x - t.x, dy = (__int128)b.y - t.y, n = (__int128)y - t.y;
    if (dy == 0)
        return t.x;
    const __int128 q = (dx >= 0 ? dx : -dx) / dy, r = (dx >= 0 ? dx : -dx) % dy;
    const int sign = dx >= 0 ? 1 : -1;
    __int128 x = t.x + sign * n * q;
    const __int128 ne = (dx >= 0 ? -dy : 0) + n * r;
    if (n >= 0) {
        if (ne > 0)
            x += sign * ((ne + dy - 1) / dy);
    } else if (ne <= -dy) {
        x -= sign * (-ne / dy);
    }
    return Clamp64(x);
}

// The line's exact x at row y, rounded down.
int64_t ExactX(const Line64 &l, int64_t y)
{
    const Point64 &t = EdgeTop(l), &b = EdgeBottom(l);
    const __int128 dx = (__int128)b.x - t.x, dy = (__int128)b.y - t.y;
    if (dy == 0)
        return t.x;
    const __int128 num = ((__int128)y - t.y) * dx;
    __int128 q = num / dy;
    if ((num % dy != 0) && (num < 0))
        q -= 1;
    return Clamp64(t.x + q);
}

// The row at which the line meets x = X (none for a vertical line).
bool CrossY(const Line64 &l, int64_t X, int64_t *y)
{
    const Point64 &t = EdgeTop(l), &b = EdgeBottom(l);
    const __int128 dx = (__int128)b.x - t.x, dy = (__int128)b.y - t.y;
    if (dx == 0)
        return false;
    *y = Clamp64(t.y + ((__int128)X - t.x) * dy / dx);
    return true;
}

// Whether pixman can walk the edge over rows a..b (0 <= a < b < 2^31) with
// every intermediate value in 32 bits.
bool EdgeFits(const Line64 &l, int64_t a, int64_t b, int bpp)
{
    const Point64 &t = EdgeTop(l), &bt = EdgeBottom(l);
    if (!In32(t.x) || !In32(t.y) || !In32(bt.x) || !In32(bt.y))
        return false;
    const int64_t dx = bt.x - t.x, dy = bt.y - t.y;
    if (dy <= 0 || dy > kMax32 || dx < -kMax32 || dx > kMax32)
        return false;
    // The quotient times a sub-row step, plus the carried remainder.
    const int64_t q = (dx < 0 ? -dx : dx) / dy;
    if ((q + 1) * BigStep(bpp) > kMax32)
        return false;
    // The first step runs from the edge's top to the first sample row, at
    // most one row below a.
    const int64_t n1 = a - t.y, n2 = a + 65536 - t.y;
    if (!In32(n1) || !In32(n2) || q * std::max(n1 < 0 ? -n1 : n1, n2 < 0 ? -n2 : n2) > kMax32)
        return false;
    const int64_t lo = kMin32 + 65536, hi = kMax32 - 65536;
    const int64_t xa = EdgeX(l, a), xb = EdgeX(l, b);
    return xa >= lo && xa <= hi && xb >= lo && xb <= hi;
}

void EmitTrap(pixman_image_t *image, int64_t top, int64_t bottom, const Line64 &l, const Line64 &r)
{
    pixman_trapezoid_t t = {
        (pixman_fixed_t)top,
        (pixman_fixed_t)bottom,
        {{(pixman_fixed_t)l.p1.x, (pixman_fixed_t)l.p1.y},
         {(pixman_fixed_t)l.p2.x, (pixman_fixed_t)l.p2.y}},
        {{(pixman_fixed_t)r.p1.x, (pixman_fixed_t)r.p1.y},
         {(pixman_fixed_t)r.p2.x, (pixman_fixed_t)r.p2.y}},
    };
    pixman_rasterize_trapezoid(image, &t, 0, 0);
}

Line64 Vertical(int64_t x, int64_t a, int64_t b) { return {{x, a}, {x, b}}; }

// One vertical edge pair per sample row of a..b.
void EmitRows(pixman_image_t *image, int bpp, int64_t a, int64_t b, const Line64 &l,
              const Line64 &r, int64_t xl, int64_t xr)
{
    for (int64_t s = pixman_sample_ceil_y((pixman_fixed_t)a, bpp); s <= b;) {
        const int64_t lx = std::clamp(EdgeX(l, s), xl, xr), rx = std::clamp(EdgeX(r, s), xl, xr);
        EmitTrap(image, s, s + 1, Vertical(lx, s, s + 1), Vertical(rx, s, s + 1));
        const int64_t next = pixman_sample_ceil_y((pixman_fixed_t)(s + 1), bpp);
        if (next <= s)
            break;
        s = next;
    }
}

// The edge over rows a..b as pixman samples it: vertical beyond the image's
// sides, else the line through its points at a and b.
Line64 EdgeOver(const Line64 &l, int64_t a, int64_t b, int64_t xl, int64_t xr)
{
    const int64_t xa = ExactX(l, a), xb = ExactX(l, b);
    if (xa <= xl && xb <= xl)
        return Vertical(xl, a, b);
    if (xa >= xr && xb >= xr)
        return Vertical(xr, a, b);
    return {{xa, a}, {xb, b}};
}

// Adds the coverage of s to an alpha image of 1, 4 or 8 bits per pixel, as
// pixman_rasterize_trapezoid does, with every value pixman sees proven.
void RasterizeShape(pixman_image_t *image, const Shape64 &s)
{
    const int bpp = PIXMAN_FORMAT_BPP(pixman_image_get_format(image));
    const int64_t width = pixman_image_get_width(image), height = pixman_image_get_height(image);
    const int64_t xl = -65536, xr = (width << 16) - 1;
    // pixman's own clamp of the rows to the image.
    const int64_t a = std::max<int64_t>(s.top, 0);
    const int64_t b = std::min<int64_t>(s.bottom, (height << 16) - 1);
    if (a >= b)
        return;
    if (EdgeFits(s.left, a, b, bpp) && EdgeFits(s.right, a, b, bpp)) {
        EmitTrap(image, a, b, s.left, s.right);
        return;
    }
    int64_t cuts[4];
    int ncuts = 0;
    for (const Line64 *l : {&s.left, &s.right})
        for (int64_t X : {xl, xr}) {
            int64_t y;
            if (CrossY(*l, X, &y) && y > a && y < b)
                cuts[ncuts++] = y;
        }
    // At most four cuts: an insertion sort.
    for (int i = 1; i < ncuts; i++)
        for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; j--)
            std::swap(cuts[j - 1], cuts[j]);
    int64_t lo = a;
    for (int i = 0; i <= ncuts; i++) {
        const int64_t hi = i < ncuts ? cuts[i] : b;
        if (hi < lo)
            continue;
        const Line64 l = EdgeOver(s.left, lo, hi, xl, xr), r = EdgeOver(s.right, lo, hi, xl, xr);
        if (hi - lo >= 2 && EdgeFits(l, lo, hi, bpp) && EdgeFits(r, lo, hi, bpp))
            EmitTrap(image, lo, hi, l, r);
        else
            EmitRows(image, bpp, lo, hi, s.left, s.right, xl, xr);
        lo = hi + 1;
    }
}

bool Rasterizable(pixman_format_code_t format)
{
    const int bpp = PIXMAN_FORMAT_BPP(format);
    return PIXMAN_FORMAT_TYPE(format) == PIXMAN_TYPE_A && (bpp == 1 || bpp == 4 || bpp == 8);
}

Line64 Moved(const xLineFixed &l, int64_t dx, int64_t dy)
{
    return {{l.p1.x + dx, l.p1.y + dy}, {l.p2.x + dx, l.p2.y + dy}};
}

bool TrapezoidValid(const xTrapezoid &t)
{
    return t.left.p1.y != t.left.p2.y && t.right.p1.y != t.right.p2.y && t.bottom > t.top;
}

// pixman's triangle_to_trapezoids, with the orientation test in wide
// arithmetic.
void TriangleToTrapezoids(const xTriangle &tri, xTrapezoid *traps)
{
    auto greaterY = [](const xPointFixed *p, const xPointFixed *q) {
        return p->y == q->y ? p->x > q->x : p->y > q->y;
    };
    const xPointFixed *top = &tri.p1, *left = &tri.p2, *right = &tri.p3;
    if (greaterY(top, left))
        std::swap(top, left);
    if (greaterY(top, right))
        std::swap(top, right);
    const int64_t adx = (int64_t)right->x - top->x, ady = (int64_t)right->y - top->y;
    const int64_t bdx = (int64_t)left->x - top->x, bdy = (int64_t)left->y - top->y;
    if ((__int128)bdy * adx - (__int128)ady * bdx < 0)
        std::swap(left, right);
    traps[0].top = top->y;
    traps[0].left = {*top, *left};
    traps[0].right = {*top, *right};
    traps[0].bottom = std::min(right->y, left->y);
    traps[1] = traps[0];
    if (right->y < left->y) {
        traps[1].top = right->y;
        traps[1].bottom = left->y;
        traps[1].right = {*right, *left};
    } else {
        traps[1].top = left->y;
        traps[1].bottom = right->y;
        traps[1].left = {*left, *right};
    }
}

struct Box64 {
    int64_t x1, y1, x2, y2;
};

int64_t FixedFloor(int64_t f) { return f >> 16; }
int64_t FixedCeil(int64_t f) { return (f + 0xffff) >> 16; }

// Composites src through a mask of the trapezoids into dst, as
// pixman_composite_trapezoids does, with the mask limited to clip (image
// coordinates); the trapezoids are in picture coordinates, (xoff, yoff) away.
void CompositeTrapsClipped(CARD8 op, pixman_image_t *src, pixman_image_t *dst,
                           pixman_format_code_t format, int x_src, int y_src, int xoff, int yoff,
                           const Box64 &clip, const xTrapezoid *traps, int n)
{
    Box64 box = clip;
    if (ZeroSourceKeepsDestination(op)) {
        Box64 ext = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
        for (int i = 0; i < n; i++) {
            const xTrapezoid &t = traps[i];
            if (!TrapezoidValid(t))
                continue;
            ext.y1 = std::min(ext.y1, FixedFloor(t.top));
            ext.y2 = std::max(ext.y2, FixedCeil(t.bottom));
            for (xFixed x : {t.left.p1.x, t.left.p2.x, t.right.p1.x, t.right.p2.x}) {
                ext.x1 = std::min(ext.x1, FixedFloor(x));
                ext.x2 = std::max(ext.x2, FixedCeil(x));
            }
        }
        if (ext.x1 >= ext.x2 || ext.y1 >= ext.y2)
            return;
        box = {std::max(clip.x1, ext.x1 + xoff), std::max(clip.y1, ext.y1 + yoff),
               std::min(clip.x2, ext.x2 + xoff), std::min(clip.y2, ext.y2 + yoff)};
    }
    if (box.x1 >= box.x2 || box.y1 >= box.y2)
        return;
    const int w = (int)(box.x2 - box.x1), h = (int)(box.y2 - box.y1);
    pixman_image_t *mask = pixman_image_create_bits(format, w, h, nullptr, -1);
    if (!mask)
        return;
    const int64_t dx = (xoff - box.x1) * 65536, dy = (yoff - box.y1) * 65536;
    for (int i = 0; i < n; i++) {
        const xTrapezoid &t = traps[i];
        if (TrapezoidValid(t))
            RasterizeShape(
                mask, {t.top + dy, t.bottom + dy, Moved(t.left, dx, dy), Moved(t.right, dx, dy)});
    }
    pixman_image_composite32((pixman_op_t)op, src, mask, dst, (int)(x_src + box.x1 - xoff),
                             (int)(y_src + box.y1 - yoff), 0, 0, (int)box.x1, (int)box.y1, w, h);
    pixman_image_unref(mask);
}

// The destination's composite clip in image coordinates, limited to the
// image; the offsets turn picture coordinates into image coordinates.
Box64 ClipBox(PicturePtr pDst, pixman_image_t *dst, int xoff, int yoff)
{
    Box64 box = {0, 0, pixman_image_get_width(dst), pixman_image_get_height(dst)};
    if (!pDst->pCompositeClip || !RegionNotEmpty(pDst->pCompositeClip))
        return {0, 0, 0, 0};
    const BoxRec *e = RegionExtents(pDst->pCompositeClip);
    const int64_t dx = xoff - pDst->pDrawable->x, dy = yoff - pDst->pDrawable->y;
    return {std::max<int64_t>(box.x1, e->x1 + dx), std::max<int64_t>(box.y1, e->y1 + dy),
            std::min<int64_t>(box.x2, e->x2 + dx), std::min<int64_t>(box.y2, e->y2 + dy)};
}

// Trapezoids (triangles arrive as two each, a group per shape) composited
// through masks no larger than the destination's clip.
void fbShapes(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
              INT16 ySrc, int ntraps, int group, const xTrapezoid *traps)
{
    if (ntraps <= 0)
        return;
    miCompositeSourceValidate(pSrc);
    int src_xoff, src_yoff, dst_xoff, dst_yoff;
    pixman_image_t *src = ImageFromPict(pSrc, FALSE, &src_xoff, &src_yoff, FALSE, kOneSourceCopy);
    pixman_image_t *dst = image_from_pict(pDst, TRUE, &dst_xoff, &dst_yoff);
    if (src && dst) {
        if (pDst->pCompositeClip)
            DamageRegionAppend(pDst->pDrawable, pDst->pCompositeClip);
        const Box64 clip = ClipBox(pDst, dst, dst_xoff, dst_yoff);
        int x_src = xSrc + src_xoff, y_src = ySrc + src_yoff;
        ReduceConvolutionOrigin(pSrc, src, x_src, y_src);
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
            CompositeTrapsClipped(op, src, dst, format, x_src, y_src, dst_xoff, dst_yoff, clip,
                                  traps, ntraps);
        } else {
            pixman_format_code_t format = pDst->polyEdge == PolyEdgeSharp ? PIXMAN_a1 : PIXMAN_a8;
            for (int i = 0; i + group <= ntraps; i += group)
                CompositeTrapsClipped(op, src, dst, format, x_src, y_src, dst_xoff, dst_yoff, clip,
                                      traps + i, group);
        }
        DamageRegionProcessPending(pDst->pDrawable);
    }
    free_pixman_pict(pSrc, src);
    free_pixman_pict(pDst, dst);
}

// Rasterises trapezoids straight into a picture of an alpha format, moved by
// (xOff, yOff) pixels.
template <class Each>
void RasterizeInto(PicturePtr pPicture, int64_t xOff, int64_t yOff, Each each)
{
    if (!Rasterizable((pixman_format_code_t)pPicture->format))
        return;
    int xoff, yoff;
    pixman_image_t *image = image_from_pict(pPicture, FALSE, &xoff, &yoff);
    if (!image)
        return;
    each(image, (xOff + xoff) * 65536, (yOff + yoff) * 65536);
    free_pixman_pict(pPicture, image);
}

// A glyph position for pixman: a pen beyond +-2^24 is far outside any
// picture, and the glyph's extents from there still fit in 32 bits.
int ClampPen(int64_t v)
{
    constexpr int64_t kLimit = (int64_t)1 << 24;
    return (int)std::clamp(v, -kLimit, kLimit);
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

namespace {

// Whether two images are over the same pixels (a picture composited onto
// itself, or two windows of one screen).
bool SharesPixels(pixman_image_t *a, pixman_image_t *b)
{
    return pixman_image_get_data(a) && pixman_image_get_data(a) == pixman_image_get_data(b);
}

// Whether each drawn pixel reads one source pixel at its own position: no
// transform, no filter reading neighbours, no alpha map.
bool ReadsPointwise(PicturePtr pSrc)
{
    return pSrc->pDrawable && !pSrc->transform && !pSrc->alphaMap &&
           pSrc->filter != PictFilterConvolution && pSrc->filter != PictFilterBilinear &&
           pSrc->filter != PictFilterGood && pSrc->filter != PictFilterBest;
}

// pixman copies rows of a source that shares its pixels with the
// destination by memcpy, whose areas must not overlap. The source's part
// under drawn (the composite's rectangle inside the destination's clip,
// drawn from (dx, dy)) is read from a copy instead; (*sx, *sy) then name
// that copy. The image itself when nothing is drawn or no copy can be made.
pixman_image_t *CopyOfSampled(PicturePtr pSrc, pixman_image_t *src, const Box64 &drawn, int *sx,
                              int *sy, int dx, int dy)
{
    if (drawn.x1 >= drawn.x2 || drawn.y1 >= drawn.y2)
        return src;
    const int64_t x1 = drawn.x1, y1 = drawn.y1;
    const int w = (int)(drawn.x2 - x1), h = (int)(drawn.y2 - y1);
    pixman_image_t *copy = pixman_image_create_bits(pixman_image_get_format(src), w, h, nullptr, 0);
    if (!copy)
        return src;
    SetIndexedTable(pSrc, copy);
    // The source position of the copy's corner; the source's repeat is
    // applied while copying.
    const int cx = (int)(*sx + (x1 - dx)), cy = (int)(*sy + (y1 - dy));
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, copy, cx, cy, 0, 0, 0, 0, w, h);
    pixman_image_unref(src);
    *sx = (int)(*sx - cx);
    *sy = (int)(*sy - cy);
    return copy;
}

}  // namespace

void fbComposite(CARD8 op, PicturePtr pSrc, PicturePtr pMask, PicturePtr pDst, INT16 xSrc,
                 INT16 ySrc, INT16 xMask, INT16 yMask, INT16 xDst, INT16 yDst, CARD16 width,
                 CARD16 height)
{
    miCompositeSourceValidate(pSrc);
    if (pMask)
        miCompositeSourceValidate(pMask);
    int src_xoff = 0, src_yoff = 0, msk_xoff = 0, msk_yoff = 0, dst_xoff = 0, dst_yoff = 0;
    pixman_image_t *dest = image_from_pict(pDst, TRUE, &dst_xoff, &dst_yoff);
    const int dx = (INT16)(xDst + dst_xoff), dy = (INT16)(yDst + dst_yoff);
    // What the composite draws: its rectangle inside the clip.
    Box64 drawn = {0, 0, 0, 0};
    if (dest) {
        const Box64 clip = ClipBox(pDst, dest, dst_xoff, dst_yoff);
        drawn = {std::max<int64_t>(dx, clip.x1), std::max<int64_t>(dy, clip.y1),
                 std::min<int64_t>((int64_t)dx + width, clip.x2),
                 std::min<int64_t>((int64_t)dy + height, clip.y2)};
    }
    // A repeating convolution source is copied for a composite of 4096
    // pixels or more inside the clip, once, into at most eight million
    // pixels: composites of a glyph each make none.
    const int64_t drawnArea = drawn.x1 < drawn.x2 && drawn.y1 < drawn.y2
                                  ? (drawn.x2 - drawn.x1) * (drawn.y2 - drawn.y1)
                                  : 0;
    const int64_t budget = drawnArea >= 4096 ? kOneSourceCopy : 0;
    pixman_image_t *src = ImageFromPict(pSrc, FALSE, &src_xoff, &src_yoff, FALSE, budget);
    pixman_image_t *mask =
        pMask ? ImageFromPict(pMask, FALSE, &msk_xoff, &msk_yoff, FALSE, budget) : nullptr;
    int sx = (INT16)(xSrc + src_xoff), sy = (INT16)(ySrc + src_yoff);
    ReduceConvolutionOrigin(pSrc, src, sx, sy);
    if (src && dest && SharesPixels(src, dest) && ReadsPointwise(pSrc))
        src = CopyOfSampled(pSrc, src, drawn, &sx, &sy, dx, dy);
    if (src && dest && (!pMask || mask))
        pixman_image_composite32((pixman_op_t)op, src, mask, dest, sx, sy,
                                 (INT16)(xMask + msk_xoff), (INT16)(yMask + msk_yoff), dx, dy,
                                 width, height);
    free_pixman_pict(pSrc, src);
    free_pixman_pict(pMask, mask);
    free_pixman_pict(pDst, dest);
}

void fbGlyphs(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
              INT16 ySrc, int nlist, GlyphListPtr list, GlyphPtr *glyphs)
{
    if (nlist <= 0)
        return;
    // pixman builds the glyph mask itself and gives it no colour table, so a
    // mask of an indexed format would be read and written through a null
    // palette. Such a mask is made as a picture of its format instead, which
    // carries the format's table.
    if (maskFormat && maskFormat->type != PictTypeDirect) {
        miGlyphs(op, pSrc, pDst, maskFormat, xSrc, ySrc, nlist, list, glyphs);
        return;
    }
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
    // The pen in 64 bits: 65,540 advances of 32767 pass INT_MAX.
    int64_t x = 0, y = 0;
    int n = 0, g = 0;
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
                pglyphs[n].x = ClampPen(x);
                pglyphs[n].y = ClampPen(y);
                pglyphs[n].glyph = entry;
                n++;
            }
            x += glyph->info.xOff;
            y += glyph->info.yOff;
        }
    }

    // Runs of glyphs without images (spaces) only move the pen.
    int src_xoff, src_yoff, dst_xoff, dst_yoff;
    if (ok && n > 0 &&
        (srcImage = ImageFromPict(pSrc, FALSE, &src_xoff, &src_yoff, FALSE, kOneSourceCopy)) &&
        (dstImage = image_from_pict(pDst, TRUE, &dst_xoff, &dst_yoff))) {
        int xDst = list->xOff, yDst = list->yOff;
        // What the run can change: its extents cut to the destination's
        // clip (image coordinates).
        pixman_box32_t extents;
        pixman_glyph_get_extents(glyphCache, n, pglyphs, &extents);
        const Box64 clip = ClipBox(pDst, dstImage, dst_xoff, dst_yoff);
        const Box64 box = {std::max<int64_t>(extents.x1 + dst_xoff, clip.x1),
                           std::max<int64_t>(extents.y1 + dst_yoff, clip.y1),
                           std::min<int64_t>(extents.x2 + dst_xoff, clip.x2),
                           std::min<int64_t>(extents.y2 + dst_yoff, clip.y2)};
        // The source's image position of the box's corner, computed in 64
        // bits and moved inside 16 bits where it reads the same pixels.
        const int64_t srcX = (int64_t)xSrc + src_xoff - xDst + box.x1 - dst_xoff;
        const int64_t srcY = (int64_t)ySrc + src_yoff - yDst + box.y1 - dst_yoff;
        const int64_t srcWidth = pSrc->pDrawable ? pixman_image_get_width(srcImage) : 0;
        const int64_t srcHeight = pSrc->pDrawable ? pixman_image_get_height(srcImage) : 0;
        int sx, sy;
        const bool exactX = GlyphSourcePosition(pSrc, srcX, box.x2 - box.x1, srcWidth, &sx);
        const bool exactY = GlyphSourcePosition(pSrc, srcY, box.y2 - box.y1, srcHeight, &sy);
        if (box.x1 >= box.x2 || box.y1 >= box.y2) {
            // Nothing of the run lies inside the clip.
        } else if (maskFormat) {
            // The stored format code carries no pixel size: a mask of depth
            // 15 or 24 has 16- or 32-bit pixels.
            pixman_format_code_t format =
                (pixman_format_code_t)(maskFormat->format | (CARD32)BitsPerPixel(maskFormat->depth)
                                                                << 24);
            // The mask covers no more than the destination's clip can show.
            const int mx = (int)(box.x1 - dst_xoff), my = (int)(box.y1 - dst_yoff);
            pixman_composite_glyphs((pixman_op_t)op, srcImage, dstImage, format, sx, sy, mx, my,
                                    (int)box.x1, (int)box.y1, (int)(box.x2 - box.x1),
                                    (int)(box.y2 - box.y1), glyphCache, n, pglyphs);
        } else {
            // Every glyph reads the source at one offset from its
            // destination; a position that could not be moved exactly is
            // left as it was.
            const int64_t ox = exactX ? sx - box.x1 : (int64_t)xSrc + src_xoff - xDst - dst_xoff;
            const int64_t oy = exactY ? sy - box.y1 : (int64_t)ySrc + src_yoff - yDst - dst_yoff;
            pixman_composite_glyphs_no_mask((pixman_op_t)op, srcImage, dstImage,
                                            (int32_t)(ox + dst_xoff), (int32_t)(oy + dst_yoff),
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
    fbShapes(op, pSrc, pDst, maskFormat, x, y, ntrap, 1, traps);
}

void fbTriangles(CARD8 op, PicturePtr pSrc, PicturePtr pDst, PictFormatPtr maskFormat, INT16 xSrc,
                 INT16 ySrc, int ntri, xTriangle *tris)
{
    if (ntri <= 0)
        return;
    auto *traps = static_cast<xTrapezoid *>(malloc((size_t)ntri * 2 * sizeof(xTrapezoid)));
    if (!traps)
        return;
    for (int i = 0; i < ntri; i++)
        TriangleToTrapezoids(tris[i], traps + 2 * i);
    INT16 x = (INT16)(xSrc - pixman_fixed_to_int(tris[0].p1.x));
    INT16 y = (INT16)(ySrc - pixman_fixed_to_int(tris[0].p1.y));
    fbShapes(op, pSrc, pDst, maskFormat, x, y, ntri * 2, 2, traps);
    free(traps);
}

void fbAddTraps(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntrap, xTrap *traps)
{
    RasterizeInto(pPicture, xOff, yOff, [&](pixman_image_t *image, int64_t dx, int64_t dy) {
        const int bpp = PIXMAN_FORMAT_BPP(pixman_image_get_format(image));
        const int64_t xr = ((int64_t)pixman_image_get_width(image) << 16) - 1;
        const int64_t last = ((int64_t)pixman_image_get_height(image) << 16) - 1;
        for (int i = 0; i < ntrap; i++) {
            const xTrap &t = traps[i];
            const int64_t top = t.top.y + dy, bot = t.bot.y + dy;
            if (top == bot) {
                // A trap of no height still covers its sample row, if it lies on one.
                if (top >= 0 && top <= last &&
                    pixman_sample_ceil_y((pixman_fixed_t)top, bpp) == top) {
                    const int64_t l = std::clamp<int64_t>(t.top.l + dx, -65536, xr);
                    const int64_t r = std::clamp<int64_t>(t.top.r + dx, -65536, xr);
                    EmitTrap(image, top, top + 1, Vertical(l, top, top + 1),
                             Vertical(r, top, top + 1));
                }
                continue;
            }
            if (bot < top)
                continue;
            RasterizeShape(image, {top,
                                   bot,
                                   {{t.top.l + dx, top}, {t.bot.l + dx, bot}},
                                   {{t.top.r + dx, top}, {t.bot.r + dx, bot}}});
        }
    });
}

void fbAddTriangles(PicturePtr pPicture, INT16 xOff, INT16 yOff, int ntri, xTriangle *tris)
{
    RasterizeInto(pPicture, xOff, yOff, [&](pixman_image_t *image, int64_t dx, int64_t dy) {
        for (int i = 0; i < ntri; i++) {
            xTrapezoid traps[2];
            TriangleToTrapezoids(tris[i], traps);
            for (const xTrapezoid &t : traps)
                if (TrapezoidValid(t))
                    RasterizeShape(image, {t.top + dy, t.bottom + dy, Moved(t.left, dx, dy),
                                           Moved(t.right, dx, dy)});
        }
    });
}

void fbRasterizeTrapezoid(PicturePtr pPicture, xTrapezoid *trap, int xOff, int yOff)
{
    RasterizeInto(pPicture, xOff, yOff, [&](pixman_image_t *image, int64_t dx, int64_t dy) {
        if (TrapezoidValid(*trap))
            RasterizeShape(image, {trap->top + dy, trap->bottom + dy, Moved(trap->left, dx, dy),
                                   Moved(trap->right, dx, dy)});
    });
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
