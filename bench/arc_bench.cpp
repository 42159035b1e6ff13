// Arc drawing on a 500x500 area at 32 bits per pixel, in the shapes x11perf
// draws: thin circles of diameter 100 through the renderer's kernel,
// thin 100x50 ellipses, wide circles (line width 10) through the wide-arc
// span code and filled circles through the filled-arc scanner. The generic
// code writes its spans into the buffer through a minimal span operation.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "fb/fbarc.h"
#include "gcstruct.h"
#include "mi/miarc.h"
#include "pixmapstr.h"

namespace {

constexpr int kW = 500, kH = 500;
std::vector<uint32_t> frame((size_t)kW *kH);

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
        uint32_t *row = frame.data() + (size_t)y * kW;
        for (int k = 0; k < w; k++)
            row[x + k] = (uint32_t)pGC->fgPixel;
    }
}

void polyFillRect(DrawablePtr, GCPtr, int, xRectangle *) {}

struct Fixture {
    DrawableRec draw{};
    GC gc{};
    GCOps ops{};
    Fixture(int lineWidth)
    {
        draw.type = DRAWABLE_PIXMAP;
        draw.width = kW;
        draw.height = kH;
        draw.depth = 24;
        draw.bitsPerPixel = 32;
        ops.FillSpans = fillSpans;
        ops.PolyFillRect = polyFillRect;
        gc.ops = &ops;
        gc.alu = GXcopy;
        gc.fgPixel = 0x5a5a5a;
        gc.lineWidth = (unsigned short)lineWidth;
        gc.lineStyle = LineSolid;
        gc.fillStyle = FillSolid;
        gc.capStyle = CapButt;
        gc.joinStyle = JoinMiter;
        gc.miTranslate = 1;
    }
};

// Arcs spread over the area like x11perf's.
std::vector<xArc> shapes(int w, int h)
{
    std::vector<xArc> arcs;
    for (int i = 0; i < 64; i++)
        arcs.push_back({(INT16)((i * 37) % (kW - w - 1)), (INT16)((i * 53) % (kH - h - 1)),
                        (CARD16)w, (CARD16)h, 0, 360 * 64});
    return arcs;
}

void BM_ThinCircle100Kernel(benchmark::State &state)
{
    std::vector<xArc> arcs = shapes(100, 100);
    for (auto _ : state)
        for (xArc &a : arcs)
            fbArc32(reinterpret_cast<FbBits *>(frame.data()), kW, 32, &a, 0, 0, 0, 0x5a5a5a);
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)arcs.size());
}

void BM_ThinEllipse100Kernel(benchmark::State &state)
{
    std::vector<xArc> arcs = shapes(100, 50);
    for (auto _ : state)
        for (xArc &a : arcs)
            fbArc32(reinterpret_cast<FbBits *>(frame.data()), kW, 32, &a, 0, 0, 0, 0x5a5a5a);
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)arcs.size());
}

void BM_WideCircle100(benchmark::State &state)
{
    Fixture f(10);
    std::vector<xArc> arcs = shapes(100, 100);
    for (auto _ : state)
        for (xArc &a : arcs)
            miPolyArc(&f.draw, &f.gc, 1, &a);
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)arcs.size());
}

void BM_FilledCircle100(benchmark::State &state)
{
    Fixture f(0);
    std::vector<xArc> arcs = shapes(100, 100);
    for (auto _ : state)
        for (xArc &a : arcs)
            miPolyFillArc(&f.draw, &f.gc, 1, &a);
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)arcs.size());
}

void BM_ThinCircle100Generic(benchmark::State &state)
{
    Fixture f(0);
    std::vector<xArc> arcs = shapes(100, 100);
    f.gc.lineStyle = LineOnOffDash;
    unsigned char dashes[] = {4, 4};
    f.gc.dash = dashes;
    f.gc.numInDashList = 2;
    f.gc.fillStyle = FillTiled;  // one-pixel spans instead of points
    for (auto _ : state)
        miZeroPolyArc(&f.draw, &f.gc, (int)arcs.size(), arcs.data());
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)arcs.size());
}

}  // namespace

BENCHMARK(BM_ThinCircle100Kernel);
BENCHMARK(BM_ThinEllipse100Kernel);
BENCHMARK(BM_WideCircle100);
BENCHMARK(BM_FilledCircle100);
BENCHMARK(BM_ThinCircle100Generic);
