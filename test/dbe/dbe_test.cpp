// DOUBLE-BUFFER against a running server: drawing into a back buffer and
// swapping it with each swap action (the window's pixels and the new back
// buffer's follow the action), buffers that follow a window's resizes and
// go with the window and with their client, several ids of one window,
// the visual list (also as xdpyinfo shows it), and bad requests in both
// byte orders.
#undef _XSERVER64  // libX11's records need the client's type sizes
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdbe.h>

#include "../Xext/ext_wire_fixture.h"
#include "framebuffer.h"
#include "server.h"
#include "wait.h"
#include "shell.h"

namespace tarn::test {
namespace {

constexpr unsigned long kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;
constexpr int kWinX = 10, kWinY = 10, kWinW = 40, kWinH = 30;

int lastError = 0;
int RecordError(Display *, XErrorEvent *e)
{
    lastError = e->error_code;
    return 0;
}

struct DisplayCloser {
    void operator()(Display *d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

class DbeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            server_.startWithDisplayfd({"-screen", "0", "160x120x24", "-fbdir", dir_.path()}))
            << server_.stderrText();
        dpy_ = Open();
        ASSERT_TRUE(dpy_);
        XSetErrorHandler(RecordError);
        int major, minor;
        ASSERT_TRUE(XdbeQueryExtension(dpy_.get(), &major, &minor));
        EXPECT_EQ(major, 1);
        EXPECT_EQ(minor, 0);
        root_ = DefaultRootWindow(dpy_.get());
        gc_ = XCreateGC(dpy_.get(), root_, 0, nullptr);
    }
    void TearDown() override
    {
        if (gc_)
            XFreeGC(dpy_.get(), gc_);
        dpy_.reset();
        server_.stop();
        std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    DisplayPtr Open() { return DisplayPtr(XOpenDisplay(server_.displayName().c_str())); }

    // A mapped window; background None when pixel is ~0.
    Window MakeWindow(unsigned long pixel, int gravity = NorthWestGravity)
    {
        XSetWindowAttributes a{};
        a.background_pixel = pixel;
        a.background_pixmap = None;
        a.bit_gravity = gravity;
        unsigned long mask = CWBitGravity | (pixel == ~0ul ? CWBackPixmap : CWBackPixel);
        Window w = XCreateWindow(dpy_.get(), root_, kWinX, kWinY, kWinW, kWinH, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, mask, &a);
        XMapWindow(dpy_.get(), w);
        XSync(dpy_.get(), False);
        return w;
    }
    void Fill(Drawable d, unsigned long pixel, int x = 0, int y = 0, int w = kWinW, int h = kWinH)
    {
        XSetForeground(dpy_.get(), gc_, pixel);
        XFillRectangle(dpy_.get(), d, gc_, x, y, w, h);
    }
    // One pixel of a drawable through GetImage.
    unsigned long At(Drawable d, int x, int y)
    {
        XImage *img = XGetImage(dpy_.get(), d, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img)
            return 0xdeadbeef;
        unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
        XDestroyImage(img);
        return p;
    }
    // One pixel of the framebuffer file.
    uint32_t Screen(int x, int y)
    {
        XSync(dpy_.get(), False);
        Image img = ReadScreen(dir_.path() + "/Tarn_screen0");
        return img.width > x ? img.at(x, y) : 0xdeadbeef;
    }
    void Swap(Window w, XdbeSwapAction action)
    {
        XdbeSwapInfo info = {w, action};
        XdbeSwapBuffers(dpy_.get(), &info, 1);
        XSync(dpy_.get(), False);
    }
    int ErrorAfterSync()
    {
        XSync(dpy_.get(), False);
        int e = lastError;
        lastError = 0;
        return e;
    }

    TempDir dir_{"dbe"};
    TarnServer server_;
    DisplayPtr dpy_;
    Window root_ = 0;
    GC gc_ = nullptr;
};

// Green is drawn into the back buffer and blue into the window itself; after
// the swap the window shows green, and the back buffer holds what the
// action says.
TEST_F(DbeTest, SwapActionsDecideTheNewBackBuffer)
{
    const struct {
        const char *what;
        XdbeSwapAction action;
        unsigned long background;  // ~0: None
        unsigned long back;        // the back buffer after the swap
    } cases[] = {
        {"Background", XdbeBackground, kRed, kRed},
        {"Background with background None", XdbeBackground, ~0ul, kGreen},
        {"Untouched", XdbeUntouched, kRed, kBlue},
        {"Copied", XdbeCopied, kRed, kGreen},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        Window w = MakeWindow(cs.background);
        XdbeBackBuffer buf = XdbeAllocateBackBufferName(dpy_.get(), w, cs.action);
        ASSERT_EQ(ErrorAfterSync(), 0);
        // A new back buffer shows the window's background.
        if (cs.background != ~0ul) {
            EXPECT_EQ(At(buf, 5, 5), cs.background);
        }
        Fill(buf, kGreen);
        Fill(w, kBlue);
        EXPECT_EQ(Screen(kWinX + 5, kWinY + 5), kBlue);
        Swap(w, cs.action);
        EXPECT_EQ(Screen(kWinX + 5, kWinY + 5), kGreen);
        EXPECT_EQ(Screen(kWinX + kWinW - 1, kWinY + kWinH - 1), kGreen);
        EXPECT_EQ(At(buf, 5, 5), cs.back);
        // The next swap shows that back buffer.
        Swap(w, XdbeCopied);
        EXPECT_EQ(Screen(kWinX + 5, kWinY + 5), cs.back);
        XDestroyWindow(dpy_.get(), w);
        XSync(dpy_.get(), False);
    }
}

// Several windows in one swap; every id of a window names the same (and
// after an Untouched swap the new) back buffer; BeginIdiom and EndIdiom
// answer; the attributes name the window.
TEST_F(DbeTest, SeveralIdsAndWindows)
{
    Window a = MakeWindow(kRed);
    Window b = XCreateSimpleWindow(dpy_.get(), root_, 100, 60, 20, 20, 0, 0, kRed);
    XMapWindow(dpy_.get(), b);
    XdbeBackBuffer ids[3];
    for (auto &id : ids)
        id = XdbeAllocateBackBufferName(dpy_.get(), a, XdbeUntouched);
    XdbeBackBuffer bb = XdbeAllocateBackBufferName(dpy_.get(), b, XdbeCopied);
    ASSERT_EQ(ErrorAfterSync(), 0);
    Fill(ids[0], kGreen);
    EXPECT_EQ(At(ids[2], 3, 3), kGreen);
    Fill(bb, kBlue, 0, 0, 20, 20);
    Fill(a, kBlue);
    XdbeBeginIdiom(dpy_.get());
    XdbeSwapInfo both[] = {{a, XdbeUntouched}, {b, XdbeCopied}};
    XdbeSwapBuffers(dpy_.get(), both, 2);
    XdbeEndIdiom(dpy_.get());
    ASSERT_EQ(ErrorAfterSync(), 0);
    EXPECT_EQ(Screen(kWinX + 5, kWinY + 5), kGreen);
    EXPECT_EQ(Screen(105, 65), kBlue);
    for (XdbeBackBuffer id : ids)
        EXPECT_EQ(At(id, 3, 3), kBlue);

    // The middle id goes; the others still work.
    XdbeDeallocateBackBufferName(dpy_.get(), ids[1]);
    ASSERT_EQ(ErrorAfterSync(), 0);
    XdbeBackBufferAttributes *attr = XdbeGetBackBufferAttributes(dpy_.get(), ids[2]);
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr->window, a);
    XFree(attr);
    attr = XdbeGetBackBufferAttributes(dpy_.get(), ids[1]);
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr->window, (Window)None);
    XFree(attr);
    Fill(ids[2], kRed);
    EXPECT_EQ(At(ids[0], 3, 3), kRed);
    int op, ev, err;
    ASSERT_TRUE(XQueryExtension(dpy_.get(), "DOUBLE-BUFFER", &op, &ev, &err));
    XdbeDeallocateBackBufferName(dpy_.get(), ids[1]);
    EXPECT_EQ(ErrorAfterSync(), err + XdbeBadBuffer);
}

// Growing a window with NorthWest bit gravity keeps the buffers' old
// contents at the top left and clears the new part to the background;
// Static keeps them where they were on the screen.
TEST_F(DbeTest, BuffersFollowResizes)
{
    const struct {
        const char *what;
        int gravity;
        int dx, dy;  // where the old top-left corner lands in the new window (-1: nowhere)
    } cases[] = {
        {"NorthWest", NorthWestGravity, 0, 0},
        {"East", EastGravity, 20, 10},
        {"Forget", ForgetGravity, -1, -1},
    };
    for (const auto &cs : cases) {
        SCOPED_TRACE(cs.what);
        Window w = MakeWindow(kRed, cs.gravity);
        XdbeBackBuffer buf = XdbeAllocateBackBufferName(dpy_.get(), w, XdbeCopied);
        Fill(buf, kGreen);
        XResizeWindow(dpy_.get(), w, kWinW + 20, kWinH + 20);
        ASSERT_EQ(ErrorAfterSync(), 0);
        Window r;
        int x, y;
        unsigned width, height, bw, depth;
        ASSERT_TRUE(XGetGeometry(dpy_.get(), buf, &r, &x, &y, &width, &height, &bw, &depth));
        EXPECT_EQ(width, unsigned(kWinW + 20));
        EXPECT_EQ(height, unsigned(kWinH + 20));
        if (cs.dx >= 0) {
            EXPECT_EQ(At(buf, cs.dx, cs.dy), kGreen);
            EXPECT_EQ(At(buf, cs.dx + kWinW - 1, cs.dy + kWinH - 1), kGreen);
        } else {
            EXPECT_EQ(At(buf, 1, 1), kRed);
        }
        // The new part shows the background.
        EXPECT_EQ(At(buf, cs.dx == 0 ? kWinW + 5 : 5, kWinH + 15), kRed);
        // Shrinking keeps what still fits.
        XResizeWindow(dpy_.get(), w, 10, 10);
        ASSERT_EQ(ErrorAfterSync(), 0);
        ASSERT_TRUE(XGetGeometry(dpy_.get(), buf, &r, &x, &y, &width, &height, &bw, &depth));
        EXPECT_EQ(width, 10u);
        Swap(w, XdbeCopied);
        XDestroyWindow(dpy_.get(), w);
        XSync(dpy_.get(), False);
    }
}

// The buffers go with their window, and with the client that made them,
// while the window stays.
TEST_F(DbeTest, BuffersGoWithTheWindowAndTheClient)
{
    Window w = MakeWindow(kRed);
    XdbeBackBuffer mine = XdbeAllocateBackBufferName(dpy_.get(), w, XdbeBackground);
    DisplayPtr other = Open();
    ASSERT_TRUE(other);
    XdbeBackBuffer theirs = XdbeAllocateBackBufferName(other.get(), w, XdbeBackground);
    XSync(other.get(), False);
    ASSERT_EQ(ErrorAfterSync(), 0);
    other.reset();
    // The server learns of the other client's close on its own time, after
    // any request of ours.
    EXPECT_TRUE(WaitFor([&] {
        XdbeBackBufferAttributes *attr = XdbeGetBackBufferAttributes(dpy_.get(), theirs);
        const bool gone = attr && attr->window == None;
        XFree(attr);
        return gone;
    }));
    Fill(mine, kGreen);
    Swap(w, XdbeBackground);
    EXPECT_EQ(Screen(kWinX + 5, kWinY + 5), kGreen);

    XDestroyWindow(dpy_.get(), w);
    XSync(dpy_.get(), False);
    XdbeBackBufferAttributes *attr = XdbeGetBackBufferAttributes(dpy_.get(), mine);
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr->window, (Window)None);
    XFree(attr);
    Fill(mine, kGreen);
    EXPECT_EQ(ErrorAfterSync(), BadDrawable);
}

TEST_F(DbeTest, VisualInfoListsEveryVisual)
{
    int nscreens = 0;
    XdbeScreenVisualInfo *info = XdbeGetVisualInfo(dpy_.get(), nullptr, &nscreens);
    ASSERT_TRUE(info);
    ASSERT_EQ(nscreens, 1);
    XVisualInfo tmpl{};
    int nvis = 0;
    XVisualInfo *all = XGetVisualInfo(dpy_.get(), VisualNoMask, &tmpl, &nvis);
    EXPECT_EQ(info[0].count, nvis);
    for (int i = 0; i < info[0].count && i < nvis; i++) {
        bool found = false;
        for (int j = 0; j < nvis; j++)
            found |= all[j].visualid == info[0].visinfo[i].visual &&
                     all[j].depth == info[0].visinfo[i].depth;
        EXPECT_TRUE(found) << info[0].visinfo[i].visual;
        EXPECT_EQ(info[0].visinfo[i].perflevel, 0);
    }
    XFree(all);
    XdbeFreeVisualInfo(info);
    // Named drawables: one list each.
    Drawable two[] = {root_, root_};
    nscreens = 2;
    info = XdbeGetVisualInfo(dpy_.get(), two, &nscreens);
    ASSERT_TRUE(info);
    EXPECT_EQ(nscreens, 2);
    EXPECT_EQ(info[1].count, nvis);
    // libXext frees only the first screen's list.
    XFree(info[1].visinfo);
    XdbeFreeVisualInfo(info);

    std::string out = CommandOutput("timeout 60 xdpyinfo -ext DOUBLE-BUFFER -display " +
                                    server_.displayName() + " 2>&1");
    EXPECT_NE(out.find("DOUBLE-BUFFER version 1.0"), std::string::npos) << out;
    EXPECT_NE(out.find("Double-buffered visuals on screen 0"), std::string::npos) << out;
    size_t lines = 0;
    for (size_t p = out.find("depth 24  perflevel 0"); p != std::string::npos;
         p = out.find("depth 24  perflevel 0", p + 1))
        lines++;
    EXPECT_GE(lines, 1u);
}

TEST(DbeXinerama, NotOfferedUnderXinerama)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd(
        {"+xinerama", "-screen", "0", "320x240x24", "-screen", "1", "320x240x24"}));
    ExtWire w(server.display(), false);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.queryExtension("DOUBLE-BUFFER"), 0);
    EXPECT_NE(w.queryExtension("MIT-SCREEN-SAVER"), 0);
}

// ---- raw requests in both byte orders ------------------------------------------------------

class DbeWireTest : public ExtWireFixture {
  protected:
    void SetUp() override { Start("DOUBLE-BUFFER"); }
    uint32_t Id(uint32_t n) { return w_->idBase() + n; }
    // Creates a window (class 1 InputOutput, 2 InputOnly) of the root's depth.
    void CreateWindow(uint32_t id, uint16_t cls, uint16_t width = 20, uint16_t height = 20)
    {
        ASSERT_TRUE(w_->send(W().u8(1)
                                 .u8(0)
                                 .u16(8)
                                 .u32(id)
                                 .u32(w_->root())
                                 .u16(0)
                                 .u16(0)
                                 .u16(width)
                                 .u16(height)
                                 .u16(0)
                                 .u16(cls)
                                 .u32(0)
                                 .u32(0)
                                 .take()));
    }
    void Allocate(uint32_t window, uint32_t buffer, uint8_t action, uint16_t words = 4)
    {
        Bytes req =
            W().u8(major_).u8(1).u16(words).u32(window).u32(buffer).u8(action).u8(0).u16(0).take();
        req.resize(size_t(words) * 4);
        ASSERT_TRUE(w_->send(req));
    }
    void Expect(uint8_t code, uint8_t minor, int64_t value = -1)
    {
        auto p = w_->read();
        ExpectError(p, *w_, code, major_, minor);
        if (p && value >= 0) {
            EXPECT_EQ(w_->u32At(*p, 4), uint32_t(value));
        }
        ASSERT_TRUE(w_->roundTrip());
    }
};

TEST_P(DbeWireTest, BadInputAnswersItsError)
{
    const uint32_t win = Id(1), inputOnly = Id(2), pixmap = Id(3), buf = Id(4), bare = Id(5);
    const uint8_t badBuffer = error_;
    CreateWindow(win, 1);
    CreateWindow(inputOnly, 2);
    CreateWindow(bare, 1);
    ASSERT_TRUE(w_->send(W().u8(53).u8(8).u16(4).u32(pixmap).u32(w_->root()).u16(4).u16(4).take()));
    ASSERT_TRUE(w_->roundTrip());

    Allocate(pixmap, buf, 0);
    Expect(XCB_MATCH, 1);
    Allocate(inputOnly, buf, 0);
    Expect(XCB_MATCH, 1);
    Allocate(0x1234, buf, 0);
    Expect(XCB_WINDOW, 1, 0x1234);
    Allocate(win, buf, 4);
    Expect(XCB_VALUE, 1, 4);
    Allocate(win, 0x1234, 0);
    Expect(XCB_ID_CHOICE, 1, 0x1234);
    Allocate(win, buf, 3, 5);
    Expect(XCB_LENGTH, 1);
    Allocate(win, buf, 3, 3);
    Expect(XCB_LENGTH, 1);
    Allocate(win, buf, 3);  // the last valid action
    ASSERT_TRUE(w_->roundTrip());
    Allocate(win, buf, 3);  // the id is in use now
    Expect(XCB_ID_CHOICE, 1, buf);

    // Unknown buffer ids.
    ASSERT_TRUE(w_->send(W().u8(major_).u8(2).u16(2).u32(Id(9)).take()));
    Expect(badBuffer, 2, Id(9));
    ASSERT_TRUE(w_->send(W().u8(major_).u8(2).u16(2).u32(win).take()));
    Expect(badBuffer, 2, win);
    ASSERT_TRUE(w_->send(W().u8(major_).u8(2).u16(3).u32(buf).u32(0).take()));
    Expect(XCB_LENGTH, 2);
    ASSERT_TRUE(w_->send(W().u8(major_).u8(7).u16(2).u32(Id(9)).take()));
    auto p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w_->u32At(*p, 8), 0u);
    ASSERT_TRUE(w_->send(W().u8(major_).u8(7).u16(2).u32(buf).take()));
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w_->u32At(*p, 8), win);

    // SwapBuffers.
    auto swap = [&](std::vector<std::pair<uint32_t, uint8_t>> entries, int64_t n = -1,
                    int extraWords = 0) {
        WireWriter wr = W();
        wr.u8(major_).u8(3).u16(uint16_t(2 + 2 * entries.size() + extraWords));
        wr.u32(n >= 0 ? uint32_t(n) : uint32_t(entries.size()));
        for (auto &[w, a] : entries)
            wr.u32(w).u8(a).u8(0).u16(0);
        for (int i = 0; i < extraWords; i++)
            wr.u32(0);
        ASSERT_TRUE(w_->send(wr.take()));
    };
    swap({{win, 4}});
    Expect(XCB_VALUE, 3, 4);
    swap({{bare, 0}});
    Expect(XCB_MATCH, 3);
    swap({{win, 1}, {win, 1}});
    Expect(XCB_MATCH, 3);
    swap({{0x1234, 1}});
    Expect(XCB_WINDOW, 3, 0x1234);
    swap({{win, 1}}, -1, 1);
    Expect(XCB_LENGTH, 3);
    swap({}, -1, 1);  // n = 0 with a word too many
    Expect(XCB_LENGTH, 3);
    swap({{win, 1}}, 0x10000000);
    Expect(XCB_ALLOC, 3);
    swap({{win, 1}}, 2);
    Expect(XCB_LENGTH, 3);
    swap({});
    ASSERT_TRUE(w_->roundTrip());
    swap({{win, 3}});
    ASSERT_TRUE(w_->roundTrip());

    // GetVisualInfo.
    ASSERT_TRUE(w_->send(W().u8(major_).u8(6).u16(2).u32(1).take()));
    Expect(XCB_LENGTH, 6);
    ASSERT_TRUE(w_->send(W().u8(major_).u8(6).u16(3).u32(0x20000000).u32(win).take()));
    Expect(XCB_ALLOC, 6);
    ASSERT_TRUE(w_->send(W().u8(major_).u8(6).u16(3).u32(1).u32(0x1234).take()));
    Expect(XCB_DRAWABLE, 6, 0x1234);
    ASSERT_TRUE(w_->send(W().u8(major_).u8(6).u16(4).u32(2).u32(win).u32(pixmap).take()));
    p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    ASSERT_EQ(w_->u32At(*p, 8), 2u);  // two lists
    uint32_t nvis = w_->u32At(*p, 32);
    EXPECT_GT(nvis, 0u);
    EXPECT_EQ(w_->u32At(*p, 4), 2 * (1 + 2 * nvis));
    EXPECT_EQ(w_->u32At(*p, 32 + 4 + 8 * nvis), nvis);

    // Version; idioms take any length; minor 8 is unknown.
    ASSERT_TRUE(w_->send(W().u8(major_).u8(0).u16(1).take()));
    Expect(XCB_LENGTH, 0);
    ASSERT_TRUE(w_->send(W().u8(major_).u8(4).u16(3).u32(0).u32(0).take()));
    ASSERT_TRUE(w_->send(W().u8(major_).u8(5).u16(1).take()));
    ASSERT_TRUE(w_->roundTrip());
    ASSERT_TRUE(w_->send(W().u8(major_).u8(8).u16(1).take()));
    Expect(XCB_REQUEST, 8);

    // The buffer goes; its id is unknown again.
    ASSERT_TRUE(w_->send(W().u8(major_).u8(2).u16(2).u32(buf).take()));
    ASSERT_TRUE(w_->roundTrip());
    ASSERT_TRUE(w_->send(W().u8(major_).u8(2).u16(2).u32(buf).take()));
    Expect(badBuffer, 2, buf);
}

// A buffer is as large as its window, up to the screen at 32 bits per
// pixel or 32 MiB: at this screen's depth 8, 32767 x 1024 is the last
// window granted and one row more is BadAlloc; a window that grows past it
// loses its buffers.
TEST_P(DbeWireTest, BuffersStayUnderTheByteBound)
{
    const uint32_t last = Id(1), over = Id(2), buf = Id(3), refused = Id(4);
    ASSERT_TRUE(w_->send(W().u8(14).u8(0).u16(2).u32(w_->root()).take()));
    auto geometry = w_->read();
    ASSERT_TRUE(geometry && geometry->type == 1);
    ASSERT_EQ(geometry->code, 8);  // the root's depth
    CreateWindow(last, 1, 32767, 1024);
    CreateWindow(over, 1, 32767, 1025);
    Allocate(over, refused, 0);
    Expect(XCB_ALLOC, 1);
    Allocate(last, buf, 0);
    ASSERT_TRUE(w_->roundTrip());
    // GetBackBufferAttributes names the window while it has its buffers.
    ASSERT_TRUE(w_->send(W().u8(major_).u8(7).u16(2).u32(buf).take()));
    auto attr = w_->read();
    ASSERT_TRUE(attr && attr->type == 1);
    EXPECT_EQ(w_->u32At(*attr, 8), last);

    // One row more: the buffers go, and with them the id.
    ASSERT_TRUE(w_->send(W().u8(12).u8(0).u16(4).u32(last).u16(8).u16(0).u32(1025).take()));
    ASSERT_TRUE(w_->roundTrip());
    ASSERT_TRUE(w_->send(W().u8(major_).u8(7).u16(2).u32(buf).take()));
    attr = w_->read();
    ASSERT_TRUE(attr && attr->type == 1);
    EXPECT_EQ(w_->u32At(*attr, 8), 0u);
    ASSERT_TRUE(w_->send(W().u8(major_).u8(2).u16(2).u32(buf).take()));
    Expect(error_, 2, buf);
}

// GetVisualInfo may name one drawable many times: the reply is bounded at
// 2^20 words after its header, whatever the request's length allows.
TEST_P(DbeWireTest, VisualInfoReplyIsBounded)
{
    const uint32_t root = w_->root();
    ASSERT_TRUE(w_->send(W().u8(major_).u8(6).u16(3).u32(1).u32(root).take()));
    auto one = w_->read();
    ASSERT_TRUE(one && one->type == 1);
    const uint32_t nvis = w_->u32At(*one, 32);
    ASSERT_GT(nvis, 0u);
    const uint32_t firstVisual = w_->u32At(*one, 36);
    const uint32_t perScreen = 1 + 2 * nvis;
    const uint32_t most = (1u << 20) / perScreen;

    const uint8_t big = w_->queryExtension("BIG-REQUESTS");
    ASSERT_NE(big, 0);
    ASSERT_TRUE(w_->send(W().u8(big).u8(0).u16(1).take()));
    auto enabled = w_->read();
    ASSERT_TRUE(enabled && enabled->type == 1);
    auto visualInfo = [&](uint32_t n) {
        WireWriter wr = W();
        wr.u8(major_).u8(6).u16(0).u32(n + 3).u32(n);
        for (uint32_t i = 0; i < n; i++)
            wr.u32(root);
        return wr.take();
    };

    ASSERT_TRUE(w_->send(visualInfo(most)));
    auto p = w_->read();
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w_->u32At(*p, 4), most * perScreen);
    EXPECT_EQ(w_->u32At(*p, 8), most);
    const size_t last = 32 + size_t(most - 1) * 4 * perScreen;
    EXPECT_EQ(w_->u32At(*p, last), nvis);
    EXPECT_EQ(w_->u32At(*p, last + 4), firstVisual);

    ASSERT_TRUE(w_->send(visualInfo(most + 1)));
    Expect(XCB_ALLOC, 6);
}

// Xlib's Bool is a macro: the byte orders are listed.
INSTANTIATE_TEST_SUITE_P(ByteOrder, DbeWireTest, ::testing::Values(false, true));

}  // namespace
}  // namespace tarn::test
