// Walks over a window tree and the search for the nearest optional record,
// on a small tree linked by hand.
#include <gtest/gtest.h>

#include <string>

#include "windowstr.h"

namespace {

// root
//  +- a (top)      +- a1, a2
//  +- b            +- b1 +- b11
//  +- c (bottom)
class WindowTreeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Children(&root, {&a, &b, &c});
        Children(&a, {&a1, &a2});
        Children(&b, {&b1});
        Children(&b1, {&b11});
        const std::pair<WindowRec *, char> names[] = {{&root, 'R'}, {&a, 'a'},  {&b, 'b'},
                                                      {&c, 'c'},    {&a1, '1'}, {&a2, '2'},
                                                      {&b1, '3'},   {&b11, '4'}};
        for (auto [w, n] : names)
            w->drawable.id = (XID)n;
        root.optional = &rootOpt;
        rootOpt.visual = 0x21;
        rootOpt.colormap = 0x20;
    }

    static void Children(WindowPtr parent, std::initializer_list<WindowPtr> kids)
    {
        WindowPtr prev = nullptr;
        for (WindowPtr k : kids) {
            k->parent = parent;
            k->prevSib = prev;
            if (prev)
                prev->nextSib = k;
            else
                parent->firstChild = k;
            prev = k;
        }
        parent->lastChild = prev;
    }

    struct Walk {
        std::string seen;
        char stopAt = 0;
        char skipBelow = 0;
    };
    static int Visit(WindowPtr w, void *data)
    {
        auto *walk = static_cast<Walk *>(data);
        char name = (char)w->drawable.id;
        walk->seen += name;
        if (name == walk->stopAt)
            return VISIT_STOP;
        if (name == walk->skipBelow)
            return VISIT_SKIP_CHILDREN;
        return VISIT_CHILDREN;
    }

    WindowRec root{}, a{}, b{}, c{}, a1{}, a2{}, b1{}, b11{};
    WindowOptRec rootOpt{};
};

TEST_F(WindowTreeTest, EachWindowBeforeItsChildrenTopFirst)
{
    Walk walk;
    EXPECT_EQ(TraverseTree(&root, Visit, &walk), VISIT_NO_MATCH);
    EXPECT_EQ(walk.seen, "Ra12b34c");
}

TEST_F(WindowTreeTest, StopAndSkip)
{
    Walk stop;
    stop.stopAt = '3';
    EXPECT_EQ(TraverseTree(&root, Visit, &stop), VISIT_STOP);
    EXPECT_EQ(stop.seen, "Ra12b3");

    Walk skip;
    skip.skipBelow = 'b';
    EXPECT_EQ(TraverseTree(&root, Visit, &skip), VISIT_NO_MATCH);
    EXPECT_EQ(skip.seen, "Ra12bc");
}

TEST_F(WindowTreeTest, SubtreeWalkNeverVisitsTheStartsSiblings)
{
    Walk walk;
    EXPECT_EQ(TraverseTree(&b, Visit, &walk), VISIT_NO_MATCH);
    EXPECT_EQ(walk.seen, "b34");
    Walk none;
    EXPECT_EQ(TraverseTree(nullptr, Visit, &none), VISIT_NO_MATCH);
    EXPECT_EQ(none.seen, "");
}

TEST_F(WindowTreeTest, ValuesComeFromTheNearestOptionalRecord)
{
    WindowOptRec bOpt{};
    bOpt.visual = 0x99;
    bOpt.colormap = None;
    b.optional = &bOpt;
    b11.drawable.c_class = InputOutput;
    EXPECT_EQ(FindWindowWithOptional(&b11), &b);
    EXPECT_EQ(FindWindowWithOptional(&b), &root);  // never the window itself
    EXPECT_EQ(FindWindowWithOptional(&root), nullptr);
    EXPECT_EQ(wVisual(&b11), 0x99u);
    EXPECT_EQ(wVisual(&a2), 0x21u);
    a2.drawable.c_class = InputOutput;
    EXPECT_EQ(wColormap(&a2), 0x20u);
    a2.drawable.c_class = InputOnly;
    EXPECT_EQ(wColormap(&a2), (Colormap)None);
}

}  // namespace
