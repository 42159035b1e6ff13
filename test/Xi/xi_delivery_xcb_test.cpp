// Delivery of device events to several clients and windows: every client
// selecting presses hears one press and no release, an XInput 1 implicit
// grab follows DeviceOwnerGrabButton, and a slave's device events carry the
// position the motion leads to, as the master's do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/X.h>
#include <X11/extensions/XI.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XIproto.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "xcbfixture.h"
#include "xcbutil.h"

namespace tarn::test {
namespace {

constexpr int kXtestPointer = 4;  // the XTEST slaves of the core pair
constexpr int kXtestKeyboard = 5;

// One event as the client got it, all its bytes (XInput 2 events are longer
// than 32).
struct Got {
    uint8_t type;
    std::vector<uint8_t> bytes;
    template <class T>
    const T &as() const
    {
        return *reinterpret_cast<const T *>(bytes.data());
    }
};

std::vector<Got> DrainAll(xcb_connection_t *c)
{
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::vector<Got> out;
    while (xcb_generic_event_t *e = xcb_poll_for_queued_event(c)) {
        size_t size = 32;
        if ((e->response_type & 0x7f) == XCB_GE_GENERIC)
            size = 36 + 4 * (size_t) reinterpret_cast<xcb_ge_generic_event_t *>(e)->length;
        const auto *p = reinterpret_cast<const uint8_t *>(e);
        out.push_back({(uint8_t)(e->response_type & 0x7f), std::vector<uint8_t>(p, p + size)});
        free(e);
    }
    return out;
}

class XIDeliveryTest : public ServerTest {
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c_.get(), &xcb_input_id);
        ASSERT_TRUE(ext && ext->present);
        opcode_ = ext->major_opcode;
        base_ = ext->first_event;
    }
    Xcb Client()
    {
        Xcb c(server_.connect());
        EXPECT_TRUE(c && !xcb_connection_has_error(c.get()));
        return c;
    }
    xcb_window_t Window(xcb_connection_t *c, int x, int y, int w, int h)
    {
        xcb_window_t win = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win, root_, (int16_t)x, (int16_t)y, (uint16_t)w,
                          (uint16_t)h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0,
                          nullptr);
        xcb_map_window(c, win);
        return win;
    }
    // XInput 1 selection of classes (device << 8 | type) on a window.
    void SelectXI1(xcb_connection_t *c, xcb_window_t win, std::vector<uint32_t> classes)
    {
        ASSERT_EQ(ErrorOf(c, xcb_input_select_extension_event_checked(
                                 c, win, (uint16_t)classes.size(), classes.data())),
                  0);
    }
    uint32_t XI1Class(int device, int offset) { return (uint32_t)(device << 8 | (base_ + offset)); }
    void Motion(int x, int y)
    {
        xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, (int16_t)x,
                            (int16_t)y, 0);
        free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
    }
    void Input(uint8_t type, uint8_t detail)
    {
        xcb_test_fake_input(c_.get(), type, detail, XCB_CURRENT_TIME, root_, 0, 0, 0);
        free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
    }
    uint8_t opcode_ = 0, base_ = 0;
};

// The sequence field of a key press carries its repeat flag until it is
// written: writing it to the first client must not make it a repeat (with
// a release before it) for the others.
TEST_F(XIDeliveryTest, EveryClientHearsOnePressAndNoRelease)
{
    struct Case {
        const char *name;
        bool xi1;
    } cases[] = {{"core KeyPress", false}, {"DeviceKeyPress", true}};
    xcb_window_t win = Window(c_.get(), 0, 0, 400, 300);
    xcb_set_input_focus(c_.get(), XCB_INPUT_FOCUS_POINTER_ROOT, win, XCB_CURRENT_TIME);
    Motion(100, 100);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<Xcb> clients;
        for (int i = 0; i < 3; i++) {
            clients.push_back(Client());
            xcb_connection_t *c = clients.back().get();
            // Different request counts give different sequence numbers.
            for (int j = 0; j < i * 3; j++)
                free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            if (k.xi1) {
                SelectXI1(c, win, {XI1Class(kXtestKeyboard, XI_DeviceKeyPress)});
            } else {
                const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
                ASSERT_EQ(ErrorOf(c, xcb_change_window_attributes_checked(c, win, XCB_CW_EVENT_MASK,
                                                                          &mask)),
                          0);
            }
        }
        Input(XCB_KEY_PRESS, 38);
        Input(XCB_KEY_RELEASE, 38);
        const uint8_t press = k.xi1 ? base_ + XI_DeviceKeyPress : XCB_KEY_PRESS;
        const uint8_t release = k.xi1 ? base_ + XI_DeviceKeyRelease : XCB_KEY_RELEASE;
        for (size_t i = 0; i < clients.size(); i++) {
            SCOPED_TRACE(i);
            std::vector<Got> got = DrainAll(clients[i].get());
            int presses = 0, releases = 0;
            for (const Got &e : got) {
                presses += e.type == press;
                releases += e.type == release;
            }
            EXPECT_EQ(presses, 1);
            EXPECT_EQ(releases, 0);
        }
    }
}

// With DeviceButtonPressGrab and DeviceOwnerGrabButton selected, the grab a
// DeviceButtonPress starts reports events over another window the client
// selects on that window; without them, on the grab window.
TEST_F(XIDeliveryTest, DeviceOwnerGrabButtonMakesTheImplicitGrabOwnerEvents)
{
    for (bool owner : {true, false}) {
        SCOPED_TRACE(owner ? "owner events" : "grab window only");
        Xcb a = Client();
        xcb_window_t left = Window(a.get(), 0, 0, 200, 200);
        xcb_window_t right = Window(a.get(), 200, 0, 200, 200);
        const uint32_t motion = XI1Class(kXtestPointer, XI_DeviceMotionNotify);
        const uint32_t release = XI1Class(kXtestPointer, XI_DeviceButtonRelease);
        std::vector<uint32_t> onLeft = {XI1Class(kXtestPointer, XI_DeviceButtonPress), release,
                                        motion};
        if (owner) {
            onLeft.push_back((uint32_t)(kXtestPointer << 8 | _deviceButtonGrab));
            onLeft.push_back((uint32_t)(kXtestPointer << 8 | _deviceOwnerGrabButton));
        }
        SelectXI1(a.get(), left, onLeft);
        SelectXI1(a.get(), right, {motion, release});
        Motion(50, 50);
        DrainAll(a.get());
        Input(XCB_BUTTON_PRESS, 1);
        // A slave's event goes out before its master moves the shared
        // sprite: the second motion is the first one over the right window.
        Motion(300, 60);
        Motion(310, 60);
        Input(XCB_BUTTON_RELEASE, 1);
        const xcb_window_t reported = owner ? right : left;
        const int x = owner ? 110 : 310;
        int pressed = 0, released = 0;
        std::vector<std::pair<xcb_window_t, int>> moved;
        for (const Got &e : DrainAll(a.get())) {
            const auto &d = e.as<xcb_input_device_key_press_event_t>();
            if (e.type == base_ + XI_DeviceButtonPress) {
                pressed++;
                EXPECT_EQ(d.event, left);
            } else if (e.type == base_ + XI_DeviceMotionNotify) {
                moved.push_back({d.event, d.event_x});
            } else if (e.type == base_ + XI_DeviceButtonRelease) {
                released++;
                EXPECT_EQ(d.event, reported);
                EXPECT_EQ(d.event_x, x);
            }
        }
        EXPECT_EQ(pressed, 1);
        ASSERT_EQ(moved.size(), 2u);
        EXPECT_EQ(moved[1], (std::pair<xcb_window_t, int>{reported, x}));
        EXPECT_EQ(released, 1);
        Motion(50, 50);
    }
}

// A slave's XInput 2 Motion and XInput 1 DeviceMotionNotify report where the
// motion takes the pointer, as the master's Motion does; so do the slave's
// events of a WarpPointer, which moves the pointer through its last slave.
TEST_F(XIDeliveryTest, SlaveEventsCarryThePositionAfterTheMotion)
{
    // One listener at a time: on one window an XInput 2 delivery comes
    // before, and instead of, an XInput 1 one.
    for (bool xi2 : {true, false}) {
        SCOPED_TRACE(xi2 ? "XI2 Motion" : "DeviceMotionNotify");
        Xcb l = Client();
        if (xi2) {
            free(xcb_input_xi_query_version_reply(
                l.get(), xcb_input_xi_query_version(l.get(), 2, 3), nullptr));
            struct {
                xcb_input_event_mask_t head;
                uint32_t mask;
            } m{{XCB_INPUT_DEVICE_ALL, 1}, 1u << XI_Motion};
            ASSERT_EQ(
                ErrorOf(l.get(), xcb_input_xi_select_events_checked(l.get(), root_, 1, &m.head)),
                0);
        } else {
            SelectXI1(l.get(), root_, {XI1Class(kXtestPointer, XI_DeviceMotionNotify)});
        }
        Motion(50, 60);
        DrainAll(l.get());
        struct Step {
            const char *name;
            bool warp;
            int x, y;
        } steps[] = {{"motion", false, 100, 60}, {"warp", true, 130, 90}};
        for (const Step &s : steps) {
            SCOPED_TRACE(s.name);
            if (s.warp) {
                xcb_warp_pointer(c_.get(), XCB_NONE, root_, 0, 0, 0, 0, (int16_t)s.x, (int16_t)s.y);
                free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
            } else {
                Motion(s.x, s.y);
            }
            int masters = 0, slaves = 0;
            for (const Got &e : DrainAll(l.get())) {
                int device = 0, x = 0, y = 0;
                if (xi2 && e.type == XCB_GE_GENERIC && e.bytes[1] == opcode_) {
                    const auto &m = e.as<xcb_input_motion_event_t>();
                    if (m.event_type != XI_Motion)
                        continue;
                    device = m.deviceid;
                    x = m.root_x >> 16;
                    y = m.root_y >> 16;
                } else if (!xi2 && e.type == base_ + XI_DeviceMotionNotify) {
                    const auto &m = e.as<xcb_input_device_key_press_event_t>();
                    device = m.device_id & 0x7f;
                    x = m.root_x;
                    y = m.root_y;
                } else {
                    continue;
                }
                EXPECT_EQ(x, s.x) << "device " << device;
                EXPECT_EQ(y, s.y) << "device " << device;
                masters += device == 2;
                slaves += device == kXtestPointer;
            }
            EXPECT_EQ(masters, xi2 ? 1 : 0);
            // The warp moves the pointer through its last slave, whose motion
            // is reported as any motion of that slave.
            EXPECT_EQ(slaves, 1);
        }
    }
}

}  // namespace
}  // namespace tarn::test
