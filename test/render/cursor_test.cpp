// The software cursor draws an ARGB cursor image through pictures:
// composited over the screen, transparent pixels leave what is under them,
// and taking the cursor down restores the screen.
#include "cursor_screen_fixture.h"

namespace tarn::test {
namespace {

class ArgbCursorTest : public CursorScreenFixture {
  protected:
    void SetUp() override { StartScreen(9000); }

    // A 4 x 4 ARGB cursor with its hot spot at (1, 1).
    static CursorPtr MakeArgbCursor(const uint32_t (&pixels)[16])
    {
        auto *src = static_cast<unsigned char *>(calloc(4, 4));
        auto *mask = static_cast<unsigned char *>(calloc(4, 4));
        auto *argb = static_cast<CARD32 *>(malloc(16 * sizeof(CARD32)));
        memcpy(argb, pixels, sizeof(pixels));
        CursorMetricRec cm = {4, 4, 1, 1};
        CursorPtr cursor = nullptr;
        if (AllocARGBCursor(src, mask, argb, &cm, 0, 0, 0, 0, 0, 0, &cursor, serverClient, 0) !=
            Success)
            return nullptr;
        return cursor;
    }
};

TEST_F(ArgbCursorTest, ImageIsCompositedOverTheScreen)
{
    ScreenPtr s = screenInfo.screens[0];
    auto *fb = static_cast<uint32_t *>(Framebuffer(0));
    for (int i = 0; i < 64 * 32; i++)
        fb[i] = 0x00102030;
    uint32_t pixels[16] = {0xffff0000, 0x80000080};  // opaque red, half blue, then transparent
    CursorPtr cursor = MakeArgbCursor(pixels);
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, cursor));
    // The pointer is at (32, 16): the image starts at (31, 15).
    EXPECT_EQ(fb[15 * 64 + 31] & 0xffffff, 0xff0000u);
    uint32_t half = fb[15 * 64 + 32] & 0xffffff;
    EXPECT_NEAR((int)(half >> 16), 0x08, 1);
    EXPECT_NEAR((int)((half >> 8) & 0xff), 0x10, 1);
    EXPECT_NEAR((int)(half & 0xff), 0x98, 1);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
            if (!(y == 15 && (x == 31 || x == 32))) {
                ASSERT_EQ(fb[y * 64 + x], 0x00102030u) << x << "," << y;
            }

    // Down again: the screen is as it was.
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, nullptr));
    for (int i = 0; i < 64 * 32; i++)
        ASSERT_EQ(fb[i], 0x00102030u) << i;
    FreeCursor(cursor, 0);
}

}  // namespace
}  // namespace tarn::test
