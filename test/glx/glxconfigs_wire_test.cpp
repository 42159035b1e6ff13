// GetVisualConfigs, GetFBConfigs and GetFBConfigsSGIX over raw connections
// in both byte orders on a server with a depth-24 and a depth-8 screen: the
// replies decode to what a native client reads through libxcb, their
// attribute layout, the visuals they name exist in the connection set-up,
// and wrong lengths and screen numbers get the exact error while the client
// is still served.
#include <gtest/gtest.h>

#include <xcb/glx.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "../Xext/ext_wire_fixture.h"

namespace {

using tarn::test::Bytes;
using tarn::test::Packet;

constexpr uint8_t kGetVisualConfigs = 14;
constexpr uint8_t kVendorPrivateWithReply = 17;
constexpr uint8_t kGetFBConfigs = 21;
constexpr uint32_t kGetFBConfigsSGIX = 65540;
constexpr uint8_t kBadLength = 16, kBadValue = 2;

class GlxConfigsWireTest : public tarn::test::ExtWireFixture {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd(
            {"-screen", "0", "320x240x24", "-screen", "1", "320x240x8"}));
        w_ = std::make_unique<tarn::test::ExtWire>(server_.display(), GetParam());
        ASSERT_TRUE(w_->ok());
        major_ = w_->queryExtension("GLX");
        ASSERT_NE(major_, 0);
    }

    Bytes Req(uint8_t minor, std::vector<uint32_t> words)
    {
        tarn::test::WireWriter wr = W();
        wr.u8(major_).u8(minor).u16((uint16_t)(1 + words.size()));
        for (uint32_t v : words)
            wr.u32(v);
        return wr.take();
    }

    // The reply's header fields after the length and its words.
    struct Reply {
        uint32_t n = 0, props = 0;
        std::vector<uint32_t> words;
    };
    Reply Ask(const Bytes &req)
    {
        Reply r;
        EXPECT_TRUE(w_->send(req));
        auto p = w_->read();
        EXPECT_TRUE(p && p->type == 1 && p->sequence == w_->sequence());
        if (!p || p->type != 1)
            return r;
        const uint32_t length = w_->u32At(*p, 4);
        EXPECT_EQ(p->bytes.size(), 32 + 4 * (size_t)length);
        r.n = w_->u32At(*p, 8);
        r.props = w_->u32At(*p, 12);
        for (size_t off = 32; off + 4 <= p->bytes.size(); off += 4)
            r.words.push_back(w_->u32At(*p, off));
        return r;
    }

    void ExpectError(const Bytes &req, uint8_t code, uint8_t minor, uint32_t value)
    {
        ASSERT_TRUE(w_->send(req));
        auto p = w_->read();
        ASSERT_TRUE(p);
        ASSERT_EQ(p->type, 0) << "minor " << (int)minor;
        EXPECT_EQ(p->code, code) << "minor " << (int)minor;
        EXPECT_EQ(w_->u16At(*p, 8), minor);
        EXPECT_EQ(p->bytes[10], major_);
        if (code == kBadValue) {
            EXPECT_EQ(w_->u32At(*p, 4), value);
        }
        EXPECT_TRUE(w_->roundTrip());
    }
};

// What a native client reads of the same screen.
struct Native {
    std::vector<uint32_t> visualWords, fbWords;
    uint32_t numVisuals = 0, numFBConfigs = 0;
    std::set<uint32_t> setupVisuals[2];
};

Native ReadNative(xcb_connection_t *c)
{
    Native n;
    xcb_glx_get_visual_configs_reply_t *v =
        xcb_glx_get_visual_configs_reply(c, xcb_glx_get_visual_configs(c, 0), nullptr);
    if (v) {
        n.numVisuals = v->num_visuals;
        const uint32_t *w = xcb_glx_get_visual_configs_property_list(v);
        n.visualWords.assign(w, w + xcb_glx_get_visual_configs_property_list_length(v));
        free(v);
    }
    xcb_glx_get_fb_configs_reply_t *f =
        xcb_glx_get_fb_configs_reply(c, xcb_glx_get_fb_configs(c, 0), nullptr);
    if (f) {
        n.numFBConfigs = f->num_FB_configs;
        const uint32_t *w = xcb_glx_get_fb_configs_property_list(f);
        n.fbWords.assign(w, w + xcb_glx_get_fb_configs_property_list_length(f));
        free(f);
    }
    int s = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem && s < 2;
         xcb_screen_next(&it), s++)
        for (auto d = xcb_screen_allowed_depths_iterator(it.data); d.rem; xcb_depth_next(&d))
            for (auto vis = xcb_depth_visuals_iterator(d.data); vis.rem;
                 xcb_visualtype_next(&vis))
                n.setupVisuals[s].insert(vis.data->visual_id);
    return n;
}

TEST_P(GlxConfigsWireTest, RepliesMatchTheNativeClientsAndNameRealVisuals)
{
    xcb_connection_t *c = server_.connect();
    ASSERT_NE(c, nullptr);
    Native native = ReadNative(c);
    xcb_disconnect(c);
    ASSERT_GT(native.numVisuals, 2u);
    ASSERT_GT(native.numFBConfigs, native.numVisuals);

    Reply v = Ask(Req(kGetVisualConfigs, {0}));
    EXPECT_EQ(v.n, native.numVisuals);
    EXPECT_EQ(v.props, 40u);
    ASSERT_EQ(v.words.size(), 40 * (size_t)v.n);
    EXPECT_EQ(v.words, native.visualWords);
    for (uint32_t i = 0; i < v.n; i++) {
        const uint32_t *cfg = &v.words[40 * (size_t)i];
        SCOPED_TRACE(i);
        EXPECT_EQ(native.setupVisuals[0].count(cfg[0]), 1u);  // a visual of screen 0
        EXPECT_TRUE(cfg[1] == 4 || cfg[1] == 5);              // TrueColor or DirectColor
        EXPECT_EQ(cfg[2], 1u);                                // RGBA
        const uint32_t tags[] = {0x20, 0x23, 0x25, 0x26, 0x27, 0x28, 0x24, 100001, 100000};
        for (size_t t = 0; t < 9; t++)
            EXPECT_EQ(cfg[18 + 2 * t], tags[t]);
        // sRGB capable only when set, then zero pairs.
        size_t end = 36;
        if (cfg[36] == 0x20B2) {
            EXPECT_NE(cfg[37], 0u);
            end = 38;
        }
        for (size_t k = end; k < 40; k++)
            EXPECT_EQ(cfg[k], 0u);
    }

    Reply f = Ask(Req(kGetFBConfigs, {0}));
    EXPECT_EQ(f.n, native.numFBConfigs);
    EXPECT_EQ(f.props, 44u);
    ASSERT_EQ(f.words.size(), 88 * (size_t)f.n);
    EXPECT_EQ(f.words, native.fbWords);
    const uint32_t fbTags[] = {0x800B, 0x8013, 0x8012, 4,      0x8011, 5,      6,      2,
                               3,      7,      8,      9,      10,     11,     14,     15,
                               16,     17,     12,     13,     0x22,   0x20,   0x23,   0x25,
                               0x26,   0x27,   0x28,   0x24,   0x8060, 100001, 100000, 0x8028,
                               0x8010, 0x20D0, 0x20D1, 0x20D2, 0x20D3, 0x20D4};
    std::set<uint32_t> tiedByFB, fbIds;
    for (uint32_t i = 0; i < f.n; i++) {
        const uint32_t *cfg = &f.words[88 * (size_t)i];
        SCOPED_TRACE(i);
        for (size_t t = 0; t < 38; t++)
            ASSERT_EQ(cfg[2 * t], fbTags[t]) << t;
        EXPECT_EQ(cfg[5], 1u);            // X renderable
        EXPECT_EQ(cfg[75], 0xffffffffu);  // y inverted: don't care
        size_t at = 76;
        if (cfg[65] & 4) {  // pbuffers: their five limits
            for (uint32_t tag : {0x8016u, 0x8017u, 0x8018u, 0x8019u, 0x801Au}) {
                EXPECT_EQ(cfg[at], tag);
                at += 2;
            }
        }
        if (cfg[at] == 0x20B2)
            at += 2;
        for (; at < 88; at++)
            ASSERT_EQ(cfg[at], 0u) << at;
        if (cfg[1])
            tiedByFB.insert(cfg[1]);
        fbIds.insert(cfg[3]);
    }
    EXPECT_EQ(fbIds.size(), f.n);
    // The configurations tied to visuals are exactly those GetVisualConfigs lists.
    std::set<uint32_t> tiedByVisuals;
    for (uint32_t i = 0; i < v.n; i++)
        tiedByVisuals.insert(v.words[40 * (size_t)i]);
    EXPECT_EQ(tiedByFB, tiedByVisuals);

    // The vendor-private form answers the same.
    Reply sgix = Ask(Req(kVendorPrivateWithReply, {kGetFBConfigsSGIX, 0, 0}));
    EXPECT_EQ(sgix.n, f.n);
    EXPECT_EQ(sgix.words, f.words);

    // The depth-8 screen has no visual any configuration could take.
    Reply v8 = Ask(Req(kGetVisualConfigs, {1}));
    EXPECT_EQ(v8.n, 0u);
    EXPECT_TRUE(v8.words.empty());
    Reply f8 = Ask(Req(kGetFBConfigs, {1}));
    ASSERT_GT(f8.n, 0u);
    for (uint32_t i = 0; i < f8.n; i++) {
        EXPECT_EQ(f8.words[88 * (size_t)i + 1], 0u);              // no visual
        EXPECT_EQ(f8.words[88 * (size_t)i + 65] & 1, 0u);         // no window bit
    }
}

TEST_P(GlxConfigsWireTest, WrongLengthsAndScreensGetTheExactError)
{
    const struct {
        Bytes req;
        uint8_t error;
        uint8_t minor;
        uint32_t value;
    } cases[] = {
        {Req(kGetVisualConfigs, {}), kBadLength, kGetVisualConfigs, 0},
        {Req(kGetVisualConfigs, {0, 0}), kBadLength, kGetVisualConfigs, 0},
        {Req(kGetVisualConfigs, {2}), kBadValue, kGetVisualConfigs, 2},
        {Req(kGetVisualConfigs, {0xffffffffu}), kBadValue, kGetVisualConfigs, 0xffffffffu},
        {Req(kGetFBConfigs, {}), kBadLength, kGetFBConfigs, 0},
        {Req(kGetFBConfigs, {0, 0}), kBadLength, kGetFBConfigs, 0},
        {Req(kGetFBConfigs, {2}), kBadValue, kGetFBConfigs, 2},
        {Req(kVendorPrivateWithReply, {kGetFBConfigsSGIX, 0}), kBadLength,
         kVendorPrivateWithReply, 0},
        {Req(kVendorPrivateWithReply, {kGetFBConfigsSGIX, 0, 2}), kBadValue,
         kVendorPrivateWithReply, 2},
    };
    for (const auto &c : cases)
        ExpectError(c.req, c.error, c.minor, c.value);
    // A longer vendor-private request is still answered.
    Reply longer = Ask(Req(kVendorPrivateWithReply, {kGetFBConfigsSGIX, 0, 1, 0}));
    EXPECT_GT(longer.n, 0u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, GlxConfigsWireTest, ::testing::Values(false, true));

}  // namespace
