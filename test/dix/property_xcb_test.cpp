// Properties and selections through libxcb, as real clients use them: the
// reply rules of GetProperty, a 1 MB value read in pieces, the errors of
// ChangeProperty, and a selection handed over between two clients.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "server.h"
#include "wait.h"
#include "xcbfixture.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::ErrorOf;
using tarn::test::kPatience;
using tarn::test::TarnServer;
using tarn::test::WaitFor;
using tarn::test::Xcb;

class PropertyXcbTest : public tarn::test::ServerTest {
  protected:
    int Change(uint8_t mode, xcb_atom_t prop, xcb_atom_t type, uint8_t format, uint32_t n,
               const void *data, uint32_t *bad = nullptr)
    {
        return ErrorOf(
            c_.get(),
            xcb_change_property_checked(c_.get(), mode, root_, prop, type, format, n, data), bad);
    }
    struct Reply {
        int error = 0;
        uint32_t bad = 0;
        xcb_atom_t type = 0;
        int format = 0;
        uint32_t after = 0, items = 0;
        std::vector<uint8_t> bytes;
    };
    Reply Get(xcb_atom_t prop, xcb_atom_t type, uint32_t offset, uint32_t length, bool del = false)
    {
        Reply r;
        xcb_generic_error_t *err = nullptr;
        auto *reply = xcb_get_property_reply(
            c_.get(), xcb_get_property(c_.get(), del, root_, prop, type, offset, length), &err);
        if (!reply) {
            r.error = err ? err->error_code : -1;
            r.bad = err ? err->resource_id : 0;
            free(err);
            return r;
        }
        r.type = reply->type;
        r.format = reply->format;
        r.after = reply->bytes_after;
        r.items = reply->value_len;
        auto *v = static_cast<uint8_t *>(xcb_get_property_value(reply));
        r.bytes.assign(v, v + xcb_get_property_value_length(reply));
        free(reply);
        return r;
    }
};

TEST_F(PropertyXcbTest, GetPropertyReplyRules)
{
    const xcb_atom_t p16 = Atom("TARN_SHORTS"), p32 = Atom("TARN_LONGS");
    const uint16_t shorts[3] = {1, 2, 3};
    const uint32_t longs[5] = {10, 20, 30, 40, 50};
    ASSERT_EQ(Change(XCB_PROP_MODE_REPLACE, p16, XCB_ATOM_INTEGER, 16, 3, shorts), 0);
    ASSERT_EQ(Change(XCB_PROP_MODE_REPLACE, p32, XCB_ATOM_CARDINAL, 32, 5, longs), 0);
    struct Case {
        const char *what;
        xcb_atom_t prop, type;
        uint32_t offset, length;
        bool del;
        int error;
        int format;
        uint32_t after, items;
        bool stays;
    };
    const Case cases[] = {
        {"type mismatch", p16, XCB_ATOM_STRING, 0, 9, true, 0, 16, 6, 0, true},
        {"16-bit count", p16, XCB_ATOM_INTEGER, 0, 9, false, 0, 16, 0, 3, true},
        {"32-bit window", p32, XCB_ATOM_ANY, 1, 2, false, 0, 32, 8, 2, true},
        {"offset past the end", p32, XCB_ATOM_ANY, 6, 1, false, XCB_VALUE, 0, 0, 0, true},
        {"delete of a part", p32, XCB_ATOM_ANY, 0, 4, true, 0, 32, 4, 4, true},
        {"delete of the rest", p32, XCB_ATOM_ANY, 4, 4, true, 0, 32, 0, 1, false},
        {"missing", p32, XCB_ATOM_ANY, 0, 4, false, 0, 0, 0, 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Reply r = Get(k.prop, k.type, k.offset, k.length, k.del);
        EXPECT_EQ(r.error, k.error);
        if (k.error == XCB_VALUE) {
            EXPECT_EQ(r.bad, k.offset);
            continue;
        }
        EXPECT_EQ(r.format, k.format);
        EXPECT_EQ(r.after, k.after);
        EXPECT_EQ(r.items, k.items);
        EXPECT_EQ(Get(k.prop, XCB_ATOM_ANY, 0, 9).format != 0, k.stays);
    }
    EXPECT_EQ(Get(p16, XCB_ATOM_ANY, 0, 9).bytes,
              std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(shorts),
                                   reinterpret_cast<const uint8_t *>(shorts) + 6));
}

TEST_F(PropertyXcbTest, MegabyteValueInPiecesWithBytesAfter)
{
    const xcb_atom_t big = Atom("TARN_MEGABYTE");
    std::vector<uint8_t> value(1 << 20);
    for (size_t i = 0; i < value.size(); i++)
        value[i] = uint8_t(i * 7 + (i >> 13));
    // libxcb splits nothing: the value goes in as appends that fit a request.
    const size_t chunk = 200000;
    for (size_t at = 0; at < value.size(); at += chunk) {
        size_t n = std::min(chunk, value.size() - at);
        ASSERT_EQ(Change(at ? XCB_PROP_MODE_APPEND : XCB_PROP_MODE_REPLACE, big, XCB_ATOM_STRING, 8,
                         (uint32_t)n, value.data() + at),
                  0);
    }
    // Read in pieces of 300000 bytes (75000 words), as xprop-like clients do.
    std::vector<uint8_t> read;
    uint32_t offset = 0;
    for (;;) {
        Reply r = Get(big, XCB_ATOM_STRING, offset, 75000);
        ASSERT_EQ(r.error, 0);
        read.insert(read.end(), r.bytes.begin(), r.bytes.end());
        EXPECT_EQ(r.after, value.size() - read.size());
        if (!r.after)
            break;
        EXPECT_EQ(r.bytes.size(), 300000u);
        offset += 75000;
    }
    EXPECT_EQ(read, value);
    // The end exactly, with delete: no data, and the property goes.
    Reply end = Get(big, XCB_ATOM_ANY, (1 << 20) / 4, 10, true);
    EXPECT_EQ(end.error, 0);
    EXPECT_EQ(end.items, 0u);
    EXPECT_EQ(end.after, 0u);
    EXPECT_EQ(Get(big, XCB_ATOM_ANY, 0, 1).type, (xcb_atom_t)XCB_NONE);
}

TEST_F(PropertyXcbTest, ChangePropertyErrors)
{
    const xcb_atom_t name = Atom("TARN_ERRORS");
    uint32_t bad = 0;
    EXPECT_EQ(Change(XCB_PROP_MODE_REPLACE, 0, XCB_ATOM_STRING, 8, 1, "x", &bad), XCB_ATOM);
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(Change(XCB_PROP_MODE_REPLACE, 9999, XCB_ATOM_STRING, 8, 1, "x", &bad), XCB_ATOM);
    EXPECT_EQ(bad, 9999u);
    EXPECT_EQ(Change(XCB_PROP_MODE_REPLACE, name, XCB_ATOM_STRING, 7, 0, "", &bad), XCB_VALUE);
    EXPECT_EQ(bad, 7u);
    EXPECT_EQ(Change(XCB_PROP_MODE_REPLACE, name, XCB_ATOM_STRING, 8, 2, "ab"), 0);
    EXPECT_EQ(Change(XCB_PROP_MODE_APPEND, name, XCB_ATOM_STRING, 16, 1, "cd"), XCB_MATCH);
    EXPECT_EQ(Get(name, XCB_ATOM_ANY, 0, 1).bytes, (std::vector<uint8_t>{'a', 'b'}));
}

// Waits for the next event of a connection (bounded).
xcb_generic_event_t *NextEvent(xcb_connection_t *c)
{
    xcb_generic_event_t *e = nullptr;
    WaitFor([&] { return (e = xcb_poll_for_event(c)) != nullptr; }, kPatience,
            std::chrono::milliseconds(4));
    return e;
}

TEST_F(PropertyXcbTest, SelectionHandOverBetweenTwoClients)
{
    Xcb other(server_.connect());
    ASSERT_TRUE(other && !xcb_connection_has_error(other.get()));
    xcb_connection_t *a = c_.get(), *b = other.get();
    const xcb_atom_t clip = Atom("CLIPBOARD"), target = Atom("UTF8_STRING"),
                     prop = Atom("TARN_PASTE");

    ASSERT_EQ(ErrorOf(a, xcb_set_selection_owner_checked(a, root_, clip, XCB_CURRENT_TIME)), 0);
    auto *owner = xcb_get_selection_owner_reply(b, xcb_get_selection_owner(b, clip), nullptr);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->owner, root_);
    free(owner);

    // B asks; A is told, with every field.
    ASSERT_EQ(ErrorOf(b, xcb_convert_selection_checked(b, root_, clip, target, prop, 77)), 0);
    auto *ev = NextEvent(a);
    ASSERT_TRUE(ev);
    ASSERT_EQ(ev->response_type, XCB_SELECTION_REQUEST);
    auto *req = reinterpret_cast<xcb_selection_request_event_t *>(ev);
    EXPECT_EQ(req->time, 77u);
    EXPECT_EQ(req->owner, root_);
    EXPECT_EQ(req->requestor, root_);
    EXPECT_EQ(req->selection, clip);
    EXPECT_EQ(req->target, target);
    EXPECT_EQ(req->property, prop);
    free(ev);

    // A answers by storing the text on the requestor window.
    ASSERT_EQ(Change(XCB_PROP_MODE_REPLACE, prop, target, 8, 5, "paste"), 0);
    Reply pasted = Get(prop, target, 0, 10);
    EXPECT_EQ(std::string(pasted.bytes.begin(), pasted.bytes.end()), "paste");

    // B takes the selection: A gets SelectionClear.
    ASSERT_EQ(ErrorOf(b, xcb_set_selection_owner_checked(b, root_, clip, XCB_CURRENT_TIME)), 0);
    ev = NextEvent(a);
    ASSERT_TRUE(ev);
    ASSERT_EQ(ev->response_type, XCB_SELECTION_CLEAR);
    auto *clear = reinterpret_cast<xcb_selection_clear_event_t *>(ev);
    EXPECT_EQ(clear->owner, root_);
    EXPECT_EQ(clear->selection, clip);
    EXPECT_NE(clear->time, 0u);
    free(ev);

    // B's death clears it; a conversion is then refused to A itself.
    other.reset();
    xcb_window_t now = root_;
    WaitFor([&] {
        auto *r = xcb_get_selection_owner_reply(a, xcb_get_selection_owner(a, clip), nullptr);
        now = r ? r->owner : root_;
        free(r);
        return now == XCB_NONE;
    });
    EXPECT_EQ(now, (xcb_window_t)XCB_NONE);
    ASSERT_EQ(ErrorOf(a, xcb_convert_selection_checked(a, root_, clip, target, prop, 5)), 0);
    ev = NextEvent(a);
    ASSERT_TRUE(ev);
    ASSERT_EQ(ev->response_type, XCB_SELECTION_NOTIFY);
    EXPECT_EQ(reinterpret_cast<xcb_selection_notify_event_t *>(ev)->property, (xcb_atom_t)XCB_NONE);
    free(ev);
}

// The last client's departure starts a new generation: the selection
// records of the old one go with it, without a report of private areas
// still in use, and the new generation knows no owner.
TEST(SelectionGenerationTest, RecordsGoWithTheirGeneration)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    for (int generation = 0; generation < 3; generation++) {
        // The previous client's close may still be on its way: ask again
        // until its generation has ended.
        Xcb c;
        xcb_window_t owner = 1;
        WaitFor([&] {
            c.reset(server.connect());
            if (!c)
                return false;
            auto *r = xcb_get_selection_owner_reply(
                c.get(), xcb_get_selection_owner(c.get(), XCB_ATOM_PRIMARY), nullptr);
            owner = r ? r->owner : 1;
            free(r);
            return owner == XCB_NONE;
        });
        ASSERT_TRUE(c && !xcb_connection_has_error(c.get()));
        EXPECT_EQ(owner, (xcb_window_t)XCB_NONE) << "generation " << generation;
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
        ASSERT_EQ(ErrorOf(c.get(), xcb_set_selection_owner_checked(c.get(), root, XCB_ATOM_PRIMARY,
                                                                   XCB_CURRENT_TIME)),
                  0);
    }
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(server.stderrText().find("still allocated"), std::string::npos)
        << server.stderrText();
    const std::string err = server.stderrText();
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

}  // namespace
