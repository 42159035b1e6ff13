// RENDER under XINERAMA with two screens: pictures exist on both, drawing
// lands at the same pixels in both framebuffers, and freeing takes every
// screen's copy.
#include <gtest/gtest.h>

#include <csignal>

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
