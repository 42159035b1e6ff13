// Moving a 500x500 window with content by one pixel, with 0, 100 and 1000
// siblings below it, through ConfigureWindow: marking, clip validation, the
// copy of the kept pixels and the exposures of what was uncovered; beside a
// memcpy of the window's bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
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
