// Mapping many sibling windows on a memory screen, and mapping and
// unmapping one in the middle of them: the cost of marking, clip validation
// and exposure for each operation as the number of siblings grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "callback.h"
#include "dix.h"
#include "dixstruct.h"
#include "fb/fb.h"
#include "gc.h"
#include "mi/mi.h"
#include "mi/micmap.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"

namespace {

// The benchmarks' screen: 1280x1024 at depth 24.
class Screen : public bench::MemoryScreen {
  public:
    Screen() : MemoryScreen(1280, 1024) {}
};

// Maps n siblings one by one; the time per map.
void BM_MapSiblings(benchmark::State &state)
{
    int n = (int)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<Screen>();
        auto windows = screen->Siblings(n);
        state.ResumeTiming();
        for (WindowPtr w : windows)
            MapWindow(w, serverClient);
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Maps n unmapped siblings with one MapSubwindows; the time per window.
void BM_MapSubwindows(benchmark::State &state)
{
    int n = (int)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        auto screen = std::make_unique<Screen>();
        screen->Siblings(n);
        state.ResumeTiming();
        MapSubwindows(screen->pScreen->root, serverClient);
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// With n siblings mapped, unmaps and maps again the one in the middle of
// the stack; the time per operation (two per iteration).
void BM_MapUnmapMiddle(benchmark::State &state)
{
    int n = (int)state.range(0);
    Screen screen;
    auto windows = screen.Siblings(n);
    MapSubwindows(screen.pScreen->root, serverClient);
    WindowPtr middle = windows[(size_t)n / 2];
    for (auto _ : state) {
        UnmapWindow(middle, FALSE);
        MapWindow(middle, serverClient);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

}  // namespace

BENCHMARK(BM_MapSiblings)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapSubwindows)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapUnmapMiddle)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
