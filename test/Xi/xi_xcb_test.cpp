// The input extension through libxcb's xinput: version negotiation per
// client, the device list, and the rules of XInput 2 event selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/X.h>
#include <xcb/xinput.h>

#include "xcbfixture.h"

namespace tarn::test {
namespace {

class XIXcbTest : public ServerTest {
  protected:
    // A version query; {major, minor} or {-error code, error value}.
    static std::pair<int, int> QueryVersion(xcb_connection_t *c, int major, int minor)
    {
        xcb_generic_error_t *err = nullptr;
        auto *r = xcb_input_xi_query_version_reply(
            c, xcb_input_xi_query_version(c, (uint16_t)major, (uint16_t)minor), &err);
        if (!r) {
            std::pair<int, int> e{err ? -err->error_code : -1000, err ? (int)err->resource_id : 0};
            free(err);
            return e;
        }
        std::pair<int, int> v{r->major_version, r->minor_version};
        free(r);
        return v;
    }

    // Selects mask (one 32-bit word) for deviceid on win; the error code or 0.
    static int Select(xcb_connection_t *c, xcb_window_t win, int deviceid, uint32_t mask,
                      uint32_t *errorValue = nullptr)
    {
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } m{{(xcb_input_device_id_t)deviceid, 1}, mask};
        xcb_generic_error_t *err =
            xcb_request_check(c, xcb_input_xi_select_events_checked(c, win, 1, &m.head));
        if (!err)
            return 0;
        int code = err->error_code;
        if (errorValue)
            *errorValue = err->resource_id;
        free(err);
        return code;
    }

    // The client's masks on win: deviceid -> first mask word.
    static std::vector<std::pair<int, uint32_t>> Selected(xcb_connection_t *c, xcb_window_t win)
    {
        std::vector<std::pair<int, uint32_t>> out;
        auto *r = xcb_input_xi_get_selected_events_reply(
            c, xcb_input_xi_get_selected_events(c, win), nullptr);
        if (!r)
            return out;
        for (auto it = xcb_input_xi_get_selected_events_masks_iterator(r); it.rem;
             xcb_input_event_mask_next(&it)) {
            uint32_t word = it.data->mask_len ? xcb_input_event_mask_mask(it.data)[0] : 0;
            out.emplace_back(it.data->deviceid, word);
        }
        free(r);
        return out;
    }

    static std::vector<std::string> DeviceNames(xcb_connection_t *c, int deviceid)
    {
        std::vector<std::string> names;
        auto *r = xcb_input_xi_query_device_reply(
            c, xcb_input_xi_query_device(c, (xcb_input_device_id_t)deviceid), nullptr);
        if (!r)
            return names;
        for (auto it = xcb_input_xi_query_device_infos_iterator(r); it.rem;
             xcb_input_xi_device_info_next(&it))
            names.emplace_back(xcb_input_xi_device_info_name(it.data),
                               (size_t)xcb_input_xi_device_info_name_length(it.data));
        free(r);
        return names;
    }

    xcb_window_t Child()
    {
        xcb_window_t w = xcb_generate_id(c_.get());
        xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, w, root_, 0, 0, 20, 20, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    }
};

// Each step runs on a fresh client: {requested, answered} in order.
TEST_F(XIXcbTest, VersionIsNegotiatedPerClient)
{
    const struct {
        const char *what;
        std::vector<std::pair<int, int>> asked, answered;
    } cases[] = {
        {"newer than the server", {{2, 9}}, {{2, 3}}},
        {"major 3", {{3, 0}}, {{2, 3}}},
        {"2.0 stays 2.0, then lower is refused",
         {{2, 0}, {2, 3}, {1, 5}},
         {{2, 0}, {2, 0}, {-BadValue, 1}}},
        {"2.0 then 1.x refused with the major", {{2, 1}, {2, 0}}, {{2, 1}, {-BadValue, 2}}},
        // Below 2.2 the rule of the first versions applies again.
        {"from 2.2 a client may go up and ask lower",
         {{2, 2}, {2, 3}, {2, 2}, {2, 0}},
         {{2, 2}, {2, 3}, {2, 2}, {-BadValue, 2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Xcb client(server_.connect());
        ASSERT_TRUE(client && !xcb_connection_has_error(client.get()));
        for (size_t i = 0; i < c.asked.size(); i++)
            EXPECT_EQ(QueryVersion(client.get(), c.asked[i].first, c.asked[i].second),
                      c.answered[i])
                << "step " << i;
    }
    // Another client is not affected by what the first announced.
    EXPECT_EQ(QueryVersion(c_.get(), 2, 1), (std::pair<int, int>{2, 1}));
}

TEST_F(XIXcbTest, QueryDeviceListsAllOrMasterDevices)
{
    std::vector<std::string> all = DeviceNames(c_.get(), XCB_INPUT_DEVICE_ALL);
    std::vector<std::string> masters = DeviceNames(c_.get(), XCB_INPUT_DEVICE_ALL_MASTER);
    EXPECT_EQ(masters, (std::vector<std::string>{"Virtual core pointer", "Virtual core keyboard"}));
    ASSERT_GT(all.size(), masters.size());
    for (const char *name : {"Virtual core pointer", "Virtual core keyboard",
                             "Virtual core XTEST pointer", "Virtual core XTEST keyboard"})
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;

    // The XTEST pointer is a slave pointer of the master pointer.
    auto *r = xcb_input_xi_query_device_reply(
        c_.get(), xcb_input_xi_query_device(c_.get(), XCB_INPUT_DEVICE_ALL), nullptr);
    ASSERT_NE(r, nullptr);
    int masterPointer = 0, seen = 0;
    for (auto it = xcb_input_xi_query_device_infos_iterator(r); it.rem;
         xcb_input_xi_device_info_next(&it)) {
        std::string name(xcb_input_xi_device_info_name(it.data),
                         (size_t)xcb_input_xi_device_info_name_length(it.data));
        if (name == "Virtual core pointer") {
            masterPointer = it.data->deviceid;
            EXPECT_EQ(it.data->type, XCB_INPUT_DEVICE_TYPE_MASTER_POINTER);
            EXPECT_TRUE(it.data->enabled);
        } else if (name == "Virtual core XTEST pointer") {
            EXPECT_EQ(it.data->type, XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER);
            EXPECT_EQ(it.data->attachment, masterPointer);
            seen++;
        } else if (name == "Virtual core keyboard") {
            EXPECT_EQ(it.data->type, XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD);
            EXPECT_EQ(it.data->attachment, masterPointer);
            // Button, key and valuator records are not in a keyboard;
            // it reports its key class.
            auto cls = xcb_input_xi_device_info_classes_iterator(it.data);
            ASSERT_GT(cls.rem, 0);
            EXPECT_EQ(cls.data->type, XCB_INPUT_DEVICE_CLASS_TYPE_KEY);
            seen++;
        }
    }
    free(r);
    EXPECT_EQ(seen, 2);
}

TEST_F(XIXcbTest, SelectionRules)
{
    xcb_window_t child = Child();
    uint32_t value = 0;
    // Raw events only on root windows.
    EXPECT_EQ(Select(c_.get(), child, XCB_INPUT_DEVICE_ALL_MASTER,
                     XCB_INPUT_XI_EVENT_MASK_RAW_MOTION, &value),
              BadValue);
    EXPECT_EQ(value, (uint32_t)XCB_INPUT_RAW_KEY_PRESS);
    EXPECT_EQ(
        Select(c_.get(), root_, XCB_INPUT_DEVICE_ALL_MASTER, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION),
        0);
    // Touch events come as a set.
    EXPECT_EQ(Select(c_.get(), child, 2, XCB_INPUT_XI_EVENT_MASK_TOUCH_OWNERSHIP, &value),
              BadValue);
    EXPECT_EQ(value, (uint32_t)XCB_INPUT_TOUCH_BEGIN);
    EXPECT_EQ(Select(c_.get(), child, 2,
                     XCB_INPUT_XI_EVENT_MASK_TOUCH_BEGIN | XCB_INPUT_XI_EVENT_MASK_TOUCH_UPDATE),
              BadValue);
    const uint32_t touch = XCB_INPUT_XI_EVENT_MASK_TOUCH_BEGIN |
                           XCB_INPUT_XI_EVENT_MASK_TOUCH_UPDATE | XCB_INPUT_XI_EVENT_MASK_TOUCH_END;
    EXPECT_EQ(Select(c_.get(), child, 2, touch), 0);
    // Only one client selects touch begin per window and device; another
    // device is free, and the first client may select it again.
    Xcb other(server_.connect());
    ASSERT_TRUE(other && !xcb_connection_has_error(other.get()));
    EXPECT_EQ(Select(other.get(), child, 2, touch), BadAccess);
    EXPECT_EQ(Select(other.get(), child, 3, touch), 0);
    EXPECT_EQ(Select(c_.get(), child, 2, touch | XCB_INPUT_XI_EVENT_MASK_MOTION), 0);
    // Hierarchy events only for all devices.
    EXPECT_EQ(Select(c_.get(), root_, 2, XCB_INPUT_XI_EVENT_MASK_HIERARCHY, &value), BadValue);
    EXPECT_EQ(value, (uint32_t)XCB_INPUT_HIERARCHY);
    EXPECT_EQ(Select(c_.get(), root_, XCB_INPUT_DEVICE_ALL, XCB_INPUT_XI_EVENT_MASK_HIERARCHY), 0);

    EXPECT_EQ(Selected(c_.get(), child),
              (std::vector<std::pair<int, uint32_t>>{{2, touch | XCB_INPUT_XI_EVENT_MASK_MOTION}}));
    EXPECT_EQ(Selected(other.get(), child), (std::vector<std::pair<int, uint32_t>>{{3, touch}}));
    EXPECT_EQ(Selected(c_.get(), root_),
              (std::vector<std::pair<int, uint32_t>>{
                  {XCB_INPUT_DEVICE_ALL, XCB_INPUT_XI_EVENT_MASK_HIERARCHY},
                  {XCB_INPUT_DEVICE_ALL_MASTER, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION}}));
    // An empty mask clears the device's selection.
    EXPECT_EQ(Select(c_.get(), child, 2, 0), 0);
    EXPECT_TRUE(Selected(c_.get(), child).empty());
    // When the other client goes, its selection goes with it and the
    // first client may take touch begin on device 3.
    other.reset();
    EXPECT_TRUE(server_.waitUntil([&] { return Select(c_.get(), child, 3, touch) == 0; }));
}

// A reset generation registers the extension again: per-client versions
// start afresh and the requests answer.
TEST_F(XIXcbTest, ServesAgainAfterAReset)
{
    EXPECT_EQ(QueryVersion(c_.get(), 2, 0), (std::pair<int, int>{2, 0}));
    ASSERT_TRUE(server_.signal(SIGHUP));
    EXPECT_TRUE(server_.waitUntil([&] {
        free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
        return xcb_connection_has_error(c_.get()) != 0;
    }));
    c_.reset(server_.connect());
    ASSERT_TRUE(c_ && !xcb_connection_has_error(c_.get()));
    EXPECT_EQ(QueryVersion(c_.get(), 2, 3), (std::pair<int, int>{2, 3}));
    EXPECT_EQ(DeviceNames(c_.get(), XCB_INPUT_DEVICE_ALL_MASTER),
              (std::vector<std::string>{"Virtual core pointer", "Virtual core keyboard"}));
    EXPECT_EQ(Select(c_.get(), root_, 2, XCB_INPUT_XI_EVENT_MASK_MOTION), 0);
    EXPECT_EQ(Selected(c_.get(), root_),
              (std::vector<std::pair<int, uint32_t>>{{2, XCB_INPUT_XI_EVENT_MASK_MOTION}}));
}

}  // namespace
}  // namespace tarn::test
