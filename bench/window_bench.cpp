// Mapping many sibling windows on a memory screen, and mapping and
// unmapping one in the middle of them: the cost of marking, clip validation
// and exposure for each operation as the number of siblings grows.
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
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"

namespace {

constexpr int kWidth = 1280, kHeight = 1024;

// One screen of depth 24 over memory, with its root window, the way the
// device layer makes it; torn down in the server's order.
class Screen {
  public:
    Screen()
    {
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

    // n windows of 10x8 with a background pixel, in a grid of 12x10 cells
    // (no two overlap), created in order so the first is at the bottom.
    std::vector<WindowPtr> Siblings(int n)
    {
        std::vector<WindowPtr> out;
        int columns = kWidth / 12;
        for (int i = 0; i < n; i++) {
            int x = (i % columns) * 12, y = (i / columns) * 10;
            XID value = 0x808080;
            int error;
            WindowPtr w = CreateWindow(FakeClientID(0), pScreen->root, x, y, 10, 8, 0, InputOutput,
                                       CWBackPixel, &value, 0, serverClient, 0, &error);
            AddResource(w->drawable.id, RESTYPE_WINDOW, w);
            out.push_back(w);
        }
        return out;
    }

    ScreenPtr pScreen = nullptr;

  private:
    static Bool InitScreen(ScreenPtr s, int, char **)
    {
        if (!fbScreenInit(s, framebuffer, kWidth, kHeight, 100, 100, kWidth, 32))
            return FALSE;
        s->whitePixel = 0xffffff;
        s->blackPixel = 0;
        return fbCreateDefColormap(s);
    }
    static inline void *framebuffer = nullptr;
    std::vector<uint32_t> bits_;
    ClientRec server_{};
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
