// The cost of fills whose work could follow their arguments rather than the
// destination, through the server's fb and pixman back ends: one FillPoly
// of 63,000 random points over the 16-bit space onto a 1024 x 768 pixmap
// (the polygon filler walks the clip's rows and columns and steps an edge
// only inside them); 31,900 whole-picture rectangles of an opaque colour
// onto a 1234 x 4000 picture and onto a 1024 x 768 pixmap through a GXcopy
// GC (drawn as their union); and blending fills (DisjointOver of a
// translucent colour) at the bound that FillRectangles allows, 4 times the
// picture plus 16 M pixels: what the largest accepted request costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_picture.h"
#include "bench_support.h"
#include "fb/fb.h"
#include "fb/fbpict.h"
#include "gc.h"
#include "mi/miline.h"
#include "mi/mifillcost.h"
#include "miext/damage/damage.h"
#include "render/picturestr.h"

namespace {

using bench::PictureScreen;

// Depth-24 pixmap and a validated scratch GC drawing foreground pixel.
struct Target {
    PixmapPtr pixmap;
    GCPtr gc;
    Target(ScreenPtr s, int w, int h, CARD32 alu, CARD32 pixel)
    {
        pixmap = s->CreatePixmap(s, w, h, 24, 0);
        gc = GetScratchGC(24, s);
        ChangeGCVal v[2];
        v[0].val = alu;
        v[1].val = pixel;
        ChangeGC(nullptr, gc, GCFunction | GCForeground, v);
        ValidateGC(&pixmap->drawable, gc);
    }
    ~Target()
    {
        FreeScratchGC(gc);
        pixmap->drawable.pScreen->DestroyPixmap(pixmap);
    }
};

void BM_RandomPolygonOntoPixmap(benchmark::State &state)
{
    PictureScreen screen;
    Target t(screen.pScreen, 1024, 768, GXcopy, 0xff0000);
    std::mt19937 rng(46);
    std::uniform_int_distribution<int> coord(-32768, 32767);
    std::vector<DDXPointRec> pts(63000);
    for (DDXPointRec &p : pts)
        p = {(short)coord(rng), (short)coord(rng)};
    for (auto _ : state) {
        std::vector<DDXPointRec> p = pts;
        t.gc->ops->FillPolygon(&t.pixmap->drawable, t.gc, Complex, CoordModeOrigin, (int)p.size(),
                               p.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RandomPolygonOntoPixmap)->Unit(benchmark::kMillisecond);

std::vector<xRectangle> WholeRects(int n, int w, int h)
{
    return std::vector<xRectangle>((size_t)n, xRectangle{0, 0, (CARD16)w, (CARD16)h});
}

void BM_OpaqueOverlappingFillRectangles(benchmark::State &state)
{
    PictureScreen screen;
    PicturePtr dst = screen.Picture(32, 1234, 4000, 0);
    std::vector<xRectangle> rects = WholeRects(31900, 1234, 4000);
    xRenderColor c = {0xffff, 0x8000, 0, 0xffff};
    for (auto _ : state) {
        CompositeRects(PictOpOver, dst, &c, (int)rects.size(), rects.data());
        benchmark::ClobberMemory();
    }
    FreePicture(dst, 0);
}
BENCHMARK(BM_OpaqueOverlappingFillRectangles)->Unit(benchmark::kMillisecond);

void BM_CoreCopyOverlappingFills(benchmark::State &state)
{
    PictureScreen screen;
    Target t(screen.pScreen, 1024, 768, GXcopy, 0x00ff00);
    std::vector<xRectangle> rects = WholeRects(31900, 1024, 768);
    for (auto _ : state) {
        miPolyFillRectBounded(&t.pixmap->drawable, t.gc, (int)rects.size(), rects.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CoreCopyOverlappingFills)->Unit(benchmark::kMillisecond);

// As many whole-picture rectangles as the bound admits.
void BM_BlendingFillsAtTheBound(benchmark::State &state)
{
    PictureScreen screen;
    const int w = 1234, h = 4000;
    PicturePtr dst = screen.Picture(32, w, h, 0);
    const MiFillBox box{0, 0, w, h};
    std::vector<xRectangle> rects = WholeRects((int)(miFillAreaBound(box) / box.area()), w, h);
    xRenderColor c = {0x8000, 0x4000, 0x2000, 0x8000};
    for (auto _ : state) {
        CompositeRects(PictOpDisjointOver, dst, &c, (int)rects.size(), rects.data());
        benchmark::ClobberMemory();
    }
    state.counters["rects"] = (double)rects.size();
    FreePicture(dst, 0);
}
BENCHMARK(BM_BlendingFillsAtTheBound)->Unit(benchmark::kMillisecond)->Iterations(2);

// 6,550 trapezoids (a 256 KB request), each covering a 1024 x 768 picture,
// with an a8 mask format (arg 1) and without (arg 0).
void BM_OverlappingTrapezoids(benchmark::State &state)
{
    PictureScreen screen;
    PicturePtr dst = screen.Picture(32, 1024, 768, 0);
    PictFormatPtr a8 = PictureMatchFormat(screen.pScreen, 8, 0x08018000);
    xRenderColor c = {0x8000, 0x4000, 0x2000, 0x8000};
    int error;
    PicturePtr src = CreateSolidPicture(0, &c, &error);
    constexpr xFixed k = 2000 << 16;
    std::vector<xTrapezoid> traps(6550, xTrapezoid{-k, k, {{-k, -k}, {-k, k}}, {{k, -k}, {k, k}}});
    for (auto _ : state) {
        CompositeTrapezoids(PictOpAdd, src, dst, state.range(0) ? a8 : nullptr, 0, 0,
                            (int)traps.size(), traps.data());
        benchmark::ClobberMemory();
    }
    FreePicture(src, 0);
    FreePicture(dst, 0);
}
BENCHMARK(BM_OverlappingTrapezoids)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
