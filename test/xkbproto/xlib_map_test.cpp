// SetMap as libX11 sends it: the whole map read with XkbGetMap and written
// back with XkbSetMap leaves every component as it was, and a changed one
// is read back by another client.
#undef _XSERVER64  // libX11's records need the client's type sizes

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "server.h"
#include "xkbwire.h"

using namespace tarn::test;

namespace {

int xErrors = 0;
int CountError(Display *, XErrorEvent *)
{
    xErrors++;
    return 0;
}

class XkbXlibMapTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-noreset"}));
        old_ = XSetErrorHandler(CountError);
        xErrors = 0;
        dpy_ = XOpenDisplay(server_.displayName().c_str());
        ASSERT_NE(dpy_, nullptr);
        int op, ev, err, major = XkbMajorVersion, minor = XkbMinorVersion;
        ASSERT_TRUE(XkbQueryExtension(dpy_, &op, &ev, &err, &major, &minor));
    }
    void TearDown() override
    {
        if (dpy_)
            XCloseDisplay(dpy_);
        XSetErrorHandler(old_);
        ASSERT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
        EXPECT_EQ(err.find("BOGUS LENGTH"), std::string::npos) << err;
    }
    TarnServer server_;
    Display *dpy_ = nullptr;
    XErrorHandler old_ = nullptr;
};

}  // namespace

TEST_F(XkbXlibMapTest, WholeMapWrittenBackIsUnchanged)
{
    XkbWire raw(server_.display(), true);
    ASSERT_TRUE(raw.useExtension());
    auto before = GetFullMap(raw);
    ASSERT_TRUE(before && before->ok);

    XkbDescPtr xkb = XkbGetMap(dpy_, XkbAllMapComponentsMask, XkbUseCoreKbd);
    ASSERT_NE(xkb, nullptr);
    ASSERT_NE(xkb->map, nullptr);
    ASSERT_NE(xkb->server, nullptr);
    EXPECT_TRUE(XkbSetMap(dpy_, XkbAllMapComponentsMask, xkb));
    XSync(dpy_, False);
    EXPECT_EQ(xErrors, 0);

    auto after = GetFullMap(raw);
    ASSERT_TRUE(after && after->ok);
    EXPECT_EQ(after->flat, before->flat);

    // A changed modifier map and virtual-modifier binding go through too.
    xkb->map->modmap[38] = Mod5Mask;
    xkb->server->vmods[3] = Mod4Mask;
    EXPECT_TRUE(XkbSetMap(dpy_, XkbModifierMapMask | XkbVirtualModsMask, xkb));
    XSync(dpy_, False);
    EXPECT_EQ(xErrors, 0);
    after = GetFullMap(raw);
    ASSERT_TRUE(after && after->ok);
    EXPECT_EQ(after->modmap[38], Mod5Mask);
    ASSERT_EQ(after->vmods.size(), 16u);
    EXPECT_EQ(after->vmods[3], Mod4Mask);
    XkbFreeKeyboard(xkb, 0, True);
}

namespace {

// The MappingNotify events a libX11 client has been given so far.
std::vector<XMappingEvent> MappingEvents(Display *dpy)
{
    XSync(dpy, False);
    std::vector<XMappingEvent> out;
    while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == MappingNotify)
            out.push_back(e.xmapping);
    }
    return out;
}

// The core keysym table as the server builds it (raw, so that libX11's own
// conversion of the keymap is not what is read).
std::vector<uint32_t> CoreRows(XkbWire &w, int first, int count, int *width)
{
    std::vector<uint32_t> out;
    if (!w.send(
            w.writer().u8(101).u8(0).u16(2).u8((uint8_t)first).u8((uint8_t)count).u16(0).take()))
        return out;
    auto p = w.answer();
    if (!p || p->type != 1)
        return out;
    *width = p->bytes[1];
    for (size_t off = 32; off + 4 <= p->bytes.size(); off += 4)
        out.push_back(w.u32At(*p, off));
    return out;
}

bool ChangeRows(XkbWire &w, int first, int width, const std::vector<uint32_t> &syms)
{
    size_t count = syms.size() / (size_t)width;
    WireWriter b = w.writer();
    b.u8(100).u8((uint8_t)count).u16((uint16_t)(2 + syms.size())).u8((uint8_t)first);
    b.u8((uint8_t)width).u16(0);
    for (uint32_t s : syms)
        b.u32(s);
    return w.send(b.take()) && w.noError();
}

}  // namespace

TEST_F(XkbXlibMapTest, KeymapChangesReachExtensionClientsThatSelectedMapNotifyOrNot)
{
    // XOpenDisplay initialises the extension, but libX11 selects map
    // notifications only once it loads a keymap; until then it is told
    // of changes by the core event.
    Display *idle = XOpenDisplay(server_.displayName().c_str());
    ASSERT_NE(idle, nullptr);
    Display *loaded = XOpenDisplay(server_.displayName().c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(XkbKeycodeToKeysym(loaded, 38, 0, 0), (KeySym)XK_a);
    XSync(idle, False);
    XSync(loaded, False);
    // A raw client that selected map notifications for keysyms.
    XkbWire raw(server_.display(), true);
    ASSERT_TRUE(raw.useExtension());
    ASSERT_TRUE(raw.request(
        1, [](WireWriter &b) { b.u16(0x100).u16(0x2).u16(0).u16(0).u16(0x2).u16(0x2); }));
    ASSERT_TRUE(raw.noError());

    KeySym row[2] = {XK_q, XK_Q};
    XChangeKeyboardMapping(dpy_, 38, 2, row, 1);
    XSync(dpy_, False);
    for (Display *d : {idle, loaded}) {
        auto notes = MappingEvents(d);
        ASSERT_FALSE(notes.empty()) << (d == idle ? "idle" : "loaded");
        EXPECT_EQ(notes[0].request, MappingKeyboard);
        EXPECT_EQ(notes[0].first_keycode, 38);
        EXPECT_EQ(notes[0].count, 1);
    }
    EXPECT_EQ(XkbKeycodeToKeysym(loaded, 38, 0, 0), (KeySym)XK_q);
    raw.drainEvents(200);
    bool mapNotify = false, core = false;
    for (const auto &e : raw.events) {
        if (e.type == raw.eventBase && e.bytes[1] == 1) {  // MapNotify
            mapNotify = true;
            EXPECT_TRUE(raw.u16At(e, 10) & 0x2);  // keysyms changed
            EXPECT_EQ(e.bytes[16], 38);           // firstKeySym
        }
        core = core || e.type == MappingNotify;
    }
    EXPECT_TRUE(mapNotify);
    EXPECT_TRUE(core) << "it selected keysyms: the core event comes too";

    XModifierKeymap *mods = XGetModifierMapping(dpy_);
    ASSERT_NE(mods, nullptr);
    EXPECT_EQ(XSetModifierMapping(dpy_, mods), MappingSuccess);
    XFreeModifiermap(mods);
    auto notes = MappingEvents(idle);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].request, MappingModifier);
    XCloseDisplay(idle);
    XCloseDisplay(loaded);
    EXPECT_EQ(xErrors, 0);
}

TEST_F(XkbXlibMapTest, CoreKeyboardMappingKeepsWhatItIsGiven)
{
    XkbWire w(server_.display(), false);
    // The whole core table stored back is the same table.
    int width = 0;
    auto before = CoreRows(w, 8, 248, &width);
    ASSERT_EQ(before.size(), 248u * (size_t)width);
    ASSERT_TRUE(ChangeRows(w, 8, width, before));
    int widthAfter = 0;
    auto after = CoreRows(w, 8, 248, &widthAfter);
    EXPECT_EQ(widthAfter, width);
    EXPECT_EQ(after, before);

    // Rows of five keysyms: each of the five is read back, a fifth that
    // only begins a third group included.
    struct Case {
        const char *name;
        std::vector<uint32_t> row;
    } cases[] = {
        {"a differing fifth", {0x5678, 0x5678, 0x5678, 0x5678, 0x9999}},
        {"five alike", {0x5678, 0x5678, 0x5678, 0x5678, 0x5678}},
        {"five different", {0x1000, 0x1001, 0x1002, 0x1003, 0x1004}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ChangeRows(w, 50, 5, c.row));
        auto got = CoreRows(w, 50, 1, &width);
        ASSERT_GE(got.size(), 5u);
        EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + 5), c.row);
    }
}
