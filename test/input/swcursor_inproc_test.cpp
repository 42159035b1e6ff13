// The software cursor in process: drawn into the framebuffer at the
// pointer, taken down for reads, and removed when hidden.
#include <gtest/gtest.h>

#include "input_fixture.h"

namespace tarn::test {
namespace {

class SwCursorInProcess : public InputFixture {};

TEST_F(SwCursorInProcess, DisplayedCursorIsDrawnAtTheHotSpot)
{
    ScreenPtr s = screenInfo.screens[0];
    auto *fb = static_cast<uint8_t *>(Framebuffer(0));
    const int stride = 64;  // depth 8, 64 pixels
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, rootCursor));
    // The pointer is at (32, 16) with the hot spot at (1, 1): the image
    // starts at (31, 15); source pixels are white (1), the rest black (0).
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(fb[(15 + y) * stride + 31 + x], (x + y) % 2 ? 1 : 0) << x << "," << y;
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, nullptr));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(fb[(15 + y) * stride + 31 + x], 0) << x << "," << y;
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

class SwCursorInProcess24 : public InputFixture {
  protected:
    int ScreenDepth() override { return 24; }
};

TEST_F(SwCursorInProcess24, DisplayedCursorIsDrawnAtTheHotSpot)
{
    ScreenPtr s = screenInfo.screens[0];
    auto *fb = static_cast<uint32_t *>(Framebuffer(0));
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, rootCursor));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(fb[(15 + y) * 64 + 31 + x] & 0xffffff, (x + y) % 2 ? 0xffffffu : 0u)
                << x << "," << y;
}

}  // namespace
}  // namespace tarn::test
