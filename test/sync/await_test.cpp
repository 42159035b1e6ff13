// SYNC Await and AwaitFence: a client blocks until one of its conditions
// holds, woken by another client's counter change or fence trigger, gets
// CounterNotify for the conditions past their thresholds, and leaves no
// trigger behind when its objects or the client itself go.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <xcb/sync.h>

#include "sync_clients.h"

namespace tarn::test {
namespace {

using namespace std::chrono_literals;

xcb_sync_waitcondition_t Cond(xcb_sync_counter_t counter, int64_t value, xcb_sync_testtype_t test,
                              int64_t threshold = 0,
                              xcb_sync_valuetype_t type = XCB_SYNC_VALUETYPE_ABSOLUTE)
{
    xcb_sync_waitcondition_t c{};
    c.trigger.counter = counter;
    c.trigger.wait_type = type;
    c.trigger.wait_value = V64(value);
    c.trigger.test_type = test;
    c.event_threshold = V64(threshold);
    return c;
}

class AwaitTest : public SyncTest {
  protected:
    std::vector<xcb_sync_counter_notify_event_t> Notifies(xcb_connection_t *c)
    {
        std::vector<xcb_sync_counter_notify_event_t> out;
        for (auto &b : Collected(c, event_ + XCB_SYNC_COUNTER_NOTIFY))
            out.push_back(*reinterpret_cast<const xcb_sync_counter_notify_event_t *>(b.data()));
        return out;
    }
};

// B waits for A's counter to reach 5; A's changes below that leave B
// blocked, the one that reaches it releases B with one CounterNotify.
TEST_F(AwaitTest, CounterChangedByOneClientWakesAnothersAwait)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 0);
    xcb_flush(a_.c);
    auto cond = Cond(c, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON);
    xcb_sync_await(b_.c, 1, &cond);
    EXPECT_FALSE(AnswersWithin(b_.c, 150ms));
    xcb_sync_change_counter(a_.c, c, V64(3));
    free(xcb_get_input_focus_reply(a_.c, xcb_get_input_focus(a_.c), nullptr));
    EXPECT_FALSE(AnswersWithin(b_.c, 150ms));
    xcb_sync_change_counter(a_.c, c, V64(4));
    xcb_flush(a_.c);
    ASSERT_TRUE(AnswersWithin(b_.c, kPatience));
    auto n = Notifies(b_.c);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].counter, c);
    EXPECT_EQ(I64(n[0].wait_value), 5);
    EXPECT_EQ(I64(n[0].counter_value), 7);
    EXPECT_EQ(n[0].count, 0);
    EXPECT_EQ(n[0].destroyed, 0);
}

// A comparison that already holds returns at once without blocking.
TEST_F(AwaitTest, ConditionThatAlreadyHoldsReturnsAtOnce)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 9);
    auto cond = Cond(c, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, 10);
    xcb_sync_await(a_.c, 1, &cond);
    EXPECT_TRUE(AnswersWithin(a_.c, kPatience));
    // 9 - 5 is below the threshold 10: no event.
    EXPECT_TRUE(Notifies(a_.c).empty());
}

// Two conditions on the same counter that both hold: the await fires once,
// with one event per condition in one write, counts going down to 0, and
// the client resumes once; later changes reach nothing.
TEST_F(AwaitTest, TwoConditionsOnOneCounterFireOnce)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 0);
    xcb_flush(a_.c);
    xcb_sync_waitcondition_t conds[] = {Cond(c, 3, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION),
                                        Cond(c, 4, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON)};
    xcb_sync_await(b_.c, 2, conds);
    EXPECT_FALSE(AnswersWithin(b_.c, 100ms));
    xcb_sync_set_counter(a_.c, c, V64(10));
    xcb_flush(a_.c);
    ASSERT_TRUE(AnswersWithin(b_.c, kPatience));
    auto n = Notifies(b_.c);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].count, 1);
    EXPECT_EQ(I64(n[0].wait_value), 3);
    EXPECT_EQ(n[1].count, 0);
    EXPECT_EQ(I64(n[1].wait_value), 4);
    xcb_sync_set_counter(a_.c, c, V64(0));
    xcb_sync_set_counter(a_.c, c, V64(20));
    free(xcb_get_input_focus_reply(a_.c, xcb_get_input_focus(a_.c), nullptr));
    EXPECT_TRUE(Notifies(b_.c).empty());
}

// A negative transition from 10 to 3 with test value 5 and threshold -2:
// the difference -2 meets the threshold, so the event comes; with -3 it
// would not, though the client is released all the same.
TEST_F(AwaitTest, NegativeThresholds)
{
    for (int64_t threshold : {-2, -3}) {
        xcb_sync_counter_t c = NewCounter(a_.c, 10);
        xcb_flush(a_.c);
        auto cond = Cond(c, 5, XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION, threshold);
        xcb_sync_await(b_.c, 1, &cond);
        EXPECT_FALSE(AnswersWithin(b_.c, 50ms));
        xcb_sync_set_counter(a_.c, c, V64(3));
        xcb_flush(a_.c);
        ASSERT_TRUE(AnswersWithin(b_.c, kPatience));
        EXPECT_EQ(Notifies(b_.c).size(), threshold == -2 ? 1u : 0u) << threshold;
    }
}

// Destroying a counter that a client awaits releases it with a
// CounterNotify whose destroyed flag is set.
TEST_F(AwaitTest, DestroyedCounterReleasesTheAwaitWithDestroyedSet)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 0);
    xcb_sync_counter_t other = NewCounter(a_.c, 0);
    xcb_flush(a_.c);
    xcb_sync_waitcondition_t conds[] = {Cond(other, 1, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON),
                                        Cond(c, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON),
                                        Cond(c, 6, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION)};
    xcb_sync_await(b_.c, 3, conds);
    EXPECT_FALSE(AnswersWithin(b_.c, 100ms));
    xcb_sync_destroy_counter(a_.c, c);
    xcb_flush(a_.c);
    ASSERT_TRUE(AnswersWithin(b_.c, kPatience));
    auto n = Notifies(b_.c);
    ASSERT_EQ(n.size(), 2u);
    for (auto &e : n) {
        EXPECT_EQ(e.counter, c);
        EXPECT_EQ(e.destroyed, 1);
    }
    EXPECT_EQ(n[0].count, 1);
    EXPECT_EQ(n[1].count, 0);
    // The other counter's condition went with the await.
    xcb_sync_set_counter(a_.c, other, V64(5));
    xcb_sync_destroy_counter(a_.c, other);
    free(xcb_get_input_focus_reply(a_.c, xcb_get_input_focus(a_.c), nullptr));
    EXPECT_TRUE(Notifies(b_.c).empty());
}

// A fence triggered by one client releases another's AwaitFence; an
// already triggered fence returns at once; neither sends events.
TEST_F(AwaitTest, FenceTriggeredByOneClientReleasesAnothersAwaitFence)
{
    xcb_sync_fence_t f = xcb_generate_id(a_.c);
    xcb_sync_fence_t g = xcb_generate_id(a_.c);
    xcb_sync_create_fence(a_.c, root_, f, 0);
    xcb_sync_create_fence(a_.c, root_, g, 0);
    free(xcb_get_input_focus_reply(a_.c, xcb_get_input_focus(a_.c), nullptr));
    xcb_sync_fence_t both[] = {g, f};
    xcb_sync_await_fence(b_.c, 2, both);
    EXPECT_FALSE(AnswersWithin(b_.c, 150ms));
    xcb_sync_trigger_fence(a_.c, f);
    xcb_flush(a_.c);
    ASSERT_TRUE(AnswersWithin(b_.c, kPatience));
    EXPECT_TRUE(Notifies(b_.c).empty());

    xcb_sync_await_fence(b_.c, 1, &f);
    EXPECT_TRUE(AnswersWithin(b_.c, kPatience));
    EXPECT_TRUE(Notifies(b_.c).empty());
    // The await let go of g: triggering and destroying it reaches nothing.
    xcb_sync_trigger_fence(a_.c, g);
    xcb_sync_destroy_fence(a_.c, g);
    free(xcb_get_input_focus_reply(a_.c, xcb_get_input_focus(a_.c), nullptr));
    EXPECT_TRUE(AnswersWithin(b_.c, kPatience));
}

// A fence destroyed under an AwaitFence releases it with an event naming
// the fence as destroyed.
TEST_F(AwaitTest, DestroyedFenceReleasesAwaitFence)
{
    xcb_sync_fence_t f = xcb_generate_id(a_.c);
    xcb_sync_create_fence(a_.c, root_, f, 0);
    free(xcb_get_input_focus_reply(a_.c, xcb_get_input_focus(a_.c), nullptr));
    xcb_sync_await_fence(b_.c, 1, &f);
    EXPECT_FALSE(AnswersWithin(b_.c, 100ms));
    xcb_sync_destroy_fence(a_.c, f);
    xcb_flush(a_.c);
    ASSERT_TRUE(AnswersWithin(b_.c, kPatience));
    auto n = Notifies(b_.c);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].counter, f);
    EXPECT_EQ(n[0].destroyed, 1);
}

// A client blocked in Await (on a client counter, a fence and IDLETIME)
// disconnects: its triggers go with it, so changing, triggering and
// destroying the objects afterwards touches nothing of it (the sanitizers
// would report it), and a new client's Await works as before.
TEST_F(AwaitTest, ClientThatLeavesWhileBlockedLeavesNothingBehind)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 0);
    xcb_sync_fence_t f = xcb_generate_id(a_.c);
    xcb_sync_create_fence(a_.c, root_, f, 0);
    xcb_sync_counter_t idle = SystemCounter(a_.c, "IDLETIME");
    xcb_sync_waitcondition_t conds[] = {Cond(c, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON),
                                        Cond(idle, 3600000, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON)};
    xcb_sync_await(b_.c, 2, conds);
    EXPECT_FALSE(AnswersWithin(b_.c, 100ms));
    SyncConn third;
    Open(third);
    xcb_sync_await_fence(third.c, 1, &f);
    EXPECT_FALSE(AnswersWithin(third.c, 100ms));
    b_.Close();
    third.Close();
    // The server notices both hang-ups before A's next requests.
    free(xcb_get_input_focus_reply(a_.c, xcb_get_input_focus(a_.c), nullptr));
    std::this_thread::sleep_for(100ms);
    xcb_sync_set_counter(a_.c, c, V64(10));
    xcb_sync_trigger_fence(a_.c, f);
    xcb_sync_destroy_counter(a_.c, c);
    xcb_sync_destroy_fence(a_.c, f);
    EXPECT_TRUE(AnswersWithin(a_.c, kPatience));

    Open(b_);
    xcb_sync_counter_t d = NewCounter(a_.c, 0);
    xcb_flush(a_.c);
    auto cond = Cond(d, 1, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON);
    xcb_sync_await(b_.c, 1, &cond);
    EXPECT_FALSE(AnswersWithin(b_.c, 50ms));
    xcb_sync_set_counter(a_.c, d, V64(1));
    xcb_flush(a_.c);
    EXPECT_TRUE(AnswersWithin(b_.c, kPatience));
}

// Requests queued behind an Await run once it is released, in order.
TEST_F(AwaitTest, RequestsQueuedBehindAnAwaitRunAfterIt)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 0);
    xcb_flush(a_.c);
    auto cond = Cond(c, 1, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON);
    xcb_sync_await(b_.c, 1, &cond);
    // B's own counter, created behind the await, exists only afterwards.
    xcb_sync_counter_t mine = xcb_generate_id(b_.c);
    xcb_sync_create_counter(b_.c, mine, V64(42));
    auto cookie = xcb_sync_query_counter(b_.c, mine);
    xcb_flush(b_.c);
    EXPECT_FALSE(AnswersWithin(b_.c, 100ms));
    xcb_sync_set_counter(a_.c, c, V64(1));
    xcb_flush(a_.c);
    auto *r = xcb_sync_query_counter_reply(b_.c, cookie, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(I64(r->counter_value), 42);
    free(r);
}

}  // namespace
}  // namespace tarn::test
