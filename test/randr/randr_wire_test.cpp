// RANDR over raw sockets in both byte orders: the version answer, the
// dispatch of empty and unknown minor opcodes, and a table of bad input
// (unknown ids, bad values, wrong lengths) after which the configuration is
// unchanged and the server still answers.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/extensions/randr.h>

#include "xwire_fixture.h"

namespace tarn::test {
namespace {

// The screen's resources as GetScreenResourcesCurrent lists them.
struct Resources {
    uint32_t timestamp = 0, configTimestamp = 0;
    std::vector<uint32_t> crtcs, outputs, modes;
    std::vector<uint8_t> raw;  // the whole reply, for comparing
};

class RandrWireTest : public XWireFixture {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd());
        ASSERT_TRUE(w_.open(server_.display(), GetParam()));
        ext_ = QueryExtension(w_, "RANDR");
        ASSERT_NE(ext_.major, 0);
        op_ = ext_.major;
    }
    Resources Current()
    {
        Resources r;
        auto p = w_.answer(w_.request(op_, 25).u32(w_.root()).send());
        if (!p || !p->isReply())
            return r;
        r.raw = p->bytes;
        r.raw[2] = r.raw[3] = 0;  // the sequence number
        r.timestamp = p->u32(8);
        r.configTimestamp = p->u32(12);
        size_t off = 32;
        for (int i = 0; i < p->u16(16); i++, off += 4)
            r.crtcs.push_back(p->u32(off));
        for (int i = 0; i < p->u16(18); i++, off += 4)
            r.outputs.push_back(p->u32(off));
        for (int i = 0; i < p->u16(20); i++, off += 32)
            r.modes.push_back(p->u32(off));
        return r;
    }
    // The word whose first 16 bits on the wire are a, then b.
    uint32_t Pair(uint16_t a, uint16_t b)
    {
        return w_.msb() ? (uint32_t)a << 16 | b : (uint32_t)b << 16 | a;
    }

    XWireExt ext_;
    uint8_t op_ = 0;
};

TEST_P(RandrWireTest, QueryVersionAnswersAtMostOneFour)
{
    struct Case {
        uint32_t major, minor, wantMajor, wantMinor;
    } cases[] = {{1, 5, 1, 4}, {2, 0, 1, 4}, {1, 4, 1, 4},      {1, 3, 1, 3},
                 {1, 2, 1, 2}, {0, 5, 0, 5}, {1, 0x10004, 1, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        auto p = w_.answer(w_.request(op_, 0).u32(c.major).u32(c.minor).send());
        ASSERT_TRUE(p && p->isReply());
        EXPECT_EQ(p->u32(8), c.wantMajor);
        EXPECT_EQ(p->u32(12), c.wantMinor);
    }
}

TEST_P(RandrWireTest, EmptyAndUnknownMinorOpcodes)
{
    for (uint8_t minor : {1, 3, 42, 47, 255}) {
        SCOPED_TRACE(minor);
        EXPECT_EQ(w_.errorOf(w_.request(op_, minor).u32(w_.root()).send()), BadRequest);
    }
    // The provider requests have no byte-swapped forms.
    const bool swapped = w_.msb() != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
    for (uint8_t minor = 32; minor <= 41; minor++) {
        SCOPED_TRACE(minor);
        const int err = w_.errorOf(w_.request(op_, minor).u32(w_.root()).send());
        if (swapped) {
            EXPECT_EQ(err, BadRequest);
        } else {
            EXPECT_NE(err, BadRequest);
        }
    }
    EXPECT_TRUE(Alive());
}

TEST_P(RandrWireTest, BadInputChangesNothing)
{
    ASSERT_TRUE(w_.answer(w_.request(op_, 0).u32(1).u32(4).send()));
    const Resources before = Current();
    ASSERT_EQ(before.crtcs.size(), 1u);
    ASSERT_EQ(before.outputs.size(), 1u);
    ASSERT_EQ(before.modes.size(), 1u);
    const uint32_t crtc = before.crtcs[0], output = before.outputs[0], mode = before.modes[0];
    const uint32_t root = w_.root();
    const uint32_t unknown = 0x7654321;
    const int badOutput = 256 + ext_.firstError + BadRROutput;
    const int badCrtc = 256 + ext_.firstError + BadRRCrtc;
    const int badMode = 256 + ext_.firstError + BadRRMode;

    // A client mode of the given size and name "tNxM".
    auto modeInfo = [&](uint16_t w, uint16_t h, uint16_t nameLength) {
        return std::vector<uint32_t>{0,          Pair(w, h),          0, Pair(0, 0), Pair(0, 0),
                                     Pair(0, 0), Pair(0, nameLength), 0};
    };
    std::vector<uint32_t> tooWide = {root};
    for (uint32_t v : modeInfo(1281, 1024, 4))
        tooWide.push_back(v);
    tooWide.push_back(w_.msb() ? 0x62696721 : 0x21676962);  // "big!"
    // Create the too-wide mode to try to add it.
    uint32_t wideMode = 0;
    {
        auto req = w_.request(op_, 16);
        for (uint32_t v : tooWide)
            req.u32(v);
        auto p = w_.answer(req.send());
        ASSERT_TRUE(p && p->isReply());
        wideMode = p->u32(8);
    }
    const Resources withWide = Current();
    ASSERT_EQ(withWide.modes.size(), 2u);

    // SetCrtcConfig of the current mode at x, with one output.
    auto crtcConfig = [&](uint16_t x, uint32_t m, uint16_t rotation, std::vector<uint32_t> outs,
                          uint32_t c = 0) {
        std::vector<uint32_t> v = {c ? c : crtc, 0, 0, Pair(x, 0), m, Pair(rotation, 0)};
        v.insert(v.end(), outs.begin(), outs.end());
        return v;
    };
    // SetCrtcTransform with the identity matrix and a filter name length.
    auto transform = [&](uint16_t nbytes) {
        return std::vector<uint32_t>{crtc,    0x10000,        0, 0, 0, 0x10000, 0, 0, 0,
                                     0x10000, Pair(nbytes, 0)};
    };
    std::vector<uint32_t> gammaShort = {crtc, Pair(256, 0)};
    gammaShort.resize(2 + 383, 0);  // one word short of 3 x 256 values
    std::vector<uint32_t> gammaSize = {crtc, Pair(255, 0)};
    gammaSize.resize(2 + 383, 0);  // 3 x 255 values, padded
    std::vector<uint32_t> singular = transform(0);
    for (int i = 1; i <= 9; i++)
        singular[i] = 0;

    struct Case {
        const char *name;
        uint8_t minor;
        std::vector<uint32_t> words;
        int error;
        uint32_t value = 0;
    };
    const std::vector<Case> cases = {
        {"QueryVersion short", 0, {1}, BadLength},
        {"SelectInput unknown bit", 4, {root, Pair(0x80, 0)}, BadValue, 0x80},
        {"SelectInput long", 4, {root, 1, 0}, BadLength},
        {"GetScreenInfo long", 5, {root, 0}, BadLength},
        {"GetScreenSizeRange short", 6, {}, BadLength},
        {"SetScreenSize too wide", 7, {root, Pair(1281, 1024), 300, 200}, BadValue, 1281},
        {"SetScreenSize too high", 7, {root, Pair(1280, 1025), 300, 200}, BadValue, 1025},
        {"SetScreenSize below the CRTC", 7, {root, Pair(640, 480), 300, 200}, BadMatch},
        {"SetScreenSize no millimetres", 7, {root, Pair(1280, 1024), 0, 200}, BadValue, 0},
        {"SetScreenSize short", 7, {root, Pair(1280, 1024), 300}, BadLength},
        {"GetScreenResources long", 8, {root, 0}, BadLength},
        {"GetOutputInfo unknown", 9, {unknown, 0}, badOutput, unknown},
        {"GetOutputInfo short", 9, {output}, BadLength},
        {"CreateMode name past the end",
         16,
         {root, 0, Pair(8, 8), 0, 0, 0, 0, Pair(0, 5), 0, 0},
         BadLength},
        {"CreateMode short", 16, {root, 0, 0, 0, 0, 0, 0, 0}, BadLength},
        {"DestroyMode unknown", 17, {unknown}, badMode, unknown},
        {"DestroyMode device mode", 17, {mode}, BadMatch, mode},
        {"AddOutputMode unknown output", 18, {unknown, mode}, badOutput, unknown},
        {"AddOutputMode unknown mode", 18, {output, unknown}, badMode, unknown},
        {"AddOutputMode too large", 18, {output, wideMode}, BadMatch},
        {"DeleteOutputMode never added", 19, {output, wideMode}, BadAccess},
        {"DeleteOutputMode device mode", 19, {output, mode}, BadAccess},
        {"GetCrtcInfo unknown", 20, {unknown, 0}, badCrtc, unknown},
        {"GetCrtcInfo long", 20, {crtc, 0, 0}, BadLength},
        {"SetCrtcConfig short", 21, {crtc, 0, 0, 0, mode}, BadLength},
        {"SetCrtcConfig unknown CRTC", 21, crtcConfig(0, mode, 1, {output}, unknown), badCrtc,
         unknown},
        {"SetCrtcConfig unknown mode", 21, crtcConfig(0, unknown, 1, {output}), badMode, unknown},
        {"SetCrtcConfig unknown output", 21, crtcConfig(0, mode, 1, {unknown}), badOutput, unknown},
        {"SetCrtcConfig no mode, an output", 21, crtcConfig(0, None, 1, {output}), BadMatch},
        {"SetCrtcConfig a mode, no output", 21, crtcConfig(0, mode, 1, {}), BadMatch},
        {"SetCrtcConfig two rotations", 21, crtcConfig(0, mode, 3, {output}), BadValue, 3},
        {"SetCrtcConfig no rotation", 21, crtcConfig(0, None, 0, {}), BadValue, 0},
        {"SetCrtcConfig unsupported rotation", 21, crtcConfig(0, mode, 2, {output}), BadMatch, 2},
        {"SetCrtcConfig past the right edge", 21, crtcConfig(1, mode, 1, {output}), BadValue, 1},
        {"SetCrtcConfig far past the right edge", 21, crtcConfig(32000, mode, 1, {output}),
         BadValue, 32000},
        {"SetCrtcConfig mode not of the output", 21, crtcConfig(0, wideMode, 1, {output}),
         BadMatch},
        {"SetCrtcConfig output twice, not its own clone", 21,
         crtcConfig(0, mode, 1, {output, output}), BadMatch},
        {"GetCrtcGammaSize unknown", 22, {unknown}, badCrtc, unknown},
        {"GetCrtcGamma long", 23, {crtc, 0}, BadLength},
        {"SetCrtcGamma data short", 24, gammaShort, BadLength},
        {"SetCrtcGamma wrong size", 24, gammaSize, BadMatch, 255},
        {"SetCrtcGamma unknown", 24, {unknown, 0}, badCrtc, unknown},
        {"SetCrtcTransform short",
         26,
         {crtc, 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000},
         BadLength},
        {"SetCrtcTransform name past the end", 26, transform(1), BadLength},
        {"SetCrtcTransform singular", 26, singular, BadMatch},
        {"SetCrtcTransform unknown filter", 26,
         [&] {
             auto v = transform(3);
             v.push_back(w_.msb() ? 0x78797a00 : 0x007a7978);  // "xyz"
             return v;
         }(),
         BadName},
        {"SetCrtcTransform parameters without a filter", 26,
         [&] {
             auto v = transform(0);
             v.push_back(0x10000);
             return v;
         }(),
         BadMatch},
        {"GetCrtcTransform unknown", 27, {unknown}, badCrtc, unknown},
        {"GetPanning long", 28, {crtc, 0}, BadLength},
        {"SetPanning without panning", 29, {crtc, 0, 0, 0, 0, 0, 0, 0}, badCrtc, crtc},
        {"SetOutputPrimary unknown output", 30, {root, unknown}, badOutput, unknown},
        {"SetOutputPrimary long", 30, {root, output, 0}, BadLength},
        {"GetOutputPrimary short", 31, {}, BadLength},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto req = w_.request(op_, c.minor);
        for (uint32_t v : c.words)
            req.u32(v);
        const int want = c.error >= 256 ? c.error - 256 : c.error;
        uint32_t value = 0;
        EXPECT_EQ(w_.errorOf(req.send(), &value), want);
        if (want == BadValue || c.error >= 256 || c.value) {
            EXPECT_EQ(value, c.value);
        }
        ASSERT_TRUE(Alive());
    }
    const Resources after = Current();
    EXPECT_EQ(after.raw, withWide.raw);
    auto info = w_.answer(w_.request(op_, 20).u32(crtc).u32(0).send());
    ASSERT_TRUE(info && info->isReply());
    EXPECT_EQ(info->u16(16), 1280);
    EXPECT_EQ(info->u16(18), 1024);
    EXPECT_EQ(info->u32(20), mode);
}

// The 1.0 request's statuses: a stale configuration time and a time before
// the last set are replies, not errors, and change nothing.
TEST_P(RandrWireTest, SetScreenConfigStatuses)
{
    ASSERT_TRUE(w_.answer(w_.request(op_, 0).u32(1).u32(4).send()));
    auto info = w_.answer(w_.request(op_, 5).u32(w_.root()).send());
    ASSERT_TRUE(info && info->isReply());
    const uint32_t configTime = info->u32(16);
    EXPECT_EQ(info->u16(20), 1);  // one size
    auto config = [&](uint32_t time, uint32_t cfg, uint16_t sizeID, uint16_t rate) {
        return w_.answer(w_.request(op_, 2)
                             .u32(w_.root())
                             .u32(time)
                             .u32(cfg)
                             .u16(sizeID)
                             .u16(RR_Rotate_0)
                             .u16(rate)
                             .u16(0)
                             .send());
    };
    auto ok = config(CurrentTime, configTime, 0, 0);
    ASSERT_TRUE(ok && ok->isReply());
    EXPECT_EQ(ok->u8(1), RRSetConfigSuccess);
    const uint32_t setTime = ok->u32(8);
    EXPECT_NE(setTime, 0u);

    auto stale = config(CurrentTime, configTime - 1, 0, 0);
    ASSERT_TRUE(stale && stale->isReply());
    EXPECT_EQ(stale->u8(1), RRSetConfigInvalidConfigTime);
    auto old = config(setTime - 1, configTime, 0, 0);
    ASSERT_TRUE(old && old->isReply());
    EXPECT_EQ(old->u8(1), RRSetConfigInvalidTime);
    EXPECT_EQ(old->u32(8), setTime);

    uint32_t value = 0;
    EXPECT_EQ(w_.errorOf(w_.request(op_, 2)
                             .u32(w_.root())
                             .u32(CurrentTime)
                             .u32(configTime)
                             .u16(1)
                             .u16(RR_Rotate_0)
                             .u16(0)
                             .u16(0)
                             .send(),
                         &value),
              BadValue);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(w_.errorOf(w_.request(op_, 2)
                             .u32(w_.root())
                             .u32(CurrentTime)
                             .u32(configTime)
                             .u16(0)
                             .u16(RR_Rotate_0)
                             .u16(60)
                             .u16(0)
                             .send(),
                         &value),
              BadValue);
    EXPECT_EQ(value, 60u);
    // A client that announced 1.0 sends the form without a rate.
    ASSERT_TRUE(w_.answer(w_.request(op_, 0).u32(1).u32(0).send()));
    EXPECT_EQ(w_.errorOf(w_.request(op_, 2)
                             .u32(w_.root())
                             .u32(CurrentTime)
                             .u32(configTime)
                             .u16(0)
                             .u16(RR_Rotate_0)
                             .u16(0)
                             .u16(0)
                             .send()),
              BadLength);
    auto short10 = w_.answer(w_.request(op_, 2)
                                 .u32(w_.root())
                                 .u32(CurrentTime)
                                 .u32(configTime)
                                 .u16(0)
                                 .u16(RR_Rotate_0)
                                 .send());
    ASSERT_TRUE(short10 && short10->isReply());
    EXPECT_EQ(short10->u8(1), RRSetConfigSuccess);
    EXPECT_TRUE(Alive());
}

// The events of a configuration change reach the client in its own byte
// order, every field in place.
TEST_P(RandrWireTest, EventsInTheClientsOrder)
{
    const Resources r = Current();
    ASSERT_EQ(r.crtcs.size(), 1u);
    const uint32_t crtc = r.crtcs[0], output = r.outputs[0], mode = r.modes[0];
    ASSERT_EQ(w_.errorOf(w_.request(op_, 4).u32(w_.root()).u16(0x7f).u16(0).send()), 0);
    auto set = [&](uint32_t m, bool withOutput) {
        auto req = w_.request(op_, 21).u32(crtc).u32(0).u32(0).u16(0).u16(0).u32(m).u16(1).u16(0);
        if (withOutput)
            req.u32(output);
        return w_.answer(req.send());
    };
    auto off = set(None, false);
    ASSERT_TRUE(off && off->isReply());
    EXPECT_EQ(off->u8(1), RRSetConfigSuccess);

    auto screen = w_.nextEvent();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->type(), ext_.firstEvent + RRScreenChangeNotify);
    EXPECT_EQ(screen->u8(1), RR_Rotate_0);
    EXPECT_EQ(screen->u32(12), w_.root());
    EXPECT_EQ(screen->u32(16), w_.root());
    EXPECT_EQ(screen->u16(20), 0xffff);
    EXPECT_EQ(screen->u16(24), 1280);
    EXPECT_EQ(screen->u16(26), 1024);
    EXPECT_EQ(screen->u16(28), 325);
    auto crtcChange = w_.nextEvent();
    ASSERT_TRUE(crtcChange);
    EXPECT_EQ(crtcChange->type(), ext_.firstEvent + RRNotify);
    EXPECT_EQ(crtcChange->u8(1), RRNotify_CrtcChange);
    EXPECT_EQ(crtcChange->u32(8), w_.root());
    EXPECT_EQ(crtcChange->u32(12), crtc);
    EXPECT_EQ(crtcChange->u32(16), (uint32_t)None);
    EXPECT_EQ(crtcChange->u16(20), RR_Rotate_0);
    EXPECT_EQ(crtcChange->u16(28), 0);
    auto outputChange = w_.nextEvent();
    ASSERT_TRUE(outputChange);
    EXPECT_EQ(outputChange->u8(1), RRNotify_OutputChange);
    EXPECT_EQ(outputChange->u32(12), w_.root());
    EXPECT_EQ(outputChange->u32(16), output);
    EXPECT_EQ(outputChange->u32(20), (uint32_t)None);
    EXPECT_EQ(outputChange->u16(28), RR_Rotate_0);
    EXPECT_EQ(outputChange->u8(30), RR_Connected);
    // The screen's objects, made at start, are announced with the first
    // change told.
    auto resources = w_.nextEvent();
    ASSERT_TRUE(resources);
    EXPECT_EQ(resources->u8(1), RRNotify_ResourceChange);
    EXPECT_EQ(resources->u32(8), w_.root());

    auto on = set(mode, true);
    ASSERT_TRUE(on && on->isReply());
    EXPECT_EQ(on->u8(1), RRSetConfigSuccess);
    auto screenAgain = w_.nextEvent();
    ASSERT_TRUE(screenAgain);
    EXPECT_EQ(screenAgain->type(), ext_.firstEvent + RRScreenChangeNotify);
    crtcChange = w_.nextEvent();
    ASSERT_TRUE(crtcChange);
    EXPECT_EQ(crtcChange->u8(1), RRNotify_CrtcChange);
    EXPECT_EQ(crtcChange->u32(16), mode);
    EXPECT_EQ(crtcChange->u16(28), 1280);
    EXPECT_EQ(crtcChange->u16(30), 1024);
    // Told while the set runs: the time is still that of the set before.
    EXPECT_EQ(crtcChange->u32(4), off->u32(8));
    outputChange = w_.nextEvent();
    ASSERT_TRUE(outputChange);
    EXPECT_EQ(outputChange->u32(20), crtc);
    EXPECT_EQ(outputChange->u32(24), mode);
    EXPECT_FALSE(w_.eventPending());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RandrWireTest, ::testing::Values('l', 'B'));

}  // namespace
}  // namespace tarn::test
