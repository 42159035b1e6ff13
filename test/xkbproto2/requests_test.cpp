// The compatibility-map, indicator, names, geometry and keymap-by-name
// requests against a running server: names in both byte orders and as
// setxkbmap prints them, loading another layout by name, compatibility-map
// truncation, named indicators, a geometry sent and read back, and a table
// of malformed requests that each get their error and change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/extensions/XKB.h>
#include <xcb/xcb.h>

#include "server.h"
#include "xkbraw.h"

namespace tarn::test {
namespace {

enum : uint8_t {
    kGetCompatMap = 10,
    kSetCompatMap = 11,
    kSetIndicatorMap = 14,
    kGetNamedIndicator = 15,
    kSetNamedIndicator = 16,
    kGetNames = 17,
    kSetNames = 18,
    kGetGeometry = 19,
    kSetGeometry = 20,
    kListComponents = 22,
    kGetKbdByName = 23,
    kGetDeviceInfo = 24,
    kSetDeviceInfo = 25,
};
constexpr uint16_t kCoreKbd = 0x100;

struct XkbRequests : testing::Test {
    TarnServer server;
    void SetUp() override { ASSERT_TRUE(server.startWithDisplayfd()); }
    void TearDown() override
    {
        server.stop();
        EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
    }

    std::string run(const std::string &cmd)
    {
        std::string full = "DISPLAY=" + server.displayName() + " " + cmd + " 2>&1";
        FILE *p = popen(full.c_str(), "r");
        std::string out;
        char buf[4096];
        size_t n;
        while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        if (p)
            pclose(p);
        return out;
    }

    std::string atomName(uint32_t atom)
    {
        xcb_connection_t *c = server.connect();
        std::string name;
        auto *r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
        if (r) {
            name.assign(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
            free(r);
        }
        xcb_disconnect(c);
        return name;
    }
    uint32_t internAtom(const std::string &name)
    {
        xcb_connection_t *c = server.connect();
        auto *r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
        uint32_t a = r ? r->atom : 0;
        free(r);
        xcb_disconnect(c);
        return a;
    }
};

// A GetNames reply decoded field by field in the client's byte order.
struct Names {
    uint32_t which = 0, indicators = 0;
    uint8_t minKey = 0, maxKey = 0, nTypes = 0, groupNames = 0, firstKey = 0, nKeys = 0;
    uint8_t nRadioGroups = 0, nAliases = 0;
    uint16_t vmods = 0, nKTLevels = 0;
    std::vector<uint32_t> atoms;
    std::string keyNames, aliases;
    std::vector<uint8_t> levels;
    bool operator==(const Names &) const = default;
};

Names decodeNames(XkbRaw &w, const Packet &p)
{
    Names n;
    WireReader r = w.readerAt(p, 8);
    n.which = r.u32();
    n.minKey = r.u8();
    n.maxKey = r.u8();
    n.nTypes = r.u8();
    n.groupNames = r.u8();
    n.vmods = r.u16();
    n.firstKey = r.u8();
    n.nKeys = r.u8();
    n.indicators = r.u32();
    n.nRadioGroups = r.u8();
    n.nAliases = r.u8();
    n.nKTLevels = r.u16();
    WireReader d = w.readerAt(p, 32);
    WireReader &r2 = d;
    for (int bit = 0; bit < 6; bit++)
        if (n.which & (1u << bit))
            n.atoms.push_back(r2.u32());
    if (n.which & 0x40)
        for (int i = 0; i < n.nTypes; i++)
            n.atoms.push_back(r2.u32());
    if (n.which & 0x80) {
        for (int i = 0; i < n.nTypes; i++)
            n.levels.push_back(r2.u8());
        r2.pad((4 - n.nTypes % 4) % 4);
        for (int i = 0; i < n.nKTLevels; i++)
            n.atoms.push_back(r2.u32());
    }
    if (n.which & 0x100)
        for (int i = 0; i < __builtin_popcount(n.indicators); i++)
            n.atoms.push_back(r2.u32());
    if (n.which & 0x800)
        for (int i = 0; i < __builtin_popcount(n.vmods); i++)
            n.atoms.push_back(r2.u32());
    if (n.which & 0x1000)
        for (int i = 0; i < __builtin_popcount(n.groupNames); i++)
            n.atoms.push_back(r2.u32());
    if (n.which & 0x200)
        n.keyNames = r2.text(size_t(n.nKeys) * 4);
    if (n.which & 0x400)
        n.aliases = r2.text(size_t(n.nAliases) * 8);
    if (n.which & 0x2000)
        for (int i = 0; i < n.nRadioGroups; i++)
            n.atoms.push_back(r2.u32());
    EXPECT_TRUE(r2.ok());
    EXPECT_EQ(r2.offset(), p.bytes.size()) << "the reply length covers exactly the data";
    return n;
}

std::optional<Names> getNames(XkbRaw &w, uint32_t which = 0x3fff)
{
    auto p = w.call(kGetNames, [&](WireWriter &b) { b.u16(kCoreKbd).u16(0).u32(which); });
    if (!p || p->type != 1)
        return std::nullopt;
    return decodeNames(w, *p);
}

TEST_F(XkbRequests, GetNamesIsTheSameInBothByteOrders)
{
    XkbRaw little(server.display(), false), big(server.display(), true);
    ASSERT_TRUE(little.ready && big.ready);
    auto l = getNames(little), b = getNames(big);
    ASSERT_TRUE(l && b);
    EXPECT_EQ(*l, *b);
    EXPECT_EQ(l->minKey, 8);
    EXPECT_EQ(l->maxKey, 255);
    // Keycodes, geometry, symbols, types and compat are named; the keymap has
    // no radio groups, so their bit is dropped.
    EXPECT_EQ(l->which & 0x37, 0x37u);
    EXPECT_EQ(l->which & 0x2000, 0u);
    EXPECT_EQ(atomName(l->atoms[0]), "evdev+aliases(qwerty)");
    EXPECT_EQ(atomName(l->atoms[2]), "pc+us+inet(evdev)");
    EXPECT_EQ(l->keyNames.substr((38 - 8) * 4, 4), "AC01");
    EXPECT_EQ(l->indicators & 0x3, 0x3u);  // Caps Lock and Num Lock are named
}

TEST_F(XkbRequests, SetxkbmapPrintShowsTheServersNames)
{
    std::string out = run("setxkbmap -print");
    EXPECT_NE(out.find("xkb_keycodes  { include \"evdev+aliases(qwerty)\"\t};"), std::string::npos)
        << out;
    EXPECT_NE(out.find("xkb_symbols   { include \"pc+us+inet(evdev)\"\t};"), std::string::npos)
        << out;
    EXPECT_NE(out.find("xkb_geometry  { include \"pc(pc105)\"\t};"), std::string::npos) << out;
}

void putSpec(WireWriter &w, const std::string &s)
{
    w.u8(uint8_t(s.size()));
    for (char c : s)
        w.u8(uint8_t(c));
}

uint32_t keysymOf(XkbRaw &w, uint8_t keycode)
{
    // Core GetKeyboardMapping of one key: the first keysym.
    w.send(w.writer().u8(101).u8(0).u16(2).u8(keycode).u8(1).u16(0).take());
    auto p = w.answer();
    if (!p || p->type != 1 || p->bytes.size() < 36)
        return 0;
    return w.u32At(*p, 32);
}

TEST_F(XkbRequests, GetKbdByNameLoadsAnotherLayout)
{
    // Held open so that the server does not reset between the two clients.
    XkbRaw keep(server.display(), false);
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbRaw w(server.display(), msb);
        ASSERT_TRUE(w.ready);
        ASSERT_EQ(keysymOf(w, 29), msb ? 0x7au : 0x79u);  // the "y" key of us; "z" after de
        const std::string symbols = msb ? "pc+us+inet(evdev)" : "pc+de+inet(evdev)";
        auto p = w.call(kGetKbdByName, [&](WireWriter &b) {
            b.u16(kCoreKbd).u16(0).u16(0x02 | 0x80).u8(1).u8(0);
            putSpec(b, "");
            putSpec(b, "evdev+aliases(qwertz)");
            putSpec(b, "complete");
            putSpec(b, "complete");
            putSpec(b, symbols);
            putSpec(b, "pc(pc105)");
        });
        ASSERT_TRUE(p.has_value());
        ASSERT_EQ(p->type, 1) << int(p->code);
        WireReader r = w.readerAt(*p, 8);
        EXPECT_EQ(r.u8(), 8);    // minKeyCode
        EXPECT_EQ(r.u8(), 255);  // maxKeyCode
        EXPECT_EQ(r.u8(), 1);    // loaded
        r.u8();
        EXPECT_EQ(r.u16() & 0x17, 0x17);  // found: types, compat, symbols, key names
        EXPECT_EQ(r.u16(), 0x82);         // reported: what was wanted, with other names
        // The sub-replies fill exactly the length: the next request is answered.
        EXPECT_TRUE(w.roundTrip());
        EXPECT_EQ(keysymOf(w, 29), msb ? 0x79u : 0x7au);
        EXPECT_EQ(keysymOf(w, 52), msb ? 0x7au : 0x79u);
        auto names = getNames(w, 0x04);
        ASSERT_TRUE(names);
        EXPECT_EQ(atomName(names->atoms.at(0)), symbols);
    }
}

TEST_F(XkbRequests, GetKbdByNameWithoutLoadReportsAndChangesNothing)
{
    XkbRaw w(server.display(), false);
    ASSERT_TRUE(w.ready);
    // Specs of illegal characters only count as absent; want names only.
    auto p = w.call(kGetKbdByName, [&](WireWriter &b) {
        b.u16(kCoreKbd).u16(0).u16(0x80 | 0x40).u8(0).u8(0);
        putSpec(b, "");
        putSpec(b, "evdev+aliases(qwertz)");
        putSpec(b, "\"\"");
        putSpec(b, "complete");
        putSpec(b, "pc+fr+inet(evdev)");
        putSpec(b, "pc(pc104)");
    });
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(p->bytes[10], 0);               // not loaded
    EXPECT_EQ(w.u16At(*p, 14) & 0xc0, 0xc0);  // names and geometry reported
    EXPECT_TRUE(w.roundTrip());
    EXPECT_EQ(keysymOf(w, 24), 0x71u);  // still "q", not the French "a"
    auto names = getNames(w, 0x02);
    ASSERT_TRUE(names);
    EXPECT_EQ(atomName(names->atoms.at(0)), "pc(pc105)");
}

TEST_F(XkbRequests, GetKbdByNameNamesSubReplyMatchesGetNames)
{
    XkbRaw w(server.display(), true);
    ASSERT_TRUE(w.ready);
    auto current = getNames(w);
    ASSERT_TRUE(current);
    // The names of the keymap in use, compiled again: key names wanted.
    auto p = w.call(kGetKbdByName, [&](WireWriter &b) {
        b.u16(kCoreKbd).u16(0).u16(0x20).u8(0).u8(0);
        putSpec(b, "");
        putSpec(b, "evdev+aliases(qwerty)");
        putSpec(b, "complete");
        putSpec(b, "complete");
        putSpec(b, "pc+us+inet(evdev)");
        putSpec(b, "pc(pc105)");
    });
    ASSERT_TRUE(p && p->type == 1);
    EXPECT_EQ(w.u16At(*p, 14), 0xa0);  // key names and other names reported
    ASSERT_GT(p->bytes.size(), 64u);
    Packet sub;
    sub.type = 1;
    sub.bytes.assign(p->bytes.begin() + 32, p->bytes.end());
    Names names = decodeNames(w, sub);
    // Only key names and virtual modifiers were compiled: the sub-reply holds
    // those parts, equal to the keymap in use.
    EXPECT_EQ(names.which & 0x600, 0x600u);
    EXPECT_EQ(names.which & 0x1c0, 0u);
    EXPECT_EQ(names.firstKey, current->firstKey);
    EXPECT_EQ(names.keyNames, current->keyNames);
    EXPECT_EQ(names.aliases, current->aliases);
    ASSERT_FALSE(names.atoms.empty());
    EXPECT_EQ(atomName(names.atoms[0]), "evdev+aliases(qwerty)");
}

TEST_F(XkbRequests, IndicatorMapsSetAndReadBack)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbRaw w(server.display(), msb);
        ASSERT_TRUE(w.ready);
        // which 0 succeeds whatever follows.
        w.request(kSetIndicatorMap,
                  [](WireWriter &b) { b.u16(kCoreKbd).u16(0).u32(0).u32(7).u32(7); });
        EXPECT_TRUE(w.noErrorAfter());
        w.request(kSetIndicatorMap, [](WireWriter &b) {
            b.u16(kCoreKbd).u16(0).u32(0x10000);
            b.u8(0x80).u8(0x08).u8(0x02).u8(0).u8(0).u8(0).u16(0x0102).u32(0x1001);
        });
        EXPECT_TRUE(w.noErrorAfter());
        auto p = w.call(13, [](WireWriter &b) { b.u16(kCoreKbd).u16(0).u32(0x10001); });
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u32At(*p, 8), 0x10001u);  // which
        EXPECT_EQ(p->bytes[16], 2);           // nIndicators
        ASSERT_EQ(p->bytes.size(), 32u + 24);
        size_t led16 = 32 + 12;
        EXPECT_EQ(p->bytes[led16], 0x80);
        EXPECT_EQ(p->bytes[led16 + 1], 0x08);
        EXPECT_EQ(p->bytes[led16 + 2], 0x02);
        EXPECT_EQ(w.u16At(*p, led16 + 6), 0x0102);  // virtualMods
        EXPECT_EQ(w.u32At(*p, led16 + 8), 0x1001u);
        // LED 0 (Caps Lock) keeps its map: the Lock modifier, locked state.
        EXPECT_EQ(p->bytes[32 + 3], 0x04);
        EXPECT_EQ(p->bytes[32 + 5], 0x02);
    }
}

std::optional<Packet> getCompat(XkbRaw &w, uint8_t groups, bool all, uint16_t first, uint16_t n)
{
    return w.call(kGetCompatMap, [&](WireWriter &b) {
        b.u16(kCoreKbd).u8(groups).u8(all ? 1 : 0).u16(first).u16(n);
    });
}

TEST_F(XkbRequests, CompatMapTruncateSkipBrokenAndGroupsOnly)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbRaw w(server.display(), msb);
        ASSERT_TRUE(w.ready);
        auto all = getCompat(w, 0, true, 0, 0);
        ASSERT_TRUE(all && all->type == 1);
        uint16_t total = w.u16At(*all, 12);
        ASSERT_GT(total, 20);
        EXPECT_EQ(all->bytes.size(), 32u + 16u * total);

        // nSI 0: only the group entries come back, whatever firstSI says.
        auto groups = getCompat(w, 0x5, false, 999, 0);
        ASSERT_TRUE(groups && groups->type == 1);
        EXPECT_EQ(groups->bytes.size(), 32u + 8u);

        // Truncate to 10.
        w.request(kSetCompatMap, [](WireWriter &b) {
            b.u16(kCoreKbd).u8(0).u8(0).u8(1).u8(0).u16(10).u16(0).u16(0);
        });
        ASSERT_TRUE(w.roundTrip());
        auto ten = getCompat(w, 0, true, 0, 0);
        ASSERT_TRUE(ten && ten->type == 1);
        EXPECT_EQ(w.u16At(*ten, 12), 10);

        // Two entries at the end, one the broken Any+AnyOfOrNone(all) private
        // action: only the other is kept.
        w.request(kSetCompatMap, [](WireWriter &b) {
            b.u16(kCoreKbd).u8(0).u8(0).u8(0).u8(0).u16(10).u16(2).u16(0);
            b.u32(0).u8(0xff).u8(1).u8(0xff).u8(0).u8(0x86);
            for (int i = 0; i < 7; i++)
                b.u8(0);
            b.u32(0xff0d).u8(0).u8(2).u8(0xff).u8(1).u8(1).u8(0).u8(0x01).u8(0x01);
            for (int i = 0; i < 4; i++)
                b.u8(0);
        });
        EXPECT_TRUE(w.roundTrip());
        auto eleven = getCompat(w, 0, true, 0, 0);
        ASSERT_TRUE(eleven && eleven->type == 1);
        ASSERT_EQ(w.u16At(*eleven, 12), 11);
        EXPECT_EQ(w.u32At(*eleven, 32 + 16 * 10), 0xff0du);
    }
}

// An interpretation may carry any virtual-modifier index; recomputing the
// actions gives a key only the sixteen that exist, and the server lives on.
TEST_F(XkbRequests, CompatMapVirtualModBeyondTheSixteenIsNoModifier)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbRaw w(server.display(), msb);
        ASSERT_TRUE(w.ready);
        // Which keys carry virtual modifier 15 after the actions are recomputed
        // with interpretation 0 (Return, SetMods) naming `vmod`.
        auto keysWithVmod15 = [&](uint8_t vmod) -> int {
            w.request(kSetCompatMap, [&](WireWriter &b) {
                b.u16(kCoreKbd).u8(0).u8(1).u8(0).u8(0).u16(0).u16(1).u16(0);
                b.u32(0xff0d).u8(0).u8(XkbSI_AnyOfOrNone).u8(vmod).u8(0).u8(XkbSA_SetMods);
                for (int i = 0; i < 7; i++)
                    b.u8(0);
            });
            if (!w.noErrorAfter())
                return -1;
            auto map = w.call(8, [](WireWriter &b) {
                b.u16(kCoreKbd).u16(0).u16(XkbVirtualModMapMask);
                for (int i = 0; i < 8; i++)
                    b.u8(0);
                b.u16(0).u8(0).u8(0).u8(0).u8(0).u8(8).u8(248).u16(0);
            });
            if (!map || map->type != 1)
                return -1;
            int n = 0, total = map->bytes[36];
            for (int i = 0; i < total; i++)
                n += (w.u16At(*map, 40 + 4 * i + 2) & 0x8000) != 0;
            return n;
        };
        EXPECT_EQ(keysWithVmod15(15), 1);
        for (uint8_t vmod : {16, 31, 32, 254, 255}) {
            SCOPED_TRACE(int(vmod));
            EXPECT_EQ(keysWithVmod15(vmod), 0);
        }
        auto back = getCompat(w, 0, false, 0, 1);
        ASSERT_TRUE(back && back->type == 1);
        EXPECT_EQ(back->bytes[32 + 6], 255);
    }
}

TEST_F(XkbRequests, NamedIndicatorsTakeTheLowestFreeLed)
{
    XkbRaw w(server.display(), true);
    ASSERT_TRUE(w.ready);
    uint32_t fresh = internAtom("Tarn Test LED");
    auto get = [&](uint32_t atom) {
        return w.call(kGetNamedIndicator, [&](WireWriter &b) {
            b.u16(kCoreKbd).u16(0x300).u16(0x400).u16(0).u32(atom);
        });
    };
    auto unknown = get(fresh);
    ASSERT_TRUE(unknown && unknown->type == 1);
    EXPECT_EQ(unknown->bytes[12], 0);    // found
    EXPECT_EQ(unknown->bytes[15], 255);  // ndx
    EXPECT_EQ(unknown->bytes[28], 1);    // supported

    w.request(kSetNamedIndicator, [&](WireWriter &b) {
        b.u16(kCoreKbd).u16(0x300).u16(0x400).u16(0).u32(fresh);
        b.u8(0).u8(0).u8(1).u8(1).u8(0).u8(0).u8(0).u8(0).u8(0x08).u8(0x01);
        b.u16(0).u32(0);
    });
    ASSERT_TRUE(w.roundTrip());
    auto found = get(fresh);
    ASSERT_TRUE(found && found->type == 1);
    EXPECT_EQ(found->bytes[12], 1);
    // The us keymap names LEDs 1-14: the lowest free one is number 15 (index 14).
    EXPECT_EQ(found->bytes[15], 14);
    EXPECT_EQ(found->bytes[19], 0x08);  // whichMods
    EXPECT_EQ(found->bytes[21], 0x01);  // realMods
}

// A small geometry: two colours, one shape, a section with one key, a logo
// doodad with an angle, and a key alias.
void putCounted(WireWriter &w, const std::string &s)
{
    w.u16(uint16_t(s.size()));
    for (char c : s)
        w.u8(uint8_t(c));
    for (size_t i = (s.size() + 2) % 4; i && i < 4; i++)
        w.u8(0);
}

void smallGeometry(WireWriter &b, uint32_t name, uint32_t shape, uint32_t section, uint32_t logo,
                   uint16_t nColors = 2, uint8_t base = 0, uint8_t label = 1)
{
    b.u16(kCoreKbd).u8(1).u8(1).u32(name).u16(300).u16(100).u16(1).u16(nColors).u16(1).u16(1);
    b.u8(base).u8(label).u16(0);
    putCounted(b, "fixed");
    putCounted(b, "description");
    putCounted(b, "tiny");
    putCounted(b, "white");
    if (nColors > 1)
        putCounted(b, "black");
    b.u32(shape).u8(1).u8(0).u8(255).u8(0);
    b.u8(2).u8(1).u16(0).u16(0).u16(0).u16(18).u16(18);
    b.u32(section).u16(10).u16(20).u16(100).u16(50).u16(0).u8(1).u8(1).u8(0).u8(0).u16(0);
    b.u16(1).u16(1).u8(1).u8(0).u16(0);
    b.text("AC01", false).u16(1).u8(0).u8(1);
    b.u32(logo).u8(5).u8(2).u16(4).u16(5).u16(900).u8(1).u8(0).u16(0).u32(0);
    putCounted(b, "tarn");
    b.text("AC01", false).text("LATA", false);
}

TEST_F(XkbRequests, GeometrySentIsReadBackInEitherByteOrder)
{
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbRaw w(server.display(), msb);
        ASSERT_TRUE(w.ready);
        uint32_t name = internAtom(msb ? "tiny(b)" : "tiny(l)"), shape = internAtom("NORM"),
                 section = internAtom("Alpha"), logo = internAtom("Logo");

        auto missing =
            w.call(kGetGeometry, [&](WireWriter &b) { b.u16(kCoreKbd).u16(0).u32(name); });
        ASSERT_TRUE(missing && missing->type == 1);
        EXPECT_EQ(missing->bytes[12], 0);  // found
        EXPECT_EQ(w.u32At(*missing, 8), name);
        EXPECT_EQ(missing->bytes.size(), 32u);

        w.request(kSetGeometry,
                  [&](WireWriter &b) { smallGeometry(b, name, shape, section, logo); });
        ASSERT_TRUE(w.roundTrip());
        auto p = w.call(kGetGeometry, [&](WireWriter &b) { b.u16(kCoreKbd).u16(0).u32(0); });
        ASSERT_TRUE(p && p->type == 1);
        WireReader r = w.readerAt(*p, 8);
        EXPECT_EQ(r.u32(), name);
        EXPECT_EQ(r.u8(), 1);
        r.u8();
        EXPECT_EQ(r.u16(), 300);
        EXPECT_EQ(r.u16(), 100);
        EXPECT_EQ(r.u16(), 1);  // properties
        EXPECT_EQ(r.u16(), 2);  // colours
        EXPECT_EQ(r.u16(), 1);  // shapes
        EXPECT_EQ(r.u16(), 1);  // sections
        EXPECT_EQ(r.u16(), 1);  // doodads
        EXPECT_EQ(r.u16(), 1);  // key aliases
        EXPECT_EQ(r.u8(), 0);   // base colour index
        EXPECT_EQ(r.u8(), 1);   // label colour index
        // Data: font 8, property 16+8, colours 8+8, shape 8+4+8, section
        // 20+8+8, logo 20+8, alias 8.
        EXPECT_EQ(p->bytes.size(), 32u + 8 + 24 + 16 + 20 + 36 + 28 + 8);
        size_t logoAt = 32 + 8 + 24 + 16 + 20 + 36;
        EXPECT_EQ(w.u32At(*p, logoAt), logo);
        EXPECT_EQ(p->bytes[logoAt + 4], 5);
        EXPECT_EQ(w.u16At(*p, logoAt + 10), 900);  // the angle, in the client's order
        EXPECT_EQ(w.u16At(*p, logoAt + 20), 4);    // logo name length
        auto names = getNames(w, 0x02);
        ASSERT_TRUE(names);
        EXPECT_EQ(names->atoms.at(0), name);
    }
}

TEST_F(XkbRequests, DoodadsOfARepeatedNameOwnOnlyTheirLastStrings)
{
    // A section whose three doodads share a name: two text doodads, then a
    // logo. The name keeps one doodad, the logo; no string of the earlier
    // ones may stay behind (the server's exit checks for leaks).
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        XkbRaw w(server.display(), msb);
        ASSERT_TRUE(w.ready);
        uint32_t name = internAtom("repeated"), shape = internAtom("NORM"),
                 section = internAtom("Alpha"), doodad = internAtom("Label");
        w.request(kSetGeometry, [&](WireWriter &b) {
            b.u16(kCoreKbd).u8(1).u8(1).u32(name).u16(300).u16(100).u16(0).u16(2).u16(0).u16(0);
            b.u8(0).u8(1).u16(0);
            putCounted(b, "fixed");
            putCounted(b, "white");
            putCounted(b, "black");
            b.u32(shape).u8(1).u8(0).u8(255).u8(0);
            b.u8(2).u8(1).u16(0).u16(0).u16(0).u16(18).u16(18);
            b.u32(section).u16(10).u16(20).u16(100).u16(50).u16(0).u8(1).u8(0).u8(3).u8(0).u16(0);
            for (const char *text : {"first text", "second text"}) {
                b.u32(doodad).u8(3).u8(1).u16(2).u16(3).u16(0).u16(40).u16(12).u8(1).u8(0);
                b.u16(0);
                putCounted(b, text);
                putCounted(b, "-misc-fixed-medium-r-normal--13-*");
            }
            b.u32(doodad).u8(5).u8(2).u16(4).u16(5).u16(900).u8(1).u8(0).u16(0).u32(0);
            putCounted(b, "tarn");
        });
        ASSERT_TRUE(w.roundTrip());
        auto p = w.call(kGetGeometry, [&](WireWriter &b) { b.u16(kCoreKbd).u16(0).u32(0); });
        ASSERT_TRUE(p && p->type == 1);
        EXPECT_EQ(w.u32At(*p, 8), name);
        // Data: font 8, colours 8+8, shape 8+4+8, section 20 with one logo
        // doodad of 20+8.
        ASSERT_EQ(p->bytes.size(), 32u + 8 + 16 + 20 + 20 + 28);
        size_t sectionAt = 32 + 8 + 16 + 20;
        EXPECT_EQ(w.u32At(*p, sectionAt), section);
        EXPECT_EQ(p->bytes[sectionAt + 16], 1);  // doodads
        EXPECT_EQ(w.u32At(*p, sectionAt + 20), doodad);
        EXPECT_EQ(p->bytes[sectionAt + 24], 5);  // a logo
    }
}

TEST_F(XkbRequests, GetDeviceInfoOfTheKeyboard)
{
    XkbRaw w(server.display(), false);
    ASSERT_TRUE(w.ready);
    auto p = w.call(kGetDeviceInfo, [](WireWriter &b) {
        b.u16(kCoreKbd).u16(0x1c).u8(0).u8(0).u8(0).u8(0).u16(0x300).u16(0x400);
    });
    ASSERT_TRUE(p && p->type == 1) << int(p->code);
    EXPECT_EQ(w.u16At(*p, 8), 0x1c);   // present
    EXPECT_EQ(w.u16At(*p, 10), 0x1e);  // supported
    EXPECT_EQ(w.u16At(*p, 14), 1);     // one LED feedback description
    EXPECT_EQ(p->bytes[21], 1);        // hasOwnState
    // The unknown LED id is the Keyboard error with 0xfd and the id.
    auto bad = w.call(kGetDeviceInfo, [](WireWriter &b) {
        b.u16(kCoreKbd).u16(0x04).u8(0).u8(0).u8(0).u8(0).u16(0).u16(77);
    });
    ExpectError(bad, w, w.errorBase, w.major, kGetDeviceInfo);
    EXPECT_EQ(w.u32At(*bad, 4), 0xfd000000u | 77);
}

void setNamesHeader(WireWriter &b, uint32_t which, uint8_t firstLevel, uint8_t nLevels,
                    uint8_t groups, uint8_t nAliases)
{
    b.u16(kCoreKbd).u16(0).u32(which).u8(0).u8(0).u8(firstLevel).u8(nLevels).u32(0);
    b.u8(groups).u8(0).u8(0).u8(0).u8(nAliases).u8(0).u16(0);
}

TEST_F(XkbRequests, SetNamesGroupNamesLevelNamesAndAliases)
{
    XkbRaw w(server.display(), true);
    ASSERT_TRUE(w.ready);
    auto before = getNames(w);
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->which & 0x400);
    uint32_t second = internAtom("Second group");

    // Group 2 named; a level-name count of 0 leaves type 1's names alone.
    w.request(kSetNames, [&](WireWriter &b) {
        setNamesHeader(b, 0x1000 | 0x80, 1, 1, 0x2, 0);
        b.u8(0).u8(0).u8(0).u8(0);
        b.u32(second);
    });
    ASSERT_TRUE(w.roundTrip());
    auto after = getNames(w);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->groupNames, 0x3);
    EXPECT_NE(std::find(after->atoms.begin(), after->atoms.end(), second), after->atoms.end());
    EXPECT_EQ(after->levels, before->levels);
    EXPECT_EQ(after->nKTLevels, before->nKTLevels);

    // Key aliases with a count of 0 remove every alias.
    w.request(kSetNames, [&](WireWriter &b) { setNamesHeader(b, 0x400, 0, 0, 0, 0); });
    ASSERT_TRUE(w.roundTrip());
    auto bare = getNames(w);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->which & 0x400, 0u);
    EXPECT_EQ(bare->nAliases, 0);
    EXPECT_EQ(bare->keyNames, before->keyNames);
}

TEST_F(XkbRequests, ButtonActionsOfThePointer)
{
    XkbRaw w(server.display(), true);
    ASSERT_TRUE(w.ready);
    constexpr uint16_t kCorePtr = 0x200;
    auto info = [&](bool all, uint8_t first, uint8_t n) {
        return w.call(kGetDeviceInfo, [&](WireWriter &b) {
            b.u16(kCorePtr).u16(0x02).u8(all ? 1 : 0).u8(first).u8(n).u8(0).u16(0x300).u16(0x400);
        });
    };
    // No buttons wanted: the actions are left out though asked for.
    auto none = info(false, 0, 0);
    ASSERT_TRUE(none && none->type == 1);
    EXPECT_EQ(w.u16At(*none, 8), 0);
    uint8_t buttons = none->bytes[20];
    ASSERT_GT(buttons, 3);

    // A range past the buttons is refused and changes nothing.
    auto bad = w.call(kSetDeviceInfo, [&](WireWriter &b) {
        b.u16(kCorePtr).u8(1).u8(buttons).u16(0x02).u16(0);
        for (int i = 0; i < buttons; i++)
            b.u32(0).u32(0);
    });
    ExpectError(bad, w, BadMatch, w.major, kSetDeviceInfo);
    EXPECT_EQ(w.u32At(*bad, 4), 0x02000000u | (1u << 16) | (unsigned(buttons) << 8) | buttons);

    // One action on button 2 (index 1): the reply trims the NoAction ends.
    w.request(kSetDeviceInfo, [&](WireWriter &b) {
        b.u16(kCorePtr).u8(1).u8(1).u16(0x02).u16(0);
        b.u8(XkbSA_PtrBtn).u8(0).u8(0).u8(3).u32(0);
    });
    ASSERT_TRUE(w.roundTrip());
    auto some = info(true, 0, 0);
    ASSERT_TRUE(some && some->type == 1);
    EXPECT_EQ(w.u16At(*some, 8), 0x02);
    EXPECT_EQ(some->bytes[16], 0);        // firstBtnWanted
    EXPECT_EQ(some->bytes[17], buttons);  // nBtnsWanted
    EXPECT_EQ(some->bytes[18], 1);        // firstBtnRtrn
    EXPECT_EQ(some->bytes[19], 1);        // nBtnsRtrn
    ASSERT_GE(some->bytes.size(), 8u);
    size_t act = some->bytes.size() - 8;
    EXPECT_EQ(some->bytes[act], XkbSA_PtrBtn);
    EXPECT_EQ(some->bytes[act + 3], 3);
}

struct BadCase {
    const char *what;
    uint8_t minor;
    std::function<void(WireWriter &)> body;
    int error;  // -1: the extension's Keyboard error
    std::optional<uint32_t> value;
};

TEST_F(XkbRequests, MalformedRequestsGetTheirErrorAndChangeNothing)
{
    XkbRaw w(server.display(), false);
    ASSERT_TRUE(w.ready);
    uint32_t geomName = internAtom("broken");
    auto namesBefore = getNames(w);
    auto compatBefore = getCompat(w, 0xf, true, 0, 0);
    ASSERT_TRUE(namesBefore && compatBefore && compatBefore->type == 1);
    auto geometry = [&]() {
        auto p = w.call(kGetGeometry, [](WireWriter &b) { b.u16(kCoreKbd).u16(0).u32(0); });
        return p && p->type == 1 ? Bytes(p->bytes.begin() + 4, p->bytes.end()) : Bytes();
    };
    Bytes geometryBefore = geometry();
    ASSERT_GT(geometryBefore.size(), 1000u);
    uint16_t numSI = w.u16At(*compatBefore, 12);

    const BadCase cases[] = {
        {"SetNames with more type names than the request holds", kSetNames,
         [](WireWriter &b) {
             b.u16(kCoreKbd).u16(0).u32(0x40).u8(4).u8(4).u8(0).u8(0).u32(0);
             b.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0);
             b.u32(0).u32(0);
         },
         BadLength, std::nullopt},
        {"SetNames naming a canonical key type", kSetNames,
         [](WireWriter &b) {
             b.u16(kCoreKbd).u16(0).u32(0x40).u8(3).u8(1).u8(0).u8(0).u32(0);
             b.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0);
             b.u32(0);
         },
         BadAccess, 0x04000003u},
        {"SetNames with key names past the maximum keycode", kSetNames,
         [](WireWriter &b) {
             b.u16(kCoreKbd).u16(0).u32(0x200).u8(0).u8(0).u8(0).u8(0).u32(0);
             b.u8(0).u8(0).u8(250).u8(10).u8(0).u8(0).u16(0);
             for (int i = 0; i < 10; i++)
                 b.u32(0);
         },
         BadValue, 0x0cfffa0au},
        {"SetNames of virtual-modifier names with an empty mask", kSetNames,
         [](WireWriter &b) {
             b.u16(kCoreKbd).u16(0).u32(0x800).u8(0).u8(0).u8(0).u8(0).u32(0);
             b.u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u16(0);
         },
         BadMatch, 9u},
        {"GetNames with an unknown component", kGetNames,
         [](WireWriter &b) { b.u16(kCoreKbd).u16(0).u32(0x4000); }, BadValue, 0x01004000u},
        {"GetNames of a device that does not exist", kGetNames,
         [](WireWriter &b) { b.u16(0x77).u16(0).u32(0x1); }, -1, 0xff000077u},
        {"GetCompatMap past the interpretations", kGetCompatMap,
         [](WireWriter &b) { b.u16(kCoreKbd).u8(0).u8(0).u16(5000).u16(1); }, BadValue,
         0x05000000u | numSI},
        {"SetCompatMap with fewer interpretations than nSI", kSetCompatMap,
         [](WireWriter &b) {
             b.u16(kCoreKbd).u8(0).u8(0).u8(0).u8(0).u16(0).u16(2).u16(0);
             for (int i = 0; i < 4; i++)
                 b.u32(0);
         },
         BadLength, std::nullopt},
        {"SetIndicatorMap with an illegal whichMods for LED 2", kSetIndicatorMap,
         [](WireWriter &b) {
             b.u16(kCoreKbd).u16(0).u32(0x5);
             b.u8(0).u8(0).u8(0).u8(0x01).u8(0).u8(0).u16(0).u32(0);
             b.u8(0).u8(0).u8(0).u8(0x20).u8(0).u8(0).u16(0).u32(0);
         },
         BadValue, 0x02000020u},
        {"SetGeometry whose label font runs past the request", kSetGeometry,
         [&](WireWriter &b) {
             b.u16(kCoreKbd).u8(0).u8(0).u32(geomName).u16(1).u16(1).u16(0).u16(2).u16(0);
             b.u16(0).u8(0).u8(1).u16(0);
             b.u16(200).u16(0);
         },
         BadValue, std::nullopt},
        {"SetGeometry with one colour", kSetGeometry,
         [&](WireWriter &b) { smallGeometry(b, geomName, 0, 0, 0, 1); }, BadValue, 0x01020001u},
        {"SetGeometry with the base colour out of range", kSetGeometry,
         [&](WireWriter &b) { smallGeometry(b, geomName, 0, 0, 0, 2, 2, 1); }, BadMatch,
         0x03020002u},
        {"GetGeometry of an atom that does not exist", kGetGeometry,
         [](WireWriter &b) { b.u16(kCoreKbd).u16(0).u32(0x7ffffff); }, BadAtom, 0x7ffffffu},
        {"GetKbdByName with a keymap spec", kGetKbdByName,
         [](WireWriter &b) {
             b.u16(kCoreKbd).u16(0).u16(0x80).u8(1).u8(0);
             putSpec(b, "x");
             for (int i = 0; i < 5; i++)
                 putSpec(b, "");
         },
         BadMatch, std::nullopt},
        {"GetKbdByName whose specs run past the request", kGetKbdByName,
         [](WireWriter &b) {
             b.u16(kCoreKbd).u16(0).u16(0x80).u8(1).u8(0);
             b.u8(0).u8(60).u8(0).u8(0);
         },
         BadLength, std::nullopt},
        {"ListComponents with a pattern past the request", kListComponents,
         [](WireWriter &b) { b.u16(kCoreKbd).u16(10).u8(0).u8(0).u8(0).u8(30); }, BadLength,
         std::nullopt},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.what);
        auto p = w.call(c.minor, c.body);
        ExpectError(p, w, c.error < 0 ? w.errorBase : uint8_t(c.error), w.major, c.minor);
        if (c.value && p) {
            EXPECT_EQ(w.u32At(*p, 4), *c.value);
        }
        EXPECT_TRUE(w.roundTrip());
    }
    auto namesAfter = getNames(w);
    auto compatAfter = getCompat(w, 0xf, true, 0, 0);
    ASSERT_TRUE(namesAfter && compatAfter);
    EXPECT_EQ(*namesAfter, *namesBefore);
    EXPECT_EQ(Bytes(compatAfter->bytes.begin() + 4, compatAfter->bytes.end()),
              Bytes(compatBefore->bytes.begin() + 4, compatBefore->bytes.end()));
    EXPECT_EQ(geometry(), geometryBefore);
}

}  // namespace
}  // namespace tarn::test
