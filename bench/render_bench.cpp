// Picture compositing through the server's path (CompositePicture, the
// damage wrap and the pixman back end, which wraps the pictures in pixman
// images for every call) beside pixman_image_composite called directly on
// the same buffers, for an a8r8g8b8 source Over an x8r8g8b8 destination of
// 500x500 and 10x10; and glyph runs of 80 glyphs of 10x10, glyphs per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "fb/fbpict.h"
#include "miext/damage/damage.h"
#include "render/picturestr.h"

namespace {

Bool InitPictures(ScreenPtr s) { return fbPictureInit(s, nullptr, 0) && DamageSetup(s); }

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

void BM_CompositeOverServer(benchmark::State &state)
{
    int n = (int)state.range(0);
    PictureScreen screen;
    PicturePtr src = screen.Picture(32, n, n, 0x80402010);
    PicturePtr dst = screen.Picture(24, n, n, 0x00808080);
    for (auto _ : state) {
        CompositePicture(PictOpOver, src, nullptr, dst, 0, 0, 0, 0, 0, 0, (CARD16)n, (CARD16)n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    FreePicture(src, 0);
    FreePicture(dst, 0);
}
BENCHMARK(BM_CompositeOverServer)->Arg(500)->Arg(10);

void BM_CompositeOverPixman(benchmark::State &state)
{
    int n = (int)state.range(0);
    PictureScreen screen;
    PicturePtr src = screen.Picture(32, n, n, 0x80402010);
    PicturePtr dst = screen.Picture(24, n, n, 0x00808080);
    auto image = [](PicturePtr p, pixman_format_code_t format) {
        auto *pix = reinterpret_cast<PixmapPtr>(p->pDrawable);
        return pixman_image_create_bits(format, pix->drawable.width, pix->drawable.height,
                                        static_cast<uint32_t *>(pix->devPrivate.ptr), pix->devKind);
    };
    pixman_image_t *s = image(src, PIXMAN_a8r8g8b8), *d = image(dst, PIXMAN_x8r8g8b8);
    for (auto _ : state) {
        pixman_image_composite(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, (uint16_t)n,
                               (uint16_t)n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations());
    pixman_image_unref(s);
    pixman_image_unref(d);
    FreePicture(src, 0);
    FreePicture(dst, 0);
}
BENCHMARK(BM_CompositeOverPixman)->Arg(500)->Arg(10);

void BM_Glyphs80(benchmark::State &state)
{
    PictureScreen screen;
    ScreenPtr pScreen = screen.pScreen;
    PictFormatPtr a8 = PictureMatchFormat(pScreen, 8, 0x08018000);
    GlyphSetPtr set = AllocateGlyphSet(GlyphFormat8, a8);
    ResizeGlyphSet(set, 80);
    std::vector<GlyphPtr> glyphs;
    for (int i = 0; i < 80; i++) {
        xGlyphInfo gi = {10, 10, 0, 8, 10, 0};
        std::vector<uint8_t> bits(12 * 10, (uint8_t)(i * 3 + 1));
        GlyphPtr g = AllocateGlyph(&gi, GlyphFormat8);
        HashGlyph(&gi, bits.data(), bits.size(), g->sha1);
        PixmapPtr pPixmap = pScreen->CreatePixmap(pScreen, 10, 10, 8, 0);
        for (int y = 0; y < 10; y++)
            memset(static_cast<uint8_t *>(pPixmap->devPrivate.ptr) + (size_t)y * pPixmap->devKind,
                   i * 3 + 1, 10);
        int error;
        PicturePtr p = CreatePicture(0, &pPixmap->drawable, a8, 0, nullptr, serverClient, &error);
        pScreen->DestroyPixmap(pPixmap);
        SetGlyphPicture(g, pScreen, p);
        AddGlyph(set, g, (Glyph)i);
        glyphs.push_back(FindGlyph(set, (Glyph)i));
    }
    PicturePtr dst = screen.Picture(24, 820, 20, 0);
    xRenderColor black = {0, 0, 0, 0xffff};
    int error;
    PicturePtr src = CreateSolidPicture(0, &black, &error);
    GlyphListRec list = {5, 12, 80, a8};
    for (auto _ : state) {
        CompositeGlyphs(PictOpOver, src, dst, a8, 0, 0, 1, &list, glyphs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 80);
    FreePicture(src, 0);
    FreePicture(dst, 0);
    FreeGlyphSet(set, 0);
}
BENCHMARK(BM_Glyphs80);

}  // namespace
