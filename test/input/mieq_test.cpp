// The event queue: order under load, motion compression, the drop rule
// with its messages, time smoothing, growth, and the master's copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input_fixture.h"

namespace tarn::test {
namespace {

struct Seen {
    int deviceid, type;
    uint32_t detail;
    Time time;
};
std::vector<Seen> seen;

void Record(InternalEvent *ev, DeviceIntPtr)
{
    seen.push_back(
        {ev->device_event.deviceid, ev->any.type, ev->device_event.detail.key, ev->any.time});
}

class MieqTest : public InputFixture {
  protected:
    void SetUp() override
    {
        TestPointerProc::Reset();
        InputFixture::SetUp();
        seen.clear();
        kbd = FindDevice("Tarn keyboard");
        mouse = FindDevice("Tarn mouse");
        ASSERT_NE(kbd, nullptr);
        ASSERT_NE(mouse, nullptr);
        for (DeviceIntPtr d : {kbd, mouse, inputInfo.pointer, inputInfo.keyboard}) {
            saved.push_back({d, d->public_.processInputProc});
            d->public_.processInputProc = Record;
        }
    }
    void TearDown() override
    {
        for (auto [d, proc] : saved)
            d->public_.processInputProc = proc;
        InputFixture::TearDown();
    }

    static InternalEvent Make(DeviceIntPtr dev, int type, uint32_t detail, Time time = 1000)
    {
        InternalEvent ev;
        init_device_event(&ev.device_event, dev, time);
        ev.device_event.type = type;
        ev.device_event.detail.key = detail;
        return ev;
    }
    void Enqueue(DeviceIntPtr dev, int type, uint32_t detail, Time time = 1000)
    {
        InternalEvent ev = Make(dev, type, detail, time);
        mieqEnqueue(dev, &ev);
    }

    DeviceIntPtr kbd = nullptr, mouse = nullptr;
    std::vector<std::pair<DeviceIntPtr, ProcessInputProc>> saved;
};

TEST_F(MieqTest, DrainKeepsOrderAndGivesMastersTheirCopies)
{
    ASSERT_EQ(mieqQueueSize(), 512u);
    for (uint32_t i = 0; i < 300; i++)
        Enqueue(kbd, (i % 2) ? ET_KeyRelease : ET_KeyPress, 8 + i % 200);
    EXPECT_EQ(mieqNumEnqueued(), 300u);
    mieqProcessInputEvents();
    EXPECT_EQ(mieqNumEnqueued(), 0u);
    // Each event for the slave, then its copy for the master keyboard.
    ASSERT_EQ(seen.size(), 600u);
    for (size_t i = 0; i < 300; i++) {
        EXPECT_EQ(seen[2 * i].deviceid, kbd->id);
        EXPECT_EQ(seen[2 * i + 1].deviceid, inputInfo.keyboard->id);
        EXPECT_EQ(seen[2 * i].detail, 8 + i % 200);
        EXPECT_EQ(seen[2 * i + 1].detail, 8 + i % 200);
    }
    EXPECT_EQ(inputInfo.keyboard->lastSlave, kbd);
}

TEST_F(MieqTest, MasterSeesTheLogicalButton)
{
    mouse->button->map[1] = 3;
    InternalEvent ev = Make(mouse, ET_ButtonPress, 1);
    mieqProcessDeviceEvent(mouse, &ev, nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].detail, 1u);
    EXPECT_EQ(seen[1].detail, 3u);
    EXPECT_EQ(seen[1].deviceid, inputInfo.pointer->id);
    // A disabled device's event is dropped.
    ASSERT_TRUE(DisableDevice(mouse, FALSE));
    seen.clear();
    mieqProcessDeviceEvent(mouse, &ev, nullptr);
    EXPECT_TRUE(seen.empty());
}

TEST_F(MieqTest, ConsecutiveMotionOfOneDeviceCollapses)
{
    Enqueue(kbd, ET_KeyPress, 10);
    for (uint32_t i = 0; i < 10; i++)
        Enqueue(mouse, ET_Motion, i);
    EXPECT_EQ(mieqNumEnqueued(), 2u);
    Enqueue(kbd, ET_KeyRelease, 10);
    Enqueue(mouse, ET_Motion, 20);
    Enqueue(mouse, ET_Motion, 21);
    EXPECT_EQ(mieqNumEnqueued(), 4u);
    mieqProcessInputEvents();
    std::vector<uint32_t> slaveDetails;
    for (const Seen &s : seen)
        if (s.deviceid != inputInfo.pointer->id && s.deviceid != inputInfo.keyboard->id)
            slaveDetails.push_back(s.detail);
    EXPECT_EQ(slaveDetails, (std::vector<uint32_t>{10, 9, 10, 21}));
}

TEST_F(MieqTest, SmallBackwardStepsInTimeAreSmoothedOver)
{
    Enqueue(kbd, ET_KeyPress, 10, 100000);
    Enqueue(kbd, ET_KeyRelease, 10, 95000);  // 5000 ms behind: takes the last time
    Enqueue(kbd, ET_KeyPress, 11, 80000);    // 20000 ms behind: keeps its own
    mieqProcessInputEvents();
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].time, 100000u);
    EXPECT_EQ(seen[2].time, 100000u);
    EXPECT_EQ(seen[4].time, 80000u);
}

TEST_F(MieqTest, OverflowDropsWithItsMessagesAndKeepsRoomForReleases)
{
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 447; i++)
        Enqueue(kbd, ET_KeyPress, 8 + i % 200);
    EXPECT_EQ(mieqNumEnqueued(), 447u);
    Enqueue(kbd, ET_KeyPress, 9);  // the last 64 slots are for releases
    EXPECT_EQ(mieqNumEnqueued(), 447u);
    Enqueue(kbd, ET_KeyRelease, 9);
    EXPECT_EQ(mieqNumEnqueued(), 448u);
    while (mieqNumEnqueued() < 511)
        Enqueue(kbd, ET_KeyRelease, 9);
    Enqueue(kbd, ET_KeyRelease, 9);  // full
    EXPECT_EQ(mieqNumEnqueued(), 511u);
    for (int i = 0; i < 248; i++)  // 250 drops in all
        Enqueue(kbd, ET_KeyPress, 9);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[mi] EQ overflowing.  Additional events will be discarded until existing "
                       "events are processed.\n"),
              std::string::npos);
    EXPECT_NE(err.find("[mi] mieq is *NOT* the cause.  It is a victim.\n"), std::string::npos);
    EXPECT_NE(err.find("[mi] EQ overflow continuing.  100 events have been dropped.\n"),
              std::string::npos);
    EXPECT_NE(err.find("[mi] EQ overflow continuing.  200 events have been dropped.\n"),
              std::string::npos);
    EXPECT_EQ(err.find("[mi] EQ overflow continuing.  250"), std::string::npos);

    testing::internal::CaptureStderr();
    mieqProcessInputEvents();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[mi] Increasing EQ size to 1024 to prevent dropped events.\n"),
              std::string::npos);
    EXPECT_NE(err.find("[mi] EQ processing has resumed after 250 dropped events.\n"),
              std::string::npos);
    EXPECT_EQ(mieqQueueSize(), 1024u);
    // Order survives the growth: 447 presses, then the releases.
    ASSERT_EQ(seen.size(), 2u * 511u);
    EXPECT_EQ(seen[0].detail, 8u);
    EXPECT_EQ(seen[2 * 446].detail, 8u + 446 % 200);
    EXPECT_EQ(seen[2 * 447].type, ET_KeyRelease);
}

TEST_F(MieqTest, QueueGrowsBeforeItFillsButNotBeyond4096)
{
    for (uint32_t i = 0; i < 400; i++)
        Enqueue(kbd, ET_KeyRelease, 9);
    testing::internal::CaptureStderr();
    mieqProcessInputEvents();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mieqQueueSize(), 1024u);
    EXPECT_TRUE(mieqGrowQueue(4096));
    EXPECT_FALSE(mieqGrowQueue(4096));
    for (uint32_t i = 0; i < 4000; i++)
        Enqueue(kbd, ET_KeyRelease, 9);
    seen.clear();
    testing::internal::CaptureStderr();
    mieqProcessInputEvents();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Increasing EQ size"), std::string::npos);
    EXPECT_EQ(mieqQueueSize(), 4096u);
    EXPECT_EQ(seen.size(), 8000u);
}

TEST_F(MieqTest, HandlersReplaceProcessingAndWarnWhenOverridden)
{
    static int handled = 0;
    handled = 0;
    mieqHandler h = [](int, InternalEvent *, DeviceIntPtr) { handled++; };
    mieqHandler h2 = [](int, InternalEvent *, DeviceIntPtr) {};
    mieqSetHandler(ET_KeyPress, h);
    InternalEvent ev = Make(kbd, ET_KeyPress, 20);
    mieqProcessDeviceEvent(kbd, &ev, nullptr);
    EXPECT_EQ(handled, 2);  // the slave's and the master's
    EXPECT_TRUE(seen.empty());
    testing::internal::CaptureStderr();
    mieqSetHandler(ET_KeyPress, h2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[mi] mieq: warning: overriding existing handler"), std::string::npos);
    mieqSetHandler(ET_KeyPress, nullptr);
}

}  // namespace
}  // namespace tarn::test
