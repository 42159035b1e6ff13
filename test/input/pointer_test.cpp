// Pointer position and screen crossing over two screens, and the sprite's
// window under the hot spot as the window tree changes.
#include <gtest/gtest.h>

#include "input_fixture.h"
#include "resource.h"
#include "window.h"
#include "windowstr.h"

namespace tarn::test {
namespace {

class PointerTest : public InputFixture {
  protected:
    std::vector<std::pair<int, int>> ScreenSizes() override { return {{64, 32}, {48, 40}}; }

    void SetUp() override
    {
        TestPointerProc::Reset();
        InputFixture::SetUp();
        events = InitEventList(GetMaximumEventsNum());
        a = AddTestPointer("a");
        ASSERT_NE(a, nullptr);
        Move(0, 0);  // consume the class change
    }
    void TearDown() override
    {
        FreeEventList(events, GetMaximumEventsNum());
        InputFixture::TearDown();
    }

    // A relative motion of the slave; the device event.
    DeviceEvent *Move(double dx, double dy)
    {
        ValuatorMask mask;
        valuator_mask_zero(&mask);
        valuator_mask_set_double(&mask, 0, dx);
        valuator_mask_set_double(&mask, 1, dy);
        int n = GetPointerEvents(events, a, ET_Motion, 0, EVGEN_RELATIVE, &mask);
        return n ? &events[n - 1].device_event : nullptr;
    }

    WindowPtr Make(WindowPtr parent, int x, int y, int w, int h)
    {
        XID id = FakeClientID(0);
        int error = -1;
        WindowPtr pWin = CreateWindow(id, parent, x, y, (unsigned)w, (unsigned)h, 0, InputOutput, 0,
                                      nullptr, 0, serverClient, 0, &error);
        EXPECT_EQ(error, Success);
        if (pWin) {
            EXPECT_TRUE(AddResource(id, RESTYPE_WINDOW, pWin));
        }
        return pWin;
    }

    InternalEvent *events = nullptr;
    DeviceIntPtr a = nullptr;
};

TEST_F(PointerTest, MovesPastTheEdgeStayOnTheScreenAndWarpsCrossToTheNext)
{
    ScreenPtr s0 = screenInfo.screens[0], s1 = screenInfo.screens[1];
    EXPECT_EQ(miPointerGetScreen(inputInfo.pointer), s0);
    // The device layer never moves the pointer through an edge.
    DeviceEvent *ev = Move(100, 0);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->root_x, 63);
    EXPECT_EQ(miPointerGetScreen(a), s0);

    // A warp onto screen 1 moves the pointer and the sprite there.
    ASSERT_TRUE(s1->SetCursorPosition(inputInfo.pointer, s1, 10, 12, FALSE));
    EXPECT_EQ(miPointerGetScreen(inputInfo.pointer), s1);
    SpritePtr sprite = inputInfo.pointer->spriteInfo->sprite;
    EXPECT_EQ(sprite->hotPhys.pScreen, s1);
    EXPECT_EQ(GetCurrentRootWindow(inputInfo.pointer), s1->root);
    EXPECT_EQ(sprite->pEnqueueScreen, s1);
    EXPECT_EQ(sprite->pDequeueScreen, s1);
    int x, y;
    miPointerGetPosition(inputInfo.pointer, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 12);

    // Relative motion now clamps to screen 1's size.
    ev = Move(100, 100);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->root_x, 47);
    EXPECT_EQ(ev->root_y, 39);
    EXPECT_EQ(miPointerGetScreen(a), s1);
    ev = Move(-5, -1);
    EXPECT_EQ(ev->root_x, 42);
    EXPECT_EQ(ev->root_y, 38);

    // And back: a warp to screen 0.
    ASSERT_TRUE(s0->SetCursorPosition(inputInfo.pointer, s0, 1, 2, FALSE));
    EXPECT_EQ(miPointerGetScreen(a), s0);
    miPointerGetPosition(inputInfo.pointer, &x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(GetCurrentRootWindow(inputInfo.pointer), s0->root);
}

TEST_F(PointerTest, FloatingSlaveKeepsItsOwnPosition)
{
    ASSERT_EQ(AttachDevice(nullptr, a, nullptr), Success);
    int mx, my;
    miPointerGetPosition(inputInfo.pointer, &mx, &my);
    Move(3, 3);
    int fx, fy;
    miPointerGetPosition(a, &fx, &fy);
    int mx2, my2;
    miPointerGetPosition(inputInfo.pointer, &mx2, &my2);
    EXPECT_EQ(mx2, mx);
    EXPECT_EQ(my2, my);
    EXPECT_NE(a->spriteInfo->sprite, inputInfo.pointer->spriteInfo->sprite);
}

TEST_F(PointerTest, QueuedEventOnAnotherScreenMovesTheSpriteThere)
{
    ScreenPtr s1 = screenInfo.screens[1];
    InternalEvent ev;
    init_device_event(&ev.device_event, a, 1000);
    ev.device_event.type = ET_Motion;
    ev.device_event.root_x = 5;
    ev.device_event.root_y = 6;
    mieqProcessDeviceEvent(a, &ev, s1);
    SpritePtr sprite = inputInfo.pointer->spriteInfo->sprite;
    EXPECT_EQ(sprite->pDequeueScreen, s1);
    EXPECT_EQ(sprite->hotPhys.pScreen, s1);
    EXPECT_EQ(miPointerGetScreen(inputInfo.pointer), s1);
}

TEST_F(PointerTest, SpriteNamesTheDeepestMappedWindowAsTheTreeChanges)
{
    DeviceIntPtr ptr = inputInfo.pointer;
    WindowPtr root = screenInfo.screens[0]->root;
    EXPECT_EQ(GetSpriteWindow(ptr), root);  // the pointer sits at (32, 16)

    WindowPtr outer = Make(root, 20, 10, 30, 20);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(GetSpriteWindow(ptr), root);  // unmapped windows do not count
    MapWindow(outer, serverClient);
    EXPECT_EQ(GetSpriteWindow(ptr), outer);

    WindowPtr inner = Make(outer, 5, 2, 20, 10);  // (25, 12) to (45, 22)
    WindowPtr aside = Make(outer, 0, 0, 4, 4);
    MapWindow(aside, serverClient);
    EXPECT_EQ(GetSpriteWindow(ptr), outer);
    MapWindow(inner, serverClient);
    EXPECT_EQ(GetSpriteWindow(ptr), inner);
    SpritePtr sprite = ptr->spriteInfo->sprite;
    ASSERT_EQ(sprite->spriteTraceGood, 3);
    EXPECT_EQ(sprite->spriteTrace[0], root);
    EXPECT_EQ(sprite->spriteTrace[1], outer);
    EXPECT_EQ(sprite->spriteTrace[2], inner);

    // Moving the pointer out of the inner window.
    DeviceEvent *ev = Move(-10, 0);  // to (22, 16)
    ASSERT_NE(ev, nullptr);
    EXPECT_FALSE(CheckMotion(ev, ptr));
    EXPECT_EQ(GetSpriteWindow(ptr), outer);
    ev = Move(-10, 0);  // to (12, 16): outside everything
    EXPECT_FALSE(CheckMotion(ev, ptr));
    EXPECT_EQ(GetSpriteWindow(ptr), root);
    ev = Move(20, 0);  // back to (32, 16)
    EXPECT_FALSE(CheckMotion(ev, ptr));
    EXPECT_EQ(GetSpriteWindow(ptr), inner);
    EXPECT_TRUE(CheckMotion(ev, ptr));  // unchanged

    UnmapWindow(inner, FALSE);
    EXPECT_EQ(GetSpriteWindow(ptr), outer);
    UnmapWindow(outer, FALSE);
    EXPECT_EQ(GetSpriteWindow(ptr), root);
}

TEST_F(PointerTest, TraceGrowsForDeeplyNestedWindows)
{
    DeviceIntPtr ptr = inputInfo.pointer;
    WindowPtr parent = screenInfo.screens[0]->root;
    std::vector<WindowPtr> chain;
    for (int i = 0; i < 40; i++) {
        WindowPtr w = Make(parent, i == 0 ? 30 : 0, i == 0 ? 14 : 0, 8, 8);
        ASSERT_NE(w, nullptr);
        chain.push_back(w);
        parent = w;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (*it != chain.front())
            MapWindow(*it, serverClient);
    MapWindow(chain.front(), serverClient);
    EXPECT_EQ(GetSpriteWindow(ptr), chain.back());
    EXPECT_EQ(ptr->spriteInfo->sprite->spriteTraceGood, 41);
    EXPECT_GE(ptr->spriteInfo->sprite->spriteTraceSize, 41);
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

TEST_F(PointerTest, ShapedConfinementMovesTheHotSpotToTheFirstInsidePoint)
{
    DeviceIntPtr ptr = inputInfo.pointer;
    SpritePtr sprite = ptr->spriteInfo->sprite;
    BoxRec left = {0, 0, 10, 32}, right = {20, 0, 64, 32};
    RegionPtr shape = RegionCreate(&left, 1);
    RegionPtr r = RegionCreate(&right, 1);
    ASSERT_TRUE(RegionUnion(shape, shape, r));
    RegionDestroy(r);
    sprite->hotShape = shape;

    InternalEvent ev;
    init_device_event(&ev.device_event, ptr, 1000);
    ev.device_event.type = ET_Motion;
    ev.device_event.root_x = 15;  // in the hole: the scan goes right first
    ev.device_event.root_y = 5;
    CheckMotion(&ev.device_event, ptr);
    EXPECT_EQ(sprite->hot.x, 20);
    EXPECT_EQ(sprite->hot.y, 5);
    EXPECT_EQ(ev.device_event.root_x, 20);  // the event follows
    EXPECT_EQ(sprite->hotPhys.x, 20);
    int x, y;
    miPointerGetPosition(ptr, &x, &y);
    EXPECT_EQ(x, 20);  // and the cursor was moved there

    ev.device_event.root_x = 5;  // inside: unchanged
    CheckMotion(&ev.device_event, ptr);
    EXPECT_EQ(sprite->hot.x, 5);
    sprite->hotShape = nullptr;
    RegionDestroy(shape);
}

}  // namespace
}  // namespace tarn::test

namespace tarn::test {
namespace {

TEST_F(PointerTest, OnlyAnUnconfinedPointerLeavingItsScreenAsksTheDeviceLayer)
{
    cursorOffScreenCalls = 0;
    Move(1, 1);
    EXPECT_EQ(cursorOffScreenCalls, 0);
    Move(200, 0);
    EXPECT_EQ(cursorOffScreenCalls, 1);

    // Confined to its screen: never asked.
    DeviceIntPtr ptr = inputInfo.pointer;
    SpritePtr sprite = ptr->spriteInfo->sprite;
    sprite->confined = TRUE;
    ScreenPtr s0 = screenInfo.screens[0];
    s0->ConstrainCursor(ptr, s0, &sprite->physLimits);
    Move(200, 0);
    EXPECT_EQ(cursorOffScreenCalls, 1);
    sprite->confined = FALSE;
    s0->ConstrainCursor(ptr, s0, &sprite->physLimits);
}

TEST_F(PointerTest, FractionsSurviveAnUnconstrainedMoveAndGoAtTheEdge)
{
    DeviceEvent *ev = Move(0.5, 0.25);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->root_x, 32);
    EXPECT_FLOAT_EQ(ev->root_x_frac, 0.5f);
    EXPECT_FLOAT_EQ(ev->root_y_frac, 0.25f);
    ev = Move(0.25, 0);
    EXPECT_FLOAT_EQ(ev->root_x_frac, 0.75f);
    ev = Move(100.5, 0);
    EXPECT_EQ(ev->root_x, 63);
    EXPECT_FLOAT_EQ(ev->root_x_frac, 0.0f);
}

// Joined into one desktop (64x40, its bottom right corner shown by neither
// screen): the sprite is confined to the union of the roots, motion into the
// hole lands on the nearest shown point of the row, the cursor goes to the
// screen that shows it, and a move of the desktop's origin shifts it.
TEST_F(PointerTest, AggregatedSpriteKeepsToTheScreensUnion)
{
    struct Joined {
        Bool saved = noPanoramiXExtension;
        int screens = PanoramiXNumScreens, width = PanoramiXPixWidth, height = PanoramiXPixHeight;
        Joined()
        {
            noPanoramiXExtension = FALSE;
            PanoramiXNumScreens = 2;
            PanoramiXPixWidth = 64;
            PanoramiXPixHeight = 40;
        }
        ~Joined()
        {
            noPanoramiXExtension = saved;
            PanoramiXNumScreens = screens;
            PanoramiXPixWidth = width;
            PanoramiXPixHeight = height;
        }
    } joined;
    DeviceIntPtr ptr = inputInfo.pointer;
    ScreenPtr s0 = screenInfo.screens[0], s1 = screenInfo.screens[1];
    ConfineCursorToWindow(ptr, s0->root, FALSE, FALSE);
    SpritePtr sprite = ptr->spriteInfo->sprite;
    EXPECT_EQ(sprite->hotLimits.x2, 64);
    EXPECT_EQ(sprite->hotLimits.y2, 40);
    EXPECT_EQ(sprite->hotShape, &sprite->Reg1);
    EXPECT_EQ(XineramaGetCursorScreen(ptr), 0);

    struct {
        int x, y, wantX, wantY, screen;
    } moves[] = {
        {60, 36, 47, 36, 1},  // in the hole: the row's nearest shown point
        {40, 39, 40, 39, 1},
        {10, 5, 10, 5, 1},    // both show it: the cursor stays
        {70, 10, 63, 10, 0},  // screen 0 alone shows it
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.x);
        InternalEvent ev;
        init_device_event(&ev.device_event, a, 1000);
        ev.device_event.type = ET_Motion;
        ev.device_event.root_x = (int16_t)m.x;
        ev.device_event.root_y = (int16_t)m.y;
        mieqProcessDeviceEvent(a, &ev, miPointerGetScreen(ptr));
        int x, y;
        GetSpritePosition(ptr, &x, &y);
        EXPECT_EQ(x, m.wantX);
        EXPECT_EQ(y, m.wantY);
        EXPECT_EQ(XineramaGetCursorScreen(ptr), m.screen);
        EXPECT_EQ(miPointerGetScreen(ptr), m.screen ? s1 : s0);
        EXPECT_EQ(GetCurrentRootWindow(ptr), s0->root);
    }

    // The desktop's origin moved by (5, 2): the position follows and is
    // confined again.
    ReinitializeRootWindow(s0->root, 5, 2);
    int x, y;
    GetSpritePosition(ptr, &x, &y);
    EXPECT_EQ(x, 58);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(sprite->hotLimits.x1, 0);
    EXPECT_EQ(sprite->hotLimits.x2, 64);
}

}  // namespace
}  // namespace tarn::test
