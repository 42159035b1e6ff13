// XInput 2 events of the real server through libxcb: a client that
// selected property events hears another client's property changes, and
// XTEST motion reaches raw-motion and motion selections of the master
// while a core client still gets its core motion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <X11/X.h>
#include <X11/extensions/XI2.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "xcbfixture.h"
#include "xcbutil.h"

namespace tarn::test {
namespace {

class XIEventsXcbTest : public ServerTest {
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        watcher_.reset(server_.connect());
        ASSERT_TRUE(watcher_ && !xcb_connection_has_error(watcher_.get()));
        const xcb_query_extension_reply_t *ext =
            xcb_get_extension_data(watcher_.get(), &xcb_input_id);
        ASSERT_TRUE(ext && ext->present);
        opcode_ = ext->major_opcode;
        // XInput 2 events need the client to announce a version.
        free(xcb_input_xi_query_version_reply(
            watcher_.get(), xcb_input_xi_query_version(watcher_.get(), 2, 3), nullptr));
    }

    void Select(int deviceid, std::initializer_list<int> types)
    {
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } m{{(xcb_input_device_id_t)deviceid, 1}, 0};
        for (int t : types)
            m.mask |= 1u << t;
        xcb_generic_error_t *err = xcb_request_check(
            watcher_.get(), xcb_input_xi_select_events_checked(watcher_.get(), root_, 1, &m.head));
        ASSERT_EQ(err, nullptr);
    }

    struct XI2 {
        int evtype, deviceid;
        std::vector<uint8_t> bytes;
        uint32_t u32(size_t off) const
        {
            uint32_t v;
            memcpy(&v, bytes.data() + off, 4);
            return v;
        }
    };
    // The XInput 2 events the watcher got before a round trip.
    std::vector<XI2> Heard()
    {
        std::vector<XI2> out;
        for (const Event &e : Drain(watcher_.get())) {
            if (e.type != XCB_GE_GENERIC || e.bytes[1] != opcode_)
                continue;
            uint16_t evtype, deviceid;
            memcpy(&evtype, e.bytes.data() + 8, 2);
            memcpy(&deviceid, e.bytes.data() + 10, 2);
            out.push_back({evtype, deviceid, e.bytes});
        }
        return out;
    }

    void RoundTrip(xcb_connection_t *c)
    {
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    Xcb watcher_;
    uint8_t opcode_ = 0;
};

TEST_F(XIEventsXcbTest, PropertyChangesOfAnotherClientAreHeard)
{
    Select(XIAllDevices, {XI_PropertyEvent});
    xcb_atom_t prop = Atom("Tarn Test");
    const int device = 4;  // the XTEST pointer of the core pair
    uint8_t data[4] = {1, 2, 3, 0};
    struct Step {
        std::function<void()> run;
        int what;
    } steps[] = {
        {[&] {
             xcb_input_xi_change_property(c_.get(), device, XCB_PROP_MODE_REPLACE, 8, prop,
                                          XCB_ATOM_INTEGER, 3, data);
         },
         XIPropertyCreated},
        {[&] {
             xcb_input_xi_change_property(c_.get(), device, XCB_PROP_MODE_APPEND, 8, prop,
                                          XCB_ATOM_INTEGER, 1, data);
         },
         XIPropertyModified},
        {[&] {
             xcb_input_change_device_property(c_.get(), prop, XCB_ATOM_INTEGER, device, 8,
                                              XCB_PROP_MODE_PREPEND, 1, data);
         },
         XIPropertyModified},
        {[&] { xcb_input_xi_delete_property(c_.get(), device, prop); }, XIPropertyDeleted},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.run();
        RoundTrip(c_.get());
        std::vector<XI2> got = Heard();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].evtype, XI_PropertyEvent);
        EXPECT_EQ(got[0].deviceid, device);
        EXPECT_EQ(got[0].u32(16), prop);
        EXPECT_EQ(got[0].bytes[20], s.what);
    }
    // A refused change is not announced.
    uint8_t off[4] = {0};
    xcb_input_xi_change_property(c_.get(), device, XCB_PROP_MODE_REPLACE, 8, Atom("Device Enabled"),
                                 XCB_ATOM_INTEGER, 1, off);
    RoundTrip(c_.get());
    EXPECT_TRUE(Heard().empty());
}

TEST_F(XIEventsXcbTest, XtestMotionReachesRawAndDeviceSelections)
{
    Select(XIAllMasterDevices, {XI_RawMotion, XI_Motion});
    xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 0, 0, root_, 100, 200, 0);
    RoundTrip(c_.get());
    std::vector<XI2> got = Heard();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].evtype, XI_RawMotion);
    EXPECT_EQ(got[1].evtype, XI_Motion);
    EXPECT_EQ(got[1].deviceid, 2);     // the master pointer
    EXPECT_EQ(got[1].u32(20), root_);  // root
    EXPECT_EQ(got[1].u32(24), root_);  // event window

    // A core client's window under the pointer takes the motion as a core
    // event; raw motion still goes to the root's selection.
    xcb_window_t win = xcb_generate_id(c_.get());
    uint32_t mask = XCB_EVENT_MASK_POINTER_MOTION;
    xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, win, root_, 0, 0, 300, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    xcb_map_window(c_.get(), win);
    RoundTrip(c_.get());
    Drain(c_.get());
    Heard();
    xcb_test_fake_input(c_.get(), XCB_MOTION_NOTIFY, 0, 0, root_, 150, 160, 0);
    RoundTrip(c_.get());
    got = Heard();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].evtype, XI_RawMotion);
    std::vector<Event> core = OfType(Drain(c_.get()), XCB_MOTION_NOTIFY);
    ASSERT_EQ(core.size(), 1u);
    const auto &m = core[0].as<xcb_motion_notify_event_t>();
    EXPECT_EQ(m.event, win);
    EXPECT_EQ(m.root_x, 150);
    EXPECT_EQ(m.event_y, 160);
}

// A window reaching from x = -32768 to the pointer: the pointer's position
// in it is past what 16.16 fixed point holds; the enter event is made
// without an overflow.
TEST_F(XIEventsXcbTest, EnterOfAWindowFarLeftOfTheRootClampsItsPosition)
{
    xcb_connection_t *c = watcher_.get();
    xcb_warp_pointer(c, XCB_NONE, root_, 0, 0, 0, 0, 5, 5);
    uint32_t win = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, win, root_, -32768, 0, 32778, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } m{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 1u << XI_Enter};
    ASSERT_EQ(xcb_request_check(c, xcb_input_xi_select_events_checked(c, win, 1, &m.head)),
              nullptr);
    xcb_map_window(c, win);
    RoundTrip(c);
    bool entered = false;
    for (const XI2 &e : Heard()) {
        entered |= e.evtype == XI_Enter;
    }
    EXPECT_TRUE(entered);
    std::string err = server_.stderrText();
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

}  // namespace
}  // namespace tarn::test
