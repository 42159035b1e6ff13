// The registry of screens: adding screens and GPU screens with their
// failure paths, numbering, the desktop box, the scanline padding table,
// removing GPU screens and the GPU-screen links.
#include <gtest/gtest.h>

#include <cstdlib>

#include "privates.h"
#include "scrnintstr.h"

namespace {

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dixResetPrivates();
        screenInfo.numScreens = 0;
        screenInfo.numGPUScreens = 0;
        SetFormats({{1, 1, 32}, {8, 8, 32}, {16, 16, 32}, {24, 32, 32}});
        calls = 0;
        failAt = -1;
    }

    void TearDown() override
    {
        for (int i = screenInfo.numGPUScreens - 1; i >= 0; i--)
            RemoveGPUScreen(screenInfo.gpuscreens[i]);
        for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
            ScreenPtr s = screenInfo.screens[i];
            dixFreeScreenSpecificPrivates(s);
            dixFreePrivates(s->devPrivates, PRIVATE_SCREEN);
            free(s);
            screenInfo.screens[i] = nullptr;
        }
        screenInfo.numScreens = 0;
        dixResetPrivates();
    }

    struct Format {
        int depth, bpp, pad;
    };
    static void SetFormats(std::initializer_list<Format> formats)
    {
        screenInfo.numPixmapFormats = 0;
        for (const Format &f : formats) {
            PixmapFormatRec &r = screenInfo.formats[screenInfo.numPixmapFormats++];
            r.depth = (unsigned char)f.depth;
            r.bitsPerPixel = (unsigned char)f.bpp;
            r.scanlinePad = (unsigned char)f.pad;
        }
    }

    // Lays screens out side by side, 100 x 50 each; fails on call failAt.
    static Bool Init(ScreenPtr pScreen, int, char **)
    {
        int n = calls++;
        if (n == failAt)
            return FALSE;
        pScreen->x = (short)(n * 100);
        pScreen->y = (short)(n % 2 ? 10 : 0);
        pScreen->width = 100;
        pScreen->height = 50;
        return TRUE;
    }

    static inline int calls = 0;
    static inline int failAt = -1;
};

TEST_F(ScreenTest, ScreensAreNumberedInOrderAndSpanTheDesktop)
{
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(AddScreen(Init, 0, nullptr), i);
    ASSERT_EQ(screenInfo.numScreens, 3);
    for (int i = 0; i < 3; i++) {
        ScreenPtr s = screenInfo.screens[i];
        EXPECT_EQ(s->myNum, i);
        EXPECT_FALSE(s->isGPU);
        EXPECT_NE(s->devPrivates, nullptr);
        EXPECT_EQ(s->totalPixmapSize, 0u);
        EXPECT_TRUE(corvid_list_is_empty(&s->pixmap_dirty_list));
        EXPECT_TRUE(corvid_list_is_empty(&s->unattached_list));
        // Every screen has its own cursor key.
        EXPECT_NE(_dixGetScreenPrivateKey(&cursorScreenDevPriv, s), nullptr);
    }
    EXPECT_NE(_dixGetScreenPrivateKey(&cursorScreenDevPriv, screenInfo.screens[0]),
              _dixGetScreenPrivateKey(&cursorScreenDevPriv, screenInfo.screens[1]));
    EXPECT_EQ(screenInfo.x, 0);
    EXPECT_EQ(screenInfo.y, 0);
    EXPECT_EQ(screenInfo.width, 300);
    EXPECT_EQ(screenInfo.height, 60);
}

TEST_F(ScreenTest, FailingInitialiserLeavesTheListAsItWas)
{
    failAt = 2;
    ASSERT_EQ(AddScreen(Init, 0, nullptr), 0);
    ASSERT_EQ(AddScreen(Init, 0, nullptr), 1);
    EXPECT_EQ(AddScreen(Init, 0, nullptr), -1);
    EXPECT_EQ(screenInfo.numScreens, 2);
    EXPECT_EQ(screenInfo.screens[2], nullptr);
    EXPECT_EQ(screenInfo.width, 200);
    // The next screen takes the free place.
    EXPECT_EQ(AddScreen(Init, 0, nullptr), 2);
    EXPECT_EQ(screenInfo.screens[2]->myNum, 2);
}

TEST_F(ScreenTest, SeventeenthScreenIsRefused)
{
    for (int i = 0; i < MAXSCREENS; i++)
        ASSERT_EQ(AddScreen(Init, 0, nullptr), i);
    int before = calls;
    EXPECT_EQ(AddScreen(Init, 0, nullptr), -1);
    EXPECT_EQ(calls, before);  // the initialiser does not run
    EXPECT_EQ(screenInfo.numScreens, MAXSCREENS);
}

TEST_F(ScreenTest, PaddingTableFollowsTheFormats)
{
    SetFormats(
        {{1, 1, 32}, {4, 4, 32}, {8, 8, 32}, {15, 16, 32}, {24, 32, 32}, {12, 24, 32}, {6, 8, 16}});
    ASSERT_EQ(AddScreen(Init, 0, nullptr), 0);
    struct Case {
        int depth, roundUp, pixelsLog2, bytesLog2, notPower2, bytesPerPixel, bpp;
    };
    const Case cases[] = {
        {1, 31, 5, 2, 0, 0, 1},  {4, 7, 3, 2, 0, 0, 4},   {8, 3, 2, 2, 0, 0, 8},
        {15, 1, 1, 2, 0, 0, 16}, {24, 0, 0, 2, 0, 0, 32}, {12, 0, 0, 2, 1, 3, 24},
        {6, 1, 1, 1, 0, 0, 8},   {2, 0, 0, 0, 0, 0, 0},  // no format
    };
    for (const Case &c : cases) {
        const PaddingInfo &p = PixmapWidthPaddingInfo[c.depth];
        EXPECT_EQ(p.padRoundUp, c.roundUp) << c.depth;
        EXPECT_EQ(p.padPixelsLog2, c.pixelsLog2) << c.depth;
        EXPECT_EQ(p.padBytesLog2, c.bytesLog2) << c.depth;
        EXPECT_EQ(p.notPower2, c.notPower2) << c.depth;
        EXPECT_EQ(p.bytesPerPixel, c.bytesPerPixel) << c.depth;
        EXPECT_EQ(p.bitsPerPixel, c.bpp) << c.depth;
    }
    struct Pad {
        int width, depth, bytes;
    };
    const Pad pads[] = {{1, 1, 4},   {33, 1, 8},  {1, 8, 4},   {5, 8, 8}, {3, 15, 8},
                        {3, 24, 12}, {3, 12, 12}, {4, 12, 12}, {3, 6, 4}, {0, 8, 0}};
    for (const Pad &p : pads)
        EXPECT_EQ(PixmapBytePad(p.width, p.depth), p.bytes) << p.width << "@" << p.depth;
    EXPECT_EQ(BitsPerPixel(24), 32);
}

TEST_F(ScreenTest, GpuScreensAreNumberedApartAndRenumberedOnRemoval)
{
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(AddGPUScreen(Init, 0, nullptr), i);
    EXPECT_EQ(screenInfo.numGPUScreens, 3);
    EXPECT_EQ(screenInfo.numScreens, 0);
    ScreenPtr second = screenInfo.gpuscreens[1];
    ScreenPtr third = screenInfo.gpuscreens[2];
    EXPECT_TRUE(second->isGPU);
    EXPECT_EQ(second->myNum, 257);
    RemoveGPUScreen(second);
    EXPECT_EQ(screenInfo.numGPUScreens, 2);
    EXPECT_EQ(screenInfo.gpuscreens[1], third);
    EXPECT_EQ(third->myNum, 257);
    EXPECT_EQ(screenInfo.gpuscreens[2], nullptr);

    // An ordinary screen is not removed.
    ASSERT_EQ(AddScreen(Init, 0, nullptr), 0);
    RemoveGPUScreen(screenInfo.screens[0]);
    EXPECT_EQ(screenInfo.numScreens, 1);
    EXPECT_EQ(screenInfo.numGPUScreens, 2);
}

TEST_F(ScreenTest, GpuLinksKeepTheMasterWhileAnyLinkRemains)
{
    ASSERT_EQ(AddScreen(Init, 0, nullptr), 0);
    ASSERT_EQ(AddGPUScreen(Init, 0, nullptr), 0);
    ASSERT_EQ(AddGPUScreen(Init, 0, nullptr), 1);
    ScreenPtr master = screenInfo.screens[0];
    ScreenPtr gpu = screenInfo.gpuscreens[0];
    ScreenPtr other = screenInfo.gpuscreens[1];

    AttachUnboundGPU(master, gpu);
    AttachUnboundGPU(master, other);
    EXPECT_EQ(gpu->current_master, master);
    EXPECT_EQ(master->unattached_list.next, &other->unattached_head);  // newest first
    DetachUnboundGPU(gpu);
    DetachUnboundGPU(other);
    EXPECT_EQ(gpu->current_master, nullptr);
    EXPECT_TRUE(corvid_list_is_empty(&master->unattached_list));

    AttachOutputGPU(master, gpu);
    AttachOffloadGPU(master, gpu);
    DetachOutputGPU(gpu);
    EXPECT_EQ(gpu->current_master, master);  // still an offload screen
    DetachOffloadGPU(gpu);
    EXPECT_EQ(gpu->current_master, nullptr);
    EXPECT_TRUE(corvid_list_is_empty(&master->output_slave_list));
    EXPECT_TRUE(corvid_list_is_empty(&master->offload_slave_list));
}

}  // namespace
