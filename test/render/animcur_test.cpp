// Animated cursors on an in-process screen with the software cursor: the
// first frame shows when the cursor is displayed, the block handler
// advances the frames in turn when they are due and shortens the wait to
// the next one, and another cursor ends the animation and the wrap.
#include "cursor_screen_fixture.h"
#include "render/animcur.h"

namespace tarn::test {
namespace {

class AnimCurTest : public CursorScreenFixture {
  protected:
    void SetUp() override
    {
        StartScreen(9100, [](ScreenPtr s) -> bool { return CursorLayers(s) && AnimCurInit(s); });
        if (HasFatalFailure())
            return;
        s = screenInfo.screens[0];
        fb = static_cast<uint32_t *>(Framebuffer(0));
        for (int i = 0; i < 64 * 32; i++)
            fb[i] = 0;
    }

    void TearDown() override
    {
        for (CursorPtr f : frames)
            FreeCursor(f, 0);
        CursorScreenFixture::TearDown();
    }

    // An opaque 2 x 2 ARGB cursor of one colour, hot spot (0, 0).
    CursorPtr Frame(uint32_t argb)
    {
        auto *src = static_cast<unsigned char *>(calloc(2, 4));
        auto *mask = static_cast<unsigned char *>(calloc(2, 4));
        auto *pixels = static_cast<CARD32 *>(malloc(4 * sizeof(CARD32)));
        for (int i = 0; i < 4; i++)
            pixels[i] = argb;
        CursorMetricRec cm = {2, 2, 0, 0};
        CursorPtr cursor = nullptr;
        EXPECT_EQ(
            AllocARGBCursor(src, mask, pixels, &cm, 0, 0, 0, 0, 0, 0, &cursor, serverClient, 0),
            Success);
        frames.push_back(cursor);
        return cursor;
    }

    // The pixel under the pointer, at (32, 16).
    uint32_t Shown() const { return fb[16 * 64 + 32] & 0xffffff; }

    // One pass through the block handler, the wait starting at 10 s.
    long Pass()
    {
        timeval tv = {10, 0};
        timeval *ptv = &tv;
        if (s->BlockHandler)
            s->BlockHandler(s, &ptv, nullptr);
        return (long)ptv->tv_sec * 1000 + ptv->tv_usec / 1000;
    }

    void Due() { inputInfo.pointer->spriteInfo->anim.time = GetTimeInMillis() - 1; }

    ScreenPtr s = nullptr;
    uint32_t *fb = nullptr;
    std::vector<CursorPtr> frames;
};

TEST_F(AnimCurTest, FramesAdvanceInTurnFromTheBlockHandler)
{
    ScreenBlockHandlerProcPtr base = s->BlockHandler;
    CursorPtr f[3] = {Frame(0xffff0000), Frame(0xff00ff00), Frame(0xff0000ff)};
    CARD32 delays[3] = {5000, 6000, 7000};
    CursorPtr anim = nullptr;
    ASSERT_EQ(AnimCursorCreate(f, delays, 3, &anim, serverClient, 0), Success);
    EXPECT_EQ(f[0]->refcnt, 2);

    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, anim));
    EXPECT_EQ(Shown(), 0xff0000u);
    EXPECT_NE(s->BlockHandler, base);
    // Not due yet: the same frame, the wait cut to the frame's delay.
    long wait = Pass();
    EXPECT_EQ(Shown(), 0xff0000u);
    EXPECT_GT(wait, 4000);
    EXPECT_LE(wait, 5000);

    const uint32_t order[] = {0x00ff00, 0x0000ff, 0xff0000, 0x00ff00};
    for (uint32_t want : order) {
        Due();
        Pass();
        EXPECT_EQ(Shown(), want);
    }
    // The second frame is showing; its own delay bounds the wait.
    wait = Pass();
    EXPECT_GT(wait, 5000);
    EXPECT_LE(wait, 6000);

    // Displaying the same cursor again does not restart it.
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, anim));
    EXPECT_EQ(inputInfo.pointer->spriteInfo->anim.elt, 1);
    EXPECT_EQ(Shown(), 0x00ff00u);

    // Another cursor ends the animation; the next pass drops the wrap.
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, f[2]));
    EXPECT_EQ(inputInfo.pointer->spriteInfo->anim.pCursor, nullptr);
    EXPECT_EQ(Shown(), 0x0000ffu);
    Pass();
    EXPECT_EQ(s->BlockHandler, base);
    EXPECT_EQ(Pass(), 10000);

    FreeCursor(anim, 0);
    EXPECT_EQ(f[0]->refcnt, 1);
}

// A zero delay shows its frame for the shortest time, 10 ms, rather than
// waking the server at once for ever; a single frame is never redrawn.
TEST_F(AnimCurTest, AZeroDelayShowsItsFrameForTheShortestTime)
{
    ScreenBlockHandlerProcPtr base = s->BlockHandler;
    CursorPtr f[2] = {Frame(0xffff0000), Frame(0xff00ff00)};
    CARD32 delays[2] = {0, 0};
    CursorPtr anim = nullptr;
    ASSERT_EQ(AnimCursorCreate(f, delays, 2, &anim, serverClient, 0), Success);
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, anim));
    long wait = Pass();
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 10);
    EXPECT_EQ(Shown(), 0xff0000u);
    Due();
    wait = Pass();
    EXPECT_EQ(Shown(), 0x00ff00u);
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 10);
    Due();
    Pass();
    EXPECT_EQ(Shown(), 0xff0000u);

    CursorPtr one = nullptr;
    ASSERT_EQ(AnimCursorCreate(&f[1], delays, 1, &one, serverClient, 0), Success);
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, one));
    EXPECT_EQ(Shown(), 0x00ff00u);
    Due();
    Pass();
    EXPECT_EQ(s->BlockHandler, base);
    EXPECT_EQ(Pass(), 10000);
    EXPECT_EQ(Shown(), 0x00ff00u);
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, nullptr));
    FreeCursor(one, 0);
    FreeCursor(anim, 0);
}

// The animation holds a reference on the cursor it shows: the cursor's
// last other reference may go while it shows, and it goes when another
// cursor is shown.
TEST_F(AnimCurTest, TheShownAnimationHoldsItsCursor)
{
    CursorPtr f[2] = {Frame(0xffff0000), Frame(0xff00ff00)};
    CARD32 delays[2] = {5000, 5000};
    CursorPtr anim = nullptr;
    ASSERT_EQ(AnimCursorCreate(f, delays, 2, &anim, serverClient, 0), Success);
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, anim));
    EXPECT_EQ(anim->refcnt, 2);
    FreeCursor(anim, 0);
    Due();
    Pass();
    EXPECT_EQ(Shown(), 0x00ff00u);
    EXPECT_EQ(f[0]->refcnt, 2);
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, f[0]));
    EXPECT_EQ(inputInfo.pointer->spriteInfo->anim.pCursor, nullptr);
    EXPECT_EQ(f[0]->refcnt, 1);
}

// A device that goes while it shows an animation lets go of the cursor
// (the leak check at exit sees it otherwise).
TEST_F(AnimCurTest, AGoneDeviceLetsGoOfItsAnimation)
{
    CursorPtr f[1] = {Frame(0xffff0000)};
    CARD32 delays[1] = {5000};
    CursorPtr anim = nullptr;
    ASSERT_EQ(AnimCursorCreate(f, delays, 1, &anim, serverClient, 0), Success);
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, anim));
    FreeCursor(anim, 0);
}

Bool OuterDisplayCursor(DeviceIntPtr, ScreenPtr, CursorPtr) { return TRUE; }
void OuterCursorLimits(DeviceIntPtr, ScreenPtr, CursorPtr, BoxPtr, BoxPtr) {}

// A wrap called directly, not through its slot, puts back what the slot
// held: a layer wrapped over this one stays in place.
TEST_F(AnimCurTest, ADirectCallLeavesTheOuterLayerInPlace)
{
    CursorPtr f[1] = {Frame(0xffff0000)};
    CARD32 delays[1] = {5000};
    CursorPtr anim = nullptr;
    ASSERT_EQ(AnimCursorCreate(f, delays, 1, &anim, serverClient, 0), Success);
    DisplayCursorProcPtr display = s->DisplayCursor;
    CursorLimitsProcPtr limits = s->CursorLimits;
    s->DisplayCursor = OuterDisplayCursor;
    s->CursorLimits = OuterCursorLimits;
    for (CursorPtr cursor : {anim, f[0], anim}) {
        EXPECT_TRUE(display(inputInfo.pointer, s, cursor));
        EXPECT_EQ(s->DisplayCursor, OuterDisplayCursor);
        BoxRec hot = {0, 0, 64, 32}, topLeft;
        limits(inputInfo.pointer, s, cursor, &hot, &topLeft);
        EXPECT_EQ(s->CursorLimits, OuterCursorLimits);
    }
    EXPECT_EQ(Shown(), 0xff0000u);
    s->DisplayCursor = display;
    s->CursorLimits = limits;
    ASSERT_TRUE(s->DisplayCursor(inputInfo.pointer, s, nullptr));
    FreeCursor(anim, 0);
}

TEST_F(AnimCurTest, AnimatedFramesAreRefused)
{
    CursorPtr f[1] = {Frame(0xffff0000)};
    CARD32 delays[2] = {10, 10};
    CursorPtr anim = nullptr;
    ASSERT_EQ(AnimCursorCreate(f, delays, 1, &anim, serverClient, 0), Success);
    CursorPtr nested[2] = {f[0], anim};
    CursorPtr out = nullptr;
    EXPECT_EQ(AnimCursorCreate(nested, delays, 2, &out, serverClient, 0), BadMatch);
    EXPECT_EQ(out, nullptr);
    FreeCursor(anim, 0);
}

}  // namespace
}  // namespace tarn::test
