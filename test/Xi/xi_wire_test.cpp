// The input extension over the wire: its registration, the dispatch of its
// minor opcodes and the errors of malformed requests, in both byte orders,
// through a raw client.
#include <gtest/gtest.h>

#include <X11/extensions/XI2.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/xfixeswire.h>
#include <X11/extensions/XIproto.h>

#include "xi_wire_fixture.h"

namespace tarn::test {
namespace {

class XIWireTest : public XIWireFixture {};

// Every malformed or unknown request gets its error and the client is
// served afterwards.
TEST_P(XIWireTest, BadRequestsGetTheirErrors)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_GE(e.op, 128);
    ASSERT_GE(e.event, 64);
    const int badDevice = e.error;  // first of the extension's errors
    auto W = [&] { return w.writer(); };
    // Unknown barriers are XFIXES's barrier error once XFIXES names it.
    uint8_t xfEvent = 0, xfError = 0;
    const int badBarrier =
        w.queryExtension("XFIXES", &xfEvent, &xfError) ? xfError + BadBarrier : BadValue;
    const struct {
        const char *what;
        Bytes req;
        int error;
        int minor;
        uint32_t value;  // checked when not ~0
    } cases[] = {
        {"minor 0", W().u8(e.op).u8(0).u16(1).take(), BadRequest, 0, ~0u},
        {"minor 62", W().u8(e.op).u8(62).u16(1).take(), BadRequest, 62, ~0u},
        {"minor 255", W().u8(e.op).u8(255).u16(2).u32(0).take(), BadRequest, 255, ~0u},
        {"XIBarrierReleasePointer short", W().u8(e.op).u8(X_XIBarrierReleasePointer).u16(1).take(),
         BadLength, X_XIBarrierReleasePointer, ~0u},
        {"XIBarrierReleasePointer entry past the end",
         W().u8(e.op).u8(X_XIBarrierReleasePointer).u16(4).u32(1).u32(2).u32(0x200001).take(),
         BadLength, X_XIBarrierReleasePointer, ~0u},
        {"XIBarrierReleasePointer bytes after the entries",
         W().u8(e.op).u8(X_XIBarrierReleasePointer).u16(3).u32(0).u32(0).take(), BadLength,
         X_XIBarrierReleasePointer, ~0u},
        {"XIBarrierReleasePointer count that wraps",
         W().u8(e.op)
             .u8(X_XIBarrierReleasePointer)
             .u16(4)
             .u32(0x15555556)  // 12 * count wraps to 8 in 32 bits
             .u16(2)
             .u16(0)
             .u32(0x200001)
             .take(),
         BadLength, X_XIBarrierReleasePointer, ~0u},
        {"XIBarrierReleasePointer unknown device",
         W().u8(e.op)
             .u8(X_XIBarrierReleasePointer)
             .u16(5)
             .u32(1)
             .u16(99)
             .u16(0)
             .u32(0x200001)
             .u32(1)
             .take(),
         badDevice, X_XIBarrierReleasePointer, 99},
        {"XIBarrierReleasePointer unknown barrier",
         W().u8(e.op)
             .u8(X_XIBarrierReleasePointer)
             .u16(5)
             .u32(1)
             .u16(2)
             .u16(0)
             .u32(0x200001)
             .u32(1)
             .take(),
         badBarrier, X_XIBarrierReleasePointer, 0x200001},
        {"XIQueryVersion short", W().u8(e.op).u8(X_XIQueryVersion).u16(1).take(), BadLength,
         X_XIQueryVersion, ~0u},
        {"XIQueryVersion long",
         W().u8(e.op).u8(X_XIQueryVersion).u16(3).u16(2).u16(0).u32(0).take(), BadLength,
         X_XIQueryVersion, ~0u},
        {"XIQueryVersion 1.5", W().u8(e.op).u8(X_XIQueryVersion).u16(2).u16(1).u16(5).take(),
         BadValue, X_XIQueryVersion, 1},
        {"XIQueryDevice long", W().u8(e.op).u8(X_XIQueryDevice).u16(3).u16(2).u16(0).u32(0).take(),
         BadLength, X_XIQueryDevice, ~0u},
        {"XIQueryDevice unknown device",
         W().u8(e.op).u8(X_XIQueryDevice).u16(2).u16(33).u16(0).take(), badDevice, X_XIQueryDevice,
         33},
        {"XISelectEvents no masks",
         W().u8(e.op).u8(X_XISelectEvents).u16(3).u32(w.root()).u16(0).u16(0).take(), BadValue,
         X_XISelectEvents, ~0u},
        {"XISelectEvents short", W().u8(e.op).u8(X_XISelectEvents).u16(2).u32(w.root()).take(),
         BadLength, X_XISelectEvents, ~0u},
        {"XISelectEvents mask past the end",
         W().u8(e.op)
             .u8(X_XISelectEvents)
             .u16(5)
             .u32(w.root())
             .u16(1)
             .u16(0)
             .u16(XIAllDevices)
             .u16(2)
             .u8(XI_KeyPressMask)
             .u8(0)
             .u16(0)
             .take(),
         BadLength, X_XISelectEvents, ~0u},
        {"XISelectEvents mask header past the end",
         W().u8(e.op).u8(X_XISelectEvents).u16(3).u32(w.root()).u16(1).u16(0).take(), BadLength,
         X_XISelectEvents, ~0u},
        {"XISelectEvents bytes after the masks",
         W().u8(e.op)
             .u8(X_XISelectEvents)
             .u16(6)
             .u32(w.root())
             .u16(1)
             .u16(0)
             .u16(XIAllDevices)
             .u16(1)
             .u8(XI_KeyPressMask)
             .u8(0)
             .u16(0)
             .u32(0)
             .take(),
         BadLength, X_XISelectEvents, ~0u},
        {"XISelectEvents bit 40",
         W().u8(e.op)
             .u8(X_XISelectEvents)
             .u16(6)
             .u32(w.root())
             .u16(1)
             .u16(0)
             .u16(XIAllDevices)
             .u16(2)
             .u32(0)
             .u8(0)
             .u8(0x01)
             .u16(0)
             .take(),
         BadValue, X_XISelectEvents, 40},
        {"XISelectEvents hierarchy for a master",
         W().u8(e.op)
             .u8(X_XISelectEvents)
             .u16(5)
             .u32(w.root())
             .u16(1)
             .u16(0)
             .u16(XIAllMasterDevices)
             .u16(1)
             .u8(0)
             .u8(XI_HierarchyChangedMask >> 8)
             .u16(0)
             .take(),
         BadValue, X_XISelectEvents, XI_HierarchyChanged},
        {"XISelectEvents unknown device",
         W().u8(e.op)
             .u8(X_XISelectEvents)
             .u16(5)
             .u32(w.root())
             .u16(1)
             .u16(0)
             .u16(30)
             .u16(1)
             .u8(XI_KeyPressMask)
             .u8(0)
             .u16(0)
             .take(),
         badDevice, X_XISelectEvents, ~0u},
        {"XISelectEvents bad window",
         W().u8(e.op)
             .u8(X_XISelectEvents)
             .u16(5)
             .u32(0x1fffff)
             .u16(1)
             .u16(0)
             .u16(XIAllDevices)
             .u16(1)
             .u8(XI_KeyPressMask)
             .u8(0)
             .u16(0)
             .take(),
         BadWindow, X_XISelectEvents, 0x1fffff},
        {"XIGetSelectedEvents long",
         W().u8(e.op).u8(X_XIGetSelectedEvents).u16(3).u32(w.root()).u32(0).take(), BadLength,
         X_XIGetSelectedEvents, ~0u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(w.send(c.req));
        auto p = NextAnswer(w);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type, 0);
        EXPECT_EQ(p->code, c.error);
        EXPECT_EQ(p->sequence, w.sequence());
        EXPECT_EQ(w.u16At(*p, 8), c.minor);
        EXPECT_EQ(p->bytes[10], e.op);
        if (c.value != ~0u) {
            EXPECT_EQ(w.u32At(*p, 4), c.value);
        }
        ASSERT_TRUE(w.roundTrip());
    }
    // None of the refused selections was stored.
    ASSERT_TRUE(w.send(W().u8(e.op).u8(X_XIGetSelectedEvents).u16(2).u32(w.root()).take()));
    auto p = w.read();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1);
    EXPECT_EQ(w.u16At(*p, 8), 0);
}

// The replies of a client of either byte order carry their fields in its
// order; a selection made is read back.
TEST_P(XIWireTest, RepliesInTheClientsByteOrder)
{
    ExtWire w(server_.display(), GetParam());
    ASSERT_TRUE(w.ok());
    Ext e = Query(w);
    ASSERT_NE(e.op, 0);
    ASSERT_TRUE(w.send(w.writer().u8(e.op).u8(X_XIQueryVersion).u16(2).u16(2).u16(7).take()));
    auto p = w.read();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1);
    EXPECT_EQ(p->sequence, w.sequence());
    EXPECT_EQ(w.u16At(*p, 8), 2);
    EXPECT_EQ(w.u16At(*p, 10), 3);

    // XI_Motion for the master pointer (id 2) in a mask of 8 bytes; the
    // answer drops the trailing zero bytes.
    ASSERT_TRUE(w.send(w.writer()
                           .u8(e.op)
                           .u8(X_XISelectEvents)
                           .u16(6)
                           .u32(w.root())
                           .u16(1)
                           .u16(0)
                           .u16(2)
                           .u16(2)
                           .u8(0x00)
                           .u8(0x40)
                           .u8(0)
                           .u8(0)
                           .u32(0)
                           .take()));
    ASSERT_TRUE(w.send(w.writer().u8(e.op).u8(X_XIGetSelectedEvents).u16(2).u32(w.root()).take()));
    p = w.read();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1) << int(p->code);
    EXPECT_EQ(w.u32At(*p, 4), 2u);  // length: one mask record of 8 bytes
    EXPECT_EQ(w.u16At(*p, 8), 1);   // num_masks
    EXPECT_EQ(w.u16At(*p, 32), 2);  // deviceid
    EXPECT_EQ(w.u16At(*p, 34), 1);  // mask_len
    EXPECT_EQ(p->bytes[36], 0x00);
    EXPECT_EQ(p->bytes[37], 0x40);  // XI_Motion (14) is bit 6 of byte 1
    EXPECT_EQ(p->bytes[38], 0x00);

    // XInput 1: the extension version, and the motion history of the
    // master pointer (start after stop: no events, its two axes).
    ASSERT_TRUE(w.send(
        w.writer().u8(e.op).u8(X_GetExtensionVersion).u16(3).u16(3).u16(0).text("abc").take()));
    p = w.read();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1);
    EXPECT_EQ(w.u16At(*p, 8), 2);
    EXPECT_EQ(w.u16At(*p, 10), 3);
    EXPECT_EQ(p->bytes[12], 1);
    ASSERT_TRUE(w.send(w.writer()
                           .u8(e.op)
                           .u8(X_GetDeviceMotionEvents)
                           .u16(4)
                           .u32(1000)
                           .u32(10)
                           .u8(2)
                           .u8(0)
                           .u16(0)
                           .take()));
    p = w.read();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1);
    EXPECT_EQ(w.u32At(*p, 8), 0u);
    EXPECT_EQ(p->bytes[12], 2);

    // XIQueryDevice of the master pointer: id 2, use MasterPointer,
    // attached to the master keyboard (3), its name.
    ASSERT_TRUE(w.send(w.writer().u8(e.op).u8(X_XIQueryDevice).u16(2).u16(2).u16(0).take()));
    p = w.read();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1);
    EXPECT_EQ(w.u16At(*p, 8), 1);  // num_devices
    EXPECT_EQ(w.u16At(*p, 32), 2);
    EXPECT_EQ(w.u16At(*p, 34), XIMasterPointer);
    EXPECT_EQ(w.u16At(*p, 36), 3);
    uint16_t nameLen = w.u16At(*p, 40);
    ASSERT_EQ(nameLen, strlen("Virtual core pointer"));
    EXPECT_EQ(std::string(p->bytes.begin() + 44, p->bytes.begin() + 44 + nameLen),
              "Virtual core pointer");
    // The first class record follows the padded name: the button class.
    size_t cls = 44 + ((nameLen + 3u) & ~3u);
    EXPECT_EQ(w.u16At(*p, cls), XIButtonClass);
    EXPECT_EQ(w.u16At(*p, cls + 4), 2);  // sourceid
    ASSERT_TRUE(w.roundTrip());
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, XIWireTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MSBFirst" : "LSBFirst"; });

}  // namespace
}  // namespace tarn::test
