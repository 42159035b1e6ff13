// The device property store in process: change modes, handler vetting
// (check pass, apply pass, refusal), get and delete with their vetoes, the
// deletable flag, the conversions to ints and floats, and the well-known
// names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>

#include "../input/input_fixture.h"
#include "Xi/xiproperty.h"

namespace tarn::test {
namespace {

// What the test handlers saw, and what they answer.
struct HandlerLog {
    std::vector<std::string> calls;
    int refuseSet = Success, refuseGet = Success, refuseDelete = Success;
};
HandlerLog *hlog = nullptr;

int SetA(DeviceIntPtr, Atom, XIPropertyValuePtr v, BOOL checkonly)
{
    hlog->calls.push_back(std::string(checkonly ? "check" : "apply") + "A" +
                          std::to_string(v->size));
    return checkonly ? hlog->refuseSet : Success;
}
int SetB(DeviceIntPtr, Atom, XIPropertyValuePtr, BOOL checkonly)
{
    hlog->calls.push_back(checkonly ? "checkB" : "applyB");
    return Success;
}
int GetA(DeviceIntPtr, Atom) { return hlog->refuseGet; }
int DeleteA(DeviceIntPtr, Atom) { return hlog->refuseDelete; }

class XIPropertyTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        hlog = &log_;
        dev_ = FindDevice("Virtual core XTEST pointer");
        ASSERT_NE(dev_, nullptr);
        prop_ = MakeAtom("TEST PROP", 9, TRUE);
        other_ = MakeAtom("TEST TYPE", 9, TRUE);
    }
    void TearDown() override
    {
        hlog = nullptr;
        InputFixture::TearDown();
    }

    std::vector<uint32_t> Items32(Atom property)
    {
        XIPropertyValuePtr v = nullptr;
        EXPECT_EQ(XIGetDeviceProperty(dev_, property, &v), Success);
        if (!v)
            return {};
        EXPECT_EQ(v->format, 32);
        auto *d = static_cast<const uint32_t *>(v->data);
        return {d, d + v->size};
    }

    HandlerLog log_;
    DeviceIntPtr dev_ = nullptr;
    Atom prop_ = None, other_ = None;
};

TEST_F(XIPropertyTest, ChangeModesCombineOldAndNewItems)
{
    const uint32_t first[] = {1, 2, 3}, more[] = {7, 8};
    struct Case {
        int mode;
        Atom type;
        unsigned long len;
        int rc;
        std::vector<uint32_t> after;
    } cases[] = {
        {PropModeAppend, XA_INTEGER, 2, Success, {1, 2, 3, 7, 8}},
        {PropModePrepend, XA_INTEGER, 2, Success, {7, 8, 1, 2, 3}},
        {PropModeReplace, XA_INTEGER, 2, Success, {7, 8}},
        {PropModeAppend, XA_INTEGER, 0, Success, {1, 2, 3}},
        {PropModePrepend, XA_CARDINAL, 2, BadMatch, {1, 2, 3}},
        {PropModeAppend, XA_CARDINAL, 2, BadMatch, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(
            XIChangeDeviceProperty(dev_, prop_, XA_INTEGER, 32, PropModeReplace, 3, first, FALSE),
            Success);
        EXPECT_EQ(XIChangeDeviceProperty(dev_, prop_, c.type, 32, c.mode, c.len, more, FALSE),
                  c.rc);
        EXPECT_EQ(Items32(prop_), c.after);
    }
    // Replace with another type and format retypes the property.
    const uint8_t bytes[] = {9, 10, 11};
    ASSERT_EQ(XIChangeDeviceProperty(dev_, prop_, other_, 8, PropModeReplace, 3, bytes, FALSE),
              Success);
    XIPropertyValuePtr v;
    ASSERT_EQ(XIGetDeviceProperty(dev_, prop_, &v), Success);
    EXPECT_EQ(v->type, other_);
    EXPECT_EQ(v->format, 8);
    ASSERT_EQ(v->size, 3);
    EXPECT_EQ(memcmp(v->data, bytes, 3), 0);
}

TEST_F(XIPropertyTest, NewPropertiesGoFirstAndAreDeletable)
{
    Atom second = MakeAtom("TEST SECOND", 11, TRUE);
    const uint8_t one = 1;
    ASSERT_EQ(XIChangeDeviceProperty(dev_, prop_, XA_INTEGER, 8, PropModeAppend, 1, &one, FALSE),
              Success);
    ASSERT_EQ(XIChangeDeviceProperty(dev_, second, XA_INTEGER, 8, PropModeReplace, 1, &one, FALSE),
              Success);
    ASSERT_NE(dev_->properties.properties, nullptr);
    EXPECT_EQ(dev_->properties.properties->propertyName, second);
    EXPECT_EQ(dev_->properties.properties->next->propertyName, prop_);
    EXPECT_TRUE(dev_->properties.properties->deletable);

    EXPECT_EQ(XISetDevicePropertyDeletable(dev_, prop_, FALSE), Success);
    EXPECT_EQ(XIDeleteDeviceProperty(dev_, prop_, TRUE), BadAccess);
    EXPECT_EQ(XIDeleteDeviceProperty(dev_, prop_, FALSE), Success);
    XIPropertyValuePtr v;
    EXPECT_EQ(XIGetDeviceProperty(dev_, prop_, &v), BadAtom);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(XIDeleteDeviceProperty(dev_, prop_, TRUE), Success);  // absent
    EXPECT_EQ(XISetDevicePropertyDeletable(dev_, prop_, TRUE), BadAtom);
}

TEST_F(XIPropertyTest, HandlersCheckNewestFirstThenApply)
{
    long a = XIRegisterPropertyHandler(dev_, SetA, GetA, DeleteA);
    long b = XIRegisterPropertyHandler(dev_, SetB, nullptr, nullptr);
    EXPECT_GT(a, 0);
    EXPECT_EQ(b, a + 1);
    const uint32_t items[] = {4, 5};
    ASSERT_EQ(XIChangeDeviceProperty(dev_, prop_, XA_INTEGER, 32, PropModeReplace, 2, items, FALSE),
              Success);
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"checkB", "checkA2", "applyB", "applyA2"}));

    // A refusal while checking keeps the old value and returns its error.
    log_.calls.clear();
    log_.refuseSet = BadValue;
    EXPECT_EQ(XIChangeDeviceProperty(dev_, prop_, XA_INTEGER, 32, PropModeAppend, 2, items, FALSE),
              BadValue);
    EXPECT_EQ(log_.calls, (std::vector<std::string>{"checkB", "checkA4"}));
    log_.refuseSet = Success;
    EXPECT_EQ(Items32(prop_), (std::vector<uint32_t>{4, 5}));

    // A refused new property is not left behind.
    log_.refuseSet = BadMatch;
    Atom fresh = MakeAtom("TEST FRESH", 10, TRUE);
    EXPECT_EQ(XIChangeDeviceProperty(dev_, fresh, XA_INTEGER, 32, PropModeReplace, 2, items, FALSE),
              BadMatch);
    XIPropertyValuePtr v;
    EXPECT_EQ(XIGetDeviceProperty(dev_, fresh, &v), BadAtom);
    log_.refuseSet = Success;

    // Get and delete vetoes.
    log_.refuseGet = BadAccess;
    EXPECT_EQ(XIGetDeviceProperty(dev_, prop_, &v), BadAccess);
    EXPECT_EQ(v, nullptr);
    log_.refuseGet = Success;
    log_.refuseDelete = BadMatch;
    EXPECT_EQ(XIDeleteDeviceProperty(dev_, prop_, FALSE), BadMatch);
    EXPECT_EQ(Items32(prop_), (std::vector<uint32_t>{4, 5}));

    // Unregistered handlers are asked no more.
    XIUnregisterPropertyHandler(dev_, a);
    XIUnregisterPropertyHandler(dev_, a);  // already gone: nothing
    EXPECT_EQ(XIDeleteDeviceProperty(dev_, prop_, FALSE), Success);
    XIUnregisterPropertyHandler(dev_, b);
}

TEST_F(XIPropertyTest, OwnersVetTheirProperties)
{
    // The device layer's handler guards "Device Enabled" of an XTEST device.
    Atom enabled = XIGetKnownProperty("Device Enabled");
    const uint8_t off = 0;
    EXPECT_EQ(XIChangeDeviceProperty(dev_, enabled, XA_INTEGER, 8, PropModeReplace, 1, &off, FALSE),
              BadAccess);
    XIPropertyValuePtr v;
    ASSERT_EQ(XIGetDeviceProperty(dev_, enabled, &v), Success);
    EXPECT_EQ(static_cast<const uint8_t *>(v->data)[0], 1);
    EXPECT_EQ(XIDeleteDeviceProperty(dev_, enabled, TRUE), BadAccess);
}

TEST_F(XIPropertyTest, ConversionsToIntsAndFloats)
{
    uint8_t b8[] = {0xff, 1};
    uint16_t b16[] = {0xffff, 2};
    int32_t b32[] = {-5, 3};
    XIPropertyValueRec v8{XA_INTEGER, 8, 2, b8}, v16{XA_INTEGER, 16, 2, b16},
        v32{XA_INTEGER, 32, 2, b32};
    struct Case {
        XIPropertyValueRec *v;
        std::vector<int> want;
    } cases[] = {{&v8, {255, 1}}, {&v16, {65535, 2}}, {&v32, {-5, 3}}};
    for (const Case &c : cases) {
        int n = 0;
        int *buf = nullptr;
        ASSERT_EQ(XIPropToInt(c.v, &n, &buf), Success);
        EXPECT_EQ(std::vector<int>(buf, buf + n), c.want);
        free(buf);
        // A caller's buffer takes at most its size.
        int one[1] = {0};
        int *mine = one;
        n = 1;
        ASSERT_EQ(XIPropToInt(c.v, &n, &mine), Success);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(one[0], c.want[0]);
    }
    int n = 1, *none = nullptr;
    EXPECT_EQ(XIPropToInt(&v8, &n, &none), BadLength);
    XIPropertyValueRec card{XA_CARDINAL, 32, 2, b32}, odd{XA_INTEGER, 12, 2, b32};
    n = 0;
    EXPECT_EQ(XIPropToInt(&card, &n, &none), BadMatch);
    EXPECT_EQ(XIPropToInt(&odd, &n, &none), BadValue);

    float f[] = {0.5f, -2.25f};
    XIPropertyValueRec vf{XIGetKnownProperty("FLOAT"), 32, 2, f};
    float *fbuf = nullptr;
    n = 0;
    ASSERT_EQ(XIPropToFloat(&vf, &n, &fbuf), Success);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(fbuf[0], 0.5f);
    EXPECT_EQ(fbuf[1], -2.25f);
    free(fbuf);
    vf.format = 16;
    EXPECT_EQ(XIPropToFloat(&vf, &n, &fbuf), BadValue);
    EXPECT_EQ(XIPropToFloat(&v32, &n, &fbuf), BadMatch);
}

TEST_F(XIPropertyTest, WellKnownNamesAreInternedOnFirstUse)
{
    EXPECT_EQ(XIGetKnownProperty(nullptr), (Atom)None);
    EXPECT_EQ(XIGetKnownProperty("Not A Known Name"), (Atom)None);
    EXPECT_EQ(MakeAtom("Button Gear up", 14, FALSE), (Atom)None);
    Atom last = XIGetKnownProperty("Button Gear up");
    ASSERT_NE(last, (Atom)None);
    EXPECT_STREQ(NameForAtom(last), "Button Gear up");
    EXPECT_EQ(XIGetKnownProperty("Button Gear up"), last);
    XIResetProperties();
    EXPECT_EQ(XIGetKnownProperty("Button Gear up"), last);  // the same atom table
    EXPECT_STREQ(NameForAtom(XIGetKnownProperty("Abs MT Tool Y")), "Abs MT Tool Y");
}

}  // namespace
}  // namespace tarn::test
