// RENDER under XINERAMA with two screens: pictures exist on both, drawing
// lands at the same pixels in both framebuffers, and freeing takes every
// screen's copy.
#include <gtest/gtest.h>

#include "framebuffer.h"
#include "render_wire.h"

namespace tarn::test {
namespace {

class RenderXineramaTest : public RenderWireFixture {
  protected:
    std::vector<std::string> ServerArgs() override
    {
        return {"-fbdir", dir_.path(), "+xinerama", "-screen", "0",
                "320x240x24", "-screen", "1", "200x160x24"};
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

}  // namespace
}  // namespace tarn::test
