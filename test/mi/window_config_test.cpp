// Window configuration in one process on a memory screen: gravity
// arithmetic, relinking in the stack, bounding shapes in the overlap tests
// and the clips, per-device cursors with their references, and taking the
// screen away from the root and giving it back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <X11/extensions/shapeconst.h>

#include "../fb/screen_fixture.h"
#include "cursor.h"
#include "cursorstr.h"

namespace {

using tarn::test::ScreenFixture;

class WindowConfigTest : public ScreenFixture {
  protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        ASSERT_EQ(AddFbScreen({.width = 200, .height = 100, .depth = 24}), 0);
        CreateResources();
        root = screenInfo.screens[0]->root;
    }

    WindowPtr Make(WindowPtr parent, int x, int y, int w, int h, bool map = true)
    {
        XID id = FakeClientID(0);
        int error = -1;
        XID pixel = 0x123456;
        WindowPtr pWin = CreateWindow(id, parent, x, y, (unsigned)w, (unsigned)h, 0, InputOutput,
                                      CWBackPixel, &pixel, 0, serverClient, 0, &error);
        EXPECT_EQ(error, Success);
        if (pWin) {
            EXPECT_TRUE(AddResource(id, RESTYPE_WINDOW, pWin));
            if (map)
                MapWindow(pWin, serverClient);
        }
        return pWin;
    }

    std::vector<WindowPtr> Stack(WindowPtr parent)  // top first
    {
        std::vector<WindowPtr> out;
        for (WindowPtr p = parent->firstChild; p; p = p->nextSib)
            out.push_back(p);
        std::vector<WindowPtr> back;
        for (WindowPtr p = parent->lastChild; p; p = p->prevSib)
            back.insert(back.begin(), p);
        EXPECT_EQ(out, back) << "sibling links disagree";
        return out;
    }

    CursorPtr NewCursor()
    {
        CursorMetricRec cm = {16, 16, 0, 0};
        auto *src = static_cast<unsigned char *>(calloc(1, 64));
        auto *mask = static_cast<unsigned char *>(calloc(1, 64));
        CursorPtr pCurs = nullptr;
        EXPECT_EQ(AllocARGBCursor(src, mask, nullptr, &cm, 0, 0, 0, 0xffff, 0xffff, 0xffff, &pCurs,
                                  serverClient, 0),
                  Success);
        return pCurs;
    }

    WindowPtr root = nullptr;
};

TEST_F(WindowConfigTest, GravityTranslateMovesByTheGrowthRoundedTowardZero)
{
    struct Case {
        unsigned gravity;
        int dw, dh, x, y;
    };
    // Inside at (10, 20), from (7, 9); grown by dw, dh.
    const Case cases[] = {
        {ForgetGravity, 3, 4, 10, 20},    {NorthWestGravity, 3, 4, 10, 20},
        {NorthGravity, 3, 4, 11, 20},     {NorthGravity, -3, 4, 9, 20},
        {NorthEastGravity, 3, 4, 13, 20}, {WestGravity, 3, -5, 10, 18},
        {CenterGravity, 3, 5, 11, 22},    {CenterGravity, -3, -5, 9, 18},
        {EastGravity, 3, 4, 13, 22},      {SouthWestGravity, 3, 4, 10, 24},
        {SouthGravity, 3, 4, 11, 24},     {SouthEastGravity, -3, -4, 7, 16},
        {StaticGravity, 3, 4, 7, 9},      {11, 3, 4, 10, 20},
    };
    for (const Case &k : cases) {
        int x = -1, y = -1;
        GravityTranslate(10, 20, 7, 9, k.dw, k.dh, k.gravity, &x, &y);
        EXPECT_EQ(x, k.x) << "gravity " << k.gravity << " dw " << k.dw;
        EXPECT_EQ(y, k.y) << "gravity " << k.gravity << " dh " << k.dh;
    }
}

WindowPtr restackedWindow, restackedOldNext;
void RecordRestack(WindowPtr pWin, WindowPtr pOldNextSib)
{
    restackedWindow = pWin;
    restackedOldNext = pOldNextSib;
}

TEST_F(WindowConfigTest, MoveWindowInStackRelinksAndAnswersTheHighestWindowThatChanged)
{
    WindowPtr d = Make(root, 0, 0, 5, 5, false), c = Make(root, 0, 0, 5, 5, false),
              b = Make(root, 0, 0, 5, 5, false), a = Make(root, 0, 0, 5, 5, false);
    ASSERT_EQ(Stack(root), (std::vector<WindowPtr>{a, b, c, d}));
    ScreenPtr pScreen = root->drawable.pScreen;
    pScreen->RestackWindow = RecordRestack;

    // Unchanged place: no relinking, no screen call.
    restackedWindow = nullptr;
    EXPECT_EQ(MoveWindowInStack(b, c), b);
    EXPECT_EQ(restackedWindow, nullptr);
    // Down to the bottom: the old next sibling is the highest change.
    EXPECT_EQ(MoveWindowInStack(a, nullptr), b);
    EXPECT_EQ(Stack(root), (std::vector<WindowPtr>{b, c, d, a}));
    EXPECT_EQ(restackedWindow, a);
    EXPECT_EQ(restackedOldNext, b);
    // Up to the top: the window itself.
    EXPECT_EQ(MoveWindowInStack(a, b), a);
    EXPECT_EQ(Stack(root), (std::vector<WindowPtr>{a, b, c, d}));
    EXPECT_EQ(restackedOldNext, nullptr);
    // Within the middle, down and up.
    EXPECT_EQ(MoveWindowInStack(b, d), c);
    EXPECT_EQ(Stack(root), (std::vector<WindowPtr>{a, c, b, d}));
    EXPECT_EQ(MoveWindowInStack(d, c), d);
    EXPECT_EQ(Stack(root), (std::vector<WindowPtr>{a, d, c, b}));
    EXPECT_EQ(root->firstChild->prevSib, nullptr);
    EXPECT_EQ(root->lastChild->nextSib, nullptr);
    pScreen->RestackWindow = nullptr;
}

TEST_F(WindowConfigTest, BoundingShapesDecideOverlapsAndClips)
{
    WindowPtr low = Make(root, 0, 0, 40, 40);
    WindowPtr high = Make(root, 20, 20, 40, 40);
    // Without shapes the two overlap: TopIf raises the low one.
    BoxRec lowBox = {0, 0, 40, 40};
    EXPECT_TRUE(AnyWindowOverlapsMe(low, nullptr, &lowBox));

    // A bounding shape of the top-left 10x10 keeps low clear of high.
    ASSERT_TRUE(MakeWindowOptional(low));
    BoxRec shapeBox = {0, 0, 10, 10};
    low->optional->boundingShape = RegionCreate(&shapeBox, 1);
    ScreenPtr pScreen = root->drawable.pScreen;
    pScreen->SetShape(low, ShapeBounding);
    EXPECT_FALSE(AnyWindowOverlapsMe(low, nullptr, &lowBox));
    BoxRec highBox = {20, 20, 60, 60};
    EXPECT_FALSE(IOverlapAnyWindow(high, &highBox));
    XID mode[1] = {TopIf};
    ASSERT_EQ(ConfigureWindow(low, CWStackMode, mode, serverClient), Success);
    EXPECT_EQ(root->firstChild, high);
    // The clips follow the shape: low shows only its 10x10, the root gets
    // the rest back.
    RegionRec want;
    RegionInit(&want, &shapeBox, 1);
    EXPECT_TRUE(RegionEqual(&low->clipList, &want));
    EXPECT_FALSE(RegionContainsPoint(&root->clipList, 5, 5, nullptr));
    EXPECT_TRUE(RegionContainsPoint(&root->clipList, 15, 5, nullptr));
    RegionUninit(&want);
    // A change of the input shape alone revalidates nothing.
    unsigned long serial = low->drawable.serialNumber;
    pScreen->SetShape(low, ShapeInput);
    EXPECT_EQ(low->drawable.serialNumber, serial);
}

TEST_F(WindowConfigTest, DeviceCursorsInheritFromTheParentAndHoldTheirReferences)
{
    static int devA, devB;  // only their addresses are used, as keys
    auto dev = reinterpret_cast<DeviceIntPtr>(&devA);
    auto other = reinterpret_cast<DeviceIntPtr>(&devB);
    WindowPtr parent = Make(root, 0, 0, 50, 50);
    WindowPtr child = Make(parent, 0, 0, 10, 10);
    CursorPtr one = NewCursor(), two = NewCursor();
    ASSERT_TRUE(one && two);

    ASSERT_EQ(ChangeWindowDeviceCursor(parent, dev, one), Success);
    EXPECT_EQ(CursorRefCount(one), 2);
    EXPECT_EQ(WindowGetDeviceCursor(parent, dev), one);
    EXPECT_EQ(WindowGetDeviceCursor(parent, other), nullptr);
    EXPECT_EQ(WindowGetDeviceCursor(child, dev), nullptr);  // no entry of its own
    // The same cursor as the parent's is stored as inherited.
    ASSERT_EQ(ChangeWindowDeviceCursor(child, dev, one), Success);
    EXPECT_EQ(CursorRefCount(one), 2);
    ASSERT_TRUE(child->optional && child->optional->deviceCursors);
    EXPECT_EQ(child->optional->deviceCursors->cursor, nullptr);
    EXPECT_EQ(WindowGetDeviceCursor(child, dev), one);
    // The parent changes: the child keeps showing what it inherited.
    ASSERT_EQ(ChangeWindowDeviceCursor(parent, dev, two), Success);
    EXPECT_EQ(WindowGetDeviceCursor(parent, dev), two);
    EXPECT_EQ(WindowGetDeviceCursor(child, dev), one);
    EXPECT_EQ(CursorRefCount(one), 2);  // now held by the child
    EXPECT_EQ(CursorRefCount(two), 2);
    // The parent takes the child's cursor: the child inherits it again.
    ASSERT_EQ(ChangeWindowDeviceCursor(parent, dev, one), Success);
    EXPECT_EQ(child->optional->deviceCursors->cursor, nullptr);
    EXPECT_EQ(CursorRefCount(one), 2);
    EXPECT_EQ(CursorRefCount(two), 1);
    // An inheriting entry already shows no cursor of its own: asking for
    // none changes nothing.
    ASSERT_EQ(ChangeWindowDeviceCursor(child, dev, nullptr), Success);
    ASSERT_NE(child->optional->deviceCursors, nullptr);
    EXPECT_EQ(WindowGetDeviceCursor(child, dev), one);
    ASSERT_EQ(ChangeWindowDeviceCursor(child, other, nullptr), Success);
    // Removing the parent's entry gives its reference back; the child's
    // inherited entry then finds nothing above it.
    ASSERT_EQ(ChangeWindowDeviceCursor(parent, dev, nullptr), Success);
    EXPECT_EQ(CursorRefCount(one), 1);
    EXPECT_EQ(WindowGetDeviceCursor(parent, dev), nullptr);
    EXPECT_EQ(WindowGetDeviceCursor(child, dev), nullptr);
    // A window that goes releases what it holds.
    ASSERT_EQ(ChangeWindowDeviceCursor(child, other, two), Success);
    EXPECT_EQ(CursorRefCount(two), 2);
    FreeResource(child->drawable.id, RESTYPE_NONE);
    EXPECT_EQ(CursorRefCount(two), 1);
    FreeCursor(one, 0);
    FreeCursor(two, 0);
}

TEST_F(WindowConfigTest, WindowGetVisualFindsTheScreensRecord)
{
    WindowPtr w = Make(root, 0, 0, 5, 5);
    VisualPtr v = WindowGetVisual(w);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->vid, root->drawable.pScreen->rootVisual);
}

TEST_F(WindowConfigTest, SetRootClipTakesTheScreenAwayAndGivesItBack)
{
    WindowPtr w = Make(root, 10, 10, 30, 20);
    SetRootClip(root->drawable.pScreen, FALSE);
    EXPECT_FALSE(RegionNotEmpty(&root->borderClip));
    EXPECT_FALSE(RegionNotEmpty(&root->clipList));
    EXPECT_FALSE(RegionNotEmpty(&w->clipList));
    SetRootClip(root->drawable.pScreen, TRUE);
    BoxRec box = {10, 10, 40, 30};
    RegionRec want;
    RegionInit(&want, &box, 1);
    EXPECT_TRUE(RegionEqual(&w->clipList, &want));
    EXPECT_TRUE(RegionContainsPoint(&root->clipList, 5, 5, nullptr));
    EXPECT_FALSE(RegionContainsPoint(&root->clipList, 15, 15, nullptr));
    RegionUninit(&want);
}

int refuseConfig(WindowPtr, int, int, int, int, int, WindowPtr) { return BadAlloc; }

TEST_F(WindowConfigTest, AScreenThatRefusesAConfigurationLeavesTheWindowAlone)
{
    WindowPtr w = Make(root, 10, 10, 20, 20);
    ScreenPtr pScreen = root->drawable.pScreen;
    pScreen->ConfigNotify = refuseConfig;
    XID values[2] = {30, 40};
    serverClient->errorValue = 99;
    EXPECT_EQ(ConfigureWindow(w, CWX | CWWidth, values, serverClient), BadAlloc);
    EXPECT_EQ(serverClient->errorValue, 0u);
    EXPECT_EQ(w->drawable.x, 10);
    EXPECT_EQ(w->drawable.width, 20);
    // A configuration that changes nothing does not ask the screen.
    XID same[1] = {10};
    EXPECT_EQ(ConfigureWindow(w, CWX, same, serverClient), Success);
    pScreen->ConfigNotify = nullptr;
}

Mask seenAttributes;
ChangeWindowAttributesProcPtr realChangeWindowAttributes;
Bool RecordAttributes(WindowPtr pWin, unsigned long mask)
{
    seenAttributes = (Mask)mask;
    return realChangeWindowAttributes(pWin, mask);
}

TEST_F(WindowConfigTest, TheScreenSeesWhatTheAttributesBecame)
{
    ScreenPtr pScreen = root->drawable.pScreen;
    realChangeWindowAttributes = pScreen->ChangeWindowAttributes;
    pScreen->ChangeWindowAttributes = RecordAttributes;
    WindowPtr w = Make(root, 0, 0, 10, 10);
    // Pixmap then pixel: the pixel wins, and only it is reported.
    PixmapPtr tile = pScreen->CreatePixmap(pScreen, 2, 2, 24, 0);
    tile->drawable.id = FakeClientID(0);
    ASSERT_TRUE(AddResource(tile->drawable.id, RESTYPE_PIXMAP, tile));
    XID both[2] = {tile->drawable.id, 0xabcdef};
    ASSERT_EQ(ChangeWindowAttributes(w, CWBackPixmap | CWBackPixel, both, serverClient), Success);
    EXPECT_EQ(seenAttributes, (Mask)CWBackPixel);
    EXPECT_EQ(w->backgroundState, (unsigned)BackgroundPixel);
    EXPECT_EQ(w->background.pixel, 0xabcdefu);
    // The root's None is its default background, reported as a pixel.
    XID none[1] = {None};
    ASSERT_EQ(ChangeWindowAttributes(root, CWBackPixmap, none, serverClient), Success);
    EXPECT_EQ(seenAttributes, (Mask)CWBackPixel);
    EXPECT_EQ(root->backgroundState, (unsigned)BackgroundPixel);
    EXPECT_EQ(root->background.pixel, pScreen->blackPixel);
    // An undefined bit after good ones: those stay applied and reported.
    XID values[2] = {StaticGravity, 0};
    EXPECT_EQ(ChangeWindowAttributes(w, CWWinGravity | 0x8000, values, serverClient), BadValue);
    EXPECT_EQ(serverClient->errorValue, (XID)(CWWinGravity | 0x8000));
    EXPECT_EQ(w->winGravity, (unsigned)StaticGravity);
    EXPECT_EQ(seenAttributes, (Mask)CWWinGravity);
    // The low byte of an 8-bit field.
    XID saveUnder[1] = {0x100};
    ASSERT_EQ(ChangeWindowAttributes(w, CWSaveUnder, saveUnder, serverClient), Success);
    EXPECT_FALSE(w->saveUnder);
    pScreen->ChangeWindowAttributes = realChangeWindowAttributes;
}

}  // namespace
