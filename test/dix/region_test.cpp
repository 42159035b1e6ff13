// Tests of the region layer. Every result is checked against a pixel set
// computed here by brute force (on the cells that the rectangles' edges cut
// the plane into) and against the structural rules of a valid region.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "regionstr.h"

namespace {

// Clip types of rectangle lists, as a GC hands them over.
constexpr int kUnsorted = 6;
constexpr int kYSorted = 10;
constexpr int kYXSorted = 14;
constexpr int kYXBanded = 18;

struct Rect {
    int x1, y1, x2, y2;  // [x1, x2) x [y1, y2)
};

// A pixel set: a membership test and the coordinates where membership can
// change along each axis.
struct Area {
    std::function<bool(int, int)> has;
    std::vector<int> xs, ys;
};

Area areaOf(const std::vector<Rect> &rects)
{
    Area a;
    a.has = [rects](int x, int y) {
        for (const Rect &r : rects) {
            if (x >= r.x1 && x < r.x2 && y >= r.y1 && y < r.y2)
                return true;
        }
        return false;
    };
    for (const Rect &r : rects) {
        a.xs.insert(a.xs.end(), {r.x1, r.x2});
        a.ys.insert(a.ys.end(), {r.y1, r.y2});
    }
    return a;
}

Area combine(const Area &a, const Area &b, std::function<bool(bool, bool)> op)
{
    Area c;
    c.has = [a, b, op](int x, int y) { return op(a.has(x, y), b.has(x, y)); };
    c.xs = a.xs;
    c.xs.insert(c.xs.end(), b.xs.begin(), b.xs.end());
    c.ys = a.ys;
    c.ys.insert(c.ys.end(), b.ys.begin(), b.ys.end());
    return c;
}

// The area moved by (dx, dy), keeping only pixels that 16-bit boxes can hold.
Area translated(const Area &a, int dx, int dy)
{
    Area t;
    t.has = [a, dx, dy](int x, int y) {
        return x >= SHRT_MIN && x < SHRT_MAX && y >= SHRT_MIN && y < SHRT_MAX &&
               a.has(x - dx, y - dy);
    };
    auto clamp = [](int v) { return std::clamp(v, (int)SHRT_MIN, (int)SHRT_MAX); };
    for (int x : a.xs)
        t.xs.push_back(clamp(x + dx));
    for (int y : a.ys)
        t.ys.push_back(clamp(y + dy));
    t.xs.insert(t.xs.end(), {SHRT_MIN, SHRT_MAX});
    t.ys.insert(t.ys.end(), {SHRT_MIN, SHRT_MAX});
    return t;
}

std::vector<BoxRec> boxesOf(RegionPtr r)
{
    BoxPtr b = RegionRects(r);
    return std::vector<BoxRec>(b, b + RegionNumRects(r));
}

bool regionHas(RegionPtr r, int x, int y)
{
    for (const BoxRec &b : boxesOf(r)) {
        if (x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2)
            return true;
    }
    return false;
}

bool areaEmpty(const Area &a)
{
    for (int x : a.xs)
        for (int y : a.ys)
            if (a.has(x, y))
                return false;
    return true;
}

std::string boxText(const BoxRec &b)
{
    return "(" + std::to_string(b.x1) + "," + std::to_string(b.y1) + ")-(" + std::to_string(b.x2) +
           "," + std::to_string(b.y2) + ")";
}

::testing::AssertionResult coversArea(RegionPtr r, const Area &a)
{
    std::vector<int> xs = a.xs, ys = a.ys;
    for (const BoxRec &b : boxesOf(r)) {
        xs.insert(xs.end(), {b.x1, b.x2});
        ys.insert(ys.end(), {b.y1, b.y2});
    }
    if (!xs.empty())
        xs.push_back(*std::min_element(xs.begin(), xs.end()) - 1);
    if (!ys.empty())
        ys.push_back(*std::min_element(ys.begin(), ys.end()) - 1);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (int y : ys) {
        for (int x : xs) {
            bool want = a.has(x, y);
            if (regionHas(r, x, y) != want) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") should be "
                       << (want ? "inside" : "outside") << " the region";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// strict: bands that touch with equal spans must have been coalesced.
::testing::AssertionResult isValidRegion(RegionPtr r, bool strict = true)
{
    const BoxRec &e = r->extents;
    if (!r->data) {
        if (e.x1 < e.x2 && e.y1 < e.y2)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "one-box region with empty box " << boxText(e);
    }
    if (r->data == &RegionBrokenData)
        return ::testing::AssertionFailure() << "region is broken";
    long n = r->data->numRects;
    if (n == 0) {
        if (r->data != &RegionEmptyData)
            return ::testing::AssertionFailure() << "empty region without the shared empty data";
        if (e.x1 != e.x2 || e.y1 != e.y2)
            return ::testing::AssertionFailure() << "empty region with extents " << boxText(e);
        return ::testing::AssertionSuccess();
    }
    if (n == 1)
        return ::testing::AssertionFailure() << "one box held in storage";
    if (r->data->size < n)
        return ::testing::AssertionFailure() << "more boxes than capacity";
    std::vector<BoxRec> b = boxesOf(r);
    BoxRec ext = b[0];
    for (size_t i = 0; i < b.size(); i++) {
        if (b[i].x1 >= b[i].x2 || b[i].y1 >= b[i].y2)
            return ::testing::AssertionFailure() << "empty box " << boxText(b[i]);
        ext.x1 = std::min(ext.x1, b[i].x1);
        ext.y1 = std::min(ext.y1, b[i].y1);
        ext.x2 = std::max(ext.x2, b[i].x2);
        ext.y2 = std::max(ext.y2, b[i].y2);
        if (i == 0)
            continue;
        const BoxRec &p = b[i - 1];
        if (b[i].y1 == p.y1) {
            if (b[i].y2 != p.y2)
                return ::testing::AssertionFailure() << "uneven band at " << boxText(b[i]);
            if (b[i].x1 <= p.x2)
                return ::testing::AssertionFailure()
                       << boxText(b[i]) << " touches or overlaps " << boxText(p);
        } else if (b[i].y1 < p.y2) {
            return ::testing::AssertionFailure()
                   << "bands overlap or are out of order at " << boxText(b[i]);
        }
    }
    if (std::memcmp(&ext, &e, sizeof ext) != 0)
        return ::testing::AssertionFailure()
               << "extents " << boxText(e) << " but boxes span " << boxText(ext);
    if (strict) {
        size_t prev = 0, cur = 0;
        while (cur < b.size() && b[cur].y1 == b[0].y1)
            cur++;
        while (cur < b.size()) {
            size_t next = cur;
            while (next < b.size() && b[next].y1 == b[cur].y1)
                next++;
            bool same = next - cur == cur - prev && b[prev].y2 == b[cur].y1;
            for (size_t k = 0; same && k < cur - prev; k++)
                same = b[prev + k].x1 == b[cur + k].x1 && b[prev + k].x2 == b[cur + k].x2;
            if (same)
                return ::testing::AssertionFailure()
                       << "bands at y " << b[prev].y1 << " and " << b[cur].y1 << " not coalesced";
            prev = cur;
            cur = next;
        }
    }
    return ::testing::AssertionSuccess();
}

struct RegionDeleter {
    void operator()(RegionPtr r) const { RegionDestroy(r); }
};
using RegionUP = std::unique_ptr<RegionRec, RegionDeleter>;

RegionUP newRegion(const BoxRec *box = nullptr, int size = 0)
{
    return RegionUP(RegionCreate(const_cast<BoxPtr>(box), size));
}

BoxRec box(int x1, int y1, int x2, int y2)
{
    return BoxRec{(short)x1, (short)y1, (short)x2, (short)y2};
}

// A region built by pixman's union, box by box, independently of validation.
RegionUP regionOf(const std::vector<Rect> &rects)
{
    RegionUP r = newRegion();
    for (const Rect &rc : rects) {
        if (rc.x1 >= rc.x2 || rc.y1 >= rc.y2)
            continue;
        BoxRec b = box(rc.x1, rc.y1, rc.x2, rc.y2);
        RegionRec one;
        RegionInit(&one, &b, 0);
        EXPECT_TRUE(RegionUnion(r.get(), r.get(), &one));
        RegionUninit(&one);
    }
    return r;
}

RegionUP brokenRegion()
{
    RegionUP r = newRegion();
    RegionBreak(r.get());
    return r;
}

xRectangle xrect(const Rect &r)
{
    return xRectangle{(INT16)r.x1, (INT16)r.y1, (CARD16)(r.x2 - r.x1), (CARD16)(r.y2 - r.y1)};
}

std::vector<xRectangle> xrects(const std::vector<Rect> &rects)
{
    std::vector<xRectangle> out;
    for (const Rect &r : rects)
        out.push_back(xrect(r));
    return out;
}

std::vector<Rect> randomRects(std::mt19937 &rng, int count, int grid, int maxSide)
{
    std::uniform_int_distribution<int> pos(0, grid - 1), side(1, maxSide);
    std::vector<Rect> out;
    for (int i = 0; i < count; i++) {
        int x = pos(rng), y = pos(rng);
        out.push_back(Rect{x, y, x + side(rng), y + side(rng)});
    }
    return out;
}

bool anyOverlap(const std::vector<Rect> &rects)
{
    for (size_t i = 0; i < rects.size(); i++)
        for (size_t j = i + 1; j < rects.size(); j++) {
            const Rect &a = rects[i], &b = rects[j];
            if (std::max(a.x1, b.x1) < std::min(a.x2, b.x2) &&
                std::max(a.y1, b.y1) < std::min(a.y2, b.y2))
                return true;
        }
    return false;
}

// Owned storage holding the given boxes in the given order, with invalid
// extents: the state a list is in before validation.
void makeList(RegionPtr r, const std::vector<Rect> &rects, long capacity = 0)
{
    capacity = std::max<long>(capacity, (long)rects.size());
    auto data = (RegDataPtr)malloc(RegionSizeof(capacity));
    ASSERT_NE(data, nullptr);
    data->size = capacity;
    data->numRects = (long)rects.size();
    auto b = (BoxPtr)(data + 1);
    for (size_t i = 0; i < rects.size(); i++)
        b[i] = box(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    r->data = data;
    r->extents = box(0, 0, 0, 0);
}

// Replaces the region allocator: the first `succeed` allocations work, every
// later one fails.
class FailingAllocator {
  public:
    explicit FailingAllocator(int succeed) : saved_(regionAllocator)
    {
        left_ = succeed;
        calls_ = 0;
        failed_ = false;
        regionAllocator = {alloc, grow};
    }
    ~FailingAllocator() { regionAllocator = saved_; }
    bool failed() const { return failed_; }
    int calls() const { return calls_; }

  private:
    static bool allow()
    {
        calls_++;
        if (left_ > 0) {
            left_--;
            return true;
        }
        failed_ = true;
        return false;
    }
    static void *alloc(size_t n) { return allow() ? malloc(n) : nullptr; }
    static void *grow(void *p, size_t n) { return allow() ? realloc(p, n) : nullptr; }
    static inline int left_ = 0;
    static inline int calls_ = 0;
    static inline bool failed_ = false;
    RegionAllocator saved_;
};

class RegionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { InitRegions(); }
};

// ---- records and helpers ---------------------------------------------------------

TEST_F(RegionTest, CreateGivesTheRequestedShape)
{
    BoxRec b = box(1, 2, 30, 40);
    RegionUP withBox = newRegion(&b, 5);
    EXPECT_EQ(withBox->data, nullptr);
    EXPECT_EQ(std::memcmp(&withBox->extents, &b, sizeof b), 0);
    EXPECT_EQ(RegionNumRects(withBox.get()), 1);
    EXPECT_EQ(RegionRects(withBox.get()), &withBox->extents);

    struct {
        int size;
        bool owned;
    } cases[] = {{0, false}, {1, false}, {-3, false},
                 {2, true},  {64, true}, {(int)RegionMaxBoxes + 1, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.size);
        RegionUP r = newRegion(nullptr, c.size);
        EXPECT_EQ(std::memcmp(&r->extents, &RegionEmptyBox, sizeof(BoxRec)), 0);
        EXPECT_TRUE(RegionNil(r.get()));
        EXPECT_FALSE(RegionNar(r.get()));
        if (c.owned) {
            EXPECT_EQ(RegionSize(r.get()), c.size);
            EXPECT_EQ(r->data->numRects, 0);
        } else {
            EXPECT_EQ(r->data, &RegionEmptyData);
        }
    }
}

TEST_F(RegionTest, InlineStateChanges)
{
    BoxRec b = box(5, 5, 9, 12);
    RegionRec r;
    RegionInit(&r, nullptr, 10);
    EXPECT_EQ(RegionSize(&r), 10);
    RegionReset(&r, &b);  // frees the storage (leak checker watches)
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(RegionNumRects(&r), 1);
    EXPECT_TRUE(RegionNotEmpty(&r));
    EXPECT_EQ(RegionSize(&r), 0);

    RegionEmpty(&r);
    EXPECT_EQ(r.data, &RegionEmptyData);
    EXPECT_EQ(r.extents.x1, 5);
    EXPECT_EQ(r.extents.x2, 5);
    EXPECT_EQ(r.extents.y2, 5);
    EXPECT_EQ(RegionNumRects(&r), 0);

    RegionNull(&r);
    EXPECT_EQ(std::memcmp(&r.extents, &RegionEmptyBox, sizeof(BoxRec)), 0);
    EXPECT_TRUE(RegionNil(&r));
    RegionUninit(&r);
    EXPECT_EQ(r.data, nullptr);

    RegionUP broken = brokenRegion();
    EXPECT_TRUE(RegionNil(broken.get()));
    EXPECT_TRUE(RegionNar(broken.get()));
    EXPECT_TRUE(RegionBroken(broken.get()));
    EXPECT_FALSE(RegionNotEmpty(broken.get()));

    RegionUP list = regionOf({{0, 0, 2, 2}, {4, 0, 6, 2}, {0, 4, 6, 6}});
    ASSERT_EQ(RegionNumRects(list.get()), 3);
    EXPECT_EQ(RegionBoxptr(list.get()), RegionRects(list.get()));
    EXPECT_EQ(RegionBox(list.get(), 1)->x1, 4);
    EXPECT_EQ(RegionEnd(list.get())->y1, 4);
    EXPECT_EQ(RegionTop(list.get()), RegionBox(list.get(), 3));
    EXPECT_EQ(RegionExtents(list.get()), &list->extents);
}

// An empty region that still owns storage: one made with room, or one whose
// boxes a translation pushed out of range. Copies of it and the region
// itself must hold either a shared static or storage with a capacity, or
// the storage is never freed (the leak checker watches too).
TEST_F(RegionTest, EmptyRegionsWithRoomCopyAndTranslateWithoutLeaking)
{
    auto ownsNothingLost = [](const RegionRec &r) {
        return !r.data || r.data == &RegionEmptyData || r.data->size > 0;
    };

    RegionUP roomy = newRegion(nullptr, 10);
    ASSERT_EQ(RegionSize(roomy.get()), 10);
    ASSERT_TRUE(RegionNil(roomy.get()));
    BoxRec b = box(1, 2, 3, 4);
    RegionUP single = newRegion(&b, 0);  // no storage: pixman would allocate
    ASSERT_TRUE(RegionCopy(single.get(), roomy.get()));
    EXPECT_TRUE(RegionNil(single.get()));
    EXPECT_TRUE(ownsNothingLost(*single));
    RegionUP dup(RegionDuplicate(roomy.get()));
    ASSERT_TRUE(dup);
    EXPECT_TRUE(RegionNil(dup.get()));
    EXPECT_TRUE(ownsNothingLost(*dup));
    RegionUP list = regionOf({{0, 0, 2, 2}, {4, 4, 6, 6}});
    ASSERT_TRUE(RegionCopy(list.get(), roomy.get()));  // owned storage released
    EXPECT_TRUE(RegionNil(list.get()));
    EXPECT_TRUE(ownsNothingLost(*list));
    ASSERT_TRUE(RegionCopy(roomy.get(), roomy.get()));
    EXPECT_EQ(RegionSize(roomy.get()), 10);

    // The extents reach into range on both axes, every box leaves it.
    RegionUP far = regionOf({{20000, -30000, 20001, -29990}, {0, 0, 1, 10}});
    ASSERT_EQ(RegionNumRects(far.get()), 2);
    RegionTranslate(far.get(), -32770, -3000);
    EXPECT_TRUE(RegionNil(far.get()));
    EXPECT_FALSE(RegionNar(far.get()));
    EXPECT_EQ(far->data, &RegionEmptyData);
    RegionUP copy = newRegion(&b, 0);
    ASSERT_TRUE(RegionCopy(copy.get(), far.get()));
    EXPECT_TRUE(ownsNothingLost(*copy));
}

TEST_F(RegionTest, StorageSizeLimit)
{
    EXPECT_EQ(RegionSizeof(0), sizeof(RegDataRec));
    EXPECT_EQ(RegionSizeof(3), sizeof(RegDataRec) + 3 * sizeof(BoxRec));
    EXPECT_NE(RegionSizeof(268435452), 0u);
    EXPECT_LT(RegionSizeof(268435452), (size_t)INT_MAX);
    EXPECT_EQ(RegionSizeof(268435453), 0u);
}

TEST_F(RegionTest, PixmanSharesTheStaticMarkers)
{
    RegionUP a = regionOf({{0, 0, 10, 10}});
    RegionUP b = regionOf({{20, 20, 30, 30}});
    RegionUP out = newRegion();
    EXPECT_TRUE(RegionIntersect(out.get(), a.get(), b.get()));
    EXPECT_EQ(out->data, &RegionEmptyData);

    RegionUP broken = brokenRegion();
    RegionUnion(out.get(), a.get(), broken.get());
    EXPECT_EQ(out->data, &RegionBrokenData);
    RegionUP out2 = newRegion();
    RegionIntersect(out2.get(), broken.get(), a.get());
    EXPECT_TRUE(RegionNar(out2.get()));
    RegionUP out3 = newRegion();
    RegionSubtract(out3.get(), a.get(), broken.get());
    EXPECT_TRUE(RegionNar(out3.get()));
}

// ---- pixman's arithmetic over the shared record -------------------------------------

struct OpCase {
    const char *name;
    std::vector<Rect> a, b;
};

std::vector<OpCase> opCases()
{
    std::vector<OpCase> cases = {
        {"both empty", {}, {}},
        {"one empty", {{0, 0, 5, 5}}, {}},
        {"disjoint", {{0, 0, 5, 5}}, {{10, 10, 15, 15}}},
        {"touching edges", {{0, 0, 5, 5}}, {{5, 0, 10, 5}}},
        {"nested", {{0, 0, 20, 20}}, {{5, 5, 10, 10}}},
        {"equal", {{0, 0, 4, 9}, {6, 0, 8, 9}}, {{0, 0, 4, 9}, {6, 0, 8, 9}}},
        {"cross", {{0, 8, 30, 12}}, {{13, 0, 17, 30}}},
        {"combs",
         {{0, 0, 2, 20}, {4, 0, 6, 20}, {8, 0, 10, 20}},
         {{0, 0, 20, 2}, {0, 4, 20, 6}, {0, 8, 20, 10}}},
        {"16-bit limits",
         {{SHRT_MIN, SHRT_MIN, SHRT_MAX, SHRT_MAX}},
         {{SHRT_MAX - 1, 0, SHRT_MAX, 1}, {SHRT_MIN, -5, SHRT_MIN + 3, 40}}},
        {"near the limits",
         {{32000, 32000, SHRT_MAX, SHRT_MAX}, {SHRT_MIN, 0, -32700, 100}},
         {{32500, 31000, SHRT_MAX, 32600}, {SHRT_MIN, 50, SHRT_MIN + 10, SHRT_MAX}}},
    };
    std::mt19937 rng(1234);
    for (int i = 0; i < 120; i++) {
        std::uniform_int_distribution<int> count(0, 8);
        cases.push_back(
            {"random", randomRects(rng, count(rng), 24, 10), randomRects(rng, count(rng), 24, 10)});
    }
    return cases;
}

TEST_F(RegionTest, SetOperationsMatchPixelSets)
{
    for (const OpCase &c : opCases()) {
        SCOPED_TRACE(c.name);
        RegionUP a = regionOf(c.a), b = regionOf(c.b);
        Area aa = areaOf(c.a), ab = areaOf(c.b);
        ASSERT_TRUE(isValidRegion(a.get()));
        ASSERT_TRUE(coversArea(a.get(), aa));

        RegionUP u = newRegion(), i = newRegion(), s = newRegion(), inv = newRegion();
        EXPECT_TRUE(RegionUnion(u.get(), a.get(), b.get()));
        EXPECT_TRUE(RegionIntersect(i.get(), a.get(), b.get()));
        EXPECT_TRUE(RegionSubtract(s.get(), a.get(), b.get()));
        BoxRec frame = box(-3, -3, 21, 27);
        EXPECT_TRUE(RegionInverse(inv.get(), a.get(), &frame));

        EXPECT_TRUE(coversArea(u.get(), combine(aa, ab, [](bool x, bool y) { return x || y; })));
        EXPECT_TRUE(coversArea(i.get(), combine(aa, ab, [](bool x, bool y) { return x && y; })));
        EXPECT_TRUE(coversArea(s.get(), combine(aa, ab, [](bool x, bool y) { return x && !y; })));
        EXPECT_TRUE(coversArea(inv.get(), combine(areaOf({{-3, -3, 21, 27}}), aa,
                                                  [](bool x, bool y) { return x && !y; })));
        for (RegionPtr r : {u.get(), i.get(), s.get(), inv.get()})
            EXPECT_TRUE(isValidRegion(r));

        // In-place forms give the same result.
        RegionUP inPlace = newRegion();
        EXPECT_TRUE(RegionCopy(inPlace.get(), a.get()));
        EXPECT_TRUE(RegionEqual(inPlace.get(), a.get()));
        EXPECT_TRUE(RegionUnion(inPlace.get(), inPlace.get(), b.get()));
        EXPECT_TRUE(RegionEqual(inPlace.get(), u.get()));

        // Equality is equality of pixel sets: a ∪ b = b ∪ a, (a - b) ∪ (a ∩ b) = a.
        RegionUP u2 = newRegion(), back = newRegion();
        EXPECT_TRUE(RegionUnion(u2.get(), b.get(), a.get()));
        EXPECT_TRUE(RegionEqual(u.get(), u2.get()));
        EXPECT_TRUE(RegionUnion(back.get(), s.get(), i.get()));
        EXPECT_TRUE(RegionEqual(back.get(), a.get()));
        bool sameSets = areaEmpty(combine(aa, ab, [](bool x, bool y) { return x != y; }));
        EXPECT_EQ((bool)RegionEqual(a.get(), b.get()), sameSets);
    }
}

TEST_F(RegionTest, ContainmentMatchesPixelSets)
{
    std::mt19937 rng(99);
    for (int n = 0; n < 60; n++) {
        std::vector<Rect> rects = randomRects(rng, 6, 20, 8);
        RegionUP r = regionOf(rects);
        Area a = areaOf(rects);
        for (int y = -1; y < 30; y++) {
            for (int x = -1; x < 30; x++) {
                BoxRec hit;
                bool in = RegionContainsPoint(r.get(), x, y, &hit);
                ASSERT_EQ(in, a.has(x, y)) << x << "," << y;
                if (in) {
                    EXPECT_TRUE(x >= hit.x1 && x < hit.x2 && y >= hit.y1 && y < hit.y2);
                }
                EXPECT_EQ((bool)RegionContainsPoint(r.get(), x, y, nullptr), in);
            }
        }
        for (const Rect &q : randomRects(rng, 20, 22, 9)) {
            int inside = 0, total = 0;
            for (int y = q.y1; y < q.y2; y++)
                for (int x = q.x1; x < q.x2; x++, total++)
                    inside += a.has(x, y);
            int want = inside == 0       ? PIXMAN_REGION_OUT
                       : inside == total ? PIXMAN_REGION_IN
                                         : PIXMAN_REGION_PART;
            BoxRec qb = box(q.x1, q.y1, q.x2, q.y2);
            EXPECT_EQ(RegionContainsRect(r.get(), &qb), want) << boxText(qb);
        }
    }
    RegionUP empty = newRegion();
    BoxRec any = box(0, 0, 4, 4);
    EXPECT_EQ(RegionContainsRect(empty.get(), &any), PIXMAN_REGION_OUT);
    EXPECT_FALSE(RegionContainsPoint(empty.get(), 0, 0, nullptr));
    RegionUP broken = brokenRegion();
    EXPECT_FALSE(RegionContainsPoint(broken.get(), 0, 0, nullptr));
}

TEST_F(RegionTest, TranslateMovesAndClipsAtTheLimits)
{
    struct {
        const char *name;
        std::vector<Rect> rects;
        int dx, dy;
    } cases[] = {
        {"plain", {{0, 0, 10, 10}, {12, 3, 20, 8}}, 5, -3},
        {"to the right edge", {{32760, 0, 32767, 10}}, 5, 0},
        {"off the right edge", {{32760, 0, 32767, 10}}, 10, 0},
        {"off the top edge", {{0, -32760, 10, -32750}, {20, -32700, 30, -32000}}, 0, -100},
        {"partly off both",
         {{32000, 32000, 32767, 32767}, {-32768, -32768, -32000, -32000}},
         500,
         -500},
        {"far away", {{0, 0, 10, 10}}, 70000, 0},
        {"far negative", {{0, 0, 10, 10}, {20, 20, 30, 30}}, -70000, -70000},
        {"bands clipped alike",
         {{32760, 0, 32765, 1}, {32766, 0, 32767, 1}, {32760, 1, 32766, 2}},
         5,
         0},
        {"empty", {}, 3, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RegionUP r = regionOf(c.rects);
        RegionTranslate(r.get(), c.dx, c.dy);
        EXPECT_TRUE(coversArea(r.get(), translated(areaOf(c.rects), c.dx, c.dy)));
        // Clipping may leave equal touching bands apart; the rest must hold.
        EXPECT_TRUE(isValidRegion(r.get(), false));
    }
    std::mt19937 rng(7);
    for (int n = 0; n < 40; n++) {
        std::vector<Rect> rects = randomRects(rng, 5, 30, 12);
        std::uniform_int_distribution<int> off(-40, 40);
        int dx = off(rng), dy = off(rng);
        RegionUP r = regionOf(rects);
        RegionTranslate(r.get(), dx, dy);
        EXPECT_TRUE(coversArea(r.get(), translated(areaOf(rects), dx, dy)));
        EXPECT_TRUE(isValidRegion(r.get()));
    }
}

TEST_F(RegionTest, DuplicateCopiesAndBreakFrees)
{
    RegionUP src = regionOf({{0, 0, 5, 5}, {7, 0, 9, 5}, {0, 8, 30, 9}});
    RegionUP dup(RegionDuplicate(src.get()));
    ASSERT_NE(dup, nullptr);
    EXPECT_NE(dup->data, src->data);
    EXPECT_TRUE(RegionEqual(dup.get(), src.get()));
    EXPECT_TRUE(isValidRegion(dup.get()));

    RegionUP one = regionOf({{1, 1, 2, 2}});
    RegionUP dupOne(RegionDuplicate(one.get()));
    ASSERT_NE(dupOne, nullptr);
    EXPECT_EQ(dupOne->data, nullptr);

    RegionUP broken = brokenRegion();
    RegionUP dupBroken(RegionDuplicate(broken.get()));
    ASSERT_NE(dupBroken, nullptr);
    EXPECT_TRUE(RegionNar(dupBroken.get()));

    EXPECT_FALSE(RegionBreak(src.get()));  // frees its storage
    EXPECT_TRUE(RegionNar(src.get()));
    EXPECT_EQ(std::memcmp(&src->extents, &RegionEmptyBox, sizeof(BoxRec)), 0);
}

// ---- storage growth -------------------------------------------------------------------

TEST_F(RegionTest, RectAllocGrowthRule)
{
    BoxRec b = box(3, 4, 5, 6);
    RegionUP single = newRegion(&b);
    ASSERT_TRUE(RegionRectAlloc(single.get(), 5));
    EXPECT_EQ(RegionSize(single.get()), 6);
    EXPECT_EQ(single->data->numRects, 1);
    EXPECT_EQ(std::memcmp(RegionBoxptr(single.get()), &b, sizeof b), 0);

    RegionUP empty = newRegion();
    ASSERT_TRUE(RegionRectAlloc(empty.get(), 7));
    EXPECT_EQ(RegionSize(empty.get()), 7);
    EXPECT_EQ(empty->data->numRects, 0);

    RegionUP broken = brokenRegion();
    ASSERT_TRUE(RegionRectAlloc(broken.get(), 3));
    EXPECT_FALSE(RegionNar(broken.get()));
    EXPECT_EQ(RegionSize(broken.get()), 3);

    struct {
        long used, capacity;
        int n;
        long want;
    } cases[] = {{400, 400, 1, 800}, {500, 500, 1, 1000}, {501, 501, 1, 751},
                 {600, 600, 1, 850}, {10, 10, 3, 13},     {10, 12, 40, 50}};
    for (auto c : cases) {
        SCOPED_TRACE(c.used);
        RegionRec r;
        std::vector<Rect> rects;
        for (long i = 0; i < c.used; i++)
            rects.push_back({0, (int)i, 1, (int)i + 1});
        makeList(&r, rects, c.capacity);
        BoxRec last = *RegionEnd(&r);
        ASSERT_TRUE(RegionRectAlloc(&r, c.n));
        EXPECT_EQ(RegionSize(&r), c.want);
        EXPECT_EQ(r.data->numRects, c.used);
        EXPECT_EQ(std::memcmp(RegionEnd(&r), &last, sizeof last), 0);
        RegionUninit(&r);
    }
}

TEST_F(RegionTest, RectAllocBeyondTheLimitBreaks)
{
    BoxRec b = box(0, 0, 1, 1);
    RegionUP single = newRegion(&b);
    EXPECT_FALSE(RegionRectAlloc(single.get(), (int)RegionMaxBoxes));
    EXPECT_TRUE(RegionNar(single.get()));

    RegionUP empty = newRegion();
    EXPECT_FALSE(RegionRectAlloc(empty.get(), (int)RegionMaxBoxes + 1));
    EXPECT_TRUE(RegionNar(empty.get()));

    RegionUP owned = newRegion(nullptr, 8);
    EXPECT_FALSE(RegionRectAlloc(owned.get(), INT_MAX));  // storage freed
    EXPECT_TRUE(RegionNar(owned.get()));
}

TEST_F(RegionTest, TrimmingAfterValidation)
{
    struct {
        long used, capacity, want;
    } cases[] = {{10, 200, 10}, {30, 100, 30}, {10, 40, 40}, {60, 100, 100}, {24, 50, 50}};
    for (auto c : cases) {
        SCOPED_TRACE(c.capacity);
        RegionRec r;
        std::vector<Rect> rects;
        for (long i = 0; i < c.used; i++)
            rects.push_back({0, 2 * (int)i, 1, 2 * (int)i + 1});
        makeList(&r, rects, c.capacity);
        r.extents = box(0, 0, 1, 2 * (int)c.used - 1);  // already in order
        Bool overlap = TRUE;
        ASSERT_TRUE(RegionValidate(&r, &overlap));
        EXPECT_FALSE(overlap);
        EXPECT_EQ(RegionSize(&r), c.want);
        EXPECT_TRUE(isValidRegion(&r));
        RegionUninit(&r);
    }
}

// ---- validation -------------------------------------------------------------------------

TEST_F(RegionTest, ValidateNamedCases)
{
    struct {
        const char *name;
        std::vector<Rect> rects;
        bool overlap;
        std::vector<BoxRec> result;
    } cases[] = {
        {"overlapping",
         {{0, 0, 10, 10}, {5, 5, 15, 15}},
         true,
         {box(0, 0, 10, 5), box(0, 5, 15, 10), box(5, 10, 15, 15)}},
        {"touching in a band", {{5, 0, 10, 4}, {0, 0, 5, 4}}, false, {box(0, 0, 10, 4)}},
        {"stacked bands coalesce", {{0, 5, 10, 10}, {0, 0, 10, 5}}, false, {box(0, 0, 10, 10)}},
        {"same box twice", {{2, 2, 4, 4}, {2, 2, 4, 4}}, true, {box(2, 2, 4, 4)}},
        {"inside another",
         {{0, 0, 20, 20}, {0, 0, 10, 10}, {10, 10, 20, 20}},
         true,
         {box(0, 0, 20, 20)}},
        {"apart in a band",
         {{8, 0, 10, 2}, {0, 0, 2, 2}},
         false,
         {box(0, 0, 2, 2), box(8, 0, 10, 2)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RegionRec r;
        makeList(&r, c.rects);
        Bool overlap = !c.overlap;
        ASSERT_TRUE(RegionValidate(&r, &overlap));
        EXPECT_EQ((bool)overlap, c.overlap);
        EXPECT_TRUE(isValidRegion(&r));
        std::vector<BoxRec> got = boxesOf(&r);
        ASSERT_EQ(got.size(), c.result.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_EQ(boxText(got[i]), boxText(c.result[i]));
        if (c.result.size() == 1) {
            EXPECT_EQ(r.data, nullptr);
        }
        RegionUninit(&r);
    }
}

TEST_F(RegionTest, ValidateTrivialStates)
{
    Bool overlap = TRUE;
    BoxRec b = box(0, 0, 3, 3);
    RegionUP single = newRegion(&b);
    EXPECT_TRUE(RegionValidate(single.get(), &overlap));
    EXPECT_FALSE(overlap);
    EXPECT_EQ(single->data, nullptr);

    RegionUP empty = newRegion();
    EXPECT_TRUE(RegionValidate(empty.get(), &overlap));
    EXPECT_EQ(empty->data, &RegionEmptyData);

    RegionUP broken = brokenRegion();
    EXPECT_FALSE(RegionValidate(broken.get(), &overlap));
    EXPECT_TRUE(RegionNar(broken.get()));

    // A one-box list whose extents are valid gives up its storage.
    RegionRec r;
    makeList(&r, {{1, 1, 4, 4}}, 20);
    r.extents = box(1, 1, 4, 4);
    EXPECT_TRUE(RegionValidate(&r, &overlap));
    EXPECT_EQ(r.data, nullptr);
}

// Random unordered lists in several shapes of disorder.
TEST_F(RegionTest, ValidateMatchesPixelSets)
{
    std::mt19937 rng(4242);
    auto check = [](std::vector<Rect> rects) {
        RegionRec r;
        makeList(&r, rects);
        Bool overlap = FALSE;
        ASSERT_TRUE(RegionValidate(&r, &overlap));
        EXPECT_TRUE(isValidRegion(&r));
        EXPECT_TRUE(coversArea(&r, areaOf(rects)));
        EXPECT_EQ((bool)overlap, anyOverlap(rects));
        RegionUninit(&r);
    };
    for (int n = 0; n < 150; n++) {
        std::uniform_int_distribution<int> count(2, 40);
        std::vector<Rect> rects = randomRects(rng, count(rng), 30, 9);
        check(rects);
        std::sort(rects.begin(), rects.end(), [](const Rect &a, const Rect &b) {
            return a.y1 > b.y1 || (a.y1 == b.y1 && a.x1 > b.x1);
        });
        check(rects);
    }
    // Disjoint tiles in every order: no overlap, one box at the end.
    std::vector<Rect> tiles;
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++)
            tiles.push_back({x * 3, y * 2, x * 3 + 3, y * 2 + 2});
    for (int n = 0; n < 5; n++) {
        std::shuffle(tiles.begin(), tiles.end(), rng);
        RegionRec r;
        makeList(&r, tiles);
        Bool overlap = TRUE;
        ASSERT_TRUE(RegionValidate(&r, &overlap));
        EXPECT_FALSE(overlap);
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(boxText(r.extents), boxText(box(0, 0, 36, 24)));
    }
    // Many boxes sharing one sort key, and a long list in a pattern that
    // makes a middle-pivot quicksort split badly.
    std::vector<Rect> same;
    for (int i = 0; i < 3000; i++)
        same.push_back({0, 0, 1 + i % 17, 1 + i % 5});
    check(same);
    std::vector<Rect> organ;
    for (int i = 0; i < 2000; i++) {
        int k = i < 1000 ? i : 1999 - i;
        organ.push_back({k % 7 * 3, k, k % 7 * 3 + 2, k + 1});
    }
    check(organ);
}

// Lists whose boxes overlap deeply: every box starts at its own y and
// reaches past all the others' tops, as the grown boxes of a grid do when a
// client expands a region by much more than the grid's pitch. Validation
// takes a fixed number of allocations whatever the count (one working block,
// the result, its growth and trim); a scheme that keeps a partial region per
// pending band needs one per box here and scans them all for every box.
TEST_F(RegionTest, DeepOverlapsValidateInOnePass)
{
    // The bars of a cols x rows grid with pitch 3, grown by (29, 1, 20392,
    // 17) on (left, right, top, bottom).
    auto grownGrid = [](int cols, int rows) {
        std::vector<xRectangle> bars;
        for (int i = 0; i < cols; i++)
            bars.push_back({short(3 * i), 0, 1, uint16_t(3 * rows)});
        for (int j = 0; j < rows; j++)
            bars.push_back({0, short(3 * j), uint16_t(3 * cols), 1});
        RegionUP grid(RegionFromRects((int)bars.size(), bars.data(), kUnsorted));
        std::vector<Rect> grown;
        for (const BoxRec &b : boxesOf(grid.get()))
            grown.push_back({b.x1 - 29, b.y1 - 20392, b.x2 + 1, b.y2 + 17});
        return grown;
    };
    auto staircase = [](int n) {
        std::vector<Rect> rects;
        for (int i = 0; i < n; i++)
            rects.push_back({i, i, i + 1000, 30000});
        return rects;
    };
    auto nested = [](int n) {
        std::vector<Rect> rects;
        for (int i = 0; i < n; i++)
            rects.push_back({0, i, 1000, 30000});
        return rects;
    };
    struct {
        const char *name;
        std::vector<Rect> rects;
    } cases[] = {
        {"grown grid", grownGrid(150, 150)},
        {"staircase", staircase(3000)},
        {"nested", nested(3000)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The union one box at a time, as the reference.
        RegionUP want = newRegion();
        for (const Rect &r : c.rects) {
            BoxRec b = box(r.x1, r.y1, r.x2, r.y2);
            RegionRec one;
            RegionInit(&one, &b, 0);
            ASSERT_TRUE(RegionUnion(want.get(), want.get(), &one));
        }
        std::shuffle(c.rects.begin(), c.rects.end(), std::mt19937(7));
        RegionRec r;
        makeList(&r, c.rects);
        Bool overlap = FALSE;
        int calls;
        {
            FailingAllocator count(INT_MAX);
            ASSERT_TRUE(RegionValidate(&r, &overlap));
            calls = count.calls();
        }
        EXPECT_LE(calls, 6);
        EXPECT_TRUE(overlap);
        EXPECT_TRUE(isValidRegion(&r));
        EXPECT_TRUE(RegionEqual(&r, want.get()));
        RegionUninit(&r);
    }
}

// Rows of boxes one pixel wide, four apart, shifted by two on odd rows, each
// reaching one pixel into the next row: where two rows overlap the band holds
// both rows' boxes. 342 rows of 1024 boxes make exactly the budget.
TEST_F(RegionTest, ValidationStopsAtTheBudget)
{
    std::vector<Rect> rows;
    for (int r = 0; r < 342; r++)
        for (int j = 0; j < 1024; j++)
            rows.push_back({4 * j + 2 * (r % 2), 3 * r, 4 * j + 2 * (r % 2) + 1, 3 * r + 4});
    {
        RegionRec r;
        makeList(&r, rows);
        Bool overlap = TRUE;
        ASSERT_TRUE(RegionValidate(&r, &overlap));
        EXPECT_FALSE(overlap);
        ASSERT_EQ((size_t)RegionNumRects(&r), RegionBoxBudget);
        EXPECT_EQ(boxText(r.extents), boxText(box(0, 0, 4095, 1027)));
        EXPECT_EQ(boxText(RegionRects(&r)[0]), boxText(box(0, 0, 1, 3)));
        EXPECT_EQ(boxText(RegionRects(&r)[1024]), boxText(box(0, 3, 1, 4)));
        EXPECT_EQ(boxText(RegionRects(&r)[1025]), boxText(box(2, 3, 3, 4)));
        EXPECT_EQ(boxText(*RegionEnd(&r)), boxText(box(4094, 1024, 4095, 1027)));
        RegionUninit(&r);
    }
    // One box more, apart from the rest, is refused.
    rows.push_back({0, 5000, 1, 5001});
    RegionRec r;
    makeList(&r, rows);
    Bool overlap;
    EXPECT_FALSE(RegionValidate(&r, &overlap));
    EXPECT_TRUE(RegionNar(&r));
}

// The columns and the rows of a grid intersect in a million boxes, far more
// than pixman's first guess at the result's size (twice the larger operand),
// which it would then grow 250 boxes at a time: the result is built in one
// block of the bound's size, taken from the region allocator, whether or not
// the destination is also an operand. Without that block the operation fails
// and leaves the destination broken.
TEST_F(RegionTest, LargeResultsAreBuiltInOneBlock)
{
    std::vector<xRectangle> cols, rows;
    for (int i = 0; i < 1023; i++)
        cols.push_back({short(2 * i), 0, 1, 2048});
    for (int j = 0; j < 1024; j++)
        rows.push_back({0, short(2 * j), 2046, 1});
    RegionUP a(RegionFromRects((int)cols.size(), cols.data(), kUnsorted));
    RegionUP b(RegionFromRects((int)rows.size(), rows.data(), kUnsorted));
    for (bool aliased : {false, true}) {
        SCOPED_TRACE(aliased);
        RegionUP dst(aliased ? RegionDuplicate(a.get()) : RegionCreate(nullptr, 0));
        int calls;
        {
            FailingAllocator count(INT_MAX);
            ASSERT_TRUE(RegionIntersect(dst.get(), aliased ? dst.get() : a.get(), b.get()));
            calls = count.calls();
        }
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(RegionNumRects(dst.get()), 1023 * 1024);
        EXPECT_EQ(boxText(RegionRects(dst.get())[0]), boxText(box(0, 0, 1, 1)));
        EXPECT_EQ(boxText(*RegionEnd(dst.get())), boxText(box(2044, 2046, 2045, 2047)));
        EXPECT_EQ(boxText(dst->extents), boxText(box(0, 0, 2045, 2047)));
    }
    RegionUP dst = regionOf({{0, 0, 5, 5}});
    {
        FailingAllocator none(0);
        EXPECT_FALSE(RegionIntersect(dst.get(), a.get(), b.get()));
    }
    EXPECT_TRUE(RegionNar(dst.get()));
    EXPECT_EQ(RegionNumRects(a.get()), 1023);
    EXPECT_EQ(RegionNumRects(b.get()), 1024);
}

// ---- appending ----------------------------------------------------------------------------

TEST_F(RegionTest, AppendNamedCases)
{
    // One box onto the shared empty data: no storage.
    {
        RegionUP dst = newRegion();
        RegionUP src = regionOf({{1, 2, 3, 4}});
        ASSERT_TRUE(RegionAppend(dst.get(), src.get()));
        EXPECT_EQ(dst->data, nullptr);
        EXPECT_EQ(boxText(dst->extents), boxText(box(1, 2, 3, 4)));
    }
    // Nothing to append.
    {
        RegionUP dst = regionOf({{0, 0, 2, 2}});
        RegionUP src = newRegion();
        ASSERT_TRUE(RegionAppend(dst.get(), src.get()));
        EXPECT_EQ(dst->data, nullptr);
    }
    // A broken source breaks the destination.
    {
        RegionUP dst = regionOf({{0, 0, 2, 2}, {0, 4, 4, 6}});
        RegionUP src = brokenRegion();
        EXPECT_FALSE(RegionAppend(dst.get(), src.get()));
        EXPECT_TRUE(RegionNar(dst.get()));
    }
    // A fresh list reserves room for 200 boxes.
    {
        RegionUP dst = newRegion();
        RegionUP src = regionOf({{0, 0, 2, 2}, {4, 0, 6, 2}});
        ASSERT_TRUE(RegionAppend(dst.get(), src.get()));
        EXPECT_EQ(RegionSize(dst.get()), 200);
        EXPECT_TRUE(isValidRegion(dst.get()));
    }
    // Touching the last box in its band: extents marked invalid.
    {
        RegionUP dst = regionOf({{0, 0, 5, 5}});
        RegionUP src = regionOf({{5, 0, 8, 5}});
        ASSERT_TRUE(RegionAppend(dst.get(), src.get()));
        EXPECT_EQ(dst->extents.x2, dst->extents.x1);
        Bool overlap = TRUE;
        ASSERT_TRUE(RegionValidate(dst.get(), &overlap));
        EXPECT_FALSE(overlap);
        EXPECT_EQ(dst->data, nullptr);
        EXPECT_EQ(boxText(dst->extents), boxText(box(0, 0, 8, 5)));
    }
    // Strictly below, and strictly right in the same band: still a region.
    {
        RegionUP dst = regionOf({{0, 0, 5, 5}});
        RegionUP below = regionOf({{0, 6, 3, 8}, {4, 6, 9, 8}});
        RegionUP beside = regionOf({{11, 6, 12, 8}});
        ASSERT_TRUE(RegionAppend(dst.get(), below.get()));
        ASSERT_TRUE(RegionAppend(dst.get(), beside.get()));
        EXPECT_LT(dst->extents.x1, dst->extents.x2);
        EXPECT_TRUE(isValidRegion(dst.get()));
        EXPECT_TRUE(coversArea(dst.get(),
                               areaOf({{0, 0, 5, 5}, {0, 6, 3, 8}, {4, 6, 9, 8}, {11, 6, 12, 8}})));
    }
    // Strictly above: the source goes in front.
    {
        RegionUP dst = regionOf({{0, 10, 5, 15}, {0, 20, 5, 25}});
        RegionUP src = regionOf({{2, 0, 4, 3}, {6, 0, 9, 3}});
        ASSERT_TRUE(RegionAppend(dst.get(), src.get()));
        EXPECT_TRUE(isValidRegion(dst.get()));
        EXPECT_EQ(boxText(*RegionBoxptr(dst.get())), boxText(box(2, 0, 4, 3)));
        EXPECT_EQ(boxText(dst->extents), boxText(box(0, 0, 9, 25)));
    }
    // Joining inside a band can make it equal to the band above it.
    {
        RegionUP dst = regionOf({{0, 0, 1, 1}, {5, 0, 6, 1}, {0, 1, 1, 2}});
        RegionUP src = regionOf({{5, 1, 6, 2}});
        ASSERT_TRUE(RegionAppend(dst.get(), src.get()));
        Bool overlap = TRUE;
        ASSERT_TRUE(RegionValidate(dst.get(), &overlap));
        EXPECT_FALSE(overlap);
        EXPECT_TRUE(isValidRegion(dst.get()));
        EXPECT_EQ(RegionNumRects(dst.get()), 2);
    }
    // ... or equal to the band below it, when prepended.
    {
        RegionUP dst = regionOf({{5, 0, 6, 1}, {0, 1, 1, 2}, {5, 1, 6, 2}});
        RegionUP src = regionOf({{0, 0, 1, 1}});
        ASSERT_TRUE(RegionAppend(dst.get(), src.get()));
        Bool overlap = TRUE;
        ASSERT_TRUE(RegionValidate(dst.get(), &overlap));
        EXPECT_TRUE(isValidRegion(dst.get()));
        EXPECT_TRUE(coversArea(dst.get(), areaOf({{0, 0, 1, 2}, {5, 0, 6, 2}})));
    }
}

// Valid regions appended in any order, then validated, give their union.
TEST_F(RegionTest, AppendThenValidateGivesTheUnion)
{
    std::mt19937 rng(5150);
    for (int n = 0; n < 120; n++) {
        std::uniform_int_distribution<int> parts(1, 7), count(0, 5);
        int k = parts(rng);
        bool ordered = n % 3 == 0;
        std::vector<std::vector<Rect>> pieces;
        for (int i = 0; i < k; i++) {
            std::vector<Rect> rects = randomRects(rng, count(rng), 20, 8);
            if (ordered)  // a horizontal strip each, top to bottom
                for (Rect &r : rects) {
                    r.y1 = r.y1 % 3 + 4 * i;
                    r.y2 = std::min(r.y2, r.y1 + 3);
                }
            pieces.push_back(rects);
        }
        RegionUP dst = newRegion();
        std::vector<Rect> all;
        bool overlapWanted = false;
        for (size_t i = 0; i < pieces.size(); i++) {
            RegionUP src = regionOf(pieces[i]);
            ASSERT_TRUE(RegionAppend(dst.get(), src.get()));
            for (size_t j = 0; j < i; j++) {
                Area both = combine(areaOf(pieces[i]), areaOf(pieces[j]),
                                    [](bool x, bool y) { return x && y; });
                overlapWanted |= !areaEmpty(both);
            }
            all.insert(all.end(), pieces[i].begin(), pieces[i].end());
        }
        Bool overlap = FALSE;
        ASSERT_TRUE(RegionValidate(dst.get(), &overlap));
        EXPECT_TRUE(isValidRegion(dst.get()));
        EXPECT_TRUE(coversArea(dst.get(), areaOf(all)));
        EXPECT_EQ((bool)overlap, overlapWanted);
        RegionUP ref = regionOf(all);
        EXPECT_TRUE(RegionEqual(dst.get(), ref.get()));
    }
}

// ---- protocol rectangles ------------------------------------------------------------

TEST_F(RegionTest, FromRectsEdgeCases)
{
    struct {
        const char *name;
        std::vector<xRectangle> rects;
        std::vector<BoxRec> result;
    } cases[] = {
        {"no rectangles", {}, {}},
        {"zero width", {{0, 0, 0, 10}}, {}},
        {"zero height", {{0, 0, 10, 0}}, {}},
        {"at the right limit", {{32767, 0, 5, 5}}, {}},
        {"across the right limit", {{32000, 0, 2000, 5}}, {box(32000, 0, 32767, 5)}},
        {"across the bottom limit", {{0, 32760, 5, 40000}}, {box(0, 32760, 5, 32767)}},
        {"whole plane", {{-32768, -32768, 65535, 65535}}, {box(-32768, -32768, 32767, 32767)}},
        {"largest size from the left", {{-32768, 0, 65535, 1}}, {box(-32768, 0, 32767, 1)}},
        {"all dropped", {{1, 1, 0, 4}, {32767, 32767, 9, 9}, {3, 3, 3, 0}}, {}},
        {"some dropped", {{1, 1, 0, 4}, {5, 5, 2, 2}, {32767, 0, 9, 9}}, {box(5, 5, 7, 7)}},
    };
    for (int ordering : {kUnsorted, kYSorted, kYXSorted, kYXBanded}) {
        for (auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " ordering " + std::to_string(ordering));
            RegionUP r(RegionFromRects((int)c.rects.size(), c.rects.data(), ordering));
            ASSERT_NE(r, nullptr);
            std::vector<BoxRec> got = boxesOf(r.get());
            ASSERT_EQ(got.size(), c.result.size());
            for (size_t i = 0; i < got.size(); i++)
                EXPECT_EQ(boxText(got[i]), boxText(c.result[i]));
            if (c.result.empty()) {
                EXPECT_EQ(r->data, &RegionEmptyData);
            } else if (c.rects.size() == 1 || ordering != kYXBanded) {
                EXPECT_EQ(r->data, nullptr);
            }
        }
    }
}

// The same rectangles in each ordering a client may promise.
TEST_F(RegionTest, FromRectsInEveryOrdering)
{
    std::mt19937 rng(777);
    for (int n = 0; n < 80; n++) {
        std::uniform_int_distribution<int> count(2, 30);
        std::vector<Rect> rects = randomRects(rng, count(rng), 40, 10);
        Area want = areaOf(rects);

        std::vector<Rect> ysorted = rects, yxsorted = rects;
        std::stable_sort(ysorted.begin(), ysorted.end(),
                         [](const Rect &a, const Rect &b) { return a.y1 < b.y1; });
        std::sort(yxsorted.begin(), yxsorted.end(), [](const Rect &a, const Rect &b) {
            return a.y1 < b.y1 || (a.y1 == b.y1 && a.x1 < b.x1);
        });
        struct {
            int ordering;
            std::vector<Rect> &list;
        } lists[] = {{kUnsorted, rects}, {kYSorted, ysorted}, {kYXSorted, yxsorted}};
        for (auto &l : lists) {
            SCOPED_TRACE(l.ordering);
            std::vector<xRectangle> xr = xrects(l.list);
            RegionUP r(RegionFromRects((int)xr.size(), xr.data(), l.ordering));
            EXPECT_TRUE(isValidRegion(r.get()));
            EXPECT_TRUE(coversArea(r.get(), want));
        }

        // A banded list: the boxes of the valid region, taken as they are.
        RegionUP ref = regionOf(rects);
        std::vector<Rect> banded;
        for (const BoxRec &b : boxesOf(ref.get()))
            banded.push_back({b.x1, b.y1, b.x2, b.y2});
        std::vector<xRectangle> xr = xrects(banded);
        RegionUP r(RegionFromRects((int)xr.size(), xr.data(), kYXBanded));
        EXPECT_TRUE(isValidRegion(r.get()));
        EXPECT_TRUE(RegionEqual(r.get(), ref.get()));
    }
}

TEST_F(RegionTest, FromRectsTrustsOnlyTheBandedOrdering)
{
    std::vector<xRectangle> rects = {{10, 10, 5, 5}, {0, 0, 20, 4}, {12, 11, 10, 2}};
    RegionUP asGiven(RegionFromRects(3, rects.data(), kYXBanded));
    std::vector<BoxRec> got = boxesOf(asGiven.get());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(boxText(got[0]), boxText(box(10, 10, 15, 15)));
    EXPECT_EQ(boxText(got[1]), boxText(box(0, 0, 20, 4)));
    EXPECT_EQ(boxText(got[2]), boxText(box(12, 11, 22, 13)));
    EXPECT_EQ(boxText(asGiven->extents), boxText(box(0, 10, 22, 13)));

    RegionUP validated(RegionFromRects(3, rects.data(), kUnsorted));
    EXPECT_TRUE(isValidRegion(validated.get()));
    EXPECT_TRUE(
        coversArea(validated.get(), areaOf({{10, 10, 15, 15}, {0, 0, 20, 4}, {12, 11, 22, 13}})));
}

// ---- out of memory ----------------------------------------------------------------------

TEST_F(RegionTest, CreateWithoutMemoryGivesTheSharedBrokenRegion)
{
    RegionPtr r;
    RegionUP other = regionOf({{0, 0, 4, 4}, {6, 0, 9, 4}});
    {
        FailingAllocator none(0);
        r = RegionCreate(nullptr, 0);
        EXPECT_EQ(r, &RegionBrokenRegion);
        BoxRec b = box(0, 0, 1, 1);
        EXPECT_EQ(RegionCreate(&b, 0), &RegionBrokenRegion);
        EXPECT_EQ(RegionDuplicate(other.get()), nullptr);
        RegionUP fromRects(
            RegionFromRects(1, std::vector<xRectangle>{{0, 0, 3, 3}}.data(), kUnsorted));
        EXPECT_TRUE(RegionNar(fromRects.get()));
    }
    EXPECT_TRUE(RegionNil(r));
    RegionDestroy(r);  // frees nothing

    // The record can be had but not the storage: plain empty.
    {
        FailingAllocator recordOnly(1);
        RegionUP e = newRegion(nullptr, 30);
        EXPECT_EQ(e->data, &RegionEmptyData);
    }
}

// Nothing in this layer ever writes the shared statics.
TEST_F(RegionTest, SharedBrokenRegionIsNeverWritten)
{
    RegionPtr br = &RegionBrokenRegion;
    RegionUP a = regionOf({{0, 0, 5, 5}, {7, 0, 9, 3}});
    BoxRec b = box(1, 1, 3, 3);
    Bool overlap;
    std::vector<xRectangle> xr = {{0, 0, 2, 2}};

    EXPECT_FALSE(RegionUnion(br, a.get(), a.get()));
    EXPECT_FALSE(RegionIntersect(br, a.get(), a.get()));
    EXPECT_FALSE(RegionSubtract(br, a.get(), a.get()));
    EXPECT_FALSE(RegionInverse(br, a.get(), &b));
    EXPECT_FALSE(RegionCopy(br, a.get()));
    RegionTranslate(br, 10, 10);
    EXPECT_FALSE(RegionAppend(br, a.get()));
    EXPECT_FALSE(RegionRectAlloc(br, 10));
    EXPECT_FALSE(RegionValidate(br, &overlap));
    EXPECT_FALSE(RegionBreak(br));
    RegionReset(br, &b);
    RegionEmpty(br);
    RegionNull(br);
    RegionUninit(br);
    RegionDestroy(br);

    EXPECT_EQ(boxText(br->extents), boxText(box(0, 0, 0, 0)));
    EXPECT_EQ(br->data, &RegionBrokenData);
    EXPECT_EQ(RegionBrokenData.size, 0);
    EXPECT_EQ(RegionBrokenData.numRects, 0);
    EXPECT_EQ(RegionEmptyData.size, 0);
    EXPECT_EQ(RegionEmptyData.numRects, 0);
    EXPECT_EQ(boxText(RegionEmptyBox), boxText(box(0, 0, 0, 0)));

    // Copying from it or using it as an operand is fine.
    RegionUP c = newRegion();
    RegionCopy(c.get(), br);
    EXPECT_TRUE(RegionNar(c.get()));
}

// Every allocation that validation makes fails in turn: the result is either
// the right region or a broken one, and nothing leaks or is freed twice.
TEST_F(RegionTest, ValidateFailsCleanlyAtEveryAllocation)
{
    std::mt19937 rng(31337);
    std::vector<Rect> rects = randomRects(rng, 120, 60, 14);
    Area want = areaOf(rects);
    int total;
    {
        RegionRec r;
        makeList(&r, rects);
        Bool overlap;
        FailingAllocator count(INT_MAX);
        ASSERT_TRUE(RegionValidate(&r, &overlap));
        total = count.calls();
        RegionUninit(&r);
    }
    // At least the working storage and the result's storage.
    ASSERT_GE(total, 2);
    int failures = 0;
    for (int k = 0; k < total; k++) {
        SCOPED_TRACE(k);
        RegionRec r;
        makeList(&r, rects);
        Bool overlap;
        Bool ok;
        {
            FailingAllocator alloc(k);
            ok = RegionValidate(&r, &overlap);
            EXPECT_TRUE(alloc.failed());
        }
        if (ok) {  // only a failed trim is survivable
            EXPECT_TRUE(isValidRegion(&r));
            EXPECT_TRUE(coversArea(&r, want));
        } else {
            failures++;
            EXPECT_TRUE(RegionNar(&r));
            EXPECT_EQ(boxText(r.extents), boxText(box(0, 0, 0, 0)));
        }
        RegionUninit(&r);
    }
    EXPECT_GT(failures, total / 2);
}

TEST_F(RegionTest, AppendAndFromRectsFailCleanly)
{
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        RegionUP src = regionOf({{0, 0, 2, 2}, {4, 0, 6, 2}, {0, 5, 9, 7}});
        RegionUP dst = regionOf({{0, 10, 5, 15}, {8, 10, 9, 15}});
        Bool ok;
        {
            FailingAllocator alloc(k);
            ok = RegionAppend(dst.get(), src.get());
        }
        if (ok) {
            Bool overlap;
            EXPECT_TRUE(RegionValidate(dst.get(), &overlap));
            EXPECT_TRUE(coversArea(
                dst.get(),
                areaOf(
                    {{0, 0, 2, 2}, {4, 0, 6, 2}, {0, 5, 9, 7}, {0, 10, 5, 15}, {8, 10, 9, 15}})));
        } else {
            EXPECT_TRUE(RegionNar(dst.get()));
        }
    }

    std::vector<xRectangle> rects = {{5, 5, 3, 3}, {0, 0, 2, 2}, {4, 4, 3, 3}, {20, 0, 1, 40}};
    bool succeeded = false;
    for (int k = 0; k < 50 && !succeeded; k++) {
        SCOPED_TRACE(k);
        RegionPtr r;
        {
            FailingAllocator alloc(k);
            r = RegionFromRects((int)rects.size(), rects.data(), kUnsorted);
        }
        ASSERT_NE(r, nullptr);
        if (!RegionNar(r)) {
            EXPECT_TRUE(isValidRegion(r));
            EXPECT_TRUE(
                coversArea(r, areaOf({{5, 5, 8, 8}, {0, 0, 2, 2}, {4, 4, 7, 7}, {20, 0, 21, 40}})));
            succeeded = true;
        }
        RegionDestroy(r);
    }
    EXPECT_TRUE(succeeded);
}

// ---- diagnostics ------------------------------------------------------------------------

TEST_F(RegionTest, PrintDumpsTheBoxes)
{
    RegionUP r = regionOf({{0, 0, 2, 2}, {4, 0, 6, 2}});
    ::testing::internal::CaptureStderr();
    RegionPrint(r.get());
    std::string out = ::testing::internal::GetCapturedStderr();
    std::string want = "[mi] num: 2 size: " + std::to_string(RegionSize(r.get())) +
                       "\n[mi] extents: 0 0 6 2\n[mi] 0 0 2 2 \n[mi] 4 0 6 2 \n[mi] \n";
    EXPECT_EQ(out, want);

    RegionUP one = regionOf({{1, 2, 3, 4}});
    ::testing::internal::CaptureStderr();
    RegionPrint(one.get());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[mi] num: 1 size: 0\n[mi] extents: 1 2 3 4\n[mi] 1 2 3 4 \n[mi] \n");
}

}  // namespace

namespace {

// The boxes met by an area, found by bisection, are exactly those a walk of
// every box finds, in the same order, and the walk stops when asked to.
TEST_F(RegionTest, BoxesInAnAreaAreThoseAFullWalkFinds)
{
    // A checkerboard of 2x2 boxes with gaps: 20 bands of 20 boxes, and
    // regions of one box and none.
    std::vector<Rect> cells;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
            cells.push_back({x * 4 + (y % 2), y * 3, x * 4 + (y % 2) + 2, y * 3 + 2});
    RegionUP grid = regionOf(cells);
    BoxRec one = box(5, 5, 9, 9);
    RegionUP single = newRegion(&one, 0);
    RegionUP empty = newRegion();
    struct Area {
        int x1, y1, x2, y2;
    } areas[] = {{0, 0, 80, 60},   {-100, -100, 1000, 1000},
                 {3, 4, 4, 5},     {2, 2, 3, 3},
                 {1, 0, 2, 1},     {79, 59, 81, 61},
                 {10, 0, 11, 60},  {0, 30, 80, 31},
                 {-5, -5, 0, 0},   {6, 6, 6, 20},
                 {40, 20, 41, 21}, {8, 8, 9, 9}};
    for (RegionPtr r : {grid.get(), single.get(), empty.get()}) {
        for (const Area &a : areas) {
            std::vector<BoxRec> want, got;
            BoxPtr b = RegionRects(r);
            for (int i = 0; i < RegionNumRects(r); i++)
                if (a.x1 < a.x2 && a.y1 < a.y2 && b[i].x1 < a.x2 && b[i].x2 > a.x1 &&
                    b[i].y1 < a.y2 && b[i].y2 > a.y1)
                    want.push_back(b[i]);
            RegionForEachBoxIn(r, a.x1, a.y1, a.x2, a.y2, [&](BoxRec &bx) {
                got.push_back(bx);
                return true;
            });
            ASSERT_EQ(got.size(), want.size()) << a.x1 << "," << a.y1 << " " << a.x2 << "," << a.y2;
            for (size_t i = 0; i < got.size(); i++)
                EXPECT_EQ(memcmp(&got[i], &want[i], sizeof(BoxRec)), 0) << i;
            int calls = 0;
            RegionForEachBoxIn(r, a.x1, a.y1, a.x2, a.y2, [&](BoxRec &) { return ++calls < 2; });
            EXPECT_EQ(calls, std::min<int>(2, (int)want.size()));
        }
    }
}

// The boxes near a thin line hold every pixel it can draw (for each step
// along its major axis, the two pixels beside the exact line), in both
// directions and at every slope; a diagonal across many bands meets a few
// boxes a band, not the whole region.
TEST_F(RegionTest, BoxesNearALineHoldEveryPixelItCanDraw)
{
    std::vector<xRectangle> cells;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 200; x++)
            cells.push_back({(int16_t)(x * 4 + (y % 2)), (int16_t)(y * 3), 2, 2});
    RegionUP grid(RegionFromRects((int)cells.size(), cells.data(), kUnsorted));
    ASSERT_EQ(RegionNumRects(grid.get()), 40000);
    struct Line {
        int x1, y1, x2, y2;
    } lines[] = {{0, 0, 799, 599},  {799, 599, 0, 0},   {0, 599, 799, 0},   {5, 0, 6, 599},
                 {0, 7, 799, 8},    {3, 3, 3, 3},       {0, 10, 799, 10},   {10, 0, 10, 599},
                 {-50, -40, 900, 700}, {100, 5, 103, 590}, {0, 100, 790, 97}, {400, 300, 401, 299},
                 {-30000, 20, 30000, 25}, {20, -30000, 25, 30000}};
    for (const Line &l : lines) {
        SCOPED_TRACE(std::to_string(l.x1) + "," + std::to_string(l.y1) + " to " +
                     std::to_string(l.x2) + "," + std::to_string(l.y2));
        std::set<std::pair<int, int>> visited;
        int n = 0;
        RegionForEachBoxNearLine(grid.get(), l.x1, l.y1, l.x2, l.y2, [&](BoxRec &b) {
            visited.insert({b.x1, b.y1});
            n++;
            return true;
        });
        EXPECT_EQ((size_t)n, visited.size());  // each box once
        const int64_t dx = l.x2 - l.x1, dy = l.y2 - l.y1;
        const bool xMajor = std::llabs(dx) >= std::llabs(dy);
        const int64_t from = xMajor ? l.x1 : l.y1, to = xMajor ? l.x2 : l.y2;
        // Only the steps over the region (0..800 x 0..600) can meet a box.
        const int64_t lo = std::max<int64_t>(std::min(from, to), -1);
        const int64_t hi = std::min<int64_t>(std::max(from, to), xMajor ? 801 : 601);
        int missed = 0;
        for (int64_t major = lo; major <= hi; major++) {
            // The exact line at this step of the major axis, and the pixels
            // on either side of it on the minor axis.
            const double t = from == to ? 0 : (double)(major - from) / (double)(to - from);
            const double minor = xMajor ? l.y1 + t * (double)dy : l.x1 + t * (double)dx;
            for (int64_t m : {(int64_t)std::floor(minor), (int64_t)std::ceil(minor)}) {
                const int64_t x = xMajor ? major : m, y = xMajor ? m : major;
                if (x < -1 || x > 801 || y < -1 || y > 601)
                    continue;
                RegionForEachBoxIn(grid.get(), (int)x, (int)y, (int)x + 1, (int)y + 1,
                                   [&](BoxRec &b) {
                                       missed += !visited.count({b.x1, b.y1});
                                       return true;
                                   });
            }
        }
        EXPECT_EQ(missed, 0);
        if (l.x1 == 0 && l.y1 == 0 && l.x2 == 799) {
            EXPECT_LT(n, 4 * 200);  // of 40,000 boxes in its bounding box
        }
    }
}

}  // namespace
