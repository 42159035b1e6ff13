// The screen's picture record: default formats and their stored codes,
// matching formats to codes and visuals, and the screen's filters with
// aliases and convolution parameters.
#include "render_fixture.h"

namespace tarn::test {
namespace {

using PictureFormatsTest = RenderFixture;

TEST_F(PictureFormatsTest, RequiredFormatsComeFirstWithStoredCodes)
{
    AddRenderScreen(8);
    ASSERT_GE(ps->nformats, 7);
    struct {
        int depth;
        CARD32 stored;
    } expected[] = {{1, 0x00011000},  {8, 0x00018000},  {4, 0x00014000}, {32, 0x00028888},
                    {32, 0x00020888}, {32, 0x00088888}, {32, 0x00080888}};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(ps->formats[i].depth, expected[i].depth) << i;
        EXPECT_EQ(ps->formats[i].format, expected[i].stored) << i;
        EXPECT_EQ(ps->formats[i].type, PictTypeDirect) << i;
    }
    EXPECT_EQ(ps->fallback, &ps->formats[0]);
    // a8r8g8b8: alpha on top, then red, green, blue.
    const DirectFormatRec &d = ps->formats[3].direct;
    EXPECT_EQ(d.alpha, 24);
    EXPECT_EQ(d.red, 16);
    EXPECT_EQ(d.green, 8);
    EXPECT_EQ(d.blue, 0);
    EXPECT_EQ(d.alphaMask, 0xff);
    // b8g8r8a8: blue on top.
    const DirectFormatRec &b = ps->formats[5].direct;
    EXPECT_EQ(b.blue, 24);
    EXPECT_EQ(b.green, 16);
    EXPECT_EQ(b.red, 8);
    EXPECT_EQ(b.alpha, 0);

    // The bits-per-pixel byte of the code asked for is ignored; the depth is not.
    EXPECT_EQ(PictureMatchFormat(screen, 32, 0x20028888), &ps->formats[3]);
    EXPECT_EQ(PictureMatchFormat(screen, 32, 0x00028888), &ps->formats[3]);
    EXPECT_EQ(PictureMatchFormat(screen, 24, 0x20028888), nullptr);

    // Every colour-mapped visual of depth 8 has its indexed format, found
    // by visual; every format id is a PICTFORMAT resource.
    int indexed = 0;
    for (int v = 0; v < screen->numVisuals; v++) {
        VisualPtr pVisual = &screen->visuals[v];
        PictFormatPtr f = PictureMatchVisual(screen, 8, pVisual);
        if (pVisual->c_class <= PseudoColor) {
            ASSERT_NE(f, nullptr) << v;
            EXPECT_EQ(f->type, PictTypeIndexed);
            EXPECT_EQ(f->index.vid, pVisual->vid);
            bool color = pVisual->c_class == StaticColor || pVisual->c_class == PseudoColor;
            EXPECT_EQ(f->format, color ? 0x00040000u : 0x00050000u);
            indexed++;
        }
    }
    EXPECT_EQ(indexed, 4);
    for (int i = 0; i < ps->nformats; i++) {
        void *value = nullptr;
        EXPECT_EQ(dixLookupResourceByType(&value, ps->formats[i].id, PictFormatType, serverClient,
                                          ACCESS_READ),
                  Success);
        EXPECT_EQ(value, &ps->formats[i]);
    }
}

TEST_F(PictureFormatsTest, TrueColorScreenFormatsMatchVisualsAndDepths)
{
    AddRenderScreen(24);
    PictFormatPtr root = PictureWindowFormat(screen->root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->depth, 24);
    EXPECT_EQ(root->format, 0x00020888u);
    EXPECT_EQ(root->direct.red, 16);
    EXPECT_EQ(root->direct.redMask, 0xff);
    EXPECT_EQ(root->direct.alphaMask, 0);
    // Depth 16 of the pixmap formats brings r5g6b5 and its relatives, each
    // once although the depth-16 visual has the same code.
    int r5g6b5 = 0;
    for (int i = 0; i < ps->nformats; i++)
        if (ps->formats[i].depth == 16 && ps->formats[i].format == 0x00020565)
            r5g6b5++;
    EXPECT_EQ(r5g6b5, 1);
    EXPECT_NE(PictureMatchFormat(screen, 16, PICT_r5g6b5), nullptr);
    EXPECT_NE(PictureMatchFormat(screen, 24, 0x18030888), nullptr);  // b8g8r8 at 24
    // A visual class that has no format kind matches nothing.
    VisualRec odd = screen->visuals[0];
    odd.c_class = 7;
    EXPECT_EQ(PictureMatchVisual(screen, 24, &odd), nullptr);
    // Channels packed in no known order get no format.
    VisualRec scrambled = screen->visuals[0];
    scrambled.redMask = 0xff00;
    scrambled.greenMask = 0xff0000;
    scrambled.blueMask = 0xff;
    EXPECT_EQ(PictureMatchVisual(screen, 24, &scrambled), nullptr);
    EXPECT_EQ(PictureGetSubpixelOrder(screen), SubPixelUnknown);
}

TEST_F(PictureFormatsTest, CmapPolicyNames)
{
    struct {
        const char *name;
        int policy;
    } cases[] = {{"default", 0}, {"mono", 1},   {"gray", 2}, {"color", 3},
                 {"all", 4},     {"Color", -1}, {"", -1},    {"grey", -1}};
    for (auto &c : cases)
        EXPECT_EQ(PictureParseCmapPolicy(c.name), c.policy) << c.name;
}

using PictureFiltersTest = RenderFixture;

TEST_F(PictureFiltersTest, NamesResolveThroughAliasesInAnyCase)
{
    AddRenderScreen(24);
    ASSERT_EQ(ps->nfilters, 3);
    EXPECT_STREQ(ps->filters[0].name, "nearest");
    EXPECT_STREQ(ps->filters[1].name, "bilinear");
    EXPECT_STREQ(ps->filters[2].name, "convolution");
    ASSERT_EQ(ps->nfilterAliases, 3);
    EXPECT_STREQ(ps->filterAliases[0].alias, "fast");
    EXPECT_STREQ(ps->filterAliases[1].alias, "good");
    EXPECT_STREQ(ps->filterAliases[2].alias, "best");
    struct {
        const char *name;
        int id;  // -1: not found
    } cases[] = {{"bilinear", 1}, {"BEST", 1},        {"Good", 1},     {"fast", 0},
                 {"NeArEsT", 0},  {"convolution", 5}, {"bicubic", -1}, {"neares", -1}};
    for (auto &c : cases) {
        PictFilterPtr f = PictureFindFilter(screen, c.name, (int)strlen(c.name));
        if (c.id < 0) {
            EXPECT_EQ(f, nullptr) << c.name;
        } else {
            ASSERT_NE(f, nullptr) << c.name;
        }
        if (f) {
            EXPECT_EQ(f->id, c.id) << c.name;
        }
    }
    // A length that cuts a name short does not match the whole name.
    EXPECT_EQ(PictureFindFilter(screen, "nearest", 4), nullptr);
}

TEST_F(PictureFiltersTest, ParametersAreCheckedAndKept)
{
    AddRenderScreen(24);
    PicturePtr p = Picture(PICT_a8r8g8b8, 4, 4);
    ASSERT_NE(p, nullptr);
    auto fx = [](double v) { return (xFixed)(v * 65536); };
    auto kernel = [&](int w, int h) {
        std::vector<xFixed> params = {fx(w), fx(h)};
        params.resize(2 + (size_t)w * h, fx(1.0 / (w * h)));
        return params;
    };
    struct Case {
        const char *filter;
        std::vector<xFixed> params;
        int status;
    } cases[] = {
        {"convolution", {fx(3), fx(3), 1, 2, 3, 4, 5, 6, 7, 8, 9}, Success},
        {"convolution", {fx(3.5), fx(3), 1, 2, 3, 4, 5, 6, 7, 8, 9}, BadMatch},
        {"convolution", {fx(3), fx(3), 1, 2, 3, 4, 5, 6, 7, 8}, BadMatch},
        {"convolution", {fx(2), fx(2), 1, 2, 3, 4, 5}, Success},
        {"convolution", {fx(1), fx(1)}, BadMatch},
        // Kernel sizes: at least 1 x 1, at most 256 entries.
        {"convolution", {fx(0), fx(3), 1, 2, 3, 4, 5, 6, 7, 8, 9}, BadValue},
        {"convolution", {fx(-1), fx(-1), 1}, BadValue},
        {"convolution", {fx(3), fx(-2), 1, 2, 3, 4, 5, 6}, BadValue},
        {"convolution", kernel(16, 16), Success},
        {"convolution", kernel(1, 256), Success},
        {"convolution", kernel(16, 17), BadValue},
        {"convolution", kernel(257, 1), BadValue},
        {"nearest", {fx(1)}, BadMatch},
        {"bicubic", {}, BadName},
        {"good", {}, Success},
    };
    int lastFilter = PictFilterNearest;
    std::vector<xFixed> lastParams;
    for (auto &c : cases) {
        int rc = SetPictureFilter(p, c.filter, (int)strlen(c.filter), c.params.data(),
                                  (int)c.params.size());
        EXPECT_EQ(rc, c.status) << c.filter << " " << c.params.size();
        if (rc == Success) {
            lastFilter = PictureFindFilter(screen, c.filter, -1)->id;
            lastParams = c.params;
        }
        // A refusal keeps the previous filter and parameters.
        EXPECT_EQ((int)p->filter, lastFilter);
        ASSERT_EQ(p->filter_nparams, (int)lastParams.size());
        for (size_t i = 0; i < lastParams.size(); i++)
            EXPECT_EQ(p->filter_params[i], lastParams[i]);
    }
    EXPECT_EQ((int)p->filter, PictFilterBilinear);
    FreePicture(p, 0);
}

TEST_F(PictureFiltersTest, TransformConversionKeepsRowOrder)
{
    xRenderTransform wire = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    PictTransform t;
    PictTransform_from_xRenderTransform(&t, &wire);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(t.matrix[i / 3][i % 3], i + 1);
    xRenderTransform back;
    xRenderTransform_from_PictTransform(&back, &t);
    EXPECT_EQ(memcmp(&back, &wire, sizeof(wire)), 0);
}

}  // namespace
}  // namespace tarn::test
