// Output property and provider requests over raw sockets in both byte
// orders: malformed and refused requests answer their exact error and leave
// the stored value as it was, property data keeps its units across byte
// orders, and provider ids are unknown.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xatom.h>

#include <cstdint>
#include <string>
#include <vector>

#include "xwire_fixture.h"

namespace tarn::test {
namespace {

constexpr uint8_t kListProps = 10, kQueryProp = 11, kConfigureProp = 12, kChangeProp = 13,
                  kDeleteProp = 14, kGetProp = 15;

class RRPropertyWireTest : public XWireFixture {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd());
        ASSERT_TRUE(w_.open(server_.display(), GetParam()));
        XWireExt ext = QueryExtension(w_, "RANDR");
        ASSERT_NE(ext.major, 0);
        op_ = ext.major;
        errorBase_ = ext.firstError;
        // GetScreenResourcesCurrent: the one CRTC and output.
        auto p = w_.answer(w_.request(op_, 25).u32(w_.root()).send());
        ASSERT_TRUE(p && p->isReply());
        setTime_ = p->u32(8);
        ASSERT_EQ(p->u16(16), 1);  // CRTCs
        ASSERT_EQ(p->u16(18), 1);  // outputs
        crtc_ = p->u32(32);
        output_ = p->u32(36);
        prop_ = w_.internAtom("TARN_WIRE_PROP");
        // The stored value every refused request must leave alone.
        ASSERT_EQ(w_.errorOf(Change(output_, prop_, XA_INTEGER, 32, 0, {1, 2, 3})), 0);
    }

    // ChangeOutputProperty with the units in the client's order.
    uint16_t Change(uint32_t output, uint32_t prop, uint32_t type, uint8_t format, uint8_t mode,
                    const std::vector<uint32_t> &units)
    {
        auto r = w_.request(op_, kChangeProp).u32(output).u32(prop).u32(type).u8(format).u8(mode);
        r.u16(0).u32((uint32_t)units.size());
        for (uint32_t u : units) {
            if (format == 8)
                r.u8((uint8_t)u);
            else if (format == 16)
                r.u16((uint16_t)u);
            else
                r.u32(u);
        }
        return r.send();
    }

    std::optional<XPacket> Get(uint32_t prop, uint32_t offset = 0, uint32_t length = 100,
                               uint32_t type = AnyPropertyType, uint8_t remove = 0)
    {
        uint16_t seq = w_.request(op_, kGetProp)
                           .u32(output_)
                           .u32(prop)
                           .u32(type)
                           .u32(offset)
                           .u32(length)
                           .u8(remove)
                           .u8(0)
                           .u16(0)
                           .send();
        return w_.answer(seq);
    }

    // The stored units of a 32-bit property, decoded in the client's order.
    std::vector<uint32_t> Units32(uint32_t prop)
    {
        auto p = Get(prop);
        if (!p || !p->isReply() || p->u8(1) != 32)
            return {};
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < p->u32(16); i++)
            out.push_back(p->u32(32 + 4 * i));
        return out;
    }


    uint8_t op_ = 0, errorBase_ = 0;
    uint32_t setTime_ = 0, crtc_ = 0, output_ = 0, prop_ = 0;
};

TEST_P(RRPropertyWireTest, BadChangesAnswerTheirErrorAndChangeNothing)
{
    const uint32_t badOutput = w_.newId();
    const uint8_t badRROutput = errorBase_;
    struct Case {
        const char *what;
        uint32_t output, prop, type;
        uint8_t format, mode;
        uint32_t nUnits;
        int dataWords;  // words of data sent after the 6-word fixed part
        int error;
        int64_t value;  // -1: not checked
    } cases[] = {
        {"mode 3", output_, prop_, XA_INTEGER, 32, 3, 1, 1, BadValue, 3},
        {"mode 0xff as a signed byte", output_, prop_, XA_INTEGER, 32, 0xff, 1, 1, BadValue,
         0xffffffff},
        {"format 7", output_, prop_, XA_INTEGER, 7, 0, 1, 1, BadValue, 7},
        {"format 0", output_, prop_, XA_INTEGER, 0, 0, 0, 0, BadValue, 0},
        {"mode checked before format", output_, prop_, XA_INTEGER, 7, 4, 1, 1, BadValue, 4},
        {"one word short", output_, prop_, XA_INTEGER, 32, 0, 2, 1, BadLength, -1},
        {"one word long", output_, prop_, XA_INTEGER, 32, 0, 2, 3, BadLength, -1},
        {"8-bit units padded, one word long", output_, prop_, XA_INTEGER, 8, 0, 5, 3, BadLength,
         -1},
        {"16-bit count wrapping to 4 bytes", output_, prop_, XA_INTEGER, 16, 0, 0x80000002u, 1,
         BadLength, -1},
        {"32-bit count wrapping to 4 bytes", output_, prop_, XA_INTEGER, 32, 0, 0x40000001u, 1,
         BadLength, -1},
        {"unknown output", badOutput, prop_, XA_INTEGER, 32, 0, 1, 1, badRROutput, badOutput},
        {"property None", output_, None, XA_INTEGER, 32, 0, 1, 1, BadAtom, 0},
        {"property not an atom", output_, 0x7ffffff0, XA_INTEGER, 32, 0, 1, 1, BadAtom, 0x7ffffff0},
        {"type not an atom", output_, prop_, 0x7ffffff0, 32, 0, 1, 1, BadAtom, 0x7ffffff0},
        {"append of another format", output_, prop_, XA_INTEGER, 16, 2, 2, 1, BadMatch, -1},
        {"prepend of another type", output_, prop_, XA_CARDINAL, 32, 1, 1, 1, BadMatch, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto r = w_.request(op_, kChangeProp).u32(c.output).u32(c.prop).u32(c.type).u8(c.format);
        r.u8(c.mode).u16(0).u32(c.nUnits);
        for (int i = 0; i < c.dataWords; i++)
            r.u32(0x11111111u * (uint32_t)(i + 1));
        uint32_t value = 0;
        EXPECT_EQ(w_.errorOf(r.send(), &value), c.error);
        if (c.value >= 0) {
            EXPECT_EQ(value, (uint32_t)c.value);
        }
        EXPECT_EQ(Units32(prop_), (std::vector<uint32_t>{1, 2, 3}));
    }
    // A request shorter than the fixed part.
    EXPECT_EQ(
        w_.errorOf(
            w_.request(op_, kChangeProp).u32(output_).u32(prop_).u32(XA_INTEGER).u32(32).send()),
        BadLength);
    // The last valid length of 8-bit units: 5 bytes in two words.
    EXPECT_EQ(w_.errorOf(Change(output_, prop_, XA_STRING, 8, 0, {'h', 'e', 'l', 'l', 'o'})), 0);
    auto p = Get(prop_);
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(16), 5u);
    EXPECT_EQ(std::string(p->bytes.begin() + 32, p->bytes.begin() + 37), "hello");
    EXPECT_TRUE(Alive());
}

TEST_P(RRPropertyWireTest, BadReadsQueriesAndDeletes)
{
    struct Case {
        const char *what;
        uint8_t minor;
        std::vector<uint32_t> words;
        int error;
        int64_t value;
    } cases[] = {
        {"get: 6 words", kGetProp, {output_, prop_, 0, 0, 1}, BadLength, -1},
        {"get: 8 words", kGetProp, {output_, prop_, 0, 0, 1, 0, 0}, BadLength, -1},
        {"get: unknown output",
         kGetProp,
         {output_ + 1, prop_, 0, 0, 1, 0},
         errorBase_,
         output_ + 1},
        {"get: property not an atom",
         kGetProp,
         {output_, 0x7ffffff0, 0, 0, 1, 0},
         BadAtom,
         0x7ffffff0},
        {"get: delete 2", kGetProp, {output_, prop_, 0, 0, 1, 2}, BadValue, 2},
        {"get: type not an atom",
         kGetProp,
         {output_, prop_, 0x7ffffff0, 0, 1, 0},
         BadAtom,
         0x7ffffff0},
        {"get: offset one word past the end", kGetProp, {output_, prop_, 0, 4, 1, 0}, BadValue, 4},
        // Four times the offset is taken in full, not modulo 2^32.
        {"get: offset of 2^30 words",
         kGetProp,
         {output_, prop_, 0, 0x40000000, 1, 0},
         BadValue,
         0x40000000},
        {"list: 3 words", kListProps, {output_, 0}, BadLength, -1},
        {"list: unknown output", kListProps, {output_ + 1}, errorBase_, output_ + 1},
        {"query: missing property", kQueryProp, {output_, XA_PRIMARY}, BadName, -1},
        {"query: 2 words", kQueryProp, {output_}, BadLength, -1},
        {"configure: 3 words", kConfigureProp, {output_, prop_}, BadLength, -1},
        {"configure: odd range", kConfigureProp, {output_, prop_, 0x100, 1, 2, 3}, BadMatch, -1},
        {"configure: unknown output",
         kConfigureProp,
         {output_ + 1, prop_, 0},
         errorBase_,
         output_ + 1},
        {"delete: 2 words", kDeleteProp, {output_}, BadLength, -1},
        {"delete: property not an atom", kDeleteProp, {output_, 0x7ffffff0}, BadAtom, 0x7ffffff0},
        {"delete: missing property", kDeleteProp, {output_, XA_PRIMARY}, BadName, XA_PRIMARY},
        {"delete: unknown output", kDeleteProp, {output_ + 1, prop_}, errorBase_, output_ + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto r = w_.request(op_, c.minor);
        for (size_t i = 0; i < c.words.size(); i++) {
            // GetOutputProperty's last word: delete and pending bytes.
            if (c.minor == kGetProp && i == 5)
                r.u8((uint8_t)c.words[i]).u8(0).u16(0);
            else if (c.minor == kConfigureProp && i == 2)  // pending and range bytes
                r.u8((uint8_t)c.words[i]).u8((uint8_t)(c.words[i] >> 8)).u16(0);
            else
                r.u32(c.words[i]);
        }
        uint16_t seq = r.send();
        auto p = w_.answer(seq);
        ASSERT_TRUE(p);
        ASSERT_TRUE(p->isError());
        EXPECT_EQ(p->errorCode(), c.error);
        if (c.value >= 0) {
            EXPECT_EQ(p->badValue(), (uint32_t)c.value);
        }
        EXPECT_EQ(Units32(prop_), (std::vector<uint32_t>{1, 2, 3}));
    }
    // The last valid offset reads nothing; a length of 2^30 words reads all.
    auto p = Get(prop_, 3);
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(4), 0u);
    EXPECT_EQ(p->u32(12), 0u);
    p = Get(prop_, 1, 0x40000000);
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(4), 2u);
    EXPECT_EQ(p->u32(16), 2u);
    EXPECT_EQ(p->u32(12), 0u);
    EXPECT_EQ(p->u32(32), 2u);
    EXPECT_TRUE(Alive());
}

TEST_P(RRPropertyWireTest, UnitsKeepTheirValueInEitherByteOrder)
{
    const uint32_t p16 = w_.internAtom("TARN_WIRE_16");
    ASSERT_EQ(w_.errorOf(Change(output_, p16, XA_INTEGER, 16, 0, {0x0102, 0xa0b0, 7})), 0);
    auto p = Get(p16);
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u8(1), 16);
    ASSERT_EQ(p->u32(16), 3u);
    EXPECT_EQ(p->u16(32), 0x0102);
    EXPECT_EQ(p->u16(34), 0xa0b0);
    EXPECT_EQ(p->u16(36), 7);
    // Appending in the same order keeps the earlier units.
    ASSERT_EQ(w_.errorOf(Change(output_, prop_, XA_INTEGER, 32, 2, {0x01020304})), 0);
    EXPECT_EQ(Units32(prop_), (std::vector<uint32_t>{1, 2, 3, 0x01020304}));
    // A partial read starts at the offset in 4-byte words.
    p = Get(prop_, 2, 1);
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(16), 1u);
    EXPECT_EQ(p->u32(12), 4u);
    EXPECT_EQ(p->u32(32), 3u);
    // Valid values come back in the client's order.
    uint16_t seq = w_.request(op_, kConfigureProp)
                       .u32(output_)
                       .u32(prop_)
                       .u8(0)
                       .u8(1)
                       .u16(0)
                       .u32(0xfffffffb)
                       .u32(0x00010000)
                       .send();
    ASSERT_EQ(w_.errorOf(seq), 0);
    seq = w_.request(op_, kQueryProp).u32(output_).u32(prop_).send();
    p = w_.answer(seq);
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u8(9), 1);  // range
    ASSERT_EQ(p->u32(4), 2u);
    EXPECT_EQ(p->u32(32), 0xfffffffbu);
    EXPECT_EQ(p->u32(36), 0x00010000u);
    // The list names both, newest first.
    seq = w_.request(op_, kListProps).u32(output_).send();
    p = w_.answer(seq);
    ASSERT_TRUE(p && p->isReply());
    ASSERT_EQ(p->u16(8), 2);
    EXPECT_EQ(p->u32(32), p16);
    EXPECT_EQ(p->u32(36), prop_);
}

TEST_P(RRPropertyWireTest, NotifyEventsInTheClientsOrder)
{
    // SelectInput of OutputPropertyNotify on the root.
    ASSERT_EQ(w_.errorOf(w_.request(op_, 4).u32(w_.root()).u16(0x08).u16(0).send()), 0);
    ASSERT_EQ(w_.errorOf(Change(output_, prop_, XA_INTEGER, 32, 2, {4})), 0);
    ASSERT_EQ(w_.errorOf(w_.request(op_, kDeleteProp).u32(output_).u32(prop_).send()), 0);
    for (uint8_t state : {PropertyNewValue, PropertyDelete}) {
        auto ev = w_.nextEvent();
        ASSERT_TRUE(ev);
        EXPECT_EQ(ev->u8(1), 2);  // OutputProperty
        EXPECT_EQ(ev->u32(4), w_.root());
        EXPECT_EQ(ev->u32(8), output_);
        EXPECT_EQ(ev->u32(12), prop_);
        EXPECT_NE(ev->u32(16), 0u);  // the server time
        EXPECT_EQ(ev->u8(20), state);
    }
    EXPECT_FALSE(w_.eventPending());
}

TEST_P(RRPropertyWireTest, NoProvidersAndEveryProviderIdIsUnknown)
{
    const bool swapped = GetParam() == 'B';  // the server runs on a little-endian host
    uint16_t seq = w_.request(op_, 32).u32(w_.root()).send();
    auto p = w_.answer(seq);
    ASSERT_TRUE(p);
    if (swapped) {
        // The provider requests have no byte-swapped form.
        ASSERT_TRUE(p->isError());
        EXPECT_EQ(p->errorCode(), BadRequest);
    } else {
        ASSERT_TRUE(p->isReply());
        EXPECT_EQ(p->u32(4), 0u);
        EXPECT_EQ(p->u32(8), setTime_);
        EXPECT_EQ(p->u16(12), 0);
    }
    const uint32_t id = w_.newId();
    const std::vector<std::pair<uint8_t, std::vector<uint32_t>>> requests = {
        {33, {id, 0}},                               // GetProviderInfo
        {34, {id, 0, 0}},                            // SetProviderOffloadSink
        {35, {id, 0, 0}},                            // SetProviderOutputSource
        {36, {id}},                                  // ListProviderProperties
        {37, {id, prop_}},                           // QueryProviderProperty
        {38, {id, prop_, 0}},                        // ConfigureProviderProperty
        {39, {id, prop_, XA_INTEGER, 32, 1, 5}},     // ChangeProviderProperty (format 32, 1 unit)
        {40, {id, prop_}},                           // DeleteProviderProperty
        {41, {id, prop_, AnyPropertyType, 0, 1, 0}}  // GetProviderProperty
    };
    for (const auto &[minor, words] : requests) {
        SCOPED_TRACE(minor);
        auto r = w_.request(op_, minor);
        for (size_t i = 0; i < words.size(); i++) {
            if (minor == 39 && i == 3)
                r.u8(32).u8(0).u16(0);
            else
                r.u32(words[i]);
        }
        seq = r.send();
        p = w_.answer(seq);
        ASSERT_TRUE(p && p->isError());
        if (swapped) {
            EXPECT_EQ(p->errorCode(), BadRequest);
        } else {
            EXPECT_EQ(p->errorCode(), errorBase_ + 3);  // BadRRProvider
            EXPECT_EQ(p->badValue(), id);
        }
    }
    EXPECT_TRUE(Alive());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RRPropertyWireTest, ::testing::Values('l', 'B'),
                         [](const auto &info) {
                             return std::string(info.param == 'l' ? "LsbFirst" : "MsbFirst");
                         });

}  // namespace
}  // namespace tarn::test
