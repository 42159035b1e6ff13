// XInput 1 selection, focus, mapping, control and feedback requests over
// a raw connection in both byte orders: replies with lists in the client's
// order, feedback changes with their checks, device-control changes and
// their announcement, and the requests' length checks.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <X11/extensions/XI.h>
#include <X11/extensions/XIproto.h>
#include <xcb/xinput.h>

#include "server.h"
#include "xi_devices.h"
#include "xi_wire_fixture.h"
#include "../setup/xclients.h"

namespace tarn::test {
namespace {

class XI1WireTest : public XIWireFixture {
  protected:
    void SetUp() override
    {
        XIWireFixture::SetUp();
        if (HasFatalFailure())
            return;
        lib_ = XcbConnect(server_.displayName());
        ASSERT_TRUE(lib_);
        auto ids = ListXIDevices(lib_.get());
        ASSERT_FALSE(ids.empty());
        mouse_ = (uint8_t)ids.at("Tarn mouse").device_id;
        kbd_ = (uint8_t)ids.at("Tarn keyboard").device_id;
        w_ = std::make_unique<ExtWire>(server_.display(), GetParam());
        ASSERT_TRUE(w_->ok());
        Ext e = Query(*w_);
        ASSERT_NE(e.op, 0);
        op_ = e.op;
        ev_ = e.event;
        er_ = e.error;
    }
    void TearDown() override
    {
        w_.reset();
        lib_.reset();
        XIWireFixture::TearDown();
    }

    WireWriter W() const { return w_->writer(); }
    uint32_t Class(int dev, int offset) const
    {
        return (uint32_t)dev << 8 | (uint32_t)(ev_ + offset);
    }

    // Sends a request and returns the next reply or error (events skipped
    // unless wanted).
    std::optional<Packet> Ask(const Bytes &req)
    {
        if (!w_->send(req))
            return std::nullopt;
        return NextAnswer(*w_);
    }
    // The error code of a request answered by an error, 0 for a reply or
    // for none (checked with a round trip).
    int ErrorOf(const Bytes &req, uint32_t *value = nullptr)
    {
        if (!w_->send(req))
            return -1;
        if (!w_->send(W().u8(43).u8(0).u16(1).take()))
            return -1;
        int code = 0;
        for (;;) {
            auto p = w_->read();
            if (!p)
                return -1;
            if (p->type == 0) {
                code = p->code;
                if (value)
                    *value = w_->u32At(*p, 4);
            } else if (p->type == 1 && p->sequence == w_->sequence()) {
                return code;
            }
        }
    }

    Packet Feedbacks(uint8_t dev)
    {
        auto p = Ask(W().u8(op_).u8(X_GetFeedbackControl).u16(2).u8(dev).u8(0).u16(0).take());
        EXPECT_TRUE(p && p->type == 1);
        return p ? *p : Packet{};
    }

    // ChangeFeedbackControl of the keyboard's feedback 0.
    Bytes KbdChange(uint32_t mask, int8_t click, int8_t percent, int16_t pitch = 0, uint8_t key = 0,
                    uint8_t mode = 0)
    {
        return W()
            .u8(op_)
            .u8(X_ChangeFeedbackControl)
            .u16(8)
            .u32(mask)
            .u8(kbd_)
            .u8(0)
            .u16(0)
            .u8(KbdFeedbackClass)
            .u8(0)
            .u16(20)
            .u8(key)
            .u8(mode)
            .u8((uint8_t)click)
            .u8((uint8_t)percent)
            .u16((uint16_t)pitch)
            .u16(0)
            .u32(0)
            .u32(0)
            .take();
    }
    Bytes PtrChange(uint32_t mask, int16_t num, int16_t denom, int16_t thresh)
    {
        return W()
            .u8(op_)
            .u8(X_ChangeFeedbackControl)
            .u16(6)
            .u32(mask)
            .u8(mouse_)
            .u8(0)
            .u16(0)
            .u8(PtrFeedbackClass)
            .u8(0)
            .u16(12)
            .u16(0)
            .u16((uint16_t)num)
            .u16((uint16_t)denom)
            .u16((uint16_t)thresh)
            .take();
    }

    Xcb lib_;
    std::unique_ptr<ExtWire> w_;
    uint8_t op_ = 0, ev_ = 0, er_ = 0, mouse_ = 0, kbd_ = 0;
};

TEST_P(XI1WireTest, RepliesWithListsInTheClientsOrder)
{
    ExtWire &w = *w_;
    const uint32_t root = w.root();
    ASSERT_EQ(ErrorOf(W().u8(op_)
                          .u8(X_SelectExtensionEvent)
                          .u16(5)
                          .u32(root)
                          .u16(2)
                          .u16(0)
                          .u32(Class(mouse_, 3))
                          .u32(Class(mouse_, 8))
                          .take()),
              0);
    auto p = Ask(W().u8(op_).u8(X_GetSelectedExtensionEvents).u16(2).u32(root).take());
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w.u16At(*p, 8), 3);   // this client
    EXPECT_EQ(w.u16At(*p, 10), 3);  // all clients
    ASSERT_EQ(p->bytes.size(), 32u + 24u);
    const uint32_t expect[] = {Class(mouse_, 8), Class(mouse_, 9), Class(mouse_, 3)};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(w.u32At(*p, 32 + 4 * i), expect[i % 3]) << i;

    ASSERT_EQ(ErrorOf(W().u8(op_)
                          .u8(X_ChangeDeviceDontPropagateList)
                          .u16(4)
                          .u32(root)
                          .u16(1)
                          .u8(AddToList)
                          .u8(0)
                          .u32(Class(mouse_, 3))
                          .take()),
              0);
    p = Ask(W().u8(op_).u8(X_GetDeviceDontPropagateList).u16(2).u32(root).take());
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w.u16At(*p, 8), 1);
    EXPECT_EQ(w.u32At(*p, 32), Class(mouse_, 3));
    // Deleting it empties the list.
    ASSERT_EQ(ErrorOf(W().u8(op_)
                          .u8(X_ChangeDeviceDontPropagateList)
                          .u16(4)
                          .u32(root)
                          .u16(1)
                          .u8(DeleteFromList)
                          .u8(0)
                          .u32(Class(mouse_, 3))
                          .take()),
              0);
    p = Ask(W().u8(op_).u8(X_GetDeviceDontPropagateList).u16(2).u32(root).take());
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w.u16At(*p, 8), 0);

    Packet f = Feedbacks(kbd_);
    EXPECT_EQ(w.u16At(f, 8), 1);
    ASSERT_EQ(f.bytes.size(), 32u + 52u);
    EXPECT_EQ(f.bytes[32], KbdFeedbackClass);
    EXPECT_EQ(w.u16At(f, 34), 52);
    EXPECT_EQ(w.u16At(f, 36), 400);  // pitch
    EXPECT_EQ(w.u16At(f, 38), 100);  // duration
    EXPECT_EQ(w.u32At(f, 44), 0u);   // led_values
    EXPECT_EQ(f.bytes[48], 1);       // global auto-repeat
    EXPECT_EQ(f.bytes[50], 50);      // bell percent

    p = Ask(W().u8(op_).u8(X_GetDeviceKeyMapping).u16(2).u8(kbd_).u8(38).u8(1).u8(0).take());
    ASSERT_TRUE(p && p->type == 1);
    int width = p->bytes[8];
    EXPECT_EQ(w.u32At(*p, 4), (uint32_t)width);
    EXPECT_EQ(w.u32At(*p, 32), 0x61u);
    EXPECT_EQ(w.u32At(*p, 36), 0x41u);

    p = Ask(
        W().u8(op_).u8(X_GetDeviceControl).u16(2).u16(DEVICE_RESOLUTION).u8(mouse_).u8(0).take());
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w.u16At(*p, 32), DEVICE_RESOLUTION);
    EXPECT_EQ(w.u16At(*p, 34), 8 + 2 * 12);
    EXPECT_EQ(w.u32At(*p, 36), 2u);
    EXPECT_EQ(w.u32At(*p, 4), (8u + 24u) / 4);

    ASSERT_EQ(ErrorOf(W().u8(op_)
                          .u8(X_SetDeviceFocus)
                          .u16(4)
                          .u32(root)
                          .u32(0)
                          .u8(RevertToParent)
                          .u8(kbd_)
                          .u16(0)
                          .take()),
              0);
    p = Ask(W().u8(op_).u8(X_GetDeviceFocus).u16(2).u8(kbd_).u8(0).u16(0).take());
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w.u32At(*p, 8), root);
    EXPECT_NE(w.u32At(*p, 12), 0u);
    EXPECT_EQ(p->bytes[16], RevertToParent);
}

// The replies with byte lists or a status only: the header in the client's
// order, the bytes as they are.
TEST_P(XI1WireTest, MappingAndGrabReplies)
{
    ExtWire &w = *w_;
    auto p = Ask(W().u8(op_).u8(X_GetDeviceButtonMapping).u16(2).u8(mouse_).u8(0).u16(0).take());
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(p->sequence, w.sequence());
    EXPECT_EQ(p->bytes[1], X_GetDeviceButtonMapping);
    int n = p->bytes[8];
    EXPECT_EQ(w.u32At(*p, 4), (uint32_t)(n + 3) / 4);
    ASSERT_GE(n, 3);
    EXPECT_EQ(p->bytes[32], 1);
    EXPECT_EQ(p->bytes[34], 3);

    p = Ask(W().u8(op_)
                .u8(X_SetDeviceButtonMapping)
                .u16(3)
                .u8(mouse_)
                .u8(3)
                .u16(0)
                .u8(3)
                .u8(2)
                .u8(1)
                .u8(0)
                .take());
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(p->bytes[8], MappingSuccess);
    EXPECT_EQ(w.u32At(*p, 4), 0u);

    p = Ask(W().u8(op_).u8(X_GetDeviceModifierMapping).u16(2).u8(kbd_).u8(0).u16(0).take());
    ASSERT_TRUE(p && p->type == 1);
    int k = p->bytes[8];
    ASSERT_GE(k, 1);
    EXPECT_EQ(w.u32At(*p, 4), (uint32_t)(2 * k));
    ASSERT_EQ(p->bytes.size(), 32u + 8u * (size_t)k);
    Bytes rows(p->bytes.begin() + 32, p->bytes.end());

    WireWriter set = W().u8(op_)
                         .u8(X_SetDeviceModifierMapping)
                         .u16(uint16_t(2 + 2 * k))
                         .u8(kbd_)
                         .u8((uint8_t)k)
                         .u16(0);
    for (uint8_t b : rows)
        set.u8(b);
    p = Ask(set.take());
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(p->bytes[1], X_SetDeviceModifierMapping);
    EXPECT_EQ(p->bytes[8], MappingSuccess);

    p = Ask(W().u8(op_)
                .u8(X_GrabDevice)
                .u16(5)
                .u32(w.root())
                .u32(0)
                .u16(0)
                .u8(1)
                .u8(1)
                .u8(0)
                .u8(mouse_)
                .u16(0)
                .take());
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(p->bytes[1], X_GrabDevice);
    EXPECT_EQ(p->bytes[8], GrabSuccess);
    EXPECT_EQ(p->sequence, w.sequence());
    EXPECT_TRUE(w.roundTrip());
}

// Feedback changes are made whole or not at all; each field's checks in a
// table, then the values read back.
TEST_P(XI1WireTest, FeedbackChanges)
{
    ExtWire &w = *w_;
    const struct {
        const char *what;
        Bytes req;
        int error;
        uint32_t value;
    } bad[] = {
        {"click 101 beside a valid percent", KbdChange(DvKeyClickPercent | DvPercent, 101, 30),
         BadValue, 101},
        {"percent -2", KbdChange(DvPercent, 0, -2), BadValue, (uint32_t)-2},
        {"pitch -5", KbdChange(DvPitch, 0, 0, -5), BadValue, (uint32_t)-5},
        {"key 7", KbdChange(DvKey | DvAutoRepeatMode, 0, 0, 0, 7, 0), BadValue, 7},
        {"key without mode", KbdChange(DvKey, 0, 0, 0, 38, 0), BadMatch, ~0u},
        {"auto-repeat mode 3", KbdChange(DvAutoRepeatMode, 0, 0, 0, 0, 3), BadValue, 3},
        {"denominator 0", PtrChange(DvAccelDenom, 0, 0, 0), BadValue, 0},
        {"numerator -3", PtrChange(DvAccelNum, -3, 0, 0), BadValue, (uint32_t)-3},
    };
    for (const auto &cs : bad) {
        SCOPED_TRACE(cs.what);
        uint32_t value = 0;
        EXPECT_EQ(ErrorOf(cs.req, &value), cs.error);
        if (cs.value != ~0u) {
            EXPECT_EQ(value, cs.value);
        }
    }
    Packet f = Feedbacks(kbd_);
    EXPECT_EQ(f.bytes.at(49), 0);   // click
    EXPECT_EQ(f.bytes.at(50), 50);  // percent
    EXPECT_EQ(w.u16At(f, 36), 400);

    ASSERT_EQ(ErrorOf(KbdChange(DvKeyClickPercent | DvPercent | DvPitch, 60, 30, 880)), 0);
    ASSERT_EQ(ErrorOf(KbdChange(DvKey | DvAutoRepeatMode, 0, 0, 0, 38, AutoRepeatModeOff)), 0);
    f = Feedbacks(kbd_);
    EXPECT_EQ(f.bytes.at(49), 60);
    EXPECT_EQ(f.bytes.at(50), 30);
    EXPECT_EQ(w.u16At(f, 36), 880);
    EXPECT_EQ(f.bytes.at(52 + 38 / 8) & (1 << (38 % 8)), 0);
    EXPECT_EQ(f.bytes.at(48), 1);  // the global auto-repeat stays on
    // -1 takes the default back.
    ASSERT_EQ(ErrorOf(KbdChange(DvPercent | DvPitch, 0, -1, -1)), 0);
    f = Feedbacks(kbd_);
    EXPECT_EQ(f.bytes.at(50), 50);
    EXPECT_EQ(w.u16At(f, 36), 400);

    ASSERT_EQ(ErrorOf(PtrChange(DvAccelNum | DvAccelDenom | DvThreshold, 3, 2, 5)), 0);
    Packet m = Feedbacks(mouse_);
    ASSERT_EQ(m.bytes.size(), 32u + 12u);
    EXPECT_EQ(m.bytes[32], PtrFeedbackClass);
    EXPECT_EQ(w.u16At(m, 38), 3);
    EXPECT_EQ(w.u16At(m, 40), 2);
    EXPECT_EQ(w.u16At(m, 42), 5);
    // A feedback class the device lacks, or an unknown id, is no match.
    EXPECT_EQ(ErrorOf(W().u8(op_)
                          .u8(X_ChangeFeedbackControl)
                          .u16(5)
                          .u32(0)
                          .u8(mouse_)
                          .u8(0)
                          .u16(0)
                          .u8(IntegerFeedbackClass)
                          .u8(0)
                          .u16(8)
                          .u32(7)
                          .take()),
              BadMatch);
    EXPECT_EQ(ErrorOf(W().u8(op_)
                          .u8(X_ChangeFeedbackControl)
                          .u16(5)
                          .u32(0)
                          .u8(mouse_)
                          .u8(0)
                          .u16(0)
                          .u8(9)
                          .u8(0)
                          .u16(8)
                          .u32(7)
                          .take()),
              BadMatch);
}

// A device-control change with another client's grab answers
// AlreadyGrabbed and is announced to presence selections first; the
// device layer refuses the changes themselves.
TEST_P(XI1WireTest, DeviceControlChanges)
{
    ExtWire &w = *w_;
    ASSERT_EQ(ErrorOf(W().u8(op_)
                          .u8(X_SelectExtensionEvent)
                          .u16(4)
                          .u32(w.root())
                          .u16(1)
                          .u16(0)
                          .u32(256u << 8)
                          .take()),
              0);
    auto resolution = [&] {
        return W()
            .u8(op_)
            .u8(X_ChangeDeviceControl)
            .u16(5)
            .u16(DEVICE_RESOLUTION)
            .u8(mouse_)
            .u8(0)
            .u16(DEVICE_RESOLUTION)
            .u16(12)
            .u8(0)
            .u8(1)
            .u16(0)
            .u32(1)
            .take();
    };
    auto *g = xcb_input_grab_device_reply(
        lib_.get(),
        xcb_input_grab_device(lib_.get(), w.root(), XCB_CURRENT_TIME, 0, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC, 0, mouse_, nullptr),
        nullptr);
    ASSERT_TRUE(g && g->status == XCB_GRAB_STATUS_SUCCESS);
    free(g);
    ASSERT_TRUE(w.send(resolution()));
    auto e = w.read();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->type, ev_ + 15);  // DevicePresenceNotify
    EXPECT_EQ(e->bytes[8], DeviceControlChanged);
    EXPECT_EQ(e->bytes[9], mouse_);
    EXPECT_EQ(w.u16At(*e, 10), DEVICE_RESOLUTION);
    auto r = w.read();
    ASSERT_TRUE(r && r->type == 1);
    EXPECT_EQ(r->bytes[8], AlreadyGrabbed);
    xcb_input_ungrab_device(lib_.get(), XCB_CURRENT_TIME, mouse_);
    free(xcb_get_input_focus_reply(lib_.get(), xcb_get_input_focus(lib_.get()), nullptr));

    EXPECT_EQ(ErrorOf(resolution()), BadMatch);
    const struct {
        const char *what;
        Bytes req;
        int error;
    } cases[] = {
        {"enable",
         W().u8(op_)
             .u8(X_ChangeDeviceControl)
             .u16(4)
             .u16(DEVICE_ENABLE)
             .u8(mouse_)
             .u8(0)
             .u16(DEVICE_ENABLE)
             .u16(8)
             .u8(0)
             .u8(0)
             .u16(0)
             .take(),
         BadMatch},
        {"enable with a longer record",
         W().u8(op_)
             .u8(X_ChangeDeviceControl)
             .u16(5)
             .u16(DEVICE_ENABLE)
             .u8(mouse_)
             .u8(0)
             .u16(DEVICE_ENABLE)
             .u16(12)
             .u32(0)
             .u32(0)
             .take(),
         BadLength},
        {"resolution past the axes",
         W().u8(op_)
             .u8(X_ChangeDeviceControl)
             .u16(5)
             .u16(DEVICE_RESOLUTION)
             .u8(mouse_)
             .u8(0)
             .u16(DEVICE_RESOLUTION)
             .u16(12)
             .u8(2)
             .u8(1)
             .u16(0)
             .u32(1)
             .take(),
         BadValue},
        {"resolution of a keyboard",
         W().u8(op_)
             .u8(X_ChangeDeviceControl)
             .u16(5)
             .u16(DEVICE_RESOLUTION)
             .u8(kbd_)
             .u8(0)
             .u16(DEVICE_RESOLUTION)
             .u16(12)
             .u8(0)
             .u8(1)
             .u16(0)
             .u32(1)
             .take(),
         BadMatch},
        {"core",
         W().u8(op_)
             .u8(X_ChangeDeviceControl)
             .u16(4)
             .u16(DEVICE_CORE)
             .u8(mouse_)
             .u8(0)
             .u16(DEVICE_CORE)
             .u16(8)
             .u32(0)
             .take(),
         BadMatch},
        {"control 9",
         W().u8(op_)
             .u8(X_ChangeDeviceControl)
             .u16(4)
             .u16(9)
             .u8(mouse_)
             .u8(0)
             .u16(9)
             .u16(8)
             .u32(0)
             .take(),
         BadValue},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        EXPECT_EQ(ErrorOf(cs.req), cs.error);
    }
}

// A sent event is swapped in from the client's order and out again: the
// client that selected it reads back what it sent, marked as sent.
TEST_P(XI1WireTest, SendExtensionEventRoundTrip)
{
    ExtWire &w = *w_;
    const uint32_t root = w.root();
    ASSERT_EQ(ErrorOf(W().u8(op_)
                          .u8(X_SelectExtensionEvent)
                          .u16(4)
                          .u32(root)
                          .u16(1)
                          .u16(0)
                          .u32(Class(kbd_, 1))
                          .take()),
              0);
    Bytes req = W().u8(op_)
                    .u8(X_SendExtensionEvent)
                    .u16(4 + 8 + 1)
                    .u32(root)
                    .u8(kbd_)
                    .u8(0)
                    .u16(1)
                    .u8(1)
                    .u8(0)
                    .u16(0)
                    // DeviceKeyPress: type, detail, sequence, time, root, event,
                    // child, root x/y, event x/y, state, same screen, device
                    .u8(ev_ + 1)
                    .u8(42)
                    .u16(0)
                    .u32(0x01020304)
                    .u32(root)
                    .u32(root)
                    .u32(0)
                    .u16(11)
                    .u16(22)
                    .u16(33)
                    .u16(44)
                    .u16(0x0101)
                    .u8(1)
                    .u8(kbd_)
                    .u32(Class(kbd_, 1))
                    .take();
    ASSERT_TRUE(w.send(req));
    auto e = w.read();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->type, 0x80 | (ev_ + 1));
    EXPECT_EQ(e->code, 42);
    EXPECT_EQ(w.u32At(*e, 4), 0x01020304u);
    EXPECT_EQ(w.u32At(*e, 8), root);
    EXPECT_EQ(w.u16At(*e, 20), 11);
    EXPECT_EQ(w.u16At(*e, 26), 44);
    EXPECT_EQ(w.u16At(*e, 28), 0x0101);
    EXPECT_EQ(e->bytes[31], kbd_);
    EXPECT_TRUE(w.roundTrip());
    // A sent bit in the request is no extension event type.
    req[16] = (uint8_t)(0x80 | (ev_ + 1));
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(req, &value), BadValue);
    EXPECT_EQ(value, 0x80u | (ev_ + 1));
}

// Every request checks its length before anything else; the client is
// served afterwards.
TEST_P(XI1WireTest, LengthChecks)
{
    const uint32_t root = w_->root();
    const struct {
        const char *what;
        Bytes req;
    } cases[] = {
        {"grab device with a missing class", W().u8(op_)
                                                 .u8(X_GrabDevice)
                                                 .u16(5)
                                                 .u32(root)
                                                 .u32(0)
                                                 .u16(1)
                                                 .u8(1)
                                                 .u8(1)
                                                 .u8(0)
                                                 .u8(mouse_)
                                                 .u16(0)
                                                 .take()},
        {"select with one class of two",
         W().u8(op_).u8(X_SelectExtensionEvent).u16(4).u32(root).u16(2).u16(0).u32(0).take()},
        {"keyboard feedback record too long", W().u8(op_)
                                                  .u8(X_ChangeFeedbackControl)
                                                  .u16(9)
                                                  .u32(0)
                                                  .u8(kbd_)
                                                  .u8(0)
                                                  .u16(0)
                                                  .u8(KbdFeedbackClass)
                                                  .u8(0)
                                                  .u16(24)
                                                  .u32(0)
                                                  .u32(0)
                                                  .u32(0)
                                                  .u32(0)
                                                  .u32(0)
                                                  .take()},
        {"feedback change without a record",
         W().u8(op_).u8(X_ChangeFeedbackControl).u16(3).u32(0).u8(kbd_).u8(0).u16(0).take()},
        {"get device control with a trailing word",
         W().u8(op_).u8(X_GetDeviceControl).u16(3).u16(1).u8(mouse_).u8(0).u32(0).take()},
        {"change keyboard device long",
         W().u8(op_).u8(X_ChangeKeyboardDevice).u16(3).u8(kbd_).u8(0).u16(0).u32(0).take()},
        {"send an event that is not there", W().u8(op_)
                                                .u8(X_SendExtensionEvent)
                                                .u16(4)
                                                .u32(root)
                                                .u8(mouse_)
                                                .u8(0)
                                                .u16(0)
                                                .u8(1)
                                                .u8(0)
                                                .u16(0)
                                                .take()},
        {"key mapping change missing a symbol", W().u8(op_)
                                                    .u8(X_ChangeDeviceKeyMapping)
                                                    .u16(3)
                                                    .u8(kbd_)
                                                    .u8(38)
                                                    .u8(2)
                                                    .u8(1)
                                                    .u32(0x61)
                                                    .take()},
        {"button map shorter than its length",
         W().u8(op_).u8(X_SetDeviceButtonMapping).u16(3).u8(mouse_).u8(8).u16(0).u32(0).take()},
        {"modifier map shorter than its width",
         W().u8(op_).u8(X_SetDeviceModifierMapping).u16(3).u8(kbd_).u8(1).u16(0).u32(0).take()},
        {"ungrab device key long", W().u8(op_)
                                       .u8(X_UngrabDeviceKey)
                                       .u16(5)
                                       .u32(root)
                                       .u16(0)
                                       .u8(255)
                                       .u8(38)
                                       .u8(kbd_)
                                       .u8(0)
                                       .u16(0)
                                       .u32(0)
                                       .take()},
        {"device bell short", W().u8(op_).u8(X_DeviceBell).u16(1).take()},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        EXPECT_EQ(ErrorOf(cs.req), BadLength);
    }
    EXPECT_TRUE(w_->roundTrip());
}

// The grab modes of a passive device grab and the length of a button map
// are checked in either byte order, at their limits.
TEST_P(XI1WireTest, GrabModesAndButtonMapLength)
{
    auto grab = [&](uint8_t thisMode, uint8_t otherMode) {
        return W()
            .u8(op_)
            .u8(X_GrabDeviceButton)
            .u16(5)
            .u32(w_->root())
            .u8(mouse_)
            .u8(UseXKeyboard)
            .u16(0)
            .u16(AnyModifier)
            .u8(thisMode)
            .u8(otherMode)
            .u8(1)
            .u8(0)
            .u16(0)
            .take();
    };
    const struct {
        uint8_t thisMode, otherMode;
        int error;
    } modes[] = {{1, 1, 0}, {2, 0, BadValue}, {0, 2, BadValue}};
    for (const auto &m : modes) {
        SCOPED_TRACE(testing::Message() << int(m.thisMode) << "," << int(m.otherMode));
        uint32_t value = 0;
        EXPECT_EQ(ErrorOf(grab(m.thisMode, m.otherMode), &value), m.error);
        if (m.error) {
            EXPECT_EQ(value, 2u);
        }
    }

    auto p = Ask(W().u8(op_).u8(X_GetDeviceButtonMapping).u16(2).u8(mouse_).u8(0).u16(0).take());
    ASSERT_TRUE(p && p->type == 1);
    int buttons = p->bytes[8];
    ASSERT_GT(buttons, 1);
    for (int n : {buttons - 1, buttons + 1}) {
        SCOPED_TRACE(n);
        WireWriter req = W();
        req.u8(op_).u8(X_SetDeviceButtonMapping).u16(uint16_t(2 + (n + 3) / 4)).u8(mouse_)
            .u8((uint8_t)n).u16(0);
        for (int i = 0; i < (n + 3) / 4 * 4; i++)
            req.u8(i < n ? (uint8_t)(i + 1) : 0);
        uint32_t value = 0;
        EXPECT_EQ(ErrorOf(req.take(), &value), BadValue);
        EXPECT_EQ(value, (uint32_t)n);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, XI1WireTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MSBFirst" : "LSBFirst"; });

}  // namespace
}  // namespace tarn::test
