// Painting a fully damaged 500x500 ARGB window back into the root of a
// depth-24 screen, as the block handler does each frame (pictures on the
// window's pixmap and the root, the damage as clip, CompositePicture with
// Src), beside pixman_image_composite32 with Src called directly on the
// same two buffers. Frames per second; the ratio of the two is the cost of
// the server's path.
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "colormap.h"
#include "composite/compint.h"
#include "extinit.h"
#include "fb/fbpict.h"
#include "miext/damage/damage.h"
#include "render/picturestr.h"

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024, kSide = 500;

Bool InitLayers(ScreenPtr s) { return fbPictureInit(s, nullptr, 0) && DamageSetup(s); }

// A depth-24 screen with pictures, damage and Composite (so with the
// depth-32 visual), and a mapped 500x500 window of that visual on the root.
class CompositeScreen {
  public:
    CompositeScreen()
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
        bits_.assign((size_t)kScreenW * kScreenH, 0x00ffffff);
        current = this;
        AddScreen(InitScreen, 0, nullptr);
        pScreen = screenInfo.screens[0];
        CompositeExtensionInit();
        bench::StartScreen(pScreen);
        ok = !noCompositeExtension && MakeWindow();
    }
    ~CompositeScreen()
    {
        bench::StopScreen(pScreen);
        miClearVisualTypes();
        bench::ResetServerState();
    }

    // Damages the whole window, as drawing it would.
    void DamageAll()
    {
        RegionRec r;
        BoxRec box = {pWin->drawable.x, pWin->drawable.y, (short)(pWin->drawable.x + kSide),
                      (short)(pWin->drawable.y + kSide)};
        RegionInit(&r, &box, 1);
        DamageDamageRegion(&pWin->drawable, &r);
        RegionUninit(&r);
    }

    ScreenPtr pScreen = nullptr;
    WindowPtr pWin = nullptr;
    bool ok = false;
    std::vector<uint32_t> bits_;

  private:
    bool MakeWindow()
    {
        VisualPtr pVisual = nullptr;
        for (int i = 0; i < pScreen->numVisuals; i++)
            if (pScreen->visuals[i].nplanes == 32)
                pVisual = &pScreen->visuals[i];
        if (!pVisual)
            return false;
        ColormapPtr pmap;
        Colormap mid = FakeClientID(0);
        if (CreateColormap(mid, pScreen, pVisual, &pmap, AllocNone, 0) != Success)
            return false;
        XID values[2] = {0, mid};
        int error;
        pWin = CreateWindow(FakeClientID(0), pScreen->root, 100, 100, kSide, kSide, 0, InputOutput,
                            CWBorderPixel | CWColormap, values, 32, serverClient, pVisual->vid,
                            &error);
        if (!pWin)
            return false;
        AddResource(pWin->drawable.id, RESTYPE_WINDOW, pWin);
        MapWindow(pWin, serverClient);
        if (!pWin->redirectDraw)
            return false;
        // Half-transparent content in the window's pixmap.
        PixmapPtr pPixmap = pScreen->GetWindowPixmap(pWin);
        for (int y = 0; y < pPixmap->drawable.height; y++)
            for (int x = 0; x < pPixmap->drawable.width; x++)
                reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pPixmap->devPrivate.ptr) +
                                             (size_t)y * pPixmap->devKind)[x] = 0x80800000;
        return true;
    }

    static Bool InitScreen(ScreenPtr s, int, char **)
    {
        CompositeScreen *self = current;
        if (!fbScreenInit(s, self->bits_.data(), kScreenW, kScreenH, 100, 100, kScreenW, 32) ||
            !InitLayers(s))
            return FALSE;
        s->whitePixel = 0xffffff;
        s->blackPixel = 0;
        return fbCreateDefColormap(s);
    }
    static inline CompositeScreen *current = nullptr;
    ClientRec server_{};
};

// The block handler's paint-back of the damaged window.
void BM_PaintBackArgbWindow(benchmark::State &state)
{
    CompositeScreen screen;
    if (!screen.ok) {
        state.SkipWithError("no redirected ARGB window");
        return;
    }
    for (auto _ : state) {
        screen.DamageAll();
        compPaintChildrenToWindow(screen.pScreen->root);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaintBackArgbWindow)->Unit(benchmark::kMicrosecond);

// pixman's Src of the same a8r8g8b8 pixmap onto the same framebuffer area.
void BM_PixmanSrcSameBuffers(benchmark::State &state)
{
    CompositeScreen screen;
    if (!screen.ok) {
        state.SkipWithError("no redirected ARGB window");
        return;
    }
    PixmapPtr pPixmap = screen.pScreen->GetWindowPixmap(screen.pWin);
    pixman_image_t *src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide,
                                                   static_cast<uint32_t *>(pPixmap->devPrivate.ptr),
                                                   pPixmap->devKind);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kScreenW, kScreenH,
                                                   screen.bits_.data(), kScreenW * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 100, 100, kSide,
                                 kSide);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixmanSrcSameBuffers)->Unit(benchmark::kMicrosecond);

}  // namespace
