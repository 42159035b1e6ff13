// Visual requests and the depth and visual arrays built from them, the
// choice of root depth and default visual, colour rounding, the fixed cells
// of static colormaps and DirectColor expansion.
#include <gtest/gtest.h>

#include <vector>

#include "../fb/screen_fixture.h"
#include "opaque.h"

namespace {

struct Built {
    VisualPtr visuals = nullptr;
    DepthPtr depths = nullptr;
    int nvisuals = 0, ndepths = 0, rootDepth = 0;
    VisualID defaultVisual = 0;
    bool ok = false;

    ~Built()
    {
        for (int i = 0; i < ndepths; i++)
            free(depths[i].vids);
        free(depths);
        free(visuals);
    }
    const VisualRec *visual(VisualID vid) const
    {
        for (int i = 0; i < nvisuals; i++)
            if (visuals[i].vid == vid)
                return &visuals[i];
        return nullptr;
    }
    const DepthRec *depth(int d) const
    {
        for (int i = 0; i < ndepths; i++)
            if (depths[i].depth == d)
                return &depths[i];
        return nullptr;
    }
};

class VisualsTest : public tarn::test::ScreenFixture {
  protected:
    void Build(Built &b, unsigned long sizes = 1ul << 7, int preferred = -1)
    {
        b.ok = miInitVisuals(&b.visuals, &b.depths, &b.nvisuals, &b.ndepths, &b.rootDepth,
                             &b.defaultVisual, sizes, 8, preferred);
    }
    void TearDown() override
    {
        defaultColorVisualClass = -1;
        ScreenFixture::TearDown();
    }
};

TEST_F(VisualsTest, DefaultMasksSplitTheDepth)
{
    struct Case {
        int depth;
        Pixel r, g, b;
    };
    const Case cases[] = {{8, 0x7, 0x38, 0xc0},
                          {16, 0x3f, 0x7c0, 0xf800},
                          {24, 0xff, 0xff00, 0xff0000},
                          {1, 0x1, 0, 0}};
    for (const Case &c : cases) {
        // One zero mask is enough to replace all three.
        ASSERT_TRUE(miSetVisualTypesAndMasks(c.depth, 1 << StaticColor, 8, -1, 0xf00, 0, 0xf));
        Built b;
        Build(b);
        ASSERT_TRUE(b.ok) << c.depth;
        ASSERT_EQ(b.nvisuals, 1);
        EXPECT_EQ(b.visuals[0].redMask, c.r) << c.depth;
        EXPECT_EQ(b.visuals[0].greenMask, c.g) << c.depth;
        EXPECT_EQ(b.visuals[0].blueMask, c.b) << c.depth;
    }
}

TEST_F(VisualsTest, DefaultVisualMaskByDepth)
{
    const std::pair<int, int> cases[] = {{1, 1},  {2, 15},  {4, 15},  {5, 15}, {6, 63},
                                         {8, 63}, {10, 63}, {11, 48}, {24, 48}};
    for (auto [depth, mask] : cases)
        EXPECT_EQ(miGetDefaultVisualMask(depth), mask) << depth;
}

TEST_F(VisualsTest, Depth8HasSixClassesAndPrefersPseudoColor)
{
    RequestVisuals(8);
    Built b;
    Build(b);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.rootDepth, 8);
    const DepthRec *d8 = b.depth(8);
    ASSERT_NE(d8, nullptr);
    ASSERT_EQ(d8->numVids, 6);
    const int order[] = {PseudoColor, GrayScale, StaticColor, TrueColor, DirectColor, StaticGray};
    for (int i = 0; i < 6; i++) {
        const VisualRec *v = b.visual(d8->vids[i]);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->c_class, order[i]) << i;
        EXPECT_EQ(v->nplanes, 8);
        EXPECT_EQ(v->bitsPerRGBValue, 8);
        bool large = v->c_class == TrueColor || v->c_class == DirectColor;
        EXPECT_EQ(v->ColormapEntries, large ? 8 : 256) << i;
        bool masked = large || v->c_class == StaticColor;
        EXPECT_EQ(v->redMask, masked ? 0x7u : 0u);
        EXPECT_EQ(v->offsetGreen, masked ? 3 : 0);
        EXPECT_EQ(v->offsetBlue, masked ? 6 : 0);
        EXPECT_EQ(CLIENT_ID(v->vid), 0);  // server ids
    }
    EXPECT_EQ(b.defaultVisual, d8->vids[0]);
    // The rest of the pixmap formats are listed without visuals.
    EXPECT_EQ(b.ndepths, screenInfo.numPixmapFormats);
    EXPECT_EQ(b.nvisuals, 6);
}

TEST_F(VisualsTest, DeepScreensHaveTrueAndDirectColorWithTheirMasks)
{
    struct Case {
        int depth;
        Pixel r, g, b;
        int offR, offG, offB, entries;
    };
    const Case cases[] = {{15, 0x7c00, 0x3e0, 0x1f, 10, 5, 0, 32},
                          {16, 0xf800, 0x7e0, 0x1f, 11, 5, 0, 64},
                          {24, 0xff0000, 0xff00, 0xff, 16, 8, 0, 256}};
    for (const Case &c : cases) {
        RequestVisuals(c.depth);
        Built b;
        Build(b, 1ul << (BppOfDepth(c.depth) - 1));
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(b.rootDepth, c.depth);
        const DepthRec *d = b.depth(c.depth);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->numVids, 2);
        const VisualRec *tc = b.visual(d->vids[0]);
        const VisualRec *dc = b.visual(d->vids[1]);
        EXPECT_EQ(tc->c_class, TrueColor);
        EXPECT_EQ(dc->c_class, DirectColor);
        EXPECT_EQ(b.defaultVisual, tc->vid);
        for (const VisualRec *v : {tc, dc}) {
            EXPECT_EQ(v->redMask, c.r);
            EXPECT_EQ(v->greenMask, c.g);
            EXPECT_EQ(v->blueMask, c.b);
            EXPECT_EQ(v->offsetRed, c.offR);
            EXPECT_EQ(v->offsetGreen, c.offG);
            EXPECT_EQ(v->offsetBlue, c.offB);
            EXPECT_EQ(v->ColormapEntries, c.entries) << c.depth;
        }
    }
}

TEST_F(VisualsTest, PixmapDepthsAddOnlyMissingDepths)
{
    ASSERT_TRUE(miSetVisualTypes(16, 1 << TrueColor, 8, -1));
    ASSERT_TRUE(miSetPixmapDepths());
    Built b;
    Build(b);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.ndepths, screenInfo.numPixmapFormats);
    EXPECT_EQ(b.depths[0].depth, 16);  // the request comes first
    int listed16 = 0;
    for (int i = 0; i < b.ndepths; i++)
        listed16 += b.depths[i].depth == 16;
    EXPECT_EQ(listed16, 1);
    EXPECT_EQ(b.depths[1].depth, 1);  // then the formats in order
    EXPECT_EQ(b.depths[1].numVids, 0);
    EXPECT_EQ(b.depths[1].vids, nullptr);
}

TEST_F(VisualsTest, WithoutRequestsTheFormatsOfSupportedSizesGetDefaults)
{
    SetFormats({{1, 1}, {8, 8}, {16, 16}});
    Built b;
    Build(b, 1ul << 15);  // 16 bits per pixel only
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(b.ndepths, 3);
    EXPECT_EQ(b.depth(1)->numVids, 0);
    EXPECT_EQ(b.depth(8)->numVids, 0);
    EXPECT_EQ(b.depth(16)->numVids, 2);
    EXPECT_EQ(b.rootDepth, 16);
    EXPECT_EQ(b.visual(b.defaultVisual)->c_class, TrueColor);
}

TEST_F(VisualsTest, PresetRootDepthWinsOverAnEarlierDepth)
{
    ASSERT_TRUE(miSetVisualTypes(8, 1 << PseudoColor, 8, PseudoColor));
    ASSERT_TRUE(miSetVisualTypes(16, (1 << PseudoColor) | (1 << TrueColor), 8, PseudoColor));
    Built b;
    b.rootDepth = 16;
    Build(b);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.rootDepth, 16);
    const VisualRec *v = b.visual(b.defaultVisual);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->nplanes, 16);
    EXPECT_EQ(v->c_class, PseudoColor);
}

TEST_F(VisualsTest, PreferenceOrder)
{
    // The first depth with a preference is where the scan starts.
    {
        ASSERT_TRUE(miSetVisualTypes(16, 1 << TrueColor, 8, -1));
        ASSERT_TRUE(miSetVisualTypes(8, (1 << StaticGray) | (1 << GrayScale), 8, GrayScale));
        Built b;
        Build(b);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(b.rootDepth, 8);
        EXPECT_EQ(b.visual(b.defaultVisual)->c_class, GrayScale);
    }
    // The caller's preference scans from the first depth.
    {
        ASSERT_TRUE(miSetVisualTypes(16, 1 << TrueColor, 8, -1));
        ASSERT_TRUE(miSetVisualTypes(8, (1 << StaticGray) | (1 << GrayScale), 8, GrayScale));
        Built b;
        Build(b, 1ul << 7, StaticGray);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(b.visual(b.defaultVisual)->c_class, StaticGray);
    }
    // -cc overrides both.
    {
        defaultColorVisualClass = TrueColor;
        RequestVisuals(8);
        Built b;
        Build(b, 1ul << 7, StaticGray);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(b.visual(b.defaultVisual)->c_class, TrueColor);
    }
    // A preferred class that no depth has: the first depth's first visual.
    {
        defaultColorVisualClass = StaticColor;
        ASSERT_TRUE(miSetVisualTypes(16, (1 << TrueColor) | (1 << DirectColor), 8, -1));
        Built b;
        Build(b);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(b.rootDepth, 16);
        EXPECT_EQ(b.defaultVisual, b.depths[0].vids[0]);
    }
}

TEST_F(VisualsTest, NoVisualAtAllFailsAndConsumesTheRequests)
{
    ASSERT_TRUE(miSetVisualTypes(8, 0, 8, -1));
    Built b;
    Build(b);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.visuals, nullptr);
    // The next screen starts from an empty list: its defaults come from the formats.
    Built next;
    Build(next);
    ASSERT_TRUE(next.ok);
    EXPECT_EQ(next.ndepths, screenInfo.numPixmapFormats);
}

TEST_F(VisualsTest, RequestsAreConsumed)
{
    RequestVisuals(8);
    Built first;
    Build(first);
    ASSERT_TRUE(first.ok);
    RequestVisuals(16);
    Built second;
    Build(second, 1ul << 15);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.depths[0].depth, 16);
    EXPECT_EQ(second.depth(8)->numVids, 0);
    EXPECT_EQ(second.nvisuals, 2);
}

// ---- colours ----------------------------------------------------------------------------

VisualRec MakeVisual(int c_class, int bits, int entries, Pixel r = 0, Pixel g = 0, Pixel b = 0)
{
    VisualRec v{};
    v.c_class = (short)c_class;
    v.bitsPerRGBValue = (short)bits;
    v.ColormapEntries = (short)entries;
    v.redMask = r;
    v.greenMask = g;
    v.blueMask = b;
    v.offsetRed = r ? __builtin_ctzl(r) : 0;
    v.offsetGreen = g ? __builtin_ctzl(g) : 0;
    v.offsetBlue = b ? __builtin_ctzl(b) : 0;
    return v;
}

TEST(ResolveColorTest, RoundsToTheVisualsBits)
{
    VisualRec tc = MakeVisual(TrueColor, 8, 256);
    unsigned short r = 0x1234, g = 0xffff, b = 0x00ff;
    miResolveColor(&r, &g, &b, &tc);
    EXPECT_EQ(r, 0x1212);
    EXPECT_EQ(g, 0xffff);
    EXPECT_EQ(b, 0x0000);

    VisualRec gray = MakeVisual(GrayScale, 8, 256);
    r = 0xffff, g = 0, b = 0;
    miResolveColor(&r, &g, &b, &gray);
    // gray = 30% of red: 19660 -> 0x4c -> 0x4c4c
    EXPECT_EQ(r, 0x4c4c);
    EXPECT_EQ(g, r);
    EXPECT_EQ(b, r);

    VisualRec ten = MakeVisual(TrueColor, 10, 1024);
    r = 0xffff;
    miResolveColor(&r, &g, &b, &ten);
    EXPECT_EQ(r, 0xffff);
}

// A colormap record with caller-owned cells, enough for the cell fillers.
struct CellMap {
    explicit CellMap(VisualRec v)
        : visual(v), red(v.ColormapEntries), green(v.ColormapEntries), blue(v.ColormapEntries)
    {
        map.pVisual = &visual;
        map.c_class = v.c_class;
        map.red = red.data();
        map.green = green.data();
        map.blue = blue.data();
    }
    VisualRec visual;
    std::vector<Entry> red, green, blue;
    ColormapRec map{};
};

TEST(InitializeColormapTest, StaticClassesGetTheirFixedColours)
{
    CellMap tc(MakeVisual(TrueColor, 8, 64, 0xf800, 0x7e0, 0x1f));
    ASSERT_TRUE(miInitializeColormap(&tc.map));
    EXPECT_EQ(tc.red[0].co.local.red, 0);
    EXPECT_EQ(tc.red[31].co.local.red, 0xffff);
    EXPECT_EQ(tc.green[63].co.local.green, 0xffff);
    EXPECT_EQ(tc.blue[31].co.local.blue, 0xffff);
    // Half way on the 5-bit channel: (16 * 65535 / 31) >> 8 = 132 -> 132 * 257.
    EXPECT_EQ(tc.red[16].co.local.red, 132 * 257);

    CellMap sg(MakeVisual(StaticGray, 8, 4));
    ASSERT_TRUE(miInitializeColormap(&sg.map));
    const unsigned short gray[] = {0, 0x5555, 0xaaaa, 0xffff};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(sg.red[i].co.local.red, gray[i]) << i;
        EXPECT_EQ(sg.red[i].co.local.blue, gray[i]) << i;
    }

    CellMap sc(MakeVisual(StaticColor, 8, 256, 0x7, 0x38, 0xc0));
    ASSERT_TRUE(miInitializeColormap(&sc.map));
    EXPECT_EQ(sc.red[0xff].co.local.red, 0xffff);
    EXPECT_EQ(sc.red[0xff].co.local.green, 0xffff);
    EXPECT_EQ(sc.red[0xc0].co.local.red, 0);
    EXPECT_EQ(sc.red[0xc0].co.local.blue, 0xffff);

    CellMap pc(MakeVisual(PseudoColor, 8, 256));
    pc.red[5].co.local.red = 77;
    ASSERT_TRUE(miInitializeColormap(&pc.map));
    EXPECT_EQ(pc.red[5].co.local.red, 77);  // dynamic maps are left alone
}

TEST(ExpandDirectColorsTest, EachChangedChannelReachesEveryPixelUsingIt)
{
    // Two bits per channel: red 0x3, green 0xc, blue 0x30.
    CellMap dc(MakeVisual(DirectColor, 8, 4, 0x3, 0xc, 0x30));
    for (int i = 0; i < 4; i++) {
        dc.red[i].co.local.red = (unsigned short)(100 + i);
        dc.green[i].co.local.green = (unsigned short)(200 + i);
        dc.blue[i].co.local.blue = (unsigned short)(300 + i);
    }
    xColorItem in[2] = {};
    in[0].pixel = 0x1;  // red cell 1 changed
    in[0].flags = DoRed;
    in[1].pixel = 0x4 | 0x1;  // green cell 1 changed: shares pixels with the first
    in[1].flags = DoGreen;
    xColorItem out[64] = {};
    int n = miExpandDirectColors(&dc.map, 2, in, out);
    // 16 pixels with red 1, 16 with green 1, of which 4 have both.
    EXPECT_EQ(n, 28);
    int both = 0;
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(out[i].red, 100 + (out[i].pixel & 3));
        EXPECT_EQ(out[i].green, 200 + ((out[i].pixel >> 2) & 3));
        EXPECT_EQ(out[i].blue, 300 + ((out[i].pixel >> 4) & 3));
        if (out[i].flags == (DoRed | DoGreen))
            both++;
    }
    EXPECT_EQ(both, 4);
}

}  // namespace
