// Virtual screens made the way a server generation makes them (InitOutput
// with its screen initialiser, screen resources, tear-down), without the
// rest of the server: the visuals by depth, the image's visual description
// and colours as colormaps are installed, stored into and uninstalled, the
// screen hooks, and the framebuffer kept across generations.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "callback.h"
#include "colormapst.h"
#include "dix.h"
#include "dixstruct.h"
#include "hwtest.h"
#include "mi/mi.h"
#include "opaque.h"
#include "pixmap.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
// The picture layer and the damage layer's record.
#include "fb/fbpict.h"
#include "miext/damage/damagestr.h"
#include "render/mipict.h"

namespace {

using hwtest::Argv;
using hwtest::parseAll;
using hwtest::SavedSettings;

CARD32 headerWord(const tarnScreenInfo &s, int word)
{
    return ntohl(reinterpret_cast<const CARD32 *>(s.pXWDHeader)[word]);
}

struct Rgb {
    CARD16 red, green, blue;
    bool operator==(const Rgb &) const = default;
};

Rgb entry(const tarnScreenInfo &s, int i)
{
    const XWDColor &c = s.pXWDCmap[i];
    return {ntohs(c.red), ntohs(c.green), ntohs(c.blue)};
}

// Header words of the visual description.
enum {
    VisualClass = 13,
    RedMask,
    GreenMask,
    BlueMask,
    BitsPerRgb,
    ColormapEntries
};

// One server generation's screens without clients, fonts or input: the
// server client with its resources and privates, InitOutput, screen
// resources; the tear-down frees resources and closes the screens last first.
class Generation {
  public:
    explicit Generation(const std::vector<std::string> &options = {}) : args_(options)
    {
        serverGeneration++;
        InitBlockAndWakeupHandlers();
        dixResetPrivates();
        client_ = ClientRec{};
        client_.closeDownMode = RetainPermanent;
        clients[0] = serverClient = &client_;
        currentMaxClients = 1;
        ok_ = dixAllocatePrivates(&client_.devPrivates, PRIVATE_CLIENT) &&
              InitClientResources(&client_);
        InitCallbackManager();
        screenInfo.numScreens = 0;
        InitOutput(&screenInfo, args_.argc(), args_.argv());
        for (int i = 0; i < screenInfo.numScreens; i++) {
            ScreenPtr pScreen = screenInfo.screens[i];
            if (!CreateScratchPixmapsForScreen(pScreen) ||
                (pScreen->CreateScreenResources && !pScreen->CreateScreenResources(pScreen)))
                ok_ = false;
        }
    }
    ~Generation()
    {
        FreeAllResources();
        for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
            ScreenPtr pScreen = screenInfo.screens[i];
            FreeScratchPixmapsForScreen(pScreen);
            dixFreeScreenSpecificPrivates(pScreen);
            pScreen->CloseScreen(pScreen);
            dixFreePrivates(pScreen->devPrivates, PRIVATE_SCREEN);
            free(pScreen);
            screenInfo.screens[i] = nullptr;
            screenInfo.numScreens = i;
        }
        dixFreePrivates(client_.devPrivates, PRIVATE_CLIENT);
        clients[0] = serverClient = nullptr;
        currentMaxClients = 0;
        DeleteCallbackManager();
        InitBlockAndWakeupHandlers();
    }
    bool ok() const { return ok_; }
    ScreenPtr screen(int i) const { return screenInfo.screens[i]; }

  private:
    Argv args_;
    ClientRec client_;
    bool ok_ = true;
};

class TarnScreenTest : public ::testing::Test {
  protected:
    ~TarnScreenTest() override
    {
        tarnReleaseFramebuffers();
        if (tarnScreens == &defaultScreenInfo)
            tarnScreens = nullptr;
    }
    void configure(const std::vector<std::string> &words)
    {
        Argv args(words);
        parseAll(args);
    }
    static VisualPtr visualOfClass(ScreenPtr pScreen, int c_class)
    {
        for (int i = 0; i < pScreen->numVisuals; i++)
            if (pScreen->visuals[i].c_class == c_class)
                return &pScreen->visuals[i];
        return nullptr;
    }
    static ColormapPtr installed(ScreenPtr pScreen)
    {
        Colormap id = 0;
        EXPECT_EQ(pScreen->ListInstalledColormaps(pScreen, &id), 1);
        void *pmap = nullptr;
        dixLookupResourceByType(&pmap, id, RT_COLORMAP, serverClient, 0);
        return static_cast<ColormapPtr>(pmap);
    }
    SavedSettings saved;
};

TEST_F(TarnScreenTest, DefaultScreenMirrorsItsDefaultColormap)
{
    configure({});
    Generation gen;
    ASSERT_TRUE(gen.ok());
    ASSERT_EQ(screenInfo.numScreens, 1);
    ScreenPtr pScreen = gen.screen(0);
    const tarnScreenInfo &s = tarnScreens[0];

    EXPECT_EQ(pScreen->width, 1280);
    EXPECT_EQ(pScreen->height, 1024);
    EXPECT_EQ(pScreen->rootDepth, 8);
    EXPECT_EQ(pScreen->mmWidth, 325);  // 100 dots per inch
    EXPECT_EQ(pScreen->numVisuals, 6);
    EXPECT_EQ(pScreen->blackPixel, 0u);
    EXPECT_EQ(pScreen->whitePixel, 1u);
    EXPECT_EQ(s.sizeInBytes, 1313952);
    EXPECT_EQ(s.pfbMemory - reinterpret_cast<char *>(s.pXWDHeader), 3232);

    // The screen pixmap is the image's pixel area.
    PixmapPtr pScreenPixmap = pScreen->GetScreenPixmap(pScreen);
    ASSERT_NE(pScreenPixmap, nullptr);
    EXPECT_EQ(pScreenPixmap->devPrivate.ptr, s.pfbMemory);
    EXPECT_EQ(pScreenPixmap->devKind, 1280);

    ColormapPtr def = installed(pScreen);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->mid, pScreen->defColormap);
    EXPECT_EQ(headerWord(s, VisualClass), CARD32(PseudoColor));
    EXPECT_EQ(headerWord(s, RedMask), 0u);
    EXPECT_EQ(headerWord(s, BitsPerRgb), 8u);
    EXPECT_EQ(headerWord(s, ColormapEntries), 256u);
    EXPECT_EQ(entry(s, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(entry(s, 1), (Rgb{0xffff, 0xffff, 0xffff}));

    EXPECT_EQ(miGetZeroLineBias(pScreen), 0u);
    EXPECT_TRUE(pScreen->SaveScreen(pScreen, SAVER_ON));
    ScreenPtr where = pScreen;
    int x = 5, y = 6;
    EXPECT_FALSE(tarnCursorOffScreen(&where, &x, &y));
}

TEST_F(TarnScreenTest, ConfiguredPixelsBiasAndResolution)
{
    configure({"-blackpixel", "1", "-whitepixel", "0", "-linebias", "9"});
    int oldDpi = monitorResolution;
    monitorResolution = 50;
    {
        Generation gen;
        ASSERT_TRUE(gen.ok());
        ScreenPtr pScreen = gen.screen(0);
        const tarnScreenInfo &s = tarnScreens[0];
        EXPECT_EQ(pScreen->blackPixel, 1u);
        EXPECT_EQ(pScreen->whitePixel, 0u);
        EXPECT_EQ(entry(s, 1), (Rgb{0, 0, 0}));
        EXPECT_EQ(entry(s, 0), (Rgb{0xffff, 0xffff, 0xffff}));
        EXPECT_EQ(miGetZeroLineBias(pScreen), 9u);
        EXPECT_EQ(pScreen->mmWidth, 650);
    }
    monitorResolution = oldDpi;
}

TEST_F(TarnScreenTest, VisualsAndImageDescriptionByDepth)
{
    struct Case {
        int depth;
        CARD32 red, green, blue, bitsPerRgb, entries;
        int bpp, ncolors;
    };
    const Case cases[] = {
        {15, 0x7c00, 0x3e0, 0x1f, 8, 32, 16, 32},
        {16, 0xf800, 0x7e0, 0x1f, 8, 64, 16, 64},
        {24, 0xff0000, 0xff00, 0xff, 8, 256, 32, 256},
        {30, 0x3ff00000, 0xffc00, 0x3ff, 10, 1024, 32, 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        SavedSettings perCase;
        configure({"-screen", "0", "33x7x" + std::to_string(c.depth)});
        {
            Generation gen;
            ASSERT_TRUE(gen.ok());
            ScreenPtr pScreen = gen.screen(0);
            const tarnScreenInfo &s = tarnScreens[0];
            EXPECT_EQ(pScreen->rootDepth, c.depth);
            EXPECT_EQ(pScreen->numVisuals, 2);
            VisualPtr root = nullptr;
            for (int i = 0; i < pScreen->numVisuals; i++)
                if (pScreen->visuals[i].vid == pScreen->rootVisual)
                    root = &pScreen->visuals[i];
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->c_class, TrueColor);
            EXPECT_NE(visualOfClass(pScreen, DirectColor), nullptr);
            EXPECT_EQ(s.bitsPerPixel, c.bpp);
            EXPECT_EQ(s.ncolors, c.ncolors);
            EXPECT_EQ(headerWord(s, 3), CARD32(c.depth));
            EXPECT_EQ(headerWord(s, 11), CARD32(c.bpp));
            EXPECT_EQ(headerWord(s, VisualClass), CARD32(TrueColor));
            EXPECT_EQ(headerWord(s, RedMask), c.red);
            EXPECT_EQ(headerWord(s, GreenMask), c.green);
            EXPECT_EQ(headerWord(s, BlueMask), c.blue);
            EXPECT_EQ(headerWord(s, BitsPerRgb), c.bitsPerRgb);
            EXPECT_EQ(headerWord(s, ColormapEntries), c.entries);

            // Colours stored into a TrueColor map never reach the image.
            ColormapPtr def = installed(pScreen);
            ASSERT_NE(def, nullptr);
            Rgb before = entry(s, 3);
            xColorItem item = {3, 0x1234, 0x5678, 0x9abc, DoRed | DoGreen | DoBlue, 0};
            pScreen->StoreColors(def, 1, &item);
            EXPECT_EQ(entry(s, 3), before);
        }
        tarnReleaseFramebuffers();
    }
}

TEST_F(TarnScreenTest, InstallingStoringAndUninstallingColormaps)
{
    configure({});
    Generation gen;
    ASSERT_TRUE(gen.ok());
    ScreenPtr pScreen = gen.screen(0);
    const tarnScreenInfo &s = tarnScreens[0];
    ColormapPtr def = installed(pScreen);
    ASSERT_NE(def, nullptr);

    // Stores into the installed PseudoColor map change only flagged parts.
    xColorItem full = {5, 0x1111, 0x2222, 0x3333, DoRed | DoGreen | DoBlue, 0};
    pScreen->StoreColors(def, 1, &full);
    xColorItem green = {5, 0xaaaa, 0xbbbb, 0xcccc, DoGreen, 0};
    pScreen->StoreColors(def, 1, &green);
    EXPECT_EQ(entry(s, 5), (Rgb{0x1111, 0xbbbb, 0x3333}));

    VisualPtr grayVisual = visualOfClass(pScreen, StaticGray);
    ASSERT_NE(grayVisual, nullptr);
    ColormapPtr gray = nullptr;
    XID grayId = FakeClientID(0);
    ASSERT_EQ(CreateColormap(grayId, pScreen, grayVisual, &gray, AllocNone, 0), Success);

    // A map that is not installed leaves the image alone.
    std::vector<char> before(reinterpret_cast<char *>(s.pXWDHeader),
                             reinterpret_cast<char *>(s.pXWDHeader) + 160 + 12 * 256);
    xColorItem other = {7, 1, 2, 3, DoRed | DoGreen | DoBlue, 0};
    pScreen->StoreColors(gray, 1, &other);
    EXPECT_EQ(memcmp(before.data(), s.pXWDHeader, before.size()), 0);

    pScreen->InstallColormap(gray);
    EXPECT_EQ(installed(pScreen), gray);
    EXPECT_EQ(headerWord(s, VisualClass), CARD32(StaticGray));
    for (int i = 0; i < 256; i++) {
        Rgb c = entry(s, i);
        ASSERT_EQ(c.red, c.green) << i;
        ASSERT_EQ(c.green, c.blue) << i;
        ASSERT_EQ(c.red, CARD16(i * 0xffff / 255)) << i;
    }
    // Installing it again changes nothing.
    pScreen->InstallColormap(gray);
    EXPECT_EQ(installed(pScreen), gray);

    // The default map cannot be uninstalled, and only the installed map can.
    pScreen->UninstallColormap(def);
    EXPECT_EQ(installed(pScreen), gray);
    pScreen->UninstallColormap(gray);
    EXPECT_EQ(installed(pScreen), def);
    EXPECT_EQ(headerWord(s, VisualClass), CARD32(PseudoColor));
    // The image shows the map's cells again (cell 5 was never allocated).
    EXPECT_EQ(entry(s, 5), (Rgb{0, 0, 0}));
    EXPECT_EQ(entry(s, 1), (Rgb{0xffff, 0xffff, 0xffff}));
    pScreen->UninstallColormap(def);
    EXPECT_EQ(installed(pScreen), def);
}

TEST_F(TarnScreenTest, FramebufferOutlivesTheGeneration)
{
    configure({"-screen", "1", "20x10x16"});
    char *pixels[2];
    {
        Generation gen;
        ASSERT_TRUE(gen.ok());
        ASSERT_EQ(screenInfo.numScreens, 2);
        for (int i = 0; i < 2; i++)
            pixels[i] = tarnScreens[i].pfbMemory;
        memset(pixels[1], 0x5a, 40);
        // A client map installed when the generation ends is forgotten.
        ScreenPtr pScreen = gen.screen(0);
        ColormapPtr gray = nullptr;
        ASSERT_EQ(CreateColormap(FakeClientID(0), pScreen, visualOfClass(pScreen, GrayScale), &gray,
                                 AllocNone, 0),
                  Success);
        pScreen->InstallColormap(gray);
        EXPECT_EQ(headerWord(tarnScreens[0], VisualClass), CARD32(GrayScale));
    }
    {
        Generation gen;
        ASSERT_TRUE(gen.ok());
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(tarnScreens[i].pfbMemory, pixels[i]);
        EXPECT_EQ(static_cast<unsigned char>(pixels[1][39]), 0x5a);
        EXPECT_EQ(headerWord(tarnScreens[0], VisualClass), CARD32(PseudoColor));
        EXPECT_EQ(headerWord(tarnScreens[1], 4), 20u);
        EXPECT_EQ(installed(gen.screen(0))->mid, gen.screen(0)->defColormap);
    }
}

}  // namespace

namespace {

// Every screen gets the picture record of the renderer before the damage
// layer wraps its picture operations; -render leaves the screens without.
TEST_F(TarnScreenTest, RenderGivesEveryScreenItsPictureRecord)
{
    configure({"-screen", "0", "64x32x8", "-screen", "1", "64x32x24"});
    {
        Generation gen;
        ASSERT_TRUE(gen.ok());
        for (int i = 0; i < 2; i++) {
            ScreenPtr pScreen = gen.screen(i);
            PictureScreenPtr ps = GetPictureScreenIfSet(pScreen);
            ASSERT_NE(ps, nullptr) << i;
            VisualPtr root = nullptr;
            for (int v = 0; v < pScreen->numVisuals; v++)
                if (pScreen->visuals[v].vid == pScreen->rootVisual)
                    root = &pScreen->visuals[v];
            EXPECT_NE(PictureMatchVisual(pScreen, pScreen->rootDepth, root), nullptr) << i;
            DamageScrPrivPtr damage = damageGetScrPriv(pScreen);
            ASSERT_NE(damage, nullptr);
            EXPECT_EQ(damage->Composite, fbComposite);
            EXPECT_EQ(damage->Glyphs, fbGlyphs);
            EXPECT_EQ(damage->AddTraps, fbAddTraps);
            EXPECT_NE(ps->Composite, fbComposite);
            // The device layer's StoreColors replaces the picture layer's.
            EXPECT_NE(pScreen->StoreColors, PictureStoreColors);
        }
    }
    configure({"-render"});
    {
        Generation gen;
        ASSERT_TRUE(gen.ok());
        EXPECT_EQ(GetPictureScreenIfSet(gen.screen(0)), nullptr);
    }
}

}  // namespace
