// The untrusted policy as clients meet it: a client admitted with an
// untrusted cookie reads but does not change what trusted clients and the
// server own, sees two extensions, sends trusted windows only a few kinds
// of events and receives none from them, and its windows never show a
// transparent background; trusted clients are not held back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "security.h"
#include "xcbutil.h"

namespace tarn::test {
namespace {

// The error code of a request without a reply, 0 when it succeeded.
int ErrorOf(xcb_connection_t *c, xcb_void_cookie_t cookie)
{
    xcb_generic_error_t *e = xcb_request_check(c, cookie);
    int code = e ? e->error_code : 0;
    free(e);
    return code;
}

// The error code of a request with a reply, 0 when it answered.
template <class Reply>
int ReplyError(Reply *reply, xcb_generic_error_t *e)
{
    int code = e ? e->error_code : (reply ? 0 : -1);
    free(reply);
    free(e);
    return code;
}

class SecurityPolicyTest : public SecureServerTest {
  protected:
    void Start(const std::vector<std::string> &args = {})
    {
        StartServer(args);
        gen_ = TrustedWire(false);
        ASSERT_TRUE(gen_->ok());
        major_ = gen_->queryExtension("SECURITY");
        ASSERT_NE(major_, 0);
        // Untrusted, never expiring.
        Generated g = Generate(*gen_, major_, kTimeout, {0});
        ASSERT_TRUE(g.ok);
        cookie_ = g.cookie;
        t_ = Trusted();
        ASSERT_TRUE(t_ && !xcb_connection_has_error(t_.get()));
        u_ = Untrusted();
        ASSERT_FALSE(xcb_connection_has_error(u_.get()));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(t_.get())).data->root;
    }
    void TearDown() override
    {
        u_.reset();
        t_.reset();
        gen_.reset();
        StopServer();
    }
    Xcb Untrusted() { return ConnectWithCookie(server_.display(), cookie_); }

    // A mapped top-level window of c; background pixel when given, else None.
    xcb_window_t Window(xcb_connection_t *c, int16_t x, int16_t y, uint16_t size,
                        std::optional<uint32_t> pixel = std::nullopt, uint32_t events = 0)
    {
        xcb_window_t w = xcb_generate_id(c);
        uint32_t values[2];
        uint32_t mask = 0, n = 0;
        if (pixel) {
            mask |= XCB_CW_BACK_PIXEL;
            values[n++] = *pixel;
        }
        if (events) {
            mask |= XCB_CW_EVENT_MASK;
            values[n++] = events;
        }
        EXPECT_EQ(ErrorOf(c, xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, w, root_, x, y,
                                                       size, size, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                       XCB_COPY_FROM_PARENT, mask, values)),
                  0);
        EXPECT_EQ(ErrorOf(c, xcb_map_window_checked(c, w)), 0);
        return w;
    }
    xcb_atom_t Atom(const std::string &name)
    {
        return xcb_atom_t(InternAtom(t_.get(), name, false));
    }
    int SetProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t a, const std::string &v)
    {
        return ErrorOf(c,
                       xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, a, XCB_ATOM_STRING,
                                                   8, uint32_t(v.size()), v.data()));
    }
    // The property's text as c reads it (deleting it when asked), or the error.
    std::string GetProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t a, bool del = false)
    {
        xcb_generic_error_t *e = nullptr;
        auto *r = xcb_get_property_reply(
            c, xcb_get_property(c, del, w, a, XCB_GET_PROPERTY_TYPE_ANY, 0, 100), &e);
        std::string out;
        if (e)
            out = "error " + std::to_string(e->error_code);
        else if (r)
            out.assign(static_cast<char *>(xcb_get_property_value(r)),
                       size_t(xcb_get_property_value_length(r)));
        free(r);
        free(e);
        return out;
    }
    int GetImage(xcb_connection_t *c, xcb_drawable_t d)
    {
        xcb_generic_error_t *e = nullptr;
        auto *r = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, d, 0, 0, 4, 4, ~0u), &e);
        return ReplyError(r, e);
    }

    std::unique_ptr<ExtWire> gen_;
    uint8_t major_ = 0;
    std::string cookie_;
    Xcb t_, u_;
    xcb_window_t root_ = 0;
};

TEST_F(SecurityPolicyTest, UntrustedClientsReadButDoNotChangeWhatOthersOwn)
{
    Start();
    xcb_connection_t *t = t_.get(), *u = u_.get();
    Xcb other = Untrusted();
    ASSERT_FALSE(xcb_connection_has_error(other.get()));
    const xcb_window_t T = Window(t, 0, 0, 50, 0);
    const xcb_window_t U = Window(u, 60, 0, 50, 0);
    const xcb_window_t O = Window(other.get(), 120, 0, 50, 0);
    const xcb_atom_t p = Atom("TARN_SECURITY_P");
    ASSERT_EQ(SetProperty(t, T, p, "trusted"), 0);

    struct Case {
        const char *what;
        std::function<int()> request;
        int error;
    } cases[] = {
        {"GetImage of a trusted window", [&] { return GetImage(u, T); }, XCB_ACCESS},
        {"GetImage of the root", [&] { return GetImage(u, root_); }, XCB_ACCESS},
        {"GetImage of its own window", [&] { return GetImage(u, U); }, 0},
        {"GetImage of another untrusted client's window", [&] { return GetImage(u, O); }, 0},
        {"a trusted GetImage of an untrusted window", [&] { return GetImage(t, U); }, 0},
        {"GetProperty on a trusted window",
         [&] { return GetProperty(u, T, p) == "trusted" ? 0 : 1; }, 0},
        {"GetProperty deleting on a trusted window",
         [&] { return GetProperty(u, T, p, true) == "error 10" ? XCB_ACCESS : 0; }, XCB_ACCESS},
        {"ListProperties of a trusted window",
         [&] {
             xcb_generic_error_t *e = nullptr;
             auto *r = xcb_list_properties_reply(u, xcb_list_properties(u, T), &e);
             return ReplyError(r, e);
         },
         0},
        {"ChangeProperty on a trusted window", [&] { return SetProperty(u, T, p, "x"); },
         XCB_ACCESS},
        {"ChangeProperty on the root", [&] { return SetProperty(u, root_, p, "x"); }, XCB_ACCESS},
        {"ChangeProperty on its own window", [&] { return SetProperty(u, U, p, "x"); }, 0},
        {"ChangeProperty on another untrusted client's window",
         [&] { return SetProperty(u, O, p, "x"); }, 0},
        {"a trusted ChangeProperty on an untrusted window",
         [&] { return SetProperty(t, U, p, "y"); }, 0},
        {"GetWindowAttributes of a trusted window",
         [&] {
             xcb_generic_error_t *e = nullptr;
             auto *r = xcb_get_window_attributes_reply(u, xcb_get_window_attributes(u, T), &e);
             return ReplyError(r, e);
         },
         0},
        {"ChangeWindowAttributes of the root",
         [&] {
             uint32_t v = 0;
             return ErrorOf(u,
                            xcb_change_window_attributes_checked(u, root_, XCB_CW_BACK_PIXEL, &v));
         },
         XCB_ACCESS},
        {"a child of a trusted window",
         [&] {
             return ErrorOf(u, xcb_create_window_checked(u, XCB_COPY_FROM_PARENT,
                                                         xcb_generate_id(u), T, 0, 0, 5, 5, 0,
                                                         XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                         XCB_COPY_FROM_PARENT, 0, nullptr));
         },
         XCB_ACCESS},
        {"DestroyWindow of a trusted window",
         [&] { return ErrorOf(u, xcb_destroy_window_checked(u, T)); }, XCB_ACCESS},
        {"KillClient of a trusted client",
         [&] { return ErrorOf(u, xcb_kill_client_checked(u, T)); }, XCB_ACCESS},
        // A refused focus change is dropped without an error.
        {"SetInputFocus",
         [&] {
             int rc = ErrorOf(
                 u, xcb_set_input_focus_checked(u, XCB_INPUT_FOCUS_NONE, U, XCB_CURRENT_TIME));
             auto *f = xcb_get_input_focus_reply(t, xcb_get_input_focus(t), nullptr);
             bool moved = f && f->focus == U;
             free(f);
             return rc ? rc : moved ? -1 : 0;
         },
         0},
        {"ListHosts",
         [&] {
             xcb_generic_error_t *e = nullptr;
             auto *r = xcb_list_hosts_reply(u, xcb_list_hosts(u), &e);
             return ReplyError(r, e);
         },
         XCB_ACCESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.request(), c.error);
    }
    // Nothing the refusals touched changed.
    EXPECT_EQ(GetProperty(t, T, p), "trusted");
    EXPECT_EQ(GetProperty(t, U, p), "y");
    EXPECT_EQ(GetProperty(t, O, p), "x");
    EXPECT_TRUE(Answers(t));
}

TEST_F(SecurityPolicyTest, UntrustedClientsDoNotGrabTheKeyboardOfTheDisplay)
{
    Start();
    xcb_connection_t *u = u_.get();
    const xcb_window_t U = Window(u, 0, 0, 50, 0);
    auto grab = [&](xcb_window_t w, uint8_t keyboardMode) {
        xcb_generic_error_t *e = nullptr;
        auto *r = xcb_grab_keyboard_reply(
            u, xcb_grab_keyboard(u, 0, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, keyboardMode), &e);
        int code = e ? e->error_code : (r ? -int(r->status) : -100);
        free(r);
        free(e);
        return code;
    };
    // A grab on the root, or one that freezes the keyboard, is refused; an
    // asynchronous grab on its own window is what the policy leaves it.
    EXPECT_EQ(grab(root_, XCB_GRAB_MODE_ASYNC), XCB_ACCESS);
    EXPECT_EQ(grab(U, XCB_GRAB_MODE_SYNC), XCB_ACCESS);
    EXPECT_EQ(grab(U, XCB_GRAB_MODE_ASYNC), -XCB_GRAB_STATUS_SUCCESS);
    // A trusted client grabs as it likes.
    xcb_connection_t *t = t_.get();
    xcb_generic_error_t *e = nullptr;
    auto *r = xcb_grab_keyboard_reply(
        t,
        xcb_grab_keyboard(t, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC),
        &e);
    ASSERT_TRUE(r);
    EXPECT_FALSE(e);
    // The untrusted client held the keyboard already.
    EXPECT_EQ(r->status, XCB_GRAB_STATUS_ALREADY_GRABBED);
    free(r);
}

TEST_F(SecurityPolicyTest, UntrustedClientsSeeOnlyTwoExtensions)
{
    Start();
    EXPECT_EQ(ExtensionsListedTo(u_.get()), (std::vector<std::string>{"BIG-REQUESTS", "XC-MISC"}));
    std::vector<std::string> all = ExtensionsListedTo(t_.get());
    EXPECT_GT(all.size(), 20u);
    EXPECT_NE(std::find(all.begin(), all.end(), "SECURITY"), all.end());

    // The same through QueryExtension, and requests to the hidden ones are
    // refused as unknown.
    ExtWire raw(server_.display(), false, kMitCookie, cookie_);
    ASSERT_TRUE(raw.ok());
    for (const char *name : {"RENDER", "XTEST", "SECURITY", "XKEYBOARD", "XInputExtension"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(raw.queryExtension(name), 0);
    }
    EXPECT_NE(raw.queryExtension("BIG-REQUESTS"), 0);
    EXPECT_NE(raw.queryExtension("XC-MISC"), 0);

    const uint8_t xtest = gen_->queryExtension("XTEST");
    ASSERT_NE(xtest, 0);
    // XTEST GetVersion, then a FakeInput that would move the pointer.
    ASSERT_TRUE(raw.send(raw.writer().u8(xtest).u8(0).u16(2).u8(2).u8(0).u16(2).take()));
    ExpectError(raw.read(), raw, BadRequest, xtest, 0);
    ASSERT_TRUE(raw.send(raw.writer()
                             .u8(xtest)
                             .u8(2)
                             .u16(9)
                             .u8(XCB_MOTION_NOTIFY)
                             .u8(0)
                             .u16(0)
                             .u32(0)
                             .u32(root_)
                             .u32(0)
                             .u32(0)
                             .u16(123)
                             .u16(77)
                             .u32(0)
                             .u32(0)
                             .take()));
    ExpectError(raw.read(), raw, BadRequest, xtest, 2);
    EXPECT_TRUE(raw.roundTrip());
    auto *q = xcb_query_pointer_reply(t_.get(), xcb_query_pointer(t_.get(), root_), nullptr);
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->root_x == 123 && q->root_y == 77);
    free(q);
}

TEST_F(SecurityPolicyTest, SendEventToTheRootPassesOnlyThreeKinds)
{
    Start();
    xcb_connection_t *t = t_.get(), *u = u_.get();
    // A trusted window manager listens on the root.
    uint32_t listen = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    ASSERT_EQ(
        ErrorOf(t, xcb_change_window_attributes_checked(t, root_, XCB_CW_EVENT_MASK, &listen)), 0);
    const xcb_window_t T = Window(t, 0, 0, 50, 0);
    Drain(t);
    struct Case {
        uint8_t type;
        bool delivered;
    } cases[] = {
        {XCB_CLIENT_MESSAGE, true}, {XCB_UNMAP_NOTIFY, true},     {XCB_CONFIGURE_REQUEST, true},
        {XCB_KEY_PRESS, false},     {XCB_PROPERTY_NOTIFY, false}, {XCB_SELECTION_NOTIFY, false},
        {XCB_MAP_NOTIFY, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        uint8_t ev[32] = {c.type};
        if (c.type == XCB_CLIENT_MESSAGE)
            ev[1] = 32;
        // No error either way: a refused event is dropped.
        EXPECT_EQ(
            ErrorOf(u, xcb_send_event_checked(u, 0, root_, listen, reinterpret_cast<char *>(ev))),
            0);
        std::vector<Event> got = Drain(t);
        ASSERT_EQ(got.size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            EXPECT_EQ(got[0].type, c.type);
            EXPECT_EQ(got[0].bytes[0], c.type | 0x80);
        }
        // A trusted client's own window takes the same kinds, with no
        // error for the others.
        EXPECT_EQ(ErrorOf(u, xcb_send_event_checked(u, 0, T, 0, reinterpret_cast<char *>(ev))), 0);
        EXPECT_EQ(Drain(t).size(), c.delivered ? 1u : 0u);
    }
    // To its own windows, and from trusted clients, everything goes.
    const xcb_window_t U = Window(u, 60, 0, 50, 0);
    Drain(u);
    uint8_t key[32] = {XCB_KEY_PRESS};
    for (xcb_connection_t *from : {t, u})
        EXPECT_EQ(
            ErrorOf(from, xcb_send_event_checked(from, 0, U, 0, reinterpret_cast<char *>(key))), 0);
    std::vector<Event> got = Drain(u);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, XCB_KEY_PRESS);
    EXPECT_EQ(got[1].type, XCB_KEY_PRESS);
}

TEST_F(SecurityPolicyTest, EventsOnTrustedWindowsDoNotReachUntrustedClients)
{
    Start();
    xcb_connection_t *t = t_.get(), *u = u_.get();
    const xcb_window_t T = Window(t, 0, 0, 50, 0);
    const xcb_window_t U = Window(u, 60, 0, 50, 0);
    const xcb_atom_t p = Atom("TARN_SECURITY_P");
    // Both select property changes on both windows (selecting is allowed).
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    for (xcb_connection_t *c : {t, u})
        for (xcb_window_t w : {T, U})
            EXPECT_EQ(
                ErrorOf(c, xcb_change_window_attributes_checked(c, w, XCB_CW_EVENT_MASK, &mask)),
                0);
    Drain(t);
    Drain(u);
    ASSERT_EQ(SetProperty(t, T, p, "1"), 0);
    ASSERT_EQ(SetProperty(t, U, p, "2"), 0);
    auto windows = [](const std::vector<Event> &events) {
        std::vector<xcb_window_t> out;
        for (const Event &e : events)
            if (e.type == XCB_PROPERTY_NOTIFY)
                out.push_back(e.as<xcb_property_notify_event_t>().window);
        return out;
    };
    EXPECT_EQ(windows(Drain(t)), (std::vector<xcb_window_t>{T, U}));
    EXPECT_EQ(windows(Drain(u)), (std::vector<xcb_window_t>{U}));
}

TEST_F(SecurityPolicyTest, SelectionTransfersFollowTheWindowRules)
{
    Start();
    xcb_connection_t *t = t_.get(), *u = u_.get();
    const xcb_window_t T = Window(t, 0, 0, 50, 0);
    const xcb_window_t U = Window(u, 60, 0, 50, 0);
    const xcb_atom_t prop = Atom("TARN_SECURITY_SEL");
    auto answer = [&](xcb_connection_t *owner, const std::vector<Event> &events,
                      const std::string &text) {
        for (const Event &e : events) {
            if (e.type != XCB_SELECTION_REQUEST)
                continue;
            auto &req = e.as<xcb_selection_request_event_t>();
            int rc = SetProperty(owner, req.requestor, req.property, text);
            xcb_selection_notify_event_t n{};
            n.response_type = XCB_SELECTION_NOTIFY;
            n.requestor = req.requestor;
            n.selection = req.selection;
            n.target = req.target;
            n.property = rc ? XCB_NONE : req.property;
            ErrorOf(owner, xcb_send_event_checked(owner, 0, req.requestor, 0,
                                                  reinterpret_cast<char *>(&n)));
            return rc;
        }
        return -1;
    };
    auto notified = [](const std::vector<Event> &events) {
        int n = 0;
        for (const Event &e : events)
            n += e.type == XCB_SELECTION_NOTIFY;
        return n;
    };

    // The trusted client owns PRIMARY.
    ASSERT_EQ(ErrorOf(t, xcb_set_selection_owner_checked(t, T, XCB_ATOM_PRIMARY, 0)), 0);
    Drain(t);
    // The untrusted client cannot have the answer put on a trusted window.
    EXPECT_EQ(ErrorOf(u, xcb_convert_selection_checked(u, T, XCB_ATOM_PRIMARY, XCB_ATOM_STRING,
                                                       prop, XCB_CURRENT_TIME)),
              XCB_ACCESS);
    EXPECT_EQ(answer(t, Drain(t), "secret"), -1);
    // Into its own window the owner's answer arrives: the trusted owner
    // decides what it hands out.
    EXPECT_EQ(ErrorOf(u, xcb_convert_selection_checked(u, U, XCB_ATOM_PRIMARY, XCB_ATOM_STRING,
                                                       prop, XCB_CURRENT_TIME)),
              0);
    EXPECT_EQ(answer(t, Drain(t), "shared"), 0);
    EXPECT_EQ(notified(Drain(u)), 1);
    EXPECT_EQ(GetProperty(u, U, prop), "shared");

    // An untrusted owner cannot write its answer to a trusted requestor,
    // and its SelectionNotify does not reach it.
    ASSERT_EQ(ErrorOf(u, xcb_set_selection_owner_checked(u, U, Atom("CLIPBOARD"), 0)), 0);
    Drain(u);
    EXPECT_EQ(ErrorOf(t, xcb_convert_selection_checked(t, T, Atom("CLIPBOARD"), XCB_ATOM_STRING,
                                                       prop, XCB_CURRENT_TIME)),
              0);
    EXPECT_EQ(answer(u, Drain(u), "from untrusted"), XCB_ACCESS);
    EXPECT_EQ(notified(Drain(t)), 0);
    EXPECT_EQ(GetProperty(t, T, prop), "");
}

TEST_F(SecurityPolicyTest, UntrustedWindowsHaveNoTransparentBackground)
{
    Start();
    xcb_connection_t *t = t_.get(), *u = u_.get();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(t)).data;
    const uint32_t white = screen->white_pixel, black = screen->black_pixel;
    Window(t, 0, 0, 200, black);
    // Background None: the trusted one shows what lay below, the untrusted
    // one is painted.
    Window(t, 20, 20, 40);
    Window(u, 100, 100, 40);
    Drain(t);
    Drain(u);
    auto pixel = [&](int16_t x, int16_t y) {
        auto *r = xcb_get_image_reply(
            t, xcb_get_image(t, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, x, y, 1, 1, ~0u), nullptr);
        uint32_t v = ~0u;
        if (r && xcb_get_image_data_length(r) >= 1)
            v = xcb_get_image_data(r)[0];
        free(r);
        return v;
    };
    ASSERT_EQ(screen->root_depth, 8);
    EXPECT_EQ(pixel(30, 30), black);
    EXPECT_EQ(pixel(110, 110), white);
}

class SecurityAuditTest : public SecurityPolicyTest,
                          public ::testing::WithParamInterface<const char *> {};

TEST_P(SecurityAuditTest, RefusalsAreAuditedFromLevelFour)
{
    const std::string level = GetParam();
    Start({"-audit", level});
    const xcb_window_t T = Window(t_.get(), 0, 0, 20, 0);
    ASSERT_EQ(GetImage(u_.get(), T), XCB_ACCESS);
    char line[160];
    snprintf(line, sizeof line,
             "Security: denied client %d access 1 to resource 0x%x of client %d on request ",
             Slot(u_.get()), T, Slot(t_.get()));
    const bool logged = level == "4";
    if (logged) {
        EXPECT_TRUE(server_.waitForStderr(line, 10s)) << server_.stderrText();
    }
    EXPECT_TRUE(Answers(t_.get()));
    EXPECT_EQ(server_.stderrText().find("Security: denied") != std::string::npos, logged)
        << server_.stderrText();
}

INSTANTIATE_TEST_SUITE_P(Levels, SecurityAuditTest, ::testing::Values("3", "4"));

}  // namespace
}  // namespace tarn::test
