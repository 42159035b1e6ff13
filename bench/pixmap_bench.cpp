// CreatePixmap followed by the first solid fill of the whole pixmap and its
// destruction, at depth 24 on a memory screen, for a small, a medium and a
// large pixmap: what clearing new pixmap memory costs a client that draws
// every new pixmap at once (the common case), beside the fill alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench_support.h"
#include "gc.h"
#include "gcstruct.h"
#include "pixmapstr.h"
#include "scrnintstr.h"

namespace {

// Creates, fills whole and destroys a side x side pixmap per iteration.
void BM_CreatePixmapAndFill(benchmark::State &state)
{
    const int side = (int)state.range(0);
    auto screen = std::make_unique<bench::MemoryScreen>(64, 64);
    ScreenPtr pScreen = screen->pScreen;
    GCPtr gc = GetScratchGC(24, pScreen);
    ChangeGCVal fg;
    fg.val = 0x5a5a5a;
    ChangeGC(nullptr, gc, GCForeground, &fg);
    xRectangle rect{0, 0, (CARD16)side, (CARD16)side};
    for (auto _ : state) {
        PixmapPtr pix = pScreen->CreatePixmap(pScreen, side, side, 24, 0);
        ValidateGC(&pix->drawable, gc);
        gc->ops->PolyFillRect(&pix->drawable, gc, 1, &rect);
        benchmark::DoNotOptimize(pix->devPrivate.ptr);
        benchmark::ClobberMemory();
        pScreen->DestroyPixmap(pix);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)side * side * 4);
    FreeScratchGC(gc);
    screen.reset();
}

// The same fill into one pixmap made once: the fill's own cost.
void BM_FillOnly(benchmark::State &state)
{
    const int side = (int)state.range(0);
    auto screen = std::make_unique<bench::MemoryScreen>(64, 64);
    ScreenPtr pScreen = screen->pScreen;
    GCPtr gc = GetScratchGC(24, pScreen);
    ChangeGCVal fg;
    fg.val = 0x5a5a5a;
    ChangeGC(nullptr, gc, GCForeground, &fg);
    xRectangle rect{0, 0, (CARD16)side, (CARD16)side};
    PixmapPtr pix = pScreen->CreatePixmap(pScreen, side, side, 24, 0);
    ValidateGC(&pix->drawable, gc);
    for (auto _ : state) {
        gc->ops->PolyFillRect(&pix->drawable, gc, 1, &rect);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)side * side * 4);
    pScreen->DestroyPixmap(pix);
    FreeScratchGC(gc);
    screen.reset();
}

}  // namespace

BENCHMARK(BM_CreatePixmapAndFill)->Arg(16)->Arg(256)->Arg(1024);
BENCHMARK(BM_FillOnly)->Arg(16)->Arg(256)->Arg(1024);
