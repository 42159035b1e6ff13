// XTEST inside one process: the input-extension form of FakeInput (with
// the input extension's event and error codes as it would assign them),
// its valuator chains and their errors, a master without its XTEST device,
// the "XTEST Device" property, the XTEST pair of a new master pair, and the
// client sleep queue's order of waking.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/XIproto.h>
#include <X11/extensions/xtestproto.h>

#include "../input/input_fixture.h"
#include "atom.h"
#include "extension.h"
#include "extinit.h"
#include "extnsionst.h"
#include "exglobals.h"
#include "xtest.h"

namespace tarn::test {
namespace {

// The input extension's codes as it would assign them from event base 80
// and error base 150.
constexpr int kEventBase = 80, kErrorBase = 150;

class XTestUnitTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        XTestExtensionInit();
        ExtensionEntry *ext = CheckExtension("XTEST");
        ASSERT_NE(ext, nullptr);
        major_ = (uint8_t)ext->base;
        saved_ = {DeviceValuator,    DeviceKeyPress,      DeviceKeyRelease,
                  DeviceButtonPress, DeviceButtonRelease, DeviceMotionNotify,
                  ProximityIn,       ProximityOut,        BadDevice};
        DeviceValuator = kEventBase + XI_DeviceValuator;
        DeviceKeyPress = kEventBase + XI_DeviceKeyPress;
        DeviceKeyRelease = kEventBase + XI_DeviceKeyRelease;
        DeviceButtonPress = kEventBase + XI_DeviceButtonPress;
        DeviceButtonRelease = kEventBase + XI_DeviceButtonRelease;
        DeviceMotionNotify = kEventBase + XI_DeviceMotionNotify;
        ProximityIn = kEventBase + XI_ProximityIn;
        ProximityOut = kEventBase + XI_ProximityOut;
        BadDevice = kErrorBase + XI_BadDevice;

        client_ = ClientRec{};
        client_.index = 1;
        client_.clientAsMask = (Mask)1 << CLIENTOFFSET;
        client_.closeDownMode = DestroyAll;
        client_.clientState = ClientStateRunning;
        clients[1] = &client_;
        currentMaxClients = 2;
        ASSERT_TRUE(InitClientResources(&client_));
    }
    void TearDown() override
    {
        FreeClientResources(&client_);
        clients[1] = nullptr;
        currentMaxClients = 1;
        int *codes[] = {&DeviceValuator,    &DeviceKeyPress,      &DeviceKeyRelease,
                        &DeviceButtonPress, &DeviceButtonRelease, &DeviceMotionNotify,
                        &ProximityIn,       &ProximityOut,        &BadDevice};
        for (size_t i = 0; i < saved_.size(); i++)
            *codes[i] = saved_[i];
        CloseDownExtensions();
        InputFixture::TearDown();
    }

    // A device event of the input extension's form.
    static xEvent DeviceEvent(int xitype, int detail, int deviceid)
    {
        xEvent ev;
        memset(&ev, 0, sizeof ev);
        ev.u.u.type = (BYTE)(kEventBase + xitype);
        ev.u.u.detail = (BYTE)detail;
        reinterpret_cast<uint8_t *>(&ev)[31] = (uint8_t)deviceid;
        return ev;
    }
    static xEvent Valuators(int first, std::vector<int> values, int deviceid)
    {
        xEvent ev;
        memset(&ev, 0, sizeof ev);
        auto *dv = reinterpret_cast<deviceValuator *>(&ev);
        dv->type = (BYTE)(kEventBase + XI_DeviceValuator);
        dv->deviceid = (CARD8)deviceid;
        dv->first_valuator = (CARD8)first;
        dv->num_valuators = (CARD8)values.size();
        INT32 *slots[] = {&dv->valuator0, &dv->valuator1, &dv->valuator2,
                          &dv->valuator3, &dv->valuator4, &dv->valuator5};
        for (size_t i = 0; i < values.size() && i < 6; i++)
            *slots[i] = values[i];
        return ev;
    }
    static xEvent CoreEvent(int type, int detail, int x = 0, int y = 0)
    {
        xEvent ev;
        memset(&ev, 0, sizeof ev);
        ev.u.u.type = (BYTE)type;
        ev.u.u.detail = (BYTE)detail;
        ev.u.keyButtonPointer.rootX = (INT16)x;
        ev.u.keyButtonPointer.rootY = (INT16)y;
        return ev;
    }

    // Runs one FakeInput of these events as the test client; the status,
    // with the error value in client_.errorValue.
    int FakeInput(const std::vector<xEvent> &events)
    {
        request_.assign(sizeof(xReq) + events.size() * sizeof(xEvent), 0);
        auto *req = reinterpret_cast<xReq *>(request_.data());
        req->reqType = major_;
        req->data = X_XTestFakeInput;
        req->length = (CARD16)(request_.size() / 4);
        memcpy(request_.data() + sizeof(xReq), events.data(), events.size() * sizeof(xEvent));
        client_.requestBuffer = request_.data();
        client_.req_len = (CARD32)(request_.size() / 4);
        client_.majorOp = major_;
        client_.minorOp = X_XTestFakeInput;
        client_.errorValue = 0;
        return ProcVector[major_](&client_);
    }

    uint8_t major_ = 0;
    std::vector<int> saved_;
    ClientRec client_;
    std::vector<uint8_t> request_;
};

TEST_F(XTestUnitTest, DeviceMotionSetsTheAxesOfItsValuatorChain)
{
    TestPointerProc::Reset();
    TestPointerProc::numAxes = 6;
    DeviceIntPtr dev = AddTestPointer("six axes");
    ASSERT_NE(dev, nullptr);
    AttachDevice(nullptr, dev, inputInfo.pointer);
    const int id = dev->id;

    // Axes 0-1 then 2-4: five axes set at once, absolutely.
    ASSERT_EQ(FakeInput({DeviceEvent(XI_DeviceMotionNotify, 0, id), Valuators(0, {10, 20}, id),
                         Valuators(2, {300, 400, 500}, id)}),
              Success);
    EXPECT_EQ(dev->valuator->axisVal[0], 10);
    EXPECT_EQ(dev->valuator->axisVal[1], 20);
    EXPECT_EQ(dev->valuator->axisVal[2], 300);
    EXPECT_EQ(dev->valuator->axisVal[3], 400);
    EXPECT_EQ(dev->valuator->axisVal[4], 500);
    // Detail 1: relative to where the axes are.
    ASSERT_EQ(FakeInput({DeviceEvent(XI_DeviceMotionNotify, 1, id), Valuators(3, {5, -7}, id)}),
              Success);
    EXPECT_EQ(dev->valuator->axisVal[3], 405);
    EXPECT_EQ(dev->valuator->axisVal[4], 493);
    EXPECT_EQ(dev->valuator->axisVal[2], 300);

    const struct {
        const char *what;
        std::vector<xEvent> events;
        int status;
        XID value;
    } cases[] = {
        {"a gap in the chain: the second starts at 3",
         {DeviceEvent(XI_DeviceMotionNotify, 0, id), Valuators(0, {1, 2}, id),
          Valuators(3, {3, 4, 5}, id)},
         BadValue,
         3},
        {"motion without valuators", {DeviceEvent(XI_DeviceMotionNotify, 0, id)}, BadLength, 0},
        {"first valuator beyond the axes",
         {DeviceEvent(XI_DeviceMotionNotify, 0, id), Valuators(7, {1}, id)},
         BadValue,
         XID(kEventBase + XI_DeviceMotionNotify)},
        {"more axes than the device has",
         {DeviceEvent(XI_DeviceMotionNotify, 0, id), Valuators(4, {1, 2, 3}, id)},
         BadValue,
         3},
        {"a valuator event of no axes",
         {DeviceEvent(XI_DeviceMotionNotify, 0, id), Valuators(0, {}, id)},
         BadValue,
         0},
        {"a following event that is not a valuator event",
         {DeviceEvent(XI_DeviceMotionNotify, 0, id), DeviceEvent(XI_DeviceButtonPress, 1, id)},
         BadValue,
         XID(kEventBase + XI_DeviceButtonPress)},
        {"a key event to a device without keys",
         {DeviceEvent(XI_DeviceKeyPress, 38, id)},
         BadValue,
         XID(kEventBase + XI_DeviceKeyPress)},
        {"proximity without a proximity class",
         {DeviceEvent(XI_ProximityIn, 0, id)},
         BadValue,
         XID(kEventBase + XI_ProximityIn)},
        {"a focus event is not injected",
         {DeviceEvent(XI_DeviceFocusIn, 0, id)},
         BadValue,
         XID(kEventBase + XI_DeviceFocusIn)},
        {"a button above the device's seven",
         {DeviceEvent(XI_DeviceButtonPress, 8, id)},
         BadValue,
         8},
        {"a device that does not exist",
         {DeviceEvent(XI_DeviceButtonPress, 1, 77)},
         kErrorBase + XI_BadDevice,
         77},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        EXPECT_EQ(FakeInput(cs.events), cs.status);
        EXPECT_EQ(client_.errorValue, cs.value);
    }
    // Nothing of the refused requests reached the axes.
    EXPECT_EQ(dev->valuator->axisVal[0], 10);
    EXPECT_EQ(dev->valuator->axisVal[3], 405);
    EXPECT_EQ(dev->valuator->axisVal[4], 493);

    // Valuators after a key event on a keyboard without a valuator class.
    EXPECT_EQ(FakeInput({DeviceEvent(XI_DeviceKeyPress, 38, xtestkeyboard->id),
                         Valuators(0, {1}, xtestkeyboard->id)}),
              BadValue);
    EXPECT_EQ(client_.errorValue, 0u);
    // The device's own button range is checked after the form.
    ASSERT_EQ(FakeInput({DeviceEvent(XI_DeviceButtonPress, 7, id)}), Success);
    EXPECT_TRUE(button_is_down(dev, 7, STATE_PROCESSED));
    ASSERT_EQ(FakeInput({DeviceEvent(XI_DeviceButtonRelease, 7, id)}), Success);
    EXPECT_FALSE(button_is_down(dev, 7, STATE_PROCESSED));
}

TEST_F(XTestUnitTest, CoreInjectionNeedsTheMastersXTestDevice)
{
    ASSERT_EQ(FakeInput({CoreEvent(MotionNotify, 0, 10, 20)}), Success);
    int x = -1, y = -1;
    GetSpritePosition(inputInfo.pointer, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 20));

    ASSERT_TRUE(DisableDevice(xtestpointer, FALSE));
    EXPECT_EQ(FakeInput({CoreEvent(MotionNotify, 0, 30, 5)}), BadAccess);
    EXPECT_EQ(FakeInput({CoreEvent(ButtonPress, 1)}), BadAccess);
    GetSpritePosition(inputInfo.pointer, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 20));
    // The keyboard's own XTEST device still serves.
    EXPECT_EQ(FakeInput({CoreEvent(KeyPress, 38)}), Success);
    EXPECT_EQ(FakeInput({CoreEvent(KeyRelease, 38)}), Success);
}

TEST_F(XTestUnitTest, TheXTestDevicePropertyCannotBeChangedOrDeleted)
{
    Atom prop = MakeAtom("XTEST Device", 12, FALSE);
    ASSERT_NE(prop, None);
    for (DeviceIntPtr dev : {xtestpointer, xtestkeyboard}) {
        SCOPED_TRACE(dev->name);
        XIPropertyValuePtr value = nullptr;
        ASSERT_EQ(XIGetDeviceProperty(dev, prop, &value), Success);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->type, XA_INTEGER);
        EXPECT_EQ(value->format, 8);
        ASSERT_EQ(value->size, 1);
        EXPECT_EQ(*static_cast<CARD8 *>(value->data), 1);

        CARD8 zero = 0;
        EXPECT_EQ(
            XIChangeDeviceProperty(dev, prop, XA_INTEGER, 8, PropModeReplace, 1, &zero, FALSE),
            BadAccess);
        EXPECT_EQ(XIDeleteDeviceProperty(dev, prop, TRUE), BadAccess);
        ASSERT_EQ(XIGetDeviceProperty(dev, prop, &value), Success);
        EXPECT_EQ(*static_cast<CARD8 *>(value->data), 1);
        // Other properties pass the handler.
        Atom other = MakeAtom("xtest other", 11, TRUE);
        EXPECT_EQ(
            XIChangeDeviceProperty(dev, other, XA_INTEGER, 8, PropModeReplace, 1, &zero, FALSE),
            Success);
    }
    // The masters and other devices are no XTEST devices.
    EXPECT_FALSE(IsXTestDevice(inputInfo.pointer, nullptr));
    XIPropertyValuePtr value = nullptr;
    EXPECT_NE(XIGetDeviceProperty(inputInfo.pointer, prop, &value) == Success && value, true);
}

TEST_F(XTestUnitTest, ANewMasterPairGetsItsOwnXTestPair)
{
    DeviceIntPtr ptr = nullptr, kbd = nullptr;
    ASSERT_EQ(AllocDevicePair(serverClient, "Second", &ptr, &kbd, CorePointerProc, CoreKeyboardProc,
                              TRUE),
              Success);
    ASSERT_EQ(ActivateDevice(ptr, FALSE), Success);
    ASSERT_EQ(ActivateDevice(kbd, FALSE), Success);
    ASSERT_TRUE(EnableDevice(ptr, FALSE));
    ASSERT_TRUE(EnableDevice(kbd, FALSE));

    DeviceIntPtr xptr = nullptr, xkbd = nullptr;
    ASSERT_EQ(AllocXTestDevice(serverClient, "Second", &xptr, &xkbd, ptr, kbd), Success);
    EXPECT_STREQ(xptr->name, "Second XTEST pointer");
    EXPECT_STREQ(xkbd->name, "Second XTEST keyboard");
    EXPECT_TRUE(IsXTestDevice(xptr, ptr));
    EXPECT_TRUE(IsXTestDevice(xkbd, kbd));
    EXPECT_FALSE(IsXTestDevice(xptr, inputInfo.pointer));
    EXPECT_TRUE(IsXTestDevice(xptr, nullptr));
    EXPECT_FALSE(IsXTestDevice(ptr, nullptr));
    // Not yet enabled: the master has no XTEST device to inject through.
    EXPECT_EQ(GetXTestDevice(ptr), nullptr);
    ASSERT_EQ(ActivateDevice(xptr, FALSE), Success);
    ASSERT_EQ(ActivateDevice(xkbd, FALSE), Success);
    ASSERT_TRUE(EnableDevice(xptr, FALSE));
    ASSERT_TRUE(EnableDevice(xkbd, FALSE));
    AttachDevice(nullptr, xptr, ptr);
    AttachDevice(nullptr, xkbd, kbd);
    EXPECT_EQ(GetXTestDevice(ptr), xptr);
    EXPECT_EQ(GetXTestDevice(kbd), xkbd);
    EXPECT_EQ(GetXTestDevice(inputInfo.pointer), xtestpointer);
    Atom prop = MakeAtom("XTEST Device", 12, FALSE);
    CARD8 zero = 0;
    EXPECT_EQ(XIChangeDeviceProperty(xptr, prop, XA_INTEGER, 8, PropModeReplace, 1, &zero, FALSE),
              BadAccess);
}

std::vector<int> wokenOrder;
void RecordWake(ClientPtr client, void *closure)
{
    wokenOrder.push_back(client->index * 10 + (int)(intptr_t)closure);
}

// Sleepers wake in the order of their times, a sleeper behind those due at
// the same time; one whose time has not come bounds the wait; a client's
// close-down ends its sleep.
TEST_F(XTestUnitTest, SleepersWakeInTheOrderOfTheirTimes)
{
    // A generation of its own: the sleep resource type is made per generation.
    static unsigned long bump = 0;
    unsigned long savedGeneration = serverGeneration;
    serverGeneration += 1000 + (++bump);

    ClientRec second = ClientRec{};
    second.index = 2;
    second.clientAsMask = (Mask)2 << CLIENTOFFSET;
    second.closeDownMode = DestroyAll;
    second.clientState = ClientStateRunning;
    clients[2] = &second;
    currentMaxClients = 3;
    ASSERT_TRUE(InitClientResources(&second));

    UpdateCurrentTimeIf();
    TimeStamp past = currentTime;
    past.milliseconds -= 50;
    TimeStamp earlier = past;
    earlier.milliseconds -= 50;
    TimeStamp later = currentTime;
    later.milliseconds += 60000;

    wokenOrder.clear();
    ASSERT_TRUE(ClientSleepUntil(&client_, &past, RecordWake, (void *)1));
    ASSERT_TRUE(ClientSleepUntil(&second, &earlier, RecordWake, (void *)2));
    ASSERT_TRUE(ClientSleepUntil(&client_, &earlier, RecordWake, (void *)3));
    ASSERT_TRUE(ClientSleepUntil(&second, &later, RecordWake, (void *)4));
    EXPECT_EQ(client_.ignoreCount, 2);
    EXPECT_EQ(second.ignoreCount, 2);

    struct timeval tv = {1000, 0};
    struct timeval *wait = &tv;
    fd_set mask;
    FD_ZERO(&mask);
    BlockHandler(&wait, &mask);
    EXPECT_EQ(wokenOrder, (std::vector<int>{22, 13, 11}));
    // Woken clients are served at once.
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->tv_sec * 1000 + wait->tv_usec / 1000, 0);
    // The remaining sleeper bounds the next wait by its time, over 50 s.
    tv = {1000, 0};
    wait = &tv;
    BlockHandler(&wait, &mask);
    EXPECT_EQ(wokenOrder.size(), 3u);
    ASSERT_NE(wait, nullptr);
    long waitMs = wait->tv_sec * 1000 + wait->tv_usec / 1000;
    EXPECT_GT(waitMs, 50000);
    EXPECT_LE(waitMs, 60000);

    // The last sleeper's client closes: its notification runs once.
    wokenOrder.clear();
    FreeClientResources(&second);
    EXPECT_EQ(wokenOrder, (std::vector<int>{24}));
    WakeupHandler(0, &mask);  // no sleeper left: the handlers go
    clients[2] = nullptr;
    currentMaxClients = 2;
    serverGeneration = savedGeneration;
}

// A delay is added to the server time, into the next month when the
// milliseconds wrap, and cut to the longest delay.
TEST(FakeInputReviveTimeTest, AddsTheDelayUpToTheBound)
{
    const struct {
        TimeStamp now;
        CARD32 delay;
        TimeStamp revive;
    } cases[] = {
        {{3, 1000}, 1, {3, 1001}},
        {{3, 1000}, kMaxFakeInputDelay, {3, 1000 + kMaxFakeInputDelay}},
        {{3, 1000}, kMaxFakeInputDelay + 1, {3, 1000 + kMaxFakeInputDelay}},
        {{3, 1000}, 0xffffffff, {3, 1000 + kMaxFakeInputDelay}},
        {{3, 0xfffffff0}, 0x0f, {3, 0xffffffff}},
        {{3, 0xfffffff0}, 0x10, {4, 0}},
        {{0xffffffff, 0xffffffff}, 5, {0, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.now.months << ":" << c.now.milliseconds << " + " << c.delay);
        TimeStamp got = FakeInputReviveTime(c.now, c.delay);
        EXPECT_EQ(got.months, c.revive.months);
        EXPECT_EQ(got.milliseconds, c.revive.milliseconds);
    }
}

}  // namespace
}  // namespace tarn::test
