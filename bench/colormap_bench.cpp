// Cost of one AllocColor request's colour allocation: on a TrueColor map of
// a depth-24 screen, and on a private PseudoColor map of a depth-8 screen's
// root visual with 200 cells in use (a colour that one of them holds, and a
// colour that takes a free cell). Batches of allocations are timed; their
// release is not.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "callback.h"
#include "colormapst.h"
#include "dix.h"
#include "dixstruct.h"
#include "fb/fb.h"
#include "mi/micmap.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"

namespace {

ClientRec serverRec;
int pendingDepth;

Bool InitScreen(ScreenPtr pScreen, int, char **)
{
    int bpp = pendingDepth == 8 ? 8 : 32;
    size_t bytes = (size_t)64 * 64 * (size_t)bpp / 8;
    if (!fbScreenInit(pScreen, calloc(1, bytes), 64, 64, 100, 100, 64, bpp))
        return FALSE;
    pScreen->whitePixel = 1;
    pScreen->blackPixel = 0;
    return fbCreateDefColormap(pScreen);
}

// Two screens (depth 8 and depth 24) with their default colormaps; made once.
void SetUpScreens()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    bench::InitServerState(serverRec);
    constexpr int all = (1 << StaticGray) | (1 << GrayScale) | (1 << StaticColor) |
                        (1 << PseudoColor) | (1 << TrueColor) | (1 << DirectColor);
    pendingDepth = 8;
    miClearVisualTypes();
    miSetVisualTypesAndMasks(8, all, 8, PseudoColor, 0, 0, 0);
    AddScreen(InitScreen, 0, nullptr);
    pendingDepth = 24;
    miClearVisualTypes();
    miSetVisualTypesAndMasks(24, (1 << TrueColor) | (1 << DirectColor), 8, TrueColor, 0xff0000,
                             0xff00, 0xff);
    AddScreen(InitScreen, 0, nullptr);
}

ColormapPtr NewMap(ScreenPtr pScreen, int c_class)
{
    VisualPtr visual = nullptr;
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].c_class == c_class)
            visual = &pScreen->visuals[i];
    ColormapPtr map = nullptr;
    CreateColormap(FakeClientID(0), pScreen, visual, &map, AllocNone, 0);
    return map;
}

constexpr int kBatch = 50;

void BM_AllocColorTrueColor(benchmark::State &state)
{
    SetUpScreens();
    ColormapPtr map = NewMap(screenInfo.screens[1], TrueColor);
    std::vector<Pixel> pixels(kBatch);
    unsigned n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++, n++) {
            unsigned short r = (unsigned short)(n * 7919), g = (unsigned short)(n * 104729),
                           b = (unsigned short)(n * 31);
            pixels[(size_t)i] = 0;
            AllocColor(map, &r, &g, &b, &pixels[(size_t)i], 0);
        }
        state.PauseTiming();
        FreeColors(map, 0, kBatch, pixels.data(), 0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    FreeResource(map->mid, RESTYPE_NONE);
}

// A private map of the root visual holding 200 distinct read-only colours.
ColormapPtr PseudoMapWith200Cells()
{
    ColormapPtr map = NewMap(screenInfo.screens[0], PseudoColor);
    for (int i = 0; i < 200; i++) {
        unsigned short r = (unsigned short)(i << 8), g = (unsigned short)((255 - i) << 8), b = 0;
        Pixel p = 0;
        AllocColor(map, &r, &g, &b, &p, 0);
    }
    return map;
}

void BM_AllocColorPseudo200Shared(benchmark::State &state)
{
    SetUpScreens();
    ColormapPtr map = PseudoMapWith200Cells();
    std::vector<Pixel> pixels(kBatch);
    unsigned n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++, n++) {
            int k = (int)(n * 37 % 200);  // one of the colours held, anywhere in the map
            unsigned short r = (unsigned short)(k << 8), g = (unsigned short)((255 - k) << 8),
                           b = 0;
            pixels[(size_t)i] = 0;
            AllocColor(map, &r, &g, &b, &pixels[(size_t)i], 0);
        }
        state.PauseTiming();
        FreeColors(map, 0, kBatch, pixels.data(), 0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    FreeResource(map->mid, RESTYPE_NONE);
}

void BM_AllocColorPseudo200New(benchmark::State &state)
{
    SetUpScreens();
    ColormapPtr map = PseudoMapWith200Cells();
    std::vector<Pixel> pixels(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; i++) {
            unsigned short r = 0, g = 0, b = (unsigned short)((i + 1) << 8);  // not in the map
            pixels[(size_t)i] = 0;
            AllocColor(map, &r, &g, &b, &pixels[(size_t)i], 0);
        }
        state.PauseTiming();
        FreeColors(map, 0, kBatch, pixels.data(), 0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    FreeResource(map->mid, RESTYPE_NONE);
}

BENCHMARK(BM_AllocColorTrueColor);
BENCHMARK(BM_AllocColorPseudo200Shared);
BENCHMARK(BM_AllocColorPseudo200New);

}  // namespace
