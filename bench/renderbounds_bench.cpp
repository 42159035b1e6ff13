// The cost of RENDER requests whose geometry reaches far past a small
// destination, through the server's path (the damage wrap and the pixman
// back end): one CompositeGlyphs of 225 glyphs of 2000 x 2000 placed on a
// 15 x 15 grid 2000 pixels apart onto a 200 x 200 picture through an a8
// mask (the 2.7 KB CompositeGlyphs8 case), and one trapezoid 16000 pixels
// square onto a 100 x 100 picture through an a8 mask. The masks follow the
// destination, so both cost about what drawing the destination costs; the
// counter maxrss_MB is the process's peak resident size after the runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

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

double MaxRssMB()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_maxrss / 1024.0;
}

void BM_GlyphGridOntoSmallPicture(benchmark::State &state)
{
    PictureScreen screen;
    ScreenPtr pScreen = screen.pScreen;
    PictFormatPtr a8 = PictureMatchFormat(pScreen, 8, 0x08018000);
    GlyphSetPtr set = AllocateGlyphSet(GlyphFormat8, a8);
    ResizeGlyphSet(set, 1);
    xGlyphInfo gi = {2000, 2000, 0, 0, 0, 0};
    GlyphPtr g = AllocateGlyph(&gi, GlyphFormat8);
    std::vector<uint8_t> bits(2000 * 2000, 0xff);
    HashGlyph(&gi, bits.data(), bits.size(), g->sha1);
    PixmapPtr pPixmap = pScreen->CreatePixmap(pScreen, 2000, 2000, 8, 0);
    for (int y = 0; y < 2000; y++)
        memset(static_cast<uint8_t *>(pPixmap->devPrivate.ptr) + (size_t)y * pPixmap->devKind, 0xff,
               2000);
    int error;
    PicturePtr p = CreatePicture(0, &pPixmap->drawable, a8, 0, nullptr, serverClient, &error);
    pScreen->DestroyPixmap(pPixmap);
    SetGlyphPicture(g, pScreen, p);
    AddGlyph(set, g, 1);
    GlyphPtr glyph = FindGlyph(set, 1);
    // One element per glyph: the pen moves 2000 right, and at the end of a
    // row of 15 back to the left and 2000 down.
    std::vector<GlyphListRec> lists;
    std::vector<GlyphPtr> glyphs(225, glyph);
    for (int row = 0; row < 15; row++)
        for (int col = 0; col < 15; col++) {
            INT16 dx = row == 0 && col == 0 ? -1000 : col == 0 ? (INT16)(-14 * 2000) : 2000;
            INT16 dy = row == 0 && col == 0 ? -1000 : col == 0 ? 2000 : 0;
            lists.push_back({dx, dy, 1, a8});
        }
    PicturePtr dst = screen.Picture(24, 200, 200, 0);
    xRenderColor black = {0, 0, 0, 0xffff};
    PicturePtr src = CreateSolidPicture(0, &black, &error);
    for (auto _ : state) {
        CompositeGlyphs(PictOpOver, src, dst, a8, 0, 0, (int)lists.size(), lists.data(),
                        glyphs.data());
        benchmark::ClobberMemory();
    }
    state.counters["maxrss_MB"] = MaxRssMB();
    FreePicture(src, 0);
    FreePicture(dst, 0);
    FreeGlyphSet(set, 0);
}
BENCHMARK(BM_GlyphGridOntoSmallPicture)->Unit(benchmark::kMillisecond);

void BM_HugeTrapezoidOntoSmallPicture(benchmark::State &state)
{
    PictureScreen screen;
    PictFormatPtr a8 = PictureMatchFormat(screen.pScreen, 8, 0x08018000);
    PicturePtr dst = screen.Picture(24, 100, 100, 0);
    xRenderColor red = {0xffff, 0, 0, 0xffff};
    int error;
    PicturePtr src = CreateSolidPicture(0, &red, &error);
    constexpr xFixed k = 8000 << 16;
    xTrapezoid trap = {-k, k, {{-k, -k}, {-k, k}}, {{k, -k}, {k + (1 << 16), k}}};
    for (auto _ : state) {
        CompositeTrapezoids(PictOpOver, src, dst, a8, 0, 0, 1, &trap);
        benchmark::ClobberMemory();
    }
    state.counters["maxrss_MB"] = MaxRssMB();
    FreePicture(src, 0);
    FreePicture(dst, 0);
}
BENCHMARK(BM_HugeTrapezoidOntoSmallPicture)->Unit(benchmark::kMillisecond);

}  // namespace
