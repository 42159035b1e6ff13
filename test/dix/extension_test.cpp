// Extension registry tests: opcodes and event and error ranges in
// registration order, the limits, aliases and name lookup, minor opcodes,
// close-down newest first, and the QueryExtension and ListExtensions
// requests, with the access hook hiding an extension.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xproto.h>

#include "extension.h"
#include "swaprep.h"
#include "wireclient.h"
#include "xace.h"

namespace {

using tarn::test::Bytes;
using tarn::test::OtherOrderIsMsb;
using tarn::test::WireClient;

const bool kOurMsb = !OtherOrderIsMsb();

int MainA(ClientPtr) { return 1001; }
int SwappedA(ClientPtr) { return 1002; }
int MainB(ClientPtr) { return 1003; }
int SwappedB(ClientPtr) { return 1004; }

std::vector<std::string> closedDown;
std::vector<int> countAtCloseDown;
void RecordCloseDown(ExtensionEntry *ext)
{
    closedDown.push_back(ext->name);
    countAtCloseDown.push_back(NumExtensions);
}

class ExtensionTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        CloseDownExtensions();
        closedDown.clear();
        countAtCloseDown.clear();
    }
    void TearDown() override
    {
        CloseDownExtensions();
        DeleteCallbackList(&XaceHooks[XACE_HOOK_EXT_ACCESS]);
    }

    static ExtensionEntry *Add(const char *name, int events, int errors,
                               ExtensionCloseDownProcPtr closeDown = RecordCloseDown)
    {
        return AddExtension(name, events, errors, MainA, SwappedA, closeDown, StandardMinorOpcode);
    }
};

TEST_F(ExtensionTest, OpcodesAndRangesFollowRegistrationOrder)
{
    ExtensionEntry *a = AddExtension("TARN-A", 2, 0, MainA, SwappedA, nullptr, StandardMinorOpcode);
    ExtensionEntry *b = AddExtension("TARN-B", 0, 3, MainB, SwappedB, nullptr, StandardMinorOpcode);
    ExtensionEntry *c = Add("TARN-C", 0, 0);
    ExtensionEntry *d = Add("TARN-D", 1, 1);
    ASSERT_TRUE(a && b && c && d);

    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(a->base, 128);
    EXPECT_EQ(a->eventBase, 64);
    EXPECT_EQ(a->eventLast, 66);
    EXPECT_EQ(a->errorBase, 0);
    EXPECT_EQ(a->errorLast, 0);
    EXPECT_EQ(b->base, 129);
    EXPECT_EQ(b->eventBase, 0);
    EXPECT_EQ(b->errorBase, 128);
    EXPECT_EQ(b->errorLast, 131);
    EXPECT_EQ(c->base, 130);
    EXPECT_EQ(c->eventBase, 0);
    EXPECT_EQ(c->errorBase, 0);
    EXPECT_EQ(d->base, 131);
    EXPECT_EQ(d->eventBase, 66);
    EXPECT_EQ(d->errorBase, 131);
    EXPECT_EQ(NumExtensions, 4);
    EXPECT_EQ(lastEvent, 67);
    EXPECT_EQ(lastError, 132);
    EXPECT_EQ(a->extPrivate, nullptr);
    EXPECT_STREQ(a->name, "TARN-A");

    EXPECT_EQ(ProcVector[128], MainA);
    EXPECT_EQ(SwappedProcVector[128], SwappedA);
    EXPECT_EQ(ProcVector[129], MainB);
    EXPECT_EQ(SwappedProcVector[129], SwappedB);

    EXPECT_EQ(GetExtensionEntry(128), a);
    EXPECT_EQ(GetExtensionEntry(131), d);
    EXPECT_EQ(GetExtensionEntry(132), nullptr);
    EXPECT_EQ(GetExtensionEntry(127), nullptr);
    EXPECT_EQ(GetExtensionEntry(-1), nullptr);
    EXPECT_EQ(GetExtensionEntry(1000), nullptr);
}

TEST_F(ExtensionTest, RegistrationRefusals)
{
    EXPECT_EQ(AddExtension("TARN-X", 0, 0, nullptr, SwappedA, nullptr, StandardMinorOpcode),
              nullptr);
    EXPECT_EQ(AddExtension("TARN-X", 0, 0, MainA, nullptr, nullptr, StandardMinorOpcode), nullptr);
    EXPECT_EQ(AddExtension("TARN-X", 0, 0, MainA, SwappedA, nullptr, nullptr), nullptr);
    EXPECT_EQ(NumExtensions, 0);

    // Event codes end at 127, error codes at 254.
    ASSERT_NE(Add("TARN-E1", 60, 0), nullptr);
    EXPECT_EQ(Add("TARN-E2", 5, 0), nullptr);
    EXPECT_EQ(lastEvent, 124);
    ExtensionEntry *last = Add("TARN-E3", 4, 0);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->eventLast, 128);
    EXPECT_EQ(Add("TARN-E4", 1, 0), nullptr);
    EXPECT_EQ(lastEvent, 128);

    ASSERT_NE(Add("TARN-R1", 0, 126), nullptr);
    EXPECT_EQ(Add("TARN-R2", 0, 2), nullptr);
    EXPECT_EQ(lastError, 254);
    ASSERT_NE(Add("TARN-R3", 0, 1), nullptr);
    EXPECT_EQ(lastError, 255);
    EXPECT_EQ(Add("TARN-R4", 0, -1), nullptr);
    EXPECT_EQ(NumExtensions, 4);
    EXPECT_EQ(CheckExtension("TARN-E2"), nullptr);

    // Major opcodes end at 255.
    for (int i = NumExtensions; i < 128; i++)
        ASSERT_NE(Add(("TARN-N" + std::to_string(i)).c_str(), 0, 0), nullptr) << i;
    EXPECT_EQ(GetExtensionEntry(255)->base, 255);
    EXPECT_EQ(Add("TARN-TOO-MANY", 0, 0), nullptr);
    EXPECT_EQ(NumExtensions, 128);
}

TEST_F(ExtensionTest, NamesAndAliases)
{
    ExtensionEntry *a = Add("TARN-ALPHA", 0, 0);
    ExtensionEntry *b = Add("TARN-BETA", 0, 0);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(AddExtensionAlias("Alpha-Old", a));
    EXPECT_TRUE(AddExtensionAlias("Alpha-Older", a));
    EXPECT_FALSE(AddExtensionAlias("Nobody", nullptr));
    EXPECT_EQ(a->num_aliases, 2);

    EXPECT_EQ(CheckExtension("TARN-ALPHA"), a);
    EXPECT_EQ(CheckExtension("Alpha-Old"), a);
    EXPECT_EQ(CheckExtension("Alpha-Older"), a);
    EXPECT_EQ(CheckExtension("TARN-BETA"), b);
    EXPECT_EQ(CheckExtension("tarn-alpha"), nullptr);  // case matters
    EXPECT_EQ(CheckExtension("TARN-ALPH"), nullptr);   // a prefix is not the name
    EXPECT_EQ(CheckExtension("TARN-ALPHAS"), nullptr);
    EXPECT_EQ(CheckExtension(""), nullptr);
}

TEST_F(ExtensionTest, MinorOpcodeIsTheSecondRequestByte)
{
    ExtensionEntry *a = Add("TARN-MINOR", 0, 0);
    ASSERT_NE(a, nullptr);
    WireClient wc;
    std::vector<uint8_t> req = {128, 17, 1, 0};
    wc.SetRequest(req);
    EXPECT_EQ(a->MinorOpcode(wc.client()), 17);
    req[1] = 255;
    EXPECT_EQ(StandardMinorOpcode(wc.client()), 255);
}

TEST_F(ExtensionTest, CloseDownRunsNewestFirstAndEmptiesTheRegistry)
{
    ASSERT_NE(Add("TARN-1", 2, 2), nullptr);
    ExtensionEntry *two = Add("TARN-2", 0, 0);
    ASSERT_NE(two, nullptr);
    ASSERT_TRUE(AddExtensionAlias("TARN-2-ALIAS", two));
    ASSERT_NE(AddExtension("TARN-3", 0, 0, MainB, SwappedB, nullptr, StandardMinorOpcode), nullptr);
    ASSERT_NE(Add("TARN-4", 1, 0), nullptr);

    CloseDownExtensions();
    EXPECT_EQ(closedDown, (std::vector<std::string>{"TARN-4", "TARN-2", "TARN-1"}));
    // Each runs while it is still counted.
    EXPECT_EQ(countAtCloseDown, (std::vector<int>{4, 2, 1}));
    EXPECT_EQ(NumExtensions, 0);
    EXPECT_EQ(lastEvent, 64);
    EXPECT_EQ(lastError, 128);
    EXPECT_EQ(GetExtensionEntry(128), nullptr);
    EXPECT_EQ(CheckExtension("TARN-2-ALIAS"), nullptr);
    for (int major = 128; major < 256; major++) {
        EXPECT_EQ(ProcVector[major], ProcBadRequest) << major;
        EXPECT_EQ(SwappedProcVector[major], ProcBadRequest) << major;
    }

    // The next generation numbers from the start again.
    ExtensionEntry *again = Add("TARN-AGAIN", 1, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->base, 128);
    EXPECT_EQ(again->eventBase, 64);
    EXPECT_EQ(again->errorBase, 128);
}

// ---- the requests --------------------------------------------------------------------

std::vector<uint8_t> QueryRequest(const std::string &name, bool msb)
{
    Bytes b(msb);
    b.u8(X_QueryExtension).u8(0).u16(0).u16((unsigned)name.size()).u16(0);
    b.raw(name.data(), name.size()).align().setLength();
    return b.get();
}

std::vector<uint8_t> QueryReply(bool present, int major, int event, int error, bool msb)
{
    Bytes b(msb);
    b.u8(X_Reply).u8(0).u16(0x1234).u32(0);
    b.u8(present).u8(major).u8(event).u8(error).pad(20);
    return b.get();
}

int hidden = 0;
void HideExtension(CallbackListPtr *, void *data, void *callData)
{
    auto *rec = static_cast<XaceExtAccessRec *>(callData);
    EXPECT_EQ(rec->access_mode, ACCESS_GET_ATTR);
    if (rec->ext == data) {
        rec->status = BadAccess;
        hidden++;
    }
}

TEST_F(ExtensionTest, QueryExtensionAnswers)
{
    ExtensionEntry *a = Add("TARN-QA", 2, 1);
    ExtensionEntry *b = Add("TARN-QB", 0, 0);
    ASSERT_TRUE(a && b && AddExtensionAlias("QB-ALIAS", b));

    for (bool swapped : {false, true}) {
        bool msb = swapped ? !kOurMsb : kOurMsb;
        ProcFunctionPtr run = swapped ? SwappedProcVector[X_QueryExtension] : ProcQueryExtension;
        WireClient wc(swapped);
        const std::pair<std::string, std::vector<uint8_t>> cases[] = {
            {"TARN-QA", QueryReply(true, 128, 64, 128, msb)},
            {"TARN-QB", QueryReply(true, 129, 0, 0, msb)},  // no events, no errors
            {"QB-ALIAS", QueryReply(true, 129, 0, 0, msb)},
            {"TARN-Q", QueryReply(false, 0, 0, 0, msb)},  // a prefix
            {"tarn-qa", QueryReply(false, 0, 0, 0, msb)},
            {"TARN-QAX", QueryReply(false, 0, 0, 0, msb)},
            {"", QueryReply(false, 0, 0, 0, msb)},
        };
        for (const auto &[name, want] : cases) {
            auto req = QueryRequest(name, msb);
            wc.SetRequest(req);
            ASSERT_EQ(run(wc.client()), Success) << name;
            EXPECT_EQ(wc.Received(), want) << name << (swapped ? " swapped" : "");
        }
    }

    // The access hook can hide an extension (its opcode still works).
    hidden = 0;
    ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_EXT_ACCESS], HideExtension, a));
    WireClient wc;
    auto req = QueryRequest("TARN-QA", kOurMsb);
    wc.SetRequest(req);
    ASSERT_EQ(ProcQueryExtension(wc.client()), Success);
    EXPECT_EQ(wc.Received(), QueryReply(false, 0, 0, 0, kOurMsb));
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(ProcVector[128], MainA);
}

TEST_F(ExtensionTest, QueryExtensionLengthErrors)
{
    ASSERT_NE(Add("TARN-LEN", 0, 0), nullptr);
    WireClient wc;
    auto req = QueryRequest("TARN-LEN", kOurMsb);  // 8 name bytes: 4 words
    for (unsigned nbytes : {9u, 12u, 16u, 0u, 4u, 65535u}) {
        auto bad = req;
        Bytes len(kOurMsb);
        len.u16(nbytes);
        memcpy(&bad[4], len.get().data(), 2);
        wc.SetRequest(bad);
        EXPECT_EQ(ProcQueryExtension(wc.client()), BadLength) << nbytes;
    }
    std::vector<uint8_t> header(req.begin(), req.begin() + 4);
    wc.SetRequest(header);
    EXPECT_EQ(ProcQueryExtension(wc.client()), BadLength);
    EXPECT_TRUE(wc.Received().empty());
}

TEST_F(ExtensionTest, ListExtensionsNamesAndAliases)
{
    ExtensionEntry *a = Add("TARN-LA", 0, 0);
    ExtensionEntry *b = Add("TARN-LB", 0, 0);
    ExtensionEntry *c = Add("TARN-LC", 0, 0);
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(AddExtensionAlias("LA-1", a));
    ASSERT_TRUE(AddExtensionAlias("LA-22", a));

    for (bool swapped : {false, true}) {
        bool msb = swapped ? !kOurMsb : kOurMsb;
        ProcFunctionPtr run = swapped ? SwappedProcVector[X_ListExtensions] : ProcListExtensions;
        WireClient wc(swapped);
        std::vector<uint8_t> req = Bytes(msb).u8(X_ListExtensions).u8(0).u16(1).get();
        wc.SetRequest(req);
        ASSERT_EQ(run(wc.client()), Success);
        // Names in registration order, each followed by its aliases newest first.
        Bytes names(msb);
        for (const char *n : {"TARN-LA", "LA-22", "LA-1", "TARN-LB", "TARN-LC"})
            names.u8((unsigned)strlen(n)).raw(n, strlen(n));
        ASSERT_EQ(names.size(), 35u);  // padded to 9 words
        Bytes want(msb);
        want.u8(X_Reply).u8(5).u16(0x1234).u32(9).pad(24);
        want.raw(names.get().data(), names.size()).align();
        EXPECT_EQ(wc.Received(), want.get());
    }

    // A hidden extension is left out with its aliases.
    ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_EXT_ACCESS], HideExtension, a));
    WireClient wc;
    std::vector<uint8_t> req = Bytes(kOurMsb).u8(X_ListExtensions).u8(0).u16(1).get();
    wc.SetRequest(req);
    ASSERT_EQ(ProcListExtensions(wc.client()), Success);
    Bytes want(kOurMsb);
    want.u8(X_Reply).u8(2).u16(0x1234).u32(4).pad(24);
    want.u8(7).raw("TARN-LB", 7).u8(7).raw("TARN-LC", 7).align();
    EXPECT_EQ(wc.Received(), want.get());

    req.push_back(0);
    req.push_back(0);
    req.push_back(0);
    req.push_back(0);
    wc.SetRequest(req);
    EXPECT_EQ(ProcListExtensions(wc.client()), BadLength);
}

TEST_F(ExtensionTest, ListExtensionsWithNoneRegistered)
{
    WireClient wc;
    std::vector<uint8_t> req = Bytes(kOurMsb).u8(X_ListExtensions).u8(0).u16(1).get();
    wc.SetRequest(req);
    ASSERT_EQ(ProcListExtensions(wc.client()), Success);
    Bytes want(kOurMsb);
    want.u8(X_Reply).u8(0).u16(0x1234).u32(0).pad(24);
    EXPECT_EQ(wc.Received(), want.get());
}

}  // namespace
