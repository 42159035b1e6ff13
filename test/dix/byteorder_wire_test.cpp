// The protocol tests of set-up, atoms, properties and selections, run once
// by an LSB-first and once by an MSB-first client of our own raw-socket
// client, each against its own server: every step is checked in both runs,
// and the two runs' transcripts (what each client decoded) must be equal.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "server.h"
#include "xwire.h"

namespace {

using tarn::test::TarnServer;
using tarn::test::XPacket;
using tarn::test::XWire;

using Transcript = std::vector<std::string>;
using Scenario = std::function<void(TarnServer &, char, Transcript &)>;

// Runs the scenario against a fresh server as a client of byte order order.
Transcript Run(char order, const Scenario &scenario)
{
    SCOPED_TRACE(std::string("byte order ") + order);
    Transcript t;
    TarnServer server;
    EXPECT_TRUE(server.startWithDisplayfd());
    scenario(server, order, t);
    EXPECT_TRUE(server.running());
    // The server ends cleanly, without a memory error or leak report.
    EXPECT_TRUE(server.stop());
    const std::string err = server.stderrText();
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    return t;
}

void ExpectSameInBothOrders(const Scenario &scenario)
{
    Transcript lsb = Run('l', scenario);
    Transcript msb = Run('B', scenario);
    EXPECT_FALSE(lsb.empty());
    ASSERT_EQ(lsb.size(), msb.size());
    for (size_t i = 0; i < lsb.size(); i++)
        EXPECT_EQ(lsb[i], msb[i]) << "step " << i;
}

template <class... T>
std::string Line(T... values)
{
    std::ostringstream s;
    ((s << values << ' '), ...);
    return s.str();
}

// ---- property requests through the raw client ------------------------------------

struct Got {
    int error = 0;  // 0, or the error code
    uint32_t bad = 0;
    uint32_t type = 0;
    int format = 0;
    uint32_t after = 0;
    uint32_t nItems = 0;
    std::vector<uint32_t> items;

    std::string str() const
    {
        std::ostringstream s;
        s << "error " << error << " bad " << bad << " type " << type << " format " << format
          << " after " << after << " n " << nItems << " [";
        for (uint32_t v : items)
            s << v << ',';
        return s.str() + "]";
    }
};

class Props {
  public:
    explicit Props(XWire &c) : c_(c) {}

    uint16_t Change(uint8_t mode, uint32_t win, uint32_t prop, uint32_t type, uint8_t format,
                    const std::vector<uint32_t> &items)
    {
        auto r = c_.request(X_ChangeProperty, mode);
        r.u32(win).u32(prop).u32(type).u8(format).pad(3).u32(uint32_t(items.size()));
        for (uint32_t v : items) {
            if (format == 8)
                r.u8(uint8_t(v));
            else if (format == 16)
                r.u16(uint16_t(v));
            else
                r.u32(v);
        }
        return r.send();
    }
    int ChangeError(uint8_t mode, uint32_t win, uint32_t prop, uint32_t type, uint8_t format,
                    const std::vector<uint32_t> &items, uint32_t *bad = nullptr)
    {
        return c_.errorOf(Change(mode, win, prop, type, format, items), bad);
    }

    Got Get(uint32_t win, uint32_t prop, uint32_t type = AnyPropertyType, uint32_t offset = 0,
            uint32_t length = 1000000, bool del = false)
    {
        uint16_t seq = c_.request(X_GetProperty, del)
                           .u32(win)
                           .u32(prop)
                           .u32(type)
                           .u32(offset)
                           .u32(length)
                           .send();
        Got g;
        auto p = c_.answer(seq);
        if (!p) {
            g.error = -1;
            return g;
        }
        if (p->isError()) {
            g.error = p->errorCode();
            g.bad = p->badValue();
            return g;
        }
        g.format = p->u8(1);
        g.type = p->u32(8);
        g.after = p->u32(12);
        g.nItems = p->u32(16);
        for (uint32_t i = 0; i < g.nItems; i++) {
            size_t off = 32 + size_t(i) * (g.format / 8);
            g.items.push_back(g.format == 8    ? p->u8(off)
                              : g.format == 16 ? p->u16(off)
                                               : p->u32(off));
        }
        EXPECT_EQ(p->u32(4), (g.nItems * (g.format / 8) + 3) / 4) << "reply length";
        return g;
    }

    std::vector<uint32_t> List(uint32_t win)
    {
        auto p = c_.answer(c_.request(X_ListProperties).u32(win).send());
        std::vector<uint32_t> atoms;
        if (!p || !p->isReply())
            return {0xdead};
        uint16_t n = p->u16(8);
        EXPECT_EQ(p->u32(4), n);
        for (uint16_t i = 0; i < n; i++)
            atoms.push_back(p->u32(32 + 4 * size_t(i)));
        return atoms;
    }

    int Delete(uint32_t win, uint32_t prop, uint32_t *bad = nullptr)
    {
        return c_.errorOf(c_.request(X_DeleteProperty).u32(win).u32(prop).send(), bad);
    }

    int Rotate(uint32_t win, int16_t positions, const std::vector<uint32_t> &atoms,
               uint32_t *bad = nullptr)
    {
        auto r = c_.request(X_RotateProperties);
        r.u32(win).u16(uint16_t(atoms.size())).u16(uint16_t(positions));
        for (uint32_t a : atoms)
            r.u32(a);
        return c_.errorOf(r.send(), bad);
    }

  private:
    XWire &c_;
};

TEST(ByteOrderTest, SetUpBlockDecodesAlike)
{
    ExpectSameInBothOrders([](TarnServer &server, char order, Transcript &t) {
        XWire c;
        ASSERT_TRUE(c.open(server.display(), order));
        XPacket s = c.setupAsPacket();
        EXPECT_EQ(c.maxRequestLength(), 65535);
        t.push_back(Line("release", c.release(), "base", c.ridBase(), "mask", c.ridMask(), "motion",
                         s.u32(12), "maxreq", c.maxRequestLength()));
        size_t vendorLen = s.u16(16);
        int roots = s.u8(20), formats = s.u8(21);
        t.push_back(Line("order", int(s.u8(22)), int(s.u8(23)), int(s.u8(24)), int(s.u8(25)),
                         "keys", int(s.u8(26)), int(s.u8(27))));
        size_t off = 32;
        t.push_back(
            std::string(c.setupBlock().begin() + off, c.setupBlock().begin() + off + vendorLen));
        off += (vendorLen + 3) & ~size_t(3);
        for (int i = 0; i < formats; i++, off += 8)
            t.push_back(Line("format", int(s.u8(off)), int(s.u8(off + 1)), int(s.u8(off + 2))));
        for (int r = 0; r < roots; r++) {
            t.push_back(Line("root", s.u32(off), s.u32(off + 4), s.u32(off + 8), s.u32(off + 12),
                             s.u32(off + 16), s.u16(off + 20), s.u16(off + 22), s.u16(off + 24),
                             s.u16(off + 26), s.u16(off + 28), s.u16(off + 30), s.u32(off + 32),
                             int(s.u8(off + 38)), int(s.u8(off + 39))));
            int depths = s.u8(off + 39);
            off += 40;
            for (int d = 0; d < depths; d++) {
                int visuals = s.u16(off + 2);
                t.push_back(Line("depth", int(s.u8(off)), visuals));
                off += 8;
                for (int v = 0; v < visuals; v++, off += 24)
                    t.push_back(Line("visual", s.u32(off), int(s.u8(off + 4)), int(s.u8(off + 5)),
                                     s.u16(off + 6), s.u32(off + 8), s.u32(off + 12),
                                     s.u32(off + 16)));
            }
        }
        EXPECT_EQ(off, c.setupBlock().size());
    });
}

TEST(ByteOrderTest, AtomsAlike)
{
    ExpectSameInBothOrders([](TarnServer &server, char order, Transcript &t) {
        XWire c;
        ASSERT_TRUE(c.open(server.display(), order));
        EXPECT_EQ(c.internAtom("WM_NAME", true), (uint32_t)XA_WM_NAME);
        uint32_t one = c.internAtom("TARN_BYTE_ORDER_ONE");
        uint32_t two = c.internAtom("TARN_BYTE_ORDER_TWO");
        EXPECT_EQ(two, one + 1);
        EXPECT_EQ(c.internAtom("TARN_NEVER_MADE", true), 0u);
        t.push_back(Line("atoms", one, two));
        for (uint32_t atom : {uint32_t(XA_WM_TRANSIENT_FOR), one, 0u, 99999u}) {
            auto p = c.answer(c.request(X_GetAtomName).u32(atom).send());
            ASSERT_TRUE(p);
            if (p->isError()) {
                EXPECT_EQ(p->errorCode(), BadAtom);
                EXPECT_EQ(p->badValue(), atom);
                t.push_back(Line("error", int(p->errorCode()), p->badValue()));
            } else {
                auto d = p->data();
                std::string name(d.begin(), d.begin() + p->u16(8));
                t.push_back(Line("name", name, p->u32(4)));
            }
        }
    });
}

TEST(ByteOrderTest, PropertyRequestsAlike)
{
    ExpectSameInBothOrders([](TarnServer &server, char order, Transcript &t) {
        XWire c;
        ASSERT_TRUE(c.open(server.display(), order));
        Props p(c);
        const uint32_t root = c.root();
        const uint32_t A = c.internAtom("TARN_A"), B = c.internAtom("TARN_B"),
                       C = c.internAtom("TARN_C"), D = c.internAtom("TARN_D");

        // Every format, stored and read back item by item; odd counts of
        // 16-bit items carry a padding short.
        EXPECT_EQ(p.ChangeError(PropModeReplace, root, A, XA_STRING, 8, {'h', 'e', 'l', 'l', 'o'}),
                  0);
        EXPECT_EQ(p.ChangeError(PropModeReplace, root, B, XA_INTEGER, 16, {1, 0x1234, 0xfedc}), 0);
        EXPECT_EQ(
            p.ChangeError(PropModeReplace, root, C, XA_CARDINAL, 32, {0x01020304, 0xfffffffe, 7}),
            0);
        for (uint32_t atom : {A, B, C}) {
            Got g = p.Get(root, atom);
            t.push_back(g.str());
            // Read twice: the stored value is never swapped in place.
            EXPECT_EQ(p.Get(root, atom).str(), g.str());
        }
        EXPECT_EQ(p.Get(root, B).items, (std::vector<uint32_t>{1, 0x1234, 0xfedc}));
        EXPECT_EQ(p.Get(root, C).items, (std::vector<uint32_t>{0x01020304, 0xfffffffe, 7}));

        // Append and prepend keep type and format; another one is Match.
        EXPECT_EQ(p.ChangeError(PropModeAppend, root, B, XA_INTEGER, 16, {5}), 0);
        EXPECT_EQ(p.ChangeError(PropModePrepend, root, B, XA_INTEGER, 16, {9, 8}), 0);
        EXPECT_EQ(p.Get(root, B).items, (std::vector<uint32_t>{9, 8, 1, 0x1234, 0xfedc, 5}));
        EXPECT_EQ(p.ChangeError(PropModeAppend, root, B, XA_INTEGER, 32, {1}), BadMatch);
        EXPECT_EQ(p.ChangeError(PropModeAppend, root, B, XA_STRING, 16, {1}), BadMatch);
        EXPECT_EQ(p.ChangeError(PropModeAppend, root, B, XA_INTEGER, 16, {}), 0);
        t.push_back(p.Get(root, B).str());
        // Replace may change both.
        EXPECT_EQ(p.ChangeError(PropModeReplace, root, D, XA_STRING, 8, {'x'}), 0);
        EXPECT_EQ(p.ChangeError(PropModeReplace, root, D, XA_ATOM, 32, {A, B}), 0);
        t.push_back(p.Get(root, D).str());

        // GetProperty's reply rules on the 16-bit property of 3 items.
        EXPECT_EQ(p.ChangeError(PropModeReplace, root, D, XA_INTEGER, 16, {10, 20, 30}), 0);
        struct Case {
            const char *what;
            uint32_t type, offset, length;
            bool del;
            int error;
            uint32_t after, nItems;
            bool stays;
        };
        const Case cases[] = {
            {"type mismatch never deletes", XA_STRING, 0, 10, true, 0, 6, 0, true},
            {"first word", XA_INTEGER, 0, 1, false, 0, 2, 2, true},
            {"delete short of the end keeps it", AnyPropertyType, 0, 1, true, 0, 2, 2, true},
            {"second word", AnyPropertyType, 1, 1, false, 0, 0, 1, true},
            {"offset one past the end", AnyPropertyType, 2, 1, false, BadValue, 0, 0, true},
            {"unknown type atom", 99999, 0, 1, false, BadAtom, 0, 0, true},
            {"no bytes with delete keeps the rest", AnyPropertyType, 1, 0, true, 0, 2, 0, true},
            {"whole value with delete", AnyPropertyType, 0, 2, true, 0, 0, 3, false},
        };
        for (const Case &k : cases) {
            SCOPED_TRACE(k.what);
            Got g = p.Get(root, D, k.type, k.offset, k.length, k.del);
            EXPECT_EQ(g.error, k.error);
            if (!k.error) {
                EXPECT_EQ(g.format, 16);
                EXPECT_EQ(g.type, (uint32_t)XA_INTEGER);
                EXPECT_EQ(g.after, k.after);
                EXPECT_EQ(g.nItems, k.nItems);
            } else if (k.error == BadValue) {
                EXPECT_EQ(g.bad, k.offset);
            }
            t.push_back(Line(k.what, g.str()));
            EXPECT_EQ(p.Get(root, D).format == 16, k.stays);
        }
        // A missing property: type None, format 0, no error.
        Got missing = p.Get(root, D);
        EXPECT_EQ(missing.error, 0);
        EXPECT_EQ(missing.type, 0u);
        EXPECT_EQ(missing.format, 0);
        EXPECT_EQ(missing.after, 0u);
        // Delete at offset exactly at the end of a 4-byte value.
        EXPECT_EQ(p.ChangeError(PropModeReplace, root, D, XA_CARDINAL, 32, {1}), 0);
        Got atEnd = p.Get(root, D, AnyPropertyType, 1, 5, true);
        EXPECT_EQ(atEnd.after, 0u);
        EXPECT_EQ(atEnd.nItems, 0u);
        EXPECT_EQ(p.Get(root, D).format, 0);

        // Listing, newest first; deletion, also of what is not there.
        // The root also holds the server's own properties (the keyboard's
        // rules names): only this test's are compared.
        auto mine = [&](std::vector<uint32_t> v) {
            std::erase_if(v, [&](uint32_t a) { return a != A && a != B && a != C; });
            return v;
        };
        t.push_back(Line("list", p.List(root).size()));
        EXPECT_EQ(mine(p.List(root)), (std::vector<uint32_t>{C, B, A}));
        EXPECT_EQ(p.Delete(root, B), 0);
        EXPECT_EQ(p.Delete(root, B), 0);
        EXPECT_EQ(mine(p.List(root)), (std::vector<uint32_t>{C, A}));

        // Rotation over (A, B, C): B gets A's value, C B's, A C's.
        EXPECT_EQ(p.ChangeError(PropModeReplace, root, A, XA_STRING, 8, {'a'}), 0);
        EXPECT_EQ(p.ChangeError(PropModeReplace, root, B, XA_INTEGER, 16, {2}), 0);
        EXPECT_EQ(p.ChangeError(PropModeReplace, root, C, XA_CARDINAL, 32, {3}), 0);
        EXPECT_EQ(p.Rotate(root, 3, {A, B, C}), 0);  // a whole turn: nothing
        EXPECT_EQ(p.Rotate(root, 0, {A, B, C}), 0);
        EXPECT_EQ(p.Get(root, A).items, (std::vector<uint32_t>{'a'}));
        EXPECT_EQ(p.Rotate(root, 1, {A, B, C}), 0);
        EXPECT_EQ(p.Get(root, B).items, (std::vector<uint32_t>{'a'}));
        EXPECT_EQ(p.Get(root, C).format, 16);
        EXPECT_EQ(p.Get(root, A).items, (std::vector<uint32_t>{3}));
        EXPECT_EQ(p.Rotate(root, -1, {A, B, C}), 0);
        EXPECT_EQ(p.Get(root, A).items, (std::vector<uint32_t>{'a'}));
        for (uint32_t atom : {A, B, C})
            t.push_back(p.Get(root, atom).str());
        uint32_t bad = 0;
        EXPECT_EQ(p.Rotate(root, 1, {A, B, A}), BadMatch);
        EXPECT_EQ(p.Rotate(root, 1, {A, D}), BadMatch);  // D is gone
        EXPECT_EQ(p.Rotate(root, 1, {A, 99999}, &bad), BadAtom);
        EXPECT_EQ(bad, 99999u);
        EXPECT_EQ(p.Get(root, A).items, (std::vector<uint32_t>{'a'}));  // nothing moved
        EXPECT_EQ(p.Rotate(root, 1, {}), 0);
    });
}

TEST(ByteOrderTest, PropertyBadInputAlike)
{
    ExpectSameInBothOrders([](TarnServer &server, char order, Transcript &t) {
        XWire c;
        ASSERT_TRUE(c.open(server.display(), order));
        Props p(c);
        const uint32_t root = c.root();
        const uint32_t A = c.internAtom("TARN_A");
        struct Case {
            const char *what;
            std::function<uint16_t()> send;
            int error;
            uint32_t bad;
            bool checkBad;
        };
        const Case cases[] = {
            {"name atom 0", [&] { return p.Change(PropModeReplace, root, 0, XA_STRING, 8, {'x'}); },
             BadAtom, 0, true},
            {"unknown name atom",
             [&] { return p.Change(PropModeReplace, root, 77777, XA_STRING, 8, {'x'}); }, BadAtom,
             77777, true},
            {"unknown type atom",
             [&] { return p.Change(PropModeReplace, root, A, 77778, 8, {'x'}); }, BadAtom, 77778,
             true},
            {"format 7", [&] { return p.Change(PropModeReplace, root, A, XA_STRING, 7, {}); },
             BadValue, 7, true},
            {"mode 3", [&] { return p.Change(3, root, A, XA_STRING, 8, {'x'}); }, BadValue, 3,
             true},
            {"no such window",
             [&] { return p.Change(PropModeReplace, root + 99, A, XA_STRING, 8, {'x'}); },
             BadWindow, root + 99, true},
            // nUnits says 3 items of 32 bits; the request carries 2.
            {"count beyond the data",
             [&] {
                 return c.request(X_ChangeProperty, PropModeReplace)
                     .u32(root)
                     .u32(A)
                     .u32(XA_CARDINAL)
                     .u8(32)
                     .pad(3)
                     .u32(3)
                     .u32(1)
                     .u32(2)
                     .send();
             },
             BadLength, 0, false},
            // One 16-bit item in a request two words longer than it needs.
            {"data beyond the count",
             [&] {
                 return c.request(X_ChangeProperty, PropModeReplace)
                     .u32(root)
                     .u32(A)
                     .u32(XA_INTEGER)
                     .u8(16)
                     .pad(3)
                     .u32(1)
                     .u32(0)
                     .u32(0)
                     .u32(0)
                     .send();
             },
             BadLength, 0, false},
            // A count whose byte length overflows 32 bits.
            {"count overflowing the length",
             [&] {
                 return c.request(X_ChangeProperty, PropModeReplace)
                     .u32(root)
                     .u32(A)
                     .u32(XA_CARDINAL)
                     .u8(32)
                     .pad(3)
                     .u32(0x40000001)
                     .u32(1)
                     .send();
             },
             BadLength, 0, false},
            {"short ChangeProperty",
             [&] { return c.request(X_ChangeProperty).u32(root).u32(A).send(); }, BadLength, 0,
             false},
            {"GetProperty of 5 words",
             [&] { return c.request(X_GetProperty).u32(root).u32(A).u32(0).u32(0).send(); },
             BadLength, 0, false},
            {"GetProperty delete 2",
             [&] {
                 return c.request(X_GetProperty, 2).u32(root).u32(A).u32(0).u32(0).u32(1).send();
             },
             BadValue, 2, true},
            {"GetProperty name atom 0",
             [&] { return c.request(X_GetProperty).u32(root).u32(0).u32(0).u32(0).u32(1).send(); },
             BadAtom, 0, true},
            {"DeleteProperty of 4 words",
             [&] { return c.request(X_DeleteProperty).u32(root).u32(A).u32(0).send(); }, BadLength,
             0, false},
            {"DeleteProperty unknown atom",
             [&] { return c.request(X_DeleteProperty).u32(root).u32(55555).send(); }, BadAtom,
             55555, true},
            {"ListProperties of 3 words",
             [&] { return c.request(X_ListProperties).u32(root).u32(0).send(); }, BadLength, 0,
             false},
            {"RotateProperties count beyond the list",
             [&] { return c.request(X_RotateProperties).u32(root).u16(2).u16(1).u32(A).send(); },
             BadLength, 0, false},
            {"SetSelectionOwner of 3 words",
             [&] { return c.request(X_SetSelectionOwner).u32(root).u32(XA_PRIMARY).send(); },
             BadLength, 0, false},
            {"GetSelectionOwner unknown atom",
             [&] { return c.request(X_GetSelectionOwner).u32(44444).send(); }, BadAtom, 44444,
             true},
            {"ConvertSelection of 7 words",
             [&] {
                 return c.request(X_ConvertSelection)
                     .u32(root)
                     .u32(XA_PRIMARY)
                     .u32(XA_STRING)
                     .u32(0)
                     .u32(0)
                     .u32(0)
                     .send();
             },
             BadLength, 0, false},
            // The error names the property field, whichever atom was at fault.
            {"ConvertSelection bad target",
             [&] {
                 return c.request(X_ConvertSelection)
                     .u32(root)
                     .u32(XA_PRIMARY)
                     .u32(66666)
                     .u32(A)
                     .u32(0)
                     .send();
             },
             BadAtom, A, true},
            {"ConvertSelection bad requestor",
             [&] {
                 return c.request(X_ConvertSelection)
                     .u32(root + 5)
                     .u32(XA_PRIMARY)
                     .u32(XA_STRING)
                     .u32(A)
                     .u32(0)
                     .send();
             },
             BadWindow, root + 5, true},
        };
        for (const Case &k : cases) {
            SCOPED_TRACE(k.what);
            uint16_t seq = k.send();
            uint32_t bad = 0xffffffff;
            EXPECT_EQ(c.errorOf(seq, &bad), k.error);
            if (k.checkBad) {
                EXPECT_EQ(bad, k.bad);
            }
            t.push_back(Line(k.what, k.error, bad));
        }
        // Nothing was stored by the failed requests, and the client is still served.
        EXPECT_EQ(p.Get(root, A).format, 0);
        EXPECT_EQ(c.internAtom("PRIMARY", true), (uint32_t)XA_PRIMARY);
    });
}

// A 1 MB property of 32-bit items, written in appends that fit a request and
// read back in pieces of 64 kB: every piece's bytes_after says what is left.
TEST(ByteOrderTest, MegabytePropertyInPiecesAlike)
{
    ExpectSameInBothOrders([](TarnServer &server, char order, Transcript &t) {
        XWire c;
        ASSERT_TRUE(c.open(server.display(), order));
        Props p(c);
        const uint32_t root = c.root();
        const uint32_t big = c.internAtom("TARN_BIG");
        constexpr uint32_t kItems = (1u << 20) / 4;
        constexpr uint32_t kPerRequest = 32768;
        for (uint32_t first = 0; first < kItems; first += kPerRequest) {
            std::vector<uint32_t> items(kPerRequest);
            for (uint32_t i = 0; i < kPerRequest; i++)
                items[i] = (first + i) * 2654435761u;
            ASSERT_EQ(p.ChangeError(first ? PropModeAppend : PropModeReplace, root, big,
                                    XA_CARDINAL, 32, items),
                      0);
        }
        constexpr uint32_t kPieceWords = 16384;
        uint32_t offset = 0, pieces = 0;
        for (;;) {
            Got g = p.Get(root, big, XA_CARDINAL, offset, kPieceWords);
            ASSERT_EQ(g.error, 0);
            ASSERT_EQ(g.nItems, kPieceWords);
            EXPECT_EQ(g.after, (kItems - offset - kPieceWords) * 4u);
            for (uint32_t i = 0; i < g.nItems; i += 997)
                ASSERT_EQ(g.items[i], (offset + i) * 2654435761u) << offset + i;
            pieces++;
            offset += kPieceWords;
            if (!g.after)
                break;
        }
        EXPECT_EQ(pieces, 16u);
        t.push_back(Line("pieces", pieces));
        // The last item alone, by its offset.
        Got tail = p.Get(root, big, AnyPropertyType, kItems - 1, 100);
        EXPECT_EQ(tail.nItems, 1u);
        EXPECT_EQ(tail.after, 0u);
        t.push_back(tail.str());
    });
}

// The other requests served so far: pixmaps, extensions, the server grab,
// close-down modes, KillClient and NoOperation, with their errors.
TEST(ByteOrderTest, OtherCoreRequestsAlike)
{
    ExpectSameInBothOrders([](TarnServer &server, char order, Transcript &t) {
        XWire c;
        ASSERT_TRUE(c.open(server.display(), order));
        const uint32_t root = c.root();
        uint32_t pid = c.newId();
        uint32_t bad = 0;
        auto createPixmap = [&](uint32_t id, uint8_t depth, uint16_t w, uint16_t h) {
            return c.errorOf(
                c.request(X_CreatePixmap, depth).u32(id).u32(root).u16(w).u16(h).send(), &bad);
        };
        EXPECT_EQ(createPixmap(pid, 1, 16, 8), 0);
        EXPECT_EQ(createPixmap(pid, 1, 16, 8), BadIDChoice);
        EXPECT_EQ(bad, pid);
        t.push_back(Line("idchoice", bad - c.ridBase()));
        EXPECT_EQ(createPixmap(c.newId(), 1, 0, 8), BadValue);
        EXPECT_EQ(createPixmap(c.newId(), 13, 4, 4), BadValue);
        EXPECT_EQ(bad, 13u);
        EXPECT_EQ(c.errorOf(c.request(X_FreePixmap).u32(pid).send()), 0);
        EXPECT_EQ(c.errorOf(c.request(X_FreePixmap).u32(pid).send(), &bad), BadPixmap);
        EXPECT_EQ(bad, pid);
        EXPECT_EQ(c.errorOf(c.request(X_CreatePixmap, 1).u32(pid).u32(root).send()), BadLength);

        auto query = [&](const std::string &name) {
            auto p = c.answer(
                c.request(X_QueryExtension).u16(uint16_t(name.size())).pad(2).text(name).send());
            return p && p->isReply()
                       ? Line(int(p->u8(8)), int(p->u8(9)), int(p->u8(10)), int(p->u8(11)))
                       : std::string("error");
        };
        t.push_back(Line("NO-SUCH", query("NO-SUCH")));
        auto list = c.answer(c.request(X_ListExtensions).send());
        ASSERT_TRUE(list && list->isReply());
        auto names = list->data();
        size_t at = 0;
        for (int i = 0; i < list->u8(1) && at < names.size(); i++) {
            std::string name(names.begin() + at + 1, names.begin() + at + 1 + names[at]);
            at += 1 + names[at];
            t.push_back(Line(name, query(name)));
        }

        EXPECT_EQ(c.errorOf(c.request(X_GrabServer).send()), 0);
        EXPECT_EQ(c.errorOf(c.request(X_UngrabServer).send()), 0);
        EXPECT_EQ(c.errorOf(c.request(X_NoOperation).pad(8).send()), 0);
        EXPECT_EQ(c.errorOf(c.request(X_SetCloseDownMode, 3).send(), &bad), BadValue);
        EXPECT_EQ(bad, 3u);
        EXPECT_EQ(c.errorOf(c.request(X_KillClient).u32(0x1fe00005).send(), &bad), BadValue);
        t.push_back(Line("kill", bad));
        // An opcode nobody serves.
        EXPECT_EQ(c.errorOf(c.request(125).send()), BadRequest);
    });
}

// The pointer mapping: its count, its length and every byte of the map,
// after a SetPointerMapping that swaps two buttons. The data's size does
// not come from the reply's length as a swapped client sees it.
TEST(ByteOrderTest, PointerMappingAlike)
{
    ExpectSameInBothOrders([](TarnServer &server, char order, Transcript &t) {
        XWire c;
        ASSERT_TRUE(c.open(server.display(), order));
        int n = 0;
        auto get = [&] {
            auto p = c.answer(c.request(X_GetPointerMapping).send());
            ASSERT_TRUE(p && p->isReply());
            n = p->u8(1);
            EXPECT_EQ(p->u32(4), uint32_t((n + 3) / 4));
            EXPECT_EQ(p->data().size(), size_t(4 * ((n + 3) / 4)));
            std::string line = Line("map", n, p->u32(4));
            for (int i = 0; i < n; i++)
                line += Line(int(p->u8(32 + i)));
            t.push_back(line);
        };
        get();
        ASSERT_GE(n, 3);
        auto set = c.request(X_SetPointerMapping, uint8_t(n));
        for (int i = 0; i < n; i++)
            set.u8(uint8_t(i == 0 ? 3 : i == 2 ? 1 : i + 1));
        set.pad((4 - n % 4) % 4);
        auto p = c.answer(set.send());
        ASSERT_TRUE(p && p->isReply());
        EXPECT_EQ(p->u8(1), MappingSuccess);
        get();
        EXPECT_TRUE(c.answer(c.request(X_GetInputFocus).send()));
    });
}

std::string EventLine(const XPacket &e)
{
    switch (e.type() & 0x7f) {
    case CreateNotify:
        return Line("CreateNotify", e.u32(4), e.u32(8), int16_t(e.u16(12)), int16_t(e.u16(14)),
                    e.u16(16), e.u16(18), e.u16(20), int(e.u8(22)));
    case MapNotify:
        return Line("MapNotify", e.u32(4), e.u32(8), int(e.u8(12)));
    case UnmapNotify:
        return Line("UnmapNotify", e.u32(4), e.u32(8), int(e.u8(12)));
    case DestroyNotify:
        return Line("DestroyNotify", e.u32(4), e.u32(8));
    case Expose:
        return Line("Expose", e.u32(4), e.u16(8), e.u16(10), e.u16(12), e.u16(14), e.u16(16));
    default:
        return Line("event", int(e.type()));
    }
}

// Windows: creation with attributes, the attribute, geometry and tree
// replies, mapping with its events, and destruction.
TEST(ByteOrderTest, WindowRequestsAndEventsAlike)
{
    ExpectSameInBothOrders([](TarnServer &server, char order, Transcript &t) {
        XWire c;
        ASSERT_TRUE(c.open(server.display(), order));
        const uint32_t root = c.root();
        auto create = [&](uint32_t parent, int16_t x, int16_t y, uint16_t w, uint16_t h,
                          uint32_t events) {
            uint32_t wid = c.newId();
            uint16_t seq = c.request(X_CreateWindow, 0)
                               .u32(wid)
                               .u32(parent)
                               .u16(uint16_t(x))
                               .u16(uint16_t(y))
                               .u16(w)
                               .u16(h)
                               .u16(2)
                               .u16(InputOutput)
                               .u32(CopyFromParent)
                               .u32(CWBackPixel | CWEventMask)
                               .u32(1)
                               .u32(events)
                               .send();
            EXPECT_EQ(c.errorOf(seq), 0);
            return wid;
        };
        const uint32_t top = create(root, 10, -20, 200, 100,
                                    SubstructureNotifyMask | StructureNotifyMask | ExposureMask);
        const uint32_t kid = create(top, 5, 6, 30, 40, ExposureMask | StructureNotifyMask);
        auto rel = [&](uint32_t id) { return id ? id - c.ridBase() : 0; };
        t.push_back(Line("ids", rel(top), rel(kid)));

        auto attrs = c.answer(c.request(X_GetWindowAttributes).u32(kid).send());
        ASSERT_TRUE(attrs && attrs->isReply());
        EXPECT_EQ(attrs->u16(12), InputOutput);
        EXPECT_EQ(attrs->u32(36), uint32_t(ExposureMask | StructureNotifyMask));
        t.push_back(Line("attributes", attrs->u32(4), attrs->u32(8), attrs->u16(12),
                         int(attrs->u8(14)), int(attrs->u8(15)), attrs->u32(16), attrs->u32(20),
                         int(attrs->u8(26)), attrs->u32(28), attrs->u32(32), attrs->u32(36),
                         attrs->u16(40)));
        auto geom = c.answer(c.request(X_GetGeometry).u32(top).send());
        ASSERT_TRUE(geom && geom->isReply());
        EXPECT_EQ(int16_t(geom->u16(14)), -20);
        EXPECT_EQ(geom->u16(16), 200);
        t.push_back(Line("geometry", int(geom->u8(1)), geom->u32(8), int16_t(geom->u16(12)),
                         int16_t(geom->u16(14)), geom->u16(16), geom->u16(18), geom->u16(20)));
        auto tree = c.answer(c.request(X_QueryTree).u32(top).send());
        ASSERT_TRUE(tree && tree->isReply());
        ASSERT_EQ(tree->u16(16), 1);
        EXPECT_EQ(tree->u32(32), kid);
        EXPECT_EQ(tree->u32(12), root);
        t.push_back(Line("tree", tree->u32(4), tree->u32(8) == root, tree->u16(16)));

        // Map both, unmap the child, destroy the subwindows, then the top.
        EXPECT_EQ(c.errorOf(c.request(X_MapWindow).u32(kid).send()), 0);
        EXPECT_EQ(c.errorOf(c.request(X_MapWindow).u32(top).send()), 0);
        EXPECT_EQ(c.errorOf(c.request(X_UnmapWindow).u32(kid).send()), 0);
        EXPECT_EQ(c.errorOf(c.request(X_DestroySubwindows).u32(top).send()), 0);
        EXPECT_EQ(c.errorOf(c.request(X_DestroyWindow).u32(top).send()), 0);
        int events = 0;
        // Both runs' first client gets the same id base, so ids compare.
        while (auto e = c.nextEvent(300)) {
            t.push_back(EventLine(*e));
            events++;
        }
        EXPECT_GE(events, 4);
        uint32_t bad = 0;
        EXPECT_EQ(c.errorOf(c.request(X_GetGeometry).u32(top).send(), &bad), BadDrawable);
        EXPECT_EQ(bad, top);
        auto focus = c.answer(c.request(X_GetInputFocus).send());
        ASSERT_TRUE(focus && focus->isReply());
        t.push_back(Line("focus", int(focus->u8(1)), focus->u32(8)));
    });
}

// Graphics contexts and drawing: fills, lines, images in and out, copies;
// the image bytes come back the same whatever the client's byte order.
TEST(ByteOrderTest, DrawingRequestsAlike)
{
    ExpectSameInBothOrders([](TarnServer &server, char order, Transcript &t) {
        XWire c;
        ASSERT_TRUE(c.open(server.display(), order));
        const uint32_t root = c.root();
        const uint32_t pix = c.newId(), gc = c.newId();
        EXPECT_EQ(c.errorOf(c.request(X_CreatePixmap, 16).u32(pix).u32(root).u16(16).u16(8).send()),
                  0);
        EXPECT_EQ(c.errorOf(c.request(X_CreateGC)
                                .u32(gc)
                                .u32(pix)
                                .u32(GCForeground | GCLineWidth)
                                .u32(0x1234)
                                .u32(1)
                                .send()),
                  0);
        auto fill = [&](int16_t x, int16_t y, uint16_t w, uint16_t h) {
            return c.errorOf(c.request(X_PolyFillRectangle)
                                 .u32(pix)
                                 .u32(gc)
                                 .u16(uint16_t(x))
                                 .u16(uint16_t(y))
                                 .u16(w)
                                 .u16(h)
                                 .send());
        };
        EXPECT_EQ(fill(0, 0, 16, 8), 0);
        EXPECT_EQ(c.errorOf(c.request(X_ChangeGC).u32(gc).u32(GCForeground).u32(0xabcd).send()), 0);
        EXPECT_EQ(fill(2, 1, 5, 3), 0);
        EXPECT_EQ(c.errorOf(c.request(X_PolyLine, CoordModeOrigin)
                                .u32(pix)
                                .u32(gc)
                                .u16(0)
                                .u16(7)
                                .u16(15)
                                .u16(7)
                                .send()),
                  0);
        // Two pixels put as a 16-bit image in the server's image byte order
        // (LSB first): the same bytes from either client.
        EXPECT_EQ(c.errorOf(c.request(X_PutImage, ZPixmap)
                                .u32(pix)
                                .u32(gc)
                                .u16(2)
                                .u16(1)
                                .u16(12)
                                .u16(5)
                                .u8(0)
                                .u8(16)
                                .pad(2)
                                .u8(0x11)
                                .u8(0x22)
                                .u8(0x33)
                                .u8(0x44)
                                .send()),
                  0);
        EXPECT_EQ(c.errorOf(c.request(X_CopyArea)
                                .u32(pix)
                                .u32(pix)
                                .u32(gc)
                                .u16(0)
                                .u16(0)
                                .u16(8)
                                .u16(0)
                                .u16(4)
                                .u16(2)
                                .send()),
                  0);
        auto image = c.answer(c.request(X_GetImage, ZPixmap)
                                  .u32(pix)
                                  .u16(0)
                                  .u16(0)
                                  .u16(16)
                                  .u16(8)
                                  .u32(0xffffffff)
                                  .send());
        ASSERT_TRUE(image && image->isReply());
        EXPECT_EQ(image->u8(1), 16);
        auto bytes = image->data();
        ASSERT_EQ(bytes.size(), 16u * 8u * 2u);
        // Pixel (3, 2) is inside the second fill; (12, 5) is the put image.
        EXPECT_EQ(bytes[(2 * 16 + 3) * 2], 0xcd);
        EXPECT_EQ(bytes[(2 * 16 + 3) * 2 + 1], 0xab);
        EXPECT_EQ(bytes[(5 * 16 + 12) * 2], 0x11);
        EXPECT_EQ(bytes[(5 * 16 + 13) * 2 + 1], 0x44);
        std::string hex;
        for (uint8_t b : bytes) {
            char buf[3];
            snprintf(buf, sizeof(buf), "%02x", b);
            hex += buf;
        }
        t.push_back(hex);
        uint32_t bad = 0;
        EXPECT_EQ(c.errorOf(c.request(X_FreeGC).u32(gc).send()), 0);
        EXPECT_EQ(c.errorOf(c.request(X_FreeGC).u32(gc).send(), &bad), BadGC);
        EXPECT_EQ(bad, gc);
        EXPECT_EQ(c.errorOf(c.request(X_FreePixmap).u32(pix).send()), 0);
    });
}

// Seeded random property and selection requests, well and badly formed, in
// either byte order: every one is answered or refused, the server keeps
// serving and ends without a memory or undefined-behaviour report (checked
// by Run).
TEST(ByteOrderTest, RandomPropertyAndSelectionRequestsAreSurvived)
{
    ExpectSameInBothOrders([](TarnServer &server, char order, Transcript &t) {
        XWire c, other;
        ASSERT_TRUE(c.open(server.display(), order));
        ASSERT_TRUE(other.open(server.display(), order));
        const uint32_t root = c.root();
        std::vector<uint32_t> atoms = {0, XA_PRIMARY, XA_STRING, XA_WM_NAME, 99999};
        for (const char *n : {"TARN_R1", "TARN_R2", "TARN_R3"})
            atoms.push_back(c.internAtom(n));
        std::mt19937 rng(1234);
        auto pick = [&](const std::vector<uint32_t> &v) { return v[rng() % v.size()]; };
        const std::vector<uint32_t> windows = {root, root + 1, 0, c.ridBase() | 5};
        const std::vector<uint32_t> formats = {8, 16, 32, 0, 7, 255};
        int errors = 0;
        for (int i = 0; i < 1500; i++) {
            XWire::Request r = c.request(0);
            switch (rng() % 7) {
            case 0: {  // ChangeProperty, data length right or wrong
                uint8_t format = (uint8_t)pick(formats);
                uint32_t n = rng() % 40;
                r = c.request(X_ChangeProperty, uint8_t(rng() % 4));
                r.u32(pick(windows)).u32(pick(atoms)).u32(pick(atoms)).u8(format).pad(3);
                r.u32(rng() % 8 ? n : rng());
                size_t bytes = n * (format == 16 ? 2 : format == 32 ? 4 : 1) + (rng() % 3) * 4;
                for (size_t b = 0; b < bytes; b++)
                    r.u8(uint8_t(rng()));
                break;
            }
            case 1:
                r = c.request(X_GetProperty, uint8_t(rng() % 3));
                r.u32(pick(windows)).u32(pick(atoms)).u32(pick(atoms)).u32(rng() % 12);
                r.u32(rng() % 4 ? rng() % 12 : rng());
                break;
            case 2:
                r = c.request(X_DeleteProperty);
                r.u32(pick(windows)).u32(pick(atoms));
                break;
            case 3: {
                uint16_t n = uint16_t(rng() % 5);
                r = c.request(X_RotateProperties);
                r.u32(pick(windows)).u16(rng() % 6 ? n : uint16_t(rng())).u16(uint16_t(rng()));
                for (uint16_t k = 0; k < n; k++)
                    r.u32(pick(atoms));
                break;
            }
            case 4:
                r = c.request(X_SetSelectionOwner);
                r.u32(rng() % 3 ? root : pick(windows)).u32(pick(atoms)).u32(rng() % 2 ? 0 : rng());
                break;
            case 5:
                r = c.request(X_ConvertSelection);
                r.u32(pick(windows)).u32(pick(atoms)).u32(pick(atoms)).u32(pick(atoms));
                r.u32(rng());
                break;
            case 6:
                r = c.request(X_ListProperties);
                r.u32(pick(windows));
                if (rng() % 5 == 0)
                    r.u32(0);  // one word too many
                break;
            }
            auto e = c.check(r.send());
            ASSERT_FALSE(c.broken()) << "request " << i;
            if (e)
                errors++;
            // The other client takes part too, so selections change hands.
            if (i % 50 == 0) {
                uint16_t seq =
                    other.request(X_SetSelectionOwner).u32(root).u32(pick(atoms)).u32(0).send();
                EXPECT_GE(other.errorOf(seq), 0);
            }
        }
        EXPECT_GT(errors, 100);
        t.push_back(Line("errors", errors));
        EXPECT_EQ(c.internAtom("PRIMARY", true), (uint32_t)XA_PRIMARY);
    });
}

// ---- selections ----------------------------------------------------------------------

struct Sel {
    XWire &c;
    uint16_t SetOwner(uint32_t win, uint32_t sel, uint32_t time = CurrentTime)
    {
        return c.request(X_SetSelectionOwner).u32(win).u32(sel).u32(time).send();
    }
    uint32_t Owner(uint32_t sel)
    {
        auto p = c.answer(c.request(X_GetSelectionOwner).u32(sel).send());
        return p && p->isReply() ? p->u32(8) : 0xdead;
    }
    uint16_t Convert(uint32_t requestor, uint32_t sel, uint32_t target, uint32_t prop,
                     uint32_t time)
    {
        return c.request(X_ConvertSelection)
            .u32(requestor)
            .u32(sel)
            .u32(target)
            .u32(prop)
            .u32(time)
            .send();
    }
};

TEST(ByteOrderTest, SelectionHandOverAlike)
{
    ExpectSameInBothOrders([](TarnServer &server, char order, Transcript &t) {
        XWire a, b;
        ASSERT_TRUE(a.open(server.display(), order));
        ASSERT_TRUE(b.open(server.display(), order));
        Sel sa{a}, sb{b};
        const uint32_t root = a.root();
        const uint32_t clip = a.internAtom("CLIPBOARD");
        const uint32_t prop = a.internAtom("TARN_TRANSFER");
        const uint32_t utf8 = a.internAtom("UTF8_STRING");

        // Never set: None, and a conversion is refused to the requestor.
        EXPECT_EQ(sb.Owner(clip), 0u);
        EXPECT_EQ(b.errorOf(sb.Convert(root, clip, utf8, prop, 1234)), 0);
        auto refused = b.nextEvent();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->type(), SelectionNotify);
        EXPECT_EQ(refused->u32(4), 1234u);
        EXPECT_EQ(refused->u32(8), root);
        EXPECT_EQ(refused->u32(12), clip);
        EXPECT_EQ(refused->u32(16), utf8);
        EXPECT_EQ(refused->u32(20), 0u);  // property None
        t.push_back(Line("refused", int(refused->type()), refused->u32(20)));

        // A takes it; B's conversion goes to A as SelectionRequest.
        EXPECT_EQ(a.errorOf(sa.SetOwner(root, clip)), 0);
        EXPECT_EQ(sb.Owner(clip), root);
        EXPECT_EQ(b.errorOf(sb.Convert(root, clip, utf8, prop, 4321)), 0);
        auto req = a.nextEvent();
        ASSERT_TRUE(req);
        EXPECT_EQ(req->type(), SelectionRequest);
        EXPECT_EQ(req->u32(4), 4321u);
        EXPECT_EQ(req->u32(8), root);   // owner
        EXPECT_EQ(req->u32(12), root);  // requestor
        EXPECT_EQ(req->u32(16), clip);
        EXPECT_EQ(req->u32(20), utf8);
        EXPECT_EQ(req->u32(24), prop);
        EXPECT_EQ(req->sequence(), a.sequence());
        t.push_back(Line("request", int(req->type()), req->u32(4), req->u32(24)));
        EXPECT_FALSE(b.eventPending());

        // B takes it over: A gets SelectionClear with the new time.
        EXPECT_EQ(b.errorOf(sb.SetOwner(root, clip)), 0);
        auto clear = a.nextEvent();
        ASSERT_TRUE(clear);
        EXPECT_EQ(clear->type(), SelectionClear);
        const uint32_t changed = clear->u32(4);
        EXPECT_GT(changed, 1000u);
        EXPECT_EQ(clear->u32(8), root);
        EXPECT_EQ(clear->u32(12), clip);
        t.push_back(Line("clear", int(clear->type()), clear->u32(12)));

        // Times before the last change, or still to come, change nothing.
        EXPECT_EQ(a.errorOf(sa.SetOwner(root, clip, changed - 500)), 0);
        EXPECT_EQ(a.errorOf(sa.SetOwner(root, clip, changed + 100000000)), 0);
        EXPECT_FALSE(b.eventPending());
        EXPECT_EQ(b.errorOf(sb.Convert(root, clip, utf8, prop, 1)), 0);
        auto toB = b.nextEvent();
        ASSERT_TRUE(toB);
        EXPECT_EQ(toB->type(), SelectionRequest);  // still B's
        EXPECT_FALSE(a.eventPending());

        // B taking it again with another window is no loss; with None it
        // loses it itself.
        EXPECT_EQ(b.errorOf(sb.SetOwner(root, clip)), 0);
        EXPECT_FALSE(b.eventPending());
        EXPECT_EQ(b.errorOf(sb.SetOwner(None, clip)), 0);
        auto own = b.nextEvent();
        ASSERT_TRUE(own);
        EXPECT_EQ(own->type(), SelectionClear);
        EXPECT_EQ(sa.Owner(clip), 0u);
        t.push_back(Line("self", int(own->type())));

        // The owner's death clears it.
        EXPECT_EQ(b.errorOf(sb.SetOwner(root, XA_PRIMARY)), 0);
        EXPECT_EQ(sa.Owner(XA_PRIMARY), root);
        b.close();
        EXPECT_TRUE(tarn::test::WaitFor([&] { return sa.Owner(XA_PRIMARY) == 0; }));
        EXPECT_EQ(a.errorOf(sa.Convert(root, XA_PRIMARY, XA_STRING, prop, 9)), 0);
        auto gone = a.nextEvent();
        ASSERT_TRUE(gone);
        EXPECT_EQ(gone->type(), SelectionNotify);
        EXPECT_EQ(gone->u32(20), 0u);
        t.push_back(Line("gone", int(gone->type()), gone->u32(20)));
    });
}

}  // namespace
