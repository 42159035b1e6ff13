// Untrusted clients against what trusted clients own, in both byte orders:
// requests on all children of the root, selections a trusted client owns,
// retained clients, the screen saver, the held modifiers, and the events
// the policy lets through to trusted windows. The untrusted client speaks
// raw requests; the trusted side checks through libxcb that nothing of its
// own changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "security.h"
#include "xcbutil.h"

namespace tarn::test {
namespace {

constexpr uint8_t kAccess = 10, kWindowError = 3;

// The error code of a trusted request without a reply, 0 when it succeeded.
int ErrorOf(xcb_connection_t *c, xcb_void_cookie_t cookie)
{
    xcb_generic_error_t *e = xcb_request_check(c, cookie);
    int code = e ? e->error_code : 0;
    free(e);
    return code;
}

class SecurityIsolationTest : public SecureServerTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override
    {
        StartServer();
        gen_ = TrustedWire(false);
        ASSERT_TRUE(gen_->ok());
        const uint8_t major = gen_->queryExtension("SECURITY");
        ASSERT_NE(major, 0);
        Generated g = Generate(*gen_, major, kTimeout, {0});
        ASSERT_TRUE(g.ok);
        cookie_ = g.cookie;
        t_ = Trusted();
        ASSERT_FALSE(xcb_connection_has_error(t_.get()));
        u_ = std::make_unique<ExtWire>(server_.display(), GetParam(), kMitCookie, cookie_);
        ASSERT_TRUE(u_->ok());
        root_ = xcb_setup_roots_iterator(xcb_get_setup(t_.get())).data->root;
    }
    void TearDown() override
    {
        u_.reset();
        t_.reset();
        gen_.reset();
        StopServer();
    }

    // Sends req from the untrusted client; the error it drew (0: none).
    // Events that came before the answer go to *events when given.
    int Raw(const Bytes &req, std::vector<Packet> *events = nullptr)
    {
        if (!u_->send(req))
            return -1;
        const uint16_t seq = u_->sequence();
        if (!u_->send(u_->writer().u8(43).u8(0).u16(1).take()))
            return -1;
        int code = 0;
        for (;;) {
            auto p = u_->read();
            if (!p)
                return -1;
            if (p->type == 0 && p->sequence == seq)
                code = p->code;
            else if (p->type == 1 && p->sequence == u_->sequence())
                return code;
            else if (p->type > 1 && events)
                events->push_back(*p);
        }
    }
    // A request with a reply from the untrusted client.
    std::optional<Packet> RawReply(const Bytes &req)
    {
        if (!u_->send(req))
            return std::nullopt;
        return Answer(*u_);
    }
    Bytes OnWindow(uint8_t opcode, uint32_t window) const
    {
        return u_->writer().u8(opcode).u8(0).u16(2).u32(window).take();
    }

    xcb_window_t TrustedWindow(xcb_window_t parent, bool map)
    {
        xcb_connection_t *t = t_.get();
        xcb_window_t w = xcb_generate_id(t);
        EXPECT_EQ(ErrorOf(t, xcb_create_window_checked(t, XCB_COPY_FROM_PARENT, w, parent, 0, 0, 20,
                                                       20, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                       XCB_COPY_FROM_PARENT, 0, nullptr)),
                  0);
        if (map) {
            EXPECT_EQ(ErrorOf(t, xcb_map_window_checked(t, w)), 0);
        }
        return w;
    }
    xcb_window_t UntrustedWindow(xcb_window_t parent, bool map)
    {
        const uint32_t w = u_->idBase() | ++ids_;
        EXPECT_EQ(Raw(u_->writer()
                          .u8(1)
                          .u8(0)
                          .u16(8)
                          .u32(w)
                          .u32(parent)
                          .u16(0)
                          .u16(0)
                          .u16(20)
                          .u16(20)
                          .u16(0)
                          .u16(XCB_WINDOW_CLASS_INPUT_OUTPUT)
                          .u32(0)
                          .u32(0)
                          .take()),
                  0);
        if (map) {
            EXPECT_EQ(Raw(OnWindow(8, w)), 0);
        }
        return w;
    }
    // The window's map state as the trusted client sees it; -1 when gone.
    int MapState(xcb_window_t w)
    {
        auto *r = xcb_get_window_attributes_reply(t_.get(), xcb_get_window_attributes(t_.get(), w),
                                                  nullptr);
        int state = r ? r->map_state : -1;
        free(r);
        return state;
    }
    xcb_window_t OwnerOf(xcb_atom_t selection)
    {
        auto *r = xcb_get_selection_owner_reply(
            t_.get(), xcb_get_selection_owner(t_.get(), selection), nullptr);
        xcb_window_t owner = r ? r->owner : ~0u;
        free(r);
        return owner;
    }
    xcb_atom_t Atom(const std::string &name)
    {
        return xcb_atom_t(InternAtom(t_.get(), name, false));
    }

    std::unique_ptr<ExtWire> gen_, u_;
    std::string cookie_;
    Xcb t_;
    xcb_window_t root_ = 0;
    uint32_t ids_ = 0;
};

TEST_P(SecurityIsolationTest, ChildRequestsOnTheRootChangeNoChildWhenOneIsRefused)
{
    const xcb_window_t shown = TrustedWindow(root_, true), hidden = TrustedWindow(root_, false);
    const xcb_window_t ownShown = UntrustedWindow(root_, true);
    const xcb_window_t ownHidden = UntrustedWindow(root_, false);
    const uint32_t listen = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (xcb_window_t w : {shown, hidden})
        ASSERT_EQ(ErrorOf(t_.get(), xcb_change_window_attributes_checked(
                                        t_.get(), w, XCB_CW_EVENT_MASK, &listen)),
                  0);
    Drain(t_.get());
    struct Case {
        const char *what;
        uint8_t opcode;
    } cases[] = {{"UnmapSubwindows", 11}, {"MapSubwindows", 9}, {"DestroySubwindows", 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Raw(OnWindow(c.opcode, root_)), kAccess);
        // Neither the trusted children nor the client's own changed.
        EXPECT_EQ(MapState(shown), XCB_MAP_STATE_VIEWABLE);
        EXPECT_EQ(MapState(hidden), XCB_MAP_STATE_UNMAPPED);
        EXPECT_EQ(MapState(ownShown), XCB_MAP_STATE_VIEWABLE);
        EXPECT_EQ(MapState(ownHidden), XCB_MAP_STATE_UNMAPPED);
        EXPECT_TRUE(Drain(t_.get()).empty());
    }

    // Under a window of its own every child is the client's to change.
    const xcb_window_t parent = UntrustedWindow(root_, true);
    const xcb_window_t a = UntrustedWindow(parent, true), b = UntrustedWindow(parent, false);
    EXPECT_EQ(Raw(OnWindow(11, parent)), 0);
    EXPECT_EQ(MapState(a), XCB_MAP_STATE_UNMAPPED);
    EXPECT_EQ(Raw(OnWindow(9, parent)), 0);
    EXPECT_EQ(MapState(a), XCB_MAP_STATE_VIEWABLE);
    EXPECT_EQ(MapState(b), XCB_MAP_STATE_VIEWABLE);
    EXPECT_EQ(Raw(OnWindow(5, parent)), 0);
    EXPECT_EQ(MapState(a), -1);
    EXPECT_EQ(MapState(b), -1);
    EXPECT_EQ(MapState(parent), XCB_MAP_STATE_VIEWABLE);
}

TEST_P(SecurityIsolationTest, SelectionsOfTrustedOwnersAreNotTaken)
{
    xcb_connection_t *t = t_.get();
    const xcb_window_t T = TrustedWindow(root_, true);
    const xcb_window_t U = UntrustedWindow(root_, true);
    const xcb_atom_t clipboard = Atom("CLIPBOARD"), mine = Atom("TARN_SECURITY_MINE");
    ASSERT_EQ(ErrorOf(t, xcb_set_selection_owner_checked(t, T, clipboard, XCB_CURRENT_TIME)), 0);
    Drain(t);
    auto take = [&](uint32_t window, xcb_atom_t selection) {
        return Raw(u_->writer().u8(22).u8(0).u16(4).u32(window).u32(selection).u32(0).take());
    };
    // Neither taking it nor clearing it; the owner hears nothing.
    EXPECT_EQ(take(U, clipboard), kAccess);
    EXPECT_EQ(take(XCB_NONE, clipboard), kAccess);
    EXPECT_EQ(OwnerOf(clipboard), T);
    EXPECT_TRUE(Drain(t).empty());
    // Asking who owns it stays allowed.
    auto r = RawReply(u_->writer().u8(23).u8(0).u16(2).u32(clipboard).take());
    ASSERT_TRUE(r && r->type == 1);
    EXPECT_EQ(u_->u32At(*r, 8), T);

    // A selection nobody owns is the client's to take, and a trusted
    // client takes it back.
    EXPECT_EQ(take(U, mine), 0);
    EXPECT_EQ(OwnerOf(mine), U);
    EXPECT_EQ(ErrorOf(t, xcb_set_selection_owner_checked(t, T, mine, XCB_CURRENT_TIME)), 0);
    EXPECT_EQ(OwnerOf(mine), T);
}

TEST_P(SecurityIsolationTest, RetainedTrustedClientsAreNotKilled)
{
    xcb_window_t kept;
    const xcb_atom_t marker = Atom("TARN_SECURITY_RETAINED");
    {
        Xcb k = Trusted();
        ASSERT_FALSE(xcb_connection_has_error(k.get()));
        ASSERT_EQ(ErrorOf(k.get(), xcb_set_close_down_mode_checked(
                                       k.get(), XCB_CLOSE_DOWN_RETAIN_TEMPORARY)),
                  0);
        kept = xcb_generate_id(k.get());
        ASSERT_EQ(
            ErrorOf(k.get(), xcb_create_window_checked(k.get(), XCB_COPY_FROM_PARENT, kept, root_,
                                                       0, 0, 5, 5, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                       XCB_COPY_FROM_PARENT, 0, nullptr)),
            0);
        ASSERT_EQ(ErrorOf(k.get(),
                          xcb_set_selection_owner_checked(k.get(), kept, marker, XCB_CURRENT_TIME)),
                  0);
    }
    // Its selection goes when the server has closed the connection.
    for (int i = 0; i < 3000 && OwnerOf(marker) != XCB_NONE; i++)
        usleep(10000);
    ASSERT_EQ(OwnerOf(marker), XCB_NONE);
    ASSERT_EQ(MapState(kept), XCB_MAP_STATE_UNMAPPED);

    EXPECT_EQ(Raw(u_->writer().u8(113).u8(0).u16(2).u32(XCB_KILL_ALL_TEMPORARY).take()), kAccess);
    EXPECT_EQ(MapState(kept), XCB_MAP_STATE_UNMAPPED);
    // A trusted client may.
    EXPECT_EQ(ErrorOf(t_.get(), xcb_kill_client_checked(t_.get(), XCB_KILL_ALL_TEMPORARY)), 0);
    EXPECT_EQ(MapState(kept), -1);
}

TEST_P(SecurityIsolationTest, TheScreenSaverIsReadOnly)
{
    xcb_connection_t *t = t_.get();
    ASSERT_EQ(ErrorOf(t, xcb_set_screen_saver_checked(t, 0x0102, 0x0304, 1, 0)), 0);
    auto settings = [&] {
        auto *r = xcb_get_screen_saver_reply(t, xcb_get_screen_saver(t), nullptr);
        std::vector<int> v;
        if (r)
            v = {r->timeout, r->interval, r->prefer_blanking, r->allow_exposures};
        free(r);
        return v;
    };
    const std::vector<int> before = settings();
    ASSERT_EQ(before, (std::vector<int>{0x0102, 0x0304, 1, 0}));

    EXPECT_EQ(Raw(u_->writer().u8(107).u8(0).u16(3).u16(5).u16(6).u8(0).u8(1).u16(0).take()),
              kAccess);
    for (uint8_t mode : {XCB_SCREEN_SAVER_ACTIVE, XCB_SCREEN_SAVER_RESET}) {
        SCOPED_TRACE(int(mode));
        EXPECT_EQ(Raw(u_->writer().u8(115).u8(mode).u16(1).take()), kAccess);
    }
    EXPECT_EQ(settings(), before);
    // Reading the settings stays allowed.
    auto r = RawReply(u_->writer().u8(108).u8(0).u16(1).take());
    ASSERT_TRUE(r && r->type == 1);
    EXPECT_EQ(u_->u16At(*r, 8), 0x0102);
    EXPECT_EQ(u_->u16At(*r, 10), 0x0304);
}

TEST_P(SecurityIsolationTest, QueryPointerHidesTheHeldModifiers)
{
    xcb_connection_t *t = t_.get();
    auto *mods = xcb_get_modifier_mapping_reply(t, xcb_get_modifier_mapping(t), nullptr);
    ASSERT_TRUE(mods && mods->keycodes_per_modifier > 0);
    // The first keycode of Shift and of Mod1 (Alt).
    const xcb_keycode_t shift = xcb_get_modifier_mapping_keycodes(mods)[0];
    const xcb_keycode_t alt =
        xcb_get_modifier_mapping_keycodes(mods)[3 * mods->keycodes_per_modifier];
    free(mods);
    ASSERT_NE(shift, 0);
    ASSERT_NE(alt, 0);
    xcb_test_fake_input(t, XCB_MOTION_NOTIFY, 0, 0, root_, 0x0123, 0x0045, 0);
    xcb_test_fake_input(t, XCB_KEY_PRESS, shift, 0, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(t, XCB_KEY_PRESS, alt, 0, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(t, XCB_BUTTON_PRESS, 3, 0, XCB_NONE, 0, 0, 0);
    auto *q = xcb_query_pointer_reply(t, xcb_query_pointer(t, root_), nullptr);
    ASSERT_TRUE(q);
    const uint16_t held = q->mask;
    free(q);
    ASSERT_EQ(held, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_BUTTON_MASK_3);

    auto r = RawReply(u_->writer().u8(38).u8(0).u16(2).u32(root_).take());
    ASSERT_TRUE(r && r->type == 1);
    // The buttons and the position stay visible; the keys do not.
    EXPECT_EQ(u_->u16At(*r, 24), XCB_BUTTON_MASK_3);
    EXPECT_EQ(u_->u16At(*r, 16), 0x0123);
    EXPECT_EQ(u_->u16At(*r, 18), 0x0045);
    xcb_test_fake_input(t, XCB_BUTTON_RELEASE, 3, 0, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(t, XCB_KEY_RELEASE, alt, 0, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(t, XCB_KEY_RELEASE, shift, 0, XCB_NONE, 0, 0, 0);
    Drain(t);
}

TEST_P(SecurityIsolationTest, TrustedWindowsTakeOnlyThePermittedSentEvents)
{
    xcb_connection_t *t = t_.get();
    const xcb_window_t T = TrustedWindow(root_, true);
    const xcb_atom_t kind = Atom("TARN_SECURITY_MESSAGE");
    Drain(t);
    auto send = [&](uint32_t destination, uint8_t type) {
        WireWriter w = u_->writer();
        w.u8(25).u8(0).u16(11).u32(destination).u32(0);
        // The event in the client's byte order: ClientMessage's format,
        // window and type, then data that reads differently when swapped.
        w.u8(type).u8(type == XCB_CLIENT_MESSAGE ? 32 : 0).u16(0).u32(T).u32(kind);
        w.u32(0x01020304).u32(0x0a0b0c0d).u32(0).u32(0).u32(0);
        return Raw(w.take());
    };
    struct Case {
        uint8_t type;
        bool delivered;
    } cases[] = {
        {XCB_CLIENT_MESSAGE, true}, {XCB_UNMAP_NOTIFY, true}, {XCB_CONFIGURE_REQUEST, true},
        {XCB_KEY_PRESS, false},     {XCB_MAP_NOTIFY, false},  {XCB_SELECTION_NOTIFY, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(send(T, c.type), 0);
        std::vector<Event> got = Drain(t);
        ASSERT_EQ(got.size(), c.delivered ? 1u : 0u);
        if (!c.delivered)
            continue;
        EXPECT_EQ(got[0].bytes[0], c.type | 0x80);
        if (c.type == XCB_CLIENT_MESSAGE) {
            auto &m = got[0].as<xcb_client_message_event_t>();
            EXPECT_EQ(m.window, T);
            EXPECT_EQ(m.type, kind);
            EXPECT_EQ(m.data.data32[0], 0x01020304u);
            EXPECT_EQ(m.data.data32[1], 0x0a0b0c0du);
        }
    }
    // A window that does not exist is still an error.
    EXPECT_EQ(send(T + 0x100, XCB_CLIENT_MESSAGE), kWindowError);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SecurityIsolationTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("MsbFirst") : std::string("LsbFirst");
                         });

}  // namespace
}  // namespace tarn::test
