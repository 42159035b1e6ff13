// Colormaps of each class on a renderer screen: creation with AllocNone and
// AllocAll, read-only colour allocation (sharing, hints, a full map, the
// static classes' nearest cells), colour queries with bad pixels, writable
// cells and planes (contiguous, scattered, per channel), freeing with plane
// masks, storing into shared cells, copying an AllocAll map, the server's
// temporary colours and growing a screen's visual list.
#include <gtest/gtest.h>

#include <vector>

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

    // Records what the colormap layer hands to the screen.
    void RecordStores(ScreenPtr s)
    {
        stored().clear();
        s->StoreColors = [](ColormapPtr, int n, xColorItem *defs) {
            stored().insert(stored().end(), defs, defs + n);
        };
    }
    static std::vector<xColorItem> &stored()
    {
        static std::vector<xColorItem> items;
        return items;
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

TEST_F(ColormapTest, StaticGrayNearestCellPrefersTheLowestIndexAmongEquals)
{
    ColormapPtr gray = Make(s8_, StaticGray);
    ASSERT_NE(gray, nullptr);
    for (int i = 0; i < 256; i++)
        gray->red[i].co.local = {0xffff, 0xffff, 0xffff};
    gray->red[0].co.local = {0, 0, 0};
    gray->red[1].co.local = {0x8080, 0x8080, 0x8080};
    unsigned short r = 0x4040, g = 0x4040, b = 0x4040;  // half-way between cells 0 and 1
    Pixel p = 9;
    ASSERT_EQ(AllocColor(gray, &r, &g, &b, &p, 0), Success);
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(gray->red[0].refcnt, 0);  // static cells are not counted
    EXPECT_EQ(gray->numPixelsRed[0], 1);
}

TEST_F(ColormapTest, WritableCellsComeInContiguousGroups)
{
    ColormapPtr map = Make(s8_, PseudoColor);
    ASSERT_NE(map, nullptr);
    Pixel pixels[2], masks[1];
    ASSERT_EQ(AllocColorCells(0, map, 2, 1, FALSE, pixels, masks), Success);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[1], 2u);
    EXPECT_EQ(masks[0], 1u);
    EXPECT_EQ(map->freeRed, 252);
    for (Pixel c : {0u, 1u, 2u, 3u})
        EXPECT_EQ(map->red[c].refcnt, CELL_WRITABLE) << c;

    // An existing colour in a writable cell is not shared: a new cell is taken.
    xColorItem def = {0, 0x1100, 0x2200, 0x3300, DoRed | DoGreen | DoBlue, 0};
    ASSERT_EQ(StoreColors(map, 1, &def, serverClient), Success);
    unsigned short r = 0x1100, g = 0x2200, b = 0x3300;
    Pixel p = 0;
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &p, 0), Success);
    EXPECT_EQ(p, 4u);

    // Asking for more cells than are free takes nothing.
    Pixel many[300];
    EXPECT_EQ(AllocColorCells(0, map, 252, 0, FALSE, many, masks), BadAlloc);
    EXPECT_EQ(map->freeRed, 251);
}

TEST_F(ColormapTest, ScatteredPlanesWhenNoContiguousGroupIsFree)
{
    ColormapPtr map = Make(s8_, PseudoColor);
    ASSERT_NE(map, nullptr);
    std::vector<Pixel> all(256);
    Pixel masks[2];
    ASSERT_EQ(AllocColorCells(0, map, 256, 0, FALSE, all.data(), masks), Success);
    // Keep every cell with an odd-numbered bit: any two neighbouring plane
    // bits meet one of them, while planes 0 and 2 still find cells 0, 1, 4, 5.
    std::vector<Pixel> even;
    for (Pixel i = 0; i < 256; i++)
        if (!(i & 0xaa))
            even.push_back(i);
    ASSERT_EQ(FreeColors(map, 0, (int)even.size(), even.data(), 0), Success);
    EXPECT_EQ(map->freeRed, 16);

    Pixel pixel;
    EXPECT_EQ(AllocColorCells(0, map, 1, 2, TRUE, &pixel, masks), BadAlloc);
    ASSERT_EQ(AllocColorCells(0, map, 1, 2, FALSE, &pixel, masks), Success);
    EXPECT_EQ(pixel, 0u);
    EXPECT_EQ(masks[0], 1u);
    EXPECT_EQ(masks[1], 4u);
    for (Pixel c : {0u, 1u, 4u, 5u})
        EXPECT_EQ(map->red[c].refcnt, CELL_WRITABLE) << c;
    EXPECT_EQ(map->freeRed, 12);
}

TEST_F(ColormapTest, PlanesShareTheirChannelsAndStoresReachTheSharingCells)
{
    ColormapPtr map = Make(s8_, PseudoColor);
    ASSERT_NE(map, nullptr);
    RecordStores(s8_);
    Pixel pixel = 99, rmask = 0, gmask = 0, bmask = 0;
    ASSERT_EQ(AllocColorPlanes(0, map, 1, 1, 1, 1, FALSE, &pixel, &rmask, &gmask, &bmask), Success);
    EXPECT_EQ(pixel, 0u);
    EXPECT_EQ(rmask, 1u);
    EXPECT_EQ(gmask, 2u);
    EXPECT_EQ(bmask, 4u);
    EXPECT_EQ(map->numPixelsRed[0], 8);

    // Red of cell 0 is shared with the cells that differ in the green or
    // blue bit (2, 4, 6), not with those that differ in the red bit.
    xColorItem def = {0, 0xab00, 0, 0, DoRed, 0};
    ASSERT_EQ(StoreColors(map, 1, &def, serverClient), Success);
    xrgb rgb[8];
    Pixel pixels[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(QueryColors(map, 8, pixels, rgb, serverClient), Success);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(rgb[i].red, (i & 1) ? 0 : 0xabab) << i;
    // The screen heard of 2, 4 and 6 one by one (red only), then of 0.
    std::vector<CARD32> told;
    for (const xColorItem &item : stored()) {
        told.push_back(item.pixel);
        EXPECT_EQ(item.red, 0xabab);
    }
    EXPECT_EQ(told, (std::vector<CARD32>{2, 4, 6, 0}));
    EXPECT_EQ(stored()[0].flags, DoRed);

    // Blue is shared by the cells that differ in the red or green bit:
    // 0 to 3 hold one blue, 4 to 7 another.
    def = {1, 0, 0, 0x5500, DoBlue, 0};
    ASSERT_EQ(StoreColors(map, 1, &def, serverClient), Success);
    ASSERT_EQ(QueryColors(map, 8, pixels, rgb, serverClient), Success);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(rgb[i].blue, i < 4 ? 0x5555 : 0) << i;

    // Freeing the cells frees their shared colours (checked by the leak checker).
    ASSERT_EQ(FreeColors(map, 0, 1, &pixel, 7), Success);
    EXPECT_EQ(map->freeRed, 256);
    EXPECT_FALSE(map->red[2].fShared);
}

TEST_F(ColormapTest, FreeColorsErrors)
{
    ColormapPtr map = Make(s8_, PseudoColor);
    ASSERT_NE(map, nullptr);
    unsigned short r = 0x1000, g = 0x2000, b = 0x3000;
    Pixel p = 5;
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &p, 0), Success);
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &p, 0), Success);
    EXPECT_EQ(map->red[5].refcnt, 2);
    EXPECT_EQ(map->numPixelsRed[0], 2);

    // One free leaves the cell read-only with one reference.
    ASSERT_EQ(FreeColors(map, 0, 1, &p, 0), Success);
    EXPECT_EQ(map->red[5].refcnt, 1);
    EXPECT_EQ(map->numPixelsRed[0], 1);

    // A plane bit beyond the map's planes: the pixel is freed, then BadValue.
    EXPECT_EQ(FreeColors(map, 0, 1, &p, 0x100), BadValue);
    EXPECT_EQ(serverClient->errorValue, 5u | 0x100);
    EXPECT_EQ(map->red[5].refcnt, 0);
    EXPECT_EQ(map->freeRed, 256);

    // Not held: BadAccess. Beyond the map: BadValue. The valid ones still go.
    EXPECT_EQ(FreeColors(map, 0, 1, &p, 0), BadAccess);
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &p, 0), Success);
    Pixel list[3] = {p, 300, 7};
    EXPECT_EQ(FreeColors(map, 0, 3, list, 0), BadAccess);  // the last error wins
    EXPECT_EQ(serverClient->errorValue, 300u);
    EXPECT_EQ(map->red[p].refcnt, 0);

    ColormapPtr all = Make(s8_, PseudoColor, AllocAll);
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->flags & CMAP_ALL_ALLOCATED);
    Pixel zero = 0;
    EXPECT_EQ(FreeColors(all, 0, 1, &zero, 0), BadAccess);
}

TEST_F(ColormapTest, StoreColorsSkipsBadItemsAndStoresTheRest)
{
    ColormapPtr map = Make(s8_, PseudoColor);
    ASSERT_NE(map, nullptr);
    Pixel cells[2], masks[1];
    ASSERT_EQ(AllocColorCells(0, map, 2, 0, FALSE, cells, masks), Success);
    unsigned short r = 0x1000, g = 0x2000, b = 0x3000;
    Pixel ro = 0;
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &ro, 0), Success);
    RecordStores(s8_);
    xColorItem defs[4] = {{cells[0], 0xffff, 0x1234, 0, DoRed | DoGreen, 0},
                          {ro, 0, 0, 0, DoRed, 0},
                          {256, 0, 0, 0, DoRed, 0},
                          {cells[1], 0, 0, 0x8000, DoBlue, 0}};
    EXPECT_EQ(StoreColors(map, 4, defs, serverClient), BadValue);
    EXPECT_EQ(serverClient->errorValue, 256u);
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[0].pixel, cells[0]);
    EXPECT_EQ(stored()[0].green, 0x1212);  // rounded to the visual
    EXPECT_EQ(stored()[0].blue, 0);        // from the cell
    EXPECT_EQ(map->red[cells[0]].co.local.red, 0xffff);
    EXPECT_EQ(map->red[cells[1]].co.local.blue, 0x8080);
    EXPECT_EQ(map->red[ro].co.local.red, 0x1010);  // the read-only cell kept its colour

    ColormapPtr stat = Make(s8_, StaticColor);
    EXPECT_EQ(StoreColors(stat, 1, defs, serverClient), BadAccess);
}

TEST_F(ColormapTest, DirectColorCellsStayInsideEachChannel)
{
    ColormapPtr dc = Make(s16_, DirectColor);
    ASSERT_NE(dc, nullptr);
    Pixel pixel, masks[6];
    ASSERT_EQ(AllocColorCells(0, dc, 1, 1, FALSE, &pixel, masks), Success);
    EXPECT_EQ(pixel, 0u);
    EXPECT_EQ(masks[0], (1u << 11) | (1u << 5) | 1u);
    // Five planes need all 32 red cells, two of which are taken; cells past
    // the channel's own (the map's 64 entries) are never offered.
    EXPECT_EQ(AllocColorCells(0, dc, 1, 5, FALSE, &pixel, masks), BadAlloc);
    EXPECT_EQ(dc->freeRed, 30);
    Pixel rmask, gmask, bmask;
    ASSERT_EQ(AllocColorPlanes(0, dc, 1, 4, 5, 4, TRUE, &pixel, &rmask, &gmask, &bmask), Success);
    // Cells 0 and 1 of each channel are taken: the groups start at 16, 32, 16.
    EXPECT_EQ(rmask, 0xfu << 11);
    EXPECT_EQ(gmask, 0x1fu << 5);
    EXPECT_EQ(bmask, 0xfu);
    EXPECT_EQ(pixel, (16u << 11) | (32u << 5) | 16u);

    // Each channel of a stored item goes to its own cell.
    xColorItem def = {(1u << 11) | (1u << 5) | 1u, 0xf000, 0x0f00, 0x8000, DoRed | DoBlue, 0};
    ASSERT_EQ(StoreColors(dc, 1, &def, serverClient), Success);
    EXPECT_EQ(dc->red[1].co.local.red, 0xf0f0);
    EXPECT_EQ(dc->green[1].co.local.green, 0);
    EXPECT_EQ(dc->blue[1].co.local.blue, 0x8080);
    def.pixel = 2u << 5;  // red and blue index 0 are writable, green index 2 is free
    EXPECT_EQ(StoreColors(dc, 1, &def, serverClient), BadAccess);
    EXPECT_EQ(serverClient->errorValue, 2u << 5);
}

TEST_F(ColormapTest, TemporaryColoursTakeNoClientCells)
{
    ColormapPtr map = Make(s8_, PseudoColor);
    ASSERT_NE(map, nullptr);
    xColorItem item = {0, 0xffff, 0, 0, 0, 0};
    FakeAllocColor(map, &item);
    EXPECT_EQ(item.pixel, 0u);
    EXPECT_EQ(map->red[0].refcnt, CELL_TEMPORARY);
    EXPECT_EQ(map->freeRed, 256);
    EXPECT_EQ(map->numPixelsRed[0], 0);
    // The free count does not know of the temporary cell: asking for every
    // counted cell fails and takes none.
    std::vector<Pixel> all(256);
    Pixel mask;
    EXPECT_EQ(AllocColorCells(0, map, 256, 0, FALSE, all.data(), &mask), BadAlloc);
    EXPECT_EQ(map->red[1].refcnt, CELL_FREE);
    EXPECT_EQ(map->red[255].refcnt, CELL_FREE);
    // A client's allocation does not match the temporary cell.
    unsigned short r = 0xffff, g = 0, b = 0;
    Pixel p = 0;
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &p, 0), Success);
    EXPECT_EQ(p, 1u);
    FakeFreeColor(map, 0);
    EXPECT_EQ(map->red[0].refcnt, CELL_FREE);
    FakeFreeColor(map, 1);  // not temporary: stays
    EXPECT_EQ(map->red[1].refcnt, 1);
}

TEST_F(ColormapTest, CopyingAnAllocAllMapMovesEveryCell)
{
    ColormapPtr src = Make(s8_, GrayScale, AllocAll);
    ASSERT_NE(src, nullptr);
    xColorItem def = {7, 0x4000, 0x4000, 0x4000, DoRed | DoGreen | DoBlue, 0};
    ASSERT_EQ(StoreColors(src, 1, &def, serverClient), Success);
    RecordStores(s8_);
    Colormap id = FakeClientID(0);
    ASSERT_EQ(CopyColormapAndFree(id, src, 0), Success);
    void *found = nullptr;
    ASSERT_EQ(dixLookupResourceByType(&found, id, RESTYPE_COLORMAP, serverClient, 0), Success);
    auto copy = static_cast<ColormapPtr>(found);
    EXPECT_TRUE(copy->flags & CMAP_ALL_ALLOCATED);
    EXPECT_FALSE(src->flags & CMAP_ALL_ALLOCATED);
    EXPECT_EQ(copy->red[7].co.local.red, 0x4040);
    EXPECT_EQ(copy->red[7].refcnt, CELL_WRITABLE);
    EXPECT_EQ(src->freeRed, 256);
    EXPECT_EQ(src->numPixelsRed[0], 0);
    EXPECT_EQ(stored().size(), 256u);  // every cell of the new map told to the screen
}

TEST_F(ColormapTest, GrowingTheVisualsMovesTheServersColormaps)
{
    ColormapPtr map = Make(s8_, TrueColor);
    ASSERT_NE(map, nullptr);
    int index = (int)(map->pVisual - s8_->visuals);
    VisualID vid = map->pVisual->vid;
    DepthPtr depth = nullptr;
    for (int i = 0; i < s8_->numDepths; i++)
        if (s8_->allowedDepths[i].depth == 8)
            depth = &s8_->allowedDepths[i];
    ASSERT_NE(depth, nullptr);
    int numVisuals = s8_->numVisuals, numVids = depth->numVids;
    ASSERT_TRUE(ResizeVisualArray(s8_, 2, depth));
    EXPECT_EQ(s8_->numVisuals, numVisuals + 2);
    EXPECT_EQ(depth->numVids, numVids + 2);
    EXPECT_EQ(map->pVisual, &s8_->visuals[index]);
    EXPECT_EQ(map->pVisual->vid, vid);
    EXPECT_EQ(depth->vids[numVids], s8_->visuals[numVisuals].vid);
    EXPECT_NE(s8_->visuals[numVisuals].vid, s8_->visuals[numVisuals + 1].vid);
}

TEST_F(ColormapTest, ThirtyTwoPlaneTrueColorPixelsCarryTheExtraBits)
{
    // A 32-plane visual with 16 bits in its channels: every other bit is extra.
    VisualRec wide = *VisualOf(s16_, TrueColor);
    wide.nplanes = 32;
    ColormapPtr map = nullptr;
    ASSERT_EQ(CreateColormap(FakeClientID(0), s16_, &wide, &map, AllocNone, 0), Success);
    unsigned short r = 0xffff, g = 0, b = 0xffff;
    Pixel p = 0;
    ASSERT_EQ(AllocColor(map, &r, &g, &b, &p, 0), Success);
    EXPECT_EQ(p, 0xffff0000u | 0xf800u | 0x1fu);
    // Such pixels are valid: they are queried and freed without BadValue.
    xrgb rgb = {};
    EXPECT_EQ(QueryColors(map, 1, &p, &rgb, serverClient), Success);
    EXPECT_EQ(rgb.red, 0xffff);
    EXPECT_EQ(FreeColors(map, 0, 1, &p, 0x10000), Success);
    FreeResource(map->mid, RESTYPE_NONE);

    // With fewer planes the same bits are refused.
    ColormapPtr narrow = Make(s16_, TrueColor);
    EXPECT_EQ(QueryColors(narrow, 1, &p, &rgb, serverClient), BadValue);
    EXPECT_EQ(serverClient->errorValue, p);
}

}  // namespace
