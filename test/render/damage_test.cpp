// Every picture operation that draws reports what it changes to the
// drawable's damage trackers.
#include "render_fixture.h"

namespace tarn::test {
namespace {

class RenderDamageTest : public RenderFixture {
  protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        AddRenderScreen(24, 64, 48);
    }

    // The layer destroys the tracker when its drawable goes.
    DamagePtr Track(DrawablePtr pDrawable)
    {
        DamagePtr d = DamageCreate(nullptr, nullptr, DamageReportNone, FALSE, screen, nullptr);
        EXPECT_NE(d, nullptr);
        DamageRegister(pDrawable, d);
        return d;
    }

    static BoxRec Extents(DamagePtr d) { return *RegionExtents(DamageRegion(d)); }
};

#define EXPECT_BOX(b, X1, Y1, X2, Y2)                                                              \
    do {                                                                                           \
        BoxRec box_ = (b);                                                                         \
        EXPECT_EQ(box_.x1, X1);                                                                    \
        EXPECT_EQ(box_.y1, Y1);                                                                    \
        EXPECT_EQ(box_.x2, X2);                                                                    \
        EXPECT_EQ(box_.y2, Y2);                                                                    \
    } while (0)

TEST_F(RenderDamageTest, CompositeAndRectsOnAWindow)
{
    WindowPtr pWin = Window(5, 6, 20, 20);
    DamagePtr d = Track(&pWin->drawable);
    int error;
    PicturePtr dst = CreatePicture(0, &pWin->drawable, PictureWindowFormat(pWin), 0, nullptr,
                                   serverClient, &error);
    xRenderColor c = {0x8000, 0, 0, 0x8000};
    PicturePtr solid = CreateSolidPicture(0, &c, &error);
    // Clipped to the window: the part past its right edge is not damage.
    CompositePicture(PictOpOver, solid, nullptr, dst, 0, 0, 0, 0, 2, 3, 30, 4);
    EXPECT_BOX(Extents(d), 2, 3, 20, 7);
    DamageEmpty(d);
    xRectangle rect = {1, 10, 3, 2};
    CompositeRects(PictOpOver, dst, &c, 1, &rect);
    EXPECT_BOX(Extents(d), 1, 10, 4, 12);
    DamageEmpty(d);
    // A composite that reduces to nothing damages nothing.
    CompositePicture(PictOpDst, solid, nullptr, dst, 0, 0, 0, 0, 0, 0, 8, 8);
    EXPECT_FALSE(RegionNotEmpty(DamageRegion(d)));
    FreePicture(solid, 0);
    FreePicture(dst, 0);
}

TEST_F(RenderDamageTest, GlyphsTrapsAndShapesOnAPixmap)
{
    PicturePtr dst = Picture(PICT_a8, 40, 40);
    DamagePtr d = Track(dst->pDrawable);
    int error;
    xRenderColor white = {0xffff, 0xffff, 0xffff, 0xffff};
    PicturePtr solid = CreateSolidPicture(0, &white, &error);

    GlyphSetPtr set = AllocateGlyphSet(GlyphFormat8, Format(8, PICT_a8));
    xGlyphInfo gi = {3, 2, 1, 1, 5, 0};
    GlyphPtr glyph = AllocateGlyph(&gi, GlyphFormat8);
    uint8_t bits[8] = {0xff, 0xff, 0xff, 0, 0xff, 0xff, 0xff, 0};
    ASSERT_EQ(HashGlyph(&gi, bits, sizeof(bits), glyph->sha1), Success);
    ASSERT_TRUE(ResizeGlyphSet(set, 1));
    AddGlyph(set, glyph, 1);
    GlyphPtr glyphs[2] = {glyph, glyph};
    GlyphListRec list = {10, 20, 2, set->format};
    CompositeGlyphs(PictOpOver, solid, dst, nullptr, 0, 0, 1, &list, glyphs);
    // (9, 19)-(12, 21) and (14, 19)-(17, 21).
    EXPECT_BOX(Extents(d), 9, 19, 17, 21);
    DamageEmpty(d);

    xTrap trap = {{(3 << 16) + 0x8000, 8 << 16, 2 << 16}, {1 << 16, (9 << 16) + 1, 5 << 16}};
    AddTraps(dst, 1, 1, 1, &trap);
    EXPECT_BOX(Extents(d), 2, 3, 11, 6);
    DamageEmpty(d);

    xTriangle tri = {{0, 0}, {4 << 16, 0}, {0, 4 << 16}};
    CompositeTriangles(PictOpOver, solid, dst, nullptr, 0, 0, 1, &tri);
    // Shapes damage the destination's whole composite clip.
    EXPECT_BOX(Extents(d), 0, 0, 40, 40);
    FreeGlyphSet(set, 0);
    FreePicture(solid, 0);
    FreePicture(dst, 0);
}

}  // namespace
}  // namespace tarn::test
