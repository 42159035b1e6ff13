// Cursor images on a renderer screen: glyph cursors from the cursor font
// (size, hot spot and bits against the font file's own glyphs), shared glyph
// images and the font reference they hold, a cursor outliving its font
// resource, bitmap cursors and the empty-mask rule, and serial numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "../dix/pcf.h"
#include "cursor.h"
#include "cursorstr.h"
#include "dixfont.h"
#include "gc.h"
#include "screen_fixture.h"

namespace {

using tarn::test::PcfFont;
using tarn::test::PcfGlyph;

const char *const kMisc = "/usr/share/fonts/X11/misc";

class CursorBitsTest : public tarn::test::ScreenFixture {
  protected:
    void SetUp() override
    {
        cursorFont_ = PcfFont::Load(std::string(kMisc) + "/cursor.pcf.gz");
        if (!cursorFont_)
            GTEST_SKIP() << "the misc fonts are not installed";
        ScreenFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(AddGCScreen());
        InitFonts();
        ASSERT_EQ(SetDefaultFontPath(kMisc), Success);
        fontId_ = FakeClientID(0);
        ASSERT_EQ(OpenFont(serverClient, fontId_, FONT_OPEN_FLAGS_ALL, 6, "cursor"), Success);
        void *p = nullptr;
        ASSERT_EQ(dixLookupResourceByType(&p, fontId_, RESTYPE_FONT, serverClient, ACCESS_READ),
                  Success);
        font_ = static_cast<FontPtr>(p);
    }
    void TearDown() override
    {
        if (!cursorFont_)
            return;
        FreeGCperDepth(0);
        FreeDefaultStipple(0);
        ScreenFixture::TearDown();
        FreeFonts();
    }

    CursorPtr Glyph(unsigned src, Font maskFont, unsigned mask)
    {
        CursorPtr c = nullptr;
        EXPECT_EQ(AllocGlyphCursor(fontId_, src, maskFont, mask, 0, 0, 0, 0xffff, 0xffff, 0xffff,
                                   &c, serverClient, 0),
                  Success);
        return c;
    }

    // The cursor box of a glyph: its ink stretched to hold the origin.
    static CursorMetricRec Metric(const PcfGlyph &g)
    {
        int w = g.rsb - g.lsb, h = g.ascent + g.descent, xhot, yhot;
        if (g.lsb > 0) {
            w += g.lsb;
            xhot = 0;
        } else {
            xhot = -g.lsb;
            if (g.rsb < 0)
                w -= g.rsb;
        }
        if (g.ascent < 0) {
            h -= g.ascent;
            yhot = 0;
        } else {
            yhot = g.ascent;
            if (g.descent < 0)
                h -= g.descent;
        }
        return {(unsigned short)w, (unsigned short)h, (unsigned short)xhot, (unsigned short)yhot};
    }

    static bool BitAt(const unsigned char *bits, int width, int x, int y)
    {
        size_t stride = (size_t)(width + 31) / 32 * 4;
        return (bits[(size_t)y * stride + (size_t)x / 8] >> (x % 8)) & 1;
    }

    // Whether the glyph, drawn with its origin at the hot spot, has ink at
    // (x, y) of the box.
    static bool InkAt(const PcfGlyph &g, const CursorMetricRec &m, int x, int y)
    {
        int c = x - m.xhot - g.lsb, r = y - m.yhot + g.ascent;
        return c >= 0 && c < g.rsb - g.lsb && r >= 0 && r < g.ascent + g.descent && g.at(c, r);
    }

    std::optional<PcfFont> cursorFont_;
    XID fontId_ = 0;
    FontPtr font_ = nullptr;
};

TEST_F(CursorBitsTest, GlyphCursorIsTheFontsGlyphs)
{
    // Arrows, crosses and the watch: source glyph n with mask glyph n + 1.
    for (unsigned ch : {0u, 2u, 34u, 68u, 150u}) {
        const PcfGlyph *src = cursorFont_->Glyph(ch);
        const PcfGlyph *msk = cursorFont_->Glyph(ch + 1);
        ASSERT_TRUE(src && msk) << ch;
        CursorPtr c = Glyph(ch, fontId_, ch + 1);
        ASSERT_NE(c, nullptr);
        CursorBitsPtr b = c->bits;
        CursorMetricRec m = Metric(*msk);
        EXPECT_EQ(b->width, m.width) << ch;
        EXPECT_EQ(b->height, m.height) << ch;
        EXPECT_EQ(b->xhot, m.xhot) << ch;
        EXPECT_EQ(b->yhot, m.yhot) << ch;
        int bad = 0;
        for (int y = 0; y < m.height; y++) {
            for (int x = 0; x < m.width; x++) {
                bad += BitAt(b->mask, m.width, x, y) != InkAt(*msk, m, x, y);
                bad += BitAt(b->source, m.width, x, y) != InkAt(*src, m, x, y);
            }
        }
        EXPECT_EQ(bad, 0) << "glyph " << ch;
        EXPECT_FALSE(b->emptyMask);
        EXPECT_EQ(c->foreRed, 0);
        EXPECT_EQ(c->backBlue, 0xffff);
        FreeCursor(c, 0);
    }

    // Every glyph's size and hot spot follow its metrics.
    for (unsigned ch = font_->info.firstCol; ch <= font_->info.lastCol; ch++) {
        const PcfGlyph *g = cursorFont_->Glyph(ch);
        CursorMetricRec m;
        if (!g) {
            continue;
        }
        ASSERT_TRUE(CursorMetricsFromGlyph(font_, ch, &m)) << ch;
        CursorMetricRec want = Metric(*g);
        EXPECT_EQ(memcmp(&m, &want, sizeof(m)), 0) << "glyph " << ch;
    }
    CursorMetricRec m;
    EXPECT_FALSE(CursorMetricsFromGlyph(font_, font_->info.lastCol + 1u, &m));
}

TEST_F(CursorBitsTest, NoMaskFontGivesAllOnes)
{
    CursorPtr c = Glyph(68, None, 0);
    ASSERT_NE(c, nullptr);
    CursorMetricRec m = Metric(*cursorFont_->Glyph(68));
    EXPECT_EQ(c->bits->width, m.width);
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width; x++)
            ASSERT_TRUE(BitAt(c->bits->mask, m.width, x, y));
    // Different fonts never share: the image is the cursor's own.
    EXPECT_EQ(c->bits->refcnt, -1);
    FreeCursor(c, 0);
}

TEST_F(CursorBitsTest, SharedImagesHoldTheFont)
{
    CursorPtr a = Glyph(0, fontId_, 1);
    ASSERT_NE(a, nullptr);
    // Counted from here: the scratch GC that drew the glyphs may hold the
    // font as well.
    int refs = font_->refcnt;
    CursorPtr b = Glyph(0, fontId_, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->bits, b->bits);
    EXPECT_EQ(a->bits->refcnt, 2);
    EXPECT_EQ(font_->refcnt, refs);  // a second cursor costs no glyph image
    EXPECT_GT(b->serialNumber, a->serialNumber);
    CursorPtr other = Glyph(2, fontId_, 3);
    EXPECT_NE(other->bits, a->bits);
    EXPECT_EQ(font_->refcnt, refs + 1);

    // The font resource goes; the shares keep the font, the cursors work.
    FreeResource(fontId_, RESTYPE_NONE);
    EXPECT_EQ(font_->refcnt, refs);
    FreeCursor(a, 0);
    EXPECT_EQ(b->bits->refcnt, 1);
    CursorMetricRec m = Metric(*cursorFont_->Glyph(1));
    int ink = 0;
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width; x++)
            ink += BitAt(b->bits->mask, m.width, x, y);
    EXPECT_GT(ink, 0);
    EXPECT_EQ(CursorRefCount(RefCursor(b)), 2);
    FreeCursor(b, 0);
    EXPECT_EQ(font_->refcnt, refs);
    FreeCursor(b, 0);
    EXPECT_EQ(font_->refcnt, refs - 1);
    FreeCursor(other, 0);
}

TEST_F(CursorBitsTest, FontsOpenedTwiceShareTheirRecord)
{
    // The second open comes from the pattern cache: one record, two
    // references, closed once both ids go.
    int before = font_->refcnt;
    XID again = FakeClientID(0);
    ASSERT_EQ(OpenFont(serverClient, again, FONT_OPEN_FLAGS_ALL, 6, "cursor"), Success);
    void *p = nullptr;
    ASSERT_EQ(dixLookupResourceByType(&p, again, RESTYPE_FONT, serverClient, ACCESS_READ), Success);
    EXPECT_EQ(p, font_);
    EXPECT_EQ(font_->refcnt, before + 1);
    FreeResource(again, RESTYPE_NONE);
    EXPECT_EQ(font_->refcnt, before);
}

TEST_F(CursorBitsTest, EmptyMaskRule)
{
    CursorMetricRec m = {8, 2, 0, 0};
    auto bitmap = [](unsigned char v) {
        auto *p = static_cast<unsigned char *>(malloc(8));
        memset(p, v, 8);
        return p;
    };
    CursorPtr c = nullptr;
    ASSERT_EQ(AllocARGBCursor(bitmap(0xff), bitmap(0), nullptr, &m, 0, 0, 0, 0, 0, 0, &c,
                              serverClient, 0),
              Success);
    EXPECT_TRUE(c->bits->emptyMask);
    EXPECT_EQ(c->bits->refcnt, -1);
    FreeCursor(c, 0);

    auto *argb = static_cast<CARD32 *>(calloc(16, sizeof(CARD32)));
    argb[9] = 0x01000000;
    ASSERT_EQ(
        AllocARGBCursor(bitmap(0), bitmap(0), argb, &m, 0, 0, 0, 0, 0, 0, &c, serverClient, 0),
        Success);
    EXPECT_FALSE(c->bits->emptyMask);
    FreeCursor(c, 0);
}

}  // namespace
