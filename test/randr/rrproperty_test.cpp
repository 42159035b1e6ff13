// Output properties through libxcb's randr and xrandr: change modes with
// their notify events, reads that delete, valid values, pending values that
// wait for a configuration set, and xrandr --set of a client's property.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "shell.h"
#include "xcbfixture.h"

namespace tarn::test {
namespace {

class RRPropertyTest : public TwoClientTest {
  protected:
    RRPropertyTest() : TwoClientTest("1280x1024x24") {}

    void SetUp() override
    {
        TwoClientTest::SetUp();
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(a_.c, &xcb_randr_id);
        ASSERT_TRUE(ext && ext->present);
        eventBase_ = ext->first_event;
        free(xcb_randr_query_version_reply(a_.c, xcb_randr_query_version(a_.c, 1, 4), nullptr));
        auto *res = xcb_randr_get_screen_resources_current_reply(
            a_.c, xcb_randr_get_screen_resources_current(a_.c, a_.root), nullptr);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->num_outputs, 1);
        ASSERT_EQ(res->num_crtcs, 1);
        output_ = xcb_randr_get_screen_resources_current_outputs(res)[0];
        crtc_ = xcb_randr_get_screen_resources_current_crtcs(res)[0];
        free(res);
        prop_ = (xcb_atom_t)InternAtom(a_.c, "TARN_TEST_PROP", false);
        other_ = (xcb_atom_t)InternAtom(a_.c, "TARN_OTHER_PROP", false);
        // b_ watches output properties on its root.
        ASSERT_FALSE(xcb_request_check(
            b_.c,
            xcb_randr_select_input_checked(b_.c, b_.root, XCB_RANDR_NOTIFY_MASK_OUTPUT_PROPERTY)));
    }

    // Changes prop on the output; the error code or 0.
    int Change(xcb_atom_t prop, xcb_atom_t type, int format, int mode,
               const std::vector<uint32_t> &units)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t u : units) {
            if (format == 8)
                bytes.push_back((uint8_t)u);
            else if (format == 16)
                bytes.insert(bytes.end(), {(uint8_t)u, (uint8_t)(u >> 8)});
            else
                bytes.insert(bytes.end(), {(uint8_t)u, (uint8_t)(u >> 8), (uint8_t)(u >> 16),
                                           (uint8_t)(u >> 24)});
        }
        xcb_generic_error_t *e =
            xcb_request_check(a_.c, xcb_randr_change_output_property_checked(
                                        a_.c, output_, prop, type, (uint8_t)format, (uint8_t)mode,
                                        (uint32_t)units.size(), bytes.data()));
        int code = e ? e->error_code : 0;
        free(e);
        return code;
    }

    struct Value {
        xcb_atom_t type = 0;
        int format = 0;
        uint32_t bytesAfter = 0, nItems = 0;
        std::vector<uint32_t> units;
        int error = 0;
    };

    Value Get(xcb_atom_t prop, xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY, bool pending = false,
              bool remove = false, uint32_t offset = 0, uint32_t length = 1000)
    {
        Value v;
        xcb_generic_error_t *e = nullptr;
        auto *r = xcb_randr_get_output_property_reply(
            a_.c,
            xcb_randr_get_output_property(a_.c, output_, prop, type, offset, length, remove,
                                          pending),
            &e);
        if (!r) {
            v.error = e ? e->error_code : -1;
            free(e);
            return v;
        }
        v.type = r->type;
        v.format = r->format;
        v.bytesAfter = r->bytes_after;
        v.nItems = r->num_items;
        const uint8_t *d = xcb_randr_get_output_property_data(r);
        for (uint32_t i = 0; i < r->num_items; i++) {
            if (r->format == 8)
                v.units.push_back(d[i]);
            else if (r->format == 16)
                v.units.push_back(reinterpret_cast<const uint16_t *>(d)[i]);
            else
                v.units.push_back(reinterpret_cast<const uint32_t *>(d)[i]);
        }
        free(r);
        return v;
    }

    std::vector<xcb_atom_t> List()
    {
        auto *r = xcb_randr_list_output_properties_reply(
            a_.c, xcb_randr_list_output_properties(a_.c, output_), nullptr);
        if (!r)
            return {};
        xcb_atom_t *a = xcb_randr_list_output_properties_atoms(r);
        std::vector<xcb_atom_t> out(a, a + r->num_atoms);
        free(r);
        return out;
    }

    // The next OutputProperty notify that b_ got, as (atom, state), or
    // (0, -1) when none came.
    std::pair<xcb_atom_t, int> NextPropertyEvent()
    {
        Sync(b_);
        while (xcb_generic_event_t *ev = xcb_poll_for_event(b_.c)) {
            bool ours = (ev->response_type & 0x7f) == eventBase_ + XCB_RANDR_NOTIFY;
            auto *n = reinterpret_cast<xcb_randr_notify_event_t *>(ev);
            if (ours && n->subCode == XCB_RANDR_NOTIFY_OUTPUT_PROPERTY) {
                xcb_randr_output_property_t op = n->u.op;
                free(ev);
                EXPECT_EQ(op.window, b_.root);
                EXPECT_EQ(op.output, output_);
                return {op.atom, op.status};
            }
            free(ev);
        }
        return {0, -1};
    }

    // Sets the CRTC to the configuration it has now.
    void SetCrtcAsItIs()
    {
        auto *info = xcb_randr_get_crtc_info_reply(
            a_.c, xcb_randr_get_crtc_info(a_.c, crtc_, XCB_CURRENT_TIME), nullptr);
        ASSERT_TRUE(info);
        std::vector<xcb_randr_output_t> outs(xcb_randr_get_crtc_info_outputs(info),
                                             xcb_randr_get_crtc_info_outputs(info) +
                                                 info->num_outputs);
        auto *set = xcb_randr_set_crtc_config_reply(
            a_.c,
            xcb_randr_set_crtc_config(a_.c, crtc_, XCB_CURRENT_TIME, XCB_CURRENT_TIME, info->x,
                                      info->y, info->mode, info->rotation, (uint32_t)outs.size(),
                                      outs.data()),
            nullptr);
        free(info);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->status, XCB_RANDR_SET_CONFIG_SUCCESS);
        free(set);
    }

    uint8_t eventBase_ = 0;
    xcb_randr_output_t output_ = 0;
    xcb_randr_crtc_t crtc_ = 0;
    xcb_atom_t prop_ = 0, other_ = 0;
};

TEST_F(RRPropertyTest, ChangeModesCombineUnitsAndNotify)
{
    ASSERT_EQ(Change(prop_, XCB_ATOM_INTEGER, 32, XCB_PROP_MODE_REPLACE, {1, 2, 3}), 0);
    EXPECT_EQ(NextPropertyEvent(), std::make_pair(prop_, (int)XCB_PROPERTY_NEW_VALUE));
    EXPECT_EQ(List(), std::vector<xcb_atom_t>{prop_});

    ASSERT_EQ(Change(prop_, XCB_ATOM_INTEGER, 32, XCB_PROP_MODE_APPEND, {7, 8}), 0);
    Value v = Get(prop_);
    EXPECT_EQ(v.nItems, 5u);
    EXPECT_EQ(v.units, (std::vector<uint32_t>{1, 2, 3, 7, 8}));
    ASSERT_EQ(Change(prop_, XCB_ATOM_INTEGER, 32, XCB_PROP_MODE_PREPEND, {9}), 0);
    EXPECT_EQ(Get(prop_).units, (std::vector<uint32_t>{9, 1, 2, 3, 7, 8}));
    // Appending or prepending nothing keeps the value and still notifies.
    while (NextPropertyEvent().second != -1) {
    }
    ASSERT_EQ(Change(prop_, XCB_ATOM_INTEGER, 32, XCB_PROP_MODE_APPEND, {}), 0);
    EXPECT_EQ(NextPropertyEvent(), std::make_pair(prop_, (int)XCB_PROPERTY_NEW_VALUE));
    EXPECT_EQ(Get(prop_).units, (std::vector<uint32_t>{9, 1, 2, 3, 7, 8}));

    // Another format or type cannot be added to; nothing changes, no event.
    EXPECT_EQ(Change(prop_, XCB_ATOM_INTEGER, 16, XCB_PROP_MODE_APPEND, {4}), XCB_MATCH);
    EXPECT_EQ(Change(prop_, XCB_ATOM_CARDINAL, 32, XCB_PROP_MODE_PREPEND, {4}), XCB_MATCH);
    EXPECT_EQ(NextPropertyEvent().second, -1);
    EXPECT_EQ(Get(prop_).units, (std::vector<uint32_t>{9, 1, 2, 3, 7, 8}));

    // A read of another type tells the stored type and format and the size
    // in units, and no data.
    v = Get(prop_, XCB_ATOM_CARDINAL);
    EXPECT_EQ(v.error, 0);
    EXPECT_EQ(v.type, XCB_ATOM_INTEGER);
    EXPECT_EQ(v.format, 32);
    EXPECT_EQ(v.bytesAfter, 6u);
    EXPECT_EQ(v.nItems, 0u);

    // Replace takes any format.
    ASSERT_EQ(Change(prop_, XCB_ATOM_STRING, 8, XCB_PROP_MODE_REPLACE, {'a', 'b', 'c'}), 0);
    v = Get(prop_);
    EXPECT_EQ(v.type, XCB_ATOM_STRING);
    EXPECT_EQ(v.format, 8);
    EXPECT_EQ(v.units, (std::vector<uint32_t>{'a', 'b', 'c'}));
    ASSERT_EQ(Change(prop_, XCB_ATOM_INTEGER, 16, XCB_PROP_MODE_REPLACE, {0xfffe, 2}), 0);
    EXPECT_EQ(Get(prop_).units, (std::vector<uint32_t>{0xfffe, 2}));
}

TEST_F(RRPropertyTest, DeleteAndReadsThatDelete)
{
    ASSERT_EQ(Change(prop_, XCB_ATOM_INTEGER, 32, XCB_PROP_MODE_REPLACE, {1, 2, 3}), 0);
    ASSERT_EQ(Change(other_, XCB_ATOM_INTEGER, 8, XCB_PROP_MODE_REPLACE, {5}), 0);
    // Newest first.
    EXPECT_EQ(List(), (std::vector<xcb_atom_t>{other_, prop_}));
    while (NextPropertyEvent().second != -1) {
    }

    // A read that leaves bytes after it keeps the property.
    Value v = Get(prop_, XCB_GET_PROPERTY_TYPE_ANY, false, true, 0, 1);
    EXPECT_EQ(v.units, std::vector<uint32_t>{1});
    EXPECT_EQ(v.bytesAfter, 8u);
    EXPECT_EQ(NextPropertyEvent().second, -1);
    // A read to the end deletes it, with a PropertyDelete.
    v = Get(prop_, XCB_GET_PROPERTY_TYPE_ANY, false, true, 1, 2);
    EXPECT_EQ(v.units, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(v.bytesAfter, 0u);
    EXPECT_EQ(NextPropertyEvent(), std::make_pair(prop_, (int)XCB_PROPERTY_DELETE));
    EXPECT_EQ(List(), std::vector<xcb_atom_t>{other_});
    // A missing property reads as None.
    v = Get(prop_);
    EXPECT_EQ(v.error, 0);
    EXPECT_EQ(v.type, (xcb_atom_t)XCB_NONE);
    EXPECT_EQ(v.format, 0);

    ASSERT_FALSE(
        xcb_request_check(a_.c, xcb_randr_delete_output_property_checked(a_.c, output_, other_)));
    EXPECT_EQ(NextPropertyEvent(), std::make_pair(other_, (int)XCB_PROPERTY_DELETE));
    EXPECT_TRUE(List().empty());
    xcb_generic_error_t *e =
        xcb_request_check(a_.c, xcb_randr_delete_output_property_checked(a_.c, output_, other_));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->error_code, XCB_NAME);
    EXPECT_EQ(e->resource_id, other_);
    free(e);
}

TEST_F(RRPropertyTest, ValidValuesAndRanges)
{
    auto query = [&](xcb_atom_t prop, int *error = nullptr) {
        xcb_generic_error_t *e = nullptr;
        auto *r = xcb_randr_query_output_property_reply(
            a_.c, xcb_randr_query_output_property(a_.c, output_, prop), &e);
        if (error)
            *error = e ? e->error_code : 0;
        free(e);
        return r;
    };
    int error = 0;
    EXPECT_EQ(query(prop_, &error), nullptr);
    EXPECT_EQ(error, XCB_NAME);

    // A property that was only changed has no flags and no values.
    ASSERT_EQ(Change(other_, XCB_ATOM_INTEGER, 32, XCB_PROP_MODE_REPLACE, {1}), 0);
    auto *r = query(other_);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->pending || r->range || r->immutable);
    EXPECT_EQ(xcb_randr_query_output_property_valid_values_length(r), 0);
    free(r);

    const int32_t bounds[] = {-5, 10, 20, 30};
    ASSERT_FALSE(xcb_request_check(
        a_.c, xcb_randr_configure_output_property_checked(a_.c, output_, prop_, 0, 1, 4, bounds)));
    r = query(prop_);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->range);
    EXPECT_FALSE(r->pending);
    ASSERT_EQ(xcb_randr_query_output_property_valid_values_length(r), 4);
    EXPECT_EQ(xcb_randr_query_output_property_valid_values(r)[0], -5);
    EXPECT_EQ(xcb_randr_query_output_property_valid_values(r)[3], 30);
    free(r);
    // A range needs pairs: an odd count is refused and changes nothing,
    // on a property that exists as on one that does not.
    for (xcb_atom_t p : {prop_, (xcb_atom_t)InternAtom(a_.c, "TARN_THIRD_PROP", false)}) {
        xcb_generic_error_t *e = xcb_request_check(
            a_.c, xcb_randr_configure_output_property_checked(a_.c, output_, p, 0, 1, 3, bounds));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->error_code, XCB_MATCH);
        free(e);
    }
    EXPECT_EQ(List(), (std::vector<xcb_atom_t>{prop_, other_}));
    r = query(prop_);
    ASSERT_TRUE(r);
    EXPECT_EQ(xcb_randr_query_output_property_valid_values_length(r), 4);
    free(r);
    // Configuring sends no event.
    EXPECT_EQ(NextPropertyEvent(), std::make_pair(other_, (int)XCB_PROPERTY_NEW_VALUE));
    EXPECT_EQ(NextPropertyEvent().second, -1);
}

TEST_F(RRPropertyTest, PendingValuesWaitForTheNextCrtcSet)
{
    // other_ holds a value from before it was made pending.
    ASSERT_EQ(Change(other_, XCB_ATOM_INTEGER, 32, XCB_PROP_MODE_REPLACE, {77}), 0);
    for (xcb_atom_t p : {prop_, other_})
        ASSERT_FALSE(xcb_request_check(
            a_.c, xcb_randr_configure_output_property_checked(a_.c, output_, p, 1, 0, 0, nullptr)));
    while (NextPropertyEvent().second != -1) {
    }

    ASSERT_EQ(Change(prop_, XCB_ATOM_INTEGER, 32, XCB_PROP_MODE_REPLACE, {5, 6}), 0);
    EXPECT_EQ(NextPropertyEvent(), std::make_pair(prop_, (int)XCB_PROPERTY_NEW_VALUE));
    EXPECT_EQ(Get(prop_, XCB_GET_PROPERTY_TYPE_ANY, true).units, (std::vector<uint32_t>{5, 6}));
    Value current = Get(prop_);
    EXPECT_EQ(current.type, (xcb_atom_t)XCB_NONE);
    EXPECT_TRUE(current.units.empty());

    // The same configuration set again still applies the pending value.
    SetCrtcAsItIs();
    EXPECT_EQ(NextPropertyEvent(), std::make_pair(prop_, (int)XCB_PROPERTY_NEW_VALUE));
    EXPECT_EQ(NextPropertyEvent().second, -1);
    EXPECT_EQ(Get(prop_).units, (std::vector<uint32_t>{5, 6}));
    // A pending property that got no pending value keeps its current one.
    EXPECT_EQ(Get(other_).units, std::vector<uint32_t>{77});

    // Nothing pending: a set applies nothing.
    SetCrtcAsItIs();
    EXPECT_EQ(NextPropertyEvent().second, -1);

    // No longer pending: the pending value goes, changes apply at once.
    ASSERT_EQ(Change(prop_, XCB_ATOM_INTEGER, 32, XCB_PROP_MODE_REPLACE, {8}), 0);
    ASSERT_FALSE(xcb_request_check(
        a_.c, xcb_randr_configure_output_property_checked(a_.c, output_, prop_, 0, 0, 0, nullptr)));
    EXPECT_EQ(Get(prop_, XCB_GET_PROPERTY_TYPE_ANY, true).units, (std::vector<uint32_t>{5, 6}));
    ASSERT_EQ(Change(prop_, XCB_ATOM_INTEGER, 32, XCB_PROP_MODE_APPEND, {9}), 0);
    EXPECT_EQ(Get(prop_).units, (std::vector<uint32_t>{5, 6, 9}));
}

TEST_F(RRPropertyTest, XrandrSetsAPropertyAClientMade)
{
    ASSERT_EQ(Change(prop_, XCB_ATOM_INTEGER, 32, XCB_PROP_MODE_REPLACE, {0}), 0);
    EXPECT_EQ(NextPropertyEvent(), std::make_pair(prop_, (int)XCB_PROPERTY_NEW_VALUE));
    const std::string xrandr = "timeout 60 xrandr --display " + server_.displayName();
    std::string out = CommandOutput(xrandr + " --output screen --set TARN_TEST_PROP 42 2>&1");
    EXPECT_EQ(out, "");
    EXPECT_EQ(Get(prop_).units, std::vector<uint32_t>{42});
    EXPECT_EQ(NextPropertyEvent(), std::make_pair(prop_, (int)XCB_PROPERTY_NEW_VALUE));
    out = CommandOutput(xrandr + " --verbose 2>&1");
    EXPECT_NE(out.find("TARN_TEST_PROP: 42"), std::string::npos) << out;
    // A property nobody made cannot be set.
    out = CommandOutput(xrandr + " --output screen --set TARN_NO_SUCH_PROP 1 2>&1");
    EXPECT_NE(out.find("BadName"), std::string::npos) << out;
}

TEST_F(RRPropertyTest, XrandrListsNoProviders)
{
    auto *r = xcb_randr_get_providers_reply(a_.c, xcb_randr_get_providers(a_.c, a_.root), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->num_providers, 0);
    EXPECT_EQ(r->length, 0u);
    free(r);
    const std::string out = CommandOutput("timeout 60 xrandr --display " + server_.displayName() +
                                          " --listproviders 2>&1");
    EXPECT_EQ(out, "Providers: number : 0\n");
}

}  // namespace
}  // namespace tarn::test
