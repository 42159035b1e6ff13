// SYNC alarms on client counters: firing at creation and on change, delta
// stepping (without walking one delta at a time), the state reported by
// AlarmNotify and QueryAlarm, event selection by other clients, and the
// ends of an alarm (its counter destroyed, the alarm destroyed).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include <xcb/sync.h>

#include "sync_clients.h"

namespace tarn::test {
namespace {

using namespace std::chrono_literals;

struct AlarmSpec {
    uint32_t mask = 0;
    xcb_sync_create_alarm_value_list_t v{};
};

AlarmSpec Alarm(xcb_sync_counter_t counter, int64_t value, xcb_sync_testtype_t test, int64_t delta,
                xcb_sync_valuetype_t type = XCB_SYNC_VALUETYPE_ABSOLUTE)
{
    AlarmSpec s;
    s.mask = XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE |
             XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA;
    s.v.counter = counter;
    s.v.valueType = type;
    s.v.value = V64(value);
    s.v.testType = test;
    s.v.delta = V64(delta);
    return s;
}

class AlarmTest : public SyncTest {
  protected:
    xcb_sync_alarm_t Create(const AlarmSpec &s, int *error = nullptr)
    {
        xcb_sync_alarm_t id = xcb_generate_id(a_.c);
        int code = ErrorOf(a_.c, xcb_sync_create_alarm_aux_checked(a_.c, id, s.mask, &s.v));
        if (error)
            *error = code;
        else
            EXPECT_EQ(code, 0);
        return id;
    }
    std::vector<xcb_sync_alarm_notify_event_t> Notifies(xcb_connection_t *c)
    {
        std::vector<xcb_sync_alarm_notify_event_t> out;
        for (auto &b : EventsOfType(c, event_ + XCB_SYNC_ALARM_NOTIFY))
            out.push_back(*reinterpret_cast<const xcb_sync_alarm_notify_event_t *>(b.data()));
        return out;
    }
    xcb_sync_query_alarm_reply_t QueryAlarm(xcb_sync_alarm_t id)
    {
        auto *r = xcb_sync_query_alarm_reply(a_.c, xcb_sync_query_alarm(a_.c, id), nullptr);
        EXPECT_NE(r, nullptr);
        xcb_sync_query_alarm_reply_t out{};
        if (r)
            out = *r;
        free(r);
        return out;
    }
    void Set(xcb_sync_counter_t c, int64_t v) { xcb_sync_set_counter(a_.c, c, V64(v)); }
};

// Only the counter given: the default positive comparison at 0 holds for a
// counter at 10, so the alarm fires at once, reporting 0, and steps past 10.
TEST_F(AlarmTest, DefaultAlarmFiresAtOnceAndStepsPastTheValue)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 10);
    AlarmSpec s;
    s.mask = XCB_SYNC_CA_COUNTER;
    s.v.counter = c;
    xcb_sync_alarm_t id = Create(s);
    auto n = Notifies(a_.c);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].alarm, id);
    EXPECT_EQ(I64(n[0].alarm_value), 0);
    EXPECT_EQ(I64(n[0].counter_value), 10);
    EXPECT_EQ(n[0].state, XCB_SYNC_ALARMSTATE_ACTIVE);
    auto q = QueryAlarm(id);
    EXPECT_EQ(I64(q.trigger.wait_value), 11);
    EXPECT_EQ(I64(q.delta), 1);
    EXPECT_EQ(q.state, XCB_SYNC_ALARMSTATE_ACTIVE);
    EXPECT_EQ(q.events, 1);
}

// A comparison with a delta fires at each step the counter reaches, and one
// jump over several steps fires once and lands past the value.
TEST_F(AlarmTest, DeltaFiresAtEachStep)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 0);
    xcb_sync_alarm_t id = Create(Alarm(c, 10, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, 10));
    EXPECT_TRUE(Notifies(a_.c).empty());
    struct Step {
        int64_t set;
        std::vector<int64_t> fired;  // alarm values reported
        int64_t next;                // the test value after
    } steps[] = {
        {5, {}, 10}, {10, {10}, 20}, {19, {}, 20}, {20, {20}, 30}, {55, {30}, 60}, {60, {60}, 70},
    };
    for (const Step &st : steps) {
        Set(c, st.set);
        auto n = Notifies(a_.c);
        ASSERT_EQ(n.size(), st.fired.size()) << "set " << st.set;
        for (size_t i = 0; i < n.size(); i++) {
            EXPECT_EQ(I64(n[i].alarm_value), st.fired[i]);
            EXPECT_EQ(I64(n[i].counter_value), st.set);
            EXPECT_EQ(n[i].alarm, id);
        }
        EXPECT_EQ(I64(QueryAlarm(id).trigger.wait_value), st.next) << "set " << st.set;
    }
}

// A transition with a delta fires when crossed, once per crossing.
TEST_F(AlarmTest, TransitionStepsOneDeltaPerCrossing)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 0);
    xcb_sync_alarm_t id = Create(Alarm(c, 10, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION, 5));
    Set(c, 30);
    auto n = Notifies(a_.c);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(I64(n[0].alarm_value), 10);
    EXPECT_EQ(I64(QueryAlarm(id).trigger.wait_value), 15);
    Set(c, 31);  // no crossing of 15 from below
    EXPECT_TRUE(Notifies(a_.c).empty());
    Set(c, 0);
    Set(c, 16);
    n = Notifies(a_.c);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(I64(n[0].alarm_value), 15);
}

// A negative comparison steps downwards.
TEST_F(AlarmTest, NegativeComparisonStepsDown)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 100);
    xcb_sync_alarm_t id = Create(Alarm(c, 50, XCB_SYNC_TESTTYPE_NEGATIVE_COMPARISON, -20));
    Set(c, 15);
    auto n = Notifies(a_.c);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(I64(n[0].alarm_value), 50);
    EXPECT_EQ(I64(QueryAlarm(id).trigger.wait_value), 10);
}

// A delta of 1 and a counter far past the value is one computation, not a
// walk: the server answers at once, and the test value is just past it.
TEST_F(AlarmTest, FarJumpWithDeltaOneIsComputedNotWalked)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 0);
    xcb_sync_alarm_t id = Create(Alarm(c, 1, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, 1));
    const int64_t far = int64_t(1) << 50;
    const auto start = std::chrono::steady_clock::now();
    Set(c, far);
    EXPECT_EQ(I64(QueryAlarm(id).trigger.wait_value), far + 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(Notifies(a_.c).size(), 1u);
}

// The ends of the 64-bit range and a zero delta turn the alarm inactive;
// inactive alarms ignore their counter until ChangeAlarm.
TEST_F(AlarmTest, OverflowAndZeroDeltaTurnTheAlarmInactive)
{
    const int64_t max = INT64_MAX;
    xcb_sync_counter_t c = NewCounter(a_.c, max - 5);
    xcb_sync_alarm_t over = Create(Alarm(c, max - 3, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, 10));
    xcb_sync_alarm_t zero = Create(Alarm(c, 0, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, 0));
    auto n = Notifies(a_.c);  // zero fires at once
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].alarm, zero);
    EXPECT_EQ(n[0].state, XCB_SYNC_ALARMSTATE_INACTIVE);

    Set(c, max);
    n = Notifies(a_.c);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].alarm, over);
    EXPECT_EQ(n[0].state, XCB_SYNC_ALARMSTATE_INACTIVE);
    auto q = QueryAlarm(over);
    EXPECT_EQ(I64(q.trigger.wait_value), max - 3);  // kept
    EXPECT_EQ(q.state, XCB_SYNC_ALARMSTATE_INACTIVE);
    Set(c, 0);
    Set(c, max);
    EXPECT_TRUE(Notifies(a_.c).empty());

    // ChangeAlarm makes it active again; its condition holds, so it fires,
    // and the step past the maximum (four deltas of 1) turns it inactive.
    uint32_t delta[] = {0, 1};
    xcb_sync_change_alarm(a_.c, over, XCB_SYNC_CA_DELTA, delta);
    n = Notifies(a_.c);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(I64(n[0].alarm_value), max - 3);
    EXPECT_EQ(n[0].state, XCB_SYNC_ALARMSTATE_INACTIVE);
}

// Without a counter an alarm is inactive and sends nothing at creation;
// ChangeAlarm with no attributes reports it inactive.
TEST_F(AlarmTest, AlarmWithoutCounter)
{
    AlarmSpec s;
    xcb_sync_alarm_t id = Create(s);
    EXPECT_TRUE(Notifies(a_.c).empty());
    EXPECT_EQ(QueryAlarm(id).state, XCB_SYNC_ALARMSTATE_INACTIVE);
    EXPECT_EQ(QueryAlarm(id).trigger.counter, 0u);
    xcb_sync_change_alarm(a_.c, id, 0, nullptr);
    auto n = Notifies(a_.c);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].state, XCB_SYNC_ALARMSTATE_INACTIVE);
    EXPECT_EQ(I64(n[0].counter_value), 0);
}

// A relative alarm reports the absolute value it computed.
TEST_F(AlarmTest, RelativeAlarmReportsAbsoluteValue)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 40);
    xcb_sync_alarm_t id =
        Create(Alarm(c, 7, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION, 1, XCB_SYNC_VALUETYPE_RELATIVE));
    auto q = QueryAlarm(id);
    EXPECT_EQ(q.trigger.wait_type, XCB_SYNC_VALUETYPE_ABSOLUTE);
    EXPECT_EQ(I64(q.trigger.wait_value), 47);
    EXPECT_EQ(q.trigger.counter, c);
    EXPECT_EQ(q.trigger.test_type, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION);
}

// Delta against the direction of the test: Match; errors leave the alarm
// as it was for what was not yet read.
TEST_F(AlarmTest, DeltaAgainstTheTestIsMatch)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 0);
    int error = 0;
    Create(Alarm(c, 5, XCB_SYNC_TESTTYPE_NEGATIVE_COMPARISON, 5), &error);
    EXPECT_EQ(error, XCB_MATCH);
    Create(Alarm(c, 5, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION, -1), &error);
    EXPECT_EQ(error, XCB_MATCH);
    // Only the test changed to a negative one, the default delta 1 stays.
    AlarmSpec s;
    s.mask = XCB_SYNC_CA_TEST_TYPE;
    s.v.testType = XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION;
    Create(s, &error);
    EXPECT_EQ(error, XCB_MATCH);
    Create(Alarm(c, 5, XCB_SYNC_TESTTYPE_NEGATIVE_COMPARISON, 0), &error);
    EXPECT_EQ(error, 0);
}

// Another client selects AlarmNotify on an alarm it does not own; it and
// the owner both get the events; it deselects; the owner turns its own off.
// Destroying the alarm reports Destroyed to whoever still listens.
TEST_F(AlarmTest, OtherClientsSelectEvents)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 0);
    xcb_sync_alarm_t id = Create(Alarm(c, 1, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, 1));
    uint32_t on = 1, off = 0;
    EXPECT_EQ(ErrorOf(b_.c, xcb_sync_change_alarm_checked(b_.c, id, XCB_SYNC_CA_EVENTS, &on)), 0);
    Notifies(a_.c);
    Notifies(b_.c);  // the change fired nothing: 0 < 1
    Set(c, 1);
    EXPECT_EQ(Notifies(a_.c).size(), 1u);
    EXPECT_EQ(Notifies(b_.c).size(), 1u);

    xcb_sync_change_alarm(a_.c, id, XCB_SYNC_CA_EVENTS, &off);
    Set(c, 2);
    EXPECT_TRUE(Notifies(a_.c).empty());
    EXPECT_EQ(Notifies(b_.c).size(), 1u);

    xcb_sync_destroy_alarm(a_.c, id);
    EXPECT_TRUE(Notifies(a_.c).empty());
    auto n = Notifies(b_.c);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].state, XCB_SYNC_ALARMSTATE_DESTROYED);
    uint32_t bad = 0;
    EXPECT_EQ(ErrorOf(a_.c, xcb_sync_destroy_alarm_checked(a_.c, id), &bad), error_ + 1);
    EXPECT_EQ(bad, id);
}

// A client that selected events on another's alarm disconnects: its entry
// goes with it and the alarm goes on reporting to its owner.
TEST_F(AlarmTest, ListenerThatLeavesIsForgotten)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 0);
    xcb_sync_alarm_t id = Create(Alarm(c, 1, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, 1));
    uint32_t on = 1;
    EXPECT_EQ(ErrorOf(b_.c, xcb_sync_change_alarm_checked(b_.c, id, XCB_SYNC_CA_EVENTS, &on)), 0);
    b_.Close();
    Set(c, 5);
    EXPECT_EQ(Notifies(a_.c).size(), 1u);
    xcb_sync_destroy_alarm(a_.c, id);
    ASSERT_EQ(Notifies(a_.c).size(), 1u);
}

// Destroying the counter turns the alarm inactive, reports it, and leaves
// the alarm without a counter.
TEST_F(AlarmTest, CounterDestroyedUnderAnAlarm)
{
    xcb_sync_counter_t c = NewCounter(a_.c, 0);
    xcb_sync_alarm_t id = Create(Alarm(c, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, 1));
    xcb_sync_destroy_counter(a_.c, c);
    auto n = Notifies(a_.c);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].state, XCB_SYNC_ALARMSTATE_INACTIVE);
    auto q = QueryAlarm(id);
    EXPECT_EQ(q.trigger.counter, 0u);
    EXPECT_EQ(q.state, XCB_SYNC_ALARMSTATE_INACTIVE);
}

// An alarm on a system counter that holds at creation fires at once and
// then watches for its next step: one after each 150 ms of server time.
TEST_F(AlarmTest, SystemCounterAlarmFiresAgainAtItsNextStep)
{
    xcb_sync_counter_t st = SystemCounter(a_.c, "SERVERTIME");
    xcb_sync_alarm_t id = Create(Alarm(st, 0, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, 150));
    const uint8_t notify = event_ + XCB_SYNC_ALARM_NOTIFY;
    auto *e = reinterpret_cast<xcb_sync_alarm_notify_event_t *>(WaitForEvent(a_.c, notify, 5s));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(I64(e->alarm_value), 0);
    free(e);
    int64_t next = I64(QueryAlarm(id).trigger.wait_value);
    EXPECT_GT(next, Query(a_.c, st) - 150);
    e = reinterpret_cast<xcb_sync_alarm_notify_event_t *>(WaitForEvent(a_.c, notify, 5s));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(I64(e->alarm_value), next);
    EXPECT_GE(I64(e->counter_value), next);
    free(e);
}

}  // namespace
}  // namespace tarn::test
