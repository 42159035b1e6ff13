// Colormaps of each class on a renderer screen: creation with AllocNone and
// AllocAll, read-only colour allocation (sharing, hints, a full map, the
// static classes' nearest cells), and colour queries with bad pixels.
#include <gtest/gtest.h>

#include "../fb/screen_fixture.h"

namespace {

using tarn::test::FbScreenConfig;

class ColormapTest : public tarn::test::ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_EQ(AddFbScreen({.depth = 8}), 0);
        ASSERT_EQ(AddFbScreen({.depth = 16}), 1);
        s8_ = screenInfo.screens[0];
        s16_ = screenInfo.screens[1];
    }

    static VisualPtr VisualOf(ScreenPtr s, int c_class)
    {
        for (int i = 0; i < s->numVisuals; i++)
            if (s->visuals[i].c_class == c_class)
                return &s->visuals[i];
        return nullptr;
    }

    ColormapPtr Make(ScreenPtr s, int c_class, int alloc = AllocNone)
    {
        ColormapPtr map = nullptr;
        EXPECT_EQ(CreateColormap(FakeClientID(0), s, VisualOf(s, c_class), &map, alloc, 0),
                  Success);
        return map;
    }

    ScreenPtr s8_ = nullptr, s16_ = nullptr;
};

TEST_F(ColormapTest, PseudoColorSharesReadOnlyCellsAndFillsUp)
{
    ColormapPtr map = Make(s8_, PseudoColor);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->freeRed, 256);
    EXPECT_FALSE(map->flags & (CMAP_IS_DEFAULT | CMAP_BEING_CREATED));

    unsigned short r = 0x1234, g = 0x5678, b = 0x9abc;
    Pixel first = 7;  // a free hint is taken
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &first, 0), Success);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(r, 0x1212);  // rounded to 8 bits per channel
    unsigned short r2 = 0x1234, g2 = 0x5678, b2 = 0x9abc;
    Pixel again = 0;
    ASSERT_EQ(AllocColor(map, &r2, &g2, &b2, &again, 0), Success);
    EXPECT_EQ(again, first);  // the same colour shares the cell
    EXPECT_EQ(map->red[7].refcnt, 2);
    EXPECT_EQ(map->freeRed, 255);
    EXPECT_EQ(map->numPixelsRed[0], 2);

    // Fill the map with distinct colours; the next one finds no cell.
    for (int i = 0; i < 255; i++) {
        unsigned short cr = (unsigned short)(i << 8), cg = 0xff00, cb = 0;
        Pixel p = 0;
        ASSERT_EQ(AllocColor(map, &cr, &cg, &cb, &p, 0), Success) << i;
        EXPECT_NE(p, 7u);
    }
    EXPECT_EQ(map->freeRed, 0);
    unsigned short cr = 0, cg = 0, cb = 0xff00;
    Pixel p = 0;
    EXPECT_EQ(AllocColor(map, &cr, &cg, &cb, &p, 0), BadAlloc);
}

TEST_F(ColormapTest, StaticClassesTakeTheNearestFixedCell)
{
    ColormapPtr gray = Make(s8_, StaticGray, AllocAll);
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(gray->freeRed, 0);
    EXPECT_FALSE(gray->flags & CMAP_ALL_ALLOCATED);  // static maps are not marked
    unsigned short r = 0x8000, g = 0x8000, b = 0x8000;
    Pixel p = 0;
    ASSERT_EQ(AllocColor(gray, &r, &g, &b, &p, 0), Success);
    EXPECT_EQ(p, 0x80u);
    EXPECT_EQ(r, 0x8080);
    EXPECT_EQ(b, r);

    // A client other than the server may not allocate a static map wholly.
    ColormapPtr refused = nullptr;
    EXPECT_EQ(
        CreateColormap(FakeClientID(0), s8_, VisualOf(s8_, StaticColor), &refused, AllocAll, 1),
        BadMatch);

    ColormapPtr tc = Make(s16_, TrueColor, AllocAll);
    ASSERT_NE(tc, nullptr);
    unsigned short tr = 0xffff, tg = 0x8000, tb = 0;
    ASSERT_EQ(AllocColor(tc, &tr, &tg, &tb, &p, 0), Success);
    EXPECT_EQ(p, 0xf800u | (32u << 5));
    EXPECT_EQ(tr, 0xffff);
}

TEST_F(ColormapTest, DirectColorAllocatesEachChannel)
{
    ColormapPtr dc = Make(s16_, DirectColor);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->freeRed, 32);
    EXPECT_EQ(dc->freeGreen, 64);
    EXPECT_EQ(dc->freeBlue, 32);
    unsigned short r = 0xffff, g = 0x0000, b = 0x8080;
    Pixel p = (3u << 11) | (5u << 5) | 9u;  // the hint's channel parts
    ASSERT_EQ(AllocColor(dc, &r, &g, &b, &p, 0), Success);
    EXPECT_EQ(p, (3u << 11) | (5u << 5) | 9u);
    EXPECT_EQ(dc->red[3].co.local.red, 0xffff);
    EXPECT_EQ(dc->green[5].co.local.green, 0);
    EXPECT_EQ(dc->blue[9].co.local.blue, 0x8080);
    EXPECT_EQ(dc->freeGreen, 63);

    xrgb rgb[2] = {};
    Pixel pixels[2] = {p, 0x10000};  // the second has bits outside the masks
    EXPECT_EQ(QueryColors(dc, 2, pixels, rgb, serverClient), BadValue);
    EXPECT_EQ(serverClient->errorValue, 0x10000u);
    EXPECT_EQ(rgb[0].red, 0xffff);
    EXPECT_EQ(rgb[0].blue, 0x8080);
}

TEST_F(ColormapTest, QueryColorsReportsEveryGoodPixel)
{
    ColormapPtr map = Make(s8_, GrayScale);
    ASSERT_NE(map, nullptr);
    unsigned short r = 0xffff, g = 0, b = 0;
    Pixel p = 3;
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &p, 0), Success);
    EXPECT_EQ(r, g);  // gray visuals get gray
    Pixel pixels[3] = {256, p, 1000};
    xrgb rgb[3] = {};
    EXPECT_EQ(QueryColors(map, 3, pixels, rgb, serverClient), BadValue);
    EXPECT_EQ(serverClient->errorValue, 1000u);
    EXPECT_EQ(rgb[1].red, r);
    Pixel good[1] = {p};
    EXPECT_EQ(QueryColors(map, 1, good, rgb, serverClient), Success);
}

TEST_F(ColormapTest, TheDefaultColormapHoldsWhiteAndBlackAndComesBackOnUninstall)
{
    void *found = nullptr;
    ASSERT_EQ(dixLookupResourceByType(&found, s8_->defColormap, RESTYPE_COLORMAP, serverClient, 0),
              Success);
    auto def = static_cast<ColormapPtr>(found);
    EXPECT_TRUE(def->flags & CMAP_IS_DEFAULT);
    EXPECT_EQ(def->red[s8_->whitePixel].co.local.red, 0xffff);
    EXPECT_EQ(def->red[s8_->blackPixel].co.local.green, 0);
    EXPECT_EQ(def->red[s8_->whitePixel].refcnt, 1);
    EXPECT_EQ(miInstalledColormap(s8_), def);

    // Installing another map and uninstalling it brings the default back.
    ColormapPtr other = Make(s8_, PseudoColor);
    s8_->InstallColormap(other);
    EXPECT_EQ(miInstalledColormap(s8_), other);
    s8_->UninstallColormap(other);
    EXPECT_EQ(miInstalledColormap(s8_), def);
    s8_->UninstallColormap(other);  // not installed: nothing
    EXPECT_EQ(miInstalledColormap(s8_), def);
}

}  // namespace
