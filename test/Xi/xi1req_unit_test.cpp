// XInput 1 feedback and button-map handling in process, where the
// feedbacks' procedures can be watched: DeviceBell's volume, string,
// integer and LED feedback changes, and SetButtonMapping.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <X11/extensions/XI.h>
#include <X11/extensions/XIproto.h>

#include "../dix/wireclient.h"
#include "../input/input_fixture.h"
#include "extension.h"
#include "extinit.h"
#include "inpututils.h"
#include "xidispatch.h"
#include "xiext.h"

namespace tarn::test {
namespace {

struct Watch {
    static inline std::vector<int> volumes;
    static inline int integer = 0, stringCalls = 0;
    static inline LedCtrl led{};
    static void Bell(int percent, DeviceIntPtr, void *, int) { volumes.push_back(percent); }
    static void Integer(DeviceIntPtr, IntegerCtrl *c) { integer = c->integer_displayed; }
    static void String(DeviceIntPtr, StringCtrl *) { stringCalls++; }
    static void Led(DeviceIntPtr, LedCtrl *c) { led = *c; }
    static void Reset()
    {
        volumes.clear();
        integer = stringCalls = 0;
        led = {};
    }
};

class XI1UnitTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        CloseDownExtensions();
        XInputExtensionInit();
        ASSERT_NE(IReqCode, 0);
        Watch::Reset();
        TestPointerProc::Reset();
        dev_ = AddTestPointer("Feedback box");
        ASSERT_NE(dev_, nullptr);
        KeySym syms[] = {0x61, 0x62, 0x63};
        ASSERT_TRUE(InitBellFeedbackClassDeviceStruct(dev_, Watch::Bell, nullptr));
        ASSERT_TRUE(InitIntegerFeedbackClassDeviceStruct(dev_, Watch::Integer));
        ASSERT_TRUE(InitStringFeedbackClassDeviceStruct(dev_, Watch::String, 2, 3, syms));
        ASSERT_TRUE(InitLedFeedbackClassDeviceStruct(dev_, Watch::Led));
        dev_->bell->ctrl.percent = 40;
        Watch::Reset();  // the procedures ran once when the feedbacks were made
        dev_->leds->ctrl.led_mask = 0x0F;
    }
    void TearDown() override
    {
        RemoveDevice(dev_, TRUE);
        CloseDownExtensions();
        InputFixture::TearDown();
    }

    // Runs one request of the extension from a client of the server's
    // byte order and returns its status.
    int Run(std::vector<uint8_t> req)
    {
        req[0] = (uint8_t)IReqCode;
        uint16_t len = (uint16_t)(req.size() / 4);
        memcpy(&req[2], &len, 2);
        wc_.SetRequest(req);
        return ProcIDispatch(wc_.client());
    }
    std::vector<uint8_t> Bell(int feedbackClass, int id, int percent)
    {
        return {0,
                X_DeviceBell,
                0,
                0,
                (uint8_t)dev_->id,
                (uint8_t)id,
                (uint8_t)feedbackClass,
                (uint8_t)(int8_t)percent};
    }
    // A ChangeFeedbackControl request with the record's bytes after its
    // class and id.
    std::vector<uint8_t> Change(uint32_t mask, int cls, std::vector<uint8_t> rest)
    {
        std::vector<uint8_t> r = {0, X_ChangeFeedbackControl, 0, 0};
        r.resize(12, 0);
        memcpy(&r[4], &mask, 4);
        r[8] = (uint8_t)dev_->id;
        r[9] = 0;
        r.push_back((uint8_t)cls);
        r.push_back(0);
        r.insert(r.end(), rest.begin(), rest.end());
        return r;
    }
    static std::vector<uint8_t> Words(std::vector<uint32_t> w)
    {
        std::vector<uint8_t> b(w.size() * 4);
        memcpy(b.data(), w.data(), b.size());
        return b;
    }

    DeviceIntPtr dev_ = nullptr;
    WireClient wc_;
};

TEST_F(XI1UnitTest, DeviceBellScalesTheFeedbacksPercent)
{
    const struct {
        int percent, volume;
    } cases[] = {{50, 70}, {-50, 20}, {0, 40}, {100, 100}, {-100, 0}, {33, 60}, {-33, 27}};
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.percent);
        Watch::volumes.clear();
        ASSERT_EQ(Run(Bell(BellFeedbackClass, 0, cs.percent)), Success);
        EXPECT_EQ(Watch::volumes, std::vector<int>{cs.volume});
    }
    Watch::volumes.clear();
    EXPECT_EQ(Run(Bell(BellFeedbackClass, 0, 101)), BadValue);
    EXPECT_EQ(wc_.client()->errorValue, 101u);
    EXPECT_EQ(Run(Bell(BellFeedbackClass, 3, 10)), BadValue);
    EXPECT_EQ(wc_.client()->errorValue, 3u);
    // A keyboard feedback the device lacks.
    EXPECT_EQ(Run(Bell(KbdFeedbackClass, 0, 10)), BadValue);
    EXPECT_TRUE(Watch::volumes.empty());
}

TEST_F(XI1UnitTest, StringIntegerAndLedFeedbacks)
{
    // Integer: always shown.
    ASSERT_EQ(Run(Change(0, IntegerFeedbackClass, {8, 0, 0xFE, 0xFF, 0xFF, 0xFF})), Success);
    EXPECT_EQ(Watch::integer, -2);
    EXPECT_EQ(dev_->intfeed->ctrl.integer_displayed, -2);

    // String: at most max_symbols, each one supported.
    auto str = [&](std::vector<uint32_t> syms) {
        std::vector<uint8_t> rest = {0, 0, 0, 0, 0, 0};  // length, pad, num
        uint16_t n = (uint16_t)syms.size();
        memcpy(&rest[4], &n, 2);
        std::vector<uint8_t> w = Words(syms);
        rest.insert(rest.end(), w.begin(), w.end());
        return Change(0, StringFeedbackClass, rest);
    };
    EXPECT_EQ(Run(str({0x61, 0x62, 0x63})), BadValue);
    EXPECT_EQ(Run(str({0x61, 0x7a})), BadMatch);
    EXPECT_EQ(Watch::stringCalls, 0);
    ASSERT_EQ(Run(str({0x63, 0x61})), Success);
    EXPECT_EQ(Watch::stringCalls, 1);
    ASSERT_EQ(dev_->stringfeed->ctrl.num_symbols_displayed, 2);
    EXPECT_EQ(dev_->stringfeed->ctrl.symbols_displayed[0], 0x63u);
    EXPECT_EQ(dev_->stringfeed->ctrl.symbols_displayed[1], 0x61u);
    // A string record of the wrong length for its symbol count.
    std::vector<uint8_t> shortStr = str({0x61});
    shortStr[14 + 4] = 2;
    EXPECT_EQ(Run(shortStr), BadLength);

    // LED: cut to the supported LEDs; without DvLed nothing changes.
    auto led = [&](uint32_t mask, uint32_t values) {
        std::vector<uint8_t> rest = {0, 0};
        std::vector<uint8_t> w = Words({mask, values});
        rest.insert(rest.end(), w.begin(), w.end());
        return rest;
    };
    dev_->leds->ctrl.led_values = 0x01;
    ASSERT_EQ(Run(Change(0, LedFeedbackClass, led(0xFF, 0xF6))), Success);
    EXPECT_EQ(dev_->leds->ctrl.led_values, 0x01u);
    ASSERT_EQ(Run(Change(DvLed, LedFeedbackClass, led(0xF3, 0xF6))), Success);
    EXPECT_EQ(Watch::led.led_mask, 0x03u);
    EXPECT_EQ(Watch::led.led_values, 0x06u);
    EXPECT_EQ(dev_->leds->ctrl.led_values, 0x02u);
}

TEST_F(XI1UnitTest, SetButtonMapping)
{
    ClientPtr c = wc_.client();
    std::vector<BYTE> map = {3, 2, 1, 4, 5, 6, 7};
    EXPECT_EQ(SetButtonMapping(c, dev_, 6, map.data()), BadValue);
    EXPECT_EQ(c->errorValue, 6u);
    ASSERT_EQ(SetButtonMapping(c, dev_, 7, map.data()), Success);
    EXPECT_EQ(dev_->button->map[1], 3);
    EXPECT_EQ(dev_->button->map[3], 1);
    // A down button whose mapping changes makes it busy; nothing changes.
    set_button_down(dev_, 1, STATE_PROCESSED);
    std::vector<BYTE> other = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(SetButtonMapping(c, dev_, 7, other.data()), MappingBusy);
    EXPECT_EQ(dev_->button->map[1], 3);
    set_button_up(dev_, 1, STATE_PROCESSED);
}

}  // namespace
}  // namespace tarn::test
