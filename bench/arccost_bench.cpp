// Huge arcs onto a small destination: ellipses tens of thousands of pixels
// across whose outline crosses a 256x64 clip, as a hostile PolyArc sends
// them, drawn through the generic arc code (thin arcs go there when they
// are large ellipses, wide ones always). Their cost follows the rows the
// clip shows, not the ellipse's height.
//
// One run of the optimised build on a shared machine, 64 ellipses of
// 65535 x 30000..60000 a pass, before the span tables were made only for
// the visible rows, and after:
//
//   case                                   before       after
//   BM_HugeClippedEllipses/0 (thin)        193 ms       0.48 ms
//   BM_HugeClippedEllipses/3 (whole, wide) 186 ms       0.41 ms
//   BM_HugeClippedEllipses/7 (partial)     171 ms       0.46 ms
#include <benchmark/benchmark.h>

#include <vector>

#include "gcstruct.h"
#include "mi/miarc.h"
#include "pixmapstr.h"
#include "regionstr.h"

namespace {

constexpr int kW = 256, kH = 64;
std::vector<uint8_t> frame((size_t)kW *kH);

void fillSpans(DrawablePtr, GCPtr pGC, int n, DDXPointPtr pts, int *widths, int)
{
    for (int i = 0; i < n; i++) {
        int x = pts[i].x, y = pts[i].y, w = widths[i];
        if (y < 0 || y >= kH)
            continue;
        if (x < 0) {
            w += x;
            x = 0;
        }
        if (x + w > kW)
            w = kW - x;
        for (int k = 0; k < w; k++)
            frame[(size_t)y * kW + x + k] = (uint8_t)pGC->fgPixel;
    }
}

void polyFillRect(DrawablePtr, GCPtr, int, xRectangle *) {}

struct Fixture {
    DrawableRec draw{};
    GC gc{};
    GCOps ops{};
    RegionRec clip{};
    explicit Fixture(int lineWidth)
    {
        draw.type = DRAWABLE_PIXMAP;
        draw.width = kW;
        draw.height = kH;
        draw.depth = 8;
        draw.bitsPerPixel = 8;
        ops.FillSpans = fillSpans;
        ops.PolyFillRect = polyFillRect;
        gc.ops = &ops;
        gc.alu = GXcopy;
        gc.fgPixel = 0x5a;
        gc.lineWidth = (unsigned short)lineWidth;
        gc.lineStyle = LineSolid;
        gc.fillStyle = FillSolid;
        gc.capStyle = CapButt;
        gc.joinStyle = JoinMiter;
        gc.miTranslate = 1;
        BoxRec box = {0, 0, kW, kH};
        RegionInit(&clip, &box, 1);
        gc.pCompositeClip = &clip;
    }
    ~Fixture() { RegionUninit(&clip); }
};

// Ellipses whose left end crosses the clip, of many heights.
std::vector<xArc> hugeEllipses(bool partial)
{
    std::vector<xArc> arcs;
    for (int i = 0; i < 64; i++) {
        const int h = 30000 + i * 470;
        arcs.push_back({(INT16)(i % 50), (INT16)(32 - h / 2), 65535, (CARD16)h,
                        (INT16)(partial ? 100 * 64 : 0), (INT16)(partial ? 160 * 64 : 360 * 64)});
    }
    return arcs;
}

// Argument: the line width (0 thin, 3 whole wide ellipses, 7 partial arcs).
void BM_HugeClippedEllipses(benchmark::State &state)
{
    const int lw = (int)state.range(0);
    Fixture f(lw);
    std::vector<xArc> arcs = hugeEllipses(lw == 7);
    for (auto _ : state) {
        std::vector<xArc> copy = arcs;
        miPolyArc(&f.draw, &f.gc, (int)copy.size(), copy.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)arcs.size());
}

}  // namespace

BENCHMARK(BM_HugeClippedEllipses)->Arg(0)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);
