// Core text and font opening on a memory screen: ImageText8 of 80
// characters in "fixed" (characters per second, at 8 and 32 bits per
// pixel, into the root window and so through the glyph writers), and
// OpenFont of a font not yet loaded (read from its file each time) and of
// one already loaded (taken from the pattern cache).
#include <benchmark/benchmark.h>

#include <X11/Xproto.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "callback.h"
#include "dix.h"
#include "dixfont.h"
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
const char *const kFontPath = "/usr/share/fonts/X11/misc";

// One screen over memory with its root window and the default font path,
// made the way the server makes them and torn down in its order.
class Screen {
  public:
    explicit Screen(int depth)
    {
        InitRegions();
        bench::InitServerState(server_);
        miClearVisualTypes();
        if (depth == 8)
            miSetVisualTypesAndMasks(8, 1 << PseudoColor, 8, PseudoColor, 0, 0, 0);
        else
            miSetVisualTypesAndMasks(24, 1 << TrueColor, 8, TrueColor, 0xff0000, 0xff00, 0xff);
        miSetPixmapDepths();
        depth_ = depth;
        bits_.assign((size_t)kWidth * kHeight * (depth == 8 ? 1 : 4) / 4, 0);
        current = this;
        AddScreen(InitScreen, 0, nullptr);
        pScreen = screenInfo.screens[0];
        bench::StartScreen(pScreen, true);
        InitFonts();
        SetDefaultFontPath(kFontPath);
    }
    ~Screen()
    {
        bench::StopScreen(pScreen, true);
        FreeFonts();
        miClearVisualTypes();
        bench::ResetServerState();
    }

    // The font of name opened under a new server id; null when it fails.
    FontPtr Open(const char *name, XID *id)
    {
        *id = FakeClientID(0);
        if (OpenFont(serverClient, *id, FONT_OPEN_FLAGS_ALL, (unsigned)strlen(name), name) !=
            Success)
            return nullptr;
        void *p = nullptr;
        dixLookupResourceByType(&p, *id, RESTYPE_FONT, serverClient, ACCESS_READ);
        return static_cast<FontPtr>(p);
    }

    ScreenPtr pScreen = nullptr;

  private:
    static Bool InitScreen(ScreenPtr s, int, char **)
    {
        int bpp = current->depth_ == 8 ? 8 : 32;
        return fbScreenInit(s, current->bits_.data(), kWidth, kHeight, 100, 100, kWidth, bpp) &&
               fbCreateDefColormap(s);
    }
    static inline Screen *current = nullptr;
    ClientRec server_{};
    int depth_ = 8;
    std::vector<uint32_t> bits_;
};

void BM_ImageText8_80(benchmark::State &state)
{
    Screen screen((int)state.range(0));
    XID fid;
    FontPtr font = screen.Open("fixed", &fid);
    if (!font) {
        state.SkipWithError("no font \"fixed\"");
        return;
    }
    WindowPtr root = screen.pScreen->root;
    GCPtr gc = GetScratchGC(root->drawable.depth, screen.pScreen);
    ChangeGCVal vals[3];
    vals[0].val = 1;
    vals[1].val = 0;
    vals[2].ptr = font;
    ChangeGC(nullptr, gc, GCForeground | GCBackground | GCFont, vals);
    ValidateGC(&root->drawable, gc);
    unsigned char text[80];
    for (int i = 0; i < 80; i++)
        text[i] = (unsigned char)('A' + i % 58);
    int line = 0;
    for (auto _ : state) {
        int y = 20 + (line++ % 70) * 14;
        ImageText(serverClient, &root->drawable, gc, 80, text, 4, y, X_ImageText8,
                  root->drawable.id);
    }
    state.SetItemsProcessed(state.iterations() * 80);
    FreeScratchGC(gc);
}
BENCHMARK(BM_ImageText8_80)->Arg(8)->Arg(24);

// Each open reads the font from its file: the previous open of the name
// was closed, which also took it out of the pattern cache.
void BM_OpenFont_NotLoaded(benchmark::State &state)
{
    Screen screen(8);
    const char *name = "-misc-fixed-medium-r-normal--13-120-75-75-c-80-iso8859-1";
    for (auto _ : state) {
        XID id;
        if (!screen.Open(name, &id)) {
            state.SkipWithError("the font did not open");
            return;
        }
        FreeResource(id, RESTYPE_NONE);
    }
}
BENCHMARK(BM_OpenFont_NotLoaded);

// The font stays open under one id; every further open finds it in the
// pattern cache.
void BM_OpenFont_Loaded(benchmark::State &state)
{
    Screen screen(8);
    const char *name = "-misc-fixed-medium-r-normal--13-120-75-75-c-80-iso8859-1";
    XID keep;
    if (!screen.Open(name, &keep)) {
        state.SkipWithError("the font did not open");
        return;
    }
    for (auto _ : state) {
        XID id;
        screen.Open(name, &id);
        FreeResource(id, RESTYPE_NONE);
    }
}
BENCHMARK(BM_OpenFont_Loaded);

}  // namespace
