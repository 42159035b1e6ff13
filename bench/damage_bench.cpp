// Solid fills (500x500, and 4x4 for the fixed cost) on a window of a depth-24 memory screen: without the
// damage layer, with the layer and no tracker, with one tracker reporting
// before the drawing (as the software cursor's) and with one reporting
// after it (as a DAMAGE client's). The difference is what damage costs on
// the hot path.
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
#include "miext/damage/damage.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"

namespace {

// A 640x600 screen of depth 24, optionally with the damage layer.
class Screen : public bench::MemoryScreen {
  public:
    explicit Screen(bool damage) : MemoryScreen(640, 600, damage ? DamageSetup : nullptr) {}
};

enum Mode {
    kNoLayer,
    kNoTracker,
    kReportBefore,
    kReportAfter
};

void Report(DamagePtr pDamage, RegionPtr, void *closure)
{
    ++*static_cast<int64_t *>(closure);
    DamageEmpty(pDamage);
}

void BM_SolidFill(benchmark::State &state)
{
    auto mode = (Mode)state.range(0);
    auto size = (unsigned short)state.range(1);
    auto screen = std::make_unique<Screen>(mode != kNoLayer);
    ScreenPtr pScreen = screen->pScreen;
    WindowPtr pRoot = pScreen->root;
    int64_t reports = 0;
    DamagePtr damage = nullptr;
    if (mode == kReportBefore || mode == kReportAfter) {
        damage = DamageCreate(Report, nullptr, DamageReportRawRegion, mode == kReportBefore,
                              pScreen, &reports);
        DamageSetReportAfterOp(damage, mode == kReportAfter);
        DamageRegister(&pRoot->drawable, damage);
    }
    GCPtr gc = GetScratchGC(24, pScreen);
    ChangeGCVal fg;
    fg.val = 0x5a5a5a;
    ChangeGC(nullptr, gc, GCForeground, &fg);
    ValidateGC(&pRoot->drawable, gc);
    xRectangle rect{20, 30, size, size};
    for (auto _ : state) {
        gc->ops->PolyFillRect(&pRoot->drawable, gc, 1, &rect);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * size * size * 4);
    state.counters["reports"] = (double)reports;
    FreeScratchGC(gc);
    if (damage)
        DamageDestroy(damage);
    screen.reset();
}
// {mode, side}: 500x500 for the hot path, 4x4 to show the fixed cost.
BENCHMARK(BM_SolidFill)
    ->ArgNames({"mode", "side"})
    ->ArgsProduct({{kNoLayer, kNoTracker, kReportBefore, kReportAfter}, {500, 4}});

}  // namespace
