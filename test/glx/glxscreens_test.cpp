// GLX screen records on renderer screens: which configuration each existing
// visual takes (masks, class, rating, samples, the 32-plane rule, the score
// and its ties), the visuals added for configurations no visual fits (and
// the window bit cleared where the screen has no visual of their depth), a
// screen whose visuals are all PseudoColor, and the screen and configuration
// lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "../fb/screen_fixture.h"
#include "glxserver.h"

#include <GL/glxproto.h>
#include <GL/glxtokens.h>

namespace {

struct ConfigSpec {
    int visualType = GLX_TRUE_COLOR;
    int r = 8, g = 8, b = 8, a = 0;
    unsigned rmask = 0xff0000, gmask = 0xff00, bmask = 0xff;
    bool db = false;
    int depth = 0, stencil = 0;
    int rating = GLX_NONE;
    int sampleBuffers = 0;
    int rgbBits = -1;  // -1: r + g + b + a
    int drawableType = GLX_WINDOW_BIT | GLX_PIXMAP_BIT;
};

class GlxScreenTest : public tarn::test::ScreenFixture {
  protected:
    // A GLX screen record over pScreen with one configuration per spec, in
    // order, completed by __glXScreenInit.
    __GLXscreen *MakeGlxScreen(ScreenPtr pScreen, const std::vector<ConfigSpec> &specs)
    {
        auto *screen = static_cast<__GLXscreen *>(calloc(1, sizeof(__GLXscreen)));
        screen->destroy = DestroyTestScreen;
        __GLXconfig **tail = &screen->fbconfigs;
        for (const ConfigSpec &s : specs) {
            auto *c = static_cast<__GLXconfig *>(calloc(1, sizeof(__GLXconfig)));
            c->visualType = s.visualType;
            c->redBits = s.r;
            c->greenBits = s.g;
            c->blueBits = s.b;
            c->alphaBits = s.a;
            c->redMask = s.rmask;
            c->greenMask = s.gmask;
            c->blueMask = s.bmask;
            c->doubleBufferMode = s.db;
            c->depthBits = s.depth;
            c->stencilBits = s.stencil;
            c->visualRating = s.rating;
            c->sampleBuffers = s.sampleBuffers;
            c->rgbBits = s.rgbBits < 0 ? s.r + s.g + s.b + s.a : s.rgbBits;
            c->drawableType = s.drawableType;
            c->renderType = GLX_RGBA_BIT;
            c->visualID = 77;  // cleared by the screen's set-up
            *tail = c;
            tail = &c->next;
            configs_.push_back(c);
        }
        __glXScreenInit(screen, pScreen);
        return screen;
    }

    static void DestroyTestScreen(__GLXscreen *screen)
    {
        for (__GLXconfig *c = screen->fbconfigs; c;) {
            __GLXconfig *next = c->next;
            free(c);
            c = next;
        }
        __glXScreenDestroy(screen);
        free(screen);
    }

    // Adds a 32-plane TrueColor visual to the screen's depth 32.
    static VisualID Add32PlaneVisual(ScreenPtr pScreen)
    {
        DepthPtr depth = nullptr;
        for (int i = 0; i < pScreen->numDepths; i++)
            if (pScreen->allowedDepths[i].depth == 32)
                depth = &pScreen->allowedDepths[i];
        EXPECT_NE(depth, nullptr);
        EXPECT_TRUE(ResizeVisualArray(pScreen, 1, depth));
        VisualRec &v = pScreen->visuals[pScreen->numVisuals - 1];
        v.c_class = TrueColor;
        v.nplanes = 32;
        v.bitsPerRGBValue = 8;
        v.ColormapEntries = 256;
        v.redMask = 0xff0000;
        v.greenMask = 0xff00;
        v.blueMask = 0xff;
        v.offsetRed = 16;
        v.offsetGreen = 8;
        v.offsetBlue = 0;
        return v.vid;
    }

    static const VisualRec *FindVisual(ScreenPtr pScreen, int vid)
    {
        for (int i = 0; i < pScreen->numVisuals; i++)
            if ((int)pScreen->visuals[i].vid == vid)
                return &pScreen->visuals[i];
        return nullptr;
    }

    static bool DepthListsVisual(ScreenPtr pScreen, int depth, int vid)
    {
        for (int i = 0; i < pScreen->numDepths; i++) {
            const DepthRec &d = pScreen->allowedDepths[i];
            if (d.depth == depth && std::find(d.vids, d.vids + d.numVids, (VisualID)vid) !=
                                        d.vids + d.numVids)
                return true;
        }
        return false;
    }

    std::vector<__GLXconfig *> configs_;
};

TEST_F(GlxScreenTest, ExistingVisualsTakeTheBestFittingConfiguration)
{
    ASSERT_EQ(AddFbScreen({.depth = 24}), 0);
    ScreenPtr pScreen = screenInfo.screens[0];
    std::vector<VisualID> original;
    for (int i = 0; i < pScreen->numVisuals; i++)
        original.push_back(pScreen->visuals[i].vid);
    const VisualID tc24 = original[0], dc24 = original[1];
    ASSERT_EQ(pScreen->visuals[0].c_class, TrueColor);
    ASSERT_EQ(pScreen->visuals[1].c_class, DirectColor);
    const VisualID tc32 = Add32PlaneVisual(pScreen);

    __GLXscreen *screen = MakeGlxScreen(
        pScreen, {
                     {},                                                  // 0: score 0
                     {.db = true, .depth = 24},                           // 1: 12
                     {.db = true, .depth = 24, .stencil = 8, .rating = GLX_SLOW_CONFIG},  // 2
                     {.db = true, .depth = 24, .stencil = 8, .sampleBuffers = 1},         // 3
                     {.db = true, .depth = 24, .stencil = 8},             // 4: 14, wins TC 24
                     {.a = 8, .db = true},                                // 5: 9, rgbBits 32
                     {.visualType = GLX_DIRECT_COLOR, .db = true},        // 6: 8
                     {.visualType = GLX_DIRECT_COLOR, .db = true, .depth = 16},   // 7: 12, first
                     {.visualType = GLX_DIRECT_COLOR, .db = true, .stencil = 8},  // 8: 10
                     {.visualType = GLX_DIRECT_COLOR, .db = true, .depth = 24},   // 9: 12
                     {.rmask = 0xff, .bmask = 0xff0000, .db = true, .depth = 24},  // 10: BGR
                     {.r = 5, .g = 6, .b = 5, .rmask = 0xf800, .gmask = 0x7e0, .bmask = 0x1f},
                     {.drawableType = GLX_PIXMAP_BIT},                    // 12: no window
                 });
    ASSERT_EQ(glxGetScreen(pScreen), screen);
    ASSERT_EQ(screen->numFBConfigs, 13);
    EXPECT_EQ(screen->GLXmajor, 1u);
    EXPECT_EQ(screen->GLXminor, 2u);
    EXPECT_EQ(screen->CloseScreen != nullptr, true);

    // Existing visuals first, in the screen's order.
    ASSERT_GE(screen->numVisuals, 3);
    EXPECT_EQ(screen->visuals[0], configs_[4]);
    EXPECT_EQ(configs_[4]->visualID, (int)tc24);
    EXPECT_EQ(screen->visuals[1], configs_[7]);
    EXPECT_EQ(configs_[7]->visualID, (int)dc24);
    EXPECT_EQ(screen->visuals[2], configs_[5]);  // the only 32-bit one not rated slow
    EXPECT_EQ(configs_[5]->visualID, (int)tc32);

    // Every other window configuration of 24 colour bits gets a visual of
    // its own, in list order; nothing else does.
    std::vector<int> expectNew = {0, 1, 2, 3, 6, 8, 9, 10};
    ASSERT_EQ(screen->numVisuals, 3 + (int)expectNew.size());
    for (size_t i = 0; i < expectNew.size(); i++) {
        __GLXconfig *c = configs_[(size_t)expectNew[i]];
        SCOPED_TRACE(expectNew[i]);
        EXPECT_EQ(screen->visuals[3 + i], c);
        EXPECT_EQ(std::count(original.begin(), original.end(), (VisualID)c->visualID), 0);
        const VisualRec *v = FindVisual(pScreen, c->visualID);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->c_class, c->visualType == GLX_TRUE_COLOR ? TrueColor : DirectColor);
        EXPECT_EQ(v->nplanes, 24);
        EXPECT_TRUE(DepthListsVisual(pScreen, 24, c->visualID));
    }
    const VisualRec *bgr = FindVisual(pScreen, configs_[10]->visualID);
    ASSERT_NE(bgr, nullptr);
    EXPECT_EQ(bgr->redMask, 0xffu);
    EXPECT_EQ(bgr->blueMask, 0xff0000u);
    EXPECT_EQ(bgr->offsetRed, 0);
    EXPECT_EQ(bgr->offsetGreen, 8);
    EXPECT_EQ(bgr->offsetBlue, 16);
    EXPECT_EQ(bgr->bitsPerRGBValue, 8);
    EXPECT_EQ(bgr->ColormapEntries, 256);

    // No 16-plane visual: the 5-6-5 configuration can no longer draw to windows.
    EXPECT_EQ(configs_[11]->visualID, 0);
    EXPECT_EQ(configs_[11]->drawableType, GLX_PIXMAP_BIT);
    EXPECT_EQ(configs_[12]->visualID, 0);
    EXPECT_EQ(configs_[12]->drawableType, GLX_PIXMAP_BIT);

    // Every configuration has its own server id.
    std::vector<int> ids;
    for (__GLXconfig *c : configs_)
        ids.push_back(c->fbconfigID);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_NE(ids.front(), 0);
}

TEST_F(GlxScreenTest, PseudoColorScreenGetsNewTrueAndDirectColorVisuals)
{
    ASSERT_EQ(AddFbScreen({.depth = 8}), 0);
    ScreenPtr pScreen = screenInfo.screens[0];
    // Only PseudoColor visuals, as on a screen that offers nothing else.
    for (int i = 0; i < pScreen->numVisuals; i++) {
        VisualRec &v = pScreen->visuals[i];
        v.c_class = PseudoColor;
        v.redMask = v.greenMask = v.blueMask = 0;
    }
    const int before = pScreen->numVisuals;
    const ConfigSpec rgb332 = {.r = 3, .g = 3, .b = 2, .rmask = 0xe0, .gmask = 0x1c,
                               .bmask = 0x03, .db = true, .depth = 16};
    ConfigSpec direct332 = rgb332;
    direct332.visualType = GLX_DIRECT_COLOR;
    __GLXscreen *screen = MakeGlxScreen(
        pScreen, {rgb332, direct332,
                  {.r = 5, .g = 6, .b = 5, .rmask = 0xf800, .gmask = 0x7e0, .bmask = 0x1f}});

    ASSERT_EQ(screen->numVisuals, 2);
    EXPECT_EQ(pScreen->numVisuals, before + 2);
    const int classes[] = {TrueColor, DirectColor};
    for (int i = 0; i < 2; i++) {
        const VisualRec *v = FindVisual(pScreen, configs_[(size_t)i]->visualID);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(screen->visuals[i], configs_[(size_t)i]);
        EXPECT_EQ(v->c_class, classes[i]);
        EXPECT_EQ(v->nplanes, 8);
        EXPECT_EQ(v->bitsPerRGBValue, 3);
        EXPECT_EQ(v->ColormapEntries, 8);
        EXPECT_EQ(v->offsetRed, 5);
        EXPECT_EQ(v->offsetGreen, 2);
        EXPECT_EQ(v->offsetBlue, 0);
        EXPECT_TRUE(DepthListsVisual(pScreen, 8, configs_[(size_t)i]->visualID));
    }
    EXPECT_EQ(configs_[2]->visualID, 0);
    EXPECT_EQ(configs_[2]->drawableType, GLX_PIXMAP_BIT);
}

TEST_F(GlxScreenTest, ScreenAndConfigLookups)
{
    ASSERT_EQ(AddFbScreen({.depth = 24}), 0);
    ASSERT_EQ(AddFbScreen({.depth = 24}), 1);
    __GLXscreen *s0 = MakeGlxScreen(screenInfo.screens[0], {{}, {.db = true}});
    __GLXscreen *s1 = MakeGlxScreen(screenInfo.screens[1], {{}});

    ClientRec client{};
    __GLXscreen *found = nullptr;
    int err = Success;
    EXPECT_TRUE(validGlxScreen(&client, 1, &found, &err));
    EXPECT_EQ(found, s1);
    for (int bad : {2, -1}) {
        client.errorValue = 0;
        EXPECT_FALSE(validGlxScreen(&client, bad, &found, &err));
        EXPECT_EQ(err, BadValue);
        EXPECT_EQ(client.errorValue, (CARD32)bad);
    }

    __GLXconfig *config = nullptr;
    EXPECT_TRUE(validGlxFBConfig(&client, s0, (XID)configs_[1]->fbconfigID, &config, &err));
    EXPECT_EQ(config, configs_[1]);
    // A configuration of another screen is unknown here.
    const XID other = (XID)configs_[2]->fbconfigID;
    EXPECT_FALSE(validGlxFBConfig(&client, s0, other, &config, &err));
    EXPECT_EQ(err, __glXError(GLXBadFBConfig));
    EXPECT_EQ(client.errorValue, other);
}

}  // namespace
