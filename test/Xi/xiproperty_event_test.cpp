// Property notifications with the extension registered in process: a
// client that selected DevicePropertyNotify (XInput 1) and one that
// selected XI_PropertyEvent (XInput 2) hear of creation, change and
// deletion; a refused change and a deletion of nothing announce nothing;
// the get-and-delete rule of each version.
#include <gtest/gtest.h>

#include <vector>

#include <X11/Xatom.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/XIproto.h>

#include "../dix/wireclient.h"
#include "../input/input_fixture.h"
#include "Xi/xiproperty.h"
#include "exglobals.h"
#include "extension.h"
#include "extinit.h"
#include "extnsionst.h"
#include "Xi/xiext.h"

namespace tarn::test {
namespace {

// What a client heard: (XI1 state or XI2 what, atom, device id, version).
struct Heard {
    int version;
    int what;
    Atom atom;
    int deviceid;
    bool operator==(const Heard &) const = default;
};

class PropertyEventTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        CloseDownExtensions();
        for (int i = 1; i <= 2; i++) {
            SetUpTestClient(recs_[i], i);
        }
        currentMaxClients = 3;
        ASSERT_TRUE(InitClientResources(&recs_[1]));
        ASSERT_TRUE(InitClientResources(&recs_[2]));
        XInputExtensionInit();
        ASSERT_NE(IReqCode, 0);
        ASSERT_NE(DevicePropertyNotify, 0);
        ASSERT_TRUE(AddCallback(&EventCallback, Record, this));
        dev_ = FindDevice("Virtual core XTEST pointer");
        ASSERT_NE(dev_, nullptr);
        root_ = screenInfo.screens[0]->root;
        prop_ = MakeAtom("TEST PROP", 9, TRUE);

        // Client 1 in XInput 1 for this device, client 2 in XInput 2 for all.
        ASSERT_EQ(SelectForWindow(dev_, root_, &recs_[1], DevicePropertyNotifyMask, 0), Success);
        unsigned char mask[4] = {};
        mask[XI_PropertyEvent >> 3] |= (unsigned char)(1 << (XI_PropertyEvent & 7));
        ASSERT_EQ(XISetEventMask(inputInfo.all_devices, root_, &recs_[2], sizeof(mask), mask),
                  Success);
    }
    void TearDown() override
    {
        DeleteCallback(&EventCallback, Record, this);
        for (int i : {1, 2})
            FreeClientResources(&recs_[i]);
        clients[1] = clients[2] = nullptr;
        currentMaxClients = 1;
        CloseDownExtensions();
        InputFixture::TearDown();
    }

    static void Record(CallbackListPtr *, void *data, void *call)
    {
        auto *self = static_cast<PropertyEventTest *>(data);
        auto *info = static_cast<EventInfoRec *>(call);
        for (int i = 0; i < info->count; i++) {
            const xEvent *e = &info->events[i];
            if (e->u.u.type == DevicePropertyNotify) {
                auto *p = reinterpret_cast<const devicePropertyNotify *>(e);
                self->heard_[info->client->index].push_back({1, p->state, p->atom, p->deviceid});
            } else if (e->u.u.type == GenericEvent) {
                auto *p = reinterpret_cast<const xXIPropertyEvent *>(e);
                if (p->extension == IReqCode && p->evtype == XI_PropertyEvent)
                    self->heard_[info->client->index].push_back(
                        {2, p->what, p->property, p->deviceid});
            }
        }
    }

    // What each client heard since the last call.
    std::vector<Heard> Took(int client)
    {
        std::vector<Heard> h;
        h.swap(heard_[client]);
        return h;
    }

    // A get request with delete set, in XInput 1 (minor 39) or 2 (59).
    int GetAndDelete(bool xi2, Atom property)
    {
        WireClient wire;
        Bytes req(!OtherOrderIsMsb());
        if (xi2)
            req.u8((unsigned)IReqCode)
                .u8(X_XIGetProperty)
                .u16(6)
                .u16((unsigned)dev_->id)
                .u8(1)
                .u8(0)
                .u32(property)
                .u32(AnyPropertyType)
                .u32(0)
                .u32(100);
        else
            req.u8((unsigned)IReqCode)
                .u8(X_GetDeviceProperty)
                .u16(6)
                .u32(property)
                .u32(AnyPropertyType)
                .u32(0)
                .u32(100)
                .u8((unsigned)dev_->id)
                .u8(1)
                .u16(0);
        wire.SetRequest(req.get());
        return xi2 ? ProcXIGetProperty(wire.client()) : ProcXGetDeviceProperty(wire.client());
    }

    ClientRec recs_[3];
    std::vector<Heard> heard_[3];
    DeviceIntPtr dev_ = nullptr;
    WindowPtr root_ = nullptr;
    Atom prop_ = None;
};

TEST_F(PropertyEventTest, SelectingClientsHearOfEveryChange)
{
    int id = dev_->id;
    const uint32_t items[] = {1, 2, 3};
    ASSERT_EQ(XIChangeDeviceProperty(dev_, prop_, XA_INTEGER, 32, PropModeReplace, 3, items, TRUE),
              Success);
    EXPECT_EQ(Took(1), (std::vector<Heard>{{1, PropertyNewValue, prop_, id}}));
    EXPECT_EQ(Took(2), (std::vector<Heard>{{2, XIPropertyCreated, prop_, id}}));

    // Appending 2 to 3: one modified notification.
    ASSERT_EQ(XIChangeDeviceProperty(dev_, prop_, XA_INTEGER, 32, PropModeAppend, 2, items, TRUE),
              Success);
    EXPECT_EQ(Took(1), (std::vector<Heard>{{1, PropertyNewValue, prop_, id}}));
    EXPECT_EQ(Took(2), (std::vector<Heard>{{2, XIPropertyModified, prop_, id}}));

    // Without sendevent, and for a refused change, nothing is heard.
    ASSERT_EQ(XIChangeDeviceProperty(dev_, prop_, XA_INTEGER, 32, PropModeAppend, 1, items, FALSE),
              Success);
    EXPECT_EQ(XIChangeDeviceProperty(dev_, prop_, XA_CARDINAL, 32, PropModeAppend, 1, items, TRUE),
              BadMatch);
    EXPECT_TRUE(Took(1).empty());
    EXPECT_TRUE(Took(2).empty());

    ASSERT_EQ(XIDeleteDeviceProperty(dev_, prop_, TRUE), Success);
    EXPECT_EQ(Took(1), (std::vector<Heard>{{1, PropertyDelete, prop_, id}}));
    EXPECT_EQ(Took(2), (std::vector<Heard>{{2, XIPropertyDeleted, prop_, id}}));
    // Deleting what is not there, or what may not be deleted, says nothing.
    ASSERT_EQ(XIDeleteDeviceProperty(dev_, prop_, TRUE), Success);
    EXPECT_EQ(XIDeleteDeviceProperty(dev_, XIGetKnownProperty("Device Enabled"), TRUE), BadAccess);
    EXPECT_TRUE(Took(1).empty());
    EXPECT_TRUE(Took(2).empty());
}

TEST_F(PropertyEventTest, GetWithDeleteAnnouncesAsEachVersionDoes)
{
    int id = dev_->id;
    const uint32_t items[] = {1, 2, 3};
    // A missing property: the XInput 1 request announces a deletion, the
    // XInput 2 request does not.
    ASSERT_EQ(GetAndDelete(true, prop_), Success);
    EXPECT_TRUE(Took(1).empty());
    EXPECT_TRUE(Took(2).empty());
    ASSERT_EQ(GetAndDelete(false, prop_), Success);
    EXPECT_EQ(Took(1), (std::vector<Heard>{{1, PropertyDelete, prop_, id}}));
    EXPECT_EQ(Took(2), (std::vector<Heard>{{2, XIPropertyDeleted, prop_, id}}));

    for (bool xi2 : {false, true}) {
        SCOPED_TRACE(xi2);
        ASSERT_EQ(
            XIChangeDeviceProperty(dev_, prop_, XA_INTEGER, 32, PropModeReplace, 3, items, FALSE),
            Success);
        ASSERT_EQ(GetAndDelete(xi2, prop_), Success);
        EXPECT_EQ(Took(1), (std::vector<Heard>{{1, PropertyDelete, prop_, id}}));
        EXPECT_EQ(Took(2), (std::vector<Heard>{{2, XIPropertyDeleted, prop_, id}}));
        XIPropertyValuePtr v;
        EXPECT_EQ(XIGetDeviceProperty(dev_, prop_, &v), BadAtom);
    }
}

TEST_F(PropertyEventTest, AClosedDeviceAnnouncesTheDeletionOfEachProperty)
{
    TestPointerProc::Reset();
    DeviceIntPtr dev = AddTestPointer("short-lived pointer");
    ASSERT_NE(dev, nullptr);
    const uint8_t one = 1;
    ASSERT_EQ(XIChangeDeviceProperty(dev, prop_, XA_INTEGER, 8, PropModeReplace, 1, &one, FALSE),
              Success);
    std::vector<Heard> expected;
    for (XIPropertyPtr p = dev->properties.properties; p; p = p->next)
        expected.push_back({2, XIPropertyDeleted, p->propertyName, dev->id});
    ASSERT_GE(expected.size(), 3u);
    int id = dev->id;
    Took(2);
    RemoveDevice(dev, FALSE);
    std::vector<Heard> deleted;
    for (const Heard &h : Took(2))
        if (h.what == XIPropertyDeleted && h.deviceid == id)
            deleted.push_back(h);
    EXPECT_EQ(deleted, expected);
}

}  // namespace
}  // namespace tarn::test
