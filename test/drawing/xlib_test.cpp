// libX11 against the real server: XOpenDisplay succeeds (its GC is made)
// and drawing through the default GC lands in the framebuffer.
//
// libX11's records use the client's word sizes, not the server's.
#undef _XSERVER64
#include "drawing_test.h"

#include <X11/Xlib.h>

namespace {

using namespace drawtest;

TEST_F(DrawingTest, LibX11OpensTheDisplayAndDraws)
{
    // Requests of layers not built yet (properties) fail; only drawing is
    // looked at here.
    XErrorHandler old = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    Display *dpy = XOpenDisplay(server_.displayName().c_str());
    ASSERT_NE(dpy, nullptr);
    EXPECT_EQ(ScreenCount(dpy), 3);
    GC gc = DefaultGC(dpy, 1);
    XSetForeground(dpy, gc, 0xbeef);
    XFillRectangle(dpy, RootWindow(dpy, 1), gc, 3, 4, 5, 6);
    XSync(dpy, False);
    Image fb = Framebuffer(1);
    EXPECT_EQ(fb.Get(3, 4), 0xbeefu);
    EXPECT_EQ(fb.Get(7, 9), 0xbeefu);
    EXPECT_EQ(fb.Get(8, 9), 0u);
    XCloseDisplay(dpy);
    XSetErrorHandler(old);
}

}  // namespace
