// GLX over raw connections to a running server, in both byte orders: the
// extension under both names, the version and server strings, unknown
// opcodes and vendor codes, and the lengths of the string requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server.h"
#include "../Xext/wire_ext.h"

namespace tarn::test {
namespace {

class GlxWireTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "640x480x24"}));
        w_ = std::make_unique<ExtWire>(server_.display(), GetParam());
        ASSERT_TRUE(w_->ok());
        major_ = w_->queryExtension("GLX", &firstEvent_, &firstError_);
        ASSERT_NE(major_, 0) << "GLX is not listed";
    }
    void TearDown() override
    {
        w_.reset();
        server_.stop();
        EXPECT_EQ(server_.stderrText().find("Sanitizer"), std::string::npos)
            << server_.stderrText();
    }
    WireWriter Req(uint8_t minor, uint16_t words) const
    {
        WireWriter b = w_->writer();
        b.u8(major_).u8(minor).u16(words);
        return b;
    }
    // The string after a QueryServerString or QueryExtensionsString reply.
    std::string StringOf(const Packet &p) const
    {
        uint32_t n = w_->u32At(p, 12);
        EXPECT_EQ(w_->u32At(p, 4), (n + 3) / 4);
        EXPECT_GE(p.bytes.size(), 32 + (size_t)n);
        if (n == 0 || p.bytes.size() < 32 + (size_t)n)
            return {};
        EXPECT_EQ(p.bytes[32 + n - 1], 0);
        return std::string(reinterpret_cast<const char *>(&p.bytes[32]), n - 1);
    }

    // The id of the first configuration that can draw to pbuffers.
    uint32_t PbufferConfig()
    {
        EXPECT_TRUE(w_->send(Req(21, 2).u32(0).take()));
        auto p = w_->read();
        EXPECT_TRUE(p && p->type == 1);
        if (!p || p->type != 1)
            return 0;
        uint32_t configs = w_->u32At(*p, 8), attribs = w_->u32At(*p, 12);
        for (uint32_t c = 0; c < configs; c++) {
            uint32_t id = 0, types = 0;
            for (uint32_t a = 0; a < attribs; a++) {
                size_t at = 32 + ((size_t)c * attribs + a) * 8;
                uint32_t tag = w_->u32At(*p, at), value = w_->u32At(*p, at + 4);
                if (tag == 0x8013)
                    id = value;
                if (tag == 0x8010)
                    types = value;
            }
            if (types & 4)
                return id;
        }
        return 0;
    }
    // An indirect context current on a 16x16 pbuffer; its context tag.
    uint32_t CurrentContext(uint32_t contextId, uint32_t pbufferId)
    {
        uint32_t config = PbufferConfig();
        EXPECT_NE(config, 0u);
        EXPECT_TRUE(w_->send(Req(24, 7).u32(contextId).u32(config).u32(0).u32(0x8014).u32(0)
                                 .u32(0).take()));
        EXPECT_TRUE(w_->send(Req(27, 9).u32(0).u32(config).u32(pbufferId).u32(2).u32(0x8041)
                                 .u32(16).u32(0x8040).u32(16).take()));
        EXPECT_TRUE(w_->send(Req(26, 5).u32(0).u32(pbufferId).u32(pbufferId).u32(contextId).take()));
        auto p = w_->read();
        EXPECT_TRUE(p && p->type == 1) << (p ? int(p->code) : -1);
        return p && p->type == 1 ? w_->u32At(*p, 8) : 0;
    }

    TarnServer server_;
    std::unique_ptr<ExtWire> w_;
    uint8_t major_ = 0, firstEvent_ = 0, firstError_ = 0;
};

TEST_P(GlxWireTest, BothNamesFindTheSameExtension)
{
    uint8_t event = 0, error = 0;
    EXPECT_EQ(w_->queryExtension("SGI-GLX", &event, &error), major_);
    EXPECT_EQ(event, firstEvent_);
    EXPECT_EQ(error, firstError_);
}

TEST_P(GlxWireTest, VersionAndServerStrings)
{
    ASSERT_TRUE(w_->send(Req(7, 3).u32(1).u32(3).take()));
    auto p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w_->u32At(*p, 8), 1u);
    EXPECT_EQ(w_->u32At(*p, 12), 4u);

    const struct {
        uint32_t name;
        std::string want;
    } names[] = {{1, "SGI"}, {2, "1.4"}};
    for (const auto &n : names) {
        ASSERT_TRUE(w_->send(Req(19, 3).u32(0).u32(n.name).take()));
        p = w_->read();
        ASSERT_TRUE(p && p->type == 1) << n.name;
        EXPECT_EQ(StringOf(*p), n.want);
    }
    ASSERT_TRUE(w_->send(Req(19, 3).u32(0).u32(3).take()));
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    std::string ext = StringOf(*p);
    EXPECT_EQ(ext.rfind("GLX_ARB_multisample ", 0), 0u) << ext;
    EXPECT_NE(ext.find(" GLX_MESA_copy_sub_buffer "), std::string::npos) << ext;

    ASSERT_TRUE(w_->send(Req(18, 2).u32(0).take()));
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(StringOf(*p), ext);
}

TEST_P(GlxWireTest, StringRequestErrors)
{
    const uint8_t badValue = 2, badLength = 16;
    const struct {
        Bytes req;
        uint8_t minor, code;
        bool checkValue;
        uint32_t value;
    } cases[] = {
        {Req(19, 3).u32(0).u32(4).take(), 19, badValue, false, 0},
        {Req(19, 3).u32(0).u32(0).take(), 19, badValue, false, 0},
        {Req(19, 3).u32(1).u32(1).take(), 19, badValue, true, 1},
        {Req(19, 3).u32(0xffffffff).u32(1).take(), 19, badValue, true, 0xffffffff},
        {Req(18, 2).u32(1).take(), 18, badValue, true, 1},
        {Req(19, 4).u32(0).u32(1).u32(0).take(), 19, badLength, false, 0},
        {Req(18, 3).u32(0).u32(0).take(), 18, badLength, false, 0},
        {Req(7, 2).u32(1).take(), 7, badLength, false, 0},
        {Req(7, 4).u32(1).u32(4).u32(0).take(), 7, badLength, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "minor " << int(c.minor) << " value " << c.value);
        ASSERT_TRUE(w_->send(c.req));
        auto p = w_->read();
        ExpectError(p, *w_, c.code, major_, c.minor);
        if (c.checkValue && p) {
            EXPECT_EQ(w_->u32At(*p, 4), c.value);
        }
    }
    EXPECT_TRUE(w_->roundTrip());
}

TEST_P(GlxWireTest, UnknownOpcodesAndVendorCodes)
{
    for (uint8_t minor : {0, 36, 100, 200, 255}) {
        ASSERT_TRUE(w_->send(Req(minor, 2).u32(0).take()));
        ExpectError(w_->read(), *w_, 1 /* BadRequest */, major_, minor);
    }
    for (uint8_t minor : {16, 17})
        for (uint32_t code : {0u, 15u, 1023u, 65538u, 131072u, 0xfffffffeu}) {
            ASSERT_TRUE(w_->send(Req(minor, 3).u32(code).u32(0).take()));
            auto p = w_->read();
            ExpectError(p, *w_, uint8_t(firstError_ + 8), major_, minor);
            if (p) {
                EXPECT_EQ(w_->u32At(*p, 4), code);
            }
        }
    EXPECT_TRUE(w_->roundTrip());
}

// A client that goes while its context is current leaves nothing behind
// (the teardown's sanitizer check), and another client is served on.
TEST_P(GlxWireTest, AClientLeavingWithACurrentContextLeavesTheServerClean)
{
    uint32_t tag = CurrentContext(w_->idBase() | 1, w_->idBase() | 2);
    ASSERT_NE(tag, 0u);
    EXPECT_EQ(tag, w_->idBase() | 1);
    // A Render request of only its header runs against it.
    ASSERT_TRUE(w_->send(Req(1, 2).u32(tag).take()));
    EXPECT_TRUE(w_->roundTrip());
    // Its id goes first: the context lives on, current, until the client
    // goes.
    ASSERT_TRUE(w_->send(Req(4, 2).u32(tag).take()));
    EXPECT_TRUE(w_->roundTrip());
    w_.reset();
    w_ = std::make_unique<ExtWire>(server_.display(), !GetParam());
    ASSERT_TRUE(w_->ok());
    // The second client may get the first one's id range: other ids.
    uint32_t other = CurrentContext(w_->idBase() | 5, w_->idBase() | 6);
    EXPECT_NE(other, 0u);
    // The first client's tag means nothing to the second.
    ASSERT_TRUE(w_->send(Req(1, 2).u32(tag).take()));
    auto p = w_->read();
    ExpectError(p, *w_, uint8_t(firstError_ + 4), major_, 1);
    if (p) {
        EXPECT_EQ(w_->u32At(*p, 4), tag);
    }
}

// Render requests from a raw client: each command checked against its size
// rule, the count of commands run before an unknown one reported, and the
// server answering on.
TEST_P(GlxWireTest, RenderChecksItsCommands)
{
    uint32_t tag = CurrentContext(w_->idBase() | 1, w_->idBase() | 2);
    ASSERT_NE(tag, 0u);
    const uint8_t badLength = 16;
    const uint8_t badRender = uint8_t(firstError_ + 6);
    struct Cmd {
        uint16_t length, opcode;
        std::vector<uint32_t> words;
    };
    const Cmd begin{8, 4, {0}}, end{4, 23, {}};
    const struct {
        const char *what;
        std::vector<Cmd> cmds;
        uint8_t error;  // 0: none
        uint32_t errorValue;
    } cases[] = {
        {"begin end", {begin, end}, 0, 0},
        {"unknown third", {begin, end, {4, 140, {}}}, badRender, 2},
        {"unknown first", {{4, 8191, {}}}, badRender, 0},
        {"past the request", {begin, {12, 4, {0}}}, badLength, 0},
        {"below the fixed size", {{4, 4, {}}, end}, badLength, 0},
        {"longer than its size", {{12, 4, {0, 0}}}, badLength, 0},
        {"variable part", {{28, 87, {0x4000, 0x1203, 0, 0, 0, 0}}}, 0, 0},
        {"variable part short", {{24, 87, {0x4000, 0x1203, 0, 0, 0}}}, badLength, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        size_t words = 2;
        for (const Cmd &cmd : c.cmds)
            words += 1 + cmd.words.size();
        WireWriter b = Req(1, (uint16_t)words);
        b.u32(tag);
        for (const Cmd &cmd : c.cmds) {
            b.u16(cmd.length).u16(cmd.opcode);
            for (uint32_t v : cmd.words)
                b.u32(v);
        }
        ASSERT_TRUE(w_->send(b.take()));
        if (!c.error) {
            EXPECT_TRUE(w_->roundTrip());
            continue;
        }
        auto p = w_->read();
        ExpectError(p, *w_, c.error, major_, 1);
        if (p && c.error == badRender) {
            EXPECT_EQ(w_->u32At(*p, 4), c.errorValue);
        }
    }
    EXPECT_TRUE(w_->roundTrip());
}

// A RenderLarge series from a raw client: DrawPixels of a 16x16 image in
// three pieces, which draws only when the last piece arrives; an open series
// refuses every other GLX request; broken series are refused.
TEST_P(GlxWireTest, RenderLargeSeries)
{
    uint32_t tag = CurrentContext(w_->idBase() | 1, w_->idBase() | 2);
    ASSERT_NE(tag, 0u);
    const uint8_t badLarge = uint8_t(firstError_ + 7);
    constexpr uint32_t kSide = 16, kImage = kSide * kSide * 4;
    constexpr uint32_t kCommand = 8 + 36 + kImage;  // large header, fixed part, pixels
    auto piece = [&](uint16_t number, uint16_t total, const Bytes &data) {
        WireWriter b = Req(2, uint16_t(4 + (data.size() + 3) / 4));
        b.u32(tag).u16(number).u16(total).u32((uint32_t)data.size());
        Bytes out = b.take();
        out.insert(out.end(), data.begin(), data.end());
        out.resize((out.size() + 3) & ~size_t(3), 0);
        return out;
    };
    // The large header and DrawPixels' fixed part: pixel-store block, size,
    // GL_RGBA, GL_UNSIGNED_BYTE.
    WireWriter h = w_->writer();
    h.u32(kCommand).u32(173).u8(0).u8(0).u16(0).u32(0).u32(0).u32(0).u32(4);
    h.u32(kSide).u32(kSide).u32(0x1908).u32(0x1401);
    Bytes first = h.take();
    Bytes pixels(kImage);
    for (size_t i = 0; i < kImage; i += 4) {
        pixels[i] = 0x20, pixels[i + 1] = 0x80, pixels[i + 2] = 0xc0, pixels[i + 3] = 0xff;
    }
    Bytes half1(pixels.begin(), pixels.begin() + kImage / 2);
    Bytes tooMuch(kImage + 4, 1);
    Bytes half2(pixels.begin() + kImage / 2, pixels.end());
    auto readPixels = [&] {
        EXPECT_TRUE(w_->send(Req(111, 9).u32(tag).u32(0).u32(0).u32(kSide).u32(kSide).u32(0x1908)
                                 .u32(0x1401).u32(0).take()));
        auto p = w_->read();
        EXPECT_TRUE(p && p->type == 1);
        return p && p->type == 1 ? Bytes(p->bytes.begin() + 32, p->bytes.end()) : Bytes{};
    };

    // The raster position at the pbuffer's corner: RasterPos2f(-1, -1).
    ASSERT_TRUE(w_->send(Req(1, 5).u32(tag).u16(12).u16(34).u32(0xbf800000).u32(0xbf800000).take()));
    Bytes before = readPixels();

    ASSERT_TRUE(w_->send(piece(1, 3, first)));
    // Open: every other GLX request fails, the series stays open.
    ASSERT_TRUE(w_->send(Req(7, 3).u32(1).u32(4).take()));
    auto p = w_->read();
    ExpectError(p, *w_, badLarge, major_, 7);
    if (p) {
        EXPECT_EQ(w_->u32At(*p, 4), 7u);
    }
    ASSERT_TRUE(w_->send(piece(2, 3, half1)));
    EXPECT_TRUE(w_->roundTrip());
    EXPECT_EQ(before.size(), (size_t)kImage);
    ASSERT_TRUE(w_->send(piece(3, 3, half2)));
    Bytes after = readPixels();
    EXPECT_EQ(after, pixels);
    EXPECT_NE(before, pixels);

    // Broken series: each is refused with the value that broke it and
    // resets, so the next request is served.
    const struct {
        const char *what;
        uint16_t number, total;
        const Bytes *data;
        uint32_t errorValue;
    } breaks[] = {
        {"out of order", 3, 3, &half1, 3},
        {"another total", 2, 4, &half1, 4},
        {"more than the command", 2, 3, &tooMuch, kImage + 4},
    };
    for (const auto &b : breaks) {
        SCOPED_TRACE(b.what);
        ASSERT_TRUE(w_->send(piece(1, 3, first)));
        ASSERT_TRUE(w_->send(piece(b.number, b.total, *b.data)));
        p = w_->read();
        ExpectError(p, *w_, badLarge, major_, 2);
        if (p) {
            EXPECT_EQ(w_->u32At(*p, 4), b.errorValue);
        }
        ASSERT_TRUE(w_->send(Req(7, 3).u32(1).u32(4).take()));
        p = w_->read();
        EXPECT_TRUE(p && p->type == 1);
    }
    // Pieces that add up to less than the command.
    ASSERT_TRUE(w_->send(piece(1, 3, first)));
    ASSERT_TRUE(w_->send(piece(2, 3, half1)));
    Bytes shortHalf(half2.begin(), half2.end() - 8);
    ASSERT_TRUE(w_->send(piece(3, 3, shortHalf)));
    p = w_->read();
    ExpectError(p, *w_, badLarge, major_, 2);
    if (p) {
        EXPECT_EQ(w_->u32At(*p, 4), (uint32_t)shortHalf.size());
    }
    EXPECT_TRUE(w_->roundTrip());
}

// A first piece that carries more data than its whole command is refused
// before anything is stored (the command here is a 16-byte CallLists of
// nothing).
TEST_P(GlxWireTest, AFirstPieceLongerThanItsCommand)
{
    uint32_t tag = CurrentContext(w_->idBase() | 1, w_->idBase() | 2);
    ASSERT_NE(tag, 0u);
    WireWriter b = Req(2, 10);
    b.u32(tag).u16(1).u16(2).u32(24).u32(16).u32(2).u32(0).u32(0x1401).u32(0).u32(0);
    ASSERT_TRUE(w_->send(b.take()));
    ExpectError(w_->read(), *w_, 16 /* BadLength */, major_, 2);
    // No series was opened.
    ASSERT_TRUE(w_->send(Req(7, 3).u32(1).u32(4).take()));
    auto p = w_->read();
    EXPECT_TRUE(p && p->type == 1);
}

// GetString: GL_VERSION as indirect rendering carries it, GL_EXTENSIONS as
// the names the GL, the client's announced list and the server's list all
// hold.
TEST_P(GlxWireTest, GlStringsAreWhatIndirectRenderingCarries)
{
    uint32_t tag = CurrentContext(w_->idBase() | 1, w_->idBase() | 2);
    ASSERT_NE(tag, 0u);
    auto getString = [&](uint32_t name) {
        EXPECT_TRUE(w_->send(Req(129, 3).u32(tag).u32(name).take()));
        auto p = w_->read();
        EXPECT_TRUE(p && p->type == 1);
        if (!p || p->type != 1)
            return std::string("(error)");
        uint32_t size = w_->u32At(*p, 12);
        EXPECT_EQ(w_->u32At(*p, 4), (size + 3) / 4);
        EXPECT_GE(size, 1u);
        EXPECT_EQ(p->bytes[32 + size - 1], 0);
        return std::string(reinterpret_cast<const char *>(&p->bytes[32]), size - 1);
    };
    std::string version = getString(0x1F02);
    EXPECT_EQ(version.rfind("1.4 (", 0), 0u) << version;
    EXPECT_EQ(version.back(), ')') << version;
    EXPECT_NE(getString(0x1F00), "");  // GL_VENDOR: the GL's own
    // No list announced: nothing in common.
    EXPECT_EQ(getString(0x1F03), "");

    std::string announced = "GL_EXT_bgra GL_NO_such_ext GL_ARB_multitexture";
    WireWriter info = Req(20, uint16_t(4 + (announced.size() + 1 + 3) / 4));
    info.u32(1).u32(4).u32((uint32_t)announced.size() + 1);
    Bytes req = info.take();
    req.insert(req.end(), announced.begin(), announced.end());
    req.resize((req.size() + 1 + 3) & ~size_t(3), 0);
    ASSERT_TRUE(w_->send(req));
    EXPECT_EQ(getString(0x1F03), "GL_EXT_bgra GL_ARB_multitexture ");

    ASSERT_TRUE(w_->send(Req(129, 3).u32(tag | 0x77).u32(0x1F02).take()));
    ExpectError(w_->read(), *w_, uint8_t(firstError_ + 4), major_, 129);
    ASSERT_TRUE(w_->send(Req(129, 4).u32(tag).u32(0x1F02).u32(0).take()));
    ExpectError(w_->read(), *w_, 16, major_, 129);
    EXPECT_TRUE(w_->roundTrip());
}

// In the big-request form the 16-bit length is 0: Render measures its
// commands by that field and so runs none (an unknown one among them is
// never looked at); RenderLarge refuses the form.
TEST_P(GlxWireTest, BigRequestForms)
{
    uint32_t tag = CurrentContext(w_->idBase() | 1, w_->idBase() | 2);
    ASSERT_NE(tag, 0u);
    uint8_t bigreq = w_->queryExtension("BIG-REQUESTS");
    ASSERT_NE(bigreq, 0);
    ASSERT_TRUE(w_->send(w_->writer().u8(bigreq).u8(0).u16(1).take()));
    auto p = w_->read();
    ASSERT_TRUE(p && p->type == 1);

    ASSERT_TRUE(w_->send(Req(1, 0).u32(4).u32(tag).u16(4).u16(140).take()));
    EXPECT_TRUE(w_->roundTrip());
    ASSERT_TRUE(w_->send(Req(2, 0).u32(7).u32(tag).u16(1).u16(1).u32(8).u32(16).u32(2).take()));
    ExpectError(w_->read(), *w_, 16 /* BadLength */, major_, 2);
    EXPECT_TRUE(w_->roundTrip());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, GlxWireTest, ::testing::Bool());

}  // namespace
}  // namespace tarn::test
