// RENDER under XINERAMA with two screens: pictures exist on both, drawing
// lands at the same pixels in both framebuffers, and freeing takes every
// screen's copy.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "framebuffer.h"
#include "render_wire.h"

namespace tarn::test {
namespace {

class RenderXineramaTest : public RenderWireFixture {
  protected:
    std::vector<std::string> ServerArgs() override
    {
        return {"-fbdir",     dir_.path(), "+xinerama", "-screen",   "0",
                "320x240x24", "-screen",   "1",         "200x160x24"};
    }
    Image Screen(int n) { return ReadScreen(dir_.path() + "/Tarn_screen" + std::to_string(n)); }
    TempDir dir_{"render-xinerama"};
};
INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderXineramaTest, ::testing::Values('l', 'B'));

TEST_P(RenderXineramaTest, CompositeLandsOnEveryScreen)
{
    const FormatIds f = FindFormats();
    ASSERT_NE(f.rgb24, 0u);
    ASSERT_NE(f.argb32, 0u);
    const uint32_t root = w_.newId();
    ASSERT_EQ(w_.errorOf(CreatePicture(root, w_.root(), f.rgb24)), 0);
    // From a solid fill, and from a pixmap picture filled first.
    const uint32_t red = w_.newId();
    SolidFill(red, {0xffff, 0, 0, 0xffff});
    ASSERT_EQ(w_.errorOf(Composite(PictOpSrc, red, 0, root, 0, 0, 0, 0, 10, 20, 30, 40)), 0);
    uint32_t pixmap;
    const uint32_t blue = PixmapPicture(32, f.argb32, 8, 8, &pixmap);
    FillRect(PictOpSrc, blue, {0, 0, 0xffff, 0xffff}, 0, 0, 8, 8);
    ASSERT_EQ(w_.errorOf(Composite(PictOpOver, blue, 0, root, 0, 0, 0, 0, 100, 100, 8, 8)), 0);
    ASSERT_EQ(w_.errorOf(FillRect(PictOpSrc, root, {0, 0xffff, 0, 0xffff}, 150, 120, 4, 4)), 0);
    for (int n : {0, 1}) {
        SCOPED_TRACE("screen " + std::to_string(n));
        Image img = Screen(n);
        ASSERT_GT(img.width, 0);
        EXPECT_EQ(img.at(10, 20), 0xff0000u);
        EXPECT_EQ(img.at(39, 59), 0xff0000u);
        EXPECT_NE(img.at(40, 60), 0xff0000u);
        EXPECT_NE(img.at(9, 20), 0xff0000u);
        EXPECT_EQ(img.at(100, 100), 0x0000ffu);
        EXPECT_EQ(img.at(107, 107), 0x0000ffu);
        EXPECT_NE(img.at(108, 108), 0x0000ffu);
        EXPECT_EQ(img.at(153, 123), 0x00ff00u);
    }
    // Freeing takes every screen's copy and the shared record.
    EXPECT_EQ(w_.errorOf(w_.request(op_, 7).u32(blue).send()), 0);
    uint32_t bad = 0;
    EXPECT_EQ(w_.errorOf(w_.request(op_, 7).u32(blue).send(), &bad), errBase_ + BadPicture);
    EXPECT_EQ(bad, blue);
    EXPECT_EQ(w_.errorOf(Composite(PictOpOver, blue, 0, root, 0, 0, 0, 0, 0, 0, 8, 8)),
              errBase_ + BadPicture);
    // A drawable without a shared record.
    EXPECT_EQ(w_.errorOf(CreatePicture(w_.newId(), 0x5eed, f.rgb24)), BadDrawable);
    // A failing creation leaves no picture behind on any screen.
    const uint32_t failed = w_.newId();
    EXPECT_EQ(w_.errorOf(CreatePicture(failed, pixmap, f.rgb24)), BadMatch);
    EXPECT_EQ(w_.errorOf(w_.request(op_, 7).u32(failed).send()), errBase_ + BadPicture);
    EXPECT_TRUE(Alive());
}

// A clip mask names a pixmap, an alpha map a picture: each screen's
// picture takes that screen's copy of it.
TEST_P(RenderXineramaTest, ClipMaskOfEveryScreen)
{
    const FormatIds f = FindFormats();
    ASSERT_NE(f.rgb24, 0u);
    // A depth-1 pixmap with its top-left 10x10 set.
    const uint32_t mask = CreatePixmap(1, 64, 64);
    const uint32_t gc = w_.newId();
    w_.request(55).u32(gc).u32(mask).u32(GCForeground).u32(0).send();
    w_.request(70).u32(mask).u32(gc).u16(0).u16(0).u16(64).u16(64).send();
    w_.request(56).u32(gc).u32(GCForeground).u32(1).send();
    w_.request(70).u32(mask).u32(gc).u16(0).u16(0).u16(10).u16(10).send();
    const uint32_t root = w_.newId();
    ASSERT_EQ(w_.errorOf(CreatePicture(root, w_.root(), f.rgb24, CPClipMask, {mask})), 0);
    ASSERT_EQ(w_.errorOf(FillRect(PictOpSrc, root, {0xffff, 0, 0, 0xffff}, 0, 0, 50, 50)), 0);
    // Moved by ChangePicture's clip origin.
    ASSERT_EQ(
        w_.errorOf(
            w_.request(op_, 5).u32(root).u32(CPClipXOrigin | CPClipMask).u32(20).u32(mask).send()),
        0);
    ASSERT_EQ(w_.errorOf(FillRect(PictOpSrc, root, {0, 0, 0xffff, 0xffff}, 0, 0, 50, 50)), 0);
    for (int n : {0, 1}) {
        SCOPED_TRACE("screen " + std::to_string(n));
        Image img = Screen(n);
        ASSERT_GT(img.width, 0);
        EXPECT_EQ(img.at(0, 0), 0xff0000u);
        EXPECT_EQ(img.at(9, 9), 0xff0000u);
        EXPECT_NE(img.at(10, 9), 0xff0000u);
        EXPECT_NE(img.at(15, 15), 0xff0000u);
        EXPECT_EQ(img.at(20, 0), 0x0000ffu);
        EXPECT_EQ(img.at(29, 9), 0x0000ffu);
        EXPECT_NE(img.at(30, 0), 0x0000ffu);
    }
    EXPECT_TRUE(Alive());
}

// Glyphs under XINERAMA: glyph sets are shared by every screen, and
// AddGlyphs makes each glyph's picture on each screen, so a run drawn on
// the logical root lands at the same pixels in both framebuffers.
class RenderXineramaGlyphTest : public RenderXineramaTest {
  protected:
    struct Glyph {
        uint32_t id;
        uint16_t w, h;
        uint8_t value;
        int16_t xOff;
    };
    struct Elt {
        std::vector<uint8_t> ids;
        int16_t dx = 0, dy = 0;
        uint32_t switchTo = 0;
    };
    uint32_t GlyphSet(uint32_t format)
    {
        const uint32_t gs = w_.newId();
        EXPECT_EQ(w_.errorOf(w_.request(op_, 17).u32(gs).u32(format).send()), 0);
        return gs;
    }
    // A8 glyphs of one coverage value each, rows padded to 4 bytes.
    int AddGlyphs(uint32_t set, const std::vector<Glyph> &glyphs)
    {
        auto r = w_.request(op_, 20);
        r.u32(set).u32((uint32_t)glyphs.size());
        for (const Glyph &g : glyphs)
            r.u32(g.id);
        for (const Glyph &g : glyphs)
            r.u16(g.w).u16(g.h).u16(0).u16(0).u16((uint16_t)g.xOff).u16(0);
        std::vector<uint8_t> images;
        for (const Glyph &g : glyphs)
            images.insert(images.end(), ((g.w + 3u) & ~3u) * g.h, g.value);
        r.bytes(images.data(), images.size());
        return w_.errorOf(r.send());
    }
    int Glyphs8(uint32_t src, uint32_t dst, uint32_t maskFormat, uint32_t set,
                const std::vector<Elt> &elts, uint32_t *value = nullptr)
    {
        auto r = w_.request(op_, 23);
        r.u8(PictOpOver).pad(3).u32(src).u32(dst).u32(maskFormat).u32(set).u16(0).u16(0);
        for (const Elt &e : elts) {
            if (e.switchTo) {
                r.u8(0xff).pad(3).u16(0).u16(0).u32(e.switchTo);
                continue;
            }
            r.u8((uint8_t)e.ids.size()).pad(3).u16((uint16_t)e.dx).u16((uint16_t)e.dy);
            r.bytes(e.ids.data(), e.ids.size()).pad((4 - e.ids.size() % 4) % 4);
        }
        return w_.errorOf(r.send(), value);
    }
    // Both framebuffers over a box from the origin, against the expected
    // pixels.
    void ExpectBoth(int width, int height, const std::function<uint32_t(int, int)> &want)
    {
        ASSERT_TRUE(Alive());
        for (int n : {0, 1}) {
            SCOPED_TRACE("screen " + std::to_string(n));
            Image img = Screen(n);
            ASSERT_GT(img.width, width);
            int wrong = 0;
            for (int y = 0; y < height; y++)
                for (int x = 0; x < width; x++)
                    if (img.at(x, y) != want(x, y) && wrong++ < 8)
                        ADD_FAILURE() << x << "," << y << ": " << std::hex << img.at(x, y)
                                      << " for " << want(x, y);
            EXPECT_EQ(wrong, 0);
        }
    }
};
INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderXineramaGlyphTest, ::testing::Values('l', 'B'));

// Set A's glyph 1 is a 2 x 2 square advancing 3, set B's glyph 1 a 1 x 3 bar
// of half coverage advancing 2: two A glyphs from (1, 2), a switch to B,
// then two B glyphs after a move of (5, 3); drawn once without a mask and
// once through an A8 mask, 20 rows lower.
TEST_P(RenderXineramaGlyphTest, GlyphRunLandsOnEveryScreen)
{
    const FormatIds f = FindFormats();
    ASSERT_NE(f.rgb24, 0u);
    ASSERT_NE(f.a8, 0u);
    const uint32_t root = w_.newId();
    ASSERT_EQ(w_.errorOf(CreatePicture(root, w_.root(), f.rgb24)), 0);
    ASSERT_EQ(w_.errorOf(FillRect(PictOpSrc, root, {0, 0, 0, 0xffff}, 0, 0, 40, 40)), 0);
    const uint32_t white = w_.newId();
    ASSERT_EQ(w_.errorOf(SolidFill(white, {0xffff, 0xffff, 0xffff, 0xffff})), 0);
    const uint32_t a = GlyphSet(f.a8), b = GlyphSet(f.a8);
    ASSERT_EQ(AddGlyphs(a, {{1, 2, 2, 0xff, 3}}), 0);
    ASSERT_EQ(AddGlyphs(b, {{1, 1, 3, 0x80, 2}}), 0);
    const std::vector<Elt> run = {{{1, 1}, 1, 2}, {{}, 0, 0, b}, {{1, 1}, 5, 3}};
    ASSERT_EQ(Glyphs8(white, root, 0, a, run), 0);
    std::vector<Elt> masked = run;
    masked[0].dy += 20;
    ASSERT_EQ(Glyphs8(white, root, f.a8, a, masked), 0);
    ExpectBoth(40, 40, [](int x, int y) -> uint32_t {
        for (int top : {0, 20}) {
            if ((x == 1 || x == 2 || x == 4 || x == 5) && (y == top + 2 || y == top + 3))
                return 0xffffff;
            if ((x == 12 || x == 14) && y >= top + 5 && y <= top + 7)
                return 0x808080;
        }
        return 0;
    });
}

// FreeGlyphSet and FreeGlyphs act on the one shared set: a set freed
// through one id stays usable through a reference, a freed glyph draws
// nothing on any screen, and glyphs added later draw on both.
TEST_P(RenderXineramaGlyphTest, FreeingActsOnTheSharedSet)
{
    const FormatIds f = FindFormats();
    ASSERT_NE(f.rgb24, 0u);
    ASSERT_NE(f.a8, 0u);
    const uint32_t root = w_.newId();
    ASSERT_EQ(w_.errorOf(CreatePicture(root, w_.root(), f.rgb24)), 0);
    ASSERT_EQ(w_.errorOf(FillRect(PictOpSrc, root, {0, 0, 0, 0xffff}, 0, 0, 30, 10)), 0);
    const uint32_t white = w_.newId();
    ASSERT_EQ(w_.errorOf(SolidFill(white, {0xffff, 0xffff, 0xffff, 0xffff})), 0);
    const uint32_t set = GlyphSet(f.a8), ref = w_.newId();
    ASSERT_EQ(AddGlyphs(set, {{1, 2, 2, 0xff, 3}, {2, 1, 1, 0xff, 1}}), 0);
    ASSERT_EQ(w_.errorOf(w_.request(op_, 18).u32(ref).u32(set).send()), 0);
    ASSERT_EQ(w_.errorOf(w_.request(op_, 19).u32(set).send()), 0);
    uint32_t value = 0;
    EXPECT_EQ(Glyphs8(white, root, 0, set, {{{1}, 1, 1}}, &value), errBase_ + BadGlyphSet);
    EXPECT_EQ(value, set);
    // Glyph 2 freed, glyph 3 added after it: 1 at (1, 1), 2 skipped, 3 at (4, 1).
    ASSERT_EQ(w_.errorOf(w_.request(op_, 22).u32(ref).u32(2).send()), 0);
    ASSERT_EQ(AddGlyphs(ref, {{3, 1, 2, 0xff, 1}}), 0);
    ASSERT_EQ(Glyphs8(white, root, 0, ref, {{{1, 2, 3}, 1, 1}}), 0);
    ExpectBoth(30, 10, [](int x, int y) -> uint32_t {
        return In(x, y, 1, 1, 2, 2) || In(x, y, 4, 1, 1, 2) ? 0xffffff : 0;
    });
    ASSERT_EQ(w_.errorOf(w_.request(op_, 19).u32(ref).send()), 0);
    EXPECT_EQ(Glyphs8(white, root, 0, ref, {{{1}, 1, 1}}), errBase_ + BadGlyphSet);
    EXPECT_TRUE(Alive());
}

// An animated cursor of three frames cycles in the framebuffer of the
// screen that shows the pointer.
TEST_P(RenderXineramaGlyphTest, AnimatedCursorCycles)
{
    const FormatIds f = FindFormats();
    ASSERT_NE(f.argb32, 0u);
    const uint32_t win = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(1, 0)
                             .u32(win)
                             .u32(w_.root())
                             .u16(0)
                             .u16(0)
                             .u16(100)
                             .u16(100)
                             .u16(0)
                             .u16(1)
                             .u32(0)
                             .u32(CWBackPixel)
                             .u32(0x404040)
                             .send()),
              0);
    ASSERT_EQ(w_.errorOf(w_.request(8).u32(win).send()), 0);
    const uint32_t colours[3] = {0xff0000, 0x00ff00, 0x0000ff};
    uint32_t frames[3];
    for (int i = 0; i < 3; i++) {
        const uint32_t pict = PixmapPicture(32, f.argb32, 4, 4);
        const uint16_t c[3] = {(uint16_t)(i == 0 ? 0xffff : 0), (uint16_t)(i == 1 ? 0xffff : 0),
                               (uint16_t)(i == 2 ? 0xffff : 0)};
        ASSERT_EQ(w_.errorOf(FillRect(PictOpSrc, pict, {c[0], c[1], c[2], 0xffff}, 0, 0, 4, 4)),
                  0);
        frames[i] = w_.newId();
        ASSERT_EQ(
            w_.errorOf(w_.request(op_, 27).u32(frames[i]).u32(pict).u16(0).u16(0).send()), 0);
    }
    // Long enough that a test process kept off the processor for a while
    // on a loaded machine still sees every frame.
    constexpr uint32_t kFrameMs = 250;
    const uint32_t anim = w_.newId();
    ASSERT_EQ(w_.errorOf(w_.request(op_, 31)
                             .u32(anim)
                             .u32(frames[0])
                             .u32(kFrameMs)
                             .u32(frames[1])
                             .u32(kFrameMs)
                             .u32(frames[2])
                             .u32(kFrameMs)
                             .send()),
              0);
    ASSERT_EQ(w_.errorOf(w_.request(2).u32(win).u32(CWCursor).u32(anim).send()), 0);
    ASSERT_EQ(
        w_.errorOf(w_.request(41).u32(0).u32(win).u16(0).u16(0).u16(0).u16(0).u16(30).u16(15).send()),
        0);
    // The frame shown under the pointer on either screen, -1 for none.
    auto shown = [&] {
        for (int n : {0, 1}) {
            const Image img = Screen(n);
            if (img.width <= 31)
                continue;
            for (int i = 0; i < 3; i++)
                if (img.at(31, 16) == colours[i])
                    return i;
        }
        return -1;
    };
    // Polls every millisecond (a frame lasts kFrameMs) for a frame other than
    // the one shown; -1 on timeout.
    auto nextFrame = [&](int current) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            const int i = shown();
            if (i >= 0 && i != current)
                return i;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    };
    int index = nextFrame(-1);
    ASSERT_GE(index, 0);
    for (int step = 0; step < 4; step++) {
        const int seen = nextFrame(index);
        ASSERT_EQ(seen, (index + 1) % 3) << "after frame " << index;
        index = seen;
    }
    EXPECT_TRUE(Alive());
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

// RENDER registers afresh in every generation, on one screen and under
// XINERAMA (whose reset puts RENDER's own handlers back first).
TEST(RenderResetTest, AnswersAgainAfterAReset)
{
    const std::vector<std::string> layouts[] = {
        {"-screen", "0", "320x240x24"},
        {"+xinerama", "-screen", "0", "320x240x24", "-screen", "1", "200x160x24"},
    };
    for (const auto &args : layouts) {
        SCOPED_TRACE(args[0]);
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd(args));
        for (int generation = 0; generation < 3; generation++) {
            SCOPED_TRACE("generation " + std::to_string(generation));
            XWire w;
            ASSERT_TRUE(w.open(server.display(), 'l'));
            const std::string name = "RENDER";
            auto p = w.answer(w.request(98).u16((uint16_t)name.size()).u16(0).text(name).send());
            ASSERT_TRUE(p && p->isReply() && p->u8(8));
            const uint8_t op = p->u8(9), errBase = p->u8(11);
            p = w.answer(w.request(op, 0).u32(0).u32(11).send());
            ASSERT_TRUE(p && p->isReply());
            EXPECT_EQ(p->u32(12), 11u);
            const uint32_t solid = w.newId();
            w.request(op, 33).u32(solid).u16(0).u16(0).u16(0).u16(0xffff).send();
            EXPECT_EQ(w.errorOf(w.request(op, 7).u32(solid).send()), 0);
            EXPECT_EQ(w.errorOf(w.request(op, 7).u32(solid).send()), errBase + BadPicture);
            if (generation == 2)
                break;
            ASSERT_TRUE(server.signal(SIGHUP));
            EXPECT_TRUE(server.waitUntil([&] { return !w.answer(w.request(43).send(), 500); }));
        }
        ASSERT_TRUE(server.stop());
        EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
    }
}

}  // namespace
}  // namespace tarn::test
