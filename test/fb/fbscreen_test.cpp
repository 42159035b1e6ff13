// Renderer screens over memory framebuffers: the screen record that the
// renderer and the machine-independent set-up fill, the screen pixmap, the
// window pixmaps, screen-specific privates on several screens, the default
// colormap and the root window.
#include <gtest/gtest.h>

#include <cstring>

#include "screen_fixture.h"

namespace {

class FbScreenTest : public tarn::test::ScreenFixture {};

TEST_F(FbScreenTest, ScreenRecordOfADepth8Screen)
{
    ASSERT_EQ(AddFbScreen({.width = 1280, .height = 1024}), 0);
    ScreenPtr s = screenInfo.screens[0];
    EXPECT_EQ(s->myNum, 0);
    EXPECT_EQ(s->width, 1280);
    EXPECT_EQ(s->height, 1024);
    EXPECT_EQ(s->mmWidth, 325);
    EXPECT_EQ(s->mmHeight, 260);
    EXPECT_EQ(s->rootDepth, 8);
    EXPECT_EQ(s->minInstalledCmaps, 1);
    EXPECT_EQ(s->maxInstalledCmaps, 1);
    EXPECT_EQ(s->backingStoreSupport, NotUseful);
    EXPECT_EQ(s->saveUnderSupport, NotUseful);
    EXPECT_NE(s->defColormap, 0u);
    EXPECT_EQ(s->whitePixel, 1u);
    EXPECT_EQ(s->blackPixel, 0u);

    // The depth list: the screen's depth first, then every other format's.
    ASSERT_EQ(s->numDepths, screenInfo.numPixmapFormats);
    EXPECT_EQ(s->allowedDepths[0].depth, 8);
    EXPECT_EQ(s->allowedDepths[0].numVids, 6);
    for (int i = 1; i < s->numDepths; i++)
        EXPECT_EQ(s->allowedDepths[i].numVids, 0) << int(s->allowedDepths[i].depth);
    ASSERT_EQ(s->numVisuals, 6);
    EXPECT_EQ(s->rootVisual, s->visuals[0].vid);
    EXPECT_EQ(s->visuals[0].c_class, PseudoColor);

    // The renderer's and the machine-independent operations.
    EXPECT_EQ(s->CreatePixmap, fbCreatePixmap);
    EXPECT_EQ(s->DestroyPixmap, fbDestroyPixmap);
    EXPECT_EQ(s->CreateWindow, fbCreateWindow);
    EXPECT_EQ(s->BitmapToRegion, fbPixmapToRegion);
    EXPECT_EQ(s->CloseScreen, fbCloseScreen);
    EXPECT_EQ(s->ModifyPixmapHeader, miModifyPixmapHeader);
    EXPECT_EQ(s->CreateScreenResources, miCreateScreenResources);
    EXPECT_EQ(s->ValidateTree, miValidateTree);
    EXPECT_EQ(s->ClipNotify, nullptr);
    EXPECT_EQ(s->SourceValidate, nullptr);
    EXPECT_NE(s->BlockHandler, nullptr);
    EXPECT_EQ(miGetZeroLineBias(s), 216u);
}

TEST_F(FbScreenTest, MillimetresFollowTheResolution)
{
    struct Case {
        int size, dpi, mm;
    };
    const Case cases[] = {{1280, 100, 325}, {1024, 100, 260}, {640, 96, 169},
                          {100, 254, 10},   {1, 100, 0},      {2, 100, 1}};
    for (const Case &c : cases) {
        int i = AddFbScreen({.width = c.size, .height = 8, .dpi = c.dpi});
        ASSERT_GE(i, 0);
        EXPECT_EQ(screenInfo.screens[i]->mmWidth, c.mm) << c.size << "@" << c.dpi;
    }
}

TEST_F(FbScreenTest, ScreenPixmapLiesOverTheFramebuffer)
{
    ASSERT_EQ(AddFbScreen({.width = 30, .height = 5, .depth = 16, .fbWidth = 32}), 0);
    ScreenPtr s = screenInfo.screens[0];
    // Until the resources exist devPrivate holds the set-up parameters.
    EXPECT_EQ(s->GetScreenPixmap(s), nullptr);
    CreateResources();
    PixmapPtr pix = s->GetScreenPixmap(s);
    ASSERT_NE(pix, nullptr);
    EXPECT_EQ(pix, s->devPrivate);
    EXPECT_EQ(pix->devPrivate.ptr, Framebuffer(0));
    EXPECT_EQ(pix->drawable.width, 30);
    EXPECT_EQ(pix->drawable.height, 5);
    EXPECT_EQ(pix->drawable.depth, 16);
    EXPECT_EQ(pix->drawable.bitsPerPixel, 16);
    EXPECT_EQ(pix->devKind, 64);  // rows of the framebuffer's 32 pixels
    EXPECT_EQ(pix->refcnt, 1);
    EXPECT_EQ(s->rootDepth, 16);
    EXPECT_EQ(s->whitePixel, 0xffffu);
    // A second call finds no parameters and refuses.
    EXPECT_FALSE(s->CreateScreenResources(s));
}

TEST_F(FbScreenTest, ScreenWithoutFramebufferWidthKeepsTheBits)
{
    ASSERT_EQ(AddFbScreen({.width = 8, .height = 8, .fbWidth = 0}), 0);
    ScreenPtr s = screenInfo.screens[0];
    ASSERT_TRUE(CreateScratchPixmapsForScreen(s));
    ASSERT_TRUE(s->CreateScreenResources(s));
    EXPECT_EQ(s->devPrivate, Framebuffer(0));
    EXPECT_EQ(s->GetScreenPixmap(s), nullptr);
    // Closing leaves the device layer's memory alone (the fixture's vector).
}

TEST_F(FbScreenTest, ModifyPixmapHeader)
{
    ASSERT_EQ(AddFbScreen({}), 0);
    ScreenPtr s = screenInfo.screens[0];
    ASSERT_TRUE(CreateScratchPixmapsForScreen(s));
    PixmapPtr p = s->CreatePixmap(s, 4, 4, 8, 0);
    ASSERT_NE(p, nullptr);
    void *own = p->devPrivate.ptr;
    EXPECT_FALSE(miModifyPixmapHeader(nullptr, 1, 1, 1, 1, 1, nullptr));

    // Nothing given: only the serial number changes.
    PixmapRec before = *p;
    ASSERT_TRUE(miModifyPixmapHeader(p, 0, 0, 0, 0, 0, nullptr));
    EXPECT_EQ(p->drawable.width, before.drawable.width);
    EXPECT_EQ(p->drawable.depth, before.drawable.depth);
    EXPECT_EQ(p->devKind, before.devKind);
    EXPECT_EQ(p->devPrivate.ptr, own);
    EXPECT_NE(p->drawable.serialNumber, before.drawable.serialNumber);

    // Some fields: a negative bpp takes the depth's, a negative stride is
    // recomputed for the new width at the new depth.
    ASSERT_TRUE(miModifyPixmapHeader(p, 7, 0, 16, -1, -1, nullptr));
    EXPECT_EQ(p->drawable.width, 7);
    EXPECT_EQ(p->drawable.height, 4);
    EXPECT_EQ(p->drawable.bitsPerPixel, 16);
    EXPECT_EQ(p->devKind, 16);

    // Everything given: the header is reset.
    char bits[64];
    p->refcnt = 5;
    p->drawable.id = 99;
    ASSERT_TRUE(miModifyPixmapHeader(p, 2, 3, 8, 8, 4, bits));
    EXPECT_EQ(p->refcnt, 1);
    EXPECT_EQ(p->drawable.id, 0u);
    EXPECT_EQ(p->devPrivate.ptr, bits);
    EXPECT_EQ(p->devKind, 4);
    s->DestroyPixmap(p);
}

TEST_F(FbScreenTest, WindowsDrawIntoTheScreenPixmap)
{
    ASSERT_EQ(AddFbScreen({.depth = 24}), 0);
    CreateResources();
    ScreenPtr s = screenInfo.screens[0];
    WindowPtr root = s->root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(s->GetWindowPixmap(root), s->GetScreenPixmap(s));
    EXPECT_EQ(root->drawable.bitsPerPixel, 32);

    PixmapPtr other = s->CreatePixmap(s, 2, 2, 24, 0);
    s->SetWindowPixmap(root, other);
    EXPECT_EQ(s->GetWindowPixmap(root), other);
    s->SetWindowPixmap(root, s->GetScreenPixmap(s));
    s->DestroyPixmap(other);
}

TEST_F(FbScreenTest, ScreenSpecificPrivatesOfSeveralScreens)
{
    static DevPrivateKeyRec pixmapKey;
    pixmapKey = DevPrivateKeyRec{};
    ASSERT_EQ(AddFbScreen({}), 0);
    ASSERT_EQ(AddFbScreen({.depth = 16}), 1);
    ASSERT_EQ(AddFbScreen({.depth = 24}), 2);
    ScreenPtr s0 = screenInfo.screens[0], s1 = screenInfo.screens[1];
    // A 64-byte pixmap private on the second screen only.
    ASSERT_TRUE(dixRegisterScreenSpecificPrivateKey(s1, &pixmapKey, PRIVATE_PIXMAP, 64));
    CreateResources();

    EXPECT_EQ(s1->totalPixmapSize, s0->totalPixmapSize + 64);
    PixmapPtr p0 = s0->CreatePixmap(s0, 3, 3, 8, 0);
    PixmapPtr p1 = s1->CreatePixmap(s1, 3, 3, 16, 0);
    ASSERT_NE(p0, nullptr);
    ASSERT_NE(p1, nullptr);
    auto *priv = static_cast<unsigned char *>(dixGetPrivateAddr(&p1->devPrivates, &pixmapKey));
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(priv[i], 0) << i;  // zeroed
    memset(priv, 0x5a, 64);
    memset(p1->devPrivate.ptr, 0, (size_t)p1->devKind * 3);
    EXPECT_EQ(priv[63], 0x5a);  // the pixels do not overlap the private
    EXPECT_LE((uintptr_t)(priv + 64), (uintptr_t)p1->devPrivate.ptr);

    // Each screen has its own renderer keys; windows of each screen get a slot.
    EXPECT_NE(fbGetWinPrivateKey(s0->root), fbGetWinPrivateKey(s1->root));
    for (int i = 0; i < 3; i++) {
        ScreenPtr s = screenInfo.screens[i];
        EXPECT_EQ(fbGetWindowPixmap(s->root), s->devPrivate) << i;
        EXPECT_EQ(fbGetScreenPrivate(s)->win32bpp, 32);
        EXPECT_EQ(fbGetScreenPrivate(s)->pix32bpp, 32);
    }
    s0->DestroyPixmap(p0);
    s1->DestroyPixmap(p1);
}

TEST_F(FbScreenTest, DefaultColormapOfEachClass)
{
    struct Case {
        int depth;
        Pixel white, black;  // configured
        Pixel wantWhite, wantBlack;
    };
    const Case cases[] = {
        {8, 1, 0, 1, 0},        // PseudoColor: the configured cells are free
        {8, 0, 1, 0, 1},        // swapped
        {16, 0, 0, 0xffff, 0},  // TrueColor ignores the hints
        {24, 0, 0, 0xffffff, 0},
    };
    for (const Case &c : cases) {
        int i = AddFbScreen({.depth = c.depth, .whitePixel = c.white, .blackPixel = c.black});
        ASSERT_GE(i, 0);
        ScreenPtr s = screenInfo.screens[i];
        EXPECT_EQ(s->whitePixel, c.wantWhite) << c.depth;
        EXPECT_EQ(s->blackPixel, c.wantBlack) << c.depth;
        void *map = nullptr;
        ASSERT_EQ(dixLookupResourceByType(&map, s->defColormap, RESTYPE_COLORMAP, serverClient, 0),
                  Success);
        auto pmap = static_cast<ColormapPtr>(map);
        EXPECT_TRUE(pmap->flags & CMAP_IS_DEFAULT);
        EXPECT_EQ(pmap->pVisual->vid, s->rootVisual);
        Colormap ids[2] = {};
        EXPECT_EQ(s->ListInstalledColormaps(s, ids), 1);
        EXPECT_EQ(ids[0], s->defColormap);
        // Installing it again or uninstalling the default changes nothing.
        s->InstallColormap(pmap);
        s->UninstallColormap(pmap);
        EXPECT_EQ(s->ListInstalledColormaps(s, ids), 1);
        EXPECT_EQ(ids[0], s->defColormap);
    }
}

TEST_F(FbScreenTest, NothingIsInstalledBeforeTheDefaultColormap)
{
    ASSERT_EQ(AddFbScreen({.defColormap = false}), 0);
    ScreenPtr s = screenInfo.screens[0];
    Colormap ids[1] = {0x1234};
    EXPECT_EQ(s->ListInstalledColormaps(s, ids), 0);
    EXPECT_EQ(ids[0], 0x1234u);
    ASSERT_TRUE(fbCreateDefColormap(s));
    EXPECT_EQ(s->ListInstalledColormaps(s, ids), 1);
    EXPECT_EQ(ids[0], s->defColormap);
}

TEST_F(FbScreenTest, RootWindowRecord)
{
    ASSERT_EQ(AddFbScreen({.width = 40, .height = 20}), 0);
    CreateResources();
    ScreenPtr s = screenInfo.screens[0];
    WindowPtr root = s->root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->drawable.type, DRAWABLE_WINDOW);
    EXPECT_EQ(root->drawable.c_class, InputOutput);
    EXPECT_EQ(root->drawable.depth, 8);
    EXPECT_EQ(root->drawable.bitsPerPixel, 8);
    EXPECT_EQ(root->drawable.width, 40);
    EXPECT_EQ(root->drawable.height, 20);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(CLIENT_ID(root->drawable.id), 0);
    ASSERT_NE(root->optional, nullptr);
    EXPECT_EQ(root->optional->visual, s->rootVisual);
    EXPECT_EQ(root->optional->colormap, s->defColormap);
    EXPECT_EQ(root->optional->backingBitPlanes, ~0u);
    EXPECT_EQ(wVisual(root), s->rootVisual);
    EXPECT_EQ(wColormap(root), s->defColormap);
    BoxRec want = {0, 0, 40, 20};
    EXPECT_EQ(memcmp(RegionExtents(&root->clipList), &want, sizeof want), 0);
    EXPECT_EQ(memcmp(RegionExtents(&root->borderSize), &want, sizeof want), 0);
    EXPECT_TRUE(root->borderIsPixel);
    EXPECT_EQ(root->border.pixel, s->blackPixel);
    // Mapped at start-up, with the default black background.
    EXPECT_TRUE(root->mapped);
    EXPECT_TRUE(root->realized);
    EXPECT_TRUE(root->viewable);
    EXPECT_FALSE(root->cursorIsNone);
    EXPECT_EQ(root->backgroundState, BackgroundPixel);
    EXPECT_EQ(root->background.pixel, s->blackPixel);
    EXPECT_NE(s->screensaver.wid, 0u);
    EXPECT_NE(s->screensaver.wid, root->drawable.id);

    void *found = nullptr;
    ASSERT_EQ(dixLookupResourceByType(&found, root->drawable.id, RESTYPE_WINDOW, serverClient, 0),
              Success);
    EXPECT_EQ(found, root);
    // Freeing the resource destroys the root.
    FreeResource(root->drawable.id, RESTYPE_NONE);
    EXPECT_EQ(s->root, nullptr);
}

TEST_F(FbScreenTest, CloseScreenReleasesVisualsAndTheScreenPixmap)
{
    ASSERT_EQ(AddFbScreen({}), 0);
    CreateResources();
    ScreenPtr s = screenInfo.screens[0];
    FreeAllResources();
    ASSERT_TRUE(s->CloseScreen(s));
    EXPECT_EQ(s->devPrivate, nullptr);
    EXPECT_EQ(s->visuals, nullptr);
    EXPECT_EQ(s->allowedDepths, nullptr);
    s->CloseScreen = nullptr;  // the fixture's tear-down closes nothing twice
}

TEST_F(FbScreenTest, LineBiasIsReplaceable)
{
    ASSERT_EQ(AddFbScreen({}), 0);
    ASSERT_EQ(AddFbScreen({}), 1);
    miSetZeroLineBias(screenInfo.screens[1], 0x5);
    EXPECT_EQ(miGetZeroLineBias(screenInfo.screens[0]), 216u);
    EXPECT_EQ(miGetZeroLineBias(screenInfo.screens[1]), 5u);
}

TEST_F(FbScreenTest, InvalidPixelSizeFailsTheScreen)
{
    miSetVisualTypesAndMasks(24, 1 << TrueColor, 8, TrueColor, 0, 0, 0);
    EXPECT_EQ(AddScreen(
                  [](ScreenPtr pScreen, int, char **) -> Bool {
                      static uint32_t bits[16];
                      return fbScreenInit(pScreen, bits, 4, 4, 100, 100, 4, 0);
                  },
                  0, nullptr),
              -1);
    EXPECT_EQ(screenInfo.numScreens, 0);
}

}  // namespace
