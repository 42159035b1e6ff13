// RENDER's glyph and cursor requests over raw sockets in both byte orders,
// against a depth-24 screen whose framebuffer is a file: glyph runs from
// two sets drawn pixel-exact, malformed uploads and element lists refused
// with nothing drawn, an ARGB cursor blended over a window, an animated
// cursor showing its frames in turn, and XFIXES reading an ARGB cursor's
// alpha back.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/extensions/render.h>

#include <chrono>
#include <thread>

#include "framebuffer.h"
#include "xwire_fixture.h"

namespace tarn::test {
namespace {

constexpr int kWidth = 64, kHeight = 32;

// An a8 glyph of w x h bytes of one value (rows padded to 4 bytes).
struct GlyphUp {
    uint32_t id;
    uint16_t w, h;
    uint8_t value;
    int16_t xOff = 0;
};

// One element of a CompositeGlyphs8 list: a run of ids after a pen move,
// or (switchTo set) a change of glyph set.
struct Elt {
    std::vector<uint8_t> ids;
    int16_t dx = 0, dy = 0;
    uint32_t switchTo = 0;
    int claim = -1;  // count byte to send instead of ids.size()
};

class RenderGlyphWireTest : public XWireFixture {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd(
            {"-fbdir", dir_.path(), "-screen", "0",
             std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24"}))
            << server_.stderrText();
        ASSERT_TRUE(w_.open(server_.display(), GetParam()));
        render_ = QueryExtension(w_, "RENDER");
        ASSERT_NE(render_.major, 0);
        auto v = w_.answer(w_.request(render_.major, 0).u32(0).u32(11).send());
        ASSERT_TRUE(v && v->isReply());
        FindFormats();
        ASSERT_TRUE(a8_ && argb32_ && rgb24_);
        // A window over the whole screen of background 0x404040, and a white source.
        win_ = w_.newId();
        ASSERT_EQ(w_.errorOf(w_.request(1, 0)
                                 .u32(win_)
                                 .u32(w_.root())
                                 .u16(0)
                                 .u16(0)
                                 .u16(kWidth)
                                 .u16(kHeight)
                                 .u16(0)
                                 .u16(1)
                                 .u32(0)
                                 .u32(CWBackPixel)
                                 .u32(kBackground)
                                 .send()),
                  0);
        ASSERT_EQ(w_.errorOf(w_.request(8).u32(win_).send()), 0);
        dst_ = Picture(win_, rgb24_);
        white_ = w_.newId();
        ASSERT_EQ(Check(w_.request(render_.major, 33)
                            .u32(white_)
                            .u16(0xffff)
                            .u16(0xffff)
                            .u16(0xffff)
                            .u16(0xffff)
                            .send()),
                  0);
    }

    void FindFormats()
    {
        auto p = w_.answer(w_.request(render_.major, 1).send());
        ASSERT_TRUE(p && p->isReply());
        const uint32_t n = p->u32(8);
        for (uint32_t i = 0; i < n; i++) {
            const size_t o = 32 + 28 * (size_t)i;
            const uint32_t id = p->u32(o);
            const uint8_t type = p->u8(o + 4), depth = p->u8(o + 5);
            const uint16_t red = p->u16(o + 8), redMask = p->u16(o + 10);
            const uint16_t alpha = p->u16(o + 20), alphaMask = p->u16(o + 22);
            if (type != PictTypeDirect)
                continue;
            if (depth == 8 && alphaMask == 0xff && redMask == 0)
                a8_ = id;
            if (depth == 32 && alpha == 24 && alphaMask == 0xff && red == 16 && redMask == 0xff)
                argb32_ = id;
            if (depth == 24 && alphaMask == 0 && red == 16 && redMask == 0xff)
                rgb24_ = id;
        }
    }

    // The error code of a request without a reply (0: none).
    int Check(uint16_t seq, uint32_t *value = nullptr) { return w_.errorOf(seq, value); }

    uint32_t Picture(uint32_t drawable, uint32_t format)
    {
        uint32_t pid = w_.newId();
        EXPECT_EQ(
            Check(w_.request(render_.major, 4).u32(pid).u32(drawable).u32(format).u32(0).send()),
            0);
        return pid;
    }

    uint32_t GlyphSet()
    {
        uint32_t gs = w_.newId();
        EXPECT_EQ(Check(w_.request(render_.major, 17).u32(gs).u32(a8_).send()), 0);
        return gs;
    }

    // AddGlyphs of the glyphs, with the last image shortened by dropBytes
    // and the count claimed as count when given.
    int AddGlyphs(uint32_t set, const std::vector<GlyphUp> &glyphs, size_t dropBytes = 0,
                  int count = -1)
    {
        auto r = w_.request(render_.major, 20);
        r.u32(set).u32(count < 0 ? (uint32_t)glyphs.size() : (uint32_t)count);
        for (const GlyphUp &g : glyphs)
            r.u32(g.id);
        for (const GlyphUp &g : glyphs)
            r.u16(g.w).u16(g.h).u16(0).u16(0).u16((uint16_t)g.xOff).u16(0);
        std::vector<uint8_t> images;
        for (const GlyphUp &g : glyphs)
            images.insert(images.end(), ((g.w + 3u) & ~3u) * g.h, g.value);
        images.resize(images.size() - dropBytes);
        r.bytes(images.data(), images.size());
        return Check(r.send());
    }

    int Glyphs8(uint32_t set, const std::vector<Elt> &elts, uint32_t *value = nullptr,
                uint32_t maskFormat = 0)
    {
        auto r = w_.request(render_.major, 23);
        r.u8(PictOpOver).pad(3).u32(white_).u32(dst_).u32(maskFormat).u32(set).u16(0).u16(0);
        for (const Elt &e : elts) {
            if (e.switchTo) {
                r.u8(0xff).pad(3).u16(0).u16(0).u32(e.switchTo);
                continue;
            }
            r.u8((uint8_t)(e.claim < 0 ? e.ids.size() : e.claim)).pad(3);
            r.u16((uint16_t)e.dx).u16((uint16_t)e.dy);
            r.bytes(e.ids.data(), e.ids.size()).pad((4 - e.ids.size() % 4) % 4);
        }
        return Check(r.send(), value);
    }

    Image Screen()
    {
        Alive();
        return ReadScreen(dir_.path() + "/Tarn_screen0");
    }

    bool NothingDrawn()
    {
        Image img = Screen();
        if (img.width != kWidth)
            return false;
        for (uint32_t p : img.pixels)
            if (p != kBackground)
                return false;
        return true;
    }

    // A 4 x 4 depth-32 picture filled with the colours of its top and
    // bottom halves (premultiplied 16-bit channels r, g, b, a).
    uint32_t ArgbSquare(std::array<uint16_t, 4> top, std::array<uint16_t, 4> bottom)
    {
        uint32_t pix = w_.newId();
        EXPECT_EQ(Check(w_.request(53, 32).u32(pix).u32(w_.root()).u16(4).u16(4).send()), 0);
        uint32_t pict = Picture(pix, argb32_);
        for (int half = 0; half < 2; half++) {
            const auto &c = half ? bottom : top;
            EXPECT_EQ(Check(w_.request(render_.major, 26)
                                .u8(PictOpSrc)
                                .pad(3)
                                .u32(pict)
                                .u16(c[0])
                                .u16(c[1])
                                .u16(c[2])
                                .u16(c[3])
                                .u16(0)
                                .u16((uint16_t)(2 * half))
                                .u16(4)
                                .u16(2)
                                .send()),
                      0);
        }
        EXPECT_EQ(Check(w_.request(54).u32(pix).send()), 0);
        return pict;
    }

    uint32_t Cursor(uint32_t picture)
    {
        uint32_t cid = w_.newId();
        EXPECT_EQ(Check(w_.request(render_.major, 27).u32(cid).u32(picture).u16(0).u16(0).send()),
                  0);
        return cid;
    }

    // Shows the cursor in the window with the pointer at (x, y).
    void ShowCursor(uint32_t cid, int16_t x, int16_t y)
    {
        EXPECT_EQ(Check(w_.request(2).u32(win_).u32(CWCursor).u32(cid).send()), 0);
        EXPECT_EQ(Check(w_.request(41)
                            .u32(0)
                            .u32(win_)
                            .u16(0)
                            .u16(0)
                            .u16(0)
                            .u16(0)
                            .u16((uint16_t)x)
                            .u16((uint16_t)y)
                            .send()),
                  0);
    }

    static constexpr uint32_t kBackground = 0x404040;

    TempDir dir_{"rglyph"};
    XWireExt render_;
    uint32_t a8_ = 0, argb32_ = 0, rgb24_ = 0;
    uint32_t win_ = 0, dst_ = 0, white_ = 0;
};

// Set A's glyph 1 is a 2 x 2 square advancing 3, set B's glyph 1 a 1 x 3 bar
// of half coverage: two A glyphs from (1, 2), a switch to B, then one B
// glyph after a move of (5, 3).
TEST_P(RenderGlyphWireTest, TwoSetsWithASwitchAndAMoveLandPixelExact)
{
    uint32_t a = GlyphSet(), b = GlyphSet();
    ASSERT_EQ(AddGlyphs(a, {{1, 2, 2, 0xff, 3}}), 0);
    ASSERT_EQ(AddGlyphs(b, {{1, 1, 3, 0x80}}), 0);
    ASSERT_EQ(Glyphs8(a, {{{1, 1}, 1, 2}, {{}, 0, 0, b}, {{1}, 5, 3}}), 0);
    // Half coverage of white over 0x40: 0x80 + 0x40 * 0x7f / 0xff, rounded.
    ExpectScreen(Screen(), [](int x, int y) -> uint32_t {
        if ((x == 1 || x == 2 || x == 4 || x == 5) && (y == 2 || y == 3))
            return 0xffffff;
        if (x == 12 && y >= 5 && y <= 7)
            return 0xa0a0a0;
        return kBackground;
    });
}

// The second upload gives id 1 a new image, dropping the last reference to
// its old glyph, and id 2 an image equal to that old glyph: id 2 keeps it.
TEST_P(RenderGlyphWireTest, GlyphFoundByContentSurvivesTheReplacementOfItsId)
{
    uint32_t set = GlyphSet();
    ASSERT_EQ(AddGlyphs(set, {{1, 2, 2, 0xff}}), 0);
    ASSERT_EQ(AddGlyphs(set, {{1, 1, 1, 0xff}, {2, 2, 2, 0xff}}), 0);
    ASSERT_EQ(Glyphs8(set, {{{2}, 3, 3}, {{1}, 4, 0}}), 0);
    ExpectScreen(Screen(), [](int x, int y) -> uint32_t {
        return In(x, y, 3, 3, 2, 2) || (x == 7 && y == 3) ? 0xffffff : kBackground;
    });
}

// Glyph 1 is empty and advances 5 (a space), glyph 2 a 2 x 2 square:
// through a mask format, spaces alone draw nothing and only move the pen.
TEST_P(RenderGlyphWireTest, SpacesThroughAMaskFormatOnlyMoveThePen)
{
    uint32_t set = GlyphSet();
    ASSERT_EQ(AddGlyphs(set, {{1, 0, 0, 0, 5}, {2, 2, 2, 0xff}}), 0);
    ASSERT_EQ(Glyphs8(set, {{{1, 1}, 1, 1}}, nullptr, a8_), 0);
    EXPECT_TRUE(NothingDrawn());
    ASSERT_EQ(Glyphs8(set, {{{1, 2}, 1, 1}}, nullptr, a8_), 0);
    ExpectScreen(Screen(), [](int x, int y) -> uint32_t {
        return In(x, y, 6, 1, 2, 2) ? 0xffffff : kBackground;
    });
}

TEST_P(RenderGlyphWireTest, BadUploadsAndElementListsDrawNothing)
{
    const uint8_t badGlyphSet = render_.firstError + BadGlyphSet;
    uint32_t set = GlyphSet(), freed = GlyphSet();
    ASSERT_EQ(AddGlyphs(set, {{1, 2, 2, 0xff}}), 0);
    ASSERT_EQ(AddGlyphs(freed, {{1, 2, 2, 0xff}}), 0);
    ASSERT_EQ(Check(w_.request(render_.major, 19).u32(freed).send()), 0);
    uint32_t value = 0;
    // AddGlyphs: more ids than images, an image shorter than its size says.
    EXPECT_EQ(AddGlyphs(set, {{2, 4, 4, 0x40}, {3, 4, 4, 0x40}}, 16), BadLength);
    EXPECT_EQ(AddGlyphs(set, {{2, 4, 4, 0x40}}, 4), BadLength);
    EXPECT_EQ(AddGlyphs(set, {{2, 4, 4, 0x40}}, 0, 2), BadLength);
    // CompositeGlyphs: an element running past the end; a switch to a
    // freed set; glyphs of the set that were freed in between are skipped.
    EXPECT_EQ(Glyphs8(set, {{{1, 1, 1, 1}, 3, 3, 0, 10}}), BadLength);
    EXPECT_EQ(Glyphs8(set, {{{1}, 3, 3}, {{}, 0, 0, freed}, {{1}, 3, 3}}, &value), badGlyphSet);
    EXPECT_EQ(value, freed);
    EXPECT_EQ(Glyphs8(freed, {{{1}, 3, 3}}, &value), badGlyphSet);
    EXPECT_TRUE(NothingDrawn());
    ASSERT_EQ(Check(w_.request(render_.major, 22).u32(set).u32(1).send()), 0);
    EXPECT_EQ(Glyphs8(set, {{{1, 1}, 3, 3}}), 0);
    EXPECT_EQ(Check(w_.request(render_.major, 22).u32(set).u32(1).send(), &value),
              render_.firstError + BadGlyph);
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(NothingDrawn());
    // Glyphs 2 and 3 were never added.
    EXPECT_EQ(Glyphs8(set, {{{2, 3}, 3, 3}}), 0);
    EXPECT_TRUE(NothingDrawn());

    // CreateAnimCursor with a frame that is no cursor.
    uint32_t frame = Cursor(ArgbSquare({0xffff, 0, 0, 0xffff}, {0xffff, 0, 0, 0xffff}));
    uint32_t anim = w_.newId();
    EXPECT_EQ(
        Check(w_.request(render_.major, 31).u32(anim).u32(frame).u32(50).u32(win_).u32(50).send(),
              &value),
        BadCursor);
    EXPECT_EQ(value, win_);
    EXPECT_EQ(Check(w_.request(render_.major, 31).u32(anim).u32(frame).u32(50).u32(frame).send()),
              BadLength);
    EXPECT_TRUE(Alive());
}

// The top half opaque red, the bottom half blue at half alpha, blended
// over the window's grey.
TEST_P(RenderGlyphWireTest, ArgbCursorIsBlendedOverTheWindow)
{
    uint32_t cid = Cursor(ArgbSquare({0xffff, 0, 0, 0xffff}, {0, 0, 0x8080, 0x8080}));
    ShowCursor(cid, 20, 10);
    ASSERT_TRUE(server_.waitUntil([&] { return Screen().at(20, 10) == 0xff0000; }));
    Image img = Screen();
    auto near = [](uint32_t got, uint32_t want) {
        for (int shift : {0, 8, 16})
            if (std::abs((int)((got >> shift) & 0xff) - (int)((want >> shift) & 0xff)) > 1)
                return false;
        return true;
    };
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            uint32_t want = kBackground;
            if (In(x, y, 20, 10, 4, 2))
                want = 0xff0000;
            else if (In(x, y, 20, 12, 4, 2))
                want = 0x2020a0;
            EXPECT_TRUE(near(img.at(x, y), want))
                << x << "," << y << ": " << std::hex << img.at(x, y) << " for " << want;
        }

    // XFIXES hands the image back with its alpha.
    XWireExt xfixes = QueryExtension(w_, "XFIXES");
    ASSERT_NE(xfixes.major, 0);
    ASSERT_TRUE(w_.answer(w_.request(xfixes.major, 0).u32(4).u32(0).send()));
    auto p = w_.answer(w_.request(xfixes.major, 4).send());
    ASSERT_TRUE(p && p->isReply());
    ASSERT_EQ(p->u16(12), 4);
    ASSERT_EQ(p->u16(14), 4);
    EXPECT_EQ(p->u32(32), 0xffff0000u);
    EXPECT_EQ(p->u32(32 + 4 * 12) >> 24, 0x80u);
    EXPECT_EQ(p->u32(32 + 4 * 12) & 0xffffff, 0x000080u);
}

// Three frames of 50 ms: the pixel under the pointer goes red, green,
// blue and red again, each change waited for.
TEST_P(RenderGlyphWireTest, AnimatedCursorShowsEachFrameInTurn)
{
    const uint32_t colours[3] = {0xff0000, 0x00ff00, 0x0000ff};
    uint32_t frames[3] = {
        Cursor(ArgbSquare({0xffff, 0, 0, 0xffff}, {0xffff, 0, 0, 0xffff})),
        Cursor(ArgbSquare({0, 0xffff, 0, 0xffff}, {0, 0xffff, 0, 0xffff})),
        Cursor(ArgbSquare({0, 0, 0xffff, 0xffff}, {0, 0, 0xffff, 0xffff})),
    };
    // Long enough that a test process kept off the processor for a while
    // on a loaded machine still sees every frame.
    constexpr uint32_t kFrameMs = 250;
    uint32_t anim = w_.newId();
    ASSERT_EQ(Check(w_.request(render_.major, 31)
                        .u32(anim)
                        .u32(frames[0])
                        .u32(kFrameMs)
                        .u32(frames[1])
                        .u32(kFrameMs)
                        .u32(frames[2])
                        .u32(kFrameMs)
                        .send()),
              0);
    ShowCursor(anim, 30, 15);
    const std::string path = dir_.path() + "/Tarn_screen0";
    auto pixel = [&] { return ReadScreen(path).at(31, 16); };
    // Polls every millisecond (a frame lasts kFrameMs) until the pixel is a frame
    // other than the one shown; -1 on timeout. The software cursor takes
    // the old frame down before it draws the new one: the background in
    // between is no frame.
    auto nextFrame = [&](int shown) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            const uint32_t p = pixel();
            for (int i = 0; i < 3; i++)
                if (i != shown && p == colours[i])
                    return i;
            std::this_thread::sleep_for(1ms);
        }
        return -1;
    };
    int index = nextFrame(-1);
    ASSERT_GE(index, 0);
    // Four changes, each to the next frame.
    for (int step = 0; step < 4; step++) {
        const int seen = nextFrame(index);
        ASSERT_EQ(seen, (index + 1) % 3) << "after frame " << index;
        index = seen;
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderGlyphWireTest, ::testing::Values('l', 'B'),
                         [](const auto &info) {
                             return std::string(info.param == 'l' ? "LsbFirst" : "MsbFirst");
                         });

}  // namespace
}  // namespace tarn::test
