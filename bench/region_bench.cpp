// Region operations on clip lists shaped like a busy desktop: a screen with
// many overlapping windows leaves clip lists of hundreds of boxes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "regionstr.h"

namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 1024;

struct Regions {
    RegionRec a, b;                 // two clip lists from different window layouts
    std::vector<xRectangle> rects;  // the boxes of a, as a client would send them
};

// The screen minus `windows` random windows: what stays visible of the root.
void clipList(RegionPtr out, int windows, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> x(0, kScreenW - 1), y(0, kScreenH - 1), side(10, 150);
    BoxRec screen = {0, 0, kScreenW, kScreenH};
    RegionInit(out, &screen, 0);
    for (int i = 0; i < windows; i++) {
        int x1 = x(rng), y1 = y(rng);
        BoxRec w = {(short)x1, (short)y1, (short)std::min(x1 + side(rng), kScreenW),
                    (short)std::min(y1 + side(rng), kScreenH)};
        RegionRec win;
        RegionInit(&win, &w, 0);
        RegionSubtract(out, out, &win);
        RegionUninit(&win);
    }
}

void setUp(Regions &r, int windows)
{
    InitRegions();
    clipList(&r.a, windows, 1);
    clipList(&r.b, windows, 2);
    r.rects.clear();
    BoxPtr boxes = RegionRects(&r.a);
    for (int i = 0; i < RegionNumRects(&r.a); i++)
        r.rects.push_back({boxes[i].x1, boxes[i].y1, (CARD16)(boxes[i].x2 - boxes[i].x1),
                           (CARD16)(boxes[i].y2 - boxes[i].y1)});
}

void tearDown(Regions &r)
{
    RegionUninit(&r.a);
    RegionUninit(&r.b);
}

void reportBoxes(benchmark::State &state, Regions &r)
{
    state.counters["boxes"] = RegionNumRects(&r.a);
}

void BM_Union(benchmark::State &state)
{
    Regions r;
    setUp(r, (int)state.range(0));
    RegionRec out;
    RegionNull(&out);
    for (auto _ : state) {
        RegionUnion(&out, &r.a, &r.b);
        benchmark::DoNotOptimize(RegionNumRects(&out));
    }
    reportBoxes(state, r);
    RegionUninit(&out);
    tearDown(r);
}

void BM_Intersect(benchmark::State &state)
{
    Regions r;
    setUp(r, (int)state.range(0));
    RegionRec out;
    RegionNull(&out);
    for (auto _ : state) {
        RegionIntersect(&out, &r.a, &r.b);
        benchmark::DoNotOptimize(RegionNumRects(&out));
    }
    reportBoxes(state, r);
    RegionUninit(&out);
    tearDown(r);
}

void BM_Subtract(benchmark::State &state)
{
    Regions r;
    setUp(r, (int)state.range(0));
    RegionRec out;
    RegionNull(&out);
    for (auto _ : state) {
        RegionSubtract(&out, &r.a, &r.b);
        benchmark::DoNotOptimize(RegionNumRects(&out));
    }
    reportBoxes(state, r);
    RegionUninit(&out);
    tearDown(r);
}

void BM_Translate(benchmark::State &state)
{
    Regions r;
    setUp(r, (int)state.range(0));
    for (auto _ : state) {
        RegionTranslate(&r.a, 7, -3);
        RegionTranslate(&r.a, -7, 3);
        benchmark::ClobberMemory();
    }
    reportBoxes(state, r);
    tearDown(r);
}

// A clip list sent in banded order: taken over as it stands.
void BM_FromRectsBanded(benchmark::State &state)
{
    Regions r;
    setUp(r, (int)state.range(0));
    for (auto _ : state) {
        RegionPtr reg = RegionFromRects((int)r.rects.size(), r.rects.data(), 18);
        benchmark::DoNotOptimize(RegionNumRects(reg));
        RegionDestroy(reg);
    }
    reportBoxes(state, r);
    tearDown(r);
}

// The same list in no particular order: sorted, split and unioned.
void BM_FromRectsUnsorted(benchmark::State &state)
{
    Regions r;
    setUp(r, (int)state.range(0));
    std::mt19937 rng(3);
    std::shuffle(r.rects.begin(), r.rects.end(), rng);
    for (auto _ : state) {
        RegionPtr reg = RegionFromRects((int)r.rects.size(), r.rects.data(), 6);
        benchmark::DoNotOptimize(RegionNumRects(reg));
        RegionDestroy(reg);
    }
    reportBoxes(state, r);
    tearDown(r);
}

// Overlapping window rectangles in stacking order, as a shape or a damage
// list would come: validation does all the work.
void BM_FromRectsOverlapping(benchmark::State &state)
{
    InitRegions();
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> x(0, kScreenW - 1), y(0, kScreenH - 1), side(20, 300);
    std::vector<xRectangle> rects;
    for (int i = 0; i < state.range(0); i++)
        rects.push_back({(INT16)x(rng), (INT16)y(rng), (CARD16)side(rng), (CARD16)side(rng)});
    for (auto _ : state) {
        RegionPtr reg = RegionFromRects((int)rects.size(), rects.data(), 6);
        benchmark::DoNotOptimize(RegionNumRects(reg));
        RegionDestroy(reg);
    }
}

// Collecting per-window pieces with RegionAppend in band order, then
// validating, as clip computation does.
void BM_AppendValidate(benchmark::State &state)
{
    Regions r;
    setUp(r, (int)state.range(0));
    // Cut the clip list into horizontal strips of whole bands.
    std::vector<RegionRec> strips;
    BoxPtr boxes = RegionRects(&r.a);
    int n = RegionNumRects(&r.a);
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && boxes[j].y1 < boxes[i].y1 + 64)
            j++;
        std::vector<xRectangle> part(r.rects.begin() + i, r.rects.begin() + j);
        RegionPtr reg = RegionFromRects((int)part.size(), part.data(), 18);
        strips.push_back(*reg);
        free(reg);
        i = j;
    }
    for (auto _ : state) {
        RegionRec dst;
        RegionNull(&dst);
        for (RegionRec &s : strips)
            RegionAppend(&dst, &s);
        Bool overlap;
        RegionValidate(&dst, &overlap);
        benchmark::DoNotOptimize(RegionNumRects(&dst));
        RegionUninit(&dst);
    }
    reportBoxes(state, r);
    for (RegionRec &s : strips)
        RegionUninit(&s);
    tearDown(r);
}

// A grid of a columns and b rows of one-pixel bars, the worst list of
// client rectangles: b * (a + 1) boxes. 1023 columns and 1024 rows make the
// largest region a request may build; one column more is refused when the
// storage reaches the box budget.
void BM_FromRectsGrid(benchmark::State &state)
{
    InitRegions();
    const int a = (int)state.range(0), b = 1024;
    std::vector<xRectangle> rects;
    for (int i = 0; i < a; i++)
        rects.push_back({(INT16)(2 * i), 0, 1, (CARD16)(2 * b)});
    for (int j = 0; j < b; j++)
        rects.push_back({0, (INT16)(2 * j), (CARD16)(2 * a), 1});
    for (auto _ : state) {
        RegionPtr reg = RegionFromRects((int)rects.size(), rects.data(), 6);
        benchmark::DoNotOptimize(RegionNumRects(reg));
        state.counters["boxes"] = RegionNar(reg) ? 0 : RegionNumRects(reg);
        RegionDestroy(reg);
    }
}

}  // namespace

BENCHMARK(BM_Union)->Arg(40)->Arg(150)->Arg(400);
BENCHMARK(BM_Intersect)->Arg(40)->Arg(150)->Arg(400);
BENCHMARK(BM_Subtract)->Arg(40)->Arg(150)->Arg(400);
BENCHMARK(BM_Translate)->Arg(40)->Arg(150)->Arg(400);
BENCHMARK(BM_FromRectsBanded)->Arg(40)->Arg(150)->Arg(400);
BENCHMARK(BM_FromRectsUnsorted)->Arg(40)->Arg(150)->Arg(400);
BENCHMARK(BM_FromRectsOverlapping)->Arg(100)->Arg(500)->Arg(2000);
BENCHMARK(BM_AppendValidate)->Arg(40)->Arg(150)->Arg(400);
BENCHMARK(BM_FromRectsGrid)->Arg(1023)->Arg(1024)->Unit(benchmark::kMillisecond);
