// CreatePixmap followed by the first solid fill of the whole pixmap and its
// destruction, at depth 24 on a memory screen, for a small, a medium and a
// large pixmap: what clearing new pixmap memory costs a client that draws
// every new pixmap at once (the common case), beside the fill alone; and
// CreatePixmap alone up to the largest pixmap a client may ask for, with
// the resident memory one new pixmap takes before anything is drawn
// (counter resident_MB: new pixmap memory is cleared without touching the
// fresh pages the kernel hands out zeroed).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "bench_support.h"
#include "gc.h"
#include "gcstruct.h"
#include "pixmapstr.h"
#include "scrnintstr.h"

namespace {

// The process's resident size in bytes, from /proc/self/statm.
int64_t ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return (int64_t)resident * sysconf(_SC_PAGESIZE);
}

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

// Creates and destroys a side x side pixmap per iteration, drawing
// nothing; resident_MB is the most resident memory one new pixmap added.
void BM_CreatePixmapOnly(benchmark::State &state)
{
    const int side = (int)state.range(0);
    auto screen = std::make_unique<bench::MemoryScreen>(64, 64);
    ScreenPtr pScreen = screen->pScreen;
    int64_t grown = 0;
    for (auto _ : state) {
        int64_t before = ResidentBytes();
        PixmapPtr pix = pScreen->CreatePixmap(pScreen, side, side, 24, 0);
        if (!pix) {
            state.SkipWithError("CreatePixmap failed");
            break;
        }
        benchmark::DoNotOptimize(pix->devPrivate.ptr);
        state.PauseTiming();
        grown = std::max(grown, ResidentBytes() - before);
        state.ResumeTiming();
        pScreen->DestroyPixmap(pix);
    }
    state.counters["resident_MB"] = (double)grown / (1024.0 * 1024.0);
    screen.reset();
}

}  // namespace

BENCHMARK(BM_CreatePixmapAndFill)->Arg(16)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_FillOnly)->Arg(16)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_CreatePixmapOnly)->Arg(256)->Arg(1024)->Arg(4096)->Arg(8192)->Arg(32767);
