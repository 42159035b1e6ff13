// A test fixture that makes renderer screens over memory framebuffers the
// way the device layer does (visual requests, AddScreen with fbScreenInit,
// the default colormap), creates their resources and root windows, and
// tears everything down in the server's order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "callback.h"
#include "colormapst.h"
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

namespace tarn::test {

struct FbScreenConfig {
    int width = 64;
    int height = 32;
    int depth = 8;
    int dpi = 100;
    int fbWidth = -1;  // framebuffer width in pixels; -1: the screen width
    int bpp = -1;      // framebuffer bits per pixel; -1: the depth's
    bool defColormap = true;
    Pixel whitePixel = 1, blackPixel = 0;
    // Run after fbScreenInit inside the screen's initialiser.
    bool (*afterInit)(ScreenPtr) = nullptr;
};

class ScreenFixture : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dixResetPrivates();
        InitCallbackManager();
        server_ = ClientRec{};
        server_.index = 0;
        server_.closeDownMode = RetainPermanent;
        clients[0] = serverClient = &server_;
        currentMaxClients = 1;
        ASSERT_TRUE(InitClientResources(serverClient));
        screenInfo.numScreens = 0;
        screenInfo.numGPUScreens = 0;
        SetFormats({{1, 1}, {4, 8}, {8, 8}, {15, 16}, {16, 16}, {24, 32}, {32, 32}});
        miClearVisualTypes();
    }

    void TearDown() override
    {
        FreeAllResources();
        for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
            ScreenPtr pScreen = screenInfo.screens[i];
            FreeScratchPixmapsForScreen(pScreen);
            dixFreeScreenSpecificPrivates(pScreen);
            if (pScreen->CloseScreen)
                pScreen->CloseScreen(pScreen);
            dixFreePrivates(pScreen->devPrivates, PRIVATE_SCREEN);
            free(pScreen);
            screenInfo.screens[i] = nullptr;
        }
        screenInfo.numScreens = 0;
        miClearVisualTypes();
        clients[0] = serverClient = nullptr;
        currentMaxClients = 0;
        dixResetPrivates();
        DeleteCallbackManager();
    }

    // Pixmap formats {depth, bits per pixel}, scanline pad 32.
    static void SetFormats(std::initializer_list<std::pair<int, int>> formats)
    {
        screenInfo.imageByteOrder = LSBFirst;
        screenInfo.bitmapScanlineUnit = 32;
        screenInfo.bitmapScanlinePad = 32;
        screenInfo.bitmapBitOrder = LSBFirst;
        screenInfo.numPixmapFormats = 0;
        for (auto [depth, bpp] : formats) {
            PixmapFormatRec &f = screenInfo.formats[screenInfo.numPixmapFormats++];
            f.depth = (unsigned char)depth;
            f.bitsPerPixel = (unsigned char)bpp;
            f.scanlinePad = 32;
        }
    }

    static int BppOfDepth(int depth)
    {
        return depth == 1 ? 1 : depth <= 8 ? 8 : depth <= 16 ? 16 : 32;
    }

    // Requests the device layer's visuals for the depth.
    static void RequestVisuals(int depth)
    {
        constexpr int all = (1 << StaticGray) | (1 << GrayScale) | (1 << StaticColor) |
                            (1 << PseudoColor) | (1 << TrueColor) | (1 << DirectColor);
        constexpr int large = (1 << TrueColor) | (1 << DirectColor);
        switch (depth) {
        case 8:
            miSetVisualTypesAndMasks(8, all, 8, PseudoColor, 0, 0, 0);
            break;
        case 15:
            miSetVisualTypesAndMasks(15, large, 8, TrueColor, 0x7c00, 0x3e0, 0x1f);
            break;
        case 16:
            miSetVisualTypesAndMasks(16, large, 8, TrueColor, 0xf800, 0x7e0, 0x1f);
            break;
        case 24:
            miSetVisualTypesAndMasks(24, large, 8, TrueColor, 0xff0000, 0xff00, 0xff);
            break;
        default:
            break;
        }
        miSetPixmapDepths();
    }

    // Adds a screen over a fresh framebuffer; its index or -1.
    int AddFbScreen(const FbScreenConfig &config)
    {
        pending_ = config;
        int fbWidth = config.fbWidth < 0 ? config.width : config.fbWidth;
        int bpp = config.bpp > 0 ? config.bpp : BppOfDepth(config.depth);
        size_t stride = ((size_t)fbWidth * bpp + 31) / 32 * 4;
        auto fb = std::make_unique<std::vector<uint32_t>>(stride / 4 * config.height + 1);
        pendingBits_ = fb->data();
        pendingFbWidth_ = fbWidth;
        framebuffers_.push_back(std::move(fb));
        RequestVisuals(config.depth);
        return AddScreen(InitScreen, 0, nullptr);
    }

    // Scratch pixmaps, the screen pixmap and the root window of every screen.
    static void CreateResources()
    {
        for (int i = 0; i < screenInfo.numScreens; i++) {
            ScreenPtr pScreen = screenInfo.screens[i];
            ASSERT_TRUE(CreateScratchPixmapsForScreen(pScreen));
            ASSERT_TRUE(pScreen->CreateScreenResources(pScreen));
            ASSERT_TRUE(CreateRootWindow(pScreen));
        }
        for (int i = 0; i < screenInfo.numScreens; i++)
            InitRootWindow(screenInfo.screens[i]->root);
    }

    // Screen 0 in the default configuration with its scratch pixmaps.
    void AddScratchScreen()
    {
        ASSERT_EQ(AddFbScreen(FbScreenConfig{}), 0);
        ASSERT_TRUE(CreateScratchPixmapsForScreen(screenInfo.screens[0]));
    }

    // Screen 0 in the default configuration with its resources, root window,
    // per-depth GCs and default stipple.
    void AddGCScreen()
    {
        ASSERT_EQ(AddFbScreen(FbScreenConfig{}), 0);
        CreateResources();
        ASSERT_TRUE(CreateGCperDepth(0));
        ASSERT_TRUE(CreateDefaultStipple(0));
    }

    void *Framebuffer(int screen) { return framebuffers_[(size_t)screen]->data(); }

  private:
    static Bool InitScreen(ScreenPtr pScreen, int, char **)
    {
        const FbScreenConfig &c = pending_;
        if (!fbScreenInit(pScreen, pendingBits_, c.width, c.height, c.dpi, c.dpi, pendingFbWidth_,
                          c.bpp > 0 ? c.bpp : BppOfDepth(c.depth)))
            return FALSE;
        if (c.afterInit && !c.afterInit(pScreen))
            return FALSE;
        if (!c.defColormap)
            return TRUE;
        pScreen->whitePixel = c.whitePixel;
        pScreen->blackPixel = c.blackPixel;
        return fbCreateDefColormap(pScreen);
    }

    static inline FbScreenConfig pending_;
    static inline void *pendingBits_ = nullptr;
    static inline int pendingFbWidth_ = 0;
    std::vector<std::unique_ptr<std::vector<uint32_t>>> framebuffers_;
    ClientRec server_{};
};

}  // namespace tarn::test
