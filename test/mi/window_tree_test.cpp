// The window tree in one process on a memory screen: clip lists and
// visibility after mapping and unmapping, exposure coarsening, the
// containment test of shaped windows, and event selections by several
// clients (recorded through the event callback, since these clients have
// no connection).
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "regions.h"
#include "../fb/screen_fixture.h"
#include "child.h"
#include "input.h"
#include "xace.h"

namespace {

using tarn::test::ScreenFixture;

class WindowTreeTest : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_EQ(AddFbScreen({.width = 200, .height = 100, .depth = 24}), 0);
        CreateResources();
        root = screenInfo.screens[0]->root;
        for (int i = 1; i <= 2; i++) {
            clientRecs[i] = ClientRec{};
            clientRecs[i].index = (short)i;
            clientRecs[i].clientAsMask = (Mask)i << CLIENTOFFSET;
            clients[i] = &clientRecs[i];
            ASSERT_TRUE(InitClientResources(clients[i]));
        }
        currentMaxClients = 3;
        ASSERT_TRUE(AddCallback(&EventCallback, Record, this));
    }
    void TearDown() override
    {
        DeleteCallback(&EventCallback, Record, this);
        for (int i = 1; i <= 2; i++) {
            FreeClientResources(clients[i]);
            clients[i] = nullptr;
        }
        ScreenFixture::TearDown();
    }

    static void Record(CallbackListPtr *, void *data, void *args)
    {
        auto *self = static_cast<WindowTreeTest *>(data);
        auto *info = static_cast<EventInfoRec *>(args);
        for (int i = 0; i < info->count; i++)
            self->received[info->client->index].push_back(info->events[i]);
    }

    // A window of client `owner` (its id in that client's space).
    WindowPtr Make(int owner, WindowPtr parent, int x, int y, int w, int h, int bw = 0,
                   Mask mask = 0, std::vector<XID> values = {})
    {
        XID id = ((XID)owner << CLIENTOFFSET) | (XID)++nextId;
        int error = -1;
        WindowPtr pWin =
            CreateWindow(id, parent, x, y, (unsigned)w, (unsigned)h, (unsigned)bw, InputOutput,
                         mask, values.data(), 0, clients[owner], 0, &error);
        EXPECT_EQ(error, Success);
        if (pWin) {
            EXPECT_TRUE(AddResource(id, RESTYPE_WINDOW, pWin));
        }
        return pWin;
    }

    static std::vector<BoxRec> Boxes(RegionPtr r)
    {
        std::vector<BoxRec> out(RegionRects(r), RegionRects(r) + RegionNumRects(r));
        if (RegionNil(r))
            out.clear();
        return out;
    }
    static bool RegionIs(RegionPtr r, std::initializer_list<BoxRec> boxes)
    {
        RegionRec want;
        tarn::test::RegionOfBoxes(&want, boxes);
        bool same = RegionEqual(r, &want);
        RegionUninit(&want);
        return same;
    }

    std::vector<xEvent> Take(int client)
    {
        std::vector<xEvent> out;
        out.swap(received[client]);
        return out;
    }

    WindowPtr root = nullptr;
    ClientRec clientRecs[3];
    std::map<int, std::vector<xEvent>> received;
    int nextId = 0;
};

TEST_F(WindowTreeTest, ClipListsAndVisibilityFollowMapping)
{
    WindowPtr low = Make(1, root, 10, 10, 50, 40, 2);
    WindowPtr high = Make(1, root, 40, 20, 50, 40);
    WindowPtr kid = Make(1, low, 0, 0, 10, 10);
    MapWindow(kid, clients[1]);
    MapWindow(low, clients[1]);
    // The inside excludes the child; the border clip holds the border.
    EXPECT_TRUE(RegionIs(&low->borderClip, {{10, 10, 64, 54}}));
    EXPECT_TRUE(RegionIs(&kid->clipList, {{12, 12, 22, 22}}));
    RegionRec lowInside;
    BoxRec inside = {12, 12, 62, 52}, kidBox = {12, 12, 22, 22};
    RegionInit(&lowInside, &inside, 1);
    RegionRec kidRgn;
    RegionInit(&kidRgn, &kidBox, 1);
    RegionSubtract(&lowInside, &lowInside, &kidRgn);
    EXPECT_TRUE(RegionEqual(&low->clipList, &lowInside));
    EXPECT_EQ(low->visibility, (unsigned)VisibilityUnobscured);

    unsigned long serial = low->drawable.serialNumber;
    MapWindow(high, clients[1]);
    EXPECT_NE(low->drawable.serialNumber, serial);
    EXPECT_EQ(low->visibility, (unsigned)VisibilityPartiallyObscured);
    EXPECT_EQ(kid->visibility, (unsigned)VisibilityUnobscured);
    BoxRec highBox = {40, 20, 90, 60};
    RegionRec highRgn;
    RegionInit(&highRgn, &highBox, 1);
    RegionSubtract(&lowInside, &lowInside, &highRgn);
    EXPECT_TRUE(RegionEqual(&low->clipList, &lowInside));
    // The root keeps what no child covers.
    RegionRec rootWant;
    BoxRec screen = {0, 0, 200, 100}, lowOuter = {10, 10, 64, 54};
    RegionInit(&rootWant, &screen, 1);
    RegionRec lowRgn;
    RegionInit(&lowRgn, &lowOuter, 1);
    RegionSubtract(&rootWant, &rootWant, &lowRgn);
    RegionSubtract(&rootWant, &rootWant, &highRgn);
    EXPECT_TRUE(RegionEqual(&root->clipList, &rootWant));

    // Unmapping empties the clips of the subtree and gives the space back.
    UnmapWindow(low, FALSE);
    EXPECT_TRUE(Boxes(&low->clipList).empty());
    EXPECT_TRUE(Boxes(&kid->borderClip).empty());
    EXPECT_EQ(kid->visibility, (unsigned)VisibilityNotViewable);
    EXPECT_FALSE(kid->realized);
    EXPECT_TRUE(kid->mapped);
    RegionReset(&rootWant, &screen);
    RegionSubtract(&rootWant, &rootWant, &highRgn);
    EXPECT_TRUE(RegionEqual(&root->clipList, &rootWant));
    EXPECT_EQ(low->valdata, nullptr);
    for (RegionPtr r : {&lowInside, &kidRgn, &highRgn, &rootWant, &lowRgn})
        RegionUninit(r);
}

TEST_F(WindowTreeTest, SelectionsOfSeveralClientsOnOneWindow)
{
    WindowPtr w = Make(1, root, 0, 0, 20, 20, 0, CWEventMask, {StructureNotifyMask});
    ASSERT_EQ(EventSelectForWindow(w, clients[2], StructureNotifyMask | ExposureMask), Success);
    EXPECT_EQ(EventMaskForClient(w, clients[2]), (Mask)(StructureNotifyMask | ExposureMask));
    EXPECT_EQ(wOtherEventMasks(w), (Mask)(StructureNotifyMask | ExposureMask));

    MapWindow(w, clients[1]);
    auto one = Take(1), two = Take(2);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].u.u.type, MapNotify);
    // Client 2 gets MapNotify and its Expose; client 1 selected no Exposure.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].u.u.type, MapNotify);
    EXPECT_EQ(two[1].u.u.type, Expose);

    // At most one client may hold SubstructureRedirect.
    EXPECT_EQ(EventSelectForWindow(w, clients[1], SubstructureRedirectMask | StructureNotifyMask),
              Success);
    EXPECT_EQ(EventSelectForWindow(w, clients[2], SubstructureRedirectMask), BadAccess);
    EXPECT_EQ(EventSelectForWindow(w, clients[2], 0x2000000), BadValue);
    EXPECT_EQ(clients[2]->errorValue, 0x2000000u);

    // The redirect goes to the holder unless it is the one asking.
    xEvent ev{};
    ev.u.u.type = MapRequest;
    EXPECT_EQ(MaybeDeliverEventsToClient(w, &ev, 1, SubstructureRedirectMask, clients[1]), 0);
    EXPECT_EQ(MaybeDeliverEventsToClient(w, &ev, 1, SubstructureRedirectMask, clients[2]), 1);
    EXPECT_EQ(MaybeDeliverEventsToClient(w, &ev, 1, ResizeRedirectMask, clients[2]), 2);
    Take(1);

    // A mask of 0 drops the record; a closing client's records go with it.
    ASSERT_EQ(EventSelectForWindow(w, clients[2], 0), Success);
    EXPECT_EQ(wOtherClients(w), nullptr);
    ASSERT_EQ(EventSelectForWindow(w, clients[2], StructureNotifyMask), Success);
    FreeClientResources(clients[2]);
    EXPECT_EQ(wOtherClients(w), nullptr);
    EXPECT_EQ(wOtherEventMasks(w), 0u);
    ASSERT_TRUE(InitClientResources(clients[2]));
    UnmapWindow(w, FALSE);
    EXPECT_TRUE(Take(2).empty());
    EXPECT_EQ(Take(1).size(), 1u);
}

TEST_F(WindowTreeTest, DoNotPropagateMasksAreSharedAndLimitDeliverableEvents)
{
    WindowPtr p = Make(1, root, 0, 0, 20, 20, 0, CWEventMask, {ButtonPressMask | KeyPressMask});
    WindowPtr a = Make(1, p, 0, 0, 5, 5);
    WindowPtr b = Make(1, p, 5, 5, 5, 5);
    EXPECT_EQ(a->deliverableEvents & (ButtonPressMask | KeyPressMask),
              (unsigned)(ButtonPressMask | KeyPressMask));
    Bool check = FALSE;
    ASSERT_EQ(EventSuppressForWindow(a, clients[1], ButtonPressMask, &check), Success);
    ASSERT_EQ(EventSuppressForWindow(b, clients[1], ButtonPressMask, &check), Success);
    EXPECT_NE(a->dontPropagate, 0u);
    EXPECT_EQ(a->dontPropagate, b->dontPropagate);  // one shared slot
    EXPECT_EQ(wDontPropagateMask(a), (Mask)ButtonPressMask);
    EXPECT_EQ(a->deliverableEvents & (ButtonPressMask | KeyPressMask), (unsigned)KeyPressMask);
    EXPECT_EQ(EventSuppressForWindow(a, clients[1], ExposureMask, &check), BadValue);
}

TEST_F(WindowTreeTest, ManyExposedBoxesBecomeOneEventOfTheirExtents)
{
    WindowPtr w = Make(1, root, 0, 0, 100, 60, 0, CWEventMask, {ExposureMask});
    MapWindow(w, clients[1]);
    Take(1);
    for (int boxes : {25, 26}) {
        SCOPED_TRACE(boxes);
        RegionRec rgn;
        RegionNull(&rgn);
        for (int i = 0; i < boxes; i++) {
            BoxRec b = {(short)(i * 3), (short)(i % 2), (short)(i * 3 + 1), (short)(i % 2 + 1)};
            tarn::test::UnionBox(&rgn, b);
        }
        ASSERT_EQ(RegionNumRects(&rgn), boxes);
        miWindowExposures(w, &rgn, nullptr);
        EXPECT_TRUE(RegionNil(&rgn));
        auto events = Take(1);
        if (boxes == 25) {
            ASSERT_EQ(events.size(), 25u);
            EXPECT_EQ(events[0].u.expose.count, 24);
            EXPECT_EQ(events[24].u.expose.count, 0);
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].u.expose.x, 0);
            EXPECT_EQ(events[0].u.expose.width, 76);
            EXPECT_EQ(events[0].u.expose.height, 2);
            EXPECT_EQ(events[0].u.expose.count, 0);
        }
        RegionUninit(&rgn);
    }
}

TEST_F(WindowTreeTest, OptionalRecordOnlyWhenTheVisualDiffers)
{
    WindowPtr plain = Make(1, root, 0, 0, 5, 5);
    EXPECT_EQ(plain->optional, nullptr);
    EXPECT_EQ(wVisual(plain), wVisual(root));
    EXPECT_EQ(wColormap(plain), wColormap(root));

    // Another visual of the same depth needs a colormap of its own.
    ScreenPtr pScreen = screenInfo.screens[0];
    VisualID other = 0;
    for (int i = 0; i < pScreen->numVisuals; i++)
        if (pScreen->visuals[i].vid != pScreen->rootVisual &&
            pScreen->visuals[i].nplanes == pScreen->rootDepth)
            other = pScreen->visuals[i].vid;
    ASSERT_NE(other, 0u);
    int error = Success;
    EXPECT_EQ(CreateWindow((1 << CLIENTOFFSET) | 0x100, root, 0, 0, 5, 5, 0, InputOutput, 0,
                           nullptr, 0, clients[1], other, &error),
              nullptr);
    EXPECT_EQ(error, BadMatch);
    EXPECT_EQ(root->firstChild, plain);  // nothing of it remains
}

TEST_F(WindowTreeTest, InputOnlyWindowsAreRealizedButNeverViewable)
{
    int error = Success;
    WindowPtr io = CreateWindow((1 << CLIENTOFFSET) | 0x100, root, 0, 0, 5, 5, 0, InputOnly, 0,
                                nullptr, 0, clients[1], 0, &error);
    ASSERT_NE(io, nullptr);
    ASSERT_TRUE(AddResource(io->drawable.id, RESTYPE_WINDOW, io));
    MapWindow(io, clients[1]);
    EXPECT_TRUE(io->realized);
    EXPECT_FALSE(io->viewable);
    EXPECT_EQ(io->drawable.depth, 0);
    EXPECT_EQ(wColormap(io), (Colormap)None);
    // Unmapping the root does nothing.
    UnmapWindow(root, FALSE);
    EXPECT_TRUE(root->mapped && root->viewable);
}

namespace {
void RefuseShow(CallbackListPtr *, void *, void *data)
{
    auto *rec = static_cast<XaceResourceAccessRec *>(data);
    if (rec->access_mode & ACCESS_SHOW)
        rec->status = BadAccess;
}
}  // namespace

TEST_F(WindowTreeTest, MapRefusedByTheAccessHookDoesNothing)
{
    WindowPtr w = Make(1, root, 0, 0, 5, 5, 0, CWEventMask, {StructureNotifyMask});
    ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_RESOURCE_ACCESS], RefuseShow, nullptr));
    EXPECT_EQ(MapWindow(w, clients[1]), Success);
    DeleteCallback(&XaceHooks[XACE_HOOK_RESOURCE_ACCESS], RefuseShow, nullptr);
    EXPECT_FALSE(w->mapped);
    EXPECT_TRUE(Take(1).empty());
}

namespace {
struct BorderClipHooks {
    static inline int calls = 0;
    static inline bool emptyUniverse = false;
    static void Set(WindowPtr, RegionPtr universe)
    {
        calls++;
        emptyUniverse = RegionNil(universe);
    }
    static RegionPtr Get(WindowPtr pWin) { return &pWin->borderClip; }
};
}  // namespace

TEST_F(WindowTreeTest, ManuallyRedirectedWindowTakesNoSpace)
{
    miRegisterRedirectBorderClipProc(BorderClipHooks::Set, BorderClipHooks::Get);
    BorderClipHooks::calls = 0;
    WindowPtr w = Make(1, root, 10, 10, 20, 20);
    w->redirectDraw = 2;
    SetWinSize(w);
    SetBorderSize(w);
    MapWindow(w, clients[1]);
    miRegisterRedirectBorderClipProc(nullptr, nullptr);
    EXPECT_EQ(BorderClipHooks::calls, 1);
    EXPECT_TRUE(BorderClipHooks::emptyUniverse);
    // Clipped as if nothing covered it, and the root keeps the whole screen.
    EXPECT_TRUE(RegionIs(&w->clipList, {{10, 10, 30, 30}}));
    EXPECT_TRUE(RegionIs(&root->clipList, {{0, 0, 200, 100}}));
    UnmapWindow(w, FALSE);
    w->redirectDraw = 0;
}

TEST_F(WindowTreeTest, BrokenParentClipIsRebuiltOnTheNextValidation)
{
    WindowPtr low = Make(1, root, 0, 0, 50, 50);
    WindowPtr high = Make(1, root, 100, 0, 50, 50);
    MapWindow(low, clients[1]);
    RegionBreak(&root->clipList);
    MapWindow(high, clients[1]);
    // Every child from the changed one down is recomputed from scratch.
    EXPECT_FALSE(RegionBroken(&root->clipList));
    EXPECT_TRUE(
        RegionIs(&root->clipList, {{50, 0, 100, 50}, {150, 0, 200, 50}, {0, 50, 200, 100}}));
    EXPECT_TRUE(RegionIs(&high->clipList, {{100, 0, 150, 50}}));
    EXPECT_TRUE(RegionIs(&low->clipList, {{0, 0, 50, 50}}));
}

namespace {
// The first `succeed` region allocations work, every later one fails.
class FailingRegions {
  public:
    explicit FailingRegions(int succeed) : saved_(regionAllocator)
    {
        left = succeed;
        failed = false;
        regionAllocator = {Alloc, Grow};
    }
    ~FailingRegions() { regionAllocator = saved_; }
    static inline int left = 0;
    static inline bool failed = false;

  private:
    static bool Allow()
    {
        if (left > 0) {
            left--;
            return true;
        }
        failed = true;
        return false;
    }
    static void *Alloc(size_t n) { return Allow() ? malloc(n) : nullptr; }
    static void *Grow(void *p, size_t n) { return Allow() ? realloc(p, n) : nullptr; }
    RegionAllocator saved_;
};
}  // namespace

TEST_F(WindowTreeTest, RegionsRunningOutOfMemoryLeaveTheTreeUsable)
{
    // Overlapping windows with exposures, so that validation appends,
    // validates and copies regions of several boxes.
    bool sawAllFailures = false;
    for (int succeed = 0; succeed < 200; succeed++) {
        SCOPED_TRACE(succeed);
        WindowPtr a = Make(1, root, 0, 0, 60, 40, 2, CWEventMask, {ExposureMask});
        WindowPtr b = Make(1, root, 30, 20, 60, 40, 0, CWEventMask, {ExposureMask});
        WindowPtr c = Make(1, root, 10, 30, 100, 20, 1, CWEventMask, {ExposureMask});
        bool failed;
        {
            FailingRegions fail(succeed);
            MapWindow(a, clients[1]);
            MapWindow(b, clients[1]);
            MapWindow(c, clients[1]);
            UnmapWindow(b, FALSE);
            failed = FailingRegions::failed;
        }
        // Memory is back: the tree still maps, unmaps and is destroyed.
        MapWindow(b, clients[1]);
        UnmapWindow(a, FALSE);
        FreeResource(a->drawable.id, RESTYPE_NONE);
        FreeResource(b->drawable.id, RESTYPE_NONE);
        FreeResource(c->drawable.id, RESTYPE_NONE);
        Take(1);
        if (!failed) {
            sawAllFailures = true;  // every allocation point failed once
            break;
        }
    }
    EXPECT_TRUE(sawAllFailures);
    EXPECT_EQ(root->firstChild, nullptr);
}

TEST_F(WindowTreeTest, PrintWindowTreeDescribesEveryWindow)
{
    WindowPtr a = Make(1, root, 10, 10, 20, 20, 0, CWOverrideRedirect, {xTrue});
    WindowPtr b = Make(1, a, 0, 0, 5, 5);
    MapWindow(b, clients[1]);
    MapWindow(a, clients[1]);
    std::string out = tarn::test::captureStderr([] { PrintWindowTree(); });
    char rootLine[160], aLine[200], bLine[160];
    snprintf(rootLine, sizeof rootLine, "    win 0x%.8x (no name), [0, 0] to [200, 100], ",
             (unsigned)root->drawable.id);
    snprintf(aLine, sizeof aLine,
             "        win 0x%.8x (no name), [10, 10] to [30, 30] (override redirect), "
             "unobscured, clip list: [(15, 10) to (30, 15)] [(10, 15) to (30, 30)]; extents "
             "[(10, 10) to (30, 30)]\n",
             (unsigned)a->drawable.id);
    snprintf(bLine, sizeof bLine,
             "            win 0x%.8x (no name), [10, 10] to [15, 15], unobscured, clip list: "
             "[(10, 10) to (15, 15)]; extents [(10, 10) to (15, 15)]\n",
             (unsigned)b->drawable.id);
    EXPECT_EQ(out.find("[dix] Dumping windows for screen 0 (pixmap "), 0u) << out;
    EXPECT_NE(out.find(rootLine), std::string::npos) << out;
    EXPECT_NE(out.find(aLine), std::string::npos) << out;
    EXPECT_NE(out.find(bLine), std::string::npos) << out;
}

TEST(ShapedWindowInTest, BoxesOfTheShapeAgainstTheUniverse)
{
    InitRegions();
    BoxRec uni = {0, 0, 10, 10};
    RegionRec universe;
    RegionInit(&universe, &uni, 1);
    struct Case {
        std::vector<BoxRec> shape;  // relative to the inside at (2, 2)
        int want;
    };
    const Case cases[] = {
        {{{0, 0, 4, 4}}, PIXMAN_REGION_IN},
        {{{20, 20, 24, 24}}, PIXMAN_REGION_OUT},
        {{{0, 0, 4, 4}, {20, 0, 24, 4}}, PIXMAN_REGION_PART},
        {{{6, 0, 12, 4}}, PIXMAN_REGION_PART},
        {{}, PIXMAN_REGION_OUT},
    };
    BoxRec rect = {0, 0, 40, 40};
    for (const Case &k : cases) {
        RegionRec shape;
        tarn::test::RegionOfBoxes(&shape, k.shape);
        EXPECT_EQ(miShapedWindowIn(&universe, &shape, &rect, 2, 2), k.want);
        RegionUninit(&shape);
    }
    RegionUninit(&universe);
}

}  // namespace
