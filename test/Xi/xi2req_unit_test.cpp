// XInput 2 pointer requests in process, where the wire cannot show the
// state: the cursor a device shows after XIChangeCursor, and the button
// that a touch emulates for clients of versions before 2.2.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>

#include "../dix/wireclient.h"
#include "../input/input_fixture.h"
#include "cursor.h"
#include "extension.h"
#include "extinit.h"
#include "privates.h"
#include "resource.h"
#include "windowstr.h"
#include "xidispatch.h"
#include "xiext.h"

namespace tarn::test {
namespace {

class XI2ReqUnitTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        CloseDownExtensions();
        XInputExtensionInit();
        ASSERT_NE(IReqCode, 0);
        root_ = screenInfo.screens[0]->root;
    }
    void TearDown() override
    {
        CloseDownExtensions();
        InputFixture::TearDown();
    }

    // A wire client with its private records, at the given XI2 version.
    struct Client {
        WireClient wc;
        explicit Client(int minor)
        {
            EXPECT_TRUE(dixAllocatePrivates(&wc.client()->devPrivates, PRIVATE_CLIENT));
            XIClientPriv(wc.client())->major_version = 2;
            XIClientPriv(wc.client())->minor_version = minor;
        }
        ~Client() { dixFreePrivates(wc.client()->devPrivates, PRIVATE_CLIENT); }
        int Run(std::vector<uint8_t> req) { return Run(req, nullptr); }
        int Run(std::vector<uint8_t> &req, std::vector<uint8_t> *out)
        {
            wc.SetRequest(req);
            int rc = ProcIDispatch(wc.client());
            if (out)
                *out = wc.Received();
            return rc;
        }
    };

    static std::vector<uint8_t> QueryPointer(uint32_t win, int dev)
    {
        Bytes b(false);
        b.u8(IReqCode).u8(X_XIQueryPointer).u16(3).u32(win).u16(dev).u16(0);
        return b.get();
    }

    WindowPtr root_ = nullptr;
};

// A device cursor on the window under the pointer is shown; None on a root
// window puts back the root cursor.
TEST_F(XI2ReqUnitTest, ChangeCursorShowsTheDeviceCursor)
{
    DeviceIntPtr ptr = inputInfo.pointer;
    ASSERT_EQ(GetSpriteWindow(ptr), root_);
    CursorPtr cursor = MakeTestCursor();
    ASSERT_NE(cursor, nullptr);
    XID cid = FakeClientID(0);
    ASSERT_TRUE(AddResource(cid, RT_CURSOR, cursor));

    Client c(2);
    auto change = [&](uint32_t win, uint32_t cur, int dev) {
        Bytes b(false);
        b.u8(IReqCode).u8(X_XIChangeCursor).u16(4).u32(win).u32(cur).u16(dev).u16(0);
        return c.Run(b.get());
    };
    ASSERT_EQ(change(root_->drawable.id, cid, ptr->id), Success);
    EXPECT_EQ(GetSpriteCursor(ptr), cursor);
    ASSERT_EQ(change(root_->drawable.id, None, ptr->id), Success);
    EXPECT_EQ(GetSpriteCursor(ptr), rootCursor);
    // Only a master pointer has a cursor to change.
    EXPECT_EQ(change(root_->drawable.id, cid, inputInfo.keyboard->id), BadDevice);
    FreeResource(cid, RT_NONE);
}

// A touch that holds an emulated button shows as button 1 to clients of
// 2.0 and 2.1, not to those of 2.2.
TEST_F(XI2ReqUnitTest, EmulatedTouchButtonForOlderClients)
{
    TestPointerProc::Reset();
    DeviceIntPtr dev = AddTestPointer("Touch screen");
    TestPointerProc::Reset();
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(AttachDevice(nullptr, dev, nullptr), Success);
    ASSERT_TRUE(IsFloating(dev));
    ASSERT_TRUE(InitTouchClassDeviceStruct(dev, 5, XIDirectTouch, 2));
    dev->touch->buttonsDown = 1;

    for (int minor : {1, 2}) {
        SCOPED_TRACE(minor);
        Client c(minor);
        std::vector<uint8_t> req = QueryPointer(root_->drawable.id, dev->id), got;
        ASSERT_EQ(c.Run(req, &got), Success);
        ASSERT_GE(got.size(), 60u);
        EXPECT_EQ(got[0], X_Reply);
        uint16_t buttonsLen = (uint16_t)(got[34] | got[35] << 8);
        ASSERT_EQ(buttonsLen, 1);
        EXPECT_EQ(got[56], minor < 2 ? 1u << 1 : 0u);
    }
    dev->touch->buttonsDown = 0;
}

}  // namespace
}  // namespace tarn::test
