// The cost of RENDER requests whose geometry reaches far past a small
// destination, through the server's path (the damage wrap and the pixman
// back end): one CompositeGlyphs of 225 glyphs of 2000 x 2000 placed on a
// 15 x 15 grid 2000 pixels apart onto a 200 x 200 picture through an a8
// mask (the 2.7 KB CompositeGlyphs8 case), and one trapezoid 16000 pixels
// square onto a 100 x 100 picture through an a8 mask. The masks follow the
// destination, so both cost about what drawing the destination costs; the
// counter maxrss_MB is the process's peak resident size after the runs.
// Also a small repeating convolution source read far from its origin.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <vector>

#include "bench_picture.h"
#include "bench_support.h"
#include "fb/fbpict.h"
#include "miext/damage/damage.h"
#include "render/picturestr.h"

namespace {

using bench::PictureScreen;

double MaxRssMB()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_maxrss / 1024.0;
}

void BM_GlyphGridOntoSmallPicture(benchmark::State &state)
{
    PictureScreen screen;
    ScreenPtr pScreen = screen.pScreen;
    PictFormatPtr a8 = PictureMatchFormat(pScreen, 8, 0x08018000);
    GlyphSetPtr set = AllocateGlyphSet(GlyphFormat8, a8);
    ResizeGlyphSet(set, 1);
    xGlyphInfo gi = {2000, 2000, 0, 0, 0, 0};
    GlyphPtr g = AllocateGlyph(&gi, GlyphFormat8);
    std::vector<uint8_t> bits(2000 * 2000, 0xff);
    HashGlyph(&gi, bits.data(), bits.size(), g->sha1);
    PixmapPtr pPixmap = pScreen->CreatePixmap(pScreen, 2000, 2000, 8, 0);
    for (int y = 0; y < 2000; y++)
        memset(static_cast<uint8_t *>(pPixmap->devPrivate.ptr) + (size_t)y * pPixmap->devKind, 0xff,
               2000);
    int error;
    PicturePtr p = CreatePicture(0, &pPixmap->drawable, a8, 0, nullptr, serverClient, &error);
    pScreen->DestroyPixmap(pPixmap);
    SetGlyphPicture(g, pScreen, p);
    AddGlyph(set, g, 1);
    GlyphPtr glyph = FindGlyph(set, 1);
    // One element per glyph: the pen moves 2000 right, and at the end of a
    // row of 15 back to the left and 2000 down.
    std::vector<GlyphListRec> lists;
    std::vector<GlyphPtr> glyphs(225, glyph);
    for (int row = 0; row < 15; row++)
        for (int col = 0; col < 15; col++) {
            INT16 dx = row == 0 && col == 0 ? -1000 : col == 0 ? (INT16)(-14 * 2000) : 2000;
            INT16 dy = row == 0 && col == 0 ? -1000 : col == 0 ? 2000 : 0;
            lists.push_back({dx, dy, 1, a8});
        }
    PicturePtr dst = screen.Picture(24, 200, 200, 0);
    xRenderColor black = {0, 0, 0, 0xffff};
    PicturePtr src = CreateSolidPicture(0, &black, &error);
    for (auto _ : state) {
        CompositeGlyphs(PictOpOver, src, dst, a8, 0, 0, (int)lists.size(), lists.data(),
                        glyphs.data());
        benchmark::ClobberMemory();
    }
    state.counters["maxrss_MB"] = MaxRssMB();
    FreePicture(src, 0);
    FreePicture(dst, 0);
    FreeGlyphSet(set, 0);
}
BENCHMARK(BM_GlyphGridOntoSmallPicture)->Unit(benchmark::kMillisecond);

void BM_HugeTrapezoidOntoSmallPicture(benchmark::State &state)
{
    PictureScreen screen;
    PictFormatPtr a8 = PictureMatchFormat(screen.pScreen, 8, 0x08018000);
    PicturePtr dst = screen.Picture(24, 100, 100, 0);
    xRenderColor red = {0xffff, 0, 0, 0xffff};
    int error;
    PicturePtr src = CreateSolidPicture(0, &red, &error);
    constexpr xFixed k = 8000 << 16;
    xTrapezoid trap = {-k, k, {{-k, -k}, {-k, k}}, {{k, -k}, {k + (1 << 16), k}}};
    for (auto _ : state) {
        CompositeTrapezoids(PictOpOver, src, dst, a8, 0, 0, 1, &trap);
        benchmark::ClobberMemory();
    }
    state.counters["maxrss_MB"] = MaxRssMB();
    FreePicture(src, 0);
    FreePicture(dst, 0);
}
BENCHMARK(BM_HugeTrapezoidOntoSmallPicture)->Unit(benchmark::kMillisecond);

// A 2 x 2 repeating source under a 3 x 3 convolution composited onto a
// 256 x 256 picture from 30000 pixels away, without and with a scale: each
// tap's period search once cost the distance in periods (3.2 s in the
// server before the source was read through a copy of whole periods).
// Argument 2: a scaled a1 source 1 x 4000, whose copy of 2048 x 4000 pixman
// once tiled a pixel at a time (5 s).
void BM_FarRepeatingConvolutionSource(benchmark::State &state)
{
    PictureScreen screen;
    PicturePtr dst = screen.Picture(32, 256, 256, 0);
    PicturePtr src;
    if (state.range(0) == 2) {
        ScreenPtr pScreen = screen.pScreen;
        PixmapPtr bits = pScreen->CreatePixmap(pScreen, 1, 4000, 1, 0);
        auto *p = static_cast<uint8_t *>(bits->devPrivate.ptr);
        for (int y = 0; y < 4000; y += 3)
            p[(size_t)y * bits->devKind] = 0xff;
        int error;
        src = CreatePicture(0, &bits->drawable, PictureMatchFormat(pScreen, 1, PICT_a1), 0,
                            nullptr, serverClient, &error);
        pScreen->DestroyPixmap(bits);
    } else {
        src = screen.Picture(32, 2, 2, 0x80402010);
    }
    XID repeat = RepeatNormal;
    ChangePicture(src, CPRepeat, &repeat, nullptr, serverClient);
    xFixed kernel[11] = {3 << 16, 3 << 16};
    for (int i = 2; i < 11; i++)
        kernel[i] = (1 << 16) / 9;
    SetPictureFilter(src, FilterConvolution, (int)strlen(FilterConvolution), kernel, 11);
    if (state.range(0)) {
        PictTransform t = {{{65543, 0, 0}, {0, 65543, 0}, {0, 0, 65536}}};
        SetPictureTransform(src, &t);
    }
    for (auto _ : state) {
        CompositePicture(PictOpSrc, src, nullptr, dst, -30000, -30000, 0, 0, 0, 0, 256, 256);
        benchmark::ClobberMemory();
    }
    FreePicture(src, 0);
    FreePicture(dst, 0);
}
BENCHMARK(BM_FarRepeatingConvolutionSource)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
