// Device properties of the real server through libxcb's xinput, the way
// xinput's list-props, set-prop and delete-prop use them: one table of
// steps run through the XInput 2 requests and again through the XInput 1
// requests, with the owners' vetting of the well-known properties.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/Xatom.h>
#include <xcb/xinput.h>

#include "xcbfixture.h"

namespace tarn::test {
namespace {

class PropertyXcbTest : public ServerTest {
  protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c_.get(), &xcb_input_id);
        ASSERT_TRUE(ext && ext->present);
        firstError_ = ext->first_error;
        // The XTEST pointer: the device that carries "XTEST Device" and has
        // a transformation matrix.
        xcb_atom_t xtest = Atom("XTEST Device"), matrix = Atom("Coordinate Transformation Matrix");
        for (int id = 2; id < 40 && !device_; id++) {
            std::vector<xcb_atom_t> atoms = List(true, id);
            bool hasXtest = false, hasMatrix = false;
            for (xcb_atom_t a : atoms) {
                hasXtest |= a == xtest;
                hasMatrix |= a == matrix;
            }
            if (hasXtest && hasMatrix)
                device_ = id;
        }
        ASSERT_NE(device_, 0);
    }

    std::vector<xcb_atom_t> List(bool xi2, int id)
    {
        std::vector<xcb_atom_t> out;
        if (xi2) {
            auto *r = xcb_input_xi_list_properties_reply(
                c_.get(), xcb_input_xi_list_properties(c_.get(), (xcb_input_device_id_t)id),
                nullptr);
            if (!r)
                return out;
            xcb_atom_t *a = xcb_input_xi_list_properties_properties(r);
            out.assign(a, a + xcb_input_xi_list_properties_properties_length(r));
            free(r);
        } else {
            auto *r = xcb_input_list_device_properties_reply(
                c_.get(), xcb_input_list_device_properties(c_.get(), (uint8_t)id), nullptr);
            if (!r)
                return out;
            xcb_atom_t *a = xcb_input_list_device_properties_atoms(r);
            out.assign(a, a + xcb_input_list_device_properties_atoms_length(r));
            free(r);
        }
        return out;
    }

    // The error of a checked request: 0, or its code with the bad value.
    int Check(xcb_void_cookie_t cookie, uint32_t *value = nullptr)
    {
        xcb_generic_error_t *e = xcb_request_check(c_.get(), cookie);
        if (!e)
            return 0;
        int code = e->error_code;
        if (value)
            *value = e->resource_id;
        free(e);
        return code;
    }

    int Change(bool xi2, int mode, const char *name, xcb_atom_t type, int format,
               const std::vector<uint32_t> &items, uint32_t *value = nullptr)
    {
        std::vector<uint8_t> data;
        for (uint32_t v : items) {
            uint8_t b[4];
            if (format == 8) {
                data.push_back((uint8_t)v);
                continue;
            }
            if (format == 16) {
                uint16_t s = (uint16_t)v;
                memcpy(b, &s, 2);
                data.insert(data.end(), b, b + 2);
                continue;
            }
            memcpy(b, &v, 4);
            data.insert(data.end(), b, b + 4);
        }
        // libxcb sends the data padded to 4 bytes and reads the padding too.
        data.resize((data.size() + 3) & ~size_t(3));
        xcb_atom_t property = Atom(name);
        if (xi2)
            return Check(xcb_input_xi_change_property_checked(
                             c_.get(), (xcb_input_device_id_t)device_, (uint8_t)mode,
                             (uint8_t)format, property, type, (uint32_t)items.size(), data.data()),
                         value);
        return Check(xcb_input_change_device_property_checked(
                         c_.get(), property, type, (uint8_t)device_, (uint8_t)format, (uint8_t)mode,
                         (uint32_t)items.size(), data.data()),
                     value);
    }

    int Delete(bool xi2, const char *name)
    {
        xcb_atom_t property = Atom(name);
        if (xi2)
            return Check(xcb_input_xi_delete_property_checked(
                c_.get(), (xcb_input_device_id_t)device_, property));
        return Check(
            xcb_input_delete_device_property_checked(c_.get(), property, (uint8_t)device_));
    }

    // The property's type, format and 32-bit (or narrower, widened) items;
    // type None when absent.
    struct Value {
        xcb_atom_t type = XCB_NONE;
        int format = 0;
        std::vector<uint32_t> items;
        bool operator==(const Value &) const = default;
    };
    Value Get(bool xi2, const char *name)
    {
        Value v;
        xcb_atom_t property = Atom(name);
        const uint8_t *data = nullptr;
        uint32_t n = 0;
        void *reply = nullptr;
        if (xi2) {
            auto *r = xcb_input_xi_get_property_reply(
                c_.get(),
                xcb_input_xi_get_property(c_.get(), (xcb_input_device_id_t)device_, 0, property,
                                          XCB_GET_PROPERTY_TYPE_ANY, 0, 1000),
                nullptr);
            if (!r)
                return {0xffffffff, -1, {}};
            v.type = r->type;
            v.format = r->format;
            n = r->num_items;
            data = reinterpret_cast<const uint8_t *>(r + 1);
            reply = r;
        } else {
            auto *r = xcb_input_get_device_property_reply(
                c_.get(),
                xcb_input_get_device_property(c_.get(), property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                              1000, (uint8_t)device_, 0),
                nullptr);
            if (!r)
                return {0xffffffff, -1, {}};
            v.type = r->type;
            v.format = r->format;
            n = r->num_items;
            data = reinterpret_cast<const uint8_t *>(r + 1);
            reply = r;
        }
        for (uint32_t i = 0; i < n; i++) {
            if (v.format == 8) {
                v.items.push_back(data[i]);
            } else if (v.format == 16) {
                uint16_t s;
                memcpy(&s, data + 2 * i, 2);
                v.items.push_back(s);
            } else {
                uint32_t w;
                memcpy(&w, data + 4 * i, 4);
                v.items.push_back(w);
            }
        }
        free(reply);
        return v;
    }

    int device_ = 0;
    int firstError_ = 0;
};

TEST_F(PropertyXcbTest, XinputStyleChangesWithTheOwnersVetting)
{
    const uint32_t one = 0x3f800000, half = 0x3f000000;  // 1.0f, 0.5f
    xcb_atom_t floatType = Atom("FLOAT");
    const std::vector<uint32_t> identity{one, 0, 0, 0, one, 0, 0, 0, one};
    const std::vector<uint32_t> halved{half, 0, 0, 0, half, 0, 0, 0, one};
    for (bool xi2 : {true, false}) {
        SCOPED_TRACE(xi2 ? "XInput 2" : "XInput 1");
        struct Step {
            const char *what;
            std::function<int()> run;
            int error;  // 0, or the error code
            const char *name;
            Value after;
        } steps[] = {
            {"set-prop of the matrix",
             [&] {
                 return Change(xi2, XCB_PROP_MODE_REPLACE, "Coordinate Transformation Matrix",
                               floatType, 32, halved);
             },
             0,
             "Coordinate Transformation Matrix",
             {floatType, 32, halved}},
            {"a matrix of 3 is refused",
             [&] {
                 return Change(xi2, XCB_PROP_MODE_REPLACE, "Coordinate Transformation Matrix",
                               floatType, 32, {one, 0, 0});
             },
             XCB_VALUE,
             "Coordinate Transformation Matrix",
             {floatType, 32, halved}},
            {"back to identity",
             [&] {
                 return Change(xi2, XCB_PROP_MODE_REPLACE, "Coordinate Transformation Matrix",
                               floatType, 32, identity);
             },
             0,
             "Coordinate Transformation Matrix",
             {floatType, 32, identity}},
            {"disabling the XTEST device is refused",
             [&] {
                 return Change(xi2, XCB_PROP_MODE_REPLACE, "Device Enabled", XCB_ATOM_INTEGER, 8,
                               {0});
             },
             XCB_ACCESS,
             "Device Enabled",
             {XCB_ATOM_INTEGER, 8, {1}}},
            {"deleting Device Enabled is refused",
             [&] { return Delete(xi2, "Device Enabled"); },
             XCB_ACCESS,
             "Device Enabled",
             {XCB_ATOM_INTEGER, 8, {1}}},
            {"a new property",
             [&] {
                 return Change(xi2, XCB_PROP_MODE_REPLACE, "Tarn Test", XCB_ATOM_CARDINAL, 16,
                               {1, 2, 3});
             },
             0,
             "Tarn Test",
             {XCB_ATOM_CARDINAL, 16, {1, 2, 3}}},
            {"appended",
             [&] {
                 return Change(xi2, XCB_PROP_MODE_APPEND, "Tarn Test", XCB_ATOM_CARDINAL, 16,
                               {4, 5});
             },
             0,
             "Tarn Test",
             {XCB_ATOM_CARDINAL, 16, {1, 2, 3, 4, 5}}},
            {"prepended",
             [&] {
                 return Change(xi2, XCB_PROP_MODE_PREPEND, "Tarn Test", XCB_ATOM_CARDINAL, 16, {0});
             },
             0,
             "Tarn Test",
             {XCB_ATOM_CARDINAL, 16, {0, 1, 2, 3, 4, 5}}},
            {"appending another format",
             [&] {
                 return Change(xi2, XCB_PROP_MODE_APPEND, "Tarn Test", XCB_ATOM_CARDINAL, 32, {9});
             },
             XCB_MATCH,
             "Tarn Test",
             {XCB_ATOM_CARDINAL, 16, {0, 1, 2, 3, 4, 5}}},
            {"delete-prop", [&] { return Delete(xi2, "Tarn Test"); }, 0, "Tarn Test", {}},
            {"deleting it again", [&] { return Delete(xi2, "Tarn Test"); }, 0, "Tarn Test", {}},
        };
        for (const Step &s : steps) {
            SCOPED_TRACE(s.what);
            EXPECT_EQ(s.run(), s.error);
            EXPECT_EQ(Get(xi2, s.name), s.after);
        }
        std::vector<xcb_atom_t> atoms = List(xi2, device_);
        EXPECT_EQ(std::count(atoms.begin(), atoms.end(), Atom("Tarn Test")), 0);
        EXPECT_EQ(std::count(atoms.begin(), atoms.end(), Atom("Device Enabled")), 1);
    }
}

TEST_F(PropertyXcbTest, BadValuesAreReportedAndTheClientIsStillServed)
{
    uint32_t value = 0;
    for (bool xi2 : {true, false}) {
        SCOPED_TRACE(xi2 ? "XInput 2" : "XInput 1");
        EXPECT_EQ(Change(xi2, 3, "Tarn Test", XCB_ATOM_INTEGER, 8, {1}, &value), XCB_VALUE);
        EXPECT_EQ(value, 3u);
        EXPECT_EQ(Change(xi2, XCB_PROP_MODE_REPLACE, "Tarn Test", 0x7fffff, 8, {1}, &value),
                  XCB_ATOM);
        EXPECT_EQ(value, 0x7fffffu);
    }
    // An unknown device is the extension's BadDevice.
    xcb_atom_t prop = Atom("Tarn Test");
    uint8_t byte[4] = {1};
    EXPECT_EQ(Check(xcb_input_xi_change_property_checked(c_.get(), 77, XCB_PROP_MODE_REPLACE, 8,
                                                         prop, XCB_ATOM_INTEGER, 1, byte)),
              firstError_);
    EXPECT_EQ(Check(xcb_input_delete_device_property_checked(c_.get(), prop, 39)), firstError_);
    EXPECT_FALSE(List(true, device_).empty());
}

// The xinput utility itself, while the fixture's connection keeps the
// server from resetting between its runs.
TEST_F(PropertyXcbTest, XinputListSetAndDeleteProp)
{
    auto run = [&](const std::string &args, int *status) {
        std::string cmd = "DISPLAY=" + server_.displayName() + " xinput " + args + " 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        std::string out;
        if (!p)
            return out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        int st = pclose(p);
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return out;
    };
    std::string dev = std::to_string(device_);
    struct Step {
        std::string args;
        int status;
        std::string expect;  // in the output
    } steps[] = {
        {"list-props " + dev, 0, "XTEST Device ("},
        {"set-prop " + dev + " 'Coordinate Transformation Matrix' 0.5 0 0 0 0.5 0 0 0 1", 0, ""},
        {"list-props " + dev, 0,
         "0.500000, 0.000000, 0.000000, 0.000000, 0.500000, 0.000000, 0.000000, 0.000000, "
         "1.000000"},
        {"set-prop " + dev + " 'Coordinate Transformation Matrix' 1 2 3", 1, "BadValue"},
        {"set-prop " + dev + " 'Device Enabled' 0", 1, "BadAccess"},
        {"set-prop " + dev + " --type=int --format=16 'Tarn Flag' 7 8 9", 0, ""},
        {"list-props " + dev, 0, "Tarn Flag ("},
        {"delete-prop " + dev + " 'Tarn Flag'", 0, ""},
        {"delete-prop " + dev + " 'Device Enabled'", 1, "BadAccess"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.args);
        int status = -1;
        std::string out = run(s.args, &status);
        EXPECT_EQ(status, s.status) << out;
        EXPECT_NE(out.find(s.expect), std::string::npos) << out;
    }
    int status = -1;
    std::string out = run("list-props " + dev, &status);
    EXPECT_EQ(out.find("Tarn Flag"), std::string::npos) << out;
    EXPECT_NE(out.find("Device Enabled ("), std::string::npos) << out;
    Value flag = Get(true, "Tarn Flag");
    EXPECT_EQ(flag.type, (xcb_atom_t)XCB_NONE);
}

}  // namespace
}  // namespace tarn::test
