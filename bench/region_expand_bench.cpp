// Growing regions and combining grids at the box budget: what the largest
// XFIXES ExpandRegion and region combinations cost. ExpandRegion grows every
// box of its source and validates the list, as done here.
#include <benchmark/benchmark.h>

#include <vector>

#include "regionstr.h"

namespace {

// The bars of a cols x rows grid with pitch 3 and the given length, as a
// region: about cols * rows boxes.
RegionPtr barGrid(int cols, int rows, int length)
{
    std::vector<xRectangle> bars;
    for (int i = 0; i < cols; i++)
        bars.push_back({(INT16)(3 * i), 0, 1, (CARD16)length});
    for (int j = 0; j < rows; j++)
        bars.push_back({0, (INT16)(3 * j), (CARD16)length, 1});
    return RegionFromRects((int)bars.size(), bars.data(), 6);
}

// src grown by (left, right, top, bottom) into out; false when refused.
bool expand(RegionPtr src, RegionPtr out, int left, int right, int top, int bottom)
{
    const int n = RegionNumRects(src);
    RegionInit(out, nullptr, n < 2 ? 2 : n);
    const BoxRec *boxes = RegionRects(src);
    BoxPtr grown = RegionBoxptr(out);
    for (int i = 0; i < n; i++)
        grown[i] = BoxRec{(short)(boxes[i].x1 - left), (short)(boxes[i].y1 - top),
                          (short)(boxes[i].x2 + right), (short)(boxes[i].y2 + bottom)};
    out->data->numRects = n;
    out->extents = RegionEmptyBox;
    Bool overlap;
    return RegionValidate(out, &overlap);
}

// A grid of bars grown by far more than its pitch: every grown box reaches
// past the tops of all the others (a million source boxes at 1000).
void BM_ExpandDeepGrid(benchmark::State &state)
{
    InitRegions();
    const int side = (int)state.range(0);
    RegionPtr grid = barGrid(side, side, 30000);
    for (auto _ : state) {
        RegionRec out;
        bool ok = expand(grid, &out, 29, 1, 20392, 17);
        benchmark::DoNotOptimize(ok);
        state.counters["boxes"] = RegionNumRects(&out);
        RegionUninit(&out);
    }
    state.counters["source"] = RegionNumRects(grid);
    RegionDestroy(grid);
}

// Rows of 1024 one-pixel boxes four apart, shifted by two on odd rows, grown
// by 3 downwards: each row reaches into the next and the result has about
// three times the source's boxes. 342 rows give exactly the budget; 343 are
// refused as the result passes it.
void BM_ExpandRowsToTheBudget(benchmark::State &state)
{
    InitRegions();
    const int rows = (int)state.range(0);
    std::vector<xRectangle> rects;
    for (int r = 0; r < rows; r++)
        for (int j = 0; j < 1024; j++)
            rects.push_back({(INT16)(4 * j + 2 * (r % 2)), (INT16)(3 * r), 1, 1});
    RegionPtr src = RegionFromRects((int)rects.size(), rects.data(), 6);
    for (auto _ : state) {
        RegionRec out;
        bool ok = expand(src, &out, 0, 0, 0, 3);
        state.counters["boxes"] = ok ? RegionNumRects(&out) : 0;
        RegionUninit(&out);
    }
    RegionDestroy(src);
}

// Columns and 1024 rows of a grid as two regions, intersected: 1024 columns
// give exactly the budget; 1025 are refused from the bands' bound before any
// work.
void BM_IntersectGrids(benchmark::State &state)
{
    InitRegions();
    const int side = (int)state.range(0);
    std::vector<xRectangle> cols, rows;
    for (int i = 0; i < side; i++)
        cols.push_back({(INT16)(2 * i), 0, 1, 2048});
    for (int j = 0; j < 1024; j++)
        rows.push_back({0, (INT16)(2 * j), (CARD16)(2 * side), 1});
    RegionPtr a = RegionFromRects((int)cols.size(), cols.data(), 6);
    RegionPtr b = RegionFromRects((int)rows.size(), rows.data(), 6);
    for (auto _ : state) {
        RegionRec out;
        RegionNull(&out);
        bool ok = RegionIntersect(&out, a, b);
        state.counters["boxes"] = ok ? RegionNumRects(&out) : 0;
        RegionUninit(&out);
    }
    RegionDestroy(a);
    RegionDestroy(b);
}

}  // namespace

BENCHMARK(BM_ExpandDeepGrid)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandRowsToTheBudget)->Arg(342)->Arg(343)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectGrids)->Arg(1024)->Arg(1025)->Unit(benchmark::kMillisecond);
