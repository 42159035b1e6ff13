// The DAMAGE extension over the wire, by an LSB-first and an MSB-first raw
// client: version answers and the version gate, DamageNotify events at each
// report level for drawing on windows and pixmaps, Subtract, the objects'
// lifetime, and the errors for bad lengths, ids, drawables and levels.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/damagewire.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server.h"
#include "xwire.h"

namespace {

using tarn::test::TarnServer;
using tarn::test::XPacket;
using tarn::test::XWire;

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Rect &r)
{
    return o << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
}

// One DamageNotify as the client decoded it.
struct Notify {
    uint8_t level;
    uint32_t drawable, damage;
    Rect area, geometry;
};

struct ExtInfo {
    uint8_t major = 0, event = 0, error = 0;
};

class DamageExtTest : public ::testing::TestWithParam<char> {
  protected:
    virtual std::vector<std::string> ServerArgs() const { return {}; }
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd(ServerArgs()));
        c_ = Open();
        ASSERT_TRUE(c_);
        damage_ = Query(*c_, DAMAGE_NAME);
        ASSERT_NE(damage_.major, 0);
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

    static ExtInfo Query(XWire &w, const std::string &name)
    {
        uint16_t seq =
            w.request(X_QueryExtension).u16((uint16_t)name.size()).pad(2).text(name).send();
        auto r = w.answer(seq);
        ExtInfo e;
        if (r && r->isReply() && r->u8(8)) {
            e.major = r->u8(9);
            e.event = r->u8(10);
            e.error = r->u8(11);
        }
        return e;
    }

    // QueryVersion: the answered major and minor.
    std::pair<uint32_t, uint32_t> Version(XWire &w, uint32_t major, uint32_t minor)
    {
        uint16_t seq = w.request(damage_.major, X_DamageQueryVersion).u32(major).u32(minor).send();
        auto r = w.answer(seq);
        if (!r || !r->isReply())
            return {~0u, ~0u};
        return {r->u32(8), r->u32(12)};
    }
    void Announce(XWire &w) { ASSERT_EQ(Version(w, 1, 1), std::make_pair(1u, 1u)); }

    uint32_t Window(XWire &w, uint32_t parent, Rect r, bool map, uint16_t c_class = InputOutput)
    {
        uint32_t wid = w.newId();
        w.request(X_CreateWindow, 0)
            .u32(wid)
            .u32(parent)
            .u16((uint16_t)r.x)
            .u16((uint16_t)r.y)
            .u16((uint16_t)r.w)
            .u16((uint16_t)r.h)
            .u16(0)
            .u16(c_class)
            .u32(0)
            .u32(0)
            .send();
        if (map)
            w.request(X_MapWindow).u32(wid).send();
        return wid;
    }
    uint32_t Pixmap(XWire &w, int width, int height)
    {
        uint32_t pid = w.newId();
        w.request(X_CreatePixmap, 24).u32(pid).u32(w.root()).u16(width).u16(height).send();
        return pid;
    }
    uint32_t Gc(XWire &w, uint32_t drawable)
    {
        uint32_t gc = w.newId();
        w.request(X_CreateGC).u32(gc).u32(drawable).u32(0).send();
        return gc;
    }
    uint16_t Fill(XWire &w, uint32_t drawable, uint32_t gc, const std::vector<Rect> &rects)
    {
        auto req = w.request(X_PolyFillRectangle);
        req.u32(drawable).u32(gc);
        for (const Rect &r : rects)
            req.u16((uint16_t)r.x).u16((uint16_t)r.y).u16((uint16_t)r.w).u16((uint16_t)r.h);
        return req.send();
    }
    uint16_t Create(XWire &w, uint32_t id, uint32_t drawable, uint8_t level)
    {
        return w.request(damage_.major, X_DamageCreate)
            .u32(id)
            .u32(drawable)
            .u8(level)
            .pad(3)
            .send();
    }
    uint16_t Subtract(XWire &w, uint32_t id, uint32_t repair, uint32_t parts)
    {
        return w.request(damage_.major, X_DamageSubtract).u32(id).u32(repair).u32(parts).send();
    }
    uint16_t Destroy(XWire &w, uint32_t id)
    {
        return w.request(damage_.major, X_DamageDestroy).u32(id).send();
    }

    // Every DamageNotify that is waiting after a round trip; any other
    // event fails the test.
    std::vector<Notify> Notifies(XWire &w)
    {
        std::vector<Notify> out;
        EXPECT_EQ(w.errorOf(w.syncRequest()), 0);
        for (;;) {
            auto e = w.nextEvent(50);
            if (!e)
                break;
            if ((e->type() & 0x7f) != damage_.event) {
                ADD_FAILURE() << "unexpected event " << int(e->type());
                continue;
            }
            out.push_back(
                Notify{e->u8(1), e->u32(4), e->u32(8),
                       Rect{(int16_t)e->u16(16), (int16_t)e->u16(18), e->u16(20), e->u16(22)},
                       Rect{(int16_t)e->u16(24), (int16_t)e->u16(26), e->u16(28), e->u16(30)}});
        }
        return out;
    }

    TarnServer server_;
    std::unique_ptr<XWire> c_;
    ExtInfo damage_;
};

TEST_P(DamageExtTest, QueryVersionAnswersAndIsStored)
{
    struct Case {
        uint32_t major, minor, gotMajor, gotMinor;
    } cases[] = {
        {0, 0, 0, 0},
        {0, 7, 0, 7},
        {1, 0, 1, 0},
        {1, 1, 1, 1},
        {1, 9, 1, 1},
        {2, 0, 1, 1},
        {0xffffffff, 0xffffffff, 1, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.major) + "." + std::to_string(k.minor));
        EXPECT_EQ(Version(*c_, k.major, k.minor), std::make_pair(k.gotMajor, k.gotMinor));
        // Only a 1.x answer opens the other requests.
        uint32_t id = c_->newId();
        int rc = c_->errorOf(Create(*c_, id, c_->root(), XDamageReportNonEmpty));
        EXPECT_EQ(rc, k.gotMajor == 1 ? 0 : BadRequest);
        if (rc == 0) {
            EXPECT_EQ(c_->errorOf(Destroy(*c_, id)), 0);
        }
    }
    Notifies(*c_);
}

TEST_P(DamageExtTest, RequestsBeforeQueryVersionAnswerRequest)
{
    const std::function<uint16_t()> requests[] = {
        [&] { return Create(*c_, c_->newId(), c_->root(), 0); },
        [&] { return Destroy(*c_, c_->newId()); },
        [&] { return Subtract(*c_, c_->newId(), 0, 0); },
        [&] { return c_->request(damage_.major, X_DamageAdd).u32(c_->root()).u32(0).send(); },
    };
    for (const auto &send : requests) {
        auto e = c_->check(send());
        ASSERT_TRUE(e);
        EXPECT_EQ(e->errorCode(), BadRequest);
        EXPECT_EQ(e->majorOpcode(), damage_.major);
    }
}

// Every request one word short and one word long, and an unknown minor.
TEST_P(DamageExtTest, BadLengthsAndUnknownMinor)
{
    Announce(*c_);
    const std::pair<uint8_t, uint16_t> sizes[] = {
        {X_DamageQueryVersion, 3}, {X_DamageCreate, 4}, {X_DamageDestroy, 2},
        {X_DamageSubtract, 4},     {X_DamageAdd, 3},
    };
    for (auto [minor, words] : sizes) {
        for (uint16_t len : {uint16_t(words - 1), uint16_t(words + 1)}) {
            SCOPED_TRACE("minor " + std::to_string(minor) + " length " + std::to_string(len));
            auto req = c_->request(damage_.major, minor);
            for (int i = 1; i < len; i++)
                req.u32(0);
            auto e = c_->check(req.send());
            ASSERT_TRUE(e);
            EXPECT_EQ(e->errorCode(), BadLength);
            EXPECT_EQ(e->u16(8), minor);
            EXPECT_EQ(e->majorOpcode(), damage_.major);
        }
    }
    auto e = c_->check(c_->request(damage_.major, XDamageNumberRequests).send());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->errorCode(), BadRequest);
    // Still served.
    EXPECT_EQ(Version(*c_, 1, 1), std::make_pair(1u, 1u));
}

TEST_P(DamageExtTest, CreateErrors)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {0, 0, 10, 10}, false);
    uint32_t id = c_->newId();
    uint32_t unknown = c_->newId();
    uint32_t foreign = c_->root() + 1;  // outside the client's id range
    uint32_t value = 0;

    EXPECT_EQ(c_->errorOf(Create(*c_, foreign, win, 0), &value), BadIDChoice);
    EXPECT_EQ(value, foreign);
    EXPECT_EQ(c_->errorOf(Create(*c_, id, unknown, 0), &value), BadDrawable);
    EXPECT_EQ(value, unknown);
    // The last level a client may ask for, then the first it may not.
    EXPECT_EQ(c_->errorOf(Create(*c_, id, win, XDamageReportNonEmpty)), 0);
    uint32_t id2 = c_->newId();
    EXPECT_EQ(c_->errorOf(Create(*c_, id2, win, XDamageReportNonEmpty + 1), &value), BadValue);
    EXPECT_EQ(value, 4u);
    // An id in use, even by a damage object.
    EXPECT_EQ(c_->errorOf(Create(*c_, id, win, 0), &value), BadIDChoice);
    EXPECT_EQ(value, id);
    EXPECT_EQ(c_->errorOf(Create(*c_, win, win, 0), &value), BadIDChoice);
    // Destroy of an unknown id.
    EXPECT_EQ(c_->errorOf(Destroy(*c_, id2), &value), damage_.error + BadDamage);
    EXPECT_EQ(value, id2);
    EXPECT_TRUE(Notifies(*c_).empty());
}

TEST_P(DamageExtTest, RawReportsEveryDrawingExactly)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {10, 20, 100, 50}, true);
    uint32_t gc = Gc(*c_, win);
    uint32_t id = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, id, win, XDamageReportRawRectangles)), 0);

    // Fully damaged from the start.
    auto n = Notifies(*c_);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].level, XDamageReportRawRectangles);
    EXPECT_EQ(n[0].drawable, win);
    EXPECT_EQ(n[0].damage, id);
    EXPECT_EQ(n[0].area, (Rect{0, 0, 100, 50}));
    EXPECT_EQ(n[0].geometry, (Rect{10, 20, 100, 50}));

    // One report per request, even over damage already there, clipped to
    // the window.
    for (Rect r : {Rect{5, 6, 7, 8}, Rect{5, 6, 7, 8}}) {
        Fill(*c_, win, gc, {r});
        n = Notifies(*c_);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].area, r);
        EXPECT_EQ(n[0].level, 0);
    }
    Fill(*c_, win, gc, {{90, 40, 20, 20}});
    n = Notifies(*c_);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].area, (Rect{90, 40, 10, 10}));

    // A sibling on top leaves four boxes of the window visible: a drawing
    // over all of it is a series of four events, each but the last marked
    // "more".
    Window(*c_, c_->root(), {50, 40, 20, 10}, true);
    Notifies(*c_);
    Fill(*c_, win, gc, {{0, 0, 100, 50}});
    n = Notifies(*c_);
    const Rect boxes[] = {{0, 0, 100, 20}, {0, 20, 40, 10}, {60, 20, 40, 10}, {0, 30, 100, 20}};
    ASSERT_EQ(n.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(n[i].area, boxes[i]);
        EXPECT_EQ(n[i].level, i < 3 ? 0x80 : 0);
    }

    // Subtract changes nothing at this level.
    EXPECT_EQ(c_->errorOf(Subtract(*c_, id, 0, 0)), 0);
    Fill(*c_, win, gc, {{1, 1, 1, 1}});
    n = Notifies(*c_);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].area, (Rect{1, 1, 1, 1}));
}

TEST_P(DamageExtTest, NonEmptyReportsOnceUntilSubtract)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {3, 4, 40, 30}, true);
    uint32_t gc = Gc(*c_, win);
    uint32_t id = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, id, win, XDamageReportNonEmpty)), 0);
    auto n = Notifies(*c_);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].level, XDamageReportNonEmpty);
    EXPECT_EQ(n[0].area, (Rect{0, 0, 40, 30}));
    EXPECT_EQ(n[0].geometry, (Rect{3, 4, 40, 30}));

    Fill(*c_, win, gc, {{1, 1, 5, 5}});
    EXPECT_TRUE(Notifies(*c_).empty());
    EXPECT_EQ(c_->errorOf(Subtract(*c_, id, 0, 0)), 0);
    EXPECT_TRUE(Notifies(*c_).empty());
    Fill(*c_, win, gc, {{1, 1, 5, 5}});
    n = Notifies(*c_);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].area, (Rect{0, 0, 40, 30}));
}

TEST_P(DamageExtTest, DeltaAndBoundingBoxReportGrowth)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {0, 0, 64, 64}, true);
    uint32_t gc = Gc(*c_, win);
    uint32_t delta = c_->newId(), box = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, delta, win, XDamageReportDeltaRectangles)), 0);
    ASSERT_EQ(c_->errorOf(Create(*c_, box, win, XDamageReportBoundingBox)), 0);
    EXPECT_EQ(Notifies(*c_).size(), 2u);  // each starts fully damaged

    // Damage already there is not reported again.
    Fill(*c_, win, gc, {{5, 5, 5, 5}});
    EXPECT_TRUE(Notifies(*c_).empty());
    ASSERT_EQ(c_->errorOf(Subtract(*c_, delta, 0, 0)), 0);
    ASSERT_EQ(c_->errorOf(Subtract(*c_, box, 0, 0)), 0);

    Fill(*c_, win, gc, {{5, 6, 7, 8}});
    auto n = Notifies(*c_);
    ASSERT_EQ(n.size(), 2u);
    for (const Notify &e : n)
        EXPECT_EQ(e.area, (Rect{5, 6, 7, 8}));
    // Delta: only the new part; BoundingBox: the grown extents.
    Fill(*c_, win, gc, {{5, 6, 10, 8}});
    n = Notifies(*c_);
    ASSERT_EQ(n.size(), 2u);
    for (const Notify &e : n) {
        if (e.damage == delta)
            EXPECT_EQ(e.area, (Rect{12, 6, 3, 8}));
        else
            EXPECT_EQ(e.area, (Rect{5, 6, 10, 8}));
    }
    // Inside the extents: the box does not grow, the delta does not change.
    Fill(*c_, win, gc, {{6, 7, 2, 2}});
    EXPECT_TRUE(Notifies(*c_).empty());
}

TEST_P(DamageExtTest, UnmappedWindowAndPixmapStartUndamaged)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {0, 0, 20, 20}, false);
    uint32_t pix = Pixmap(*c_, 30, 40);
    uint32_t gc = Gc(*c_, pix);
    for (uint8_t level : {XDamageReportRawRectangles, XDamageReportNonEmpty}) {
        ASSERT_EQ(c_->errorOf(Create(*c_, c_->newId(), win, level)), 0);
        ASSERT_EQ(c_->errorOf(Create(*c_, c_->newId(), pix, level)), 0);
    }
    EXPECT_TRUE(Notifies(*c_).empty());

    Fill(*c_, pix, gc, {{25, 35, 10, 10}});
    auto n = Notifies(*c_);
    ASSERT_EQ(n.size(), 2u);
    for (const Notify &e : n) {
        EXPECT_EQ(e.drawable, pix);
        EXPECT_EQ(e.geometry, (Rect{0, 0, 30, 40}));
        EXPECT_EQ(e.area,
                  (e.level == XDamageReportNonEmpty ? Rect{0, 0, 30, 40} : Rect{25, 35, 5, 5}));
    }
}

// The object goes with its drawable, and with its client; neither leaves
// anything behind that a later drawing or request reaches.
TEST_P(DamageExtTest, ObjectsGoWithDrawableAndClient)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {0, 0, 20, 20}, true);
    uint32_t pix = Pixmap(*c_, 8, 8);
    uint32_t onWin = c_->newId(), onPix = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, onWin, win, 0)), 0);
    ASSERT_EQ(c_->errorOf(Create(*c_, onPix, pix, 0)), 0);
    Notifies(*c_);

    // Another client's objects on this client's drawables, then it leaves.
    {
        auto other = Open();
        ASSERT_TRUE(other);
        Announce(*other);
        for (uint32_t d : {win, pix, c_->root()})
            ASSERT_EQ(other->errorOf(Create(*other, other->newId(), d, 0)), 0);
    }
    uint32_t gc = Gc(*c_, win);
    Fill(*c_, win, gc, {{0, 0, 4, 4}});
    EXPECT_EQ(Notifies(*c_).size(), 1u);

    c_->request(X_DestroyWindow).u32(win).send();
    c_->request(X_FreePixmap).u32(pix).send();
    uint32_t value = 0;
    EXPECT_EQ(c_->errorOf(Destroy(*c_, onWin), &value), damage_.error + BadDamage);
    EXPECT_EQ(value, onWin);
    EXPECT_EQ(c_->errorOf(Destroy(*c_, onPix)), damage_.error + BadDamage);
    // The ids are free again.
    EXPECT_EQ(c_->errorOf(Create(*c_, onWin, c_->root(), 0)), 0);
    EXPECT_EQ(c_->errorOf(Destroy(*c_, onWin)), 0);
    EXPECT_EQ(c_->errorOf(Destroy(*c_, onWin)), damage_.error + BadDamage);
}

// Objects on windows that DestroySubwindows takes (a child and a child of
// a child, each with an object of this client and of another) go with
// them: drawing over where they were, and both clients leaving, touch
// nothing of them.
TEST_P(DamageExtTest, ObjectsGoWithDestroyedSubwindows)
{
    Announce(*c_);
    auto other = Open();
    ASSERT_TRUE(other);
    Announce(*other);
    uint32_t parent = Window(*c_, c_->root(), {0, 0, 60, 60}, true);
    uint32_t child = Window(*c_, parent, {5, 5, 40, 40}, true);
    uint32_t grandchild = Window(*c_, child, {2, 2, 20, 20}, true);
    uint32_t inputOnly = Window(*c_, parent, {0, 0, 50, 50}, true, InputOnly);
    uint32_t inputOnlyChild = Window(*c_, child, {1, 1, 10, 10}, true, InputOnly);
    std::vector<uint32_t> ours;
    for (uint32_t d : {child, grandchild, inputOnly, inputOnlyChild}) {
        ours.push_back(c_->newId());
        ASSERT_EQ(c_->errorOf(Create(*c_, ours.back(), d, 0)), 0);
        ASSERT_EQ(other->errorOf(Create(*other, other->newId(), d, 0)), 0);
    }
    Notifies(*c_);

    ASSERT_EQ(c_->errorOf(c_->request(X_DestroySubwindows).u32(parent).send()), 0);
    for (uint32_t id : ours)
        EXPECT_EQ(c_->errorOf(Destroy(*c_, id)), damage_.error + BadDamage) << id;

    // Lines and a fill over where the children were.
    uint32_t gc = Gc(*c_, parent);
    c_->request(X_PolyLine, CoordModeOrigin)
        .u32(parent)
        .u32(gc)
        .u16(0)
        .u16(0)
        .u16(59)
        .u16(59)
        .send();
    Fill(*c_, c_->root(), gc, {{0, 0, 60, 60}});
    EXPECT_EQ(c_->errorOf(c_->syncRequest()), 0);
    EXPECT_EQ(other->errorOf(other->syncRequest()), 0);
    other.reset();
    c_.reset();
    // The last client gone, the server resets before it takes the next.
    EXPECT_TRUE(server_.waitUntil([&] { return (c_ = Open()) != nullptr; }));
    ASSERT_TRUE(c_);
    EXPECT_EQ(c_->errorOf(c_->syncRequest()), 0);
}

// A client that leaves with objects on its own windows (a top-level one, a
// child, a child of a child; made before and after the windows' ids) and
// on another client's window frees them in whatever order its resources
// go.
TEST_P(DamageExtTest, ObjectsOnWindowsFreedAtTheSameClose)
{
    Announce(*c_);
    uint32_t kept = Window(*c_, c_->root(), {0, 0, 30, 30}, true);
    for (int round = 0; round < 2; round++) {
        auto leaving = Open();
        ASSERT_TRUE(leaving);
        Announce(*leaving);
        uint32_t early = leaving->newId();
        uint32_t top = Window(*leaving, leaving->root(), {10, 10, 50, 50}, true);
        uint32_t child = Window(*leaving, top, {5, 5, 30, 30}, true);
        uint32_t grandchild = Window(*leaving, child, {5, 5, 10, 10}, round == 0);
        uint32_t inputOnly = Window(*leaving, child, {0, 0, 20, 20}, round == 0, InputOnly);
        // One object's id is older than the windows', so it may go first.
        ASSERT_EQ(leaving->errorOf(Create(*leaving, early, grandchild, 0)), 0);
        for (uint32_t d : {top, child, grandchild, inputOnly, kept})
            ASSERT_EQ(leaving->errorOf(Create(*leaving, leaving->newId(), d, 0)), 0);
        // And objects of the staying client on the leaving one's windows.
        ASSERT_EQ(c_->errorOf(Create(*c_, c_->newId(), child, 0)), 0);
        ASSERT_EQ(c_->errorOf(Create(*c_, c_->newId(), inputOnly, 0)), 0);
        leaving.reset();
        // The windows are gone once the leaving client is: the staying
        // client's object went with them.
        ASSERT_TRUE(server_.waitUntil([&] {
            uint16_t seq = c_->request(X_GetGeometry).u32(top).send();
            return c_->errorOf(seq) == BadDrawable;
        }));
        uint32_t gc = Gc(*c_, kept);
        Fill(*c_, c_->root(), gc, {{0, 0, 80, 80}});
        EXPECT_EQ(c_->errorOf(c_->syncRequest()), 0);
    }
}

// Region arguments name XFIXES regions; an id that names none is refused
// with the region type's error and the id, before anything changes.
TEST_P(DamageExtTest, UnknownRegionIds)
{
    Announce(*c_);
    ExtInfo xfixes = Query(*c_, "XFIXES");
    const int badRegion = xfixes.major ? xfixes.error + 0 : BadValue;
    uint32_t win = Window(*c_, c_->root(), {0, 0, 20, 20}, true);
    uint32_t raw = c_->newId(), nonEmpty = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, raw, win, XDamageReportRawRectangles)), 0);
    ASSERT_EQ(c_->errorOf(Create(*c_, nonEmpty, win, XDamageReportNonEmpty)), 0);
    Notifies(*c_);
    uint32_t bogus = c_->newId();
    uint32_t value = 0;
    for (uint32_t id : {raw, nonEmpty}) {
        EXPECT_EQ(c_->errorOf(Subtract(*c_, id, bogus, 0), &value), badRegion);
        EXPECT_EQ(value, bogus);
        EXPECT_EQ(c_->errorOf(Subtract(*c_, id, 0, bogus), &value), badRegion);
        EXPECT_EQ(value, bogus);
    }
    // The damage object is looked up first.
    EXPECT_EQ(c_->errorOf(Subtract(*c_, bogus, bogus, 0)), damage_.error + BadDamage);
    uint16_t seq = c_->request(damage_.major, X_DamageAdd).u32(win).u32(bogus).send();
    EXPECT_EQ(c_->errorOf(seq, &value), badRegion);
    EXPECT_EQ(value, bogus);
    // Nothing was emptied: a drawing reports nothing new to NonEmpty.
    uint32_t gc = Gc(*c_, win);
    Fill(*c_, win, gc, {{0, 0, 1, 1}});
    auto n = Notifies(*c_);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].damage, raw);
}

// XFIXES regions for Subtract and Add, made by a client of this byte order.
class DamageRegionTest : public DamageExtTest {
  protected:
    void SetUp() override
    {
        DamageExtTest::SetUp();
        xfixes_ = Query(*c_, "XFIXES");
        ASSERT_NE(xfixes_.major, 0);
        AnnounceXFixes(*c_);
    }
    void AnnounceXFixes(XWire &w)
    {
        auto r = w.answer(w.request(xfixes_.major, 0).u32(5).u32(0).send());
        ASSERT_TRUE(r && r->isReply());
    }
    uint32_t Region(XWire &w, const std::vector<Rect> &rects)
    {
        uint32_t id = w.newId();
        auto req = w.request(xfixes_.major, 5);
        req.u32(id);
        for (const Rect &r : rects)
            req.u16((uint16_t)r.x).u16((uint16_t)r.y).u16((uint16_t)r.w).u16((uint16_t)r.h);
        EXPECT_EQ(w.errorOf(req.send()), 0);
        return id;
    }
    // FetchRegion: the region's rectangles in band order.
    std::vector<Rect> Fetch(XWire &w, uint32_t region)
    {
        auto r = w.answer(w.request(xfixes_.major, 19).u32(region).send());
        std::vector<Rect> out;
        if (!r || !r->isReply()) {
            ADD_FAILURE() << "no FetchRegion reply";
            return out;
        }
        for (size_t off = 32; off + 8 <= r->bytes.size(); off += 8)
            out.push_back(
                {(int16_t)r->u16(off), (int16_t)r->u16(off + 2), r->u16(off + 4), r->u16(off + 6)});
        return out;
    }
    uint16_t Add(XWire &w, uint32_t drawable, uint32_t region)
    {
        return w.request(damage_.major, X_DamageAdd).u32(drawable).u32(region).send();
    }
    static std::vector<Rect> Areas(const std::vector<Notify> &n)
    {
        std::vector<Rect> out;
        for (const Notify &e : n)
            out.push_back(e.area);
        return out;
    }
    ExtInfo xfixes_;
};

// Subtract hands back in parts what it repaired (the damage inside repair),
// or all of it without a repair, and reports what is left.
TEST_P(DamageRegionTest, SubtractReturnsTheDamageInParts)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {10, 20, 100, 80}, true);
    uint32_t gc = Gc(*c_, win);
    uint32_t id = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, id, win, XDamageReportDeltaRectangles)), 0);
    const uint32_t parts = Region(*c_, {{1, 1, 1, 1}});
    // The whole window was damaged at creation: parts gets all of it.
    ASSERT_EQ(c_->errorOf(Subtract(*c_, id, 0, parts)), 0);
    EXPECT_EQ(Fetch(*c_, parts), (std::vector<Rect>{{0, 0, 100, 80}}));
    Notifies(*c_);

    // One box a request (a request's damage is the bounding box of what
    // it draws).
    for (Rect r : {Rect{5, 5, 10, 10}, Rect{50, 40, 20, 10}, Rect{90, 70, 20, 20}})
        Fill(*c_, win, gc, {r});
    EXPECT_EQ(Areas(Notifies(*c_)),
              (std::vector<Rect>{{5, 5, 10, 10}, {50, 40, 20, 10}, {90, 70, 10, 10}}));

    // A repair over the first box and half the second: parts is the damage
    // inside it, and the rest is reported again, in band order.
    const uint32_t repair = Region(*c_, {{0, 0, 60, 60}});
    ASSERT_EQ(c_->errorOf(Subtract(*c_, id, repair, parts)), 0);
    EXPECT_EQ(Fetch(*c_, parts), (std::vector<Rect>{{5, 5, 10, 10}, {50, 40, 10, 10}}));
    auto n = Notifies(*c_);
    EXPECT_EQ(Areas(n), (std::vector<Rect>{{60, 40, 10, 10}, {90, 70, 10, 10}}));
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].level, XDamageReportDeltaRectangles | 0x80);
    EXPECT_EQ(n[1].level, XDamageReportDeltaRectangles);
    // The repair region itself is unchanged.
    EXPECT_EQ(Fetch(*c_, repair), (std::vector<Rect>{{0, 0, 60, 60}}));

    // No repair: parts gets what is left, the damage is empty, no event.
    ASSERT_EQ(c_->errorOf(Subtract(*c_, id, 0, parts)), 0);
    EXPECT_EQ(Fetch(*c_, parts), (std::vector<Rect>{{60, 40, 10, 10}, {90, 70, 10, 10}}));
    EXPECT_TRUE(Notifies(*c_).empty());
    ASSERT_EQ(c_->errorOf(Subtract(*c_, id, 0, parts)), 0);
    EXPECT_TRUE(Fetch(*c_, parts).empty());
    // A repair that takes everything reports nothing.
    Fill(*c_, win, gc, {{5, 5, 10, 10}});
    Notifies(*c_);
    ASSERT_EQ(c_->errorOf(Subtract(*c_, id, repair, parts)), 0);
    EXPECT_EQ(Fetch(*c_, parts), (std::vector<Rect>{{5, 5, 10, 10}}));
    EXPECT_TRUE(Notifies(*c_).empty());
}

// NonEmpty: one event when damage appears, none while it stays, one again
// after a Subtract that leaves some and after one that empties it.
TEST_P(DamageRegionTest, NonEmptyOneEventPerSubtract)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {0, 0, 50, 50}, true);
    uint32_t gc = Gc(*c_, win);
    uint32_t id = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, id, win, XDamageReportNonEmpty)), 0);
    EXPECT_EQ(Notifies(*c_).size(), 1u);
    for (int i = 0; i < 3; i++)
        Fill(*c_, win, gc, {{i, i, 2, 2}});
    EXPECT_TRUE(Notifies(*c_).empty());

    const uint32_t repair = Region(*c_, {{0, 0, 50, 20}});
    ASSERT_EQ(c_->errorOf(Subtract(*c_, id, repair, 0)), 0);
    auto n = Notifies(*c_);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].area, (Rect{0, 0, 50, 50}));
    Fill(*c_, win, gc, {{30, 30, 2, 2}});
    EXPECT_TRUE(Notifies(*c_).empty());

    const uint32_t all = Region(*c_, {{0, 0, 50, 50}});
    ASSERT_EQ(c_->errorOf(Subtract(*c_, id, all, 0)), 0);
    EXPECT_TRUE(Notifies(*c_).empty());
    Fill(*c_, win, gc, {{40, 40, 2, 2}});
    EXPECT_EQ(Notifies(*c_).size(), 1u);
    Fill(*c_, win, gc, {{41, 41, 2, 2}});
    EXPECT_TRUE(Notifies(*c_).empty());
}

// Add from one client posts damage that another client's object on the
// same drawable reports, in the drawable's coordinates; the region stays
// as it was.
TEST_P(DamageRegionTest, AddIsReportedToOtherObjects)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {10, 20, 100, 80}, true);
    uint32_t pix = Pixmap(*c_, 40, 40);
    uint32_t onWin = c_->newId(), onPix = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, onWin, win, XDamageReportRawRectangles)), 0);
    ASSERT_EQ(c_->errorOf(Create(*c_, onPix, pix, XDamageReportRawRectangles)), 0);
    Notifies(*c_);

    auto other = Open();
    ASSERT_TRUE(other);
    Announce(*other);
    AnnounceXFixes(*other);
    const uint32_t region = Region(*other, {{3, 4, 5, 6}, {95, 75, 10, 10}});
    uint32_t own = other->newId();
    ASSERT_EQ(other->errorOf(Create(*other, own, win, XDamageReportBoundingBox)), 0);
    Notifies(*other);
    ASSERT_EQ(other->errorOf(Add(*other, win, region)), 0);
    // In the window's own coordinates, as the region gives it: what a
    // client adds is not clipped to the drawable.
    auto n = Notifies(*c_);
    EXPECT_EQ(Areas(n), (std::vector<Rect>{{3, 4, 5, 6}, {95, 75, 10, 10}}));
    for (const Notify &e : n) {
        EXPECT_EQ(e.damage, onWin);
        EXPECT_EQ(e.drawable, win);
    }
    EXPECT_EQ(Fetch(*other, region), (std::vector<Rect>{{3, 4, 5, 6}, {95, 75, 10, 10}}));

    ASSERT_EQ(other->errorOf(Add(*other, pix, region)), 0);
    n = Notifies(*c_);
    EXPECT_EQ(Areas(n), (std::vector<Rect>{{3, 4, 5, 6}, {95, 75, 10, 10}}));
    for (const Notify &e : n)
        EXPECT_EQ(e.damage, onPix);
    // Add of an unknown drawable.
    uint32_t value = 0;
    const uint32_t bogus = other->newId();
    EXPECT_EQ(other->errorOf(Add(*other, bogus, region), &value), BadDrawable);
    EXPECT_EQ(value, bogus);
    EXPECT_TRUE(Notifies(*c_).empty());
}

// A raw or delta report sends one event per box up to 256 boxes; a larger
// one (a grid added with Add, the remainder after a Subtract) goes out as
// one event with the bounding box, so one request's events stay bounded.
TEST_P(DamageRegionTest, LargeReportsMergeIntoTheirBoundingBox)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {0, 0, 1100, 100}, true);
    uint32_t raw = c_->newId(), delta = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, raw, win, XDamageReportRawRectangles)), 0);
    ASSERT_EQ(c_->errorOf(Create(*c_, delta, win, XDamageReportDeltaRectangles)), 0);
    auto dots = [](int n, int y) {
        std::vector<Rect> r;
        for (int i = 0; i < n; i++)
            r.push_back({4 * i, y, 2, 1});
        return r;
    };
    auto all = Region(*c_, {{0, 0, 1100, 100}});
    ASSERT_EQ(c_->errorOf(Subtract(*c_, delta, all, 0)), 0);
    Notifies(*c_);

    // 256 boxes: 256 events to each object, the last without the more bit.
    ASSERT_EQ(c_->errorOf(Add(*c_, win, Region(*c_, dots(256, 10)))), 0);
    auto n = Notifies(*c_);
    ASSERT_EQ(n.size(), 512u);
    for (uint32_t id : {raw, delta}) {
        std::vector<Notify> mine;
        for (const Notify &e : n)
            if (e.damage == id)
                mine.push_back(e);
        ASSERT_EQ(mine.size(), 256u);
        EXPECT_EQ(mine[255].area, (Rect{1020, 10, 2, 1}));
        EXPECT_EQ(mine[254].level & 0x80, 0x80);
        EXPECT_EQ(mine[255].level & 0x80, 0);
    }

    // 257 boxes: one event each, their bounding box.
    ASSERT_EQ(c_->errorOf(Add(*c_, win, Region(*c_, dots(257, 20)))), 0);
    n = Notifies(*c_);
    ASSERT_EQ(n.size(), 2u);
    for (const Notify &e : n) {
        EXPECT_EQ(e.area, (Rect{0, 20, 1026, 1}));
        EXPECT_EQ(e.level & 0x80, 0);
    }

    // Subtracting a little from the delta object reports the 513 boxes left
    // as one.
    ASSERT_EQ(c_->errorOf(Subtract(*c_, delta, Region(*c_, {{0, 0, 1, 1}}), 0)), 0);
    n = Notifies(*c_);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].damage, delta);
    EXPECT_EQ(n[0].area, (Rect{0, 10, 1026, 11}));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DamageRegionTest, ::testing::Values('l', 'B'),
                         [](const auto &info) { return info.param == 'l' ? "Lsb" : "Msb"; });

// Two screens joined, screen 1 the larger: a window at (700, 500) of
// 200x150 shows its top-left 100x100 on both screens and the rest on
// screen 1 only.
class DamageXineramaTest : public DamageRegionTest {
  protected:
    std::vector<std::string> ServerArgs() const override
    {
        return {"+xinerama", "-screen", "0", "800x600x24", "-screen", "1", "1024x768x24"};
    }
};

// Each drawing is reported once (not once per screen) with the drawn box;
// what only screen 1 shows is reported as the part no lower screen shows.
TEST_P(DamageXineramaTest, RawReportsEachDrawingOnceAcrossScreens)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {700, 500, 200, 150}, true);
    uint32_t gc = Gc(*c_, win);
    uint32_t id = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, id, win, XDamageReportRawRectangles)), 0);
    auto n = Notifies(*c_);
    // Screen 0's part, then what screen 1 adds.
    EXPECT_EQ(Areas(n),
              (std::vector<Rect>{{0, 0, 100, 100}, {100, 0, 100, 100}, {0, 100, 200, 50}}));
    for (const Notify &e : n) {
        EXPECT_EQ(e.geometry, (Rect{700, 500, 200, 150}));
        EXPECT_EQ(e.drawable, win);
        EXPECT_EQ(e.damage, id);
    }

    const struct {
        Rect fill;
        std::vector<Rect> areas;
    } cases[] = {
        {{10, 10, 20, 20}, {{10, 10, 20, 20}}},      // on both screens
        {{150, 120, 10, 10}, {{150, 120, 10, 10}}},  // on screen 1 only
        {{190, 140, 20, 20}, {{190, 140, 10, 10}}},  // clipped to the window
        // Across the edge of screen 0: its part, then the rest.
        {{90, 90, 20, 20}, {{90, 90, 10, 10}, {100, 90, 10, 10}, {90, 100, 20, 10}}},
    };
    for (const auto &c : cases) {
        Fill(*c_, win, gc, {c.fill});
        EXPECT_EQ(Areas(Notifies(*c_)), c.areas) << c.fill;
    }
}

// The root's geometry is the bounding box of all screens, and drawing on
// the root beyond screen 0 is reported.
TEST_P(DamageXineramaTest, RootGeometryIsEveryScreensBox)
{
    Announce(*c_);
    uint32_t id = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, id, c_->root(), XDamageReportNonEmpty)), 0);
    auto n = Notifies(*c_);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].geometry, (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(n[0].area, (Rect{0, 0, 1024, 768}));
    ASSERT_EQ(c_->errorOf(Destroy(*c_, id)), 0);

    uint32_t raw = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, raw, c_->root(), XDamageReportRawRectangles)), 0);
    Notifies(*c_);
    uint32_t gc = Gc(*c_, c_->root());
    // Subwindow mode IncludeInferiors is not needed: the root has no children here.
    Fill(*c_, c_->root(), gc, {{900, 700, 10, 10}});
    n = Notifies(*c_);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].area, (Rect{900, 700, 10, 10}));
    EXPECT_EQ(n[0].geometry, (Rect{0, 0, 1024, 768}));
}

// Subtract clips what is left to what any screen shows of the window, so
// damage that only screen 1 shows survives a repair elsewhere.
TEST_P(DamageXineramaTest, SubtractKeepsWhatOnlyScreenOneShows)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {700, 500, 200, 150}, true);
    uint32_t gc = Gc(*c_, win);
    uint32_t id = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, id, win, XDamageReportDeltaRectangles)), 0);
    const uint32_t parts = Region(*c_, {{1, 1, 1, 1}});
    ASSERT_EQ(c_->errorOf(Subtract(*c_, id, 0, parts)), 0);
    EXPECT_EQ(Fetch(*c_, parts), (std::vector<Rect>{{0, 0, 200, 150}}));
    Notifies(*c_);

    Fill(*c_, win, gc, {{10, 10, 10, 10}});
    Fill(*c_, win, gc, {{150, 120, 20, 20}});
    EXPECT_EQ(Areas(Notifies(*c_)), (std::vector<Rect>{{10, 10, 10, 10}, {150, 120, 20, 20}}));
    const uint32_t repair = Region(*c_, {{0, 0, 50, 50}});
    ASSERT_EQ(c_->errorOf(Subtract(*c_, id, repair, parts)), 0);
    EXPECT_EQ(Fetch(*c_, parts), (std::vector<Rect>{{10, 10, 10, 10}}));
    EXPECT_EQ(Areas(Notifies(*c_)), (std::vector<Rect>{{150, 120, 20, 20}}));
    ASSERT_EQ(c_->errorOf(Subtract(*c_, id, 0, parts)), 0);
    EXPECT_EQ(Fetch(*c_, parts), (std::vector<Rect>{{150, 120, 20, 20}}));
}

// Every screen's record goes with the object: by Destroy, by the window's
// destruction (a later Destroy is BadDamage), by the client's exit, and a
// failed Create leaves the id free. The sanitizers check that nothing leaks.
TEST_P(DamageXineramaTest, ObjectsGoOnEveryScreen)
{
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {700, 500, 200, 150}, true);
    uint32_t gc = Gc(*c_, win);
    uint32_t id = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, id, win, XDamageReportRawRectangles)), 0);
    ASSERT_EQ(c_->errorOf(Destroy(*c_, id)), 0);
    Notifies(*c_);
    Fill(*c_, win, gc, {{150, 120, 10, 10}});
    EXPECT_TRUE(Notifies(*c_).empty());
    EXPECT_EQ(c_->errorOf(Destroy(*c_, id)), damage_.error + BadDamage);

    // A failed Create (level 4, unknown drawable) keeps the id free.
    uint32_t value = 0;
    EXPECT_EQ(c_->errorOf(Create(*c_, id, win, 4), &value), BadValue);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(c_->errorOf(Create(*c_, id, win | 0xfff, 0), &value), BadDrawable);
    EXPECT_EQ(value, win | 0xfff);
    ASSERT_EQ(c_->errorOf(Create(*c_, id, win, XDamageReportRawRectangles)), 0);
    c_->request(X_DestroyWindow).u32(win).send();
    Notifies(*c_);
    EXPECT_EQ(c_->errorOf(Destroy(*c_, id)), damage_.error + BadDamage);

    // Another client's objects on a window of this one and on the root go
    // when it leaves; the window then draws as before.
    win = Window(*c_, c_->root(), {700, 500, 200, 150}, true);
    gc = Gc(*c_, win);
    {
        auto other = Open();
        ASSERT_TRUE(other);
        Announce(*other);
        ASSERT_EQ(other->errorOf(Create(*other, other->newId(), win, 0)), 0);
        ASSERT_EQ(other->errorOf(Create(*other, other->newId(), other->root(), 1)), 0);
    }
    uint32_t mine = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, mine, win, XDamageReportRawRectangles)), 0);
    Notifies(*c_);
    Fill(*c_, win, gc, {{150, 120, 10, 10}});
    EXPECT_EQ(Areas(Notifies(*c_)), (std::vector<Rect>{{150, 120, 10, 10}}));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DamageXineramaTest, ::testing::Values('l', 'B'),
                         [](const auto &info) { return info.param == 'l' ? "Lsb" : "Msb"; });

// After a reset the extension of the new generation answers and reports.
TEST_P(DamageExtTest, WorksAgainAfterAReset)
{
    Announce(*c_);
    ASSERT_EQ(c_->errorOf(Create(*c_, c_->newId(), c_->root(), 0)), 0);
    ASSERT_TRUE(server_.signal(SIGHUP));
    EXPECT_TRUE(server_.waitUntil([&] { return c_->errorOf(c_->syncRequest()) == -1; }));
    c_ = Open();
    ASSERT_TRUE(c_);
    damage_ = Query(*c_, DAMAGE_NAME);
    ASSERT_NE(damage_.major, 0);
    Announce(*c_);
    uint32_t win = Window(*c_, c_->root(), {0, 0, 8, 8}, true);
    uint32_t id = c_->newId();
    ASSERT_EQ(c_->errorOf(Create(*c_, id, win, XDamageReportBoundingBox)), 0);
    auto n = Notifies(*c_);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].damage, id);
    EXPECT_EQ(n[0].area, (Rect{0, 0, 8, 8}));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DamageExtTest, ::testing::Values('l', 'B'),
                         [](const auto &info) { return info.param == 'l' ? "Lsb" : "Msb"; });

}  // namespace
