// Composite over the wire, by an LSB-first and an MSB-first raw client:
// when the extension is offered, its version answer, and the requests'
// length checks.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/composite.h>
#include <X11/extensions/xfixeswire.h>

#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "server.h"
#include "shell.h"
#include "xwire.h"
#include "wait.h"

namespace {

using tarn::test::TarnServer;
using tarn::test::WaitFor;
using tarn::test::XPacket;
using tarn::test::XWire;

uint8_t QueryMajor(XWire &w, const std::string &name)
{
    uint16_t seq = w.request(X_QueryExtension).u16((uint16_t)name.size()).pad(2).text(name).send();
    auto r = w.answer(seq);
    return r && r->isReply() && r->u8(8) ? r->u8(9) : 0;
}

class CompositeWireTest : public ::testing::TestWithParam<char> {
  protected:
    virtual std::vector<std::string> ServerArgs() const { return {"-screen", "0", "640x480x24"}; }
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd(ServerArgs())) << server_.stderrText();
        c_ = Open();
        ASSERT_TRUE(c_);
        op_ = QueryMajor(*c_, COMPOSITE_NAME);
        ASSERT_NE(op_, 0);
    }
    void TearDown() override
    {
        c_.reset();
        EXPECT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    std::unique_ptr<XWire> Open()
    {
        auto w = std::make_unique<XWire>();
        if (!w->open(server_.display(), GetParam()))
            return nullptr;
        return w;
    }
    // The server still answers a round trip.
    void ExpectAlive(XWire &w)
    {
        auto r = w.answer(w.syncRequest());
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->isReply());
    }

    TarnServer server_;
    std::unique_ptr<XWire> c_;
    uint8_t op_ = 0;
};

TEST_P(CompositeWireTest, QueryVersionAlwaysAnswersZeroFour)
{
    for (auto [major, minor] : {std::pair{0u, 1u}, {0u, 4u}, {1u, 0u}, {0xffffffffu, 7u}}) {
        uint16_t seq = c_->request(op_, X_CompositeQueryVersion).u32(major).u32(minor).send();
        auto r = c_->answer(seq);
        ASSERT_TRUE(r && r->isReply()) << major << "." << minor;
        EXPECT_EQ(r->u32(4), 0u);
        EXPECT_EQ(r->u32(8), 0u);
        EXPECT_EQ(r->u32(12), 4u);
    }
}

// ---- requests of the core protocol the tests need ----

// An InputOutput child of parent with the parent's depth and visual.
uint32_t CreateWindow(XWire &w, uint32_t parent, int x, int y, int width, int height)
{
    uint32_t id = w.newId();
    uint16_t seq = w.request(X_CreateWindow, 0)
                       .u32(id)
                       .u32(parent)
                       .u16((uint16_t)x)
                       .u16((uint16_t)y)
                       .u16((uint16_t)width)
                       .u16((uint16_t)height)
                       .u16(0)
                       .u16(InputOutput)
                       .u32(0)
                       .u32(0)
                       .send();
    EXPECT_EQ(w.errorOf(seq), 0);
    return id;
}

int MapWindow(XWire &w, uint32_t win) { return w.errorOf(w.request(X_MapWindow).u32(win).send()); }
int DestroyWindow(XWire &w, uint32_t win)
{
    return w.errorOf(w.request(X_DestroyWindow).u32(win).send());
}

// Whether the window exists, by GetWindowAttributes.
bool WindowExists(XWire &w, uint32_t win)
{
    auto r = w.answer(w.request(X_GetWindowAttributes).u32(win).send());
    return r && r->isReply();
}

// Waits until the window is gone (its owner's close is handled
// asynchronously); FALSE when it never goes.
bool WaitGone(XWire &w, uint32_t win)
{
    return WaitFor([&] { return !WindowExists(w, win); });
}

// The topmost mapped child of win at (x, y), by TranslateCoordinates.
uint32_t TopChildAt(XWire &w, uint32_t win, int x, int y)
{
    auto r = w.answer(
        w.request(X_TranslateCoords).u32(win).u32(win).u16((uint16_t)x).u16((uint16_t)y).send());
    return r && r->isReply() ? r->u32(8) : 0xffffffff;
}

// The children of a window, bottom first.
std::vector<uint32_t> Children(XWire &w, uint32_t win)
{
    std::vector<uint32_t> out;
    auto r = w.answer(w.request(X_QueryTree).u32(win).send());
    if (!r || !r->isReply())
        return out;
    for (int i = 0; i < r->u16(16); i++)
        out.push_back(r->u32(32 + 4 * (size_t)i));
    return out;
}

// ---- Composite requests ----

int Redirect(XWire &w, uint8_t op, int minor, uint32_t win, uint8_t update, uint32_t *bad = nullptr)
{
    return w.errorOf(w.request(op, (uint8_t)minor).u32(win).u8(update).pad(3).send(), bad);
}

// GetOverlayWindow's answer: the overlay id, or 0 with *error set.
uint32_t GetOverlay(XWire &w, uint8_t op, uint32_t win, int *error = nullptr)
{
    auto r = w.answer(w.request(op, X_CompositeGetOverlayWindow).u32(win).send());
    if (error)
        *error = r && r->isError() ? r->errorCode() : 0;
    return r && r->isReply() ? r->u32(8) : 0;
}

int ReleaseOverlay(XWire &w, uint8_t op, uint32_t win)
{
    return w.errorOf(w.request(op, X_CompositeReleaseOverlayWindow).u32(win).send());
}

int NamePixmap(XWire &w, uint8_t op, uint32_t win, uint32_t pixmap, uint32_t *bad = nullptr)
{
    return w.errorOf(w.request(op, X_CompositeNameWindowPixmap).u32(win).u32(pixmap).send(), bad);
}

constexpr int kManual = CompositeRedirectManual, kAutomatic = CompositeRedirectAutomatic;

// Redirects win manually once another client's manual redirection has gone
// with that client's close (handled asynchronously): the last answer.
int RedirectOnceFree(XWire &w, uint8_t op, uint32_t win)
{
    int rc = BadAccess;
    WaitFor([&] {
        rc = Redirect(w, op, X_CompositeRedirectWindow, win, kManual);
        return rc != BadAccess;
    });
    return rc;
}

// Redirection records: any number of automatic redirections, one manual
// one at a time, each client's records its own, and a client's exit takes
// its records along.
TEST_P(CompositeWireTest, RedirectionRecordsPerClient)
{
    auto b = Open();
    ASSERT_TRUE(b);
    const uint32_t root = c_->root();
    uint32_t win = CreateWindow(*c_, root, 10, 10, 50, 40);
    ASSERT_EQ(MapWindow(*c_, win), 0);

    uint32_t bad = 0;
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, root, kAutomatic, &bad), BadMatch);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, root, kManual), BadMatch);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, 0x1234, kAutomatic, &bad), BadWindow);
    EXPECT_EQ(bad, 0x1234u);

    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, win, kAutomatic), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, win, kAutomatic), 0);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, win, kManual), 0);
    // Only one manual redirection at a time, whoever asks.
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, win, kManual), BadAccess);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, win, kManual), BadAccess);
    // An unredirection names a record of the same client and mode.
    EXPECT_EQ(Redirect(*b, op_, X_CompositeUnredirectWindow, win, kManual), BadValue);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeUnredirectWindow, win, kAutomatic), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeUnredirectWindow, win, kAutomatic), BadValue);

    // The manual client leaves: its records go, so another may redirect
    // manually; when no record is left the window has no pixmap to name.
    c_.reset();
    ASSERT_TRUE(WaitGone(*b, win)) << "the window goes with its creator";
    uint32_t win2 = CreateWindow(*b, b->root(), 0, 0, 20, 20);
    ASSERT_EQ(MapWindow(*b, win2), 0);
    auto a = Open();
    ASSERT_TRUE(a);
    EXPECT_EQ(Redirect(*a, op_, X_CompositeRedirectWindow, win2, kManual), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, win2, kManual), BadAccess);
    a.reset();
    EXPECT_EQ(RedirectOnceFree(*b, op_, win2), 0);
    EXPECT_EQ(NamePixmap(*b, op_, win2, b->newId()), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeUnredirectWindow, win2, kManual), 0);
    EXPECT_EQ(NamePixmap(*b, op_, win2, b->newId()), BadMatch);
    ExpectAlive(*b);
}

// The update byte is not range-checked: any value but Manual is stored and
// behaves as automatic, and the unredirection names the same value.
TEST_P(CompositeWireTest, UpdateValuesOtherThanManualAreAutomatic)
{
    uint32_t win = CreateWindow(*c_, c_->root(), 0, 0, 30, 30);
    ASSERT_EQ(MapWindow(*c_, win), 0);
    for (int minor : {X_CompositeRedirectWindow, X_CompositeRedirectSubwindows}) {
        SCOPED_TRACE(minor);
        const int un = minor + 2;
        EXPECT_EQ(Redirect(*c_, op_, minor, win, 7), 0);
        EXPECT_EQ(Redirect(*c_, op_, un, win, kAutomatic), BadValue);
        // A manual redirection may join it.
        EXPECT_EQ(Redirect(*c_, op_, minor, win, kManual), 0);
        EXPECT_EQ(Redirect(*c_, op_, un, win, 7), 0);
        EXPECT_EQ(Redirect(*c_, op_, un, win, kManual), 0);
        EXPECT_EQ(Redirect(*c_, op_, un, win, kManual), BadValue);
    }
}

// Redirecting a window's children reaches every child; a manual
// subwindow redirection holds each child's one manual slot.
TEST_P(CompositeWireTest, SubwindowRedirectionReachesTheChildren)
{
    auto b = Open();
    ASSERT_TRUE(b);
    uint32_t parent = CreateWindow(*c_, c_->root(), 0, 0, 100, 100);
    uint32_t kids[3];
    for (uint32_t &k : kids) {
        k = CreateWindow(*c_, parent, 5, 5, 10, 10);
        ASSERT_EQ(MapWindow(*c_, k), 0);
    }
    ASSERT_EQ(MapWindow(*c_, parent), 0);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectSubwindows, parent, kManual), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectSubwindows, parent, kManual), BadAccess);
    for (uint32_t k : kids) {
        EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, k, kManual), BadAccess);
        EXPECT_EQ(NamePixmap(*c_, op_, k, c_->newId()), 0);
    }
    // A child that another client redirects manually makes the whole
    // subwindow redirection fail, and undoes what it did to the others.
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeUnredirectSubwindows, parent, kManual), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, kids[1], kManual), 0);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectSubwindows, parent, kManual), BadAccess);
    EXPECT_EQ(NamePixmap(*c_, op_, kids[0], c_->newId()), BadMatch);
    EXPECT_EQ(NamePixmap(*c_, op_, kids[2], c_->newId()), BadMatch);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeUnredirectSubwindows, parent, kManual), BadValue);
    // Destroying the parent with its records in place frees them all.
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectSubwindows, parent, kAutomatic), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, kids[0], kAutomatic), 0);
    EXPECT_EQ(DestroyWindow(*c_, parent), 0);
    b.reset();
    ExpectAlive(*c_);
}

// NameWindowPixmap's checks, in order: the window, viewable, a new id,
// redirected.
TEST_P(CompositeWireTest, NameWindowPixmapErrors)
{
    const uint32_t root = c_->root();
    uint32_t win = CreateWindow(*c_, root, 0, 0, 30, 30);
    uint32_t bad = 0;
    EXPECT_EQ(NamePixmap(*c_, op_, 0x777, c_->newId(), &bad), BadWindow);
    EXPECT_EQ(bad, 0x777u);
    // Redirected but unmapped.
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, win, kManual), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, win, c_->newId()), BadMatch);
    ASSERT_EQ(MapWindow(*c_, win), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, win, 0x5, &bad), BadIDChoice);
    EXPECT_EQ(bad, 0x5u);
    uint32_t pix = c_->newId();
    EXPECT_EQ(NamePixmap(*c_, op_, win, pix), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, win, pix, &bad), BadIDChoice);
    // The name outlives the redirection and is freed as any pixmap.
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeUnredirectWindow, win, kManual), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, win, c_->newId()), BadMatch);
    EXPECT_EQ(c_->errorOf(c_->request(X_FreePixmap).u32(pix).send()), 0);
    // A mapped window that nobody redirects.
    uint32_t plain = CreateWindow(*c_, root, 0, 0, 30, 30);
    ASSERT_EQ(MapWindow(*c_, plain), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, plain, c_->newId()), BadMatch);
    ExpectAlive(*c_);
}

// CreateRegionFromBorderClip gives the window's visible border area in
// window coordinates.
TEST_P(CompositeWireTest, CreateRegionFromBorderClip)
{
    uint16_t seq =
        c_->request(QueryMajor(*c_, "XFIXES"), X_XFixesQueryVersion).u32(5).u32(0).send();
    ASSERT_TRUE(c_->answer(seq));
    const uint8_t xfixes = QueryMajor(*c_, "XFIXES");
    // 100x80 at (600, 420) on a 640x480 screen: 40x60 of it shows.
    uint32_t win = CreateWindow(*c_, c_->root(), 600, 420, 100, 80);
    ASSERT_EQ(MapWindow(*c_, win), 0);
    uint32_t region = c_->newId();
    uint32_t bad = 0;
    EXPECT_EQ(
        c_->errorOf(
            c_->request(op_, X_CompositeCreateRegionFromBorderClip).u32(0x5).u32(win).send(), &bad),
        BadIDChoice);
    EXPECT_EQ(bad, 0x5u);
    EXPECT_EQ(
        c_->errorOf(
            c_->request(op_, X_CompositeCreateRegionFromBorderClip).u32(region).u32(0x999).send(),
            &bad),
        BadWindow);
    EXPECT_EQ(bad, 0x999u);
    ASSERT_EQ(
        c_->errorOf(
            c_->request(op_, X_CompositeCreateRegionFromBorderClip).u32(region).u32(win).send()),
        0);
    auto r = c_->answer(c_->request(xfixes, X_XFixesFetchRegion).u32(region).send());
    ASSERT_TRUE(r && r->isReply());
    EXPECT_EQ((int16_t)r->u16(8), 0);
    EXPECT_EQ((int16_t)r->u16(10), 0);
    EXPECT_EQ(r->u16(12), 40);
    EXPECT_EQ(r->u16(14), 60);
    // The id is taken now.
    EXPECT_EQ(
        c_->errorOf(
            c_->request(op_, X_CompositeCreateRegionFromBorderClip).u32(region).u32(win).send()),
        BadIDChoice);
}

// The overlay window: one per screen, shared by its holders, above every
// top-level window made while it exists, gone with the last hold.
TEST_P(CompositeWireTest, OverlayWindowHolds)
{
    auto b = Open();
    ASSERT_TRUE(b);
    const uint32_t root = c_->root();
    uint32_t before = CreateWindow(*c_, root, 0, 0, 10, 10);
    const uint32_t overlay = GetOverlay(*c_, op_, root);
    ASSERT_NE(overlay, 0u);
    EXPECT_EQ(GetOverlay(*b, op_, root), overlay);
    // Any window names its screen.
    EXPECT_EQ(GetOverlay(*c_, op_, before), overlay);
    auto geom = c_->answer(c_->request(X_GetGeometry).u32(overlay).send());
    ASSERT_TRUE(geom && geom->isReply());
    EXPECT_EQ(geom->u16(16), 640);
    EXPECT_EQ(geom->u16(18), 480);
    auto attrs = c_->answer(c_->request(X_GetWindowAttributes).u32(overlay).send());
    ASSERT_TRUE(attrs && attrs->isReply());
    EXPECT_EQ(attrs->u8(26), IsViewable);
    EXPECT_EQ(attrs->u8(27), 1) << "override-redirect";

    // New top-level windows go below it (QueryTree leaves it out, as it
    // does what stays above the real children).
    uint32_t after = CreateWindow(*c_, root, 0, 0, 10, 10);
    ASSERT_EQ(MapWindow(*c_, after), 0);
    EXPECT_EQ(Children(*c_, root), (std::vector<uint32_t>{before, after}));
    EXPECT_EQ(TopChildAt(*c_, root, 5, 5), overlay);
    // Redirecting the overlay is accepted and changes nothing.
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, overlay, kManual), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, overlay, c_->newId()), BadMatch);

    // c_ holds two, b one: three releases in all, and no fourth.
    EXPECT_EQ(ReleaseOverlay(*c_, op_, root), 0);
    EXPECT_EQ(ReleaseOverlay(*c_, op_, root), 0);
    EXPECT_EQ(ReleaseOverlay(*c_, op_, root), BadMatch);
    EXPECT_TRUE(WindowExists(*c_, overlay));
    // The last holder leaves.
    b.reset();
    EXPECT_TRUE(WaitGone(*c_, overlay));
    EXPECT_EQ(TopChildAt(*c_, root, 5, 5), after);

    // A client may destroy the overlay; the next request makes a fresh one
    // with the same id, and the holds stay holds.
    EXPECT_EQ(GetOverlay(*c_, op_, root), overlay);
    EXPECT_EQ(DestroyWindow(*c_, overlay), 0);
    EXPECT_FALSE(WindowExists(*c_, overlay));
    EXPECT_EQ(GetOverlay(*c_, op_, root), overlay);
    EXPECT_TRUE(WindowExists(*c_, overlay));
    EXPECT_EQ(ReleaseOverlay(*c_, op_, root), 0);
    EXPECT_EQ(ReleaseOverlay(*c_, op_, root), 0);
    EXPECT_FALSE(WindowExists(*c_, overlay));
    int error = 0;
    EXPECT_EQ(GetOverlay(*c_, op_, 0x4242, &error), 0u);
    EXPECT_EQ(error, BadWindow);
    ExpectAlive(*c_);
}

// Every request checks its length first: one word short or long is
// BadLength, and an unknown minor opcode is BadRequest.
TEST_P(CompositeWireTest, BadLengthsAndOpcodes)
{
    const struct {
        int minor;
        uint16_t words;
    } requests[] = {
        {X_CompositeQueryVersion, 3},         {X_CompositeRedirectWindow, 3},
        {X_CompositeRedirectSubwindows, 3},   {X_CompositeUnredirectWindow, 3},
        {X_CompositeUnredirectSubwindows, 3}, {X_CompositeCreateRegionFromBorderClip, 3},
        {X_CompositeNameWindowPixmap, 3},     {X_CompositeGetOverlayWindow, 2},
        {X_CompositeReleaseOverlayWindow, 2},
    };
    for (const auto &r : requests) {
        for (uint16_t words : {uint16_t(r.words - 1), uint16_t(r.words + 1)}) {
            auto req = c_->request(op_, (uint8_t)r.minor);
            for (int i = 1; i < words; i++)
                req.u32(c_->root());
            auto p = c_->answer(req.send());
            ASSERT_TRUE(p) << r.minor << " " << words;
            EXPECT_TRUE(p->isError()) << r.minor << " " << words;
            EXPECT_EQ(p->errorCode(), BadLength) << r.minor << " " << words;
            EXPECT_EQ(p->u8(10), op_);
            EXPECT_EQ(p->u16(8), r.minor);
        }
    }
    for (uint8_t minor : {uint8_t(CompositeNumberRequests), uint8_t(255)}) {
        auto p = c_->answer(c_->request(op_, minor).u32(0).u32(0).send());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->errorCode(), BadRequest) << int(minor);
    }
    ExpectAlive(*c_);
}

// A bordered InputOutput child with a background pixel, so that exposing
// it paints.
uint32_t CreateBorderedWindow(XWire &w, uint32_t parent, int x, int y, int width, int height,
                              int border)
{
    uint32_t id = w.newId();
    uint16_t seq = w.request(X_CreateWindow, 0)
                       .u32(id)
                       .u32(parent)
                       .u16((uint16_t)x)
                       .u16((uint16_t)y)
                       .u16((uint16_t)width)
                       .u16((uint16_t)height)
                       .u16((uint16_t)border)
                       .u16(InputOutput)
                       .u32(0)
                       .u32(CWBackPixel)
                       .u32(0x00ff00)
                       .send();
    EXPECT_EQ(w.errorOf(seq), 0);
    return id;
}

int ClearWindow(XWire &w, uint32_t win)
{
    return w.errorOf(w.request(X_ClearArea, 1).u32(win).u16(0).u16(0).u16(0).u16(0).send());
}

// A window whose pixmap would leave the 16-bit screen coordinates cannot
// be redirected: the window at the coordinate limit stays drawn in place
// (its border pushes its inside past the limit), a redirection asked for
// it is refused with BadAlloc, and exposing, clearing and unredirecting
// around it paint only inside the pixmaps. Windows at the limit that fit
// are redirected as before.
TEST_P(CompositeWireTest, WindowPixmapsStayInSixteenBitCoordinates)
{
    auto b = Open();
    ASSERT_TRUE(b);
    const uint32_t root = c_->root();
    ASSERT_EQ(Redirect(*c_, op_, X_CompositeRedirectSubwindows, root, kAutomatic), 0);

    // Automatic redirection at the map cannot give it a pixmap: no crash,
    // the window is simply not redirected.
    uint32_t edge = CreateBorderedWindow(*b, root, 10000, 32767, 64, 2, 2);
    ASSERT_EQ(MapWindow(*b, edge), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, edge, kManual), BadAlloc);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, edge, kAutomatic), BadAlloc);
    // It is drawn in the screen's pixmap, which is not its to name.
    EXPECT_EQ(NamePixmap(*b, op_, edge, b->newId()), BadMatch);
    EXPECT_EQ(ClearWindow(*b, edge), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeUnredirectWindow, edge, kManual), BadValue);
    ExpectAlive(*b);

    // Inside the limit, right at it: redirected, named, cleared.
    uint32_t fits = CreateBorderedWindow(*b, root, 32700, 32700, 60, 60, 2);
    ASSERT_EQ(MapWindow(*b, fits), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, fits, kManual), 0);
    EXPECT_EQ(NamePixmap(*b, op_, fits, b->newId()), 0);
    EXPECT_EQ(ClearWindow(*b, fits), 0);

    // Moving a redirected window so that its pixmap would leave the range is
    // refused; the window keeps its place and its pixmap.
    const uint16_t mask = CWX | CWBorderWidth;
    uint16_t seq =
        b->request(X_ConfigureWindow).u32(fits).u16(mask).pad(2).u32(32766).u32(2).send();
    EXPECT_EQ(b->errorOf(seq), BadAlloc);
    seq = b->request(X_ConfigureWindow).u32(fits).u16(CWBorderWidth).pad(2).u32(100).send();
    EXPECT_EQ(b->errorOf(seq), BadAlloc);
    EXPECT_EQ(NamePixmap(*b, op_, fits, b->newId()), 0);
    EXPECT_EQ(ClearWindow(*b, fits), 0);

    // A redirected child moves with its parent: a parent move that would
    // carry the child's pixmap out of the range is refused, a smaller one
    // is not.
    uint32_t parent = CreateBorderedWindow(*b, root, 32000, 100, 700, 100, 0);
    uint32_t child = CreateBorderedWindow(*b, parent, 700, 10, 20, 20, 5);
    ASSERT_EQ(MapWindow(*b, child), 0);
    ASSERT_EQ(MapWindow(*b, parent), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, child, kManual), 0);
    seq = b->request(X_ConfigureWindow).u32(parent).u16(CWX).pad(2).u32(32063).send();
    EXPECT_EQ(b->errorOf(seq), BadAlloc);
    EXPECT_EQ(ClearWindow(*b, child), 0);
    seq = b->request(X_ConfigureWindow).u32(parent).u16(CWX).pad(2).u32(32010).send();
    EXPECT_EQ(b->errorOf(seq), 0);
    EXPECT_EQ(ClearWindow(*b, child), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeUnredirectWindow, child, kManual), 0);

    // Letting go of every redirection exposes both in place.
    EXPECT_EQ(Redirect(*b, op_, X_CompositeUnredirectWindow, fits, kManual), 0);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeUnredirectSubwindows, root, kAutomatic), 0);
    EXPECT_EQ(ClearWindow(*b, edge), 0);
    EXPECT_EQ(ClearWindow(*b, fits), 0);

    // Redirecting the root's children while one of them cannot get a
    // pixmap fails as a whole, and the others are left unredirected.
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectSubwindows, root, kManual), BadAlloc);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeUnredirectSubwindows, root, kManual), BadValue);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, fits, kManual), 0);
    EXPECT_EQ(ClearWindow(*b, edge), 0);
    ExpectAlive(*b);
    ExpectAlive(*c_);
}

uint32_t PixelOf(XWire &w, uint32_t drawable, int x, int y);

// The geometry of a drawable: {width, height, border width}, or {} when
// GetGeometry fails.
std::vector<int> GeometryOf(XWire &w, uint32_t drawable)
{
    auto r = w.answer(w.request(X_GetGeometry).u32(drawable).send());
    if (!r || !r->isReply())
        return {};
    return {r->u16(16), r->u16(18), r->u16(20)};
}

int Configure(XWire &w, uint32_t win, uint16_t mask, std::vector<uint32_t> values)
{
    auto req = w.request(X_ConfigureWindow).u32(win).u16(mask).pad(2);
    for (uint32_t v : values)
        req.u32(v);
    return w.errorOf(req.send());
}

// A bordered InputOutput child without background: nothing paints its
// inside, so that a large redirected one touches little of its pixmap.
uint32_t CreatePlainWindow(XWire &w, uint32_t parent, int x, int y, int width, int height,
                           int border)
{
    uint32_t id = w.newId();
    uint16_t seq = w.request(X_CreateWindow, 0)
                       .u32(id)
                       .u32(parent)
                       .u16((uint16_t)x)
                       .u16((uint16_t)y)
                       .u16((uint16_t)width)
                       .u16((uint16_t)height)
                       .u16((uint16_t)border)
                       .u16(InputOutput)
                       .u32(0)
                       .u32(0)
                       .send();
    EXPECT_EQ(w.errorOf(seq), 0);
    return id;
}

// A window pixmap may take 128 MiB on a small screen: 8192 x 4096 at 32
// bits per pixel is the last size granted, one row or column more is
// refused, by RedirectWindow and when a redirected window grows (the window
// keeps its size); the bound counts bytes, not sides. Automatic redirection
// of a child at its map leaves the child unredirected.
TEST_P(CompositeWireTest, WindowPixmapsStayUnderTheByteBound)
{
    auto b = Open();
    ASSERT_TRUE(b);
    const uint32_t root = c_->root();

    // Border 1 around 8190 x 4094: a pixmap of 8192 x 4096.
    uint32_t last = CreatePlainWindow(*b, root, 0, 0, 8190, 4094, 1);
    uint32_t over = CreatePlainWindow(*b, root, 0, 0, 8190, 4095, 1);
    uint32_t wide = CreatePlainWindow(*b, root, 0, 0, 8191, 4094, 1);
    for (uint32_t win : {last, over, wide})
        ASSERT_EQ(MapWindow(*b, win), 0);
    for (uint32_t win : {over, wide}) {
        EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, win, kManual), BadAlloc);
        EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, win, kAutomatic), BadAlloc);
        EXPECT_EQ(NamePixmap(*b, op_, win, b->newId()), BadMatch);
    }
    ASSERT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, last, kManual), 0);
    uint32_t pix = b->newId();
    ASSERT_EQ(NamePixmap(*b, op_, last, pix), 0);
    EXPECT_EQ(GeometryOf(*b, pix), (std::vector<int>{8192, 4096, 0}));

    // Growing by one row, one column or the border is refused.
    EXPECT_EQ(Configure(*b, last, CWHeight, {4095}), BadAlloc);
    EXPECT_EQ(Configure(*b, last, CWWidth | CWHeight, {8191, 4094}), BadAlloc);
    EXPECT_EQ(Configure(*b, last, CWBorderWidth, {2}), BadAlloc);
    EXPECT_EQ(GeometryOf(*b, last), (std::vector<int>{8190, 4094, 1}));
    // 8193 x 4095 is less than 8192 x 4096.
    EXPECT_EQ(Configure(*b, last, CWWidth | CWHeight, {8191, 4093}), 0);
    EXPECT_EQ(GeometryOf(*b, last), (std::vector<int>{8191, 4093, 1}));
    pix = b->newId();
    ASSERT_EQ(NamePixmap(*b, op_, last, pix), 0);
    EXPECT_EQ(GeometryOf(*b, pix), (std::vector<int>{8193, 4095, 0}));
    EXPECT_EQ(Redirect(*b, op_, X_CompositeUnredirectWindow, last, kManual), 0);

    // The root's children redirected automatically: one that maps later
    // and is too large is drawn in place; one at the bound is redirected.
    for (uint32_t win : {last, over, wide})
        ASSERT_EQ(DestroyWindow(*b, win), 0);
    ASSERT_EQ(Redirect(*c_, op_, X_CompositeRedirectSubwindows, root, kAutomatic), 0);
    over = CreatePlainWindow(*b, root, 0, 0, 8191, 4094, 1);
    ASSERT_EQ(MapWindow(*b, over), 0);
    EXPECT_EQ(NamePixmap(*b, op_, over, b->newId()), BadMatch);
    EXPECT_EQ(ClearWindow(*b, over), 0);
    last = CreatePlainWindow(*b, root, 0, 0, 8190, 4094, 1);
    ASSERT_EQ(MapWindow(*b, last), 0);
    EXPECT_EQ(NamePixmap(*b, op_, last, b->newId()), 0);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeUnredirectSubwindows, root, kAutomatic), 0);
    ExpectAlive(*b);
    ExpectAlive(*c_);
}

int SetWinGravity(XWire &w, uint32_t win, uint32_t gravity)
{
    return w.errorOf(
        w.request(X_ChangeWindowAttributes).u32(win).u32(CWWinGravity).u32(gravity).send());
}

// A 1 x 1 fill of colour at (x, y) of the drawable.
int FillPoint(XWire &w, uint32_t drawable, int x, int y, uint32_t colour)
{
    uint32_t gc = w.newId();
    int rc =
        w.errorOf(w.request(X_CreateGC).u32(gc).u32(drawable).u32(GCForeground).u32(colour).send());
    if (rc)
        return rc;
    rc = w.errorOf(w.request(X_PolyFillRectangle)
                       .u32(drawable)
                       .u32(gc)
                       .u16((uint16_t)x)
                       .u16((uint16_t)y)
                       .u16(1)
                       .u16(1)
                       .send());
    w.request(X_FreeGC).u32(gc).send();
    return rc;
}

// A resize of the parent moves a child by its window gravity: when that
// would carry a redirected child's pixmap out of the 16-bit coordinates
// (its inside would wrap while its border does not) the resize is refused
// and nothing moves; a resize that keeps it inside moves the pixmap along,
// and drawing into the child lands in it.
TEST_P(CompositeWireTest, GravityMovesKeepRedirectedPixmapsInSixteenBits)
{
    auto b = Open();
    ASSERT_TRUE(b);
    // The child's inside lies at 1000 + 150 = 1150 on the screen.
    uint32_t parent = CreatePlainWindow(*b, b->root(), 1000, 100, 200, 100, 0);
    uint32_t child = CreateBorderedWindow(*b, parent, 140, 10, 20, 20, 10);
    ASSERT_EQ(SetWinGravity(*b, child, NorthEastGravity), 0);
    ASSERT_EQ(MapWindow(*b, child), 0);
    ASSERT_EQ(MapWindow(*b, parent), 0);
    ASSERT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, child, kManual), 0);

    // Wider by 31620 puts the inside at 32770: refused.
    EXPECT_EQ(Configure(*b, parent, CWWidth, {31820}), BadAlloc);
    EXPECT_EQ(GeometryOf(*b, parent), (std::vector<int>{200, 100, 0}));
    // The same with a move of the parent by one.
    EXPECT_EQ(Configure(*b, parent, CWX | CWWidth, {1001, 31819}), BadAlloc);
    // Drawing lands in the child's pixmap (where the resize left it, the
    // drawing was lost).
    EXPECT_EQ(ClearWindow(*b, child), 0);
    ASSERT_EQ(FillPoint(*b, child, 3, 4, 0x123456), 0);
    uint32_t pix = b->newId();
    ASSERT_EQ(NamePixmap(*b, op_, child, pix), 0);
    EXPECT_EQ(PixelOf(*b, pix, 13, 14), 0x123456u);
    EXPECT_EQ(PixelOf(*b, pix, 12, 14), 0x00ff00u);
    // Wider by 31500: the pixmap spans 32640..32680.
    ASSERT_EQ(Configure(*b, parent, CWWidth, {31700}), 0);
    auto tc =
        b->answer(b->request(X_TranslateCoords).u32(child).u32(b->root()).u16(0).u16(0).send());
    ASSERT_TRUE(tc && tc->isReply());
    EXPECT_EQ((int16_t)tc->u16(12), 32650);
    EXPECT_EQ(ClearWindow(*b, child), 0);
    ASSERT_EQ(FillPoint(*b, child, 3, 4, 0x345678), 0);
    pix = b->newId();
    ASSERT_EQ(NamePixmap(*b, op_, child, pix), 0);
    EXPECT_EQ(PixelOf(*b, pix, 13, 14), 0x345678u);
    EXPECT_EQ(PixelOf(*b, pix, 12, 14), 0x00ff00u);

    // A child of static gravity keeps its place on the screen.
    EXPECT_EQ(Configure(*b, parent, CWWidth, {200}), 0);
    ASSERT_EQ(SetWinGravity(*b, child, StaticGravity), 0);
    EXPECT_EQ(Configure(*b, parent, CWWidth, {31820}), 0);
    ASSERT_EQ(FillPoint(*b, child, 5, 6, 0x654321), 0);
    pix = b->newId();
    ASSERT_EQ(NamePixmap(*b, op_, child, pix), 0);
    EXPECT_EQ(PixelOf(*b, pix, 15, 16), 0x654321u);
    ExpectAlive(*b);
}

int Reparent(XWire &w, uint32_t win, uint32_t parent, int x, int y)
{
    return w.errorOf(
        w.request(X_ReparentWindow).u32(win).u32(parent).u16((uint16_t)x).u16((uint16_t)y).send());
}

uint32_t ParentOf(XWire &w, uint32_t win)
{
    auto r = w.answer(w.request(X_QueryTree).u32(win).send());
    return r && r->isReply() ? r->u32(12) : 0;
}

// ReparentWindow that would carry a redirected window's pixmap out of the
// 16-bit coordinates, the window itself or one inside the reparented one,
// is refused and leaves the tree as it was; a place inside is granted and
// the window stays redirected.
TEST_P(CompositeWireTest, ReparentKeepsRedirectedPixmapsInSixteenBits)
{
    auto b = Open();
    ASSERT_TRUE(b);
    const uint32_t root = b->root();
    uint32_t far = CreatePlainWindow(*b, root, 32000, 0, 1000, 100, 0);
    ASSERT_EQ(MapWindow(*b, far), 0);
    uint32_t holder = CreatePlainWindow(*b, root, 0, 0, 100, 100, 0);
    uint32_t inner = CreateBorderedWindow(*b, holder, 50, 0, 20, 20, 10);
    uint32_t lone = CreateBorderedWindow(*b, root, 100, 100, 20, 20, 10);
    for (uint32_t win : {inner, holder, lone})
        ASSERT_EQ(MapWindow(*b, win), 0);
    ASSERT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, inner, kManual), 0);
    ASSERT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, lone, kManual), 0);

    const struct {
        uint32_t win, redirected;
        int wrapsAt, fitsAt;  // x in the far window
    } cases[] = {
        // Inside at 32000 + 760 + 10 = 32770, border from 32760.
        {lone, lone, 760, 700},
        // The inner window's inside 50 + 10 further in.
        {holder, inner, 710, 650},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.wrapsAt);
        EXPECT_EQ(Reparent(*b, k.win, far, k.wrapsAt, 0), BadAlloc);
        EXPECT_EQ(ParentOf(*b, k.win), root);
        EXPECT_EQ(NamePixmap(*b, op_, k.redirected, b->newId()), 0);
        EXPECT_EQ(ClearWindow(*b, k.redirected), 0);
        EXPECT_EQ(Reparent(*b, k.win, far, k.fitsAt, 0), 0);
        EXPECT_EQ(ParentOf(*b, k.win), far);
        ASSERT_EQ(FillPoint(*b, k.redirected, 1, 2, 0x0abcde), 0);
        uint32_t pix = b->newId();
        ASSERT_EQ(NamePixmap(*b, op_, k.redirected, pix), 0);
        EXPECT_EQ(PixelOf(*b, pix, 11, 12), 0x0abcdeu);
    }
    ExpectAlive(*b);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, CompositeWireTest, ::testing::Values('l', 'B'));

// Composite needs a direct-colour root visual on every screen and RENDER.
TEST(CompositeOfferedTest, OnlyWithDirectColourScreensAndRender)
{
    const struct {
        std::vector<std::string> args;
        bool offered;
    } cases[] = {
        {{}, false},  // the default depth-8 PseudoColor screen
        {{"-screen", "0", "320x240x24"}, true},
        {{"-screen", "0", "320x240x16"}, true},
        {{"-screen", "0", "320x240x24", "-screen", "1", "320x240x8"}, false},
        {{"-screen", "0", "320x240x24", "-extension", "Composite"}, false},
        {{"-screen", "0", "320x240x24", "-render"}, false},
    };
    for (const auto &c : cases) {
        std::string label;
        for (const std::string &a : c.args)
            label += a + " ";
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd(c.args)) << label << server.stderrText();
        XWire w;
        ASSERT_TRUE(w.open(server.display(), 'l')) << label;
        EXPECT_EQ(QueryMajor(w, COMPOSITE_NAME) != 0, c.offered) << label;
    }
}

// The pixel at (x, y) of a depth-24 drawable, by GetImage (the server's
// image byte order is LSB first, whatever the client's order).
uint32_t PixelOf(XWire &w, uint32_t drawable, int x, int y)
{
    auto r = w.answer(w.request(X_GetImage, ZPixmap)
                          .u32(drawable)
                          .u16((uint16_t)x)
                          .u16((uint16_t)y)
                          .u16(1)
                          .u16(1)
                          .u32(0xffffffff)
                          .send());
    if (!r || !r->isReply() || r->bytes.size() < 36)
        return 0xdeadbeef;
    const uint8_t *p = &r->bytes[32];
    return (uint32_t)(p[0] | p[1] << 8 | p[2] << 16);
}

// While a client redirects a window's children manually it paints the
// parent itself: the server paints no background there; when the
// redirection ends the parent is cleared with exposures.
TEST_P(CompositeWireTest, ManualSubwindowRedirectionInhibitsTheBackground)
{
    uint32_t parent = CreateWindow(*c_, c_->root(), 10, 10, 60, 50);
    auto change = [&](uint32_t mask, uint32_t value) {
        return c_->errorOf(
            c_->request(X_ChangeWindowAttributes).u32(parent).u32(mask).u32(value).send());
    };
    ASSERT_EQ(change(CWBackPixel, 0xff0000), 0);
    ASSERT_EQ(MapWindow(*c_, parent), 0);
    EXPECT_EQ(PixelOf(*c_, parent, 5, 5), 0xff0000u);
    ASSERT_EQ(change(CWEventMask, ExposureMask), 0);

    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectSubwindows, parent, kManual), 0);
    ASSERT_EQ(change(CWBackPixel, 0x00ff00), 0);
    ASSERT_EQ(
        c_->errorOf(c_->request(X_ClearArea, 0).u32(parent).u16(0).u16(0).u16(0).u16(0).send()), 0);
    EXPECT_EQ(PixelOf(*c_, parent, 5, 5), 0xff0000u) << "background painted while inhibited";

    // An automatic subwindow redirection inhibits nothing.
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectSubwindows, parent, kAutomatic), 0);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeUnredirectSubwindows, parent, kAutomatic), 0);
    EXPECT_EQ(PixelOf(*c_, parent, 5, 5), 0xff0000u);
    while (c_->eventPending())
        c_->nextEvent();

    EXPECT_EQ(Redirect(*c_, op_, X_CompositeUnredirectSubwindows, parent, kManual), 0);
    EXPECT_EQ(PixelOf(*c_, parent, 5, 5), 0x00ff00u);
    auto ev = c_->nextEvent();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->type() & 0x7f, Expose);
    EXPECT_EQ(ev->u32(4), parent);
    EXPECT_EQ(ev->u16(12), 60);
    EXPECT_EQ(ev->u16(14), 50);
}

int SetBackingStore(XWire &w, uint32_t win, uint32_t value)
{
    return w.errorOf(
        w.request(X_ChangeWindowAttributes).u32(win).u32(CWBackingStore).u32(value).send());
}

// Backing store is the server's own automatic redirection: a window whose
// backing-store attribute is set is redirected (so it has a pixmap to
// name) until the attribute is NotUseful again.
TEST_P(CompositeWireTest, BackingStoreRedirectsTheWindow)
{
    uint32_t win = CreateWindow(*c_, c_->root(), 0, 0, 30, 30);
    ASSERT_EQ(MapWindow(*c_, win), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, win, c_->newId()), BadMatch);
    ASSERT_EQ(SetBackingStore(*c_, win, WhenMapped), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, win, c_->newId()), 0);
    // Setting it again adds no second record.
    ASSERT_EQ(SetBackingStore(*c_, win, Always), 0);
    ASSERT_EQ(SetBackingStore(*c_, win, NotUseful), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, win, c_->newId()), BadMatch);
    // The server's record does not count against a client's manual one.
    ASSERT_EQ(SetBackingStore(*c_, win, WhenMapped), 0);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, win, kManual), 0);
    EXPECT_EQ(DestroyWindow(*c_, win), 0);
    ExpectAlive(*c_);
}

class CompositeNoBackingStoreTest : public CompositeWireTest {
  protected:
    std::vector<std::string> ServerArgs() const override
    {
        return {"-bs", "-screen", "0", "640x480x24"};
    }
};

TEST_P(CompositeNoBackingStoreTest, BackingStoreRedirectsNothing)
{
    uint32_t win = CreateWindow(*c_, c_->root(), 0, 0, 30, 30);
    ASSERT_EQ(MapWindow(*c_, win), 0);
    ASSERT_EQ(SetBackingStore(*c_, win, WhenMapped), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, win, c_->newId()), BadMatch);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, CompositeNoBackingStoreTest, ::testing::Values('l'));

class CompositeWhenMappedTest : public CompositeWireTest {
  protected:
    std::vector<std::string> ServerArgs() const override
    {
        return {"-wm", "-screen", "0", "640x480x24"};
    }
};

// -wm gives every new window backing store, and so a redirection.
TEST_P(CompositeWhenMappedTest, EveryWindowIsRedirected)
{
    uint32_t win = CreateWindow(*c_, c_->root(), 0, 0, 30, 30);
    ASSERT_EQ(MapWindow(*c_, win), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, win, c_->newId()), 0);
    ASSERT_EQ(SetBackingStore(*c_, win, NotUseful), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, win, c_->newId()), BadMatch);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, CompositeWhenMappedTest, ::testing::Values('l'));

class CompositeNoXFixesTest : public CompositeWireTest {
  protected:
    std::vector<std::string> ServerArgs() const override
    {
        return {"-extension", "XFIXES", "-screen", "0", "640x480x24"};
    }
};

// Without XFIXES there are no regions: the request is refused, and nothing
// is left behind (the sanitizer's leak check at the server's exit).
TEST_P(CompositeNoXFixesTest, CreateRegionFromBorderClipIsRefused)
{
    uint32_t win = CreateWindow(*c_, c_->root(), 0, 0, 30, 30);
    ASSERT_EQ(MapWindow(*c_, win), 0);
    EXPECT_EQ(c_->errorOf(c_->request(op_, X_CompositeCreateRegionFromBorderClip)
                              .u32(c_->newId())
                              .u32(win)
                              .send()),
              BadImplementation);
    ExpectAlive(*c_);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, CompositeNoXFixesTest, ::testing::Values('l'));

// A reset generation sets Composite up afresh.
TEST(CompositeResetTest, AnswersAgainAfterAReset)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "320x240x24"}));
    for (int generation = 0; generation < 2; generation++) {
        SCOPED_TRACE(generation);
        XWire w;
        ASSERT_TRUE(w.open(server.display(), 'l'));
        const uint8_t op = QueryMajor(w, COMPOSITE_NAME);
        ASSERT_NE(op, 0);
        auto r = w.answer(w.request(op, X_CompositeQueryVersion).u32(0).u32(4).send());
        ASSERT_TRUE(r && r->isReply());
        const uint32_t overlay = GetOverlay(w, op, w.root());
        EXPECT_NE(overlay, 0u);
        uint32_t win = CreateWindow(w, w.root(), 0, 0, 30, 30);
        ASSERT_EQ(MapWindow(w, win), 0);
        EXPECT_EQ(Redirect(w, op, X_CompositeRedirectSubwindows, w.root(), kManual), 0);
        EXPECT_EQ(NamePixmap(w, op, win, w.newId()), 0);
        if (generation == 0) {
            // The reset closes this client with its holds and records.
            ASSERT_TRUE(server.signal(SIGHUP));
            EXPECT_TRUE(server.waitUntil([&] { return !WindowExists(w, overlay); }));
        }
    }
    server.stop();
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
    EXPECT_EQ(server.stderrText().find("runtime error"), std::string::npos) << server.stderrText();
}

// ---- the depth-32 alternate visual ----

struct AltVisual {
    xcb_visualtype_t visual{};
    bool found = false;
    int depth32Visuals = 0;
};

AltVisual FindDepth32(const xcb_screen_t *s)
{
    AltVisual out;
    for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != 32)
            continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            out.visual = *v.data;
            out.found = true;
            out.depth32Visuals++;
        }
    }
    return out;
}

// A screen of a TrueColor depth with a visual-less depth 32 gains one
// depth-32 TrueColor visual with an alpha channel beside its colours; its
// colormaps and windows can be made, but its colormaps are never installed.
TEST(CompositeVisualTest, DepthThirtyTwoTrueColorVisual)
{
    for (const char *screen : {"320x240x24", "320x240x16"}) {
        SCOPED_TRACE(screen);
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", screen}));
        xcb_connection_t *c = server.connect();
        ASSERT_TRUE(c && !xcb_connection_has_error(c));
        const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        AltVisual alt = FindDepth32(s);
        ASSERT_TRUE(alt.found);
        EXPECT_EQ(alt.depth32Visuals, 1);
        EXPECT_EQ(alt.visual._class, XCB_VISUAL_CLASS_TRUE_COLOR);
        EXPECT_EQ(alt.visual.red_mask, 0xff0000u);
        EXPECT_EQ(alt.visual.green_mask, 0xff00u);
        EXPECT_EQ(alt.visual.blue_mask, 0xffu);
        EXPECT_EQ(alt.visual.bits_per_rgb_value, 8);
        EXPECT_EQ(alt.visual.colormap_entries, 256);
        EXPECT_NE(alt.visual.visual_id, s->root_visual);
        // Backing store is offered through automatic redirection.
        EXPECT_EQ(s->backing_stores, XCB_BACKING_STORE_WHEN_MAPPED);

        xcb_colormap_t cmap = xcb_generate_id(c);
        xcb_window_t win = xcb_generate_id(c);
        const uint32_t values[] = {0, 0, cmap};
        EXPECT_EQ(xcb_request_check(c, xcb_create_colormap_checked(c, XCB_COLORMAP_ALLOC_NONE, cmap,
                                                                   s->root, alt.visual.visual_id)),
                  nullptr);
        EXPECT_EQ(xcb_request_check(
                      c, xcb_create_window_checked(
                             c, 32, win, s->root, 0, 0, 40, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                             alt.visual.visual_id,
                             XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values)),
                  nullptr);
        EXPECT_EQ(xcb_request_check(c, xcb_map_window_checked(c, win)), nullptr);
        EXPECT_EQ(xcb_request_check(c, xcb_install_colormap_checked(c, cmap)), nullptr);
        auto *inst = xcb_list_installed_colormaps_reply(c, xcb_list_installed_colormaps(c, s->root),
                                                        nullptr);
        ASSERT_NE(inst, nullptr);
        xcb_colormap_t *maps = xcb_list_installed_colormaps_cmaps(inst);
        ASSERT_EQ(xcb_list_installed_colormaps_cmaps_length(inst), 1);
        EXPECT_EQ(maps[0], s->default_colormap);
        free(inst);
        xcb_disconnect(c);
        server.stop();
        EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
    }
}

// Without Composite there is no alternate visual and no backing store;
// with -bs, Composite runs but offers no backing store.
TEST(CompositeVisualTest, NoAlternateVisualWithoutComposite)
{
    const struct {
        std::vector<std::string> args;
        bool visual;
        int backingStore;
    } cases[] = {
        {{"-screen", "0", "320x240x24", "-extension", "Composite"},
         false,
         XCB_BACKING_STORE_NOT_USEFUL},
        {{"-screen", "0", "320x240x24", "-bs"}, true, XCB_BACKING_STORE_NOT_USEFUL},
        {{}, false, XCB_BACKING_STORE_NOT_USEFUL},
    };
    for (const auto &k : cases) {
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd(k.args));
        xcb_connection_t *c = server.connect();
        ASSERT_TRUE(c && !xcb_connection_has_error(c));
        const xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        EXPECT_EQ(FindDepth32(s).found, k.visual) << k.args.size();
        EXPECT_EQ(s->backing_stores, k.backingStore) << k.args.size();
        xcb_disconnect(c);
    }
}

// xdpyinfo lists the new visual among the screen's visuals.
TEST(CompositeVisualTest, XdpyinfoShowsTheArgbVisual)
{
    TarnServer server;
    // Without GLX, whose configurations would add visuals of their own.
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "320x240x24", "-extension", "GLX"}));
    std::string out =
        tarn::test::CommandOutput("timeout 60 xdpyinfo -display " + server.displayName() + " 2>&1");
    EXPECT_NE(out.find("number of visuals:    3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    class:    TrueColor\n"
                       "    depth:    32 planes\n"
                       "    available colormap entries:    256 per subfield\n"
                       "    red, green, blue masks:    0xff0000, 0xff00, 0xff\n"
                       "    significant bits in color specification:    8 bits\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    Composite\n"), std::string::npos) << out;
}

// ---- under XINERAMA: the requests reach every screen's copy ----

class CompositeXineramaTest : public CompositeWireTest {
  protected:
    std::vector<std::string> ServerArgs() const override
    {
        return {"+xinerama", "-screen", "0", "1024x768x24", "-screen", "1", "800x600x24"};
    }
    // The desktop's size, from XINERAMA's screen list.
    std::pair<int, int> DesktopSize(XWire &w)
    {
        const uint8_t xin = QueryMajor(w, "XINERAMA");
        auto r = w.answer(w.request(xin, 5 /* QueryScreens */).send());
        int width = 0, height = 0;
        if (!r || !r->isReply())
            return {0, 0};
        for (uint32_t i = 0; i < r->u32(8); i++) {
            const size_t at = 32 + 8 * (size_t)i;
            width = std::max(width, (int16_t)r->u16(at) + (int)r->u16(at + 4));
            height = std::max(height, (int16_t)r->u16(at + 2) + (int)r->u16(at + 6));
        }
        return {width, height};
    }
};

TEST_P(CompositeXineramaTest, RedirectionAndPixmapNames)
{
    auto b = Open();
    ASSERT_TRUE(b);
    const uint32_t root = c_->root();
    uint32_t win = CreateWindow(*c_, root, 1000, 100, 60, 60);  // across both screens
    ASSERT_EQ(MapWindow(*c_, win), 0);
    uint32_t bad = 0;
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, root, kAutomatic), BadMatch);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, 0x31, kAutomatic, &bad), BadWindow);
    EXPECT_EQ(bad, 0x31u);
    EXPECT_EQ(NamePixmap(*c_, op_, win, c_->newId()), BadMatch);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, win, kManual), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, win, kManual), BadAccess);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectSubwindows, root, kAutomatic), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, win, 0x2, &bad), BadIDChoice);
    EXPECT_EQ(bad, 0x2u);
    const uint32_t pix = c_->newId();
    EXPECT_EQ(NamePixmap(*c_, op_, win, pix), 0);
    EXPECT_EQ(c_->errorOf(c_->request(X_FreePixmap).u32(pix).send()), 0);
    EXPECT_EQ(c_->errorOf(c_->request(X_FreePixmap).u32(pix).send(), &bad), BadPixmap);
    // An unmapped window has no pixmap to name; the id stays free.
    uint32_t hidden = CreateWindow(*c_, root, 0, 0, 10, 10);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeRedirectWindow, hidden, kAutomatic), 0);
    const uint32_t pix2 = c_->newId();
    EXPECT_EQ(NamePixmap(*c_, op_, hidden, pix2), BadMatch);
    ASSERT_EQ(MapWindow(*c_, hidden), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, hidden, pix2), 0);
    // A child too large for a pixmap of its own is drawn in place; the
    // screens' pixmaps are not its to name.
    uint32_t big = CreatePlainWindow(*c_, root, 0, 0, 8191, 8190, 1);
    ASSERT_EQ(MapWindow(*c_, big), 0);
    EXPECT_EQ(NamePixmap(*c_, op_, big, c_->newId()), BadMatch);

    EXPECT_EQ(Redirect(*c_, op_, X_CompositeUnredirectWindow, win, kManual), 0);
    EXPECT_EQ(Redirect(*c_, op_, X_CompositeUnredirectWindow, win, kManual), BadValue);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeRedirectWindow, win, kManual), 0);
    EXPECT_EQ(Redirect(*b, op_, X_CompositeUnredirectSubwindows, root, kAutomatic), 0);
    b.reset();
    EXPECT_EQ(RedirectOnceFree(*c_, op_, win), 0);
    ExpectAlive(*c_);
}

TEST_P(CompositeXineramaTest, OverlayCoversTheDesktop)
{
    auto b = Open();
    ASSERT_TRUE(b);
    const uint32_t root = c_->root();
    const uint32_t overlay = GetOverlay(*c_, op_, root);
    ASSERT_NE(overlay, 0u);
    EXPECT_EQ(GetOverlay(*b, op_, root), overlay);
    auto [width, height] = DesktopSize(*c_);
    auto geom = c_->answer(c_->request(X_GetGeometry).u32(overlay).send());
    ASSERT_TRUE(geom && geom->isReply());
    EXPECT_EQ((int16_t)geom->u16(12), 0);
    EXPECT_EQ((int16_t)geom->u16(14), 0);
    EXPECT_EQ(geom->u16(16), width);
    EXPECT_EQ(geom->u16(18), height);
    uint32_t after = CreateWindow(*c_, root, 0, 0, 10, 10);
    ASSERT_EQ(MapWindow(*c_, after), 0);
    EXPECT_EQ(TopChildAt(*c_, root, 5, 5), overlay);

    EXPECT_EQ(ReleaseOverlay(*c_, op_, root), 0);
    EXPECT_EQ(ReleaseOverlay(*c_, op_, root), BadMatch);
    EXPECT_TRUE(WindowExists(*c_, overlay));
    b.reset();
    EXPECT_TRUE(WaitGone(*c_, overlay));
    // And again, released by the holder's request this time.
    EXPECT_EQ(GetOverlay(*c_, op_, root), overlay);
    EXPECT_TRUE(WindowExists(*c_, overlay));
    EXPECT_EQ(ReleaseOverlay(*c_, op_, root), 0);
    EXPECT_FALSE(WindowExists(*c_, overlay));
    ExpectAlive(*c_);
}

// The joined screens keep the depth-32 visual that both screens gained.
TEST_P(CompositeXineramaTest, SetupListsTheArgbVisual)
{
    xcb_connection_t *c = server_.connect();
    ASSERT_TRUE(c && !xcb_connection_has_error(c));
    AltVisual alt = FindDepth32(xcb_setup_roots_iterator(xcb_get_setup(c)).data);
    EXPECT_TRUE(alt.found);
    EXPECT_EQ(alt.visual._class, XCB_VISUAL_CLASS_TRUE_COLOR);
    EXPECT_EQ(alt.visual.red_mask, 0xff0000u);
    xcb_disconnect(c);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, CompositeXineramaTest, ::testing::Values('l', 'B'));

}  // namespace
