// Shared set-up for the in-process benchmarks: the server's own client and
// pixmap formats, and one depth-24 screen over memory with its root window,
// made the way the device layer makes it and torn down in the server's
// order.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>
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

namespace bench {

// Privates, callbacks, server as client 0 and the formats of depths 1, 8
// and 24 (at 1, 8 and 32 bits per pixel); server lives as long as they do.
inline void InitServerState(ClientRec &server)
{
    dixResetPrivates();
    InitCallbackManager();
    server.index = 0;
    server.closeDownMode = RetainPermanent;
    clients[0] = serverClient = &server;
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
}

// Undoes InitServerState.
inline void ResetServerState()
{
    clients[0] = serverClient = nullptr;
    currentMaxClients = 0;
    dixResetPrivates();
    DeleteCallbackManager();
}

// What follows AddScreen: scratch pixmaps, screen resources, the per-depth
// GCs (and the default stipple when asked) and the root window.
inline void StartScreen(ScreenPtr pScreen, bool defaultStipple = false)
{
    CreateScratchPixmapsForScreen(pScreen);
    pScreen->CreateScreenResources(pScreen);
    CreateGCperDepth(0);
    if (defaultStipple)
        CreateDefaultStipple(0);
    CreateRootWindow(pScreen);
    InitRootWindow(pScreen->root);
}

// Frees every resource and closes screen 0, in the server's order.
inline void StopScreen(ScreenPtr pScreen, bool defaultStipple = false)
{
    FreeAllResources();
    FreeGCperDepth(0);
    if (defaultStipple)
        FreeDefaultStipple(0);
    FreeScratchPixmapsForScreen(pScreen);
    dixFreeScreenSpecificPrivates(pScreen);
    pScreen->CloseScreen(pScreen);
    dixFreePrivates(pScreen->devPrivates, PRIVATE_SCREEN);
    free(pScreen);
    screenInfo.screens[0] = nullptr;
    screenInfo.numScreens = 0;
}

// One screen of depth 24 over memory, width x height, with its root window.
// layer, when given, runs in the screen's initialisation after the
// framebuffer is set up (to wrap a layer such as damage around it).
class MemoryScreen {
  public:
    MemoryScreen(int width, int height, Bool (*layer)(ScreenPtr) = nullptr)
        : width_(width), height_(height), layer_(layer)
    {
        InitRegions();
        InitServerState(server_);
        miClearVisualTypes();
        miSetVisualTypesAndMasks(24, (1 << TrueColor) | (1 << DirectColor), 8, TrueColor, 0xff0000,
                                 0xff00, 0xff);
        miSetPixmapDepths();
        bits_.assign((size_t)width * height, 0);
        current = this;
        AddScreen(InitScreen, 0, nullptr);
        pScreen = screenInfo.screens[0];
        StartScreen(pScreen);
    }
    ~MemoryScreen()
    {
        StopScreen(pScreen);
        miClearVisualTypes();
        ResetServerState();
    }
    MemoryScreen(const MemoryScreen &) = delete;
    MemoryScreen &operator=(const MemoryScreen &) = delete;

    // n windows of 10x8 with a background pixel, in a grid of 12x10 cells
    // (no two overlap), created in order so the first is at the bottom.
    std::vector<WindowPtr> Siblings(int n)
    {
        std::vector<WindowPtr> out;
        int columns = width_ / 12;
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
        MemoryScreen *self = current;
        if (!fbScreenInit(s, self->bits_.data(), self->width_, self->height_, 100, 100,
                          self->width_, 32))
            return FALSE;
        if (self->layer_ && !self->layer_(s))
            return FALSE;
        s->whitePixel = 0xffffff;
        s->blackPixel = 0;
        return fbCreateDefColormap(s);
    }
    static inline MemoryScreen *current = nullptr;
    int width_, height_;
    Bool (*layer_)(ScreenPtr);
    std::vector<uint32_t> bits_;
    ClientRec server_{};
};

}  // namespace bench
