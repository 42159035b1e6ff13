// Malformed property requests on a raw connection, in both byte orders:
// each gets its exact error and the client is still served; a well-formed
// change and read-back in the same connection show the byte order is kept.
#include <gtest/gtest.h>

#include "../Xext/wire_ext.h"
#include "server.h"

namespace tarn::test {
namespace {

TEST(PropertyWireTest, MalformedRequestsGetTheirErrorAndTheClientIsStillServed)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd()) << server.stderrText();
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        ExtWire w(server.display(), msb);
        ASSERT_TRUE(w.ok());
        uint8_t op = w.queryExtension("XInputExtension");
        ASSERT_NE(op, 0);
        const uint16_t device = 4;  // the core pair's XTEST pointer
        const uint32_t atom = 1;    // PRIMARY: any valid atom
        struct Case {
            const char *what;
            uint16_t minor;
            Bytes req;
        } cases[] = {
            // 6 words but 0x40000000 32-bit items announced.
            {"XI2 change with an item count beyond the request", 57,
             w.writer()
                 .u8(op)
                 .u8(57)
                 .u16(6)
                 .u16(device)
                 .u8(0)
                 .u8(32)
                 .u32(atom)
                 .u32(19)
                 .u32(0x40000000)
                 .u32(7)
                 .take()},
            {"XI1 change shorter than its fixed part", 37,
             w.writer()
                 .u8(op)
                 .u8(37)
                 .u16(4)
                 .u32(atom)
                 .u32(19)
                 .u8((uint8_t)device)
                 .u8(8)
                 .u8(0)
                 .u8(0)
                 .take()},
            {"XI2 get one word short", 59,
             w.writer()
                 .u8(op)
                 .u8(59)
                 .u16(5)
                 .u16(device)
                 .u8(0)
                 .u8(0)
                 .u32(atom)
                 .u32(0)
                 .u32(0)
                 .take()},
            {"XI1 list one word long", 36,
             w.writer().u8(op).u8(36).u16(3).u8((uint8_t)device).u8(0).u16(0).u32(0).take()},
            {"XI2 delete one word short", 58,
             w.writer().u8(op).u8(58).u16(2).u16(device).u16(0).take()},
        };
        for (Case &c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(w.send(c.req));
            ExpectError(w.read(), w, 16 /* BadLength */, op, c.minor);
            EXPECT_TRUE(w.roundTrip());
        }

        // A well-formed XI2 change of two 32-bit items and its read-back.
        ASSERT_TRUE(w.send(w.writer()
                               .u8(op)
                               .u8(57)
                               .u16(7)
                               .u16(device)
                               .u8(0)
                               .u8(32)
                               .u32(atom)
                               .u32(19)
                               .u32(2)
                               .u32(0x01020304)
                               .u32(0xa0b0c0d0)
                               .take()));
        ASSERT_TRUE(w.send(w.writer()
                               .u8(op)
                               .u8(59)
                               .u16(6)
                               .u16(device)
                               .u8(1)
                               .u8(0)
                               .u32(atom)
                               .u32(0)
                               .u32(0)
                               .u32(10)
                               .take()));
        auto p = w.read();
        ASSERT_TRUE(p.has_value());
        ASSERT_EQ(p->type, 1);
        EXPECT_EQ(w.u32At(*p, 8), 19u);  // INTEGER
        EXPECT_EQ(w.u32At(*p, 16), 2u);  // items
        EXPECT_EQ(p->bytes[20], 32);
        ASSERT_EQ(p->bytes.size(), 40u);
        EXPECT_EQ(w.u32At(*p, 32), 0x01020304u);
        EXPECT_EQ(w.u32At(*p, 36), 0xa0b0c0d0u);
        EXPECT_TRUE(w.roundTrip());
    }
}

}  // namespace
}  // namespace tarn::test
