// Present over raw connections in both byte orders: the argument checks of
// every request with their exact errors, and the three events as a client
// of each order reads them.
#include "present_wire.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <time.h>

#include <memory>

#include "server.h"
#include "../setup/xclients.h"

namespace tarn::test {
namespace {

uint64_t NowMicrosForWire()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}

// PresentPixmap's fields; the request is laid out from them.
struct PixmapArgs {
    uint32_t window = 0, pixmap = 0, serial = 0, valid = 0, update = 0;
    int16_t x_off = 0, y_off = 0;
    uint32_t crtc = 0, wait = 0, idle = 0, options = 0;
    uint64_t target = 0, divisor = 0, remainder = 0;
    std::vector<std::pair<uint32_t, uint32_t>> notifies;
    int extraWords = 0;  // words of zeros after the list
};

WireWriter &U64(WireWriter &w, bool msb, uint64_t v)
{
    return msb ? w.u32(uint32_t(v >> 32)).u32(uint32_t(v))
               : w.u32(uint32_t(v)).u32(uint32_t(v >> 32));
}

Bytes PixmapRequest(const PWire &w, uint8_t major, const PixmapArgs &a)
{
    const uint16_t words = uint16_t(18 + 2 * a.notifies.size() + a.extraWords);
    WireWriter b = w.W();
    b.u8(major).u8(1).u16(words).u32(a.window).u32(a.pixmap).u32(a.serial).u32(a.valid).u32(
        a.update);
    b.u16((uint16_t)a.x_off).u16((uint16_t)a.y_off).u32(a.crtc).u32(a.wait).u32(a.idle);
    b.u32(a.options).u32(0);
    U64(b, w.msb(), a.target);
    U64(b, w.msb(), a.divisor);
    U64(b, w.msb(), a.remainder);
    for (auto [win, serial] : a.notifies)
        b.u32(win).u32(serial);
    for (int i = 0; i < a.extraWords; i++)
        b.u32(0);
    return b.take();
}

Bytes NotifyMscRequest(const PWire &w, uint8_t major, uint32_t window, uint32_t serial,
                       uint64_t target, uint64_t divisor, uint64_t remainder)
{
    WireWriter b = w.W();
    b.u8(major).u8(2).u16(10).u32(window).u32(serial).u32(0);
    U64(b, w.msb(), target);
    U64(b, w.msb(), divisor);
    U64(b, w.msb(), remainder);
    return b.take();
}

class PresentWireTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd(
            {"-screen", "0", "320x240x24", "-screen", "1", "160x120x24"}));
        // libxcb makes the objects the requests name.
        x_ = Xcb(server_.connect());
        ASSERT_TRUE(x_ && !xcb_connection_has_error(x_.get()));
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x_.get()));
        root0_ = it.data->root;
        xcb_screen_next(&it);
        root1_ = it.data->root;
        xcb_connection_t *c = x_.get();
        win_ = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win_, root0_, 0, 0, 32, 32, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, win_);
        pix_ = xcb_generate_id(c);
        xcb_create_pixmap(c, 24, pix_, root0_, 32, 32);
        bitmap_ = xcb_generate_id(c);
        xcb_create_pixmap(c, 1, bitmap_, root0_, 32, 32);
        otherScreen_ = xcb_generate_id(c);
        xcb_create_pixmap(c, 24, otherScreen_, root1_, 32, 32);
        auto *res = xcb_randr_get_screen_resources_reply(
            c, xcb_randr_get_screen_resources(c, root0_), nullptr);
        ASSERT_TRUE(res);
        ASSERT_GT(xcb_randr_get_screen_resources_crtcs_length(res), 0);
        crtc_ = xcb_randr_get_screen_resources_crtcs(res)[0];
        free(res);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

        w_ = std::make_unique<PWire>(server_.display(), GetParam());
        ASSERT_TRUE(w_->ok());
        major_ = w_->queryExtension("Present");
        ASSERT_NE(major_, 0);
        ASSERT_NE(w_->queryExtension("XFIXES", &xfixesError_), 0);
        ASSERT_NE(w_->queryExtension("RANDR", &randrError_), 0);
        ASSERT_NE(w_->queryExtension("SYNC", &syncError_), 0);
    }
    void TearDown() override
    {
        w_.reset();
        x_.reset();
        ASSERT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }

    TarnServer server_;
    Xcb x_;
    std::unique_ptr<PWire> w_;
    uint8_t major_ = 0, xfixesError_ = 0, randrError_ = 0, syncError_ = 0;
    uint32_t root0_ = 0, root1_ = 0, win_ = 0, pix_ = 0, bitmap_ = 0, otherScreen_ = 0, crtc_ = 0;
};

TEST_P(PresentWireTest, PixmapArgumentErrors)
{
    PWire &w = *w_;
    const uint32_t unknown = w.newId();
    PixmapArgs ok;
    ok.window = win_;
    ok.pixmap = pix_;
    auto with = [&](auto change) {
        PixmapArgs a = ok;
        change(a);
        return a;
    };
    const struct {
        const char *what;
        PixmapArgs args;
        uint8_t code;
        std::optional<uint32_t> value;
    } cases[] = {
        {"unknown window", with([&](PixmapArgs &a) { a.window = unknown; }), 3, unknown},
        {"unknown pixmap", with([&](PixmapArgs &a) { a.pixmap = unknown; }), 4, unknown},
        {"other depth", with([&](PixmapArgs &a) { a.pixmap = bitmap_; }), 8, {}},
        {"other screen", with([&](PixmapArgs &a) { a.pixmap = otherScreen_; }), 8, {}},
        // Depth is checked before any region is looked up.
        {"other depth before region",
         with([&](PixmapArgs &a) {
             a.pixmap = bitmap_;
             a.valid = unknown;
         }),
         8,
         {}},
        {"unknown valid region", with([&](PixmapArgs &a) { a.valid = unknown; }), xfixesError_,
         unknown},
        {"unknown update region", with([&](PixmapArgs &a) { a.update = unknown; }), xfixesError_,
         unknown},
        {"unknown crtc", with([&](PixmapArgs &a) { a.crtc = unknown; }), uint8_t(randrError_ + 1),
         unknown},
        {"unknown wait fence", with([&](PixmapArgs &a) { a.wait = unknown; }),
         uint8_t(syncError_ + 2), unknown},
        {"unknown idle fence", with([&](PixmapArgs &a) { a.idle = unknown; }),
         uint8_t(syncError_ + 2), unknown},
        {"option bit 3", with([&](PixmapArgs &a) { a.options = 8; }), 2, 8u},
        {"remainder without divisor", with([&](PixmapArgs &a) { a.remainder = 1; }), 2, 1u},
        {"remainder at the divisor", with([&](PixmapArgs &a) {
             a.divisor = 4;
             a.remainder = 4;
         }),
         2, 4u},
        {"remainder's low half", with([&](PixmapArgs &a) {
             a.divisor = 0x100000000ull;
             a.remainder = 0x100000005ull;
         }),
         2, 5u},
        {"half a notify entry", with([&](PixmapArgs &a) { a.extraWords = 1; }), 16, {}},
        {"notify entry of an unknown window", with([&](PixmapArgs &a) {
             a.notifies = {{win_, 1}, {unknown, 2}};
         }),
         3, unknown},
    };
    for (const auto &t : cases) {
        ASSERT_TRUE(w.request(PixmapRequest(w, major_, t.args)));
        auto p = w.packet();
        ASSERT_TRUE(p) << t.what;
        EXPECT_EQ((*p)[0], 0) << t.what;
        EXPECT_EQ((*p)[1], t.code) << t.what;
        EXPECT_EQ(w.u16(*p, 2), w.sequence()) << t.what;
        if (t.value) {
            EXPECT_EQ(w.u32(*p, 4), *t.value) << t.what;
        }
        EXPECT_EQ(w.u16(*p, 8), 1) << t.what;
        EXPECT_EQ((*p)[10], major_) << t.what;
        EXPECT_TRUE(w.roundTrip()) << t.what;
    }

    // 17 words is too short; 18 and 20 (one whole entry) are served.
    Bytes shortReq = PixmapRequest(w, major_, ok);
    shortReq.resize(68);
    shortReq[w.msb() ? 3 : 2] = 17;
    ASSERT_TRUE(w.request(shortReq));
    ExpectWireError(w, 16, {}, major_, 1, "17 words");
    ASSERT_TRUE(w.request(PixmapRequest(w, major_, ok)));
    ASSERT_TRUE(w.request(PixmapRequest(w, major_, with([&](PixmapArgs &a) {
                                            a.notifies = {{win_, 3}};
                                        }))));
    ASSERT_TRUE(w.roundTrip());
    for (const Bytes &e : w.events)
        EXPECT_NE(e[0], 0) << "an error came for a good request";
}

TEST_P(PresentWireTest, OtherRequestsCheckTheirArguments)
{
    PWire &w = *w_;
    const uint32_t unknown = w.newId();
    // QueryVersion is exactly 3 words and answers 1.0 whatever was asked.
    ASSERT_TRUE(w.request(w.W().u8(major_).u8(0).u16(2).u32(9).take()));
    ExpectWireError(w, 16, {}, major_, 0, "QueryVersion of 2 words");
    ASSERT_TRUE(w.request(w.W().u8(major_).u8(0).u16(3).u32(7).u32(7).take()));
    auto v = w.packet();
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)[0], 1);
    EXPECT_EQ(w.u32(*v, 8), 1u);
    EXPECT_EQ(w.u32(*v, 12), 0u);

    // NotifyMSC.
    Bytes nm = NotifyMscRequest(w, major_, win_, 1, 0, 0, 0);
    nm.resize(36);
    nm[w.msb() ? 3 : 2] = 9;
    ASSERT_TRUE(w.request(nm));
    ExpectWireError(w, 16, {}, major_, 2, "NotifyMSC of 9 words");
    ASSERT_TRUE(w.request(NotifyMscRequest(w, major_, unknown, 1, 0, 0, 0)));
    ExpectWireError(w, 3, unknown, major_, 2, "NotifyMSC on an unknown window");
    ASSERT_TRUE(w.request(NotifyMscRequest(w, major_, win_, 1, 0, 3, 3)));
    ExpectWireError(w, 2, 3, major_, 2, "NotifyMSC remainder at the divisor");

    // SelectInput.
    auto select = [&](uint32_t eid, uint32_t window, uint32_t mask) {
        return w.W().u8(major_).u8(3).u16(4).u32(eid).u32(window).u32(mask).take();
    };
    ASSERT_TRUE(w.request(select(w.newId(), win_, 16)));
    ExpectWireError(w, 2, 16, major_, 3, "SelectInput mask 16");
    ASSERT_TRUE(w.request(select(root0_, win_, 1)));
    ExpectWireError(w, 14, root0_, major_, 3, "SelectInput with another client's id");
    ASSERT_TRUE(w.request(select(w.newId(), unknown, 1)));
    ExpectWireError(w, 3, unknown, major_, 3, "SelectInput on an unknown window");
    ASSERT_TRUE(w.request(w.W().u8(major_).u8(3).u16(3).u32(w.newId()).u32(win_).take()));
    ExpectWireError(w, 16, {}, major_, 3, "SelectInput of 3 words");

    // QueryCapabilities: a window or a CRTC answers 0; anything else is the
    // CRTC lookup's error.
    for (uint32_t target : {win_, crtc_}) {
        ASSERT_TRUE(w.request(w.W().u8(major_).u8(4).u16(2).u32(target).take()));
        auto p = w.packet();
        ASSERT_TRUE(p);
        EXPECT_EQ((*p)[0], 1);
        EXPECT_EQ(w.u32(*p, 8), 0u);
    }
    ASSERT_TRUE(w.request(w.W().u8(major_).u8(4).u16(2).u32(unknown).take()));
    ExpectWireError(w, uint8_t(randrError_ + 1), unknown, major_, 4, "QueryCapabilities");
    ASSERT_TRUE(w.request(w.W().u8(major_).u8(4).u16(3).u32(win_).u32(0).take()));
    ExpectWireError(w, 16, {}, major_, 4, "QueryCapabilities of 3 words");

    ASSERT_TRUE(w.request(w.W().u8(major_).u8(5).u16(1).take()));
    ExpectWireError(w, 1, {}, major_, 5, "minor opcode 5");
}

TEST_P(PresentWireTest, EventsInTheClientsByteOrder)
{
    PWire &w = *w_;
    const uint32_t other = w.newId();
    ASSERT_TRUE(w.request(w.W()
                              .u8(1)
                              .u8(0)
                              .u16(8)
                              .u32(other)
                              .u32(root0_)
                              .u16(40)
                              .u16(0)
                              .u16(8)
                              .u16(8)
                              .u16(0)
                              .u16(1)
                              .u32(0)
                              .u32(0)
                              .take()));
    const uint32_t eid = w.newId(), eid2 = w.newId();
    ASSERT_TRUE(w.request(w.W().u8(major_).u8(3).u16(4).u32(eid).u32(win_).u32(7).take()));
    ASSERT_TRUE(w.request(w.W().u8(major_).u8(3).u16(4).u32(eid2).u32(other).u32(2).take()));
    // Async at target 0: the current frame, at once or within half a frame.
    PixmapArgs a{.window = win_,
                 .pixmap = pix_,
                 .serial = 0x01020304,
                 .options = 1,
                 .notifies = {{other, 0x0a0b0c0d}}};
    const uint64_t before = NowMicrosForWire();
    ASSERT_TRUE(w.request(PixmapRequest(w, major_, a)));
    std::vector<Bytes> got;
    while (got.size() < 3) {
        auto p = w.packet(3000);
        ASSERT_TRUE(p);
        ASSERT_EQ((*p)[0] & 0x7f, 35);
        got.push_back(*p);
    }
    // IdleNotify.
    EXPECT_EQ(got[0].size(), 32u);
    EXPECT_EQ(got[0][1], major_);
    EXPECT_EQ(w.u16(got[0], 8), 2);
    EXPECT_EQ(w.u32(got[0], 12), eid);
    EXPECT_EQ(w.u32(got[0], 16), win_);
    EXPECT_EQ(w.u32(got[0], 20), 0x01020304u);
    EXPECT_EQ(w.u32(got[0], 24), pix_);
    EXPECT_EQ(w.u32(got[0], 28), 0u);
    // CompleteNotify for the window, then for the notify entry.
    const uint32_t serials[] = {0x01020304, 0x0a0b0c0d};
    const uint32_t windows[] = {win_, other}, eids[] = {eid, eid2};
    for (int i = 1; i < 3; i++) {
        const Bytes &e = got[i];
        ASSERT_EQ(e.size(), 40u);
        EXPECT_EQ(w.u32(e, 4), 2u);
        EXPECT_EQ(w.u16(e, 8), 1);
        EXPECT_EQ(e[10], 0);  // kind Pixmap
        EXPECT_EQ(e[11], 0);  // mode Copy
        EXPECT_EQ(w.u32(e, 12), eids[i - 1]);
        EXPECT_EQ(w.u32(e, 16), windows[i - 1]);
        EXPECT_EQ(w.u32(e, 20), serials[i - 1]);
        const uint64_t ust = w.u64(e, 24), msc = w.u64(e, 32);
        EXPECT_GE(ust, before);
        EXPECT_LE(ust, NowMicrosForWire());
        EXPECT_NEAR((double)msc * 16667, (double)ust, 16667);
    }
    // ConfigureNotify on a move and resize.
    ASSERT_TRUE(w.request(
        w.W().u8(12).u8(0).u16(7).u32(win_).u16(0xf).u16(0).u32(3).u32(4).u32(50).u32(60).take()));
    auto c = w.packet(3000);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 40u);
    EXPECT_EQ(w.u16(*c, 8), 0);
    EXPECT_EQ(w.u32(*c, 12), eid);
    EXPECT_EQ(w.u16(*c, 20), 3);
    EXPECT_EQ(w.u16(*c, 22), 4);
    EXPECT_EQ(w.u16(*c, 24), 50);
    EXPECT_EQ(w.u16(*c, 26), 60);
    EXPECT_EQ(w.u16(*c, 32), 50);
    EXPECT_EQ(w.u16(*c, 34), 60);
    EXPECT_EQ(w.u32(*c, 36), 0u);
}

TEST(PresentXineramaTest, NeitherPresentNorDri3UnderXinerama)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(
        {"+xinerama", "-screen", "0", "320x240x24", "-screen", "1", "320x240x24"}));
    PWire w(server.display(), false);
    ASSERT_TRUE(w.ok());
    ASSERT_NE(w.queryExtension("XINERAMA"), 0);
    EXPECT_EQ(w.queryExtension("Present"), 0);
    EXPECT_EQ(w.queryExtension("DRI3"), 0);
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, PresentWireTest, ::testing::Values(false, true));

}  // namespace
}  // namespace tarn::test
