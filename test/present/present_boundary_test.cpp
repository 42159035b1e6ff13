// The frame boundary of Present's MSC targets: a NotifyMSC whose divisor
// names every frame, sent right after a completion, completes at the very
// next frame, the same one a plain next-frame NotifyMSC sent with it gets.
#include "present_fixture.h"

namespace tarn::test {
namespace {

using Complete = xcb_present_complete_notify_event_t;

TEST_F(PresentTest, EveryFrameDivisorCompletesAtTheNextFrame)
{
    PresentClient &c = *a_;
    xcb_window_t win = c.window(0, 0, 8, 8);
    c.select(win, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    // The computed target is checked every round; that the completion lands
    // on the very next frame needs the round trip to fit in one frame, which a
    // loaded machine may miss now and then, so one round of twenty must show
    // it (a late boundary never can).
    bool sawNextFrame = false;
    for (int round = 0; round < 20 && !(sawNextFrame && round >= 5); round++) {
        SCOPED_TRACE(round);
        // Right after a completion; both requests go out in one write, so the
        // server handles them at the same MSC.
        const uint64_t last = c.currentMsc(win);
        xcb_present_notify_msc(c.c(), win, 1, 0, 0, 0);
        xcb_present_notify_msc(c.c(), win, 2, 0, 1, 0);
        xcb_flush(c.c());
        uint64_t msc[3] = {};
        for (int i = 0; i < 2; i++) {
            auto done = c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY);
            ASSERT_TRUE(done);
            ASSERT_TRUE(done->serial == 1 || done->serial == 2);
            msc[done->serial] = done->msc;
        }
        EXPECT_EQ(msc[2], msc[1]);
        EXPECT_GT(msc[2], last);
        if (msc[2] == last + 1)
            sawNextFrame = true;
    }
    EXPECT_TRUE(sawNextFrame);
}

}  // namespace
}  // namespace tarn::test
