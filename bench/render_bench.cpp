// Picture compositing through the server's path (CompositePicture, the
// damage wrap and the pixman back end, which wraps the pictures in pixman
// images for every call) beside pixman_image_composite called directly on
// the same buffers, for an a8r8g8b8 source Over an x8r8g8b8 destination of
// 500x500 and 10x10; and glyph runs of 80 glyphs of 10x10, glyphs per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_picture.h"
#include "bench_support.h"
#include "fb/fbpict.h"
#include "miext/damage/damage.h"
#include "render/picturestr.h"

namespace {

using bench::PictureScreen;

void BM_CompositeOverServer(benchmark::State &state)
{
    int n = (int)state.range(0);
    PictureScreen screen;
    PicturePtr src = screen.Picture(32, n, n, 0x80402010);
    PicturePtr dst = screen.Picture(24, n, n, 0x00808080);
    for (auto _ : state) {
        CompositePicture(PictOpOver, src, nullptr, dst, 0, 0, 0, 0, 0, 0, (CARD16)n, (CARD16)n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    FreePicture(src, 0);
    FreePicture(dst, 0);
}
BENCHMARK(BM_CompositeOverServer)->Arg(500)->Arg(10);

void BM_CompositeOverPixman(benchmark::State &state)
{
    int n = (int)state.range(0);
    PictureScreen screen;
    PicturePtr src = screen.Picture(32, n, n, 0x80402010);
    PicturePtr dst = screen.Picture(24, n, n, 0x00808080);
    auto image = [](PicturePtr p, pixman_format_code_t format) {
        auto *pix = reinterpret_cast<PixmapPtr>(p->pDrawable);
        return pixman_image_create_bits(format, pix->drawable.width, pix->drawable.height,
                                        static_cast<uint32_t *>(pix->devPrivate.ptr), pix->devKind);
    };
    pixman_image_t *s = image(src, PIXMAN_a8r8g8b8), *d = image(dst, PIXMAN_x8r8g8b8);
    for (auto _ : state) {
        pixman_image_composite(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, (uint16_t)n,
                               (uint16_t)n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    pixman_image_unref(s);
    pixman_image_unref(d);
    FreePicture(src, 0);
    FreePicture(dst, 0);
}
BENCHMARK(BM_CompositeOverPixman)->Arg(500)->Arg(10);

void BM_Glyphs80(benchmark::State &state)
{
    PictureScreen screen;
    ScreenPtr pScreen = screen.pScreen;
    PictFormatPtr a8 = PictureMatchFormat(pScreen, 8, 0x08018000);
    GlyphSetPtr set = AllocateGlyphSet(GlyphFormat8, a8);
    ResizeGlyphSet(set, 80);
    std::vector<GlyphPtr> glyphs;
    for (int i = 0; i < 80; i++) {
        xGlyphInfo gi = {10, 10, 0, 8, 10, 0};
        std::vector<uint8_t> bits(12 * 10, (uint8_t)(i * 3 + 1));
        GlyphPtr g = AllocateGlyph(&gi, GlyphFormat8);
        HashGlyph(&gi, bits.data(), bits.size(), g->sha1);
        PixmapPtr pPixmap = pScreen->CreatePixmap(pScreen, 10, 10, 8, 0);
        for (int y = 0; y < 10; y++)
            memset(static_cast<uint8_t *>(pPixmap->devPrivate.ptr) + (size_t)y * pPixmap->devKind,
                   i * 3 + 1, 10);
        int error;
        PicturePtr p = CreatePicture(0, &pPixmap->drawable, a8, 0, nullptr, serverClient, &error);
        pScreen->DestroyPixmap(pPixmap);
        SetGlyphPicture(g, pScreen, p);
        AddGlyph(set, g, (Glyph)i);
        glyphs.push_back(FindGlyph(set, (Glyph)i));
    }
    PicturePtr dst = screen.Picture(24, 820, 20, 0);
    xRenderColor black = {0, 0, 0, 0xffff};
    int error;
    PicturePtr src = CreateSolidPicture(0, &black, &error);
    GlyphListRec list = {5, 12, 80, a8};
    for (auto _ : state) {
        CompositeGlyphs(PictOpOver, src, dst, a8, 0, 0, 1, &list, glyphs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 80);
    FreePicture(src, 0);
    FreePicture(dst, 0);
    FreeGlyphSet(set, 0);
}
BENCHMARK(BM_Glyphs80);

}  // namespace
