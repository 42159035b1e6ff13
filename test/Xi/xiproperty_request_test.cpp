// The device property requests on a connection record in process, as an
// xinput-style client uses them: list, change, get and delete, in the
// XInput 1 and XInput 2 forms and in both byte orders, with the checks of
// each request and the vetting of the properties' owners.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XIproto.h>

#include "../dix/wireclient.h"
#include "../input/input_fixture.h"
#include "Xi/xiproperty.h"
#include "exglobals.h"

namespace tarn::test {
namespace {

constexpr uint8_t kOpcode = 131;

// One way of speaking the requests: XInput 1 or 2, native or swapped.
struct Form {
    bool xi2;
    bool swapped;
    const char *name;
};
const Form kForms[] = {{false, false, "XI1"},
                       {true, false, "XI2"},
                       {false, true, "XI1 swapped"},
                       {true, true, "XI2 swapped"}};

// A reply read in the client's byte order.
struct Reply {
    std::vector<uint8_t> b;
    bool msb;
    uint32_t u32(size_t off) const
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= (uint32_t)b[off + i] << (msb ? 24 - 8 * i : 8 * i);
        return v;
    }
    uint16_t u16(size_t off) const
    {
        return msb ? (uint16_t)(b[off] << 8 | b[off + 1]) : (uint16_t)(b[off + 1] << 8 | b[off]);
    }
};

class PropertyRequestTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        savedBadDevice_ = BadDevice;
        if (!BadDevice)
            BadDevice = 150;  // an error code for unknown devices
        dev_ = FindDevice("Virtual core XTEST pointer");
        ASSERT_NE(dev_, nullptr);
        prop_ = MakeAtom("TEST PROP", 9, TRUE);
    }
    void TearDown() override
    {
        BadDevice = savedBadDevice_;
        InputFixture::TearDown();
    }

    // Runs one request of form f built by fill; the handler's status.
    int Run(const Form &f, int minor, const std::function<void(Bytes &)> &fill,
            Reply *reply = nullptr)
    {
        bool msb = f.swapped ? OtherOrderIsMsb() : !OtherOrderIsMsb();
        WireClient wire(f.swapped);
        Bytes req(msb);
        req.u8(kOpcode).u8((unsigned)minor).u16(0);
        fill(req);
        req.align().setLength();
        wire.SetRequest(req.get());
        wire.client()->minorOp = (unsigned char)minor;
        int rc = Dispatch(f, minor, wire.client());
        errorValue_ = wire.client()->errorValue;
        if (reply)
            *reply = Reply{wire.Received(), msb};
        return rc;
    }

    static int Dispatch(const Form &f, int minor, ClientPtr c)
    {
        switch (minor) {
        case X_ListDeviceProperties:
            return f.swapped ? SProcXListDeviceProperties(c) : ProcXListDeviceProperties(c);
        case X_ChangeDeviceProperty:
            return f.swapped ? SProcXChangeDeviceProperty(c) : ProcXChangeDeviceProperty(c);
        case X_DeleteDeviceProperty:
            return f.swapped ? SProcXDeleteDeviceProperty(c) : ProcXDeleteDeviceProperty(c);
        case X_GetDeviceProperty:
            return f.swapped ? SProcXGetDeviceProperty(c) : ProcXGetDeviceProperty(c);
        case X_XIListProperties:
            return f.swapped ? SProcXIListProperties(c) : ProcXIListProperties(c);
        case X_XIChangeProperty:
            return f.swapped ? SProcXIChangeProperty(c) : ProcXIChangeProperty(c);
        case X_XIDeleteProperty:
            return f.swapped ? SProcXIDeleteProperty(c) : ProcXIDeleteProperty(c);
        case X_XIGetProperty:
            return f.swapped ? SProcXIGetProperty(c) : ProcXIGetProperty(c);
        }
        return BadRequest;
    }

    // The requests, in the form's layout. Items are 32-bit unless format
    // says otherwise; data is given as 32-bit values and narrowed.
    int Change(const Form &f, Atom property, Atom type, int format, int mode,
               const std::vector<uint32_t> &items, int deviceid = -1, long nUnits = -1)
    {
        int id = deviceid < 0 ? dev_->id : deviceid;
        uint32_t n = nUnits < 0 ? (uint32_t)items.size() : (uint32_t)nUnits;
        auto data = [&](Bytes &b) {
            for (uint32_t v : items) {
                if (format == 8)
                    b.u8(v);
                else if (format == 16)
                    b.u16(v);
                else
                    b.u32(v);
            }
        };
        if (f.xi2)
            return Run(f, X_XIChangeProperty, [&](Bytes &b) {
                b.u16((unsigned)id)
                    .u8((unsigned)mode)
                    .u8((unsigned)format)
                    .u32(property)
                    .u32(type)
                    .u32(n);
                data(b);
            });
        return Run(f, X_ChangeDeviceProperty, [&](Bytes &b) {
            b.u32(property)
                .u32(type)
                .u8((unsigned)id)
                .u8((unsigned)format)
                .u8((unsigned)mode)
                .u8(0)
                .u32(n);
            data(b);
        });
    }

    int Get(const Form &f, Atom property, Atom type, uint32_t offset, uint32_t length, int del,
            Reply *r, int deviceid = -1)
    {
        int id = deviceid < 0 ? dev_->id : deviceid;
        if (f.xi2)
            return Run(
                f, X_XIGetProperty,
                [&](Bytes &b) {
                    b.u16((unsigned)id)
                        .u8((unsigned)del)
                        .u8(0)
                        .u32(property)
                        .u32(type)
                        .u32(offset)
                        .u32(length);
                },
                r);
        return Run(
            f, X_GetDeviceProperty,
            [&](Bytes &b) {
                b.u32(property)
                    .u32(type)
                    .u32(offset)
                    .u32(length)
                    .u8((unsigned)id)
                    .u8((unsigned)del)
                    .u16(0);
            },
            r);
    }

    int Delete(const Form &f, Atom property)
    {
        if (f.xi2)
            return Run(f, X_XIDeleteProperty,
                       [&](Bytes &b) { b.u16((unsigned)dev_->id).u16(0).u32(property); });
        return Run(f, X_DeleteDeviceProperty,
                   [&](Bytes &b) { b.u32(property).u8((unsigned)dev_->id).u8(0).u16(0); });
    }

    std::vector<Atom> List(const Form &f)
    {
        Reply r;
        int rc = f.xi2 ? Run(
                             f, X_XIListProperties,
                             [&](Bytes &b) { b.u16((unsigned)dev_->id).u16(0); }, &r)
                       : Run(
                             f, X_ListDeviceProperties,
                             [&](Bytes &b) { b.u8((unsigned)dev_->id).pad(3); }, &r);
        EXPECT_EQ(rc, Success);
        std::vector<Atom> atoms;
        if (r.b.size() < 32)
            return atoms;
        uint16_t n = r.u16(8);
        EXPECT_EQ(r.u32(4), n);
        EXPECT_EQ(r.b.size(), 32u + 4u * n);
        for (int i = 0; i < n && 32u + 4u * (i + 1) <= r.b.size(); i++)
            atoms.push_back(r.u32(32 + 4 * (size_t)i));
        return atoms;
    }

    // The items of a get reply of format 32.
    static std::vector<uint32_t> Items(const Reply &r)
    {
        std::vector<uint32_t> v;
        uint32_t n = r.u32(16);
        for (uint32_t i = 0; i < n && 32 + 4 * (i + 1) <= r.b.size(); i++)
            v.push_back(r.u32(32 + 4 * i));
        return v;
    }

    DeviceIntPtr dev_ = nullptr;
    Atom prop_ = None;
    XID errorValue_ = 0;
    int savedBadDevice_ = 0;
};

TEST_F(PropertyRequestTest, ListChangeGetDeleteAsAClientDoes)
{
    for (const Form &f : kForms) {
        SCOPED_TRACE(f.name);
        std::vector<Atom> before = List(f);
        EXPECT_NE(std::find(before.begin(), before.end(), XIGetKnownProperty("Device Enabled")),
                  before.end());

        ASSERT_EQ(Change(f, prop_, XA_INTEGER, 32, PropModeReplace, {1, 2, 3}), Success);
        std::vector<Atom> after = List(f);
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(after[0], prop_);  // newest first

        ASSERT_EQ(Change(f, prop_, XA_INTEGER, 32, PropModeAppend, {7, 8}), Success);
        Reply r;
        ASSERT_EQ(Get(f, prop_, AnyPropertyType, 0, 100, 0, &r), Success);
        ASSERT_EQ(r.b.size(), 32u + 20u);
        EXPECT_EQ(r.b[0], X_Reply);
        EXPECT_EQ(r.b[1], f.xi2 ? X_XIGetProperty : X_GetDeviceProperty);
        EXPECT_EQ(r.u16(2), 0x1234);
        EXPECT_EQ(r.u32(4), 5u);
        EXPECT_EQ(r.u32(8), (uint32_t)XA_INTEGER);
        EXPECT_EQ(r.u32(12), 0u);
        EXPECT_EQ(r.b[20], 32);
        if (!f.xi2) {
            EXPECT_EQ(r.b[21], dev_->id);
        }
        EXPECT_EQ(Items(r), (std::vector<uint32_t>{1, 2, 3, 7, 8}));

        // A part of it: two items from the second on, three bytes after.
        ASSERT_EQ(Get(f, prop_, XA_INTEGER, 1, 2, 0, &r), Success);
        EXPECT_EQ(Items(r), (std::vector<uint32_t>{2, 3}));
        EXPECT_EQ(r.u32(12), 8u);

        // 16-bit items are swapped as 16-bit values.
        Atom shorts = MakeAtom("TEST SHORTS", 11, TRUE);
        ASSERT_EQ(Change(f, shorts, XA_INTEGER, 16, PropModeReplace, {0x0102, 0x0304, 0x0506}),
                  Success);
        ASSERT_EQ(Get(f, shorts, XA_INTEGER, 0, 2, 1, &r), Success);
        ASSERT_EQ(r.b.size(), 32u + 8u);
        EXPECT_EQ(r.u32(16), 3u);
        EXPECT_EQ(r.u16(32), 0x0102);
        EXPECT_EQ(r.u16(36), 0x0506);

        ASSERT_EQ(Delete(f, prop_), Success);
        EXPECT_EQ(List(f), before);
    }
}

TEST_F(PropertyRequestTest, ChangeChecksInOrder)
{
    Atom bad = 0x7fffff;
    struct Case {
        const char *what;
        Atom property, type;
        int format, mode;
        long nUnits;
        int rc;
        XID errorValue;
    } cases[] = {
        {"mode 3", prop_, XA_INTEGER, 32, 3, -1, BadValue, 3},
        {"format 12", prop_, XA_INTEGER, 12, PropModeReplace, -1, BadValue, 12},
        {"mode before format", prop_, XA_INTEGER, 12, 5, -1, BadValue, 5},
        {"property atom", bad, XA_INTEGER, 32, PropModeReplace, -1, BadAtom, bad},
        {"property 0", None, XA_INTEGER, 32, PropModeReplace, -1, BadAtom, 0},
        {"type atom", prop_, bad, 32, PropModeReplace, -1, BadAtom, bad},
        {"more units than data", prop_, XA_INTEGER, 32, PropModeReplace, 3, BadLength, 0},
        {"fewer units than data", prop_, XA_INTEGER, 32, PropModeReplace, 1, BadLength, 0},
        {"units overflowing", prop_, XA_INTEGER, 32, PropModeReplace, 0x40000001, BadLength, 0},
    };
    for (const Form &f : kForms)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.what);
            errorValue_ = 0;
            EXPECT_EQ(Change(f, c.property, c.type, c.format, c.mode, {1, 2}, -1, c.nUnits), c.rc);
            if (c.rc != BadLength) {
                EXPECT_EQ(errorValue_, c.errorValue);
            }
            XIPropertyValuePtr v;
            EXPECT_EQ(XIGetDeviceProperty(dev_, prop_, &v), BadAtom);  // nothing stored
        }
    // An unknown device.
    EXPECT_EQ(Change(kForms[0], prop_, XA_INTEGER, 32, PropModeReplace, {1}, 39), BadDevice);
    EXPECT_EQ(Change(kForms[1], prop_, XA_INTEGER, 32, PropModeReplace, {1}, 300), BadDevice);
}

TEST_F(PropertyRequestTest, OwnersVetChangesAndDeletions)
{
    Atom enabled = XIGetKnownProperty("Device Enabled");
    Atom matrix = XIGetKnownProperty("Coordinate Transformation Matrix");
    Atom floatType = XIGetKnownProperty("FLOAT");
    const uint32_t one = 0x3f800000;  // 1.0f
    struct Case {
        const char *what;
        Atom property, type;
        int format, mode;
        std::vector<uint32_t> items;
        int rc;
    } cases[] = {
        {"disable an XTEST device", enabled, XA_INTEGER, 8, PropModeReplace, {0}, BadAccess},
        {"enabled as 32 bits", enabled, XA_INTEGER, 32, PropModeReplace, {1}, BadValue},
        {"matrix of 3", matrix, floatType, 32, PropModeReplace, {one, 0, 0}, BadValue},
        {"matrix as integers",
         matrix,
         XA_INTEGER,
         32,
         PropModeReplace,
         {one, 0, 0, 0, one, 0, 0, 0, one},
         BadValue},
        {"prepend of another type", enabled, XA_CARDINAL, 8, PropModePrepend, {1}, BadMatch},
        {"identity matrix",
         matrix,
         floatType,
         32,
         PropModeReplace,
         {one, 0, 0, 0, one, 0, 0, 0, one},
         Success},
    };
    for (const Form &f : kForms)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.what);
            errorValue_ = 0;
            EXPECT_EQ(Change(f, c.property, c.type, c.format, c.mode, c.items), c.rc);
            if (c.rc != Success) {
                EXPECT_EQ(errorValue_, c.property);
            }
        }
    Reply r;
    ASSERT_EQ(Get(kForms[0], enabled, AnyPropertyType, 0, 1, 0, &r), Success);
    EXPECT_EQ(r.b[32], 1);  // still enabled
    for (const Form &f : kForms) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(Delete(f, enabled), BadAccess);
        EXPECT_EQ(Delete(f, MakeAtom("TEST ABSENT", 11, TRUE)), Success);
        errorValue_ = 0;
        EXPECT_EQ(Delete(f, 0x7fffff), BadAtom);
        EXPECT_EQ(errorValue_, 0x7fffffu);
    }
}

TEST_F(PropertyRequestTest, GetOffsetsTypesAndDelete)
{
    for (const Form &f : kForms) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(Change(f, prop_, XA_INTEGER, 32, PropModeReplace, {5, 6, 7}), Success);
        Reply r;
        // Another type: the stored type and format, no data, the item count.
        ASSERT_EQ(Get(f, prop_, XA_CARDINAL, 0, 10, 1, &r), Success);
        ASSERT_EQ(r.b.size(), 32u);
        EXPECT_EQ(r.u32(8), (uint32_t)XA_INTEGER);
        EXPECT_EQ(r.b[20], 32);
        EXPECT_EQ(r.u32(16), 0u);
        EXPECT_EQ(r.u32(12), 3u);
        // One word beyond the end is BadValue with the offset.
        errorValue_ = 0;
        EXPECT_EQ(Get(f, prop_, AnyPropertyType, 4, 1, 0, &r), BadValue);
        EXPECT_EQ(errorValue_, 4u);
        EXPECT_EQ(Get(f, prop_, 0x7fffff, 0, 1, 0, &r), BadAtom);
        EXPECT_EQ(Get(f, prop_, AnyPropertyType, 0, 1, 2, &r), BadValue);
        EXPECT_EQ(errorValue_, 2u);
        // Exactly at the end: no data, nothing after, and deleted when asked.
        ASSERT_EQ(Get(f, prop_, AnyPropertyType, 3, 1, 1, &r), Success);
        ASSERT_EQ(r.b.size(), 32u);
        EXPECT_EQ(r.u32(4), 0u);
        EXPECT_EQ(r.u32(12), 0u);
        EXPECT_EQ(r.u32(16), 0u);
        XIPropertyValuePtr v;
        EXPECT_EQ(XIGetDeviceProperty(dev_, prop_, &v), BadAtom);
        // A missing property: type None, format 0.
        ASSERT_EQ(Get(f, prop_, AnyPropertyType, 0, 1, 0, &r), Success);
        EXPECT_EQ(r.u32(8), (uint32_t)None);
        EXPECT_EQ(r.b[20], 0);
        // Deleting with data left after it keeps the property.
        ASSERT_EQ(Change(f, prop_, XA_INTEGER, 32, PropModeReplace, {5, 6, 7}), Success);
        ASSERT_EQ(Get(f, prop_, AnyPropertyType, 0, 1, 1, &r), Success);
        EXPECT_EQ(r.u32(12), 8u);
        EXPECT_EQ(XIGetDeviceProperty(dev_, prop_, &v), Success);
        ASSERT_EQ(Get(f, prop_, AnyPropertyType, 1, 2, 1, &r), Success);
        EXPECT_EQ(Items(r), (std::vector<uint32_t>{6, 7}));
        EXPECT_EQ(XIGetDeviceProperty(dev_, prop_, &v), BadAtom);
    }
}

TEST_F(PropertyRequestTest, FixedLengthsAreChecked)
{
    struct Case {
        int minor;
        size_t words;
    } cases[] = {{X_ListDeviceProperties, 3}, {X_DeleteDeviceProperty, 2}, {X_GetDeviceProperty, 7},
                 {X_XIListProperties, 1},     {X_XIDeleteProperty, 4},     {X_XIGetProperty, 5},
                 {X_ChangeDeviceProperty, 4}, {X_XIChangeProperty, 4}};
    for (bool swapped : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.minor);
            Form f{c.minor >= X_XIListProperties, swapped, ""};
            EXPECT_EQ(Run(f, c.minor, [&](Bytes &b) { b.pad(c.words * 4 - 4); }), BadLength);
        }
}

}  // namespace
}  // namespace tarn::test
