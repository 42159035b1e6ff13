// Solid fills (500x500, and 4x4 for the fixed cost) on a window of a depth-24 memory screen: without the
// damage layer, with the layer and no tracker, with one tracker reporting
// before the drawing (as the software cursor's) and with one reporting
// after it (as a DAMAGE client's). The difference is what damage costs on
// the hot path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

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

constexpr int kWidth = 640, kHeight = 600;

// One screen of depth 24 over memory with its root window, optionally with
// the damage layer; torn down in the server's order.
class Screen {
  public:
    explicit Screen(bool damage)
    {
        withDamage = damage;
        InitRegions();
        dixResetPrivates();
        InitCallbackManager();
        server_.index = 0;
        server_.closeDownMode = RetainPermanent;
        clients[0] = serverClient = &server_;
        currentMaxClients = 1;
        InitClientResources(serverClient);
        screenInfo.imageByteOrder = screenInfo.bitmapBitOrder = LSBFirst;
        screenInfo.bitmapScanlineUnit = screenInfo.bitmapScanlinePad = 32;
        screenInfo.numPixmapFormats = 0;
        for (auto [depth, bpp] : {std::pair{1, 1}, {8, 8}, {24, 32}}) {
            PixmapFormatRec &f = screenInfo.formats[screenInfo.numPixmapFormats++];
            f.depth = (unsigned char)depth;
            f.bitsPerPixel = (unsigned char)bpp;
            f.scanlinePad = 32;
        }
        screenInfo.numScreens = 0;
        miClearVisualTypes();
        miSetVisualTypesAndMasks(24, (1 << TrueColor) | (1 << DirectColor), 8, TrueColor, 0xff0000,
                                 0xff00, 0xff);
        miSetPixmapDepths();
        bits_.assign((size_t)kWidth * kHeight, 0);
        framebuffer = bits_.data();
        AddScreen(InitScreen, 0, nullptr);
        pScreen = screenInfo.screens[0];
        CreateScratchPixmapsForScreen(pScreen);
        pScreen->CreateScreenResources(pScreen);
        CreateGCperDepth(0);
        CreateRootWindow(pScreen);
        InitRootWindow(pScreen->root);
    }
    ~Screen()
    {
        FreeAllResources();
        FreeGCperDepth(0);
        FreeScratchPixmapsForScreen(pScreen);
        dixFreeScreenSpecificPrivates(pScreen);
        pScreen->CloseScreen(pScreen);
        dixFreePrivates(pScreen->devPrivates, PRIVATE_SCREEN);
        free(pScreen);
        screenInfo.screens[0] = nullptr;
        screenInfo.numScreens = 0;
        miClearVisualTypes();
        clients[0] = serverClient = nullptr;
        currentMaxClients = 0;
        dixResetPrivates();
        DeleteCallbackManager();
    }

    ScreenPtr pScreen = nullptr;

  private:
    static Bool InitScreen(ScreenPtr s, int, char **)
    {
        if (!fbScreenInit(s, framebuffer, kWidth, kHeight, 100, 100, kWidth, 32))
            return FALSE;
        if (withDamage && !DamageSetup(s))
            return FALSE;
        s->whitePixel = 0xffffff;
        s->blackPixel = 0;
        return fbCreateDefColormap(s);
    }
    static inline void *framebuffer = nullptr;
    static inline bool withDamage = false;
    std::vector<uint32_t> bits_;
    ClientRec server_{};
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
