// The smart scheduler's choice, the error packet, the server grab and the
// server's current time, on client records without connections.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <X11/Xproto.h>

#include "dixstruct.h"
#include "input.h"
#include "os.h"

namespace {

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 8; i++) {
            recs[i] = ClientRec{};
            recs[i].index = (short)i;
        }
        for (int &v : SmartLastIndex)
            v = 0;
        SmartLastClient = nullptr;
        SmartScheduleInterval = 5;
        SmartScheduleMaxSlice = 15;
        SmartScheduleSlice = 5;
        SmartScheduleLatencyLimited = 0;
        SmartScheduleTime = 0;
    }
    void TearDown() override
    {
        for (int i = 1; i < 8; i++)
            clients[i] = nullptr;
        SmartLastClient = nullptr;
        SmartScheduleLatencyLimited = 0;
    }
    ClientPtr Ready(int index, int smartPriority = 0)
    {
        recs[index].smart_priority = (signed char)smartPriority;
        clients[index] = &recs[index];
        return &recs[index];
    }
    int Choose(std::vector<int> ready)
    {
        return SmartScheduleClient(ready.data(), (int)ready.size());
    }
    ClientRec recs[8];
};

TEST_F(SchedulerTest, EqualPrioritiesAlternate)
{
    Ready(1);
    Ready(2);
    std::vector<int> chosen;
    for (int i = 0; i < 4; i++)
        chosen.push_back(Choose({1, 2}));
    EXPECT_EQ(chosen, (std::vector<int>{2, 1, 2, 1}));
}

TEST_F(SchedulerTest, ChoiceTable)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> ready;  // index, dynamic priority
        int lastAtZero;                          // SmartLastIndex for priority 0
        int expected;
    };
    const Case cases[] = {
        {"higher dynamic priority wins", {{1, -1}, {2, 0}, {3, -3}}, 0, 2},
        {"equal priority: larger round-robin distance", {{1, 0}, {3, 0}}, 2, 1},
        {"distance wraps modulo 256", {{5, 0}, {6, 0}}, 6, 5},
        {"the first candidate is taken at the lowest priority", {{4, -20}}, 0, 4},
    };
    for (const Case &c : cases) {
        SetUp();
        std::vector<int> ready;
        for (auto [index, prio] : c.ready) {
            Ready(index, prio);
            ready.push_back(index);
        }
        SmartLastIndex[20] = c.lastAtZero;
        EXPECT_EQ(Choose(ready), c.expected) << c.what;
        TearDown();
    }
}

TEST_F(SchedulerTest, ChosenClientIsRememberedPerPriority)
{
    ClientPtr a = Ready(3, -2);
    a->smart_check_tick = 35;  // considered recently: not praised
    SmartScheduleTime = 40;
    EXPECT_EQ(Choose({3}), 3);
    EXPECT_EQ(SmartLastIndex[18], 3);
    EXPECT_EQ(SmartLastClient, a);
    EXPECT_EQ(a->smart_start_tick, 40);
    EXPECT_EQ(a->smart_check_tick, 40);

    // Chosen again: the start tick stays.
    SmartScheduleTime = 45;
    Choose({3});
    EXPECT_EQ(a->smart_start_tick, 40);
    EXPECT_EQ(a->smart_check_tick, 45);
}

TEST_F(SchedulerTest, IdleClientIsPraisedUpToZero)
{
    ClientPtr a = Ready(1, -2);
    ClientPtr b = Ready(2, 0);
    a->smart_check_tick = b->smart_check_tick = 0;
    SmartScheduleTime = 9;  // less than two slices since last considered
    Choose({1, 2});
    EXPECT_EQ(a->smart_priority, -2);
    SmartScheduleTime = 19;  // two slices (10 ms) since tick 9
    Choose({1, 2});
    EXPECT_EQ(a->smart_priority, -1);
    SmartScheduleTime = 29;
    Choose({1, 2});
    EXPECT_EQ(a->smart_priority, 0);
    SmartScheduleTime = 39;
    Choose({1, 2});
    EXPECT_EQ(a->smart_priority, 0);  // never above 0
    EXPECT_EQ(b->smart_priority, 0);
}

TEST_F(SchedulerTest, LoneBusyClientEarnsLongerSlices)
{
    Ready(1);
    Ready(2);
    SmartScheduleTime = 0;
    Choose({1});
    std::vector<long> slices;
    for (long t : {500L, 1001L, 1100L, 1200L, 1300L}) {
        SmartScheduleTime = t;
        Choose({1});
        slices.push_back(SmartScheduleSlice);
    }
    EXPECT_EQ(slices, (std::vector<long>{5, 10, 15, 15, 15}));

    // Competition returns the slice to the interval.
    SmartScheduleTime = 1400;
    Choose({1, 2});
    EXPECT_EQ(SmartScheduleSlice, 5);

    // So does limited latency, even for a lone client.
    SmartScheduleSlice = 15;
    EnableLimitedSchedulingLatency();
    EXPECT_EQ(SmartScheduleSlice, 5);
    SmartScheduleSlice = 10;
    Choose({1});
    EXPECT_EQ(SmartScheduleSlice, 5);
    DisableLimitedSchedulingLatency();
    DisableLimitedSchedulingLatency();  // not below zero
    EXPECT_EQ(SmartScheduleLatencyLimited, 0);
}

// ---- error packet ----------------------------------------------------------------------

std::vector<xError> written;
void CaptureEvents(CallbackListPtr *, void *, void *callData)
{
    auto *info = static_cast<EventInfoRec *>(callData);
    for (int i = 0; i < info->count; i++) {
        xError e;
        memcpy(&e, &info->events[i], sizeof(e));
        written.push_back(e);
    }
}

class ErrorPacketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        written.clear();
        ASSERT_TRUE(AddCallback(&EventCallback, CaptureEvents, nullptr));
    }
    void TearDown() override { DeleteCallbackManager(); }
};

TEST_F(ErrorPacketTest, PacketLayout)
{
    ClientRec client{};
    client.index = 3;
    client.sequence = 0x12345;
    SendErrorToClient(&client, 140, 7, 0xdeadbeef, BadValue);
    ASSERT_EQ(written.size(), 1u);
    const xError &e = written[0];
    EXPECT_EQ(e.type, X_Error);
    EXPECT_EQ(e.errorCode, BadValue);
    EXPECT_EQ(e.sequenceNumber, 0x2345);
    EXPECT_EQ(e.resourceID, 0xdeadbeefu);
    EXPECT_EQ(e.minorCode, 7);
    EXPECT_EQ(e.majorCode, 140);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&e);
    for (size_t i = 11; i < sizeof(xError); i++)
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(ErrorPacketTest, NothingForServerOrGoneClients)
{
    ClientRec gone{};
    gone.clientGone = TRUE;
    SendErrorToClient(&gone, 1, 0, 0, BadRequest);
    SendErrorToClient(nullptr, 1, 0, 0, BadRequest);
    ClientRec server{};
    ClientPtr saved = serverClient;
    serverClient = &server;
    SendErrorToClient(&server, 1, 0, 0, BadRequest);
    serverClient = saved;
    EXPECT_TRUE(written.empty());
}

// ---- server grab ---------------------------------------------------------------------

class GrabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i : {1, 3, 40, 70}) {
            recs[i] = ClientRec{};
            recs[i].index = (short)i;
            recs[i].req_len = 1;
            clients[i] = &recs[i];
        }
    }
    void TearDown() override
    {
        for (int i : {1, 3, 40, 70})
            clients[i] = nullptr;
        grabState = SERVER_GRAB_NONE;
        grabClient = nullptr;
        for (CARD32 &w : grabWaiters)
            w = 0;
    }
    ClientRec recs[71];
};

TEST_F(GrabTest, WaitersWakeOneAtATimeHighestGroupFirst)
{
    ClientPtr holder = &recs[1];
    ASSERT_EQ(ProcGrabServer(holder), Success);
    EXPECT_EQ(grabState, SERVER_GRAB_PENDING);
    EXPECT_EQ(grabClient, holder);

    for (int i : {3, 40, 70}) {
        recs[i].sequence = 10;
        EXPECT_EQ(ProcGrabServer(&recs[i]), Success);
        EXPECT_EQ(recs[i].sequence, 9);  // the request will be read again
        EXPECT_EQ(recs[i].ignoreCount, 1);
    }
    // The holder renews its grab without waiting.
    EXPECT_EQ(ProcGrabServer(holder), Success);
    EXPECT_EQ(holder->ignoreCount, 0);

    UngrabServer(holder);
    EXPECT_EQ(grabState, SERVER_GRAB_NONE);
    EXPECT_EQ(recs[70].ignoreCount, 0);
    EXPECT_EQ(recs[40].ignoreCount, 1);
    EXPECT_EQ(recs[3].ignoreCount, 1);

    UngrabServer(holder);
    EXPECT_EQ(recs[40].ignoreCount, 0);
    EXPECT_EQ(recs[3].ignoreCount, 1);
    UngrabServer(holder);
    EXPECT_EQ(recs[3].ignoreCount, 0);
}

TEST_F(GrabTest, LengthIsChecked)
{
    recs[1].req_len = 2;
    EXPECT_EQ(ProcGrabServer(&recs[1]), BadLength);
    EXPECT_EQ(ProcUngrabServer(&recs[1]), BadLength);
    EXPECT_EQ(grabState, SERVER_GRAB_NONE);
    recs[1].req_len = 1;
    ASSERT_EQ(ProcGrabServer(&recs[1]), Success);
    EXPECT_EQ(ProcUngrabServer(&recs[1]), Success);
    EXPECT_EQ(grabState, SERVER_GRAB_NONE);
}

std::vector<int> grabStates;
void RecordGrab(CallbackListPtr *, void *, void *callData)
{
    grabStates.push_back(static_cast<ServerGrabInfoRec *>(callData)->grabstate);
}

TEST_F(GrabTest, GrabCallbackSeesGrabAndUngrab)
{
    grabStates.clear();
    AddCallback(&ServerGrabCallback, RecordGrab, nullptr);
    ProcGrabServer(&recs[1]);
    ProcUngrabServer(&recs[1]);
    EXPECT_EQ(grabStates, (std::vector<int>{SERVER_GRABBED, SERVER_UNGRABBED}));
    DeleteCallbackManager();
}

// ---- server time ----------------------------------------------------------------------

TEST(CurrentTimeTest, MonthsAdvanceWhenTheClockWraps)
{
    int same[2] = {0, 0};
    SetInputCheck(&same[0], &same[1]);
    currentTime = {4, 0xFFFFFFFFu};
    UpdateCurrentTimeIf();
    EXPECT_EQ(currentTime.months, 5u);
    EXPECT_NE(currentTime.milliseconds, 0xFFFFFFFFu);

    // Without a wrap the month stays and the time only moves forward.
    currentTime = {4, 0};
    UpdateCurrentTime();
    EXPECT_EQ(currentTime.months, 4u);
    CARD32 ms = currentTime.milliseconds;
    UpdateCurrentTime();
    EXPECT_GE(currentTime.milliseconds, ms);
    SetInputCheck(nullptr, nullptr);
}

}  // namespace
