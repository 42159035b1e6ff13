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

namespace tarn::test {
namespace {

TEST_F(SwCursorInProcess, CursorFollowsThePointerAndRestoresWhatWasUnder)
{
    ScreenPtr s = screenInfo.screens[0];
    auto *fb = static_cast<uint8_t *>(Framebuffer(0));
    for (int i = 0; i < 64 * 32; i++)
        fb[i] = 7;  // a known screen content under the cursor
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, rootCursor));
    auto expectCursorAt = [&](int ix, int iy) {
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 64; x++) {
                int cx = x - ix, cy = y - iy;
                uint8_t want = 7;
                if (cx >= 0 && cy >= 0 && cx < 8 && cy < 16 && !(cx >= 8 && cy >= 8))
                    want = (cx + cy) % 2 ? 1 : 0;
                if (cx >= 0 && cy >= 0 && cx < 16 && cy < 8)
                    want = (cx + cy) % 2 ? 1 : 0;
                ASSERT_EQ(fb[y * 64 + x], want) << x << "," << y;
            }
    };
    expectCursorAt(31, 15);

    // A relative motion of the XTEST pointer, processed at once.
    DeviceIntPtr xtest = FindDevice("Virtual core XTEST pointer");
    InternalEvent *events = InitEventList(GetMaximumEventsNum());
    ValuatorMask mask;
    valuator_mask_zero(&mask);
    valuator_mask_set(&mask, 0, -20);
    valuator_mask_set(&mask, 1, -10);
    int n = GetPointerEvents(events, xtest, ET_Motion, 0, EVGEN_RELATIVE, &mask);
    for (int i = 0; i < n; i++)
        mieqProcessDeviceEvent(xtest, &events[i], nullptr);
    miPointerUpdateSprite(xtest);
    FreeEventList(events, GetMaximumEventsNum());
    expectCursorAt(11, 5);  // the pointer is at (12, 6)
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, nullptr));
    for (int i = 0; i < 64 * 32; i++)
        ASSERT_EQ(fb[i], 7) << i;
}

}  // namespace
}  // namespace tarn::test
