// Atom table tests: the predefined atoms, making and finding names (with
// prefixes, embedded zero bytes and colliding fingerprints), table growth,
// a new generation, and the InternAtom and GetAtomName requests with their
// replies for clients of either byte order.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xproto.h>

#include "atom.h"
#include "swaprep.h"
#include "wireclient.h"

namespace {

using tarn::test::Bytes;
using tarn::test::OtherOrderIsMsb;
using tarn::test::WireClient;

const bool kOurMsb = !OtherOrderIsMsb();

class AtomTest : public ::testing::Test {
  protected:
    void SetUp() override { InitAtoms(); }
    void TearDown() override { FreeAllAtoms(); }

    static Atom Make(const std::string &name, Bool makeit = TRUE)
    {
        return MakeAtom(name.data(), (unsigned)name.size(), makeit);
    }
};

TEST_F(AtomTest, PredefinedAtomsHaveTheirProtocolNumbers)
{
    EXPECT_EQ(lastAtom, XA_LAST_PREDEFINED);
    const std::pair<Atom, const char *> some[] = {{XA_PRIMARY, "PRIMARY"},
                                                  {XA_SECONDARY, "SECONDARY"},
                                                  {XA_ARC, "ARC"},
                                                  {XA_ATOM, "ATOM"},
                                                  {XA_CUT_BUFFER7, "CUT_BUFFER7"},
                                                  {XA_STRING, "STRING"},
                                                  {XA_WINDOW, "WINDOW"},
                                                  {XA_WM_NAME, "WM_NAME"},
                                                  {XA_RESOURCE_MANAGER, "RESOURCE_MANAGER"},
                                                  {XA_CAP_HEIGHT, "CAP_HEIGHT"},
                                                  {XA_WM_CLASS, "WM_CLASS"},
                                                  {XA_WM_TRANSIENT_FOR, "WM_TRANSIENT_FOR"}};
    for (auto [atom, name] : some) {
        ASSERT_NE(NameForAtom(atom), nullptr) << atom;
        EXPECT_STREQ(NameForAtom(atom), name);
        EXPECT_EQ(Make(name, FALSE), atom);
        EXPECT_EQ(Make(name, TRUE), atom);
    }
    // Every predefined name finds its own number, and no two share one.
    for (Atom a = 1; a <= XA_LAST_PREDEFINED; a++) {
        ASSERT_NE(NameForAtom(a), nullptr);
        EXPECT_EQ(Make(NameForAtom(a), FALSE), a) << NameForAtom(a);
    }
    EXPECT_EQ(lastAtom, XA_LAST_PREDEFINED);
}

TEST_F(AtomTest, MakingAndFindingNames)
{
    EXPECT_EQ(Make("TARN_ONE", FALSE), (Atom)None);
    EXPECT_EQ(lastAtom, XA_LAST_PREDEFINED);  // looking made nothing

    Atom one = Make("TARN_ONE");
    EXPECT_EQ(one, XA_LAST_PREDEFINED + 1);
    EXPECT_EQ(Make("TARN_ONE"), one);
    EXPECT_EQ(Make("TARN_ONE", FALSE), one);
    EXPECT_STREQ(NameForAtom(one), "TARN_ONE");

    // Prefixes and extensions of a name are names of their own; the length
    // decides, not the terminating zero.
    Atom prefix = Make("TARN_ON");
    Atom longer = Make("TARN_ONE_MORE");
    EXPECT_NE(prefix, one);
    EXPECT_NE(longer, one);
    EXPECT_EQ(MakeAtom("TARN_ONE_MORE", 8, FALSE), one);
    EXPECT_EQ(Make("tarn_one", FALSE), (Atom)None);  // case matters

    // The empty name is a name too.
    Atom empty = MakeAtom("", 0, TRUE);
    EXPECT_NE(empty, (Atom)None);
    EXPECT_EQ(MakeAtom("", 0, FALSE), empty);
    EXPECT_STREQ(NameForAtom(empty), "");

    EXPECT_TRUE(ValidAtom(XA_PRIMARY));
    EXPECT_TRUE(ValidAtom(lastAtom));
    EXPECT_FALSE(ValidAtom(None));
    EXPECT_FALSE(ValidAtom(lastAtom + 1));
    EXPECT_EQ(NameForAtom(None), nullptr);
    EXPECT_EQ(NameForAtom(lastAtom + 1), nullptr);
    EXPECT_EQ(NameForAtom(0xE0000000), nullptr);
}

TEST_F(AtomTest, NamesWithZeroBytesAreDistinctAndKept)
{
    const std::string a("a\0b", 3), b("a\0c", 3), c("a", 1), d("a\0", 2);
    Atom atoms[] = {Make(a), Make(b), Make(c), Make(d)};
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++)
            EXPECT_NE(atoms[i], atoms[j]) << i << " " << j;
    EXPECT_EQ(Make(a, FALSE), atoms[0]);
    EXPECT_EQ(Make(b, FALSE), atoms[1]);
    EXPECT_EQ(Make(c, FALSE), atoms[2]);
    EXPECT_EQ(Make(d, FALSE), atoms[3]);
    EXPECT_EQ(memcmp(NameForAtom(atoms[1]), "a\0c", 4), 0);
}

// Names of two bytes have the fingerprint 27 * first + second, so "AZ",
// "B?" and "C$" collide: they are told apart by their bytes.
TEST_F(AtomTest, CollidingFingerprintsAreToldApartByBytes)
{
    std::vector<std::string> names;
    for (int first = 'A'; first <= 'E'; first++)
        names.push_back(std::string{(char)first, (char)('Z' - 27 * (first - 'A'))});
    names.push_back("AZ" + std::string(1, '\0'));
    std::vector<Atom> atoms;
    for (const auto &n : names)
        atoms.push_back(Make(n));
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_EQ(atoms[i], XA_LAST_PREDEFINED + 1 + i);
        EXPECT_EQ(Make(names[i], FALSE), atoms[i]) << i;
    }
    EXPECT_EQ(Make("AY", FALSE), (Atom)None);
}

TEST_F(AtomTest, TableDoublesWhenFull)
{
    EXPECT_EQ(tableLength, 100u);
    std::vector<std::string> names;
    for (Atom i = 0; i < 400 - XA_LAST_PREDEFINED; i++)
        names.push_back("TARN_GROW_" + std::to_string(i));
    // Entries 0 to 99 fit at first; atom 100 doubles the table, 200 again.
    const std::map<Atom, Atom> lengthAfter = {{99, 100}, {100, 200}, {199, 200}, {399, 400}};
    for (const auto &n : names) {
        Atom a = Make(n);
        ASSERT_EQ(a, lastAtom);
        if (auto it = lengthAfter.find(a); it != lengthAfter.end()) {
            EXPECT_EQ(tableLength, it->second) << a;
        }
    }
    EXPECT_EQ(lastAtom, 400u);
    EXPECT_EQ(tableLength, 800u);
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_STREQ(NameForAtom(XA_LAST_PREDEFINED + 1 + i), names[i].c_str());
        EXPECT_EQ(Make(names[i], FALSE), XA_LAST_PREDEFINED + 1 + i);
    }
}

TEST_F(AtomTest, ANewGenerationStartsAfresh)
{
    Atom made = Make("TARN_OLD");
    EXPECT_EQ(made, 69u);
    FreeAllAtoms();
    EXPECT_EQ(lastAtom, 0u);
    EXPECT_EQ(NameForAtom(XA_PRIMARY), nullptr);
    EXPECT_FALSE(ValidAtom(XA_PRIMARY));
    EXPECT_EQ(Make("PRIMARY", TRUE), BAD_ATOM);  // no table between generations
    FreeAllAtoms();                              // twice is harmless

    InitAtoms();
    EXPECT_EQ(lastAtom, XA_LAST_PREDEFINED);
    EXPECT_EQ(Make("TARN_OLD", FALSE), (Atom)None);
    EXPECT_EQ(Make("TARN_NEW"), 69u);
    InitAtoms();  // frees what there was first
    EXPECT_EQ(Make("TARN_NEW", FALSE), (Atom)None);
}

// ---- the requests ----------------------------------------------------------------

std::vector<uint8_t> InternRequest(const std::string &name, unsigned onlyIfExists, bool msb)
{
    Bytes b(msb);
    b.u8(X_InternAtom).u8(onlyIfExists).u16(0).u16((unsigned)name.size()).u16(0);
    b.raw(name.data(), name.size()).align().setLength();
    return b.get();
}

// The 32-byte InternAtom reply a client of that byte order expects.
std::vector<uint8_t> InternReply(CARD16 sequence, Atom atom, bool msb)
{
    Bytes b(msb);
    b.u8(X_Reply).u8(0).u16(sequence).u32(0).u32(atom).pad(20);
    return b.get();
}

TEST_F(AtomTest, InternAtomReplies)
{
    WireClient wc;
    auto req = InternRequest("TARN_INTERNED", 0, kOurMsb);
    wc.SetRequest(req);
    ASSERT_EQ(ProcInternAtom(wc.client()), Success);
    EXPECT_EQ(wc.Received(), InternReply(0x1234, 69, kOurMsb));

    // Only if it exists: a known name gives its atom, an unknown one None
    // and makes nothing.
    req = InternRequest("TARN_INTERNED", 1, kOurMsb);
    wc.SetRequest(req);
    ASSERT_EQ(ProcInternAtom(wc.client()), Success);
    EXPECT_EQ(wc.Received(), InternReply(0x1234, 69, kOurMsb));
    req = InternRequest("TARN_UNKNOWN", 1, kOurMsb);
    wc.SetRequest(req);
    ASSERT_EQ(ProcInternAtom(wc.client()), Success);
    EXPECT_EQ(wc.Received(), InternReply(0x1234, None, kOurMsb));
    EXPECT_EQ(lastAtom, 69u);

    for (unsigned only : {0u, 1u}) {
        req = InternRequest("WM_TRANSIENT_FOR", only, kOurMsb);
        wc.SetRequest(req);
        ASSERT_EQ(ProcInternAtom(wc.client()), Success);
        EXPECT_EQ(wc.Received(), InternReply(0x1234, XA_WM_TRANSIENT_FOR, kOurMsb));
    }

    // The empty name, twice: one atom.
    req = InternRequest("", 0, kOurMsb);
    wc.SetRequest(req);
    ASSERT_EQ(ProcInternAtom(wc.client()), Success);
    EXPECT_EQ(wc.Received(), InternReply(0x1234, 70, kOurMsb));
    wc.SetRequest(req);
    ASSERT_EQ(ProcInternAtom(wc.client()), Success);
    EXPECT_EQ(wc.Received(), InternReply(0x1234, 70, kOurMsb));
}

TEST_F(AtomTest, InternAtomErrors)
{
    WireClient wc;
    auto req = InternRequest("TARN_BAD", 2, kOurMsb);
    wc.SetRequest(req);
    EXPECT_EQ(ProcInternAtom(wc.client()), BadValue);
    EXPECT_EQ(wc.client()->errorValue, 2u);
    EXPECT_EQ(Make("TARN_BAD", FALSE), (Atom)None);

    // The name length must fill the request exactly.
    req = InternRequest("TARN_ABCD", 0, kOurMsb);  // 9 bytes: 5 words in all
    ASSERT_EQ(req.size(), 20u);
    for (unsigned nbytes : {13u, 16u, 8u, 4u, 100u, 65535u}) {
        auto bad = req;
        Bytes len(kOurMsb);
        len.u16(nbytes);
        memcpy(&bad[4], len.get().data(), 2);
        wc.SetRequest(bad);
        EXPECT_EQ(ProcInternAtom(wc.client()), BadLength) << nbytes;
    }
    // Too short for its own header, and a longer request than the name needs.
    std::vector<uint8_t> shortReq(req.begin(), req.begin() + 4);
    wc.SetRequest(shortReq);
    EXPECT_EQ(ProcInternAtom(wc.client()), BadLength);
    auto padded = req;
    padded.insert(padded.end(), 4, 0);
    wc.SetRequest(padded);
    EXPECT_EQ(ProcInternAtom(wc.client()), BadLength);
    EXPECT_EQ(lastAtom, XA_LAST_PREDEFINED);
    EXPECT_TRUE(wc.Received().empty());
}

TEST_F(AtomTest, ByteSwappedClientInternsThroughTheSwappedTable)
{
    WireClient wc(true);
    auto req = InternRequest("TARN_SWAPPED", 0, !kOurMsb);
    wc.SetRequest(req);
    ASSERT_EQ(SwappedProcVector[X_InternAtom](wc.client()), Success);
    EXPECT_EQ(wc.Received(), InternReply(0x1234, 69, !kOurMsb));
    EXPECT_STREQ(NameForAtom(69), "TARN_SWAPPED");
}

std::vector<uint8_t> GetAtomNameRequest(Atom atom, bool msb)
{
    Bytes b(msb);
    b.u8(X_GetAtomName).u8(0).u16(2).u32(atom);
    return b.get();
}

TEST_F(AtomTest, GetAtomNameReplies)
{
    const std::string zeroName("x\0y", 3);
    Atom zero = Make(zeroName);
    for (bool swapped : {false, true}) {
        bool msb = swapped ? !kOurMsb : kOurMsb;
        WireClient wc(swapped);
        // A swapped client's request is swapped before the handler runs.
        ProcFunctionPtr run = swapped ? SwappedProcVector[X_GetAtomName] : ProcGetAtomName;
        auto req = GetAtomNameRequest(XA_WM_NAME, msb);
        wc.SetRequest(req);
        ASSERT_EQ(run(wc.client()), Success);
        Bytes want(msb);
        want.u8(X_Reply).u8(0).u16(0x1234).u32(2).u16(7).pad(22).raw("WM_NAME", 7).align();
        EXPECT_EQ(wc.Received(), want.get());

        // The whole name, zero bytes included.
        req = GetAtomNameRequest(zero, msb);
        wc.SetRequest(req);
        ASSERT_EQ(run(wc.client()), Success);
        Bytes want2(msb);
        want2.u8(X_Reply).u8(0).u16(0x1234).u32(1).u16(3).pad(22).raw(zeroName.data(), 3).align();
        EXPECT_EQ(wc.Received(), want2.get());
    }
}

TEST_F(AtomTest, GetAtomNameErrors)
{
    WireClient wc;
    for (Atom bad : {(Atom)None, lastAtom + 1, (Atom)0xE0000000, (Atom)0xFFFFFFFF}) {
        auto req = GetAtomNameRequest(bad, kOurMsb);
        wc.SetRequest(req);
        EXPECT_EQ(ProcGetAtomName(wc.client()), BadAtom);
        EXPECT_EQ(wc.client()->errorValue, bad);
    }
    auto req = GetAtomNameRequest(XA_PRIMARY, kOurMsb);
    req.insert(req.end(), 4, 0);
    wc.SetRequest(req);
    EXPECT_EQ(ProcGetAtomName(wc.client()), BadLength);
    req.resize(4);
    wc.SetRequest(req);
    EXPECT_EQ(ProcGetAtomName(wc.client()), BadLength);
    EXPECT_TRUE(wc.Received().empty());
}

}  // namespace
