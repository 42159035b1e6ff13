// The renderer's pixmaps: creation with the (cleared) pixels in the same
// block as the record, destruction by reference count, the region of a
// bitmap's set pixels, and the in-place replication of narrow tiles across a
// whole unit.
#include <cstring>

#include "fb/fb.h"
#include "regionstr.h"

PixmapPtr fbCreatePixmapBpp(ScreenPtr pScreen, int width, int height, int depth, int bpp,
                            unsigned usage_hint)
{
    // Negative sizes are refused with the oversized ones.
    if (width < 0 || height < 0 || bpp <= 0)
        return nullptr;
    size_t stride = (((size_t)width * (size_t)bpp + FB_MASK) >> FB_SHIFT) * sizeof(FbBits);
    if (stride > FB_MAX_PIXMAP_STRIDE || height > FB_MAX_PIXMAP_HEIGHT)
        return nullptr;
    size_t datasize = stride * (size_t)height;
    // The pixels start at the first 8-byte boundary after record and privates.
    size_t base = pScreen->totalPixmapSize;
    size_t adjust = (8 - (base & 7)) & 7;

    PixmapPtr pPixmap = AllocatePixmap(pScreen, datasize + adjust);
    if (!pPixmap)
        return nullptr;
    pPixmap->drawable.type = DRAWABLE_PIXMAP;
    pPixmap->drawable.c_class = 0;
    pPixmap->drawable.pScreen = pScreen;
    pPixmap->drawable.depth = (unsigned char)depth;
    pPixmap->drawable.bitsPerPixel = (unsigned char)bpp;
    pPixmap->drawable.id = 0;
    pPixmap->drawable.serialNumber = NextSerialNumber();
    pPixmap->drawable.x = 0;
    pPixmap->drawable.y = 0;
    pPixmap->drawable.width = (unsigned short)width;
    pPixmap->drawable.height = (unsigned short)height;
    pPixmap->devKind = (int)stride;
    pPixmap->refcnt = 1;
    pPixmap->devPrivate.ptr = (char *)pPixmap + base + adjust;
    pPixmap->master_pixmap = nullptr;
    pPixmap->screen_x = 0;
    pPixmap->screen_y = 0;
    pPixmap->usage_hint = usage_hint;
    // The pixels come cleared from AllocatePixmap.
    return pPixmap;
}

PixmapPtr fbCreatePixmap(ScreenPtr pScreen, int width, int height, int depth, unsigned usage_hint)
{
    if (depth < 1 || depth > 32)
        return nullptr;
    int bpp = BitsPerPixel(depth);
    if (bpp == 32 && depth <= 24)
        bpp = fbGetScreenPrivate(pScreen)->pix32bpp;
    return fbCreatePixmapBpp(pScreen, width, height, depth, bpp, usage_hint);
}

Bool fbDestroyPixmap(PixmapPtr pPixmap)
{
    if (--pPixmap->refcnt)
        return TRUE;
    FreePixmap(pPixmap);
    return TRUE;
}

namespace {

// Appends [x1, x2) x [y1, y2) unless it lies within the box added just
// before in the same band; FALSE when the region could not grow.
bool AddBox(RegionPtr reg, int x1, int y1, int x2, int y2)
{
    if (x1 >= x2 || y1 >= y2)
        return true;
    long n = reg->data->numRects;
    if (n) {
        BoxPtr last = RegionBox(reg, (int)n - 1);
        if (last->y1 == y1 && last->y2 == y2 && last->x1 <= x1 && last->x2 >= x2)
            return true;
    }
    if (n == reg->data->size && !RegionRectAlloc(reg, 1))
        return false;
    BoxPtr box = RegionTop(reg);
    box->x1 = (short)x1;
    box->y1 = (short)y1;
    box->x2 = (short)x2;
    box->y2 = (short)y2;
    reg->data->numRects++;
    if (x1 < reg->extents.x1)
        reg->extents.x1 = (short)x1;
    if (x2 > reg->extents.x2)
        reg->extents.x2 = (short)x2;
    return true;
}

}  // namespace

RegionPtr fbPixmapToRegion(PixmapPtr pPix)
{
    RegionPtr reg = RegionCreate(nullptr, 1);
    if (RegionNar(reg))
        return reg;
    if (pPix->drawable.bitsPerPixel != 1) {
        BUG_WARN(pPix->drawable.bitsPerPixel != 1);
        return reg;
    }
    if (!reg->data->size && !RegionRectAlloc(reg, 1))
        return reg;

    const int width = pPix->drawable.width;
    const int height = pPix->drawable.height;
    reg->extents.x1 = (short)(width - 1);
    reg->extents.x2 = 0;

    const char *rowStart = static_cast<const char *>(pPix->devPrivate.ptr);
    long prevStart = -1;  // first box of the band the previous row belongs to
    for (int h = 0; h < height; h++, rowStart += pPix->devKind) {
        long lineStart = reg->data->numRects;
        bool inBox = false;
        int rx1 = 0;
        for (int base = 0; base < width; base += FB_UNIT) {
            FbBits w;
            memcpy(&w, rowStart + (base >> 3), sizeof(w));
            int bits = width - base < FB_UNIT ? width - base : FB_UNIT;
            if (bits == FB_UNIT && ((!inBox && w == 0) || (inBox && w == ~(FbBits)0)))
                continue;
            for (int ib = 0; ib < bits; ib++) {
                bool set = (w >> ib) & 1;
                if (set && !inBox) {
                    rx1 = base + ib;
                    inBox = true;
                } else if (!set && inBox) {
                    if (!AddBox(reg, rx1, h, base + ib, h + 1))
                        return reg;
                    inBox = false;
                }
            }
        }
        if (inBox && !AddBox(reg, rx1, h, width, h + 1))
            return reg;

        // A row whose boxes repeat the previous row's grows that band.
        bool same = false;
        long count = reg->data->numRects - lineStart;
        if (prevStart >= 0 && count != 0 && lineStart - prevStart == count) {
            BoxPtr prev = RegionBox(reg, (int)prevStart);
            BoxPtr cur = RegionBox(reg, (int)lineStart);
            same = true;
            for (long i = 0; i < count && same; i++)
                same = prev[i].x1 == cur[i].x1 && prev[i].x2 == cur[i].x2;
            if (same) {
                for (long i = 0; i < count; i++)
                    prev[i].y2++;
                reg->data->numRects -= count;
            }
        }
        if (!same)
            prevStart = lineStart;
    }

    long n = reg->data->numRects;
    if (n == 0) {
        RegionUninit(reg);
        RegionNull(reg);
    } else {
        reg->extents.y1 = RegionBox(reg, 0)->y1;
        reg->extents.y2 = RegionBox(reg, (int)n - 1)->y2;
        if (n == 1) {
            RegionUninit(reg);
            reg->data = nullptr;
        }
    }
    return reg;
}

void fbPadPixmap(PixmapPtr pPixmap)
{
    int width = pPixmap->drawable.width * pPixmap->drawable.bitsPerPixel;
    if (width <= 0 || width >= FB_UNIT)
        return;
    FbBits mask = FbFullMask(width);
    char *row = static_cast<char *>(pPixmap->devPrivate.ptr);
    for (int h = 0; h < pPixmap->drawable.height; h++, row += pPixmap->devKind) {
        FbBits b;
        memcpy(&b, row, sizeof(b));
        b &= mask;
        for (int w = width; w < FB_UNIT; w <<= 1)
            b |= b << w;
        memcpy(row, &b, sizeof(b));
    }
}
