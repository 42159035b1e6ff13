// Indexed formats on a depth-8 PseudoColor screen: the colour cube and
// gray ramp chosen by the policy and the free cells, the reverse table, and
// drawing through it.
#include "render_fixture.h"
// After the test headers (the X headers define None).
#include "colormap.h"

namespace tarn::test {
namespace {

class IndexedTest : public RenderFixture {
  protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        AddRenderScreen(8);
        defaultMap = nullptr;
        void *value = nullptr;
        ASSERT_EQ(dixLookupResourceByType(&value, screen->defColormap, RT_COLORMAP, serverClient,
                                          ACCESS_READ),
                  Success);
        defaultMap = static_cast<ColormapPtr>(value);
        rootFormat = PictureWindowFormat(screen->root);
        ASSERT_NE(rootFormat, nullptr);
        ASSERT_EQ(rootFormat->type, PictTypeIndexed);
    }

    void TearDown() override
    {
        PictureCmapPolicy = PictureCmapPolicyDefault;
        RenderFixture::TearDown();
    }

    xrgb ColorOf(Pixel pixel)
    {
        xrgb c = {};
        QueryColors(defaultMap, 1, &pixel, &c, serverClient);
        return c;
    }

    ColormapPtr defaultMap = nullptr;
    PictFormatPtr rootFormat = nullptr;
};

TEST_F(IndexedTest, PolicyFollowsTheFreeCells)
{
    struct Case {
        int take;     // cells taken from the default colormap first
        int nvalues;  // pixels the format then lists
    } cases[] = {
        {0, 73},    // 4 x 4 x 4 cube and 13 grays, four of them on the cube's diagonal
        {184, 13},  // 70 free: 13 grays
        {244, 2},   // 10 free: black and white
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.take);
        TearDown();
        SetUp();
        if (c.take) {
            std::vector<Pixel> cells((size_t)c.take);
            ASSERT_EQ(AllocColorCells(0, defaultMap, c.take, 0, FALSE, cells.data(), nullptr),
                      Success);
        }
        ASSERT_TRUE(PictureFinishInit());
        EXPECT_EQ(rootFormat->index.pColormap, defaultMap);
        EXPECT_EQ(rootFormat->index.nvalues, c.nvalues);
        // The list is in increasing pixel order with each pixel's colour.
        for (int i = 0; i < rootFormat->index.nvalues; i++) {
            const xIndexValue &v = rootFormat->index.pValues[i];
            if (i) {
                EXPECT_GT(v.pixel, rootFormat->index.pValues[i - 1].pixel);
            }
            xrgb rgb = ColorOf(v.pixel);
            EXPECT_EQ(v.red, rgb.red);
            EXPECT_EQ(v.alpha, 0xffff);
        }
    }
}

TEST_F(IndexedTest, SolidRedMapsToTheCubesRedCell)
{
    ASSERT_TRUE(PictureFinishInit());
    int error;
    PicturePtr root =
        CreatePicture(0, &screen->root->drawable, rootFormat, 0, nullptr, serverClient, &error);
    ASSERT_NE(root, nullptr);
    xRenderColor red = {0xffff, 0, 0, 0xffff};
    CARD32 pixel = 0;
    miRenderColorToPixel(rootFormat, &red, &pixel);
    xrgb rgb = ColorOf(pixel);
    EXPECT_EQ(rgb.red, 0xffff);
    EXPECT_EQ(rgb.green, 0);
    EXPECT_EQ(rgb.blue, 0);

    auto *fb = static_cast<uint8_t *>(Framebuffer(0));
    int stride = (64 + 3) & ~3;
    xRectangle rect = {2, 2, 4, 3};
    CompositeRects(PictOpSrc, root, &red, 1, &rect);
    EXPECT_EQ(fb[3 * stride + 3], pixel);
    EXPECT_EQ(fb[1 * stride + 3], 0);

    // Through the renderer: a nearly red source lands on the same cell.
    xRenderColor dark = {0xf000, 0x0800, 0, 0xffff};
    PicturePtr solid = CreateSolidPicture(0, &dark, &error);
    CompositePicture(PictOpOver, solid, nullptr, root, 0, 0, 0, 0, 10, 10, 2, 2);
    EXPECT_EQ(fb[10 * stride + 10], pixel);
    FreePicture(solid, 0);
    FreePicture(root, 0);
}

TEST_F(IndexedTest, OtherVisualsGetTheirOwnColormaps)
{
    ASSERT_TRUE(PictureFinishInit());
    auto formatOf = [&](int c_class) -> PictFormatPtr {
        for (int v = 0; v < screen->numVisuals; v++)
            if (screen->visuals[v].c_class == c_class)
                return PictureMatchVisual(screen, 8, &screen->visuals[v]);
        return nullptr;
    };
    // A static visual lists every pixel; luminance 0 maps to its darkest.
    PictFormatPtr staticGray = formatOf(StaticGray);
    ASSERT_NE(staticGray, nullptr);
    ASSERT_NE(staticGray->index.pColormap, nullptr);
    EXPECT_NE(staticGray->index.pColormap, defaultMap);
    EXPECT_EQ(staticGray->index.nvalues, 256);
    auto *lookup = static_cast<miIndexedPtr>(staticGray->index.devPrivate);
    EXPECT_FALSE(lookup->color);
    int darkest = 0;
    for (int p = 1; p < 256; p++)
        if ((lookup->rgba[p] & 0xff) < (lookup->rgba[darkest] & 0xff))
            darkest = p;
    EXPECT_EQ(lookup->ent[0], darkest);
    // A dynamic visual with a colormap of its own takes all of it: a ramp of
    // 256 grays.
    PictFormatPtr grayScale = formatOf(GrayScale);
    ASSERT_NE(grayScale, nullptr);
    EXPECT_EQ(grayScale->index.nvalues, 256);
}

TEST_F(IndexedTest, StoredColorsReachTheForwardTable)
{
    ASSERT_TRUE(PictureFinishInit());
    Pixel cell = 0;
    ASSERT_EQ(AllocColorCells(0, defaultMap, 1, 0, FALSE, &cell, nullptr), Success);
    xColorItem item = {(CARD32)cell, 0x1200, 0x3400, 0x5600, DoRed | DoGreen | DoBlue, 0};
    ASSERT_EQ(StoreColors(defaultMap, 1, &item, serverClient), Success);
    auto *lookup = static_cast<miIndexedPtr>(rootFormat->index.devPrivate);
    EXPECT_EQ(lookup->rgba[cell], 0xff123456u);
}

// Every indexed format's reverse table gives, for each cell, the first listed
// pixel at the least squared distance, as a search of every pixel does (the
// cube and gray ramp of the root, 256 colours of a PseudoColor map of its own,
// and the gray visuals).
TEST_F(IndexedTest, ReverseTablesMatchAFullSearch)
{
    ASSERT_TRUE(PictureFinishInit());
    int checked = 0;
    for (int n = 0; n < GetPictureScreen(screen)->nformats; n++) {
        PictFormatPtr format = &GetPictureScreen(screen)->formats[n];
        if (format->type != PictTypeIndexed)
            continue;
        auto *lookup = static_cast<miIndexedPtr>(format->index.devPrivate);
        ASSERT_NE(lookup, nullptr);
        SCOPED_TRACE(format->index.vid);
        const int num = format->index.nvalues;
        ASSERT_GT(num, 0);
        std::vector<CARD32> rgba((size_t)num);
        for (int i = 0; i < num; i++)
            rgba[(size_t)i] = lookup->rgba[format->index.pValues[i].pixel];
        int wrong = 0;
        for (int cell = 0; cell < 32768; cell++) {
            long best = -1;
            CARD8 want = 0;
            for (int i = 0; i < num; i++) {
                long d;
                if (lookup->color) {
                    long dr = (cell >> 10) - (long)((rgba[(size_t)i] >> 19) & 0x1f);
                    long dg = ((cell >> 5) & 0x1f) - (long)((rgba[(size_t)i] >> 11) & 0x1f);
                    long db = (cell & 0x1f) - (long)((rgba[(size_t)i] >> 3) & 0x1f);
                    d = dr * dr + dg * dg + db * db;
                } else {
                    d = cell - (long)(rgba[(size_t)i] & 0xff) * 257 / 2;
                    d *= d;
                }
                if (best < 0 || d < best) {
                    best = d;
                    want = (CARD8)format->index.pValues[i].pixel;
                }
            }
            if (lookup->ent[cell] != want && wrong++ < 5)
                ADD_FAILURE() << "cell " << cell << ": " << (int)lookup->ent[cell] << ", want "
                              << (int)want;
        }
        EXPECT_EQ(wrong, 0);
        checked++;
    }
    EXPECT_GE(checked, 3);
}

}  // namespace
}  // namespace tarn::test
