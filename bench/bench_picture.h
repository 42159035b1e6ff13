// A one-screen server with pictures for the RENDER benchmarks.
#pragma once

#include <vector>

#include "bench_support.h"
#include "fb/fbpict.h"
#include "miext/damage/damage.h"
#include "render/picturestr.h"

namespace bench {

inline Bool InitPictures(ScreenPtr s) { return fbPictureInit(s, nullptr, 0) && DamageSetup(s); }

// One depth-24 screen with pictures; depth 32 pixmaps for a8r8g8b8.
class PictureScreen {
  public:
    PictureScreen()
    {
        InitRegions();
        bench::InitServerState(server_);
        PixmapFormatRec &f = screenInfo.formats[screenInfo.numPixmapFormats++];
        f.depth = 32;
        f.bitsPerPixel = 32;
        f.scanlinePad = 32;
        serverGeneration++;
        miClearVisualTypes();
        miSetVisualTypesAndMasks(24, (1 << TrueColor) | (1 << DirectColor), 8, TrueColor, 0xff0000,
                                 0xff00, 0xff);
        miSetPixmapDepths();
        bits_.assign((size_t)kScreen * kScreen, 0);
        current = this;
        AddScreen(InitScreen, 0, nullptr);
        pScreen = screenInfo.screens[0];
        bench::StartScreen(pScreen);
    }
    ~PictureScreen()
    {
        bench::StopScreen(pScreen);
        miClearVisualTypes();
        bench::ResetServerState();
    }

    // A pixmap picture of depth 24 (x8r8g8b8) or 32 (a8r8g8b8) filled with value.
    PicturePtr Picture(int depth, int w, int h, uint32_t value)
    {
        PixmapPtr pPixmap = pScreen->CreatePixmap(pScreen, w, h, depth, 0);
        auto *p = static_cast<uint8_t *>(pPixmap->devPrivate.ptr);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                reinterpret_cast<uint32_t *>(p + (size_t)y * pPixmap->devKind)[x] = value;
        CARD32 code = depth == 32 ? 0x20028888 : 0x20020888;
        int error;
        PicturePtr pict =
            CreatePicture(0, &pPixmap->drawable, PictureMatchFormat(pScreen, depth, code), 0,
                          nullptr, serverClient, &error);
        pScreen->DestroyPixmap(pPixmap);
        return pict;
    }

    ScreenPtr pScreen = nullptr;

  private:
    static constexpr int kScreen = 64;
    static Bool InitScreen(ScreenPtr s, int, char **)
    {
        PictureScreen *self = current;
        if (!fbScreenInit(s, self->bits_.data(), kScreen, kScreen, 100, 100, kScreen, 32) ||
            !InitPictures(s))
            return FALSE;
        s->whitePixel = 0xffffff;
        s->blackPixel = 0;
        return fbCreateDefColormap(s);
    }
    static inline PictureScreen *current = nullptr;
    std::vector<uint32_t> bits_;
    ClientRec server_{};
};

}  // namespace bench
