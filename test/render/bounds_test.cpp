// Shapes and glyphs whose geometry reaches far past the destination: masks
// are sized by the destination's clip, edges past pixman's 32-bit edge
// arithmetic still draw the line they describe, AddTraps leaves pictures
// pixman cannot rasterise into alone, and glyph pens do not wrap.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "render_fixture.h"

namespace tarn::test {
namespace {

constexpr xFixed Px(double v) { return (xFixed)(v * 65536); }

class ShapeBoundsTest : public RenderFixture {
  protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        AddRenderScreen(24, 64, 32);
        xRenderColor white = {0xffff, 0xffff, 0xffff, 0xffff};
        int error;
        solid = CreateSolidPicture(0, &white, &error);
    }
    void TearDown() override
    {
        FreePicture(solid, 0);
        RenderFixture::TearDown();
    }

    // A pixman image over a copy of the picture's pixels.
    struct Copy {
        std::vector<uint32_t> bits;
        pixman_image_t *image = nullptr;
        ~Copy()
        {
            if (image)
                pixman_image_unref(image);
        }
    };
    static void CopyOf(PicturePtr p, Copy &c)
    {
        PixmapPtr pix = PixmapOf(p);
        const size_t words = (size_t)pix->devKind / 4 * pix->drawable.height;
        c.bits.assign(static_cast<uint32_t *>(pix->devPrivate.ptr),
                      static_cast<uint32_t *>(pix->devPrivate.ptr) + words);
        c.image = pixman_image_create_bits((pixman_format_code_t)p->format, pix->drawable.width,
                                           pix->drawable.height, c.bits.data(), pix->devKind);
    }
    static bool SameBits(PicturePtr p, const Copy &c)
    {
        PixmapPtr pix = PixmapOf(p);
        return memcmp(pix->devPrivate.ptr, c.bits.data(), c.bits.size() * 4) == 0;
    }
    // The first pixel where the picture and the copy differ, as text.
    static std::string FirstDifference(PicturePtr p, const Copy &c)
    {
        PixmapPtr pix = PixmapOf(p);
        const int bpp = pix->drawable.bitsPerPixel;
        for (int y = 0; y < pix->drawable.height; y++)
            for (int x = 0; x < pix->drawable.width; x++) {
                uint32_t got = Get(p, x, y);
                const auto *row =
                    reinterpret_cast<const uint8_t *>(c.bits.data()) + (size_t)y * pix->devKind;
                uint32_t want = bpp == 32  ? reinterpret_cast<const uint32_t *>(row)[x]
                                : bpp == 8 ? row[x]
                                           : (uint32_t)((row[x / 8] >> (x % 8)) & 1);
                if (got != want)
                    return std::to_string(x) + "," + std::to_string(y) + ": " +
                           std::to_string(got) + " want " + std::to_string(want);
            }
        return "none";
    }

    PicturePtr solid = nullptr;
};

// The source position that puts the source's origin at the destination's:
// a shape's source position counts from its first point, and pixman draws
// nothing from a source position past 16 bits.
INT16 SourceAt(xFixed firstPoint) { return (INT16)pixman_fixed_to_int(firstPoint); }

pixman_image_t *WhiteSource()
{
    pixman_color_t white = {0xffff, 0xffff, 0xffff, 0xffff};
    return pixman_image_create_solid_fill(&white);
}

// Trapezoids and triangles inside the 16-bit range draw exactly what pixman
// draws for them, for operators that stop at the shapes and those that
// change the whole destination, with and without a mask format.
TEST_F(ShapeBoundsTest, OrdinaryShapesMatchPixman)
{
    uint32_t seed = 12345;
    auto rnd = [&](int lo, int hi) {
        seed = seed * 1103515245 + 12345;
        return lo + (int)((seed >> 8) % (uint32_t)(hi - lo + 1));
    };
    std::vector<xTrapezoid> traps;
    for (int i = 0; i < 6; i++) {
        xFixed top = rnd(Px(-5), Px(20)), bottom = top + rnd(1, Px(25));
        traps.push_back({top,
                         bottom,
                         {{rnd(Px(-10), Px(30)), rnd(Px(-10), Px(10))},
                          {rnd(Px(-10), Px(30)), rnd(Px(15), Px(40))}},
                         {{rnd(Px(10), Px(50)), rnd(Px(-10), Px(10))},
                          {rnd(Px(10), Px(50)), rnd(Px(15), Px(40))}}});
    }
    std::vector<xTriangle> tris;
    for (int i = 0; i < 4; i++)
        tris.push_back({{rnd(Px(-8), Px(45)), rnd(Px(-8), Px(35))},
                        {rnd(Px(-8), Px(45)), rnd(Px(-8), Px(35))},
                        {rnd(Px(-8), Px(45)), rnd(Px(-8), Px(35))}});

    struct Mask {
        const char *name;
        CARD32 format;  // 0: none
        int polyEdge;   // without a mask format
        pixman_format_code_t pixman;
    } masks[] = {{"none smooth", 0, PolyEdgeSmooth, PIXMAN_a8},
                 {"none sharp", 0, PolyEdgeSharp, PIXMAN_a1},
                 {"a8", PICT_a8, PolyEdgeSmooth, PIXMAN_a8},
                 {"a1", PICT_a1, PolyEdgeSmooth, PIXMAN_a1}};
    pixman_image_t *src = WhiteSource();
    for (CARD8 op : {PictOpAdd, PictOpOver, PictOpSrc, PictOpIn})
        for (const Mask &m : masks)
            for (bool triangles : {false, true}) {
                SCOPED_TRACE(std::string(m.name) + (triangles ? " triangles op " : " traps op ") +
                             std::to_string(op));
                PicturePtr dst = Picture(PICT_a8, 40, 30, CPPolyEdge, {(XID)m.polyEdge});
                for (int y = 0; y < 30; y++)
                    for (int x = 0; x < 40; x++)
                        Put(dst, x, y, (uint32_t)((x * 7 + y * 3) & 0xff));
                Copy want;
                CopyOf(dst, want);
                PictFormatPtr format =
                    m.format ? Format(m.format == PICT_a8 ? 8 : 1, m.format) : nullptr;
                if (triangles) {
                    CompositeTriangles(op, solid, dst, format, 0, 0, (int)tris.size(), tris.data());
                    if (m.format)
                        pixman_composite_triangles(
                            (pixman_op_t)op, src, want.image, m.pixman, 0, 0, 0, 0,
                            (int)tris.size(), reinterpret_cast<pixman_triangle_t *>(tris.data()));
                    else
                        for (xTriangle &t : tris)
                            pixman_composite_triangles((pixman_op_t)op, src, want.image, m.pixman,
                                                       0, 0, 0, 0, 1,
                                                       reinterpret_cast<pixman_triangle_t *>(&t));
                } else {
                    CompositeTrapezoids(op, solid, dst, format, 0, 0, (int)traps.size(),
                                        traps.data());
                    if (m.format)
                        pixman_composite_trapezoids(
                            (pixman_op_t)op, src, want.image, m.pixman, 0, 0, 0, 0,
                            (int)traps.size(),
                            reinterpret_cast<pixman_trapezoid_t *>(traps.data()));
                    else
                        for (xTrapezoid &t : traps)
                            pixman_composite_trapezoids((pixman_op_t)op, src, want.image, m.pixman,
                                                        0, 0, 0, 0, 1,
                                                        reinterpret_cast<pixman_trapezoid_t *>(&t));
                }
                EXPECT_TRUE(SameBits(dst, want)) << FirstDifference(dst, want);
                FreePicture(dst, 0);
            }
    pixman_image_unref(src);
}

// Shapes and glyphs drawn on a window away from the screen's origin land
// where they land on a pixmap of the window's size: the clipped masks are
// placed in the window pixmap's coordinates.
TEST_F(ShapeBoundsTest, ShapesOnAWindowLandWhereTheyDoOnAPixmap)
{
    WindowPtr pWin = Window(7, 5, 40, 20);
    ASSERT_NE(pWin, nullptr);
    int error;
    PicturePtr win = CreatePicture(0, &pWin->drawable, Format(24, PICT_x8r8g8b8), 0, nullptr,
                                   serverClient, &error);
    ASSERT_NE(win, nullptr);
    PicturePtr pix = Picture(PICT_x8r8g8b8, 40, 20);
    xRenderColor red = {0xffff, 0, 0, 0x8000}, black = {0, 0, 0, 0xffff};
    PicturePtr src = CreateSolidPicture(0, &red, &error);
    xTrapezoid traps[2] = {
        {Px(-3), Px(14.5), {{Px(-5), Px(-3)}, {Px(6), Px(30)}}, {{Px(20), 0}, {Px(50), Px(20)}}},
        {Px(2), Px(30), {{Px(30), 0}, {Px(25), Px(30)}}, {{Px(45), 0}, {Px(38.5), Px(30)}}}};
    xTriangle tri = {{Px(-4), Px(18)}, {Px(12), Px(-6)}, {Px(44), Px(25)}};
    PixmapPtr screenPix = screen->GetScreenPixmap(screen);
    for (PictFormatPtr format : {(PictFormatPtr) nullptr, Format(8, PICT_a8)})
        for (int shape = 0; shape < 2; shape++) {
            SCOPED_TRACE(std::string(shape ? "triangle" : "trapezoids") + (format ? " a8" : ""));
            xRectangle all = {0, 0, 40, 20};
            for (PicturePtr p : {win, pix}) {
                CompositeRects(PictOpSrc, p, &black, 1, &all);
                if (shape)
                    CompositeTriangles(PictOpOver, src, p, format, 0, 0, 1, &tri);
                else
                    CompositeTrapezoids(PictOpOver, src, p, format, 0, 0, 2, traps);
            }
            int wrong = 0, drawn = 0;
            for (int y = 0; y < 20; y++)
                for (int x = 0; x < 40; x++) {
                    const auto *row = static_cast<const uint8_t *>(screenPix->devPrivate.ptr) +
                                      (size_t)(y + 5) * screenPix->devKind;
                    const uint32_t got = reinterpret_cast<const uint32_t *>(row)[x + 7] & 0xffffff;
                    wrong += got != (Get(pix, x, y) & 0xffffff);
                    drawn += (Get(pix, x, y) & 0xffffff) != 0;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(drawn, 100);
        }
    FreePicture(src, 0);
    FreePicture(pix, 0);
    FreePicture(win, 0);
}

// Edges that overflow pixman's edge set-up (the first one divides INT_MIN
// by -1 there) draw the line they describe: each is compared with pixman's
// drawing of an equal line given by points near the picture.
TEST_F(ShapeBoundsTest, EdgesPastPixmanArithmeticDrawTheirLine)
{
    struct Case {
        const char *name;
        xTrapezoid huge, near;
        bool sharpOnly;
    } cases[] = {
        {"left edge (0, INT_MIN)-(INT_MIN, INT_MAX)",
         {0, Px(8), {{0, INT_MIN}, {INT_MIN, INT_MAX}}, {{Px(10), 0}, {Px(10), Px(8)}}},
         {0, Px(8), {{Px(-5), 0}, {Px(-5), Px(8)}}, {{Px(10), 0}, {Px(10), Px(8)}}},
         false},
        {"x = y / 2 given by points at the fixed-point limits",
         {0,
          Px(20),
          {{-(1 << 30), INT_MIN}, {(1 << 30) - 32768, INT_MAX - 65535}},
          {{Px(30), 0}, {Px(30), Px(20)}}},
         {0, Px(20), {{0, 0}, {Px(8), Px(16)}}, {{Px(30), 0}, {Px(30), Px(20)}}},
         false},
        {"a right edge 2^31 wide over one unit of height",
         {0, Px(12), {{Px(2), 0}, {Px(2), Px(12)}}, {{-(1 << 30), Px(5)}, {1 << 30, Px(5) + 1}}},
         {Px(5) + 1, Px(12), {{Px(2), 0}, {Px(2), Px(12)}}, {{Px(100), 0}, {Px(100), Px(12)}}},
         false},
        {"a right edge of slope 40000, past pixman's 1-bit stepping",
         {0, Px(12), {{Px(2), 0}, {Px(2), Px(12)}}, {{0, Px(3)}, {INT_MAX, Px(3) + 53687}}},
         {Px(3), Px(12), {{Px(2), 0}, {Px(2), Px(12)}}, {{Px(100), 0}, {Px(100), Px(12)}}},
         true},
        {"a left edge from x = INT_MIN crossing the picture at slope 2048",
         {0, Px(30), {{INT_MIN, 0}, {Px(30720), Px(31)}}, {{Px(35), 0}, {Px(35), Px(30)}}},
         {0, Px(30), {{Px(-2048), Px(15)}, {Px(2048), Px(17)}}, {{Px(35), 0}, {Px(35), Px(30)}}},
         false},
    };
    struct Mask {
        const char *name;
        CARD32 format;
        int polyEdge;
        pixman_format_code_t pixman;
    } masks[] = {{"none smooth", 0, PolyEdgeSmooth, PIXMAN_a8},
                 {"none sharp", 0, PolyEdgeSharp, PIXMAN_a1},
                 {"a8", PICT_a8, PolyEdgeSmooth, PIXMAN_a8},
                 {"a1", PICT_a1, PolyEdgeSmooth, PIXMAN_a1}};
    pixman_image_t *src = WhiteSource();
    for (const Case &c : cases)
        for (const Mask &m : masks) {
            if (c.sharpOnly && m.pixman != PIXMAN_a1)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", mask " + m.name);
            PicturePtr dst = Picture(PICT_a8, 40, 30, CPPolyEdge, {(XID)m.polyEdge});
            Copy want;
            CopyOf(dst, want);
            xTrapezoid huge = c.huge, near = c.near;
            CompositeTrapezoids(PictOpAdd, solid, dst,
                                m.format ? Format(m.format == PICT_a8 ? 8 : 1, m.format) : nullptr,
                                SourceAt(huge.left.p1.x), SourceAt(huge.left.p1.y), 1, &huge);
            pixman_composite_trapezoids(PIXMAN_OP_ADD, src, want.image, m.pixman, 0, 0, 0, 0, 1,
                                        reinterpret_cast<pixman_trapezoid_t *>(&near));
            EXPECT_TRUE(SameBits(dst, want)) << FirstDifference(dst, want);
            FreePicture(dst, 0);
        }
    pixman_image_unref(src);
}

// A triangle, strip and fan whose vertices lie at the fixed-point limits
// cover the whole picture (their edges overflow pixman as above).
TEST_F(ShapeBoundsTest, TrianglesAtTheLimitsCoverThePicture)
{
    xPointFixed points[3] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {0, INT_MAX}};
    xTriangle tri = {points[0], points[1], points[2]};
    for (int how = 0; how < 3; how++)
        for (PictFormatPtr format : {(PictFormatPtr) nullptr, Format(8, PICT_a8)}) {
            SCOPED_TRACE(std::to_string(how) + (format ? " a8" : " none"));
            PicturePtr dst = Picture(PICT_a8, 40, 30);
            const INT16 xs = SourceAt(points[0].x), ys = SourceAt(points[0].y);
            if (how == 0)
                CompositeTriangles(PictOpAdd, solid, dst, format, xs, ys, 1, &tri);
            else if (how == 1)
                CompositeTriStrip(PictOpAdd, solid, dst, format, xs, ys, 3, points);
            else
                CompositeTriFan(PictOpAdd, solid, dst, format, xs, ys, 3, points);
            int covered = 0;
            for (int y = 0; y < 30; y++)
                for (int x = 0; x < 40; x++)
                    covered += Get(dst, x, y) == 0xff;
            EXPECT_EQ(covered, 40 * 30);
            FreePicture(dst, 0);
        }
}

// A trapezoid far larger than the destination (16000 pixels square, and
// the whole 16.16 range) draws the right pixels inside it; the mask it
// needs is the destination's size (the whole range as a mask would not fit
// in pixman's 32-bit sizes, and drew nothing).
TEST_F(ShapeBoundsTest, HugeTrapezoidOntoASmallPicture)
{
    struct Case {
        const char *name;
        xTrapezoid trap;
        // Pixels covered: all, or those right of the diagonal x = y.
        bool diagonal;
    } cases[] = {
        {"16000 pixels square",
         {Px(-8000), Px(8000), {{Px(-8000), 0}, {Px(-8000), 1}}, {{Px(8000), 0}, {Px(8000), 1}}},
         false},
        {"the whole 16.16 range",
         {INT_MIN, INT_MAX, {{INT_MIN, 0}, {INT_MIN, 1}}, {{INT_MAX, 0}, {INT_MAX, 1}}},
         false},
        {"a diagonal 32000 pixels long",
         {Px(-16000),
          Px(16000),
          {{Px(-16000), Px(-16000)}, {Px(16000), Px(16000)}},
          {{Px(16000), 0}, {Px(16000), 1}}},
         true},
    };
    xRenderColor red = {0xffff, 0, 0, 0xffff};
    int error;
    PicturePtr src = CreateSolidPicture(0, &red, &error);
    for (const Case &c : cases)
        for (CARD32 mask : {(CARD32)0, (CARD32)PICT_a8}) {
            SCOPED_TRACE(std::string(c.name) + (mask ? " a8" : " none"));
            PicturePtr dst = Picture(PICT_a8r8g8b8, 100, 100);
            xTrapezoid trap = c.trap;
            CompositeTrapezoids(PictOpOver, src, dst, mask ? Format(8, PICT_a8) : nullptr,
                                SourceAt(trap.left.p1.x), SourceAt(trap.left.p1.y), 1, &trap);
            int wrong = 0;
            for (int y = 0; y < 100; y++)
                for (int x = 0; x < 100; x++) {
                    uint32_t got = Get(dst, x, y);
                    if (c.diagonal && x == y)
                        wrong += mask && (got == 0 || got == 0xffff0000);  // half covered
                    else
                        wrong += got != (c.diagonal && x < y ? 0u : 0xffff0000u);
                }
            EXPECT_EQ(wrong, 0);
            FreePicture(dst, 0);
        }
    FreePicture(src, 0);
}

// AddTraps rasterises into alpha pictures only: into any other picture it
// draws nothing, and pixman prints nothing.
TEST_F(ShapeBoundsTest, AddTrapsIntoAPictureWithoutAlphaOnlyDrawsNothing)
{
    xTrap trap = {{0, Px(10), 0}, {0, Px(10), Px(10)}};
    for (CARD32 code : {PICT_a8r8g8b8, PICT_x8r8g8b8}) {
        PicturePtr dst = Picture(code, 16, 16);
        Fill(dst, 0x12345678);
        testing::internal::CaptureStderr();
        AddTraps(dst, 0, 0, 1, &trap);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed.find("BUG"), std::string::npos) << printed;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                ASSERT_EQ(Get(dst, x, y), 0x12345678u) << x << "," << y;
        FreePicture(dst, 0);
    }
}

// AddTraps draws what pixman_add_traps draws for ordinary traps (offset,
// clipped at the picture's sides, a trap of no height on a sample row),
// and the line described for traps whose edges overflow pixman.
TEST_F(ShapeBoundsTest, AddTrapsMatchPixmanAndSurviveOverflowingEdges)
{
    struct Case {
        const char *name;
        std::vector<xTrap> traps, near;  // near empty: the same traps
        INT16 xOff, yOff;
    } cases[] = {
        {"ordinary traps, moved",
         {{{Px(1.25), Px(9.5), Px(2)}, {Px(-3), Px(12), Px(20.75)}},
          {{Px(20), Px(45), Px(-4)}, {Px(30), Px(31), Px(40)}}},
         {},
         3,
         -2},
        {"a trap of no height on a sample row",
         {{{Px(2), Px(12), Px(4) + 2184}, {Px(2), Px(12), Px(4) + 2184}}},
         {},
         0,
         0},
        {"left edge (0, INT_MIN)-(INT_MIN, INT_MAX)",
         {{{0, Px(10), INT_MIN}, {INT_MIN, Px(10), INT_MAX}}},
         {{{Px(-5), Px(10), 0}, {Px(-5), Px(10), Px(30)}}},
         0,
         0},
        {"edges at the fixed-point limits moved further",
         {{{INT_MIN, INT_MAX, Px(2)}, {INT_MIN, INT_MAX, Px(6)}}},
         {{{Px(-5), Px(50), Px(7)}, {Px(-5), Px(50), Px(11)}}},
         -1,
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PicturePtr dst = Picture(PICT_a8, 40, 30);
        Copy want;
        CopyOf(dst, want);
        std::vector<xTrap> traps = c.traps;
        AddTraps(dst, c.xOff, c.yOff, (int)traps.size(), traps.data());
        std::vector<xTrap> near = c.near.empty() ? c.traps : c.near;
        const bool moved = c.near.empty();
        pixman_add_traps(want.image, moved ? c.xOff : 0, moved ? c.yOff : 0, (int)near.size(),
                         reinterpret_cast<pixman_trap_t *>(near.data()));
        EXPECT_TRUE(SameBits(dst, want)) << FirstDifference(dst, want);
        FreePicture(dst, 0);
    }
}

// ---- glyphs ----

class GlyphBoundsTest : public ShapeBoundsTest {
  protected:
    void SetUp() override
    {
        ShapeBoundsTest::SetUp();
        a8 = Format(8, PICT_a8);
        set = AllocateGlyphSet(GlyphFormat8, a8);
        ASSERT_NE(set, nullptr);
        // 1: a 2 x 2 glyph of full coverage; 2 and 3: spaces that advance
        // the pen by (32767, 32767) and (-32767, -32767); 4: a space that
        // advances by 32767 along x.
        ink = Add(1, 2, 2, 0, 0, true);
        forward = Add(2, 0, 0, 32767, 32767, false);
        back = Add(3, 0, 0, -32767, -32767, false);
        right = Add(4, 0, 0, 32767, 0, false);
    }
    void TearDown() override
    {
        FreeGlyphSet(set, 0);
        ShapeBoundsTest::TearDown();
    }

    GlyphPtr Add(Glyph id, int w, int h, INT16 xOff, INT16 yOff, bool picture)
    {
        xGlyphInfo gi = {(CARD16)w, (CARD16)h, 0, 0, xOff, yOff};
        std::vector<uint8_t> bits((size_t)((w + 3) & ~3) * h, 0xff);
        GlyphPtr glyph = AllocateGlyph(&gi, GlyphFormat8);
        EXPECT_NE(glyph, nullptr);
        EXPECT_EQ(HashGlyph(&gi, bits.data(), bits.size(), glyph->sha1), Success);
        if (picture) {
            PicturePtr p = Picture(PICT_a8, w, h);
            Fill(p, 0xff);
            SetGlyphPicture(glyph, screen, p);
        }
        EXPECT_TRUE(ResizeGlyphSet(set, 1));
        AddGlyph(set, glyph, id);
        return FindGlyph(set, id);
    }

    // Draws the glyphs as one run starting at (x, y), split into lists of
    // at most 255, through the renderer or the generic layer.
    void Draw(bool generic, PictFormatPtr maskFormat, PicturePtr src, PicturePtr dst,
              std::vector<GlyphPtr> glyphs, INT16 x, INT16 y)
    {
        std::vector<GlyphListRec> lists;
        for (size_t i = 0; i < glyphs.size(); i += 255) {
            CARD8 len = (CARD8)std::min<size_t>(255, glyphs.size() - i);
            lists.push_back({(INT16)(i ? 0 : x), (INT16)(i ? 0 : y), len, a8});
        }
        if (generic) {
            ValidatePicture(src);
            ValidatePicture(dst);
            miGlyphs(PictOpOver, src, dst, maskFormat, 0, 0, (int)lists.size(), lists.data(),
                     glyphs.data());
        } else {
            CompositeGlyphs(PictOpOver, src, dst, maskFormat, 0, 0, (int)lists.size(), lists.data(),
                            glyphs.data());
        }
    }

    PictFormatPtr a8 = nullptr;
    GlyphSetPtr set = nullptr;
    GlyphPtr ink = nullptr, forward = nullptr, back = nullptr, right = nullptr;
};

// Glyphs 1.3e9 pixels away on both sides, in one run with a glyph inside
// the picture, through every mask format: the glyph inside is drawn as it
// is alone (for masks with alpha), and a mask without alpha covers the
// whole clip, which the run's extents span.
TEST_F(GlyphBoundsTest, GlyphsAtTheCoordinateLimitsThroughEveryMaskFormat)
{
    constexpr int kFar = 40000;
    std::vector<GlyphPtr> run = {ink};
    run.insert(run.end(), kFar, forward);
    run.push_back(ink);
    run.insert(run.end(), 2 * kFar, back);
    run.push_back(ink);
    xRenderColor green = {0, 0xffff, 0, 0xffff};
    int error;
    PicturePtr src = CreateSolidPicture(0, &green, &error);
    std::vector<PictFormatPtr> formats = {nullptr};
    for (int i = 0; i < ps->nformats; i++)
        if (ps->formats[i].type == PictTypeDirect)
            formats.push_back(&ps->formats[i]);
    for (bool generic : {false, true})
        for (PictFormatPtr format : formats) {
            SCOPED_TRACE(std::string(generic ? "generic " : "renderer ") + "mask format " +
                         std::to_string(format ? format->format : 0));
            PicturePtr alone = Picture(PICT_a8r8g8b8, 32, 16);
            Draw(generic, format, src, alone, {ink}, 5, 5);
            PicturePtr dst = Picture(PICT_a8r8g8b8, 32, 16);
            Draw(generic, format, src, dst, run, 5, 5);
            const bool opaqueMask = format && PICT_FORMAT_A(format->format) == 0;
            int wrong = 0;
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 32; x++)
                    wrong += Get(dst, x, y) != (opaqueMask ? 0xff00ff00u : Get(alone, x, y));
            EXPECT_EQ(wrong, 0);
            // Without a mask or through an alpha-only one the glyph is green.
            if (!format || PICT_FORMAT_RGB(format->format) == 0) {
                EXPECT_EQ(Get(dst, 5, 5), 0xff00ff00u);
            }
            FreePicture(alone, 0);
            FreePicture(dst, 0);
        }
    FreePicture(src, 0);
}

// A run with glyphs far away drawn on a window away from the screen's
// origin lands where it lands on a pixmap of the window's size.
TEST_F(GlyphBoundsTest, FarGlyphsOnAWindowLandWhereTheyDoOnAPixmap)
{
    WindowPtr pWin = Window(9, 6, 30, 16);
    ASSERT_NE(pWin, nullptr);
    int error;
    PicturePtr win = CreatePicture(0, &pWin->drawable, Format(24, PICT_x8r8g8b8), 0, nullptr,
                                   serverClient, &error);
    ASSERT_NE(win, nullptr);
    PicturePtr pix = Picture(PICT_x8r8g8b8, 30, 16);
    xRenderColor green = {0, 0xffff, 0, 0xffff}, black = {0, 0, 0, 0xffff};
    PicturePtr src = CreateSolidPicture(0, &green, &error);
    std::vector<GlyphPtr> run = {ink, ink};
    run.insert(run.end(), 1000, forward);
    run.push_back(ink);
    PixmapPtr screenPix = screen->GetScreenPixmap(screen);
    for (bool generic : {false, true})
        for (PictFormatPtr format : {(PictFormatPtr) nullptr, a8}) {
            SCOPED_TRACE(std::string(generic ? "generic" : "renderer") + (format ? " a8" : ""));
            xRectangle all = {0, 0, 30, 16};
            for (PicturePtr p : {win, pix}) {
                CompositeRects(PictOpSrc, p, &black, 1, &all);
                Draw(generic, format, src, p, run, 3, 4);
            }
            int wrong = 0;
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 30; x++) {
                    const auto *row = static_cast<const uint8_t *>(screenPix->devPrivate.ptr) +
                                      (size_t)(y + 6) * screenPix->devKind;
                    const uint32_t got = reinterpret_cast<const uint32_t *>(row)[x + 9] & 0xffffff;
                    const uint32_t want = x >= 3 && x < 5 && y >= 4 && y < 6 ? 0xff00 : 0;
                    wrong += got != want || (Get(pix, x, y) & 0xffffff) != want;
                }
            EXPECT_EQ(wrong, 0);
        }
    FreePicture(src, 0);
    FreePicture(pix, 0);
    FreePicture(win, 0);
}

// 131,076 advances of 32767 take the pen past 2^32: a glyph drawn there is
// 4.3e9 pixels away, not (with a wrapped 32-bit pen) 6 pixels from the
// start, and damage reports nothing for it.
TEST_F(GlyphBoundsTest, PenPastTwoToThe32DoesNotWrap)
{
    std::vector<GlyphPtr> run(131076, right);
    run.push_back(ink);
    xRenderColor green = {0, 0xffff, 0, 0xffff};
    int error;
    PicturePtr src = CreateSolidPicture(0, &green, &error);
    for (bool generic : {false, true})
        for (PictFormatPtr format : {(PictFormatPtr) nullptr, a8}) {
            SCOPED_TRACE(std::string(generic ? "generic" : "renderer") + (format ? " a8" : ""));
            PicturePtr dst = Picture(PICT_a8r8g8b8, 32, 16);
            DamagePtr damage =
                DamageCreate(nullptr, nullptr, DamageReportNone, FALSE, screen, nullptr);
            DamageRegister(dst->pDrawable, damage);
            Draw(generic, format, src, dst, run, 10, 10);
            int drawn = 0;
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 32; x++)
                    drawn += Get(dst, x, y) != 0;
            EXPECT_EQ(drawn, 0);
            // Nothing is damaged either (the spaces draw nothing; a wrapped
            // pen put the glyph 6 pixels from the start).
            if (!generic) {
                EXPECT_FALSE(RegionNotEmpty(DamageRegion(damage)));
            }
            FreePicture(dst, 0);
        }
    FreePicture(src, 0);
}

// Damage from a glyph run at the coordinate limits is the box of what the
// drawing changes: Src clears all it covers, so the changed pixels are
// exactly the glyphs (cut to the picture) without a mask, and the inked
// glyphs' extents (cut to the picture) through one. Spaces far away and
// glyphs past the picture add nothing; a run whose extents span the
// picture changes it whole through a mask.
TEST_F(GlyphBoundsTest, DamageIsWhatGlyphsAtTheLimitsChange)
{
    constexpr int kFar = 40000;
    struct Case {
        const char *name;
        INT16 x, y;
        std::vector<GlyphPtr> run;
    };
    std::vector<Case> cases;
    {
        // An inked glyph at (5, 5), one 1.3e9 pixels right and down, one as
        // far left and up.
        Case c = {"far glyphs on both sides", 5, 5, {ink}};
        c.run.insert(c.run.end(), kFar, forward);
        c.run.push_back(ink);
        c.run.insert(c.run.end(), 2 * kFar, back);
        c.run.push_back(ink);
        cases.push_back(c);
    }
    {
        // Spaces 1.3e9 pixels away on both sides, then one glyph at (20, 9).
        Case c = {"far spaces", 20, 9, {}};
        c.run.insert(c.run.end(), kFar, back);
        c.run.insert(c.run.end(), 2 * kFar, forward);
        c.run.insert(c.run.end(), kFar, back);
        c.run.push_back(ink);
        cases.push_back(c);
    }
    {
        // Only glyphs past the picture's right and left edges.
        Case c = {"glyphs only outside", 40, 3, {ink, back, ink}};
        cases.push_back(c);
    }
    xRenderColor green = {0, 0xffff, 0, 0xffff};
    int error;
    PicturePtr src = CreateSolidPicture(0, &green, &error);
    std::vector<PictFormatPtr> formats = {nullptr};
    for (int i = 0; i < ps->nformats; i++)
        formats.push_back(&ps->formats[i]);
    constexpr uint32_t kMarker = 0x11223344;
    for (const Case &c : cases)
        for (PictFormatPtr format : formats) {
            SCOPED_TRACE(std::string(c.name) + ", mask format " +
                         std::to_string(format ? format->format : 0));
            PicturePtr dst = Picture(PICT_a8r8g8b8, 32, 16);
            Fill(dst, kMarker);
            DamagePtr damage =
                DamageCreate(nullptr, nullptr, DamageReportNone, FALSE, screen, nullptr);
            DamageRegister(dst->pDrawable, damage);
            std::vector<GlyphPtr> run = c.run;
            std::vector<GlyphListRec> lists;
            for (size_t i = 0; i < run.size(); i += 255)
                lists.push_back({(INT16)(i ? 0 : c.x), (INT16)(i ? 0 : c.y),
                                 (CARD8)std::min<size_t>(255, run.size() - i), a8});
            CompositeGlyphs(PictOpSrc, src, dst, format, 0, 0, (int)lists.size(), lists.data(),
                            run.data());
            int x1 = 32, y1 = 16, x2 = 0, y2 = 0;
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 32; x++)
                    if (Get(dst, x, y) != kMarker) {
                        x1 = std::min(x1, x);
                        y1 = std::min(y1, y);
                        x2 = std::max(x2, x + 1);
                        y2 = std::max(y2, y + 1);
                    }
            const RegionPtr region = DamageRegion(damage);
            if (x2 <= x1) {
                EXPECT_FALSE(RegionNotEmpty(region));
            } else {
                const BoxRec *b = RegionExtents(region);
                EXPECT_EQ(b->x1, x1);
                EXPECT_EQ(b->y1, y1);
                EXPECT_EQ(b->x2, x2);
                EXPECT_EQ(b->y2, y2);
            }
            FreePicture(dst, 0);
        }
    FreePicture(src, 0);
}

}  // namespace
}  // namespace tarn::test
