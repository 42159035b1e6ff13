// The server's own SYNC counters: SERVERTIME, IDLETIME and one
// DEVICEIDLETIME per enabled device, as ListSystemCounters and xdpyinfo
// show them, their values as input comes and goes, and alarms on them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include <xcb/sync.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "shell.h"
#include "sync_clients.h"

namespace tarn::test {
namespace {

using namespace std::chrono_literals;

// The ids of the enabled devices, as the input extension reports them.
std::set<int> EnabledDevices(xcb_connection_t *c)
{
    std::set<int> out;
    free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 3), nullptr));
    auto *r = xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL),
                                              nullptr);
    if (!r)
        return out;
    for (auto it = xcb_input_xi_query_device_infos_iterator(r); it.rem;
         xcb_input_xi_device_info_next(&it))
        if (it.data->enabled)
            out.insert(it.data->deviceid);
    free(r);
    return out;
}

std::set<int> DeviceCounters(const std::vector<std::pair<xcb_sync_counter_t, std::string>> &list)
{
    std::set<int> out;
    for (auto &[id, name] : list)
        if (name.rfind("DEVICEIDLETIME ", 0) == 0)
            out.insert(std::stoi(name.substr(15)));
    return out;
}

using SystemCounterTest = SyncTest;

// The list runs from the newest counter to the oldest: the devices' counters
// (enabled after the extension made its own), then IDLETIME, SERVERTIME last.
TEST_F(SystemCounterTest, ListsServerTimeIdleTimeAndOneCounterPerEnabledDevice)
{
    auto list = SystemCounters(a_.c);
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[list.size() - 1].second, "SERVERTIME");
    EXPECT_EQ(list[list.size() - 2].second, "IDLETIME");
    std::set<int> devices = EnabledDevices(a_.c);
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(DeviceCounters(list), devices);
    EXPECT_EQ(list.size(), devices.size() + 2);
    for (size_t i = 0; i + 2 < list.size(); i++)
        EXPECT_EQ(list[i].second.rfind("DEVICEIDLETIME ", 0), 0u) << list[i].second;

    auto *r =
        xcb_sync_list_system_counters_reply(a_.c, xcb_sync_list_system_counters(a_.c), nullptr);
    ASSERT_NE(r, nullptr);
    for (auto it = xcb_sync_list_system_counters_counters_iterator(r); it.rem;
         xcb_sync_systemcounter_next(&it))
        EXPECT_EQ(I64(it.data->resolution), 4);
    free(r);

    // xdpyinfo reads the same list.
    std::string out = CommandOutput("xdpyinfo -display " + server_.displayName() + " -ext SYNC");
    EXPECT_NE(out.find("SERVERTIME"), std::string::npos) << out;
    EXPECT_NE(out.find("IDLETIME"), std::string::npos) << out;
    for (int id : devices)
        EXPECT_NE(out.find("DEVICEIDLETIME " + std::to_string(id)), std::string::npos) << out;
}

// A new master pair and its XTEST pair bring four counters; removing the
// master takes them off the list again.
TEST_F(SystemCounterTest, DeviceCountersFollowTheDevicesThatComeAndGo)
{
    const std::string xinput = "DISPLAY=" + server_.displayName() + " timeout 30 xinput";
    const std::set<int> before = DeviceCounters(SystemCounters(a_.c));
    ASSERT_EQ(std::system((xinput + " create-master extra").c_str()), 0);
    const std::set<int> devices = EnabledDevices(a_.c);
    const std::set<int> with = DeviceCounters(SystemCounters(a_.c));
    EXPECT_EQ(with, devices);
    EXPECT_EQ(with.size(), before.size() + 4);

    ASSERT_EQ(std::system((xinput + " remove-master \"extra pointer\"").c_str()), 0);
    EXPECT_EQ(DeviceCounters(SystemCounters(a_.c)), before);
    EXPECT_EQ(EnabledDevices(a_.c), before);
}

TEST_F(SystemCounterTest, IdleTimeGrowsAndDropsAfterAKeyPress)
{
    xcb_sync_counter_t idle = SystemCounter(a_.c, "IDLETIME");
    ASSERT_NE(idle, 0u);
    int64_t first = Query(a_.c, idle);
    std::this_thread::sleep_for(150ms);
    int64_t later = Query(a_.c, idle);
    EXPECT_GE(later - first, 100);

    xcb_test_fake_input(a_.c, XCB_KEY_PRESS, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(a_.c, XCB_KEY_RELEASE, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    int64_t after = Query(a_.c, idle);
    EXPECT_LT(after, 50);
    EXPECT_LT(after, later);

    // Some device's own idle time dropped with it; SERVERTIME never goes back.
    int64_t lowest = INT64_MAX;
    for (auto &[id, name] : SystemCounters(a_.c))
        if (name.rfind("DEVICEIDLETIME ", 0) == 0)
            lowest = std::min(lowest, Query(a_.c, id));
    EXPECT_LT(lowest, 50);
    xcb_sync_counter_t st = SystemCounter(a_.c, "SERVERTIME");
    int64_t t1 = Query(a_.c, st);
    int64_t t2 = Query(a_.c, st);
    EXPECT_LE(t1, t2);
}

// The server's counters are the server's: set, change and destroy are
// refused with Access, and the value stays the counter's own.
TEST_F(SystemCounterTest, ClientsCannotSetChangeOrDestroyThem)
{
    for (const char *name : {"SERVERTIME", "IDLETIME"}) {
        xcb_sync_counter_t id = SystemCounter(a_.c, name);
        ASSERT_NE(id, 0u);
        uint32_t bad = 0;
        EXPECT_EQ(ErrorOf(a_.c, xcb_sync_set_counter_checked(a_.c, id, V64(5)), &bad), XCB_ACCESS);
        EXPECT_EQ(bad, id);
        EXPECT_EQ(ErrorOf(a_.c, xcb_sync_change_counter_checked(a_.c, id, V64(5))), XCB_ACCESS);
        EXPECT_EQ(ErrorOf(a_.c, xcb_sync_destroy_counter_checked(a_.c, id)), XCB_ACCESS);
        EXPECT_NE(SystemCounter(a_.c, name), 0u);
    }
}

xcb_sync_alarm_t IdleAlarm(xcb_connection_t *c, xcb_sync_counter_t counter, int64_t at,
                           xcb_sync_testtype_t test)
{
    xcb_sync_alarm_t id = xcb_generate_id(c);
    xcb_sync_create_alarm_value_list_t v{};
    v.counter = counter;
    v.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
    v.value = V64(at);
    v.testType = test;
    v.delta = V64(0);
    v.events = 1;
    xcb_sync_create_alarm_aux(c, id,
                              XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE |
                                  XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS,
                              &v);
    return id;
}

// A positive transition at 200 ms fires once the server has been idle that
// long, and only once while it stays idle; after a key press the idle time
// passes 200 again and the alarm fires again.
TEST_F(SystemCounterTest, IdleAlarmFiresOnceAfterTheIdlePeriod)
{
    xcb_sync_counter_t idle = SystemCounter(a_.c, "IDLETIME");
    xcb_test_fake_input(a_.c, XCB_KEY_PRESS, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(a_.c, XCB_KEY_RELEASE, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    const auto pressed = std::chrono::steady_clock::now();
    xcb_sync_alarm_t alarm = IdleAlarm(a_.c, idle, 200, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION);
    xcb_flush(a_.c);

    const uint8_t notify = event_ + XCB_SYNC_ALARM_NOTIFY;
    auto *e = reinterpret_cast<xcb_sync_alarm_notify_event_t *>(WaitForEvent(a_.c, notify, 10s));
    ASSERT_NE(e, nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, 190ms);
    EXPECT_EQ(e->alarm, alarm);
    EXPECT_EQ(I64(e->alarm_value), 200);
    EXPECT_GE(I64(e->counter_value), 200);
    EXPECT_EQ(e->state, XCB_SYNC_ALARMSTATE_ACTIVE);
    free(e);

    // Still idle: no second event.
    e = reinterpret_cast<xcb_sync_alarm_notify_event_t *>(WaitForEvent(a_.c, notify, 500ms));
    EXPECT_EQ(e, nullptr);
    free(e);

    // Input, then idleness again: it fires again.
    xcb_test_fake_input(a_.c, XCB_KEY_PRESS, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(a_.c, XCB_KEY_RELEASE, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(a_.c);
    e = reinterpret_cast<xcb_sync_alarm_notify_event_t *>(WaitForEvent(a_.c, notify, 10s));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(I64(e->alarm_value), 200);
    free(e);
}

// A negative transition at 300 ms on an idle server fires at the next input.
TEST_F(SystemCounterTest, IdleNegativeTransitionFiresOnInput)
{
    xcb_sync_counter_t idle = SystemCounter(a_.c, "IDLETIME");
    std::this_thread::sleep_for(400ms);
    ASSERT_GT(Query(a_.c, idle), 300);
    IdleAlarm(a_.c, idle, 300, XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION);
    const uint8_t notify = event_ + XCB_SYNC_ALARM_NOTIFY;
    EXPECT_TRUE(EventsOfType(a_.c, notify).empty());

    xcb_test_fake_input(a_.c, XCB_KEY_PRESS, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(a_.c, XCB_KEY_RELEASE, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(a_.c);
    auto *e = reinterpret_cast<xcb_sync_alarm_notify_event_t *>(WaitForEvent(a_.c, notify, 10s));
    ASSERT_NE(e, nullptr);
    EXPECT_LE(I64(e->counter_value), 300);
    free(e);
}

// An Await on SERVERTIME a little ahead releases the client once the time
// comes, with no input or other client to wake the server.
TEST_F(SystemCounterTest, AwaitOnServerTimeReleasesWhenTheTimeComes)
{
    xcb_sync_counter_t st = SystemCounter(a_.c, "SERVERTIME");
    int64_t now = Query(a_.c, st);
    xcb_sync_waitcondition_t cond{};
    cond.trigger.counter = st;
    cond.trigger.wait_type = XCB_SYNC_VALUETYPE_ABSOLUTE;
    cond.trigger.wait_value = V64(now + 250);
    cond.trigger.test_type = XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON;
    cond.event_threshold = V64(0);
    const auto start = std::chrono::steady_clock::now();
    xcb_sync_await(a_.c, 1, &cond);
    EXPECT_FALSE(AnswersWithin(a_.c, 100ms));
    EXPECT_TRUE(AnswersWithin(a_.c, kPatience));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 240ms);
    auto events = Collected(a_.c, event_ + XCB_SYNC_COUNTER_NOTIFY);
    ASSERT_EQ(events.size(), 1u);
    auto *cn = reinterpret_cast<const xcb_sync_counter_notify_event_t *>(events[0].data());
    EXPECT_EQ(cn->counter, st);
    EXPECT_GE(I64(cn->counter_value), now + 250);
    EXPECT_EQ(cn->destroyed, 0);
}

}  // namespace
}  // namespace tarn::test
