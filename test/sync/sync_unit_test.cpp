// SYNC's object model without a server: 64-bit value arithmetic, setting a
// trigger up (its errors and what a failure leaves behind), the four tests
// as counters change, trigger walks whose fired triggers remove others or
// destroy the counter, destroying a counter under several triggers, and the
// brackets a system counter's owner is told.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../dix/resource_fixture.h"
#include "syncsrv.h"

namespace {

using tarn::test::ResourceFixture;

XSyncValue V(int64_t i) { return SyncValueFromInt64(i); }
int64_t I(XSyncValue v) { return SyncValueToInt64(v); }

TEST(SyncValueTest, AdditionAndSubtractionOverflowRules)
{
    struct Case {
        int64_t a, b;
        bool subtract;
        bool overflows;
    };
    const Case cases[] = {
        {3, 5, true, false},  // -2
        {INT64_MIN, 1, true, true},
        {INT64_MAX, 1, false, true},
        {INT64_MAX, -1, false, false},
        {0xffffffffLL, 1, false, false},
        {0x100000000LL, 1, true, false},
        {-1, INT64_MAX, true, false},  // INT64_MIN exactly
        {-2, INT64_MAX, true, true},
        {0, INT64_MIN, true, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.a << (k.subtract ? " - " : " + ") << k.b);
        XSyncValue r;
        Bool overflow =
            k.subtract ? SyncValueSubtract(&r, V(k.a), V(k.b)) : SyncValueAdd(&r, V(k.a), V(k.b));
        EXPECT_EQ(bool(overflow), k.overflows);
        uint64_t want = k.subtract ? uint64_t(k.a) - uint64_t(k.b) : uint64_t(k.a) + uint64_t(k.b);
        EXPECT_EQ(uint64_t(I(r)), want);
    }
    // Halves: hi signed, lo unsigned.
    EXPECT_TRUE(SyncValueLess(SyncValueFromParts(-1, 0xffffffffu), SyncValueFromParts(0, 0)));
    EXPECT_TRUE(SyncValueLess(SyncValueFromParts(0, 1), SyncValueFromParts(0, 0x80000000u)));
    EXPECT_EQ(I(SyncMinValue()), INT64_MIN);
    EXPECT_EQ(I(SyncMaxValue()), INT64_MAX);
}

// A trigger in a container that records what happened to it.
struct Probe {
    SyncTrigger trigger{};  // first
    int fired = 0;
    int destroyed = 0;
    std::vector<Probe *> removeOnFire;  // taken off their object when this fires
    XID freeOnFire = 0;                 // resource freed when this fires
};

void ProbeFired(SyncTrigger *t)
{
    auto *p = reinterpret_cast<Probe *>(t);
    p->fired++;
    for (Probe *other : p->removeOnFire)
        SyncDeleteTriggerFromSyncObject(&other->trigger);
    if (p->freeOnFire)
        FreeResource(p->freeOnFire, RT_NONE);
}

void ProbeDestroyed(SyncTrigger *t)
{
    auto *p = reinterpret_cast<Probe *>(t);
    p->destroyed++;
    for (Probe *other : p->removeOnFire)
        SyncDeleteTriggerFromSyncObject(&other->trigger);
    t->pSync = nullptr;
}

// What a system counter's owner was told.
struct BracketCall {
    bool less, greater;
    int64_t lessValue, greaterValue;
};
std::vector<BracketCall> bracketCalls;

void RecordBrackets(SyncCounter *, XSyncValue *less, XSyncValue *greater)
{
    bracketCalls.push_back(
        {less != nullptr, greater != nullptr, less ? I(*less) : 0, greater ? I(*greater) : 0});
}

class SyncObjectTest : public ResourceFixture {
  protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        // The type machinery was reset: this generation makes its own.
        RTCounter = 0;
        ASSERT_TRUE(SyncEnsureCounterType());
        bracketCalls.clear();
    }
    void TearDown() override
    {
        for (XID id : ids_)
            FreeResource(id, RT_NONE);
        ResourceFixture::TearDown();
        RTCounter = 0;
    }
    SyncCounter *Counter(int64_t value)
    {
        XID id = idOf(1, XID(ids_.size() + 1));
        ids_.push_back(id);
        return SyncCreateCounter(client(1), id, V(value));
    }
    // A counter of the server's with a description whose bracket hook
    // records its calls.
    SyncCounter *SystemCounter(int64_t value, SyncCounterType type)
    {
        XID id = FakeClientID(0);
        ids_.push_back(id);
        SyncCounter *c = SyncCreateCounter(nullptr, id, V(value));
        auto *info = static_cast<SysCounterInfo *>(calloc(1, sizeof(SysCounterInfo)));
        info->pCounter = c;
        info->name = strdup("TEST");
        info->counterType = type;
        info->bracket_greater = SyncMaxValue();
        info->bracket_less = SyncMinValue();
        info->BracketValues = RecordBrackets;
        corvid_list_add(&info->entry, &SysCounterList);
        c->pSysCounterInfo = info;
        return c;
    }
    // Sets the probe's trigger up on counter (all four fields).
    int Arm(Probe &p, SyncCounter *counter, unsigned testType, int64_t wait,
            unsigned valueType = XSyncAbsolute)
    {
        p.trigger.TriggerFired = ProbeFired;
        p.trigger.CounterDestroyed = ProbeDestroyed;
        p.trigger.test_type = testType;
        p.trigger.value_type = valueType;
        p.trigger.wait_value = V(wait);
        return SyncInitTrigger(client(1), &p.trigger, counter ? counter->sync.id : None, RTCounter,
                               XSyncCAAllTrigger);
    }
    bool OnList(SyncCounter *c, Probe &p)
    {
        for (SyncTriggerList *n = c->sync.pTriglist; n; n = n->next)
            if (n->pTrigger == &p.trigger)
                return true;
        return false;
    }

    std::vector<XID> ids_;
};

// The errors of SyncInitTrigger, and that a failure leaves the trigger on
// the object it had.
TEST_F(SyncObjectTest, InitTriggerErrors)
{
    SyncCounter *at = Counter(10), *max = Counter(INT64_MAX);
    Probe p;
    ASSERT_EQ(Arm(p, at, XSyncPositiveComparison, 20), Success);
    ASSERT_TRUE(OnList(at, p));
    EXPECT_EQ(I(p.trigger.test_value), 20);

    // Relative: counter value + wait value.
    ASSERT_EQ(Arm(p, at, XSyncPositiveComparison, -4, XSyncRelative), Success);
    EXPECT_EQ(I(p.trigger.test_value), 6);

    struct Case {
        const char *what;
        SyncCounter *counter;
        unsigned testType, valueType;
        int64_t wait;
        int error;
        XID errorValue;
    };
    const Case cases[] = {
        {"relative past the maximum", max, XSyncPositiveComparison, XSyncRelative, 1, BadValue, 0},
        {"relative past the maximum, high wait", max, XSyncPositiveComparison, XSyncRelative,
         0x700000000LL, BadValue, 7},
        {"relative without a counter", nullptr, XSyncPositiveComparison, XSyncRelative, 1, BadMatch,
         0},
        {"test type 4", max, 4, XSyncAbsolute, 1, BadValue, 4},
        {"test type 7", max, 7, XSyncAbsolute, 1, BadValue, 7},
        {"value type 2", max, XSyncPositiveComparison, 2, 1, BadValue, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        client(1)->errorValue = 0;
        Probe q;
        EXPECT_EQ(Arm(q, k.counter, k.testType, k.wait, k.valueType), k.error);
        if (k.error == BadValue) {
            EXPECT_EQ(client(1)->errorValue, k.errorValue);
        }
        EXPECT_EQ(q.trigger.pSync, nullptr);
        if (k.counter) {
            EXPECT_FALSE(OnList(k.counter, q));
        }
        // The armed probe, moved to the bad configuration, stays where it was.
        EXPECT_EQ(Arm(p, k.counter, k.testType, k.wait, k.valueType), k.error);
        EXPECT_EQ(p.trigger.pSync, &at->sync);
        EXPECT_TRUE(OnList(at, p));
    }

    // An id that names no counter: the lookup's error, errorValue the id.
    XID none = idOf(1, 77);
    p.trigger.test_type = XSyncPositiveComparison;
    p.trigger.value_type = XSyncAbsolute;
    EXPECT_NE(SyncInitTrigger(client(1), &p.trigger, none, RTCounter, XSyncCAAllTrigger), Success);
    EXPECT_EQ(client(1)->errorValue, none);
    EXPECT_TRUE(OnList(at, p));

    // Moving to another counter takes it off the first.
    ASSERT_EQ(Arm(p, max, XSyncNegativeComparison, 0), Success);
    EXPECT_FALSE(OnList(at, p));
    EXPECT_TRUE(OnList(max, p));
    SyncDeleteTriggerFromSyncObject(&p.trigger);
    EXPECT_FALSE(OnList(max, p));
}

// Each test fires on the changes that make it true, given the value before
// the change; transitions never fire when the value stays.
TEST_F(SyncObjectTest, TestsFireOnTheRightChanges)
{
    struct Step {
        int64_t to;
        int firedAfter;
    };
    struct Case {
        const char *what;
        unsigned test;
        int64_t start, wait;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"positive transition",
         XSyncPositiveTransition,
         0,
         5,
         {{4, 0}, {5, 1}, {6, 1}, {5, 1}, {4, 1}, {9, 2}, {9, 2}}},
        {"negative transition",
         XSyncNegativeTransition,
         10,
         5,
         {{6, 0}, {5, 1}, {5, 1}, {6, 1}, {-3, 2}}},
        {"positive comparison",
         XSyncPositiveComparison,
         0,
         5,
         {{4, 0}, {5, 1}, {5, 2}, {100, 3}, {-1, 3}}},
        {"negative comparison",
         XSyncNegativeComparison,
         10,
         5,
         {{6, 0}, {5, 1}, {INT64_MIN, 2}, {6, 2}}},
        {"positive transition across the halves",
         XSyncPositiveTransition,
         0xfffffffeLL,
         0x100000000LL,
         {{0xffffffffLL, 0}, {0x100000000LL, 1}}},
        {"negative transition below zero",
         XSyncNegativeTransition,
         0,
         -1,
         {{-1, 1}, {INT64_MAX, 1}, {INT64_MIN, 2}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        SyncCounter *c = Counter(k.start);
        Probe p;
        ASSERT_EQ(Arm(p, c, k.test, k.wait), Success);
        for (const Step &s : k.steps) {
            SCOPED_TRACE(s.to);
            SyncChangeCounter(c, V(s.to));
            EXPECT_EQ(p.fired, s.firedAfter);
        }
        SyncDeleteTriggerFromSyncObject(&p.trigger);
    }
}

// A fired trigger that takes itself and a trigger not yet visited off the
// counter: the removed one is not called, the rest still are.
TEST_F(SyncObjectTest, WalkSkipsTriggersRemovedByAFiredOne)
{
    SyncCounter *c = Counter(0);
    Probe a, b, d, e;
    // Newest first on the list: e, d, b, a.
    for (Probe *p : {&a, &b, &d, &e})
        ASSERT_EQ(Arm(*p, c, XSyncPositiveComparison, 1), Success);
    e.removeOnFire = {&e, &b};
    SyncChangeCounter(c, V(1));
    EXPECT_EQ(e.fired, 1);
    EXPECT_EQ(d.fired, 1);
    EXPECT_EQ(b.fired, 0);
    EXPECT_EQ(a.fired, 1);
    EXPECT_FALSE(OnList(c, e));
    EXPECT_FALSE(OnList(c, b));
    int nodes = 0;
    for (SyncTriggerList *n = c->sync.pTriglist; n; n = n->next)
        nodes++;
    EXPECT_EQ(nodes, 2);
    // The next change sees only the two left.
    SyncChangeCounter(c, V(2));
    EXPECT_EQ(d.fired, 2);
    EXPECT_EQ(a.fired, 2);
    EXPECT_EQ(b.fired, 0);
    SyncDeleteTriggerFromSyncObject(&a.trigger);
    SyncDeleteTriggerFromSyncObject(&d.trigger);
}

// A fired trigger that destroys the counter ends the walk; the triggers
// left are told that the counter went, each once.
TEST_F(SyncObjectTest, WalkEndsWhenAFiredTriggerDestroysTheCounter)
{
    SyncCounter *c = Counter(0);
    Probe a, b;
    ASSERT_EQ(Arm(a, c, XSyncPositiveComparison, 1), Success);
    ASSERT_EQ(Arm(b, c, XSyncPositiveComparison, 1), Success);
    b.freeOnFire = c->sync.id;
    SyncChangeCounter(c, V(1));
    EXPECT_EQ(b.fired, 1);
    EXPECT_EQ(b.destroyed, 1);
    EXPECT_EQ(a.fired, 0);
    EXPECT_EQ(a.destroyed, 1);
}

// Destroying a counter tells every trigger; one whose container takes other
// triggers of the same counter off (an await of two conditions on it) leaves
// nothing dangling.
TEST_F(SyncObjectTest, DestroyingACounterTellsEachTrigger)
{
    SyncCounter *c = Counter(0);
    Probe a, b, d;
    ASSERT_EQ(Arm(a, c, XSyncPositiveComparison, 5), Success);
    ASSERT_EQ(Arm(b, c, XSyncNegativeTransition, 5), Success);
    ASSERT_EQ(Arm(d, c, XSyncPositiveTransition, 5), Success);
    // d is told first (newest) and takes itself and a off.
    d.removeOnFire = {&d, &a};
    FreeResource(c->sync.id, RT_NONE);
    EXPECT_EQ(d.destroyed, 1);
    EXPECT_EQ(b.destroyed, 1);
    EXPECT_EQ(a.destroyed, 0);
    EXPECT_EQ(b.trigger.pSync, nullptr);
}

// The brackets: the nearest test values above and below the counter's value
// that a trigger waits for, by test and counter type.
TEST_F(SyncObjectTest, BracketsOfASystemCounter)
{
    SyncCounter *c = SystemCounter(100, XSyncCounterUnrestricted);
    Probe pt, nt, pc, nc;
    ASSERT_EQ(Arm(pt, c, XSyncPositiveTransition, 100), Success);
    // Standing on a positive transition's value: an upper bracket there.
    ASSERT_FALSE(bracketCalls.empty());
    EXPECT_TRUE(bracketCalls.back().greater);
    EXPECT_EQ(bracketCalls.back().greaterValue, 100);
    EXPECT_FALSE(bracketCalls.back().less);

    ASSERT_EQ(Arm(nt, c, XSyncNegativeTransition, 100), Success);
    EXPECT_TRUE(bracketCalls.back().less);
    EXPECT_EQ(bracketCalls.back().lessValue, 100);
    EXPECT_EQ(bracketCalls.back().greaterValue, 100);

    // Comparisons tighten nothing here (100 is nearer), but move the
    // brackets once the transitions go.
    ASSERT_EQ(Arm(pc, c, XSyncPositiveComparison, 150), Success);
    ASSERT_EQ(Arm(nc, c, XSyncNegativeComparison, 40), Success);
    EXPECT_EQ(bracketCalls.back().greaterValue, 100);
    EXPECT_EQ(bracketCalls.back().lessValue, 100);
    SyncDeleteTriggerFromSyncObject(&pt.trigger);
    SyncDeleteTriggerFromSyncObject(&nt.trigger);
    EXPECT_TRUE(bracketCalls.back().greater && bracketCalls.back().less);
    EXPECT_EQ(bracketCalls.back().greaterValue, 150);
    EXPECT_EQ(bracketCalls.back().lessValue, 40);

    // A change past a comparison's value moves that bracket to the other side.
    SyncChangeCounter(c, V(200));
    EXPECT_EQ(pc.fired, 1);
    EXPECT_TRUE(bracketCalls.back().less);
    EXPECT_EQ(bracketCalls.back().lessValue, 150);
    EXPECT_FALSE(bracketCalls.back().greater);

    // The last trigger gone: nobody waits in either direction.
    SyncDeleteTriggerFromSyncObject(&pc.trigger);
    SyncDeleteTriggerFromSyncObject(&nc.trigger);
    EXPECT_FALSE(bracketCalls.back().less);
    EXPECT_FALSE(bracketCalls.back().greater);
}

// Tests that can never hold on a counter's type add no bracket.
TEST_F(SyncObjectTest, BracketsSkipTestsTheCounterTypeRulesOut)
{
    SyncCounter *up = SystemCounter(100, XSyncCounterNeverDecreases);
    SyncCounter *down = SystemCounter(100, XSyncCounterNeverIncreases);
    SyncCounter *fixed = SystemCounter(100, XSyncCounterNeverChanges);
    Probe a, b, d, e, f;
    ASSERT_EQ(Arm(a, up, XSyncNegativeComparison, 50), Success);
    EXPECT_FALSE(bracketCalls.back().less || bracketCalls.back().greater);
    ASSERT_EQ(Arm(b, up, XSyncNegativeTransition, 50), Success);
    EXPECT_FALSE(bracketCalls.back().less || bracketCalls.back().greater);
    ASSERT_EQ(Arm(d, up, XSyncPositiveTransition, 150), Success);
    EXPECT_TRUE(bracketCalls.back().greater);
    EXPECT_EQ(bracketCalls.back().greaterValue, 150);

    ASSERT_EQ(Arm(e, down, XSyncPositiveComparison, 150), Success);
    EXPECT_FALSE(bracketCalls.back().less || bracketCalls.back().greater);

    size_t calls = bracketCalls.size();
    ASSERT_EQ(Arm(f, fixed, XSyncPositiveComparison, 150), Success);
    EXPECT_EQ(bracketCalls.size(), calls);

    for (Probe *p : {&a, &b, &d, &e, &f})
        SyncDeleteTriggerFromSyncObject(&p->trigger);
}

}  // namespace
