// The in-process generation the input benchmarks run in: one memory
// screen of kWidth x kHeight at depth 24 with its root window, and the input
// part of a generation (devices, queue, sprite), torn down at the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "atom.h"
#include "callback.h"
#include "cursor.h"
#include "dix.h"
#include "dix/neighbours.h"
#include "dixstruct.h"
#include "fb/fb.h"
#include "gc.h"
#include "inpututils.h"
#include "mi/mi.h"
#include "mi/micmap.h"
#include "mipointer.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "window.h"

namespace bench {

inline constexpr int kWidth = 1280, kHeight = 1024;

inline Bool NoCursorOffScreen(ScreenPtr *, int *, int *) { return FALSE; }
inline void NoCrossScreen(ScreenPtr, Bool) {}
inline miPointerScreenFuncRec pointerScreenFuncs = {NoCursorOffScreen, NoCrossScreen,
                                                    miPointerWarpCursor};

// One screen with its root window and the input part of a generation.
class Generation {
  public:
    explicit Generation(bool withRootCursor = false)
    {
        InitRegions();
        dixResetPrivates();
        InitCallbackManager();
        server_.index = 0;
        server_.closeDownMode = RetainPermanent;
        clients[0] = serverClient = &server_;
        currentMaxClients = 1;
        InitClientResources(serverClient);
        InitAtoms();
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
        if (withRootCursor)
            rootCursor = CreateRootCursor(nullptr, 0);
        CreateRootWindow(pScreen);
        InitRootWindow(pScreen->root);
        InitEvents();
        InitCoreDevices();
        InitInput(0, nullptr);
        InitAndStartDevices();
    }
    ~Generation()
    {
        UndisplayDevices();
        DisableAllDevices();
        FreeAllResources();
        CloseInput();
        CloseDownDevices();
        CloseDownEvents();
        FreeGCperDepth(0);
        FreeScratchPixmapsForScreen(pScreen);
        dixFreeScreenSpecificPrivates(pScreen);
        pScreen->CloseScreen(pScreen);
        dixFreePrivates(pScreen->devPrivates, PRIVATE_SCREEN);
        free(pScreen);
        screenInfo.screens[0] = nullptr;
        screenInfo.numScreens = 0;
        miClearVisualTypes();
        FreeAllAtoms();
        rootCursor = nullptr;
        clients[0] = serverClient = nullptr;
        currentMaxClients = 0;
        dixResetPrivates();
        DeleteCallbackManager();
    }

    static DeviceIntPtr Find(const char *name)
    {
        for (DeviceIntPtr d = inputInfo.devices; d; d = d->next)
            if (d->name && !strcmp(d->name, name))
                return d;
        return nullptr;
    }

    ScreenPtr pScreen = nullptr;

  private:
    static Bool InitScreen(ScreenPtr s, int, char **)
    {
        if (!fbScreenInit(s, framebuffer, kWidth, kHeight, 100, 100, kWidth, 32))
            return FALSE;
        if (!miDCInitialize(s, &pointerScreenFuncs))
            return FALSE;
        s->whitePixel = 0xffffff;
        s->blackPixel = 0;
        return fbCreateDefColormap(s);
    }
    static inline void *framebuffer = nullptr;
    std::vector<uint32_t> bits_;
    ClientRec server_{};
};

}  // namespace bench
