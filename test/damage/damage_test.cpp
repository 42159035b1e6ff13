// The damage layer on a memory screen in one process: the report levels,
// the box each drawing operation reports on a window and on a pixmap,
// clipping to the GC and to each tracker's drawable, the order of reports
// around the drawing, trackers that go with their window or pixmap or
// destroy themselves while reporting, and the screen and GC wrapping.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../dix/wireclient.h"
#include "../fb/screen_fixture.h"
#include "gc.h"
#include "miext/damage/damagestr.h"

#define _FONTPROTO_H
#define private fpePrivate
extern "C" {
#include <X11/fonts/fontstruct.h>
}
#undef private

namespace {

using tarn::test::ScreenFixture;

using Boxes = std::vector<BoxRec>;

}  // namespace

bool operator==(const BoxRec &a, const BoxRec &b)
{
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

namespace {

Boxes BoxesOf(RegionPtr r)
{
    if (RegionNil(r))
        return {};
    return Boxes(RegionRects(r), RegionRects(r) + RegionNumRects(r));
}

// The region made of the given boxes, as a list of y-x banded boxes.
Boxes Banded(std::initializer_list<BoxRec> boxes)
{
    RegionRec want;
    RegionNull(&want);
    for (BoxRec b : boxes) {
        RegionRec one;
        RegionInit(&one, &b, 1);
        RegionUnion(&want, &want, &one);
        RegionUninit(&one);
    }
    Boxes out = BoxesOf(&want);
    RegionUninit(&want);
    return out;
}

std::string Show(const Boxes &boxes)
{
    std::string s;
    for (const BoxRec &b : boxes)
        s += "(" + std::to_string(b.x1) + "," + std::to_string(b.y1) + "," + std::to_string(b.x2) +
             "," + std::to_string(b.y2) + ")";
    return s.empty() ? "empty" : s;
}

// What a tracker heard: every report's region and, when a probe is set,
// what the probe saw at the time of the report.
struct Recorder {
    std::vector<Boxes> reports;
    std::vector<uint32_t> probed;
    std::function<uint32_t()> probe;
    int destroyed = 0;
    bool destroySelf = false;
    std::vector<std::string> *log = nullptr;
    std::string name;

    static void Report(DamagePtr pDamage, RegionPtr pRegion, void *closure)
    {
        auto *self = static_cast<Recorder *>(closure);
        self->reports.push_back(BoxesOf(pRegion));
        if (self->probe)
            self->probed.push_back(self->probe());
        if (self->log)
            self->log->push_back(self->name);
        if (self->destroySelf)
            DamageDestroy(pDamage);
    }
    static void Destroy(DamagePtr, void *closure) { static_cast<Recorder *>(closure)->destroyed++; }
};

// The operations the layer saved in a GC (what it calls through).
DamageGCPrivPtr SavedTables(GCPtr gc)
{
    return static_cast<DamageGCPrivPtr>(
        dixGetPrivateAddr(&gc->devPrivates, &damageGCPrivateKeyRec));
}

class DamageTest : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_EQ(AddFbScreen({.width = 200,
                               .height = 120,
                               .depth = 24,
                               .afterInit = [](ScreenPtr s) -> bool { return DamageSetup(s); }}),
                  0);
        CreateResources();
        screen = screenInfo.screens[0];
        root = screen->root;
        clientRec = ClientRec{};
        clientRec.index = 1;
        clientRec.clientAsMask = (Mask)1 << CLIENTOFFSET;
        clients[1] = &clientRec;
        ASSERT_TRUE(InitClientResources(clients[1]));
        currentMaxClients = 2;
    }
    void TearDown() override
    {
        DropTrackers();
        for (GCPtr gc : gcs)
            FreeScratchGC(gc);
        for (PixmapPtr p : pixmaps)
            screen->DestroyPixmap(p);
        FreeClientResources(clients[1]);
        clients[1] = nullptr;
        ScreenFixture::TearDown();
    }

    WindowPtr Window(WindowPtr parent, int x, int y, int w, int h, bool map = true, int bw = 0)
    {
        XID id = ((XID)1 << CLIENTOFFSET) | (XID)++nextId;
        int error = -1;
        WindowPtr pWin = CreateWindow(id, parent, x, y, (unsigned)w, (unsigned)h, (unsigned)bw,
                                      InputOutput, 0, nullptr, 0, clients[1], 0, &error);
        EXPECT_EQ(error, Success);
        if (pWin) {
            EXPECT_TRUE(AddResource(id, RESTYPE_WINDOW, pWin));
            if (map)
                MapWindow(pWin, clients[1]);
        }
        return pWin;
    }

    PixmapPtr Pixmap(int w, int h, int depth = 24)
    {
        PixmapPtr p = screen->CreatePixmap(screen, w, h, depth, 0);
        EXPECT_NE(p, nullptr);
        pixmaps.push_back(p);
        return p;
    }

    GCPtr Gc(DrawablePtr d, const std::vector<std::pair<BITS32, CARD32>> &values = {})
    {
        GCPtr gc = CreateScratchGC(screen, d->depth);
        EXPECT_NE(gc, nullptr);
        gcs.push_back(gc);
        for (auto [mask, value] : values) {
            ChangeGCVal v;
            v.val = value;
            EXPECT_EQ(ChangeGC(nullptr, gc, mask, &v), Success);
        }
        ValidateGC(d, gc);
        return gc;
    }

    DamagePtr Track(DrawablePtr d, Recorder &rec, DamageReportLevel level = DamageReportRawRegion,
                    bool after = false, bool internal = false)
    {
        DamagePtr damage =
            DamageCreate(Recorder::Report, Recorder::Destroy, level, internal, screen, &rec);
        EXPECT_NE(damage, nullptr);
        DamageSetReportAfterOp(damage, after);
        DamageRegister(d, damage);
        trackers.push_back(damage);
        return damage;
    }

    // Destroys the trackers made so far, without calling back recorders
    // that may be gone.
    void DropTrackers()
    {
        for (DamagePtr d : trackers) {
            if (d) {
                d->damageDestroy = nullptr;
                DamageDestroy(d);
            }
        }
        trackers.clear();
    }

    // Forgets a tracker the layer destroyed itself.
    void Gone(DamagePtr damage)
    {
        for (DamagePtr &d : trackers)
            if (d == damage)
                d = nullptr;
    }

    static uint32_t Pixel(PixmapPtr p, int x, int y)
    {
        return static_cast<uint32_t *>(p->devPrivate.ptr)[y * (p->devKind / 4) + x];
    }

    static void Fill(DrawablePtr d, GCPtr gc, std::initializer_list<xRectangle> rects)
    {
        std::vector<xRectangle> r(rects);
        gc->ops->PolyFillRect(d, gc, (int)r.size(), r.data());
    }

    ScreenPtr screen = nullptr;
    WindowPtr root = nullptr;
    ClientRec clientRec{};
    int nextId = 0;
    std::vector<DamagePtr> trackers;
    std::vector<GCPtr> gcs;
    std::vector<PixmapPtr> pixmaps;
};

// ---- report levels --------------------------------------------------------------------

TEST_F(DamageTest, ReportLevelsReportWhatTheyPromise)
{
    PixmapPtr p = Pixmap(100, 100);
    GCPtr gc = Gc(&p->drawable);
    Recorder raw, delta, bbox, nonEmpty, none;
    DamagePtr dRaw = Track(&p->drawable, raw, DamageReportRawRegion);
    DamagePtr dDelta = Track(&p->drawable, delta, DamageReportDeltaRegion);
    DamagePtr dBox = Track(&p->drawable, bbox, DamageReportBoundingBox);
    DamagePtr dNonEmpty = Track(&p->drawable, nonEmpty, DamageReportNonEmpty);
    DamagePtr dNone = Track(&p->drawable, none, DamageReportNone);

    const BoxRec a{10, 10, 30, 30}, b{20, 20, 40, 40}, inner{12, 12, 18, 18};
    Fill(&p->drawable, gc, {{10, 10, 20, 20}});
    Fill(&p->drawable, gc, {{20, 20, 20, 20}});
    Fill(&p->drawable, gc, {{12, 12, 6, 6}});

    EXPECT_EQ(raw.reports, (std::vector<Boxes>{{a}, {b}, {inner}}));
    EXPECT_EQ(delta.reports,
              (std::vector<Boxes>{{a}, Banded({{30, 20, 40, 30}, {20, 30, 40, 40}})}));
    EXPECT_EQ(bbox.reports, (std::vector<Boxes>{{a}, Banded({a, b})}));
    EXPECT_EQ(nonEmpty.reports, (std::vector<Boxes>{{a}}));
    EXPECT_TRUE(none.reports.empty());
    for (DamagePtr d : {dRaw, dDelta, dBox, dNonEmpty, dNone})
        EXPECT_EQ(BoxesOf(DamageRegion(d)), Banded({a, b}));

    // A non-empty tracker reports again once its damage is emptied or
    // subtracted away.
    DamageEmpty(dNonEmpty);
    Fill(&p->drawable, gc, {{0, 0, 5, 5}});
    ASSERT_EQ(nonEmpty.reports.size(), 2u);
    RegionRec all;
    BoxRec allBox{0, 0, 100, 100};
    RegionInit(&all, &allBox, 1);
    EXPECT_FALSE(DamageSubtract(dNonEmpty, &all));
    RegionUninit(&all);
    Fill(&p->drawable, gc, {{1, 1, 2, 2}});
    EXPECT_EQ(nonEmpty.reports.size(), 3u);
}

TEST_F(DamageTest, ReportAfterTrackersHearTheUnionWhenTheOperationEnds)
{
    PixmapPtr p = Pixmap(100, 100);
    GCPtr gc = Gc(&p->drawable);
    Recorder before, after;
    Track(&p->drawable, before);
    Track(&p->drawable, after, DamageReportRawRegion, true);

    // An outline appends its four edges separately.
    xRectangle r{10, 10, 20, 10};
    gc->ops->PolyRectangle(&p->drawable, gc, 1, &r);
    EXPECT_EQ(before.reports.size(), 4u);
    ASSERT_EQ(after.reports.size(), 1u);
    EXPECT_EQ(after.reports[0],
              Banded({{10, 10, 31, 11}, {10, 11, 11, 20}, {30, 11, 31, 20}, {10, 20, 31, 21}}));
}

TEST_F(DamageTest, BeforeReportsSeeOldPixelsAndAfterReportsSeeNewOnes)
{
    PixmapPtr p = Pixmap(40, 40);
    GCPtr clear = Gc(&p->drawable, {{GCForeground, 0}});
    Fill(&p->drawable, clear, {{0, 0, 40, 40}});
    GCPtr gc = Gc(&p->drawable, {{GCForeground, 0x123456}});
    std::vector<std::string> order;
    Recorder before, after;
    before.probe = after.probe = [p] { return Pixel(p, 5, 5); };
    before.log = after.log = &order;
    before.name = "before";
    after.name = "after";
    Track(&p->drawable, after, DamageReportRawRegion, true);
    Track(&p->drawable, before);

    Fill(&p->drawable, gc, {{0, 0, 10, 10}});
    EXPECT_EQ(order, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(before.probed, std::vector<uint32_t>{0u});
    EXPECT_EQ(after.probed, std::vector<uint32_t>{0x123456u});
}

TEST_F(DamageTest, TrackerDestroyedInItsOwnReportLeavesTheOthersReporting)
{
    WindowPtr w = Window(root, 10, 10, 50, 50);
    GCPtr gc = Gc(&w->drawable);
    for (bool after : {false, true}) {
        SCOPED_TRACE(after ? "report after" : "report before");
        Recorder self, other1, other2;
        self.destroySelf = true;
        Track(&w->drawable, other1, DamageReportRawRegion, after);
        DamagePtr d = Track(&w->drawable, self, DamageReportRawRegion, after);
        Track(&w->drawable, other2, DamageReportRawRegion, after);
        Fill(&w->drawable, gc, {{0, 0, 5, 5}});
        Gone(d);
        EXPECT_EQ(self.reports.size(), 1u);
        EXPECT_EQ(self.destroyed, 1);
        Fill(&w->drawable, gc, {{0, 0, 5, 5}});
        EXPECT_EQ(self.reports.size(), 1u);
        EXPECT_EQ(other1.reports.size(), 2u);
        EXPECT_EQ(other2.reports.size(), 2u);
        DropTrackers();
    }
}

// ---- the box of each drawing operation --------------------------------------------------

// One drawing operation, drawn by a GC set up with `values`, and the boxes
// (drawable coordinates, before any drawable clipping) it must report.
struct OpCase {
    const char *name;
    std::vector<std::pair<BITS32, CARD32>> values;
    std::function<void(DrawablePtr, GCPtr, DrawablePtr)> draw;  // (dst, gc, a source)
    Boxes expected;
};

const std::vector<OpCase> &OpCases()
{
    static const std::vector<OpCase> cases = {
        {"PolyFillRect of two rectangles",
         {},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             xRectangle r[2] = {{5, 6, 10, 4}, {20, 2, 3, 30}};
             gc->ops->PolyFillRect(d, gc, 2, r);
         },
         {{5, 2, 23, 32}}},
        {"PolyPoint relative to the previous point",
         {},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             DDXPointRec pts[3] = {{10, 10}, {5, -3}, {-8, 20}};
             gc->ops->PolyPoint(d, gc, CoordModePrevious, 3, pts);
         },
         {{7, 7, 16, 28}}},
        {"PolyPoint absolute",
         {},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             DDXPointRec pts[2] = {{10, 10}, {5, 20}};
             gc->ops->PolyPoint(d, gc, CoordModeOrigin, 2, pts);
         },
         {{5, 10, 11, 21}}},
        {"thin Polylines: one pixel right and below",
         {},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             DDXPointRec pts[3] = {{10, 10}, {30, 15}, {20, 25}};
             gc->ops->Polylines(d, gc, CoordModeOrigin, 3, pts);
         },
         {{10, 10, 31, 26}}},
        {"wide Polylines with miter joins: six widths",
         {{GCLineWidth, 3}},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             DDXPointRec pts[2] = {{30, 30}, {40, 35}};
             gc->ops->Polylines(d, gc, CoordModeOrigin, 2, pts);
         },
         {{12, 12, 59, 54}}},
        {"wide Polylines, round joins, projecting caps: one width",
         {{GCLineWidth, 4}, {GCJoinStyle, JoinRound}, {GCCapStyle, CapProjecting}},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             DDXPointRec pts[2] = {{30, 30}, {10, 5}};  // relative
             gc->ops->Polylines(d, gc, CoordModePrevious, 2, pts);
         },
         {{26, 26, 45, 40}}},
        {"wide Polylines, bevel joins, butt caps: half a width",
         {{GCLineWidth, 5}, {GCJoinStyle, JoinBevel}},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             DDXPointRec pts[2] = {{30, 30}, {40, 35}};
             gc->ops->Polylines(d, gc, CoordModeOrigin, 2, pts);
         },
         {{28, 28, 43, 38}}},
        {"Polylines of one point: half a width even with miter joins",
         {{GCLineWidth, 5}},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             DDXPointRec pt{30, 30};
             gc->ops->Polylines(d, gc, CoordModeOrigin, 1, &pt);
         },
         {{28, 28, 33, 33}}},
        {"PolySegment with butt caps",
         {{GCLineWidth, 4}},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             xSegment s[2] = {{20, 30, 10, 25}, {40, 22, 35, 50}};
             gc->ops->PolySegment(d, gc, 2, s);
         },
         {{8, 20, 43, 53}}},
        {"PolySegment with projecting caps",
         {{GCLineWidth, 4}, {GCCapStyle, CapProjecting}},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             xSegment s{20, 30, 10, 25};
             gc->ops->PolySegment(d, gc, 1, &s);
         },
         {{6, 21, 25, 35}}},
        {"thin PolyRectangle: the four edges, far ones included",
         {},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             xRectangle r{10, 10, 20, 10};
             gc->ops->PolyRectangle(d, gc, 1, &r);
         },
         {{10, 10, 31, 11}, {10, 11, 11, 20}, {30, 11, 31, 20}, {10, 20, 31, 21}}},
        {"wide PolyRectangle",
         {{GCLineWidth, 3}},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             xRectangle r{10, 10, 20, 10};
             gc->ops->PolyRectangle(d, gc, 1, &r);
         },
         {{9, 9, 32, 12}, {9, 12, 12, 19}, {29, 12, 32, 19}, {9, 19, 32, 22}}},
        {"PolyArc widened by half a width, then one pixel",
         {{GCLineWidth, 4}},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             xArc a[2] = {{10, 10, 20, 10, 0, 90 * 64}, {25, 15, 10, 30, 0, 360 * 64}};
             gc->ops->PolyArc(d, gc, 2, a);
         },
         {{8, 8, 38, 48}}},
        {"PolyFillArc",
         {},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             xArc a[2] = {{10, 10, 20, 10, 0, 90 * 64}, {25, 15, 10, 30, 0, 360 * 64}};
             gc->ops->PolyFillArc(d, gc, 2, a);
         },
         {{10, 10, 35, 45}}},
        {"FillPolygon relative to the previous point",
         {},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             DDXPointRec pts[3] = {{10, 10}, {20, 0}, {-5, 15}};
             gc->ops->FillPolygon(d, gc, Complex, CoordModePrevious, 3, pts);
         },
         {{10, 10, 31, 26}}},
        {"PutImage",
         {},
         [](DrawablePtr d, GCPtr gc, DrawablePtr) {
             std::vector<uint32_t> bits(12 * 7, 0xabcdef);
             gc->ops->PutImage(d, gc, 24, 3, 4, 12, 7, 0, ZPixmap,
                               reinterpret_cast<char *>(bits.data()));
         },
         {{3, 4, 15, 11}}},
        {"CopyArea: the destination rectangle",
         {},
         [](DrawablePtr d, GCPtr gc, DrawablePtr src) {
             RegionPtr r = gc->ops->CopyArea(src, d, gc, 0, 0, 9, 8, 30, 31);
             if (r)
                 RegionDestroy(r);
         },
         {{30, 31, 39, 39}}},
        {"CopyPlane: the destination rectangle",
         {},
         [](DrawablePtr d, GCPtr gc, DrawablePtr src) {
             RegionPtr r = gc->ops->CopyPlane(src, d, gc, 1, 1, 6, 5, 20, 21, 1);
             if (r)
                 RegionDestroy(r);
         },
         {{20, 21, 26, 26}}},
    };
    return cases;
}

// Screen-relative spans and pushed bitmaps for a GC whose operations
// translate (this renderer's), drawable-relative otherwise.
TEST_F(DamageTest, EveryDrawingOperationReportsItsBoxOnWindowsAndPixmaps)
{
    PixmapPtr src = Pixmap(40, 40);
    for (bool onWindow : {true, false}) {
        for (const OpCase &c : OpCases()) {
            SCOPED_TRACE(std::string(c.name) + (onWindow ? " on a window" : " on a pixmap"));
            DrawablePtr d =
                onWindow ? &Window(root, 40, 30, 80, 70)->drawable : &Pixmap(80, 70)->drawable;
            GCPtr gc = Gc(d, c.values);
            Recorder rec, after;
            Track(d, rec);
            Track(d, after, DamageReportRawRegion, true);
            c.draw(d, gc, &src->drawable);
            std::vector<Boxes> want;
            for (const BoxRec &b : c.expected)
                want.push_back({b});
            EXPECT_EQ(rec.reports, want);
            ASSERT_EQ(after.reports.size(), 1u);
            std::vector<BoxRec> all(c.expected);
            RegionRec u;
            RegionNull(&u);
            for (BoxRec b : all) {
                RegionRec one;
                RegionInit(&one, &b, 1);
                RegionUnion(&u, &u, &one);
                RegionUninit(&one);
            }
            EXPECT_EQ(after.reports[0], BoxesOf(&u)) << Show(after.reports[0]);
            RegionUninit(&u);
            DropTrackers();
        }
    }
}

TEST_F(DamageTest, SpansAndPushedBitmapsAreInScreenCoordinatesWhenTheGCTranslates)
{
    WindowPtr w = Window(root, 40, 30, 80, 70);
    GCPtr gc = Gc(&w->drawable);
    ASSERT_TRUE(gc->miTranslate);
    Recorder rec;
    Track(&w->drawable, rec);

    DDXPointRec pts[3] = {{45, 35}, {50, 40}, {42, 37}};
    int widths[3] = {10, 2, 4};
    gc->ops->FillSpans(&w->drawable, gc, 3, pts, widths, FALSE);
    std::vector<uint32_t> bits(16, 0x111111);
    gc->ops->SetSpans(&w->drawable, gc, reinterpret_cast<char *>(bits.data()), pts, widths, 3,
                      FALSE);
    PixmapPtr bitmap = Pixmap(8, 8, 1);
    gc->ops->PushPixels(gc, bitmap, &w->drawable, 6, 5, 50, 60);
    // In window coordinates: spans (42..55, 35..41) less the origin.
    EXPECT_EQ(rec.reports,
              (std::vector<Boxes>{{{2, 5, 15, 11}}, {{2, 5, 15, 11}}, {{10, 30, 16, 35}}}));

    // Without translation the coordinates are the window's own.
    gc->miTranslate = 0;
    rec.reports.clear();
    gc->ops->PushPixels(gc, bitmap, &w->drawable, 6, 5, 10, 20);
    EXPECT_EQ(rec.reports, (std::vector<Boxes>{{{10, 20, 16, 25}}}));
    gc->miTranslate = 1;
}

TEST_F(DamageTest, EmptyRequestsAppendNothingButStillDraw)
{
    PixmapPtr p = Pixmap(40, 40);
    GCPtr gc = Gc(&p->drawable);
    Recorder rec;
    Track(&p->drawable, rec);
    gc->ops->PolyFillRect(&p->drawable, gc, 0, nullptr);
    gc->ops->PolyPoint(&p->drawable, gc, CoordModeOrigin, 0, nullptr);
    DDXPointRec two[2] = {{1, 1}, {5, 5}};
    gc->ops->FillPolygon(&p->drawable, gc, Complex, CoordModeOrigin, 2, two);
    gc->ops->PolyArc(&p->drawable, gc, 0, nullptr);
    EXPECT_TRUE(rec.reports.empty());
    EXPECT_EQ(gc->ops, &damageGCOps);
}

// ---- clipping -----------------------------------------------------------------------

TEST_F(DamageTest, DrawingIsClippedToTheDrawableTheGCAndEachTracker)
{
    WindowPtr w = Window(root, 40, 30, 80, 70);
    PixmapPtr p = Pixmap(30, 20);
    for (DrawablePtr d : {&w->drawable, &p->drawable}) {
        SCOPED_TRACE(d->type == DRAWABLE_WINDOW ? "window" : "pixmap");
        GCPtr gc = Gc(d);
        Recorder rec;
        DamagePtr t = Track(d, rec);
        // Across the far edges: cut to the drawable.
        Fill(d, gc, {{-5, 10, 300, 4}});
        // Wholly outside: nothing.
        Fill(d, gc, {{-50, -50, 10, 10}});
        Fill(d, gc, {{150, 150, 3, 3}});
        BoxRec edge{0, 10, (short)d->width, 14};
        EXPECT_EQ(rec.reports, (std::vector<Boxes>{{edge}}));

        // Outside the GC's clip rectangles: nothing; across them: the
        // part inside the clip's extents.
        xRectangle clip{2, 2, 5, 5};
        ASSERT_EQ(SetClipRects(gc, 1, 1, 1, &clip, Unsorted), Success);
        ValidateGC(d, gc);
        rec.reports.clear();
        Fill(d, gc, {{10, 10, 5, 5}});
        EXPECT_TRUE(rec.reports.empty());
        Fill(d, gc, {{0, 0, 5, 5}});
        EXPECT_EQ(rec.reports, (std::vector<Boxes>{{{3, 3, 5, 5}}}));
        DamageDestroy(t);
        Gone(t);
    }
}

TEST_F(DamageTest, CoordinatesBeyondSixteenBitsStillReportTheDrawnPart)
{
    PixmapPtr p = Pixmap(50, 50);
    GCPtr gc = Gc(&p->drawable, {{GCForeground, 0x00ff00}});
    Recorder rec;
    Track(&p->drawable, rec);
    Fill(&p->drawable, gc, {{-5000, 10, 40000, 5}});
    EXPECT_EQ(rec.reports, (std::vector<Boxes>{{{0, 10, 50, 15}}}));
    EXPECT_EQ(Pixel(p, 49, 12), 0x00ff00u);
}

TEST_F(DamageTest, AWindowHiddenByASiblingDrawsWithoutDamage)
{
    WindowPtr low = Window(root, 10, 10, 30, 30);
    Window(root, 0, 0, 100, 100);  // covers it
    GCPtr gc = Gc(&low->drawable);
    ASSERT_TRUE(RegionNil(gc->pCompositeClip));
    Recorder rec;
    Track(&low->drawable, rec);
    Fill(&low->drawable, gc, {{0, 0, 30, 30}});
    EXPECT_TRUE(rec.reports.empty());
}

TEST_F(DamageTest, TrackersOfOtherWindowsHearOnlyTheirOwnPart)
{
    WindowPtr parent = Window(root, 20, 20, 100, 80);
    WindowPtr child = Window(parent, 10, 10, 30, 20);
    WindowPtr apart = Window(root, 150, 0, 40, 40);
    Recorder onParent, onChild, onApart, onRootPixmap;
    Track(&parent->drawable, onParent);
    Track(&child->drawable, onChild);
    Track(&apart->drawable, onApart);
    Track(&screen->GetScreenPixmap(screen)->drawable, onRootPixmap);

    // Drawing on the child reaches the parent's tracker (its border clip
    // holds the child) and the screen pixmap's, in their coordinates.
    GCPtr gc = Gc(&child->drawable);
    Fill(&child->drawable, gc, {{5, 5, 10, 10}});
    EXPECT_EQ(onChild.reports, (std::vector<Boxes>{{{5, 5, 15, 15}}}));
    EXPECT_EQ(onParent.reports, (std::vector<Boxes>{{{15, 15, 25, 25}}}));
    EXPECT_EQ(onRootPixmap.reports, (std::vector<Boxes>{{{35, 35, 45, 45}}}));
    EXPECT_TRUE(onApart.reports.empty());

    // Drawing on the parent over the child: ClipByChildren keeps it off
    // the child; IncludeInferiors reaches it.
    onChild.reports.clear();
    onParent.reports.clear();
    GCPtr byChildren = Gc(&parent->drawable);
    Fill(&parent->drawable, byChildren, {{0, 0, 20, 20}});
    EXPECT_TRUE(onChild.reports.empty());
    ASSERT_EQ(onParent.reports.size(), 1u);
    EXPECT_EQ(onParent.reports[0], Banded({{0, 0, 20, 10}, {0, 10, 10, 20}}));
    GCPtr inferiors = Gc(&parent->drawable, {{GCSubwindowMode, IncludeInferiors}});
    Fill(&parent->drawable, inferiors, {{0, 0, 20, 20}});
    EXPECT_EQ(onChild.reports, (std::vector<Boxes>{{{0, 0, 10, 10}}}));
}

TEST_F(DamageTest, ReportAfterTrackersOfWindowsNotReachedHearNothing)
{
    WindowPtr a = Window(root, 0, 0, 30, 30);
    WindowPtr b = Window(root, 100, 0, 30, 30);
    Recorder onA, onB;
    Track(&a->drawable, onA, DamageReportRawRegion, true);
    Track(&b->drawable, onB, DamageReportRawRegion, true);
    GCPtr gc = Gc(&a->drawable);
    Fill(&a->drawable, gc, {{0, 0, 5, 5}});
    EXPECT_EQ(onA.reports, (std::vector<Boxes>{{{0, 0, 5, 5}}}));
    EXPECT_TRUE(onB.reports.empty());
}

TEST_F(DamageTest, UnrealizedWindowsAndInternalDrawingAreSkipped)
{
    WindowPtr hidden = Window(root, 10, 10, 30, 30, false);
    WindowPtr shown = Window(root, 60, 10, 30, 30);
    Recorder onHidden, outside, inside;
    Track(&hidden->drawable, onHidden);
    Track(&shown->drawable, outside);
    Track(&shown->drawable, inside, DamageReportRawRegion, false, true);
    GCPtr rootGc = Gc(&root->drawable, {{GCSubwindowMode, IncludeInferiors}});
    Fill(&root->drawable, rootGc, {{0, 0, 200, 50}});
    EXPECT_TRUE(onHidden.reports.empty());
    EXPECT_EQ(outside.reports.size(), 1u);
    EXPECT_EQ(inside.reports.size(), 1u);

    DamageDrawInternal(screen, TRUE);
    DamageDrawInternal(screen, TRUE);
    DamageDrawInternal(screen, FALSE);
    Fill(&root->drawable, rootGc, {{0, 0, 200, 50}});
    DamageDrawInternal(screen, FALSE);
    EXPECT_EQ(outside.reports.size(), 1u);
    EXPECT_EQ(inside.reports.size(), 2u);
    Fill(&root->drawable, rootGc, {{0, 0, 200, 50}});
    EXPECT_EQ(outside.reports.size(), 2u);
}

// ---- text, through a recording operation ------------------------------------------------

// A font whose every character has the same metrics.
struct FakeFont {
    FontRec font{};
    CharInfoRec glyph{};
    std::vector<CharInfoPtr> *given = nullptr;

    FakeFont(int ascent, int descent)
    {
        font.info.fontAscent = (short)ascent;
        font.info.fontDescent = (short)descent;
        font.info.lastRow = 0;
        font.get_glyphs = GetGlyphs;
        font.fontPrivate = this;
        glyph.metrics.leftSideBearing = 1;
        glyph.metrics.rightSideBearing = 5;
        glyph.metrics.characterWidth = 7;
        glyph.metrics.ascent = 4;
        glyph.metrics.descent = 1;
    }
    static int GetGlyphs(FontPtr pFont, unsigned long count, unsigned char *, FontEncoding,
                         unsigned long *n, CharInfoPtr *out)
    {
        auto *self = static_cast<FakeFont *>(pFont->fontPrivate);
        for (unsigned long i = 0; i < count; i++)
            out[i] = &self->glyph;
        *n = count;
        return Successful;
    }
};

// Wrapped operations that record that they ran, and when.
struct Fake {
    static inline std::vector<std::string> *log = nullptr;
    static int PolyText8(DrawablePtr, GCPtr, int x, int, int count, char *)
    {
        log->push_back("draw");
        return x + 7 * count;
    }
    static int PolyText16(DrawablePtr, GCPtr, int x, int, int count, unsigned short *)
    {
        log->push_back("draw");
        return x + 7 * count;
    }
    static void ImageText8(DrawablePtr, GCPtr, int, int, int, char *) { log->push_back("draw"); }
    static void ImageText16(DrawablePtr, GCPtr, int, int, int, unsigned short *)
    {
        log->push_back("draw");
    }
    static void GlyphBlt(DrawablePtr, GCPtr, int, int, unsigned int, CharInfoPtr *, void *)
    {
        log->push_back("draw");
    }
};

TEST_F(DamageTest, TextReportsTheInkBoxAndImageTextTheFontHeightAroundTheDrawing)
{
    WindowPtr w = Window(root, 40, 30, 80, 70);
    GCPtr gc = Gc(&w->drawable);
    FakeFont font(10, 3);
    gc->font = &font.font;

    GCOps fake = *SavedTables(gc)->ops;
    std::vector<std::string> order;
    Fake::log = &order;
    fake.PolyText8 = Fake::PolyText8;
    fake.PolyText16 = Fake::PolyText16;
    fake.ImageText8 = Fake::ImageText8;
    fake.ImageText16 = Fake::ImageText16;
    fake.ImageGlyphBlt = Fake::GlyphBlt;
    fake.PolyGlyphBlt = Fake::GlyphBlt;
    SavedTables(gc)->ops = &fake;

    Recorder before, after;
    before.log = after.log = &order;
    before.name = "before";
    after.name = "after";
    Track(&w->drawable, before);
    Track(&w->drawable, after, DamageReportRawRegion, true);

    // Three glyphs at (20, 30): ink from x + 1 to x + 14 + 5, ascent 4,
    // descent 1; image text from x to x + 21, the font's 10 above and 3
    // below.
    char text8[3] = {'a', 'b', 'c'};
    unsigned short text16[3] = {1, 2, 3};
    CharInfoPtr glyphs[3] = {&font.glyph, &font.glyph, &font.glyph};
    const BoxRec ink{21, 26, 39, 31}, image{20, 20, 41, 33};
    struct {
        const char *name;
        std::function<void()> draw;
        BoxRec box;
    } cases[] = {
        {"PolyText8",
         [&] { EXPECT_EQ(gc->ops->PolyText8(&w->drawable, gc, 20, 30, 3, text8), 41); }, ink},
        {"PolyText16",
         [&] { EXPECT_EQ(gc->ops->PolyText16(&w->drawable, gc, 20, 30, 3, text16), 41); }, ink},
        {"ImageText8", [&] { gc->ops->ImageText8(&w->drawable, gc, 20, 30, 3, text8); }, image},
        {"ImageText16", [&] { gc->ops->ImageText16(&w->drawable, gc, 20, 30, 3, text16); }, image},
        {"PolyGlyphBlt",
         [&] { gc->ops->PolyGlyphBlt(&w->drawable, gc, 20, 30, 3, glyphs, nullptr); }, ink},
        {"ImageGlyphBlt",
         [&] { gc->ops->ImageGlyphBlt(&w->drawable, gc, 20, 30, 3, glyphs, nullptr); }, image},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        order.clear();
        before.reports.clear();
        after.reports.clear();
        c.draw();
        EXPECT_EQ(order, (std::vector<std::string>{"before", "draw", "after"}));
        EXPECT_EQ(before.reports, (std::vector<Boxes>{{c.box}}));
        EXPECT_EQ(after.reports, (std::vector<Boxes>{{c.box}}));
        EXPECT_EQ(gc->ops, &damageGCOps);
    }
    SavedTables(gc)->ops = &fbGCOps;
    gc->font = nullptr;
    Fake::log = nullptr;
}

// ---- window copies ------------------------------------------------------------------

TEST_F(DamageTest, CopyWindowReportsWhereThePixelsLandUnclipped)
{
    WindowPtr w = Window(root, 30, 20, 60, 50);
    Recorder before, after;
    std::vector<std::string> order;
    before.log = after.log = &order;
    before.name = "before";
    after.name = "after";
    Track(&w->drawable, before);
    Track(&w->drawable, after, DamageReportRawRegion, true);

    // The window came from (20, 10): its old visible area moved by (10, 10).
    BoxRec old{20, 10, 60, 40};
    RegionRec src;
    RegionInit(&src, &old, 1);
    screen->CopyWindow(w, DDXPointRec{20, 10}, &src);
    RegionUninit(&src);
    EXPECT_EQ(before.reports, (std::vector<Boxes>{{{0, 0, 40, 30}}}));
    EXPECT_EQ(after.reports, before.reports);
    EXPECT_EQ(order, (std::vector<std::string>{"before", "after"}));
}

// ---- drawing requests ---------------------------------------------------------------

// A request of struct Req followed by extra bytes, with its length set.
template <class Req>
std::vector<uint8_t> Request(Req req, uint8_t opcode, const void *extra = nullptr, size_t n = 0)
{
    req.reqType = opcode;
    size_t total = (sizeof(Req) + n + 3) / 4 * 4;
    req.length = (CARD16)(total / 4);
    std::vector<uint8_t> bytes(total, 0);
    memcpy(bytes.data(), &req, sizeof(Req));
    if (n)
        memcpy(bytes.data() + sizeof(Req), extra, n);
    return bytes;
}

TEST_F(DamageTest, DrawingRequestsReportTheirBoxesOnWindowsAndPixmaps)
{
    tarn::test::WireClient wire;
    ClientPtr client = wire.client();
    PixmapPtr src = Pixmap(40, 40);
    XID srcId = FakeClientID(1);
    ASSERT_TRUE(AddResource(srcId, RESTYPE_PIXMAP, src));
    src->refcnt++;
    XID nextXid = ((XID)1 << CLIENTOFFSET) | 0x1000;

    auto run = [&](std::vector<uint8_t> bytes) {
        wire.SetRequest(bytes);
        int (*proc)(ClientPtr) = nullptr;
        switch (bytes[0]) {
        case X_CreateGC:
            proc = ProcCreateGC;
            break;
        case X_CopyArea:
            proc = ProcCopyArea;
            break;
        case X_CopyPlane:
            proc = ProcCopyPlane;
            break;
        case X_PolyPoint:
            proc = ProcPolyPoint;
            break;
        case X_PolyLine:
            proc = ProcPolyLine;
            break;
        case X_PolySegment:
            proc = ProcPolySegment;
            break;
        case X_PolyRectangle:
            proc = ProcPolyRectangle;
            break;
        case X_PolyArc:
            proc = ProcPolyArc;
            break;
        case X_FillPoly:
            proc = ProcFillPoly;
            break;
        case X_PolyFillRectangle:
            proc = ProcPolyFillRectangle;
            break;
        case X_PolyFillArc:
            proc = ProcPolyFillArc;
            break;
        case X_PutImage:
            proc = ProcPutImage;
            break;
        }
        ASSERT_NE(proc, nullptr);
        EXPECT_EQ(proc(client), Success);
    };

    struct Case {
        const char *name;
        CARD32 lineWidth;
        std::function<std::vector<uint8_t>(XID d, XID gc)> request;
        Boxes expected;  // one report each
    };
    xRectangle fills[2] = {{5, 6, 10, 4}, {20, 2, 3, 30}};
    xPoint points[3] = {{10, 10}, {5, -3}, {-8, 20}};
    xPoint line[2] = {{30, 30}, {40, 35}};
    xSegment segs[2] = {{20, 30, 10, 25}, {40, 22, 35, 50}};
    xRectangle outline{10, 10, 20, 10};
    xArc arcs[2] = {{10, 10, 20, 10, 0, 90 * 64}, {25, 15, 10, 30, 0, 360 * 64}};
    xPoint poly[3] = {{10, 10}, {30, 10}, {25, 25}};
    std::vector<uint32_t> image(12 * 7, 0xabcdef);
    const Case cases[] = {
        {"PolyFillRectangle",
         0,
         [&](XID d, XID gc) {
             return Request(xPolyFillRectangleReq{0, 0, 0, d, gc}, X_PolyFillRectangle, fills,
                            sizeof(fills));
         },
         {{5, 2, 23, 32}}},
        {"PolyPoint, previous",
         0,
         [&](XID d, XID gc) {
             xPolyPointReq r{};
             r.coordMode = CoordModePrevious;
             r.drawable = d;
             r.gc = gc;
             return Request(r, X_PolyPoint, points, sizeof(points));
         },
         {{7, 7, 16, 28}}},
        {"PolyLine, wide with miter joins",
         3,
         [&](XID d, XID gc) {
             xPolyLineReq r{};
             r.drawable = d;
             r.gc = gc;
             return Request(r, X_PolyLine, line, sizeof(line));
         },
         {{12, 12, 59, 54}}},
        {"PolySegment",
         4,
         [&](XID d, XID gc) {
             return Request(xPolySegmentReq{0, 0, 0, d, gc}, X_PolySegment, segs, sizeof(segs));
         },
         {{8, 20, 43, 53}}},
        {"PolyRectangle",
         0,
         [&](XID d, XID gc) {
             return Request(xPolyRectangleReq{0, 0, 0, d, gc}, X_PolyRectangle, &outline,
                            sizeof(outline));
         },
         {{10, 10, 31, 11}, {10, 11, 11, 20}, {30, 11, 31, 20}, {10, 20, 31, 21}}},
        {"PolyArc",
         4,
         [&](XID d, XID gc) {
             return Request(xPolyArcReq{0, 0, 0, d, gc}, X_PolyArc, arcs, sizeof(arcs));
         },
         {{8, 8, 38, 48}}},
        {"FillPoly",
         0,
         [&](XID d, XID gc) {
             xFillPolyReq r{};
             r.drawable = d;
             r.gc = gc;
             r.shape = Complex;
             r.coordMode = CoordModeOrigin;
             return Request(r, X_FillPoly, poly, sizeof(poly));
         },
         {{10, 10, 31, 26}}},
        {"PolyFillArc",
         0,
         [&](XID d, XID gc) {
             return Request(xPolyFillArcReq{0, 0, 0, d, gc}, X_PolyFillArc, arcs, sizeof(arcs));
         },
         {{10, 10, 35, 45}}},
        {"PutImage",
         0,
         [&](XID d, XID gc) {
             xPutImageReq r{};
             r.format = ZPixmap;
             r.drawable = d;
             r.gc = gc;
             r.width = 12;
             r.height = 7;
             r.dstX = 3;
             r.dstY = 4;
             r.depth = 24;
             return Request(r, X_PutImage, image.data(), image.size() * 4);
         },
         {{3, 4, 15, 11}}},
        {"CopyArea",
         0,
         [&](XID d, XID gc) {
             xCopyAreaReq r{};
             r.srcDrawable = srcId;
             r.dstDrawable = d;
             r.gc = gc;
             r.dstX = 30;
             r.dstY = 31;
             r.width = 9;
             r.height = 8;
             return Request(r, X_CopyArea);
         },
         {{30, 31, 39, 39}}},
        {"CopyPlane",
         0,
         [&](XID d, XID gc) {
             xCopyPlaneReq r{};
             r.srcDrawable = srcId;
             r.dstDrawable = d;
             r.gc = gc;
             r.srcX = 1;
             r.srcY = 1;
             r.dstX = 20;
             r.dstY = 21;
             r.width = 6;
             r.height = 5;
             r.bitPlane = 1;
             return Request(r, X_CopyPlane);
         },
         {{20, 21, 26, 26}}},
    };

    for (bool onWindow : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (onWindow ? " on a window" : " on a pixmap"));
            DrawablePtr d;
            XID did = nextXid++;
            if (onWindow) {
                d = &Window(root, 40, 30, 80, 70)->drawable;
                did = d->id;
            } else {
                PixmapPtr p = screen->CreatePixmap(screen, 80, 70, 24, 0);
                ASSERT_TRUE(AddResource(did, RESTYPE_PIXMAP, p));
                d = &p->drawable;
            }
            XID gc = nextXid++;
            xCreateGCReq cr{};
            cr.gc = gc;
            cr.drawable = did;
            cr.mask = GCLineWidth | GCGraphicsExposures;
            CARD32 values[2] = {c.lineWidth, 0};
            run(Request(cr, X_CreateGC, values, sizeof(values)));
            Recorder before, after;
            Track(d, before);
            Track(d, after, DamageReportDeltaRegion, true);
            run(c.request(did, gc));
            std::vector<Boxes> want;
            for (const BoxRec &b : c.expected)
                want.push_back({b});
            EXPECT_EQ(before.reports, want);
            RegionRec u;
            RegionNull(&u);
            for (BoxRec b : c.expected) {
                RegionRec one;
                RegionInit(&one, &b, 1);
                RegionUnion(&u, &u, &one);
                RegionUninit(&one);
            }
            EXPECT_EQ(after.reports, std::vector<Boxes>{BoxesOf(&u)});
            RegionUninit(&u);
            // The same drawing again is no news to the delta tracker.
            run(c.request(did, gc));
            EXPECT_EQ(after.reports.size(), 1u);
            DropTrackers();
            FreeResource(gc, RESTYPE_NONE);
            if (!onWindow)
                FreeResource(did, RESTYPE_NONE);
        }
    }
    FreeResource(srcId, RESTYPE_NONE);
}

// ---- lifetimes and wrapping -------------------------------------------------------------

TEST_F(DamageTest, TrackersGoWithTheirWindowAndWithTheLastPixmapReference)
{
    WindowPtr w = Window(root, 10, 10, 20, 20);
    Recorder a, b, onPixmap;
    DamagePtr da = Track(&w->drawable, a);
    DamagePtr db = Track(&w->drawable, b);
    FreeResource(w->drawable.id, RESTYPE_NONE);
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(b.destroyed, 1);
    Gone(da);
    Gone(db);

    PixmapPtr p = screen->CreatePixmap(screen, 10, 10, 24, 0);
    ASSERT_NE(p, nullptr);
    DamagePtr dp = Track(&p->drawable, onPixmap);
    p->refcnt++;
    screen->DestroyPixmap(p);
    EXPECT_EQ(onPixmap.destroyed, 0);
    GCPtr gc = Gc(&p->drawable);
    Fill(&p->drawable, gc, {{0, 0, 3, 3}});
    EXPECT_EQ(onPixmap.reports.size(), 1u);
    screen->DestroyPixmap(p);
    EXPECT_EQ(onPixmap.destroyed, 1);
    Gone(dp);
}

TEST_F(DamageTest, WindowTrackersFollowTheWindowToAPixmapOfItsOwn)
{
    WindowPtr w = Window(root, 30, 20, 40, 30);
    PixmapPtr own = Pixmap(40, 30);
    own->screen_x = 30;
    own->screen_y = 20;
    PixmapPtr screenPixmap = screen->GetScreenPixmap(screen);
    Recorder onWindow, onScreen, onOwn;
    Track(&w->drawable, onWindow);
    Track(&screenPixmap->drawable, onScreen);
    Track(&own->drawable, onOwn);

    screen->SetWindowPixmap(w, own);
    GCPtr gc = Gc(&w->drawable);
    Fill(&w->drawable, gc, {{2, 3, 4, 5}});
    EXPECT_EQ(onWindow.reports, (std::vector<Boxes>{{{2, 3, 6, 8}}}));
    EXPECT_EQ(onOwn.reports, (std::vector<Boxes>{{{2, 3, 6, 8}}}));
    EXPECT_TRUE(onScreen.reports.empty());

    screen->SetWindowPixmap(w, screenPixmap);
    onWindow.reports.clear();
    onOwn.reports.clear();
    ValidateGC(&w->drawable, gc);
    Fill(&w->drawable, gc, {{2, 3, 4, 5}});
    EXPECT_EQ(onWindow.reports, (std::vector<Boxes>{{{2, 3, 6, 8}}}));
    EXPECT_EQ(onScreen.reports, (std::vector<Boxes>{{{32, 23, 36, 28}}}));
    EXPECT_TRUE(onOwn.reports.empty());
}

TEST_F(DamageTest, RegisteringRenewsSerialNumbersAndSubtractClipsOnlyWhenRegistered)
{
    WindowPtr parent = Window(root, 10, 10, 50, 50);
    WindowPtr child = Window(parent, 5, 5, 10, 10);
    unsigned long ps = parent->drawable.serialNumber, cs = child->drawable.serialNumber;
    Recorder rec;
    DamagePtr d = Track(&parent->drawable, rec, DamageReportNone);
    EXPECT_NE(parent->drawable.serialNumber, ps);
    EXPECT_NE(child->drawable.serialNumber, cs);

    // Unregistered: only subtracts, so damage outside the drawable stays.
    DamageUnregister(d);
    BoxRec far{100, 100, 200, 200}, hole{0, 0, 1, 1};
    RegionRec farRegion, holeRegion;
    RegionInit(&farRegion, &far, 1);
    RegionInit(&holeRegion, &hole, 1);
    RegionUnion(DamageRegion(d), DamageRegion(d), &farRegion);
    EXPECT_TRUE(DamageSubtract(d, &holeRegion));
    EXPECT_EQ(BoxesOf(DamageRegion(d)), (Boxes{far}));
    // Registered: what lies outside the window's border clip goes too.
    DamageRegister(&parent->drawable, d);
    EXPECT_FALSE(DamageSubtract(d, &holeRegion));
    RegionUninit(&farRegion);
    RegionUninit(&holeRegion);
}

TEST_F(DamageTest, SetupTwiceWrapsNothingTwiceAndGCsStayWrapped)
{
    auto createGC = screen->CreateGC;
    auto copyWindow = screen->CopyWindow;
    auto closeScreen = screen->CloseScreen;
    EXPECT_TRUE(DamageSetup(screen));
    EXPECT_EQ(screen->CreateGC, createGC);
    EXPECT_EQ(screen->CopyWindow, copyWindow);
    EXPECT_EQ(screen->CloseScreen, closeScreen);

    GCPtr gc = CreateScratchGC(screen, 24);
    ASSERT_NE(gc, nullptr);
    gcs.push_back(gc);
    EXPECT_EQ(gc->funcs, &damageGCFuncs);
    EXPECT_EQ(gc->ops, &fbGCOps);  // not wrapped before the first validation
    ChangeGCVal v;
    v.val = 5;
    EXPECT_EQ(ChangeGC(nullptr, gc, GCForeground, &v), Success);
    ValidateGC(&root->drawable, gc);
    EXPECT_EQ(gc->funcs, &damageGCFuncs);
    EXPECT_EQ(gc->ops, &damageGCOps);
    xRectangle clip{0, 0, 1, 1};
    EXPECT_EQ(SetClipRects(gc, 0, 0, 1, &clip, Unsorted), Success);
    GCPtr other = CreateScratchGC(screen, 24);
    ASSERT_NE(other, nullptr);
    gcs.push_back(other);
    EXPECT_EQ(CopyGC(gc, other, GCForeground | GCClipMask), Success);
    EXPECT_EQ(other->fgPixel, 5u);
    EXPECT_EQ(other->clientClipType, CLIPTYPE_REGION);
    EXPECT_EQ(other->funcs, &damageGCFuncs);
    EXPECT_EQ(gc->funcs, &damageGCFuncs);
    EXPECT_EQ(gc->ops, &damageGCOps);
}

}  // namespace
