// XInput 1 device requests through libxcb's xinput, and the xinput
// utility on top of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <X11/X.h>
#include <X11/extensions/XI.h>
#include <xcb/xinput.h>

#include "xcbfixture.h"
#include "xi_devices.h"
#include "shell.h"

namespace tarn::test {
namespace {

class XIDeviceRequestTest : public ServerTest {
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        auto *ext = xcb_get_extension_data(c_.get(), &xcb_input_id);
        ASSERT_TRUE(ext && ext->present);
        firstEvent_ = ext->first_event;
        firstError_ = ext->first_error;
        listed_ = ListXIDevices(c_.get());
        ASSERT_FALSE(listed_.empty());
    }

    int Id(const std::string &name) { return listed_.count(name) ? listed_[name].device_id : -1; }

    // The error code of a failed reply, 0 on success.
    template <class Reply>
    static int ErrorOf(Reply *r, xcb_generic_error_t *err)
    {
        int code = r ? 0 : (err ? err->error_code : -1);
        free(r);
        free(err);
        return code;
    }

    std::map<std::string, xcb_input_device_info_t> listed_;
    int firstEvent_ = 0, firstError_ = 0;
};

TEST_F(XIDeviceRequestTest, ExtensionVersionWhateverTheName)
{
    for (const char *name : {"XInputExtension", "", "something else"}) {
        auto *r = xcb_input_get_extension_version_reply(
            c_.get(), xcb_input_get_extension_version(c_.get(), (uint16_t)strlen(name), name),
            nullptr);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_TRUE(r->present);
        EXPECT_EQ(r->server_major, 2);
        EXPECT_EQ(r->server_minor, 3);
        free(r);
    }
}

TEST_F(XIDeviceRequestTest, ListInputDevicesShowsCoreDevicesAndSlaves)
{
    ASSERT_EQ(listed_.size(), 6u);
    EXPECT_EQ(listed_["Virtual core pointer"].device_use, IsXPointer);
    EXPECT_EQ(listed_["Virtual core keyboard"].device_use, IsXKeyboard);
    EXPECT_EQ(listed_["Tarn mouse"].device_use, IsXExtensionPointer);
    EXPECT_EQ(listed_["Virtual core XTEST pointer"].device_use, IsXExtensionPointer);
    EXPECT_EQ(listed_["Tarn keyboard"].device_use, IsXExtensionKeyboard);
    EXPECT_EQ(listed_["Tarn mouse"].device_type, InternAtom(c_.get(), "MOUSE", true));
    EXPECT_EQ(listed_["Tarn keyboard"].device_type, InternAtom(c_.get(), "KEYBOARD", true));

    // The mouse's classes: buttons and one valuator record for its axes.
    auto *r = xcb_input_list_input_devices_reply(c_.get(), xcb_input_list_input_devices(c_.get()),
                                                 nullptr);
    ASSERT_NE(r, nullptr);
    xcb_input_device_info_t *devs = xcb_input_list_input_devices_devices(r);
    auto infos = xcb_input_list_input_devices_infos_iterator(r);
    bool checked = false;
    for (int d = 0; d < r->devices_len; d++) {
        for (int c = 0; c < devs[d].num_class_info; c++, xcb_input_input_info_next(&infos)) {
            if (devs[d].device_id != Id("Tarn mouse"))
                continue;
            // The records as they are on the wire (this client's order).
            const auto *raw = reinterpret_cast<const uint8_t *>(infos.data);
            if (infos.data->class_id == XCB_INPUT_INPUT_CLASS_BUTTON) {
                uint16_t n;
                memcpy(&n, raw + 2, 2);
                EXPECT_EQ(n, 3);
            } else if (infos.data->class_id == XCB_INPUT_INPUT_CLASS_VALUATOR) {
                EXPECT_EQ(raw[2], 2);  // axes
                uint32_t size;
                memcpy(&size, raw + 4, 4);
                EXPECT_EQ(size, 256u);
                EXPECT_EQ(infos.data->len, 8 + 2 * 12);
                checked = true;
            }
        }
    }
    free(r);
    EXPECT_TRUE(checked);
}

TEST_F(XIDeviceRequestTest, OpenDeviceReportsClassesAndEventBases)
{
    xcb_generic_error_t *err = nullptr;
    auto *bad = xcb_input_open_device_reply(
        c_.get(), xcb_input_open_device(c_.get(), (uint8_t)Id("Virtual core pointer")), &err);
    ASSERT_EQ(bad, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error_code, firstError_);  // BadDevice
    free(err);

    auto *r = xcb_input_open_device_reply(
        c_.get(), xcb_input_open_device(c_.get(), (uint8_t)Id("Tarn mouse")), nullptr);
    ASSERT_NE(r, nullptr);
    std::vector<std::pair<int, int>> classes;
    xcb_input_input_class_info_t *ci = xcb_input_open_device_class_info(r);
    for (int i = 0; i < r->num_classes; i++)
        classes.emplace_back(ci[i].class_id, ci[i].event_type_base);
    free(r);
    // Button, valuator, feedback (the pointer feedback), other.
    EXPECT_EQ(classes, (std::vector<std::pair<int, int>>{{ButtonClass, firstEvent_ + 3},
                                                         {ValuatorClass, firstEvent_ + 5},
                                                         {FeedbackClass, 0},
                                                         {OtherClass, firstEvent_ + 10}}));
    r = xcb_input_open_device_reply(
        c_.get(), xcb_input_open_device(c_.get(), (uint8_t)Id("Tarn keyboard")), nullptr);
    ASSERT_NE(r, nullptr);
    ci = xcb_input_open_device_class_info(r);
    ASSERT_GE(r->num_classes, 3);
    EXPECT_EQ(ci[0].class_id, KeyClass);
    EXPECT_EQ(ci[0].event_type_base, firstEvent_ + 1);
    EXPECT_EQ(ci[r->num_classes - 2].class_id, FocusClass);
    EXPECT_EQ(ci[r->num_classes - 2].event_type_base, firstEvent_ + 6);
    free(r);
    EXPECT_EQ(xcb_request_check(
                  c_.get(), xcb_input_close_device_checked(c_.get(), (uint8_t)Id("Tarn keyboard"))),
              nullptr);
}

// The device layer changes no mode or valuator: BadMatch, unless another
// client holds a grab of the device, which is answered AlreadyGrabbed.
TEST_F(XIDeviceRequestTest, ModeAndValuatorsAreRefusedOrGrabbed)
{
    const int mouse = Id("Tarn mouse"), xtest = Id("Virtual core XTEST pointer"),
              kbd = Id("Tarn keyboard");
    for (int id : {mouse, xtest, kbd}) {
        xcb_generic_error_t *err = nullptr;
        auto *m = xcb_input_set_device_mode_reply(
            c_.get(), xcb_input_set_device_mode(c_.get(), (uint8_t)id, Absolute), &err);
        EXPECT_EQ(ErrorOf(m, err), BadMatch) << id;
        int32_t v = 5;
        err = nullptr;
        auto *s = xcb_input_set_device_valuators_reply(
            c_.get(), xcb_input_set_device_valuators(c_.get(), (uint8_t)id, 0, 1, &v), &err);
        EXPECT_EQ(ErrorOf(s, err), BadMatch) << id;
    }
    int32_t vals[3] = {1, 2, 3};
    xcb_generic_error_t *err = nullptr;
    auto *s = xcb_input_set_device_valuators_reply(
        c_.get(), xcb_input_set_device_valuators(c_.get(), (uint8_t)mouse, 1, 2, vals), &err);
    EXPECT_EQ(ErrorOf(s, err), BadValue);

    // Another client's pointer grab holds the master pointer.
    Xcb other(server_.connect());
    auto *g = xcb_grab_pointer_reply(other.get(),
                                     xcb_grab_pointer(other.get(), 0, root_, 0, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                                      XCB_CURRENT_TIME),
                                     nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->status, XCB_GRAB_STATUS_SUCCESS);
    free(g);
    auto *m = xcb_input_set_device_mode_reply(
        c_.get(),
        xcb_input_set_device_mode(c_.get(), (uint8_t)Id("Virtual core pointer"), Absolute),
        nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->status, AlreadyGrabbed);
    free(m);
}

TEST_F(XIDeviceRequestTest, MotionEventsAndDeviceState)
{
    const int mouse = Id("Tarn mouse");
    // Start after stop: no events.
    auto *r = xcb_input_get_device_motion_events_reply(
        c_.get(), xcb_input_get_device_motion_events(c_.get(), 1000, 10, (uint8_t)mouse), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->num_events, 0u);
    EXPECT_EQ(r->num_axes, 2);
    EXPECT_EQ(r->device_mode, Absolute);
    free(r);
    xcb_generic_error_t *err = nullptr;
    auto *k = xcb_input_get_device_motion_events_reply(
        c_.get(),
        xcb_input_get_device_motion_events(c_.get(), 0, XCB_CURRENT_TIME,
                                           (uint8_t)Id("Tarn keyboard")),
        &err);
    EXPECT_EQ(ErrorOf(k, err), BadMatch);

    // The mouse: buttons (none down) and its two axes.
    auto *st = xcb_input_query_device_state_reply(
        c_.get(), xcb_input_query_device_state(c_.get(), (uint8_t)mouse), nullptr);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->num_classes, 2);
    auto it = xcb_input_query_device_state_classes_iterator(st);
    ASSERT_EQ(it.data->class_id, XCB_INPUT_INPUT_CLASS_BUTTON);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(it.data)[2], 3);  // buttons
    xcb_input_input_state_next(&it);
    ASSERT_EQ(it.data->class_id, XCB_INPUT_INPUT_CLASS_VALUATOR);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(it.data)[2], 2);  // axes
    free(st);
    err = nullptr;
    auto *none = xcb_input_query_device_state_reply(
        c_.get(), xcb_input_query_device_state(c_.get(), 30), &err);
    EXPECT_EQ(ErrorOf(none, err), firstError_);
}

TEST_F(XIDeviceRequestTest, XinputUtilityListsAndQueries)
{
    std::string ver =
        CommandOutput("DISPLAY=" + server_.displayName() + " timeout 30 xinput version 2>&1");
    EXPECT_NE(ver.find("XI version on server: 2.3"), std::string::npos) << ver;
    std::string list =
        CommandOutput("DISPLAY=" + server_.displayName() + " timeout 30 xinput list 2>&1");
    for (const char *line : {"Virtual core pointer", "Virtual core XTEST pointer", "Tarn mouse",
                             "[slave  pointer  (2)]", "[master keyboard (2)]", "Tarn keyboard"})
        EXPECT_NE(list.find(line), std::string::npos) << line << "\n" << list;
    std::string state = CommandOutput("DISPLAY=" + server_.displayName() +
                                      " timeout 30 xinput query-state 'Tarn mouse' 2>&1");
    EXPECT_NE(state.find("ButtonClass"), std::string::npos) << state;
    EXPECT_NE(state.find("ValuatorClass"), std::string::npos) << state;
    EXPECT_NE(state.find("button[1]=up"), std::string::npos) << state;
}

}  // namespace
}  // namespace tarn::test
