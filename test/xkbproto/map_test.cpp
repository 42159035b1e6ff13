// GetMap and SetMap over raw connections in both byte orders: the replies of
// a byte-swapped client carry the same values as those of a native one, a
// change made by one byte order is read back by the other, and a table of
// malformed requests each gets its error without changing the keymap.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "server.h"
#include "xkbwire.h"

using namespace tarn::test;

namespace {

constexpr uint8_t kBadValue = 2, kBadMatch = 8, kBadLength = 16;
constexpr uint8_t kGetMap = 8, kSetMap = 9;
constexpr int kKeyA = 38;  // the key that types "a" in us

class XkbMapTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server_.startWithDisplayfd({"-noreset"})); }
    void TearDown() override
    {
        ASSERT_TRUE(server_.stop());
        const std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    TarnServer server_;
};

// The fixed part of a GetMap request after its header.
struct GetMapReq {
    uint16_t device = 0x100, full = 0, partial = 0;
    uint8_t firstType = 0, nTypes = 0, firstSym = 0, nSyms = 0, firstAct = 0, nActs = 0,
            firstBehavior = 0, nBehaviors = 0;
    uint16_t vmods = 0;
    uint8_t firstExplicit = 0, nExplicit = 0, firstModMap = 0, nModMap = 0, firstVModMap = 0,
            nVModMap = 0;

    void write(WireWriter &w) const
    {
        w.u16(device).u16(full).u16(partial);
        w.u8(firstType).u8(nTypes).u8(firstSym).u8(nSyms).u8(firstAct).u8(nActs);
        w.u8(firstBehavior).u8(nBehaviors).u16(vmods);
        w.u8(firstExplicit).u8(nExplicit).u8(firstModMap).u8(nModMap).u8(firstVModMap);
        w.u8(nVModMap).u16(0);
    }
};

// The fixed part of a SetMap request after its header, and its data.
struct SetMapReq {
    uint16_t device = 0x100, present = 0, flags = 0;
    uint8_t minKC = 8, maxKC = 255;
    uint8_t firstType = 0, nTypes = 0, firstSym = 0, nSyms = 0;
    uint16_t totalSyms = 0;
    uint8_t firstAct = 0, nActs = 0;
    uint16_t totalActs = 0;
    uint8_t firstBehavior = 0, nBehaviors = 0, totalBehaviors = 0;
    uint8_t firstExplicit = 0, nExplicit = 0, totalExplicit = 0;
    uint8_t firstModMap = 0, nModMap = 0, totalModMap = 0;
    uint8_t firstVModMap = 0, nVModMap = 0, totalVModMap = 0;
    uint16_t vmods = 0;
    std::function<void(WireWriter &)> data;

    void write(WireWriter &w) const
    {
        w.u16(device).u16(present).u16(flags).u8(minKC).u8(maxKC);
        w.u8(firstType).u8(nTypes).u8(firstSym).u8(nSyms).u16(totalSyms);
        w.u8(firstAct).u8(nActs).u16(totalActs);
        w.u8(firstBehavior).u8(nBehaviors).u8(totalBehaviors);
        w.u8(firstExplicit).u8(nExplicit).u8(totalExplicit);
        w.u8(firstModMap).u8(nModMap).u8(totalModMap);
        w.u8(firstVModMap).u8(nVModMap).u8(totalVModMap);
        w.u16(vmods);
        if (data)
            data(w);
    }
};

// One key's symbol map on the wire.
void KeySymMap(WireWriter &w, std::vector<uint8_t> types, uint8_t groups, uint8_t width,
               std::vector<uint32_t> syms)
{
    types.resize(4);
    for (uint8_t t : types)
        w.u8(t);
    w.u8(groups).u8(width).u16((uint16_t)syms.size());
    for (uint32_t s : syms)
        w.u32(s);
}

// Key 38 with two alphabetic groups: a A / Cyrillic ef EF.
SetMapReq TwoGroupKeyA()
{
    SetMapReq r;
    r.present = 0x2;  // KeySyms
    r.firstSym = kKeyA;
    r.nSyms = 1;
    r.totalSyms = 4;
    r.data = [](WireWriter &w) {
        KeySymMap(w, {2, 2}, 2, 2, {XK_a, XK_A, XK_Cyrillic_ef, XK_Cyrillic_EF});
    };
    return r;
}

// Sends a SetMap and tells whether it went through without an error.
bool SetMapOk(XkbWire &w, const SetMapReq &r)
{
    return w.request(kSetMap, [&](WireWriter &b) { r.write(b); }) && w.noError();
}

}  // namespace

TEST_F(XkbMapTest, SwappedClientsGetTheSameMap)
{
    XkbWire little(server_.display(), false), big(server_.display(), true);
    ASSERT_TRUE(little.useExtension());
    ASSERT_TRUE(big.useExtension());
    auto l = GetFullMap(little), b = GetFullMap(big);
    ASSERT_TRUE(l && l->ok);
    ASSERT_TRUE(b && b->ok);
    EXPECT_EQ(l->flat, b->flat);

    // And the values are the us keymap's, not merely equal.
    EXPECT_EQ(l->minKC, 8);
    EXPECT_EQ(l->maxKC, 255);
    EXPECT_EQ(l->present, 0xff);
    ASSERT_GE(l->typeLevels.size(), 4u);
    EXPECT_EQ(std::vector<unsigned>(l->typeLevels.begin(), l->typeLevels.begin() + 4),
              (std::vector<unsigned>{1, 2, 2, 2}));
    EXPECT_EQ(b->syms[kKeyA], (std::vector<uint32_t>{XK_a, XK_A}));
    EXPECT_EQ(b->syms[10], (std::vector<uint32_t>{XK_1, XK_exclam}));
    EXPECT_EQ(b->modmap[50], 0x1);  // Shift_L
    EXPECT_EQ(b->modmap[37], 0x4);  // Control_L
    EXPECT_EQ(b->actionCounts[50], 1u);
    EXPECT_EQ(b->actionCounts[kKeyA], 0u);
    EXPECT_EQ(b->vmods.size(), 16u);
    EXPECT_FALSE(b->vmodmap.empty());
}

TEST_F(XkbMapTest, PartialGetMapRangesAndErrors)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbWire w(server_.display(), msb);
        ASSERT_TRUE(w.useExtension());

        // Key symbols of keys 38..40 only, and an empty range at 8.
        GetMapReq r;
        r.partial = 0x2;
        r.firstSym = kKeyA;
        r.nSyms = 3;
        ASSERT_TRUE(w.request(kGetMap, [&](WireWriter &b) { r.write(b); }));
        auto p = w.answer();
        ASSERT_TRUE(p && p->type == 1);
        MapDump d = DecodeGetMap(*p, msb);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.present, 0x2);
        ASSERT_EQ(d.syms.size(), 3u);
        EXPECT_EQ(d.syms[39], (std::vector<uint32_t>{XK_s, XK_S}));
        r.firstSym = 8;
        r.nSyms = 0;
        ASSERT_TRUE(w.request(kGetMap, [&](WireWriter &b) { r.write(b); }));
        p = w.answer();
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(DecodeGetMap(*p, msb).present, 0);
        EXPECT_EQ(w.u32At(*p, 4), 2u);

        struct {
            const char *what;
            GetMapReq req;
            uint8_t code;
            uint32_t value;
        } bad[] = {
            {"full and partial", {.full = 0x3, .partial = 0x1}, kBadMatch, 0x01000001},
            {"full above 0xff", {.full = 0x100}, kBadValue, 0x02000100},
            {"partial above 0xff", {.partial = 0x300}, kBadValue, 0x03000300},
            {"types past the last", {.partial = 0x1, .firstType = 2, .nTypes = 60}, kBadValue, 0},
            {"syms below the minimum",
             {.partial = 0x2, .firstSym = 7, .nSyms = 1},
             kBadValue,
             0x06070008},
            {"syms empty at 0", {.partial = 0x2, .firstSym = 0, .nSyms = 0}, kBadValue, 0x050000ff},
            {"acts past the maximum",
             {.partial = 0x10, .firstAct = 250, .nActs = 7},
             kBadValue,
             0x07fa07ff},
            {"modmap below the minimum",
             {.partial = 0x4, .firstModMap = 1, .nModMap = 2},
             kBadValue,
             0x0e010008},
            {"unknown device", {.device = 0x55, .full = 0x2}, 0, 0xff000055},
        };
        for (const auto &c : bad) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(w.request(kGetMap, [&](WireWriter &b) { c.req.write(b); }));
            p = w.answer();
            uint8_t code = c.code ? c.code : w.errorBase;
            if (c.value)
                ExpectXkbError(p, w, code, kGetMap, c.value);
            else
                ExpectXkbError(p, w, code, kGetMap);
        }
        EXPECT_TRUE(w.roundTrip());
    }
}

TEST_F(XkbMapTest, SetMapFromOneByteOrderIsReadInTheOther)
{
    for (bool setterMsb : {true, false}) {
        SCOPED_TRACE(setterMsb ? "set by B" : "set by l");
        XkbWire setter(server_.display(), setterMsb), reader(server_.display(), !setterMsb);
        ASSERT_TRUE(setter.useExtension());
        ASSERT_TRUE(reader.useExtension());
        SetMapReq r = TwoGroupKeyA();
        // The keysyms of the second group differ per pass so that the read
        // is not of an earlier change.
        uint32_t lower = setterMsb ? XK_Cyrillic_ef : XK_Greek_alpha;
        uint32_t upper = setterMsb ? XK_Cyrillic_EF : XK_Greek_ALPHA;
        r.data = [&](WireWriter &w) { KeySymMap(w, {2, 2}, 2, 2, {XK_a, XK_A, lower, upper}); };
        EXPECT_TRUE(SetMapOk(setter, r));
        auto d = GetFullMap(reader);
        ASSERT_TRUE(d && d->ok);
        EXPECT_EQ(d->syms[kKeyA], (std::vector<uint32_t>{XK_a, XK_A, lower, upper}));
        EXPECT_EQ(d->syms[39], (std::vector<uint32_t>{XK_s, XK_S}));
    }
}

TEST_F(XkbMapTest, SetMapChangesModifierMapExplicitAndVirtualModifiers)
{
    XkbWire w(server_.display(), true);
    ASSERT_TRUE(w.useExtension());
    auto before = GetFullMap(w);
    ASSERT_TRUE(before && before->ok);
    // Key 38 becomes a Mod3 key, gets explicit key-type bits and a virtual
    // modifier map entry; keys 39 and 40 in the ranges are cleared.
    SetMapReq r;
    r.present = 0x04 | 0x08 | 0x80;
    r.firstExplicit = kKeyA;
    r.nExplicit = 3;
    r.totalExplicit = 1;
    r.firstModMap = kKeyA;
    r.nModMap = 3;
    r.totalModMap = 1;
    r.firstVModMap = kKeyA;
    r.nVModMap = 1;
    r.totalVModMap = 1;
    r.data = [](WireWriter &b) {
        b.u8(kKeyA).u8(0x11).u16(0);    // explicit
        b.u8(kKeyA).u8(0x20).u16(0);    // modifier map: Mod3
        b.u8(kKeyA).u8(0).u16(0x8000);  // virtual-modifier map
    };
    EXPECT_TRUE(SetMapOk(w, r));
    auto after = GetFullMap(w);
    ASSERT_TRUE(after && after->ok);
    EXPECT_EQ(after->modmap[kKeyA], 0x20);
    EXPECT_EQ(after->explicitBits[kKeyA], 0x11);
    EXPECT_EQ(after->vmodmap[kKeyA], 0x8000);
    // Nothing outside the ranges moved.
    EXPECT_EQ(after->modmap[50], before->modmap[50]);
    EXPECT_EQ(after->syms, before->syms);
}

TEST_F(XkbMapTest, KeycodeRangeOnlyForVersionOneClients)
{
    XkbWire old(server_.display(), false), v1(server_.display(), true);
    ASSERT_TRUE(old.useExtension(0, 65));
    // A later UseExtension keeps the first version.
    ASSERT_TRUE(old.useExtension(1, 0));
    ASSERT_TRUE(v1.useExtension());
    SetMapReq r;
    r.minKC = 8;
    r.maxKC = 200;
    EXPECT_TRUE(SetMapOk(old, r));
    auto d = GetFullMap(v1);
    ASSERT_TRUE(d && d->ok);
    EXPECT_EQ(d->maxKC, 255);
    // A version 1 client's range is checked.
    r.minKC = 7;
    ASSERT_TRUE(v1.request(kSetMap, [&](WireWriter &b) { r.write(b); }));
    ExpectXkbError(v1.answer(), v1, kBadValue, kSetMap, 0x020700c8);
    r.minKC = 100;
    r.maxKC = 90;
    ASSERT_TRUE(v1.request(kSetMap, [&](WireWriter &b) { r.write(b); }));
    ExpectXkbError(v1.answer(), v1, kBadMatch, kSetMap, 0x0364005a);
}

// Each malformed SetMap gets its error; the server keeps serving and the
// keymap is the same as before, in both byte orders.
TEST_F(XkbMapTest, MalformedSetMapChangesNothing)
{
    struct Case {
        const char *what;
        SetMapReq req;
        int code;  // -1: the extension's Keyboard error
        std::optional<uint32_t> value;
    };
    std::vector<Case> cases;
    {
        // Two keys announced, one sent.
        SetMapReq r = TwoGroupKeyA();
        r.nSyms = 2;
        cases.push_back({"key count overruns the request", r, kBadLength, {}});
    }
    {
        // One keysym of the two announced.
        SetMapReq r;
        r.present = 0x2;
        r.firstSym = kKeyA;
        r.nSyms = 1;
        r.data = [](WireWriter &w) {
            w.u8(2).u8(0).u8(0).u8(0).u8(1).u8(2).u16(2);
            w.u32(XK_a);
        };
        cases.push_back({"keysym count overruns the request", r, kBadLength, {}});
    }
    {
        // A type announced with 5 map entries that are not there.
        SetMapReq r;
        r.present = 0x1;
        r.firstType = 3;
        r.nTypes = 1;
        r.data = [](WireWriter &w) { w.u8(0).u8(0).u16(0).u8(2).u8(5).u8(0).u8(0); };
        cases.push_back({"map entries overrun the request", r, kBadLength, {}});
    }
    {
        SetMapReq r;
        r.present = 0x1;
        r.firstType = 1;
        r.nTypes = 1;
        r.data = [](WireWriter &w) { w.u8(0).u8(0).u16(0).u8(3).u8(0).u8(0).u8(0); };
        cases.push_back({"two-level type with 3 levels", r, kBadValue, 0x05010003u});
    }
    {
        // Resized types past the 8-bit count of types.
        SetMapReq r;
        r.present = 0x1;
        r.flags = 0x1;
        r.firstType = 4;
        r.nTypes = 255;
        cases.push_back({"resized types past 255", r, kBadValue, 0x0204ff04u});
    }
    {
        SetMapReq r = TwoGroupKeyA();
        r.firstSym = 7;
        cases.push_back({"first key below the minimum", r, kBadValue, 0x12070008u});
    }
    {
        SetMapReq r = TwoGroupKeyA();
        r.firstSym = 250;
        r.nSyms = 10;
        cases.push_back({"keys past the maximum", r, kBadValue, 0x11fa0affu});
    }
    {
        SetMapReq r;
        r.present = 0x2;
        r.firstSym = kKeyA;
        r.nSyms = 1;
        r.data = [](WireWriter &w) { KeySymMap(w, {2}, 1, 3, {XK_a, XK_A, XK_b}); };
        cases.push_back({"width not that of the type", r, kBadValue, 0x16260003u});
    }
    {
        SetMapReq r;
        r.present = 0x2;
        r.firstSym = kKeyA;
        r.nSyms = 1;
        r.data = [](WireWriter &w) { KeySymMap(w, {200}, 1, 2, {XK_a, XK_A}); };
        cases.push_back({"type index past the types", r, kBadValue, 0x152600c8u});
    }
    {
        SetMapReq r;
        r.present = 0x10;
        r.firstAct = kKeyA;
        r.nActs = 1;
        r.data = [](WireWriter &w) {
            w.u8(3).u8(0).u16(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
        };
        cases.push_back({"action count not the key's symbols", r, kBadValue, 0x23260003u});
    }
    {
        SetMapReq r;
        r.present = 0x20;
        r.firstBehavior = kKeyA;
        r.nBehaviors = 1;
        r.totalBehaviors = 1;
        r.data = [](WireWriter &w) { w.u8(kKeyA + 1).u8(1).u8(0).u8(0); };
        cases.push_back({"behavior outside its range", r, kBadValue, 0x33262627u});
    }
    {
        SetMapReq r;
        r.present = 0x04;
        r.firstModMap = kKeyA;
        r.nModMap = 1;
        r.totalModMap = 3;
        r.data = [](WireWriter &w) { w.u8(kKeyA).u8(1).u16(0); };
        cases.push_back({"modifier map entries overrun the request", r, kBadLength, {}});
    }
    {
        SetMapReq r = TwoGroupKeyA();
        auto inner = r.data;
        r.data = [inner](WireWriter &w) {
            inner(w);
            w.u32(0);
        };
        cases.push_back({"data after the last component", r, kBadLength, {}});
    }
    {
        SetMapReq r = TwoGroupKeyA();
        r.present = 0x102;
        cases.push_back({"component above 0xff", r, kBadValue, 0x01000100u});
    }
    {
        SetMapReq r = TwoGroupKeyA();
        r.device = 0x55;
        cases.push_back({"unknown device", r, -1, 0xff000055u});
    }

    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbWire w(server_.display(), msb);
        ASSERT_TRUE(w.useExtension());
        auto before = GetFullMap(w);
        ASSERT_TRUE(before && before->ok);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(w.request(kSetMap, [&](WireWriter &b) { c.req.write(b); }));
            auto p = w.answer();
            uint8_t code = c.code < 0 ? w.errorBase : (uint8_t)c.code;
            ExpectXkbError(p, w, code, kSetMap, c.value);
            auto after = GetFullMap(w);
            ASSERT_TRUE(after && after->ok);
            EXPECT_EQ(after->flat, before->flat);
        }
    }
}

// The ids of the devices with a keyboard state (GetState answers), the
// core keyboard first.
static std::vector<uint16_t> Keyboards(XkbWire &w)
{
    std::vector<uint16_t> ids;
    for (uint16_t id = 2; id < 20; id++) {
        if (!w.request(4, [&](WireWriter &b) { b.u16(id).u16(0); }))
            break;
        auto p = w.answer();
        if (p && p->type == 1)
            ids.push_back(id);
    }
    return ids;
}

TEST_F(XkbMapTest, SetMapOnTheCoreKeyboardReachesItsSlavesOnly)
{
    XkbWire w(server_.display(), false);
    ASSERT_TRUE(w.useExtension());
    std::vector<uint16_t> kbds = Keyboards(w);
    ASSERT_GE(kbds.size(), 2u) << "a master keyboard and a slave";
    uint16_t master = kbds[0];

    // By the master's id: only the master changes.
    SetMapReq r = TwoGroupKeyA();
    r.device = master;
    ASSERT_TRUE(SetMapOk(w, r));
    for (uint16_t id : kbds) {
        SCOPED_TRACE(id);
        auto d = GetFullMap(w, id);
        ASSERT_TRUE(d && d->ok);
        EXPECT_EQ(d->syms[kKeyA].size(), id == master ? 4u : 2u);
    }
    // Through 0x100: the master and every slave keyboard.
    r.device = 0x100;
    r.data = [](WireWriter &w) {
        KeySymMap(w, {2, 2}, 2, 2, {XK_a, XK_A, XK_Greek_alpha, XK_Greek_ALPHA});
    };
    ASSERT_TRUE(SetMapOk(w, r));
    for (uint16_t id : kbds) {
        SCOPED_TRACE(id);
        auto d = GetFullMap(w, id);
        ASSERT_TRUE(d && d->ok);
        EXPECT_EQ(d->syms[kKeyA],
                  (std::vector<uint32_t>{XK_a, XK_A, XK_Greek_alpha, XK_Greek_ALPHA}));
    }
}

// Requests with random bytes changed after their header (the length stays
// right, so the stream stays in step): whatever the server answers, it does
// not read or write out of bounds (the sanitizers watch) and keeps serving.
TEST_F(XkbMapTest, CorruptedRequestsNeverCrash)
{
    std::vector<std::pair<uint8_t, Bytes>> templates;
    auto add = [&](uint8_t minor, const std::function<void(WireWriter &)> &body) {
        WireWriter w(false);
        body(w);
        Bytes b = w.take();
        while (b.size() % 4)
            b.push_back(0);
        templates.push_back({minor, b});
    };
    add(kSetMap, [](WireWriter &b) { TwoGroupKeyA().write(b); });
    {
        SetMapReq r;
        r.present = 0x1 | 0x10 | 0x20 | 0x40 | 0x04;
        r.firstType = 1;
        r.nTypes = 1;
        r.firstAct = 50;
        r.nActs = 1;
        r.totalActs = 1;
        r.firstBehavior = 50;
        r.nBehaviors = 2;
        r.totalBehaviors = 1;
        r.vmods = 0x3;
        r.firstModMap = 50;
        r.nModMap = 1;
        r.totalModMap = 1;
        r.data = [](WireWriter &w) {
            w.u8(1).u8(1).u16(0).u8(2).u8(1).u8(1).u8(0);  // type 1: Shift, one entry
            w.u8(1).u8(1).u16(0);                          // entry: Shift -> level 1
            w.u8(1).u8(1).u16(0);                          // its preserve
            w.u8(1).u8(0).u16(0);                          // one action for key 50
            w.u8(1).u8(0).u8(1).u8(1).u32(0);              // SetMods Shift
            w.u8(50).u8(2).u8(1).u8(0);                    // radio group 1
            w.u8(0x10).u8(0x20).u16(0);                    // two virtual modifiers
            w.u8(50).u8(1).u16(0);                         // modmap: Shift
        };
        add(kSetMap, [r](WireWriter &b) { r.write(b); });
    }
    add(kGetMap, [](WireWriter &b) {
        GetMapReq{.partial = 0xff, .firstType = 0, .nTypes = 4, .firstSym = 8, .nSyms = 40}.write(
            b);
    });
    add(1, [](WireWriter &b) {
        b.u16(0x100).u16(0xffd).u16(0).u16(0).u16(0x7).u16(0x7);
        for (int i = 0; i < 12; i++)
            b.u32(0xffffffff);
    });

    uint32_t seed = 12345;
    auto rnd = [&]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // Sends 150 damaged copies of every template, the client still served.
    auto damage = [&](XkbWire &c) {
        for (const auto &[minor, body] : templates) {
            for (int i = 0; i < 150; i++) {
                Bytes b = body;
                int flips = 1 + (int)(rnd() % 4);
                for (int f = 0; f < flips; f++)
                    b[rnd() % b.size()] = (uint8_t)rnd();
                ASSERT_TRUE(c.request(minor, [&](WireWriter &out) {
                    for (uint8_t ch : b)
                        out.u8(ch);
                }));
            }
            ASSERT_TRUE(c.roundTrip());
        }
    };
    XkbWire w(server_.display(), false);
    ASSERT_TRUE(w.useExtension());
    damage(w);
    if (HasFatalFailure())
        return;
    // A byte-swapped client of the same bytes goes through the swapped path.
    XkbWire s(server_.display(), true);
    ASSERT_TRUE(s.useExtension());
    damage(s);
}

TEST_F(XkbMapTest, GetMapWhoseRequestedPartsAreEmptyIsAnswered)
{
    // Explicit components with no keys, a modifier map of keys that carry
    // none: the reply has no data to pad.
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbWire w(server_.display(), msb);
        ASSERT_TRUE(w.useExtension());
        GetMapReq r{.device = 3,
                    .partial = 0x0c,
                    .firstType = 0xff,
                    .firstSym = 9,
                    .nSyms = 9,
                    .firstAct = 0xff,
                    .firstBehavior = 0xff,
                    .nBehaviors = 9,
                    .vmods = 9,
                    .firstExplicit = 0xff,
                    .firstModMap = 9,
                    .nModMap = 8,
                    .firstVModMap = 7,
                    .nVModMap = 8};
        ASSERT_TRUE(w.request(kGetMap, [&](WireWriter &b) { r.write(b); }));
        auto p = w.answer();
        ASSERT_TRUE(p.has_value());
        ASSERT_EQ(p->type, 1);
        auto d = DecodeGetMap(*p, msb);
        EXPECT_EQ(d.present, 0x04);  // the modifier map stays, with no entries
        EXPECT_TRUE(d.modmap.empty());
        EXPECT_EQ(p->bytes.size(), 40u);
        EXPECT_TRUE(w.roundTrip());
    }
}

namespace {

// The keysyms and action count GetMap reports for one key.
struct KeyView {
    std::vector<uint32_t> syms;
    unsigned actions = 0;
};

std::optional<KeyView> ViewKey(XkbWire &w, uint8_t key)
{
    GetMapReq r{.partial = 0x12, .firstSym = key, .nSyms = 1, .firstAct = key, .nActs = 1};
    if (!w.request(kGetMap, [&](WireWriter &b) { r.write(b); }))
        return std::nullopt;
    auto p = w.answer();
    if (!p || p->type != 1)
        return std::nullopt;
    auto d = DecodeGetMap(*p, w.msb());
    return KeyView{d.syms[key], d.actionCounts[key]};
}

// A key type without map entries on the wire.
void BareType(WireWriter &w, uint8_t levels) { w.u8(0).u8(0).u16(0).u8(levels).u8(0).u8(0).u8(0); }

std::vector<uint32_t> Numbered(unsigned n, unsigned from)
{
    std::vector<uint32_t> v(n);
    for (unsigned i = 0; i < n; i++)
        v[i] = from + i;
    return v;
}

}  // namespace

TEST_F(XkbMapTest, KeyActionsAndWidthsFollowTheKeysSymbols)
{
    constexpr uint8_t kShift = 50;  // Shift_L: one level with one action
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbWire w(server_.display(), msb);
        ASSERT_TRUE(w.useExtension());
        auto full = GetFullMap(w);
        ASSERT_TRUE(full && full->ok);
        const uint8_t wide = (uint8_t)full->nTypes;  // a new type at the end
        const unsigned base = msb ? 0x2000 : 0x1000;

        // A 255-level type, and key 50 one group of it: its one action
        // grows to 255 along with its keysyms.
        SetMapReq r;
        r.present = 0x01 | 0x02;
        r.flags = 0x1;  // ResizeTypes
        r.firstType = wide;
        r.nTypes = 1;
        r.firstSym = kShift;
        r.nSyms = 1;
        r.totalSyms = 255;
        r.data = [&](WireWriter &b) {
            BareType(b, 255);
            KeySymMap(b, {wide}, 1, 255, Numbered(255, base));
        };
        ASSERT_TRUE(SetMapOk(w, r));
        auto k = ViewKey(w, kShift);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->syms, Numbered(255, base));
        EXPECT_EQ(k->actions, 255u);

        // The type loses levels: the key narrows to 3, keysyms and actions.
        SetMapReq shrink;
        shrink.present = 0x01;
        shrink.firstType = wide;
        shrink.nTypes = 1;
        shrink.data = [](WireWriter &b) { BareType(b, 3); };
        ASSERT_TRUE(SetMapOk(w, shrink));
        k = ViewKey(w, kShift);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->syms, Numbered(3, base));
        EXPECT_EQ(k->actions, 3u);

        // And gains them again: the key widens, its first keysyms kept.
        shrink.data = [](WireWriter &b) { BareType(b, 255); };
        ASSERT_TRUE(SetMapOk(w, shrink));
        k = ViewKey(w, kShift);
        ASSERT_TRUE(k);
        ASSERT_EQ(k->syms.size(), 255u);
        EXPECT_EQ(std::vector<uint32_t>(k->syms.begin(), k->syms.begin() + 3), Numbered(3, base));
        EXPECT_EQ(k->syms[3], 0u);
        EXPECT_EQ(k->actions, 255u);

        // Keysyms and actions for the key in one request: the actions
        // fill the run the keysyms made.
        SetMapReq both;
        both.present = 0x02 | 0x10;
        both.firstSym = kShift;
        both.nSyms = 1;
        both.totalSyms = 255;
        both.firstAct = kShift;
        both.nActs = 1;
        both.totalActs = 255;
        both.data = [&](WireWriter &b) {
            KeySymMap(b, {wide}, 1, 255, Numbered(255, base + 0x100));
            b.u8(255).u8(0).u16(0);
            for (int i = 0; i < 255; i++)
                b.u8(1).u8(0).u8(1).u8(1).u32(0);  // SetMods Shift
        };
        ASSERT_TRUE(SetMapOk(w, both));
        k = ViewKey(w, kShift);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->actions, 255u);

        // With its group type explicit, a core change of the key keeps the
        // 255 levels: the core keysym goes to level 1.
        SetMapReq explicitType;
        explicitType.present = 0x08;
        explicitType.firstExplicit = kShift;
        explicitType.nExplicit = 1;
        explicitType.totalExplicit = 1;
        explicitType.data = [](WireWriter &b) { b.u8(kShift).u8(0x01).u16(0); };
        ASSERT_TRUE(SetMapOk(w, explicitType));
        ASSERT_TRUE(
            w.send(w.writer().u8(100).u8(1).u16(3).u8(kShift).u8(1).u16(0).u32(XK_q).take()));
        ASSERT_TRUE(w.noError());
        k = ViewKey(w, kShift);
        ASSERT_TRUE(k);
        ASSERT_EQ(k->syms.size(), 255u);
        EXPECT_EQ(k->syms[0], (uint32_t)XK_q);
        EXPECT_TRUE(k->actions == 0 || k->actions == 255u) << k->actions;
        // The core table cannot say more than 255 keysyms per keycode: the
        // row is cut there and the reply matches its width.
        ASSERT_TRUE(w.send(w.writer().u8(101).u8(0).u16(2).u8(kShift).u8(1).u16(0).take()));
        auto core = w.answer();
        ASSERT_TRUE(core && core->type == 1);
        EXPECT_EQ(core->bytes[1], 255);
        EXPECT_EQ(core->bytes.size(), 32u + 4 * 255);
        EXPECT_EQ(w.u32At(*core, 32), (uint32_t)XK_q);

        // Without it the key becomes a core key again, its actions in step.
        explicitType.totalExplicit = 0;
        explicitType.data = nullptr;
        ASSERT_TRUE(SetMapOk(w, explicitType));
        ASSERT_TRUE(w.send(
            w.writer().u8(100).u8(1).u16(4).u8(kShift).u8(2).u16(0).u32(XK_Shift_L).u32(0).take()));
        ASSERT_TRUE(w.noError());
        k = ViewKey(w, kShift);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->syms, (std::vector<uint32_t>{XK_Shift_L}));
        EXPECT_EQ(k->actions, 1u);
        auto after = GetFullMap(w);
        ASSERT_TRUE(after && after->ok);
    }
}
