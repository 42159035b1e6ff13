// Grab records: matching with "any" details, the passive grab list of a
// window with its exception arithmetic, conflicts between clients, copies.
#include <gtest/gtest.h>

#include <X11/X.h>

#include "../input/input_fixture.h"
#include "grabs.h"
#include "resource.h"
#include "windowstr.h"

namespace tarn::test {
namespace {

class GrabListTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        for (int i = 1; i <= 2; i++) {
            recs_[i] = ClientRec{};
            recs_[i].index = (short)i;
            recs_[i].clientAsMask = (Mask)i << CLIENTOFFSET;
            recs_[i].closeDownMode = DestroyAll;
            clients[i] = &recs_[i];
        }
        currentMaxClients = 3;
        ASSERT_TRUE(InitClientResources(&recs_[1]));
        ASSERT_TRUE(InitClientResources(&recs_[2]));
        win_ = screenInfo.screens[0]->root;
        ASSERT_NE(win_, nullptr);
    }

    void TearDown() override
    {
        FreeClientResources(&recs_[1]);
        FreeClientResources(&recs_[2]);
        clients[1] = clients[2] = nullptr;
        currentMaxClients = 1;
        InputFixture::TearDown();
    }

    GrabPtr Button(int client, int button, unsigned modifiers)
    {
        GrabParameters param{};
        param.grabtype = CORE;
        param.this_device_mode = GrabModeAsync;
        param.other_devices_mode = GrabModeAsync;
        param.modifiers = modifiers;
        GrabMask mask;
        mask.core = ButtonPressMask;
        return CreateGrab(client, inputInfo.pointer, inputInfo.keyboard, win_, CORE, &mask, &param,
                          ButtonPress, (KeyCode)button, nullptr, nullptr);
    }

    // The passive grab of the window that a press of this button with these
    // modifiers by client 1 would match.
    bool Covered(int button, unsigned modifiers)
    {
        GrabPtr probe = Button(1, button, modifiers);
        bool found = false;
        for (GrabPtr g = wPassiveGrabs(win_); g; g = g->next)
            if (GrabMatchesSecond(probe, g, FALSE))
                found = true;
        FreeGrab(probe);
        return found;
    }

    int Count()
    {
        int n = 0;
        for (GrabPtr g = wPassiveGrabs(win_); g; g = g->next)
            n++;
        return n;
    }

    ClientRec recs_[3];
    WindowPtr win_ = nullptr;
};

TEST_F(GrabListTest, UngrabOfOneModifierCutsItOutOfAnAnyModifierGrab)
{
    ASSERT_EQ(AddPassiveGrabToList(&recs_[1], Button(1, 1, AnyModifier)), Success);
    GrabPtr minuend = Button(1, 1, ShiftMask);
    EXPECT_TRUE(DeletePassiveGrabFromList(minuend));
    FreeGrab(minuend);
    EXPECT_EQ(Count(), 1);
    EXPECT_TRUE(Covered(1, 0));
    EXPECT_TRUE(Covered(1, ControlMask));
    EXPECT_FALSE(Covered(1, ShiftMask));
    EXPECT_FALSE(Covered(2, 0));
}

TEST_F(GrabListTest, UngrabOfOneButtonAndModifierSplitsAnAnyAnyGrab)
{
    ASSERT_EQ(AddPassiveGrabToList(&recs_[1], Button(1, AnyButton, AnyModifier)), Success);
    GrabPtr minuend = Button(1, 3, ShiftMask);
    EXPECT_TRUE(DeletePassiveGrabFromList(minuend));
    FreeGrab(minuend);
    // The any-button grab lost button 3; a new grab holds button 3 with any
    // modifier but Shift.
    EXPECT_EQ(Count(), 2);
    EXPECT_TRUE(Covered(1, ShiftMask));
    EXPECT_TRUE(Covered(3, 0));
    EXPECT_TRUE(Covered(3, LockMask));
    EXPECT_FALSE(Covered(3, ShiftMask));
}

TEST_F(GrabListTest, UngrabOfTheWholeGrabRemovesIt)
{
    ASSERT_EQ(AddPassiveGrabToList(&recs_[1], Button(1, 2, ShiftMask)), Success);
    GrabPtr minuend = Button(1, AnyButton, AnyModifier);
    EXPECT_TRUE(DeletePassiveGrabFromList(minuend));
    FreeGrab(minuend);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(wPassiveGrabs(win_), nullptr);
}

TEST_F(GrabListTest, AnotherClientsMatchingGrabIsRefusedAndTheOwnerReplacesItsOwn)
{
    ASSERT_EQ(AddPassiveGrabToList(&recs_[1], Button(1, 1, AnyModifier)), Success);
    EXPECT_EQ(AddPassiveGrabToList(&recs_[2], Button(2, 1, ShiftMask)), BadAccess);
    EXPECT_EQ(AddPassiveGrabToList(&recs_[2], Button(2, 2, ShiftMask)), Success);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(AddPassiveGrabToList(&recs_[1], Button(1, 1, AnyModifier)), Success);
    EXPECT_EQ(Count(), 2);
    // Freeing a client's resources takes its passive grabs.
    FreeClientResources(&recs_[2]);
    EXPECT_EQ(Count(), 1);
    ASSERT_TRUE(InitClientResources(&recs_[2]));
}

TEST_F(GrabListTest, MatchingTable)
{
    struct Case {
        int b1;
        unsigned m1;
        int b2;
        unsigned m2;
        bool match;
    } cases[] = {
        {1, 0, 1, 0, true},
        {1, 0, 2, 0, false},
        {AnyButton, 0, 2, 0, true},
        {1, AnyModifier, 1, ShiftMask, true},
        {1, ShiftMask, 1, ControlMask, false},
        {AnyButton, ShiftMask, 3, AnyModifier, true},
        {AnyButton, AnyModifier, 5, Mod1Mask, true},
    };
    for (const Case &c : cases) {
        GrabPtr a = Button(1, c.b1, c.m1), b = Button(1, c.b2, c.m2);
        EXPECT_EQ((bool)GrabMatchesSecond(a, b, FALSE), c.match)
            << c.b1 << "/" << c.m1 << " vs " << c.b2 << "/" << c.m2;
        EXPECT_EQ((bool)GrabMatchesSecond(b, a, FALSE), c.match);
        FreeGrab(a);
        FreeGrab(b);
    }
}

TEST_F(GrabListTest, CopiesOwnTheirDetailSets)
{
    GrabPtr g = Button(1, 1, AnyModifier);
    g->modifiersDetail.pMask = static_cast<Mask *>(calloc(8, sizeof(Mask)));
    g->modifiersDetail.pMask[0] = 1;
    GrabPtr copy = AllocGrab(g);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->modifiersDetail.pMask, g->modifiersDetail.pMask);
    EXPECT_EQ(copy->modifiersDetail.pMask[0], 1u);
    EXPECT_EQ(copy->detail.exact, 1u);
    EXPECT_TRUE(GrabIsPointerGrab(copy));
    EXPECT_FALSE(GrabIsKeyboardGrab(copy));
    FreeGrab(g);
    EXPECT_EQ(copy->modifiersDetail.pMask[0], 1u);
    FreeGrab(copy);
}

}  // namespace
}  // namespace tarn::test
