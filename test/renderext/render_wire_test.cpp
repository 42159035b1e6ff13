// RENDER over raw sockets in both byte orders: versions, dispatch and the
// errors of malformed requests, each followed by a request that the server
// still answers.
#include <gtest/gtest.h>

#include <X11/X.h>

#include "render_wire.h"

namespace tarn::test {
namespace {

class RenderWireTest : public RenderWireFixture {};

INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderWireTest, ::testing::Values('l', 'B'));

TEST_P(RenderWireTest, QueryVersionAnswersTheOlderOfTheTwo)
{
    const struct {
        uint32_t major, minor;
        int64_t wantMajor, wantMinor;
    } cases[] = {
        {0, 10, 0, 10},
        {0, 11, 0, 11},
        {0, 12, 0, 11},
        {1, 0, 0, 11},
        {0, 0, 0, 0},
        // 4294967.296 wraps to 0 and is answered with the client's numbers.
        {4294967, 296, 4294967, 296},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        EXPECT_EQ(QueryVersion(c.major, c.minor),
                  (std::pair<int64_t, int64_t>{c.wantMajor, c.wantMinor}));
    }
    // Exactly 3 words.
    EXPECT_EQ(w_.errorOf(w_.request(op_, 0).u32(0).u32(11).u32(0).send()), BadLength);
    EXPECT_EQ(w_.errorOf(w_.request(op_, 0).u32(0).send()), BadLength);
    EXPECT_TRUE(Alive());
}

TEST_P(RenderWireTest, UnservedAndUnknownMinorOpcodes)
{
    // Requests this server does not implement.
    for (uint8_t minor : {3, 14, 15, 16, 21})
        EXPECT_EQ(w_.errorOf(w_.request(op_, minor).u32(0).u32(0).send()), BadImplementation)
            << int(minor);
    // Scale: BadImplementation at its own length of 8 words; a byte-swapped
    // client is held to the length first, a native one is not.
    EXPECT_EQ(w_.errorOf(w_.request(op_, 9).pad(28).send()), BadImplementation);
    EXPECT_EQ(w_.errorOf(w_.request(op_, 9).pad(24).send()),
              Swapped() ? BadLength : BadImplementation);
    for (uint8_t minor : {37, 38, 255})
        EXPECT_EQ(w_.errorOf(w_.request(op_, minor).send()), BadRequest) << int(minor);
    EXPECT_TRUE(Alive());
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

// QueryPictFormats' reply and its counts.
struct Formats {
    XPacket reply;
    uint32_t nformats, nscreens, ndepths, nvisuals, nsubpixel;
};

Formats QueryFormats(XWire &w, uint8_t op)
{
    uint16_t seq = w.request(op, 1).send();
    auto p = w.answer(seq);
    EXPECT_TRUE(p && p->isReply());
    if (!p || !p->isReply())
        return {};
    return {*p, p->u32(8), p->u32(12), p->u32(16), p->u32(20), p->u32(24)};
}

TEST_P(RenderWireTest, PictFormatsListFormatsScreensAndSubpixelOrders)
{
    Formats f = QueryFormats(w_, op_);
    // A client that never announced a version gets no subpixel orders.
    EXPECT_EQ(f.nsubpixel, 0u);
    EXPECT_EQ(f.nscreens, 1u);
    EXPECT_GT(f.nformats, 0u);
    EXPECT_EQ(f.reply.u32(4) * 4,
              28 * f.nformats + 8 * f.nscreens + 8 * f.ndepths + 8 * f.nvisuals + 4 * f.nsubpixel);
    EXPECT_EQ(f.reply.bytes.size(), 32 + f.reply.u32(4) * 4);
    // The formats: a8r8g8b8 is there, with its channels.
    bool argb = false;
    for (uint32_t i = 0; i < f.nformats; i++) {
        const size_t o = 32 + 28 * i;
        if (f.reply.u8(o + 4) == PictTypeDirect && f.reply.u8(o + 5) == 32 &&
            f.reply.u16(o + 8) == 16 && f.reply.u16(o + 10) == 0xff && f.reply.u16(o + 12) == 8 &&
            f.reply.u16(o + 16) == 0 && f.reply.u16(o + 20) == 24 && f.reply.u16(o + 22) == 0xff)
            argb = true;
    }
    EXPECT_TRUE(argb);
    // The screen's depths hold the root visual, through a format listed above.
    size_t o = 32 + 28 * f.nformats;
    const uint32_t ndepth = f.reply.u32(o);
    EXPECT_EQ(ndepth, f.ndepths);
    o += 8;
    bool rootVisual = false;
    for (uint32_t d = 0; d < ndepth; d++) {
        const uint16_t nv = f.reply.u16(o + 2);
        o += 8;
        for (uint16_t v = 0; v < nv; v++, o += 8) {
            bool listed = false;
            for (uint32_t i = 0; i < f.nformats; i++)
                listed |= f.reply.u32(32 + 28 * i) == f.reply.u32(o + 4);
            EXPECT_TRUE(listed);
            rootVisual |= f.reply.u32(o) != 0;
        }
    }
    EXPECT_TRUE(rootVisual);
    // 0.6 and later: one order per screen, unknown on this server.
    EXPECT_EQ(QueryVersion(0, 5), (std::pair<int64_t, int64_t>{0, 5}));
    EXPECT_EQ(QueryFormats(w_, op_).nsubpixel, 0u);
    EXPECT_EQ(QueryVersion(0, 6), (std::pair<int64_t, int64_t>{0, 6}));
    f = QueryFormats(w_, op_);
    ASSERT_EQ(f.nsubpixel, 1u);
    EXPECT_EQ(f.reply.u32(f.reply.bytes.size() - 4), (uint32_t)SubPixelUnknown);
    // The version is the client's own: another client still counts as 0.0.
    XWire other;
    ASSERT_TRUE(other.open(server_.display(), GetParam()));
    EXPECT_EQ(QueryFormats(other, op_).nsubpixel, 0u);
    other.close();
    EXPECT_EQ(w_.errorOf(w_.request(op_, 1).u32(0).send()), BadLength);
    EXPECT_TRUE(Alive());
}

TEST_P(RenderWireTest, QueryFiltersListsFiltersThenAliases)
{
    uint16_t seq = w_.request(op_, 29).u32(w_.root()).send();
    auto p = w_.answer(seq);
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(4), 14u);
    EXPECT_EQ(p->u32(8), 6u);
    EXPECT_EQ(p->u32(12), 6u);
    const int16_t aliases[] = {-1, -1, -1, 0, 1, 1};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ((int16_t)p->u16(32 + 2 * i), aliases[i]) << i;
    std::vector<std::string> names;
    size_t o = 32 + 12;
    for (int i = 0; i < 6; i++) {
        const uint8_t len = p->u8(o);
        names.emplace_back(reinterpret_cast<const char *>(&p->bytes[o + 1]), len);
        o += 1 + len;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"nearest", "bilinear", "convolution", "fast", "good",
                                               "best"}));
    uint32_t bad = 0;
    EXPECT_EQ(w_.errorOf(w_.request(op_, 29).u32(0x5eed).send(), &bad), BadDrawable);
    EXPECT_EQ(bad, 0x5eedu);
    EXPECT_EQ(w_.errorOf(w_.request(op_, 29).u32(w_.root()).u32(0).send()), BadLength);
    EXPECT_TRUE(Alive());
}

TEST_P(RenderWireTest, IndexValuesOnlyOfIndexedFormats)
{
    Formats f = QueryFormats(w_, op_);
    ASSERT_GT(f.nformats, 0u);
    uint32_t bad = 0;
    // Every format of a depth-24 screen is direct.
    EXPECT_EQ(w_.errorOf(w_.request(op_, 2).u32(f.reply.u32(32)).send(), &bad), BadMatch);
    EXPECT_EQ(bad, f.reply.u32(32));
    EXPECT_EQ(w_.errorOf(w_.request(op_, 2).u32(0x1234).send(), &bad), errBase_ + BadPictFormat);
    EXPECT_EQ(bad, 0x1234u);
    EXPECT_EQ(w_.errorOf(w_.request(op_, 2).send()), BadLength);
    EXPECT_TRUE(Alive());
}

// A PseudoColor screen offers an indexed format with its values.
class RenderIndexedWireTest : public RenderWireFixture {
    std::vector<std::string> ServerArgs() override { return {"-screen", "0", "320x200x8"}; }
};
INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderIndexedWireTest, ::testing::Values('l', 'B'));

TEST_P(RenderIndexedWireTest, IndexValuesOfTheIndexedFormat)
{
    Formats f = QueryFormats(w_, op_);
    uint32_t indexed = 0;
    for (uint32_t i = 0; i < f.nformats; i++)
        if (f.reply.u8(32 + 28 * i + 4) == PictTypeIndexed) {
            indexed = f.reply.u32(32 + 28 * i);
            // An indexed format names its colormap.
            EXPECT_NE(f.reply.u32(32 + 28 * i + 24), 0u);
        }
    ASSERT_NE(indexed, 0u);
    uint16_t seq = w_.request(op_, 2).u32(indexed).send();
    auto p = w_.answer(seq);
    ASSERT_TRUE(p && p->isReply());
    const uint32_t n = p->u32(8);
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, 256u);
    EXPECT_EQ(p->u32(4), 3 * n);
    ASSERT_EQ(p->bytes.size(), 32 + 12 * n);
    for (uint32_t i = 0; i < n; i++)
        EXPECT_LT(p->u32(32 + 12 * i), 256u);
    EXPECT_TRUE(Alive());
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

class RenderSwapTest : public RenderWireFixture {};
INSTANTIATE_TEST_SUITE_P(ByteOrders, RenderSwapTest, ::testing::Values('l', 'B'));

// The swapped AddGlyphs checks that its ids and infos lie in the request
// before it swaps them.
TEST_P(RenderSwapTest, AddGlyphsIdsAndInfosMustFit)
{
    const FormatIds f = FindFormats();
    const uint32_t gs = w_.newId();
    // Until the glyph handlers are served only the swapper's own answers
    // can be checked.
    const bool served =
        w_.errorOf(w_.request(op_, 17).u32(gs).u32(f.a8).send()) != BadImplementation;
    if (!Swapped() && !served)
        GTEST_SKIP() << "the glyph requests are not served yet";
    const struct {
        const char *name;
        uint32_t count;
        size_t bytes;
        int swapped, native;
    } cases[] = {
        // The top three bits of the count set.
        {"count 0x20000000", 0x20000000, 16, BadLength, BadAlloc},
        {"one glyph without its info", 1, 8, BadLength, BadLength},
        {"one glyph whose info ends at the end", 1, 16, 0, 0},
    };
    for (const auto &c : cases) {
        if (!served && c.swapped == 0)
            continue;
        SCOPED_TRACE(c.name);
        auto r = w_.request(op_, 20).u32(gs).u32(c.count);
        // Glyph id 7 and an empty 0x0 info.
        r.u32(7).pad(c.bytes - 4);
        EXPECT_EQ(w_.errorOf(r.send()), Swapped() ? c.swapped : c.native);
    }
    EXPECT_TRUE(Alive());
}

// A CompositeGlyphs16 whose last element claims more glyphs than the
// request holds: only the ids inside are swapped, then the handler answers
// BadLength.
TEST_P(RenderSwapTest, CompositeGlyphsElementPastTheEnd)
{
    const FormatIds f = FindFormats();
    const uint32_t gs = w_.newId();
    // Until the glyph handlers are served, a swapped client still runs the
    // element walk (checked by the sanitizers) before BadImplementation.
    const bool served =
        w_.errorOf(w_.request(op_, 17).u32(gs).u32(f.a8).send()) != BadImplementation;
    if (!Swapped() && !served)
        GTEST_SKIP() << "the glyph requests are not served yet";
    const uint32_t dst = PixmapPicture(32, f.argb32, 8, 8);
    const uint32_t src = w_.newId();
    SolidFill(src, {0xffff, 0, 0, 0xffff});
    for (uint8_t minor : {23, 24, 25}) {
        SCOPED_TRACE(int(minor));
        // Head, an element of 10 glyphs with room for 2 bytes of ids only,
        // and for CompositeGlyphs16 one id and a half.
        auto r = w_.request(op_, minor).u8(PictOpOver).pad(3).u32(src).u32(dst).u32(0).u32(gs);
        r.u16(0).u16(0).u8(10).pad(3).u16(1).u16(1).u16(1).u16(2).u16(3);
        EXPECT_EQ(w_.errorOf(r.send()), served ? BadLength : BadImplementation);
    }
    EXPECT_TRUE(Alive());
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

// Every request's length rule, one word past it either way: BadLength in
// both byte orders (the swapped form checks before it swaps anything).
TEST_P(RenderSwapTest, LengthRulesOfEveryRequest)
{
    const struct {
        uint8_t minor, words;
        bool exact;
    } rules[] = {
        {0, 3, true},   {1, 1, true},   {2, 2, false},  {4, 5, false},  {5, 3, false},
        {6, 3, false},  {7, 2, true},   {8, 9, true},   {10, 6, false}, {11, 6, false},
        {12, 6, false}, {13, 6, false}, {17, 3, true},  {18, 3, true},  {19, 2, true},
        {20, 3, false}, {22, 2, false}, {23, 7, false}, {24, 7, false}, {25, 7, false},
        {26, 5, false}, {27, 4, true},  {28, 11, true}, {29, 2, true},  {30, 3, false},
        {31, 2, false}, {32, 3, false}, {33, 4, false}, {34, 7, false}, {35, 9, false},
        {36, 6, false},
    };
    // The glyph and cursor requests, until their handlers are served,
    // answer BadImplementation in the native order.
    auto glyphOrCursor = [](uint8_t m) { return (m >= 17 && m <= 25) || m == 27 || m == 31; };
    const uint32_t probe = w_.newId();
    const bool glyphsServed =
        w_.errorOf(w_.request(op_, 19).u32(probe).send()) != BadImplementation;
    for (const auto &r : rules) {
        if (!Swapped() && !glyphsServed && glyphOrCursor(r.minor))
            continue;
        std::vector<int> lengths = {r.words - 1};
        if (r.exact)
            lengths.push_back(r.words + 1);
        for (int words : lengths) {
            if (words < 1)
                continue;
            SCOPED_TRACE("minor " + std::to_string(r.minor) + ", " + std::to_string(words) +
                         " words");
            EXPECT_EQ(w_.errorOf(w_.request(op_, r.minor).pad(4 * (words - 1)).send()), BadLength);
        }
    }
    EXPECT_TRUE(Alive());
}

}  // namespace
}  // namespace tarn::test
