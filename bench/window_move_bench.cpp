// Moving a 500x500 window with content by one pixel, with 0, 100 and 1000
// siblings below it, through ConfigureWindow: marking, clip validation, the
// copy of the kept pixels and the exposures of what was uncovered; beside a
// memcpy of the window's bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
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

constexpr int kSide = 500;

// With n small siblings mapped under it, moves a mapped 500x500 window
// with a background and a drawn rectangle back and forth by one pixel;
// the time per move.
void BM_MoveWindowByOnePixel(benchmark::State &state)
{
    int n = (int)state.range(0);
    Screen screen;
    screen.Siblings(n);
    MapSubwindows(screen.pScreen->root, serverClient);
    XID values[2] = {0x336699, 0};
    int error;
    WindowPtr w = CreateWindow(FakeClientID(0), screen.pScreen->root, 100, 100, kSide, kSide, 0,
                               InputOutput, CWBackPixel, values, 0, serverClient, 0, &error);
    AddResource(w->drawable.id, RESTYPE_WINDOW, w);
    MapWindow(w, serverClient);
    GCPtr gc = GetScratchGC(24, screen.pScreen);
    ChangeGCVal fg;
    fg.val = 0xff0000;
    ChangeGC(nullptr, gc, GCForeground, &fg);
    ValidateGC(&w->drawable, gc);
    xRectangle rect = {50, 50, 300, 200};
    gc->ops->PolyFillRect(&w->drawable, gc, 1, &rect);
    FreeScratchGC(gc);

    XID x = 100;
    for (auto _ : state) {
        x = x == 100 ? 101 : 100;
        ConfigureWindow(w, CWX, &x, serverClient);
    }
    state.SetItemsProcessed(state.iterations());
}

// memcpy of the window's 500x500 pixels of 4 bytes.
void BM_MemcpyWindowBytes(benchmark::State &state)
{
    std::vector<uint32_t> src((size_t)kSide * kSide, 0x336699), dst((size_t)kSide * kSide);
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)(src.size() * sizeof(uint32_t)));
}

}  // namespace

BENCHMARK(BM_MoveWindowByOnePixel)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyWindowBytes)->Unit(benchmark::kMicrosecond);
