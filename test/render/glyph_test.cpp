// Glyph sets: glyphs shared by content across sets, replacement and
// deletion, table growth and the global tables' lifetime; and glyph runs
// drawn through the renderer and the generic layer, with and without a
// mask format.
#include "render_fixture.h"

namespace tarn::test {
namespace {

class GlyphTest : public RenderFixture {
  protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        AddRenderScreen(24, 64, 32);
        a8 = Format(8, PICT_a8);
    }

    void TearDown() override
    {
        for (GlyphSetPtr set : sets)
            FreeGlyphSet(set, 0);
        RenderFixture::TearDown();
    }

    GlyphSetPtr Set()
    {
        GlyphSetPtr set = AllocateGlyphSet(GlyphFormat8, a8);
        EXPECT_NE(set, nullptr);
        sets.push_back(set);
        return set;
    }

    void Release(GlyphSetPtr set)
    {
        std::erase(sets, set);
        FreeGlyphSet(set, 0);
    }

    // A glyph of w x h coverage bytes (each `value`) with its picture,
    // entered in the set under id; the glyph the set holds.
    GlyphPtr Add(GlyphSetPtr set, Glyph id, int w, int h, uint8_t value, INT16 xOff = 0,
                 bool picture = true, INT16 x = 0, INT16 y = 0)
    {
        xGlyphInfo gi = {(CARD16)w, (CARD16)h, x, y, xOff, 0};
        int stride = (w + 3) & ~3;
        std::vector<uint8_t> bits((size_t)(stride * h), value);
        GlyphPtr glyph = AllocateGlyph(&gi, GlyphFormat8);
        EXPECT_NE(glyph, nullptr);
        EXPECT_EQ(HashGlyph(&gi, bits.data(), bits.size(), glyph->sha1), Success);
        if (picture && w && h) {
            PicturePtr p = Picture(PICT_a8, w, h);
            for (int yy = 0; yy < h; yy++)
                for (int xx = 0; xx < w; xx++)
                    Put(p, xx, yy, value);
            SetGlyphPicture(glyph, screen, p);
        }
        EXPECT_TRUE(ResizeGlyphSet(set, 1));
        AddGlyph(set, glyph, id);
        return FindGlyph(set, id);
    }

    PictFormatPtr a8 = nullptr;
    std::vector<GlyphSetPtr> sets;
};

TEST_F(GlyphTest, EqualGlyphsAreSharedAcrossSets)
{
    GlyphSetPtr one = Set(), two = Set();
    GlyphPtr g1 = Add(one, 7, 3, 2, 0xff);
    GlyphPtr g2 = Add(two, 9, 3, 2, 0xff);
    EXPECT_EQ(g1, g2);
    EXPECT_EQ(g1->refcnt, 2u);
    Bool exists;
    EXPECT_EQ(GlyphGlobalEntries(GlyphFormat8, &exists), 1u);
    EXPECT_EQ(FindGlyphByHash(g1->sha1, GlyphFormat8), g1);

    // The advance is part of the glyph: another glyph.
    GlyphPtr moved = Add(two, 10, 3, 2, 0xff, 4);
    EXPECT_NE(moved, g1);
    EXPECT_EQ(GlyphGlobalEntries(GlyphFormat8, &exists), 2u);

    Release(one);
    EXPECT_EQ(FindGlyph(two, 9), g1);
    EXPECT_EQ(g1->refcnt, 1u);
    EXPECT_NE(GetGlyphPicture(g1, screen), nullptr);
    Release(two);
    // The last set of the class takes the global table with it.
    EXPECT_EQ(GlyphGlobalEntries(GlyphFormat8, &exists), 0u);
    EXPECT_FALSE(exists);
    Set();
    GlyphGlobalEntries(GlyphFormat8, &exists);
    EXPECT_TRUE(exists);
}

TEST_F(GlyphTest, ReplacingAndDeletingIds)
{
    GlyphSetPtr set = Set(), other = Set();
    GlyphPtr shared = Add(other, 1, 2, 2, 0x80);
    EXPECT_EQ(Add(set, 5, 2, 2, 0x80), shared);
    EXPECT_EQ(shared->refcnt, 2u);
    // The same content again leaves the count as it was.
    EXPECT_EQ(Add(set, 5, 2, 2, 0x80), shared);
    EXPECT_EQ(shared->refcnt, 2u);
    // New content under the id drops the old glyph's reference.
    GlyphPtr fresh = Add(set, 5, 2, 2, 0x40);
    EXPECT_NE(fresh, shared);
    EXPECT_EQ(shared->refcnt, 1u);
    EXPECT_EQ(set->hash.tableEntries, 1u);

    EXPECT_TRUE(DeleteGlyph(set, 5));
    EXPECT_FALSE(DeleteGlyph(set, 5));
    EXPECT_EQ(FindGlyph(set, 5), nullptr);
    EXPECT_EQ(set->hash.tableEntries, 0u);
}

TEST_F(GlyphTest, TablesGrowAtTheRowBoundary)
{
    GlyphSetPtr set = Set();
    for (Glyph id = 1; id <= 32; id++)
        Add(set, id, 1, 1, (uint8_t)id);
    EXPECT_EQ(set->hash.hashSet->size, 43u);
    Add(set, 33, 1, 1, 33);
    EXPECT_EQ(set->hash.hashSet->size, 73u);
    for (Glyph id = 1; id <= 33; id++)
        ASSERT_NE(FindGlyph(set, id), nullptr) << id;
    EXPECT_EQ(FindGlyph(set, 34), nullptr);
}

// A run of three 2 x 2 glyphs (origin 1, 1 inside each, advance 3) at
// (10, 5), the second one without a picture.
class GlyphRunTest : public GlyphTest {
  protected:
    void Draw(bool mask, bool generic)
    {
        GlyphSetPtr set = Set();
        GlyphPtr glyphs[3] = {Add(set, 1, 2, 2, 0xff, 3, true, 1, 1),
                              Add(set, 2, 2, 2, 0xfe, 3, false, 1, 1),
                              Add(set, 3, 2, 2, 0xff, 3, true, 1, 1)};
        GlyphListRec list = {10, 5, 3, a8};
        PicturePtr src = Picture(PICT_a8r8g8b8, 8, 4);
        Fill(src, 0xff00ff00);
        Put(src, 0, 0, 0xffff0000);  // the source's top-left corner
        PicturePtr dst = Picture(PICT_a8r8g8b8, 32, 16);
        if (generic)
            miGlyphs(PictOpOver, src, dst, mask ? a8 : nullptr, 0, 0, 1, &list, glyphs);
        else
            CompositeGlyphs(PictOpOver, src, dst, mask ? a8 : nullptr, 0, 0, 1, &list, glyphs);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 32; x++) {
                uint32_t want = 0;
                bool first = x >= 9 && x < 11 && y >= 4 && y < 6;
                bool third = x >= 15 && x < 17 && y >= 4 && y < 6;
                if (first || third) {
                    // The source point (0, 0) lies at the run's start (10, 5).
                    int sx = x - 10, sy = y - 5;
                    want = sx == 0 && sy == 0 ? 0xffff0000 : (sx < 0 || sy < 0) ? 0 : 0xff00ff00;
                }
                EXPECT_EQ(Get(dst, x, y), want)
                    << (mask ? "mask " : "") << (generic ? "generic " : "") << x << "," << y;
            }
        FreePicture(src, 0);
        FreePicture(dst, 0);
    }
};

TEST_F(GlyphRunTest, RunLandsAtItsPixels)
{
    for (bool generic : {false, true})
        for (bool mask : {false, true})
            Draw(mask, generic);
    // The renderer's glyph cache goes with a screen's close; the next run
    // fills it again.
    fbDestroyGlyphCache();
    Draw(false, false);
}

TEST_F(GlyphRunTest, LongRunsUseTheHeapAndShortOnesTheStack)
{
    for (int n : {512, 600}) {
        GlyphSetPtr set = Set();
        GlyphPtr g = Add(set, 1, 1, 1, 0xff, 1);
        std::vector<GlyphPtr> glyphs((size_t)n, g);
        std::vector<GlyphListRec> lists;
        for (int i = 0; i < n; i += 200)
            lists.push_back({(INT16)(i == 0 ? 0 : -200), (INT16)(i == 0 ? 0 : 1),
                             (CARD8)std::min(200, n - i), a8});
        PicturePtr dst = Picture(PICT_a8, 200, 4);
        xRenderColor white = {0xffff, 0xffff, 0xffff, 0xffff};
        int error;
        PicturePtr src = CreateSolidPicture(0, &white, &error);
        CompositeGlyphs(PictOpSrc, src, dst, nullptr, 0, 0, (int)lists.size(), lists.data(),
                        glyphs.data());
        int set_ = 0;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 200; x++)
                set_ += Get(dst, x, y) == 0xff;
        EXPECT_EQ(set_, n);
        FreePicture(src, 0);
        FreePicture(dst, 0);
        Release(set);
    }
}

}  // namespace
}  // namespace tarn::test
