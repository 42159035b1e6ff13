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
