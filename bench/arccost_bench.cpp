// Huge arcs onto a small destination: ellipses and circles tens of
// thousands of pixels across whose outline crosses a 256x64 clip, as a
// hostile PolyArc sends them, drawn through the generic arc code (thin arcs
// go there when they are large ellipses or not wholly inside the clip,
// wide ones always). Their cost follows what the clip shows, not their size.
//
// One run of the optimised build on a shared machine, 64 arcs a pass
// (ellipses 65535 x 30000..60000, circles 32000 and 60000 across), before
// the span tables were made only for the visible rows and the thin-arc
// trace stepped over its hidden points, and after:
//
//   case                                   before       after
//   BM_HugeClippedWideCircles/1 (whole)    12.2 ms      0.12 ms
//   BM_HugeClippedWideCircles/0 (partial)  0.31 ms      0.18 ms  (one table for all)
//   BM_HugeClippedCircles/1 (whole)        12.0 ms      0.15 ms
//   BM_HugeClippedCircles/0 (partial)      30.5 ms      0.63 ms
//   BM_HugeClippedEllipses/0 (thin)        193 ms       0.52 ms
//   BM_HugeClippedEllipses/3 (whole, wide) 186 ms       0.70 ms
//   BM_HugeClippedEllipses/7 (partial)     171 ms       0.70 ms
//
//   BM_HugeClippedFilledArcs/1 (whole)     40.8 ms      0.85 ms  (processor time)
//   BM_HugeClippedFilledArcs/0 (slices)    55.5 ms      3.75 ms  (processor time)
//
// Dashed thin circles (dashes 3, 2) as BM_HugeClippedCircles: 30.5 ms
// whole and 15.6 ms in part before they stepped over their hidden points.
//
// The largest wide dashed request (BM_HugeClippedDashedWideArcs, 21,844
// arcs), before the dash pieces were tested unit by unit against the clip,
// runs of hidden degrees stepped over at once, the unit angles' cosines made
// once and double dashes' span tables kept for their second phase, and
// after (medians of 5; the before figures on a loaded machine):
//
//   case                                   before       after
//   /2/0 double-dashed circles             2136 ms      229 ms
//   /2/1 double-dashed ellipses            2128 ms      402 ms
//   /1/0 on-off dashed circles             1603 ms      180 ms
//   /1/1 on-off dashed ellipses            1528 ms      292 ms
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

void polyPoint(DrawablePtr, GCPtr pGC, int, int n, DDXPointPtr pts)
{
    for (int i = 0; i < n; i++)
        if (pts[i].x >= 0 && pts[i].x < kW && pts[i].y >= 0 && pts[i].y < kH)
            frame[(size_t)pts[i].y * kW + pts[i].x] = (uint8_t)pGC->fgPixel;
}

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

// Zero-width circles 32000 across whose outline crosses the clip, whole
// (the eight-way loop) and in part (the octant loop), through the generic
// thin-arc code as the renderer hands them over when they are not wholly
// inside the clip. Argument: 1 for whole circles.
void BM_HugeClippedCircles(benchmark::State &state)
{
    Fixture f(0);
    f.ops.PolyPoint = polyPoint;
    const bool whole = state.range(0) != 0;
    std::vector<xArc> arcs;
    for (int i = 0; i < 64; i++)
        arcs.push_back({(INT16)(i % 50), (INT16)(32 - 16000), 32000, 32000,
                        (INT16)(whole ? 0 : 100 * 64), (INT16)(whole ? 360 * 64 : 160 * 64)});
    for (auto _ : state) {
        std::vector<xArc> copy = arcs;
        miZeroPolyArc(&f.draw, &f.gc, (int)copy.size(), copy.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)arcs.size());
}

// Wide circles 60000 across (line width 3) whose outline crosses the clip,
// whole and in part, through the wide-arc code. Argument: 1 for whole ones.
void BM_HugeClippedWideCircles(benchmark::State &state)
{
    Fixture f(3);
    const bool whole = state.range(0) != 0;
    std::vector<xArc> arcs;
    for (int i = 0; i < 64; i++)
        arcs.push_back({(INT16)(i % 50), (INT16)(32 - 30000), 60000, 60000,
                        (INT16)(whole ? 0 : 100 * 64), (INT16)(whole ? 360 * 64 : 160 * 64)});
    for (auto _ : state) {
        std::vector<xArc> copy = arcs;
        miPolyArc(&f.draw, &f.gc, (int)copy.size(), copy.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)arcs.size());
}

// Filled ellipses 65535 x 60000 crossing the clip, whole and as slices:
// both step over the lines outside the clip at once (slices with their two
// edges) and hand over only the spans inside the clip.
// Argument: 1 for whole ellipses.
void BM_HugeClippedFilledArcs(benchmark::State &state)
{
    Fixture f(0);
    const bool whole = state.range(0) != 0;
    std::vector<xArc> arcs;
    for (int i = 0; i < 64; i++)
        arcs.push_back({(INT16)(i % 50), (INT16)(32 - 30000), 65535, 60000,
                        (INT16)(whole ? 0 : 100 * 64), (INT16)(whole ? 360 * 64 : 160 * 64)});
    for (auto _ : state) {
        std::vector<xArc> copy = arcs;
        miPolyFillArc(&f.draw, &f.gc, (int)copy.size(), copy.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)arcs.size());
}

// The largest PolyArc without BIG-REQUESTS: 21,844 wide (line width 2)
// dashed arcs (dashes 4 4) 65534 across, half whole, half 160-degree pieces,
// whose left ends all cross the clip. Arguments: the line style (1 on-off,
// 2 double dash) and 1 for ellipses (65534 x 30000..60000) in place of
// circles. Each arc has ~25,000 dash pieces, of which ~16 can be seen.
void BM_HugeClippedDashedWideArcs(benchmark::State &state)
{
    Fixture f(2);
    GCFuncs funcs{};
    funcs.ValidateGC = [](GCPtr, unsigned long, DrawablePtr) {};
    funcs.ChangeGC = [](GCPtr, unsigned long) {};
    f.gc.funcs = &funcs;
    unsigned char dashes[2] = {4, 4};
    f.gc.dash = dashes;
    f.gc.numInDashList = 2;
    f.gc.lineStyle = state.range(0) == 2 ? LineDoubleDash : LineOnOffDash;
    f.gc.capStyle = CapButt;
    f.gc.joinStyle = JoinMiter;
    const bool ellipses = state.range(1) != 0;
    std::vector<xArc> arcs;
    for (int i = 0; i < 21844; i++) {
        const int w = 65534 - i % 7, h = ellipses ? 30000 + (i * 37) % 30000 : w;
        arcs.push_back({(INT16)(128 - i % 100), (INT16)(32 - h / 2), (CARD16)w, (CARD16)h,
                        (INT16)(i % 2 ? 100 * 64 : 0), (INT16)(i % 2 ? 160 * 64 : 360 * 64)});
    }
    for (auto _ : state) {
        std::vector<xArc> copy = arcs;
        miPolyArc(&f.draw, &f.gc, (int)copy.size(), copy.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)arcs.size());
}

}  // namespace

BENCHMARK(BM_HugeClippedDashedWideArcs)
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeClippedFilledArcs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeClippedWideCircles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeClippedCircles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeClippedEllipses)->Arg(0)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);
