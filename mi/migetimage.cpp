// Image reads clipped to the drawable's backing pixmap, the rest zero.
#include "migetimage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <X11/X.h>

#include "windowstr.h"

miPixmapBounds miGetPixmapBounds(DrawablePtr pDraw)
{
    if (pDraw->type != DRAWABLE_WINDOW)
        return {0, 0, pDraw->width, pDraw->height};
    ScreenPtr pScreen = pDraw->pScreen;
    auto pWin = reinterpret_cast<WindowPtr>(pDraw);
    PixmapPtr pPix = nullptr;
    if (pScreen->GetWindowPixmap)
        pPix = pScreen->GetWindowPixmap(pWin);
    if (!pPix && pScreen->GetScreenPixmap)
        pPix = pScreen->GetScreenPixmap(pScreen);
    if (!pPix)
        return {0, 0, 0, 0};
    const long x1 = (long)pPix->screen_x - pDraw->x, y1 = (long)pPix->screen_y - pDraw->y;
    return {x1, y1, x1 + pPix->drawable.width, y1 + pPix->drawable.height};
}

namespace {

// The most scratch memory one clipped read takes (at least one row).
constexpr size_t kScratchBytes = 256 * 1024;

// ORs a row of nbits bits into dst starting at bit dstBit, the image's
// least significant bit first (the server's bit and byte order).
void OrBits(unsigned char *dst, long dstBit, const unsigned char *src, long nbits)
{
    const long nbytes = (nbits + 7) / 8;
    const int shift = (int)(dstBit & 7);
    unsigned char *d = dst + dstBit / 8;
    if (!shift) {
        for (long i = 0; i < nbytes; i++)
            d[i] |= src[i];
        return;
    }
    for (long i = 0; i < nbytes; i++) {
        const unsigned v = src[i];
        d[i] |= (unsigned char)(v << shift);
        // Bits past the row's end are zero in the source, so nothing is
        // written past the destination row.
        if (v >> (8 - shift))
            d[i + 1] |= (unsigned char)(v >> (8 - shift));
    }
}

}  // namespace

void miGetImageInsidePixmap(DrawablePtr pDraw, int x, int y, int w, int h, unsigned int format,
                            unsigned long planeMask, char *dst)
{
    if (w <= 0 || h <= 0)
        return;
    ScreenPtr pScreen = pDraw->pScreen;
    const miPixmapBounds b = miGetPixmapBounds(pDraw);
    const long cx1 = std::max<long>(x, b.x1), cy1 = std::max<long>(y, b.y1);
    const long cx2 = std::min<long>((long)x + w, b.x2), cy2 = std::min<long>((long)y + h, b.y2);
    if (cx1 == x && cy1 == y && cx2 == (long)x + w && cy2 == (long)y + h) {
        pScreen->GetImage(pDraw, x, y, w, h, format, planeMask, dst);
        return;
    }
    const int depth = format == XYPixmap ? 1 : pDraw->depth;
    const int bpp = format == XYPixmap ? 1 : pDraw->bitsPerPixel;
    const size_t pitch = (size_t)PixmapBytePad(w, depth);
    memset(dst, 0, pitch * (size_t)h);
    if (cx1 >= cx2 || cy1 >= cy2)
        return;
    const int cw = (int)(cx2 - cx1), ch = (int)(cy2 - cy1);
    char *first = dst + (size_t)(cy1 - y) * pitch;
    if (cw == w) {
        // Whole rows: straight into the image.
        pScreen->GetImage(pDraw, (int)cx1, (int)cy1, cw, ch, format, planeMask, first);
        return;
    }
    // Otherwise in bands of rows through a scratch buffer of bounded size.
    const size_t cpitch = (size_t)PixmapBytePad(cw, depth);
    const int band = (int)std::clamp<size_t>(kScratchBytes / cpitch, 1, (size_t)ch);
    auto *part = static_cast<unsigned char *>(malloc(cpitch * (size_t)band));
    if (!part)
        return;
    const long rowBits = (long)cw * bpp;
    for (int done = 0; done < ch; done += band) {
        const int n = std::min(band, ch - done);
        memset(part, 0, cpitch * (size_t)n);
        pScreen->GetImage(pDraw, (int)cx1, (int)cy1 + done, cw, n, format, planeMask,
                          reinterpret_cast<char *>(part));
        for (int row = 0; row < n; row++) {
            unsigned char *s = part + (size_t)row * cpitch;
            // Pad bits past the part's width are cleared, so that only its
            // pixels reach the image.
            if (rowBits & 7)
                s[rowBits / 8] &= (unsigned char)((1u << (rowBits & 7)) - 1);
            for (size_t k = (size_t)(rowBits + 7) / 8; k < cpitch; k++)
                s[k] = 0;
            OrBits(reinterpret_cast<unsigned char *>(first) + (size_t)(done + row) * pitch,
                   (cx1 - x) * bpp, s, rowBits);
        }
    }
    free(part);
}
