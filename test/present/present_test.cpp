// Present through libxcb: frames copied into the window in order at their
// MSC with CompleteNotify and IdleNotify, MSC notifications with divisors,
// superseded frames, update and valid regions, ConfigureNotify, and what
// happens to pending presentations when their window or client goes.
#include "present_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include <xcb/sync.h>

namespace tarn::test {
namespace {

using Complete = xcb_present_complete_notify_event_t;
using Idle = xcb_present_idle_notify_event_t;

constexpr uint32_t kInterval = 16667;  // microseconds per fake frame

TEST_F(PresentTest, FramesReachTheWindowInOrderWithCompleteAndIdleNotify)
{
    PresentClient &c = *a_;
    xcb_window_t win = c.window(10, 20, 64, 48);
    c.select(win, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
    const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff};
    xcb_pixmap_t pix[3];
    for (int i = 0; i < 3; i++)
        pix[i] = c.pixmap(64, 48, colours[i]);
    uint64_t msc = c.currentMsc(win);
    ASSERT_GT(msc, 0u);

    // One at a time: each frame's pixels are in the framebuffer when its
    // CompleteNotify comes.
    for (int i = 0; i < 3; i++) {
        const uint64_t before = NowMicros();
        ASSERT_EQ(xcb_request_check(c.c(), c.present(win, pix[i], 100 + i, msc + 1)), nullptr);
        auto idle = c.next<Idle>(XCB_PRESENT_IDLE_NOTIFY);
        auto done = c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY);
        const uint64_t after = NowMicros();
        ASSERT_TRUE(idle && done) << "frame " << i;
        EXPECT_EQ(idle->pixmap, pix[i]);
        EXPECT_EQ(idle->serial, 100u + i);
        EXPECT_EQ(idle->window, win);
        EXPECT_EQ(done->kind, XCB_PRESENT_COMPLETE_KIND_PIXMAP);
        EXPECT_EQ(done->mode, XCB_PRESENT_COMPLETE_MODE_COPY);
        EXPECT_EQ(done->serial, 100u + i);
        EXPECT_GT(done->msc, msc);
        EXPECT_GE(done->ust, before);
        EXPECT_LE(done->ust, after);
        // The frame counter follows the clock at one frame per interval.
        EXPECT_LE(std::abs((int64_t)done->ust - (int64_t)(done->msc * kInterval)),
                  (int64_t)kInterval / 2 + 1);
        msc = done->msc;
        Image img = screen(c);
        ASSERT_GT(img.width, 0);
        EXPECT_EQ(img.at(10, 20), colours[i]) << "frame " << i;
        EXPECT_EQ(img.at(73, 67), colours[i]) << "frame " << i;
        EXPECT_EQ(img.at(74, 20), 0u);
    }

    // Queued together for three later frames: they complete in order, none
    // before its MSC (a loaded machine may show one late), each pixmap idle
    // before its completion.
    const uint64_t base = c.currentMsc(win);
    uint64_t last = 0;
    for (int i = 0; i < 3; i++)
        c.present(win, pix[i], 200 + i, base + 4 + i);
    for (int i = 0; i < 3; i++) {
        auto idle = c.nextAny();
        auto done = c.nextAny();
        ASSERT_TRUE(idle && done);
        ASSERT_EQ(c.EventType(idle.get()), XCB_PRESENT_IDLE_NOTIFY);
        ASSERT_EQ(c.EventType(done.get()), XCB_PRESENT_COMPLETE_NOTIFY);
        EXPECT_EQ(reinterpret_cast<Idle *>(idle.get())->pixmap, pix[i]);
        auto *d = reinterpret_cast<Complete *>(done.get());
        EXPECT_EQ(d->serial, 200u + i);
        EXPECT_GE(d->msc, base + 4 + i);
        EXPECT_GE(d->msc, last);
        last = d->msc;
    }
    EXPECT_EQ(screen(c).at(40, 40), colours[2]);
}

TEST_F(PresentTest, NotifyMscHonoursDivisorAndRemainder)
{
    PresentClient &c = *a_;
    xcb_window_t win = c.window(0, 0, 8, 8);
    c.select(win, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    const struct {
        uint64_t target, divisor, remainder;
    } cases[] = {{0, 4, 1}, {0, 3, 0}, {0, 7, 6}, {5, 0, 0}, {0, 2, 1}};
    for (const auto &t : cases) {
        const uint64_t now = c.currentMsc(win);
        xcb_present_notify_msc(c.c(), win, 7, t.target, t.divisor, t.remainder);
        auto done = c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->kind, XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC);
        EXPECT_EQ(done->mode, XCB_PRESENT_COMPLETE_MODE_COPY);
        EXPECT_EQ(done->serial, 7u);
        // Never before the first frame after the current one that has the
        // remainder; how much later depends on how loaded the machine is.
        uint64_t first = now + 1;
        while (t.divisor && first % t.divisor != t.remainder)
            first++;
        EXPECT_GE(done->msc, first) << t.divisor << " " << t.remainder;
    }
    // A target ahead is met, never early.
    const uint64_t now = c.currentMsc(win);
    xcb_present_notify_msc(c.c(), win, 8, now + 5, 0, 0);
    auto done = c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY);
    ASSERT_TRUE(done);
    EXPECT_GE(done->msc, now + 5);
}

TEST_F(PresentTest, SupersededFrameIsIdleAtOnceAndCompletesWithSkip)
{
    PresentClient &c = *a_;
    xcb_window_t win = c.window(0, 0, 32, 32);
    c.select(win, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
    xcb_pixmap_t red = c.pixmap(32, 32, 0xff0000), green = c.pixmap(32, 32, 0x00ff00);
    // A frame a second ahead, so that a loaded machine still answers the
    // requests long before it.
    const uint64_t target = c.currentMsc(win) + 60;
    c.present(win, red, 1, target);
    c.present(win, green, 2, target);
    // An MSC notification for the same frame takes nothing away.
    xcb_present_notify_msc(c.c(), win, 3, target, 0, 0);
    c.sync();

    // In arrival order: the first pixmap is idle at once, before any frame
    // completes; then the three completions in the order they were asked
    // for, none before the target (how late depends on the machine); the
    // second pixmap is idle once its frame is shown, after the first.
    std::vector<std::string> got;
    for (int i = 0; i < 5; i++) {
        Event e = c.nextAny();
        ASSERT_TRUE(e) << "after " << ::testing::PrintToString(got);
        if (c.EventType(e.get()) == XCB_PRESENT_IDLE_NOTIFY) {
            auto *idle = reinterpret_cast<Idle *>(e.get());
            got.push_back(idle->pixmap == red     ? "idle red"
                          : idle->pixmap == green ? "idle green"
                                                  : "idle ?");
        } else if (c.EventType(e.get()) == XCB_PRESENT_COMPLETE_NOTIFY) {
            auto *done = reinterpret_cast<Complete *>(e.get());
            EXPECT_GE(done->msc, target) << "serial " << done->serial;
            got.push_back("complete " + std::to_string(done->serial) +
                          (done->mode == XCB_PRESENT_COMPLETE_MODE_SKIP ? " skip" : " copy"));
        } else {
            got.push_back("other");
        }
    }
    auto greenIdle = std::find(got.begin(), got.end(), "idle green");
    ASSERT_NE(greenIdle, got.end()) << ::testing::PrintToString(got);
    EXPECT_GT(greenIdle - got.begin(), 0) << ::testing::PrintToString(got);
    got.erase(greenIdle);
    const std::vector<std::string> want = {"idle red", "complete 1 skip", "complete 2 copy",
                                           "complete 3 copy"};
    EXPECT_EQ(got, want);
    EXPECT_EQ(screen(c).at(5, 5), 0x00ff00u);
}

TEST_F(PresentTest, UpdateAndValidRegionsLimitTheCopy)
{
    PresentClient &c = *a_;
    xcb_window_t win = c.window(0, 0, 64, 64, 0x000000);
    c.select(win, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    xcb_pixmap_t red = c.pixmap(32, 32, 0xff0000), blue = c.pixmap(32, 32, 0x0000ff),
                 white = c.pixmap(32, 32, 0xffffff);
    // Regions are in the pixmap's coordinates; the pixmap lands at the offset.
    xcb_xfixes_region_t left = c.region({{0, 0, 16, 32}});
    xcb_xfixes_region_t top = c.region({{0, 0, 32, 8}});
    uint64_t msc = c.currentMsc(win);
    struct Step {
        xcb_pixmap_t pix;
        xcb_xfixes_region_t valid, update;
        int16_t x, y;
    };
    const Step steps[] = {
        {red, 0, left, 8, 8},       // update only: the left half at (8, 8)
        {blue, top, 0, 32, 32},     // valid only: the top strip at (32, 32)
        {white, top, left, 0, 40},  // both: their intersection at (0, 40)
    };
    for (const Step &s : steps) {
        ASSERT_EQ(xcb_request_check(
                      c.c(), c.present(win, s.pix, 1, ++msc, 0, s.valid, s.update, s.x, s.y)),
                  nullptr);
        auto done = c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY);
        ASSERT_TRUE(done);
        msc = done->msc;
    }
    Image img = screen(c);
    ExpectScreen(img, [](int x, int y) -> uint32_t {
        if (In(x, y, 0, 40, 16, 8))
            return 0xffffff;
        if (In(x, y, 8, 8, 16, 32))
            return 0xff0000;
        if (In(x, y, 32, 32, 32, 8))
            return 0x0000ff;
        return 0;
    });
}

TEST_F(PresentTest, ResizeSendsConfigureNotify)
{
    PresentClient &c = *a_;
    xcb_window_t win = c.window(5, 5, 40, 30);
    xcb_present_event_t eid = c.select(win, XCB_PRESENT_EVENT_MASK_CONFIGURE_NOTIFY);
    uint32_t values[] = {7, 9, 100, 50};
    xcb_configure_window(c.c(), win,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    auto e = c.next<xcb_present_configure_notify_event_t>(XCB_PRESENT_CONFIGURE_NOTIFY);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->event, eid);
    EXPECT_EQ(e->window, win);
    EXPECT_EQ(e->x, 7);
    EXPECT_EQ(e->y, 9);
    EXPECT_EQ(e->width, 100);
    EXPECT_EQ(e->height, 50);
    EXPECT_EQ(e->pixmap_width, 100);
    EXPECT_EQ(e->pixmap_height, 50);
    EXPECT_EQ(e->off_x, 0);
    // A selection without the bit gets nothing; freeing the selection ends it.
    xcb_present_select_input(c.c(), xcb_generate_id(c.c()), win,
                             XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    uint32_t w[] = {60};
    xcb_configure_window(c.c(), win, XCB_CONFIG_WINDOW_WIDTH, w);
    auto e2 = c.next<xcb_present_configure_notify_event_t>(XCB_PRESENT_CONFIGURE_NOTIFY);
    ASSERT_TRUE(e2);
    EXPECT_EQ(e2->width, 60);
    EXPECT_EQ(c.next<xcb_present_configure_notify_event_t>(XCB_PRESENT_CONFIGURE_NOTIFY, 200),
              nullptr);
}

// Whether the SYNC fence reads as triggered.
bool FenceTriggered(xcb_connection_t *c, xcb_sync_fence_t fence)
{
    auto *r = xcb_sync_query_fence_reply(c, xcb_sync_query_fence(c, fence), nullptr);
    bool triggered = r && r->triggered;
    free(r);
    return triggered;
}

TEST_F(PresentTest, WaitFenceHoldsTheCopyAndIdleFenceTriggers)
{
    PresentClient &c = *a_;
    free(xcb_sync_initialize_reply(c.c(), xcb_sync_initialize(c.c(), 3, 1), nullptr));
    xcb_window_t win = c.window(0, 0, 16, 16, 0x000000);
    c.select(win, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
    xcb_pixmap_t pix = c.pixmap(16, 16, 0xabcdef);
    xcb_sync_fence_t wait = xcb_generate_id(c.c()), idle = xcb_generate_id(c.c());
    xcb_sync_create_fence(c.c(), win, wait, 0);
    xcb_sync_create_fence(c.c(), win, idle, 0);
    const uint64_t msc = c.currentMsc(win);
    ASSERT_EQ(xcb_request_check(
                  c.c(), c.present(win, pix, 1, msc + 1, 0, 0, 0, 0, 0, 0, nullptr, wait, idle)),
              nullptr);
    // Its frame passes: nothing happens while the wait fence is untriggered.
    EXPECT_EQ(c.nextAny(200), nullptr);
    EXPECT_EQ(screen(c).at(4, 4), 0u);
    EXPECT_FALSE(FenceTriggered(c.c(), idle));

    const uint64_t triggered = NowMicros();
    xcb_sync_trigger_fence(c.c(), wait);
    auto idleEv = c.next<Idle>(XCB_PRESENT_IDLE_NOTIFY);
    auto done = c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY);
    ASSERT_TRUE(idleEv && done);
    EXPECT_EQ(idleEv->idle_fence, idle);
    EXPECT_EQ(done->mode, XCB_PRESENT_COMPLETE_MODE_COPY);
    // The completion carries the time the fence triggered.
    EXPECT_GE(done->ust, triggered);
    EXPECT_GT(done->msc, msc + 1);
    EXPECT_EQ(screen(c).at(4, 4), 0xabcdefu);
    EXPECT_TRUE(FenceTriggered(c.c(), idle));

    // A wait fence destroyed while its presentation waits leaves that
    // pending until the window goes; a superseded presentation's idle
    // fence triggers at once.
    xcb_sync_reset_fence(c.c(), wait);
    xcb_sync_reset_fence(c.c(), idle);
    c.present(win, pix, 2, 0, 0, 0, 0, 0, 0, 0, nullptr, wait);
    EXPECT_EQ(c.nextAny(100), nullptr);
    xcb_sync_destroy_fence(c.c(), wait);
    const uint64_t later = c.currentMsc(win) + 20;
    c.present(win, pix, 3, later, 0, 0, 0, 0, 0, 0, nullptr, 0, idle);
    c.present(win, pix, 4, later);
    c.sync();
    EXPECT_TRUE(FenceTriggered(c.c(), idle));
    auto skipped = c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->serial, 3u);
    EXPECT_EQ(skipped->mode, XCB_PRESENT_COMPLETE_MODE_SKIP);
    auto copied = c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->serial, 4u);
    EXPECT_EQ(c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY, 200), nullptr);
    xcb_destroy_window(c.c(), win);
    c.sync();
}

TEST_F(PresentTest, TargetsFarAheadWait)
{
    PresentClient &c = *a_;
    xcb_window_t win = c.window(0, 0, 8, 8);
    c.select(win, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    // Frames whose start lies beyond what one timer can wait for, and one
    // whose start in microseconds overflows: none is due.
    for (uint64_t target : {uint64_t(1) << 40, uint64_t(1) << 41, uint64_t(3) << 40,
                            uint64_t(1) << 52, ~uint64_t(0) - 1})
        xcb_present_notify_msc(c.c(), win, 1, target, 0, 0);
    EXPECT_EQ(c.nextAny(300), nullptr);
    xcb_destroy_window(c.c(), win);
    c.sync();
}

TEST_F(PresentTest, DestroyedWindowDropsItsPendingPresentations)
{
    PresentClient &c = *a_;
    xcb_window_t win = c.window(0, 0, 32, 32), other = c.window(40, 0, 32, 32);
    c.select(win, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
    c.select(other, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    xcb_pixmap_t pix = c.pixmap(32, 32, 0xff00ff);
    const uint64_t msc = c.currentMsc(win);
    xcb_present_notify_t notify{other, 55};
    // One soon, one far ahead (its timer must be cancelled), one MSC
    // notification; the pixmap itself is freed by the client at once.
    c.present(win, pix, 1, msc + 15, 0, 0, 0, 0, 0, 1, &notify);
    c.present(win, pix, 2, msc + 100000);
    xcb_present_notify_msc(c.c(), win, 3, msc + 15, 0, 0);
    xcb_free_pixmap(c.c(), pix);
    xcb_destroy_window(c.c(), win);
    c.sync();
    // Nothing arrives for the window or the notify entry, now or later.
    EXPECT_EQ(c.nextAny(600), nullptr);
    xcb_present_notify_msc(c.c(), other, 9, 0, 0, 0);
    auto done = c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->serial, 9u);
}

TEST_F(PresentTest, NotifyEntriesOfGoneWindowsAreSkipped)
{
    PresentClient &c = *a_;
    xcb_window_t win = c.window(0, 0, 16, 16), gone = c.window(20, 0, 8, 8),
                 kept = c.window(40, 0, 8, 8);
    for (xcb_window_t w : {win, gone, kept})
        c.select(w, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    xcb_pixmap_t pix = c.pixmap(16, 16, 0x123456);
    const uint64_t msc = c.currentMsc(win);
    xcb_present_notify_t notifies[] = {{gone, 11}, {kept, 12}};
    ASSERT_EQ(
        xcb_request_check(c.c(), c.present(win, pix, 10, msc + 6, 0, 0, 0, 0, 0, 2, notifies)),
        nullptr);
    xcb_destroy_window(c.c(), gone);
    // The frame's completion and the kept window's, of the same frame; then
    // nothing for the gone one.
    std::vector<std::pair<xcb_window_t, uint32_t>> got;
    uint64_t shown = 0;
    for (int i = 0; i < 2; i++) {
        auto e = c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY);
        ASSERT_TRUE(e);
        EXPECT_GE(e->msc, msc + 6);
        if (i == 0)
            shown = e->msc;
        EXPECT_EQ(e->msc, shown);
        got.emplace_back(xcb_window_t(e->window), uint32_t(e->serial));
    }
    EXPECT_EQ(c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY, 300), nullptr);
    const std::vector<std::pair<xcb_window_t, uint32_t>> want = {{win, 10}, {kept, 12}};
    EXPECT_EQ(got, want);
}

// Frames still pending when the last client leaves (the root's, which no
// client can destroy) end with the generation: the next one starts clean
// and presents again.
TEST_F(PresentTest, PendingFramesEndWithTheGeneration)
{
    const uint64_t msc = a_->currentMsc(a_->root());
    xcb_present_notify_msc(a_->c(), a_->root(), 1, msc + 100000, 0, 0);
    xcb_present_notify_msc(a_->c(), a_->root(), 2, msc + 200000, 0, 0);
    a_->sync();
    a_->close();
    for (int generation = 0; generation < 2; generation++) {
        // A client that comes while the server still resets tries again.
        ASSERT_TRUE(WaitFor([&] {
            if (!(b_ && b_->ok()))
                b_ = std::make_unique<PresentClient>(server_);
            return b_->ok();
        }));
        xcb_window_t win = b_->window(0, 0, 8, 8);
        b_->select(win, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
        xcb_present_notify_msc(b_->c(), win, 7, 0, 0, 0);
        xcb_present_notify_msc(b_->c(), b_->root(), 8, uint64_t(1) << 40, 0, 0);
        auto done = b_->next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->serial, 7u);
        b_->close();
        b_.reset();
    }
}

TEST_F(PresentTest, ClientLeavingWithPendingPresentations)
{
    PresentClient &c = *a_;
    b_ = std::make_unique<PresentClient>(server_);
    ASSERT_TRUE(b_->ok());
    // c owns a window; b presents its own pixmap there and on its own
    // window, with its own selections and a notify entry, then leaves.
    xcb_window_t win = c.window(0, 0, 32, 32);
    c.select(win, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
    c.sync();
    xcb_window_t own = b_->window(50, 0, 32, 32);
    b_->select(own, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    b_->select(win, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    xcb_pixmap_t pix = b_->pixmap(32, 32, 0x00ffff);
    const uint64_t msc = c.currentMsc(win);
    xcb_present_notify_t notify{own, 4};
    b_->present(win, pix, 5, msc + 10, 0, 0, 0, 0, 0, 1, &notify);
    b_->present(own, pix, 6, msc + 10);
    b_->sync();
    b_->close();
    // The window's owner still sees the frame: the pixmap lives on with it.
    auto idle = c.next<Idle>(XCB_PRESENT_IDLE_NOTIFY);
    auto done = c.next<Complete>(XCB_PRESENT_COMPLETE_NOTIFY);
    ASSERT_TRUE(idle && done);
    EXPECT_EQ(idle->pixmap, pix);
    EXPECT_EQ(done->serial, 5u);
    EXPECT_EQ(done->mode, XCB_PRESENT_COMPLETE_MODE_COPY);
    EXPECT_EQ(screen(c).at(3, 3), 0x00ffffu);
    EXPECT_EQ(c.nextAny(300), nullptr);
}

}  // namespace
}  // namespace tarn::test
