// The requests a client library sends as soon as it is connected, through
// the real server: InternAtom and GetAtomName (predefined atoms, new atoms,
// only-if-exists, errors, a byte-swapped client) and QueryExtension and
// ListExtensions, with malformed lengths sent over a raw socket.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "server.h"
#include "wire.h"
#include "xclients.h"

// After the test headers: the protocol headers define None and Bool.
#include <X11/X.h>
#include <X11/Xatom.h>

namespace {

using namespace tarn::test;

// The name GetAtomName gives for atom, or nullopt with *error set to the
// error code (0 when the connection broke).
std::optional<std::string> AtomName(xcb_connection_t *c, xcb_atom_t atom, int *error = nullptr,
                                    uint32_t *value = nullptr)
{
    xcb_generic_error_t *err = nullptr;
    auto *reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), &err);
    if (!reply) {
        if (error)
            *error = err ? err->error_code : 0;
        if (value && err)
            *value = err->resource_id;
        free(err);
        return std::nullopt;
    }
    std::string name(xcb_get_atom_name_name(reply), size_t(xcb_get_atom_name_name_length(reply)));
    free(reply);
    return name;
}

struct Extension {
    bool present = false;
    int major = 0, firstEvent = 0, firstError = 0;
};

std::optional<Extension> QueryExtension(xcb_connection_t *c, const std::string &name)
{
    auto *reply = xcb_query_extension_reply(
        c, xcb_query_extension(c, uint16_t(name.size()), name.data()), nullptr);
    if (!reply)
        return std::nullopt;
    Extension e{reply->present != 0, reply->major_opcode, reply->first_event, reply->first_error};
    free(reply);
    return e;
}

// The 68 predefined atoms by number.
#define NAMED(a)                                                                                   \
    {                                                                                              \
        XA_##a, #a                                                                                 \
    }
const std::vector<std::pair<xcb_atom_t, std::string>> kPredefined = {
    NAMED(PRIMARY),
    NAMED(SECONDARY),
    NAMED(ARC),
    NAMED(ATOM),
    NAMED(BITMAP),
    NAMED(CARDINAL),
    NAMED(COLORMAP),
    NAMED(CURSOR),
    NAMED(CUT_BUFFER0),
    NAMED(CUT_BUFFER1),
    NAMED(CUT_BUFFER2),
    NAMED(CUT_BUFFER3),
    NAMED(CUT_BUFFER4),
    NAMED(CUT_BUFFER5),
    NAMED(CUT_BUFFER6),
    NAMED(CUT_BUFFER7),
    NAMED(DRAWABLE),
    NAMED(FONT),
    NAMED(INTEGER),
    NAMED(PIXMAP),
    NAMED(POINT),
    NAMED(RECTANGLE),
    NAMED(RESOURCE_MANAGER),
    NAMED(RGB_COLOR_MAP),
    NAMED(RGB_BEST_MAP),
    NAMED(RGB_BLUE_MAP),
    NAMED(RGB_DEFAULT_MAP),
    NAMED(RGB_GRAY_MAP),
    NAMED(RGB_GREEN_MAP),
    NAMED(RGB_RED_MAP),
    NAMED(STRING),
    NAMED(VISUALID),
    NAMED(WINDOW),
    NAMED(WM_COMMAND),
    NAMED(WM_HINTS),
    NAMED(WM_CLIENT_MACHINE),
    NAMED(WM_ICON_NAME),
    NAMED(WM_ICON_SIZE),
    NAMED(WM_NAME),
    NAMED(WM_NORMAL_HINTS),
    NAMED(WM_SIZE_HINTS),
    NAMED(WM_ZOOM_HINTS),
    NAMED(MIN_SPACE),
    NAMED(NORM_SPACE),
    NAMED(MAX_SPACE),
    NAMED(END_SPACE),
    NAMED(SUPERSCRIPT_X),
    NAMED(SUPERSCRIPT_Y),
    NAMED(SUBSCRIPT_X),
    NAMED(SUBSCRIPT_Y),
    NAMED(UNDERLINE_POSITION),
    NAMED(UNDERLINE_THICKNESS),
    NAMED(STRIKEOUT_ASCENT),
    NAMED(STRIKEOUT_DESCENT),
    NAMED(ITALIC_ANGLE),
    NAMED(X_HEIGHT),
    NAMED(QUAD_WIDTH),
    NAMED(WEIGHT),
    NAMED(POINT_SIZE),
    NAMED(RESOLUTION),
    NAMED(COPYRIGHT),
    NAMED(NOTICE),
    NAMED(FONT_NAME),
    NAMED(FAMILY_NAME),
    NAMED(FULL_NAME),
    NAMED(CAP_HEIGHT),
    NAMED(WM_CLASS),
    NAMED(WM_TRANSIENT_FOR),
};
#undef NAMED

class FirstRequestsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd());
        c_ = XcbConnect(server_.displayName());
        ASSERT_TRUE(c_) << server_.stderrText();
    }

    xcb_connection_t *c() { return c_.get(); }

    TarnServer server_;
    Xcb c_;
};

// ---- atoms ------------------------------------------------------------------------------

TEST_F(FirstRequestsTest, PredefinedAtomsByNumberAndByName)
{
    ASSERT_EQ(kPredefined.size(), 68u);
    for (const auto &[atom, name] : kPredefined) {
        EXPECT_EQ(AtomName(c(), atom), name) << atom;
        EXPECT_EQ(InternAtom(c(), name, true), long(atom)) << name;
        EXPECT_EQ(InternAtom(c(), name, false), long(atom)) << name;
    }
}

TEST_F(FirstRequestsTest, NewAtomsRoundTripAndAreNumberedInTurn)
{
    long first = InternAtom(c(), "TARN_FIRST", false);
    ASSERT_GT(first, long(XA_LAST_PREDEFINED));
    EXPECT_EQ(InternAtom(c(), "TARN_FIRST", false), first);  // the same name, the same atom
    EXPECT_EQ(InternAtom(c(), "TARN_FIRST", true), first);
    EXPECT_EQ(AtomName(c(), xcb_atom_t(first)), "TARN_FIRST");

    // Names that differ only in case or length are different atoms.
    const std::string names[] = {"tarn_first", "TARN_FIRS", "TARN_FIRST_",
                                 std::string(300, 'n') + "\x01\xff"};
    long expected = first;
    for (const std::string &name : names) {
        long atom = InternAtom(c(), name, false);
        EXPECT_EQ(atom, ++expected) << name.size();
        EXPECT_EQ(AtomName(c(), xcb_atom_t(atom)), name) << name.size();
    }
    // The empty name is an atom like any other (the default font's empty
    // string properties may have made it already).
    long empty = InternAtom(c(), "", false);
    EXPECT_GT(empty, long(XA_LAST_PREDEFINED));
    EXPECT_EQ(InternAtom(c(), "", true), empty);
    EXPECT_EQ(AtomName(c(), xcb_atom_t(empty)), "");

    // Another client sees the same table.
    Xcb other = XcbConnect(server_.displayName());
    ASSERT_TRUE(other);
    EXPECT_EQ(InternAtom(other.get(), "TARN_FIRST", true), first);
    EXPECT_EQ(AtomName(other.get(), xcb_atom_t(first + 1)), "tarn_first");
}

TEST_F(FirstRequestsTest, OnlyIfExistsOnAnUnknownNameAnswersNoneAndMakesNothing)
{
    long before = InternAtom(c(), "TARN_BEFORE", false);
    ASSERT_GT(before, 0);
    EXPECT_EQ(InternAtom(c(), "TARN_NEVER_MADE", true), 0);
    EXPECT_EQ(InternAtom(c(), "TARN_NEVER_MADE", true), 0);
    // No number was used up by the refused name.
    EXPECT_EQ(InternAtom(c(), "TARN_AFTER", false), before + 1);
    int error = -1;
    EXPECT_FALSE(AtomName(c(), xcb_atom_t(before + 2), &error));
    EXPECT_EQ(error, XCB_ATOM);
}

TEST_F(FirstRequestsTest, AtomErrorsCarryTheBadValue)
{
    for (xcb_atom_t bad : {xcb_atom_t(0), xcb_atom_t(0x7fffffff), xcb_atom_t(0xffffffff)}) {
        int error = -1;
        uint32_t value = 0;
        EXPECT_FALSE(AtomName(c(), bad, &error, &value));
        EXPECT_EQ(error, XCB_ATOM) << bad;
        EXPECT_EQ(value, bad);
    }

    // onlyIfExists is a Bool: 2 is a Value error naming it.
    xcb_generic_error_t *err = nullptr;
    auto *reply = xcb_intern_atom_reply(c(), xcb_intern_atom(c(), 2, 7, "PRIMARY"), &err);
    EXPECT_EQ(reply, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error_code, XCB_VALUE);
    EXPECT_EQ(err->resource_id, 2u);
    free(err);
    free(reply);
    EXPECT_TRUE(RoundTrip(c()));
}

// ---- extensions -----------------------------------------------------------------------

TEST_F(FirstRequestsTest, UnknownExtensionIsNotPresent)
{
    for (const std::string &name :
         std::vector<std::string>{"NO-SUCH-EXTENSION", "", "x", std::string(200, 'E')}) {
        auto e = QueryExtension(c(), name);
        ASSERT_TRUE(e) << name;
        EXPECT_FALSE(e->present) << name;
        EXPECT_EQ(e->major, 0) << name;
        EXPECT_EQ(e->firstEvent, 0) << name;
        EXPECT_EQ(e->firstError, 0) << name;
    }
}

TEST_F(FirstRequestsTest, ListExtensionsAnswersAndAgreesWithQueryExtension)
{
    xcb_generic_error_t *err = nullptr;
    auto *reply = xcb_list_extensions_reply(c(), xcb_list_extensions(c()), &err);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(err, nullptr);
    free(err);
    std::vector<std::string> names;
    for (auto it = xcb_list_extensions_names_iterator(reply); it.rem; xcb_str_next(&it))
        names.emplace_back(xcb_str_name(it.data), size_t(xcb_str_name_length(it.data)));
    EXPECT_EQ(names.size(), size_t(reply->names_len));
    free(reply);
    // Every listed name is found, with an extension's own major opcode.
    for (const std::string &name : names) {
        auto e = QueryExtension(c(), name);
        ASSERT_TRUE(e) << name;
        EXPECT_TRUE(e->present) << name;
        EXPECT_GE(e->major, 128) << name;
    }
    EXPECT_TRUE(RoundTrip(c()));
}

// ---- raw requests ------------------------------------------------------------------------

// A raw client past set-up, speaking byte order `order`.
class RawSession {
  public:
    RawSession(int display, char order) : raw_(display), msb_(order == 'B')
    {
        auto a = raw_.connected() ? raw_.setUp(order) : std::nullopt;
        ok_ = a && a->success == 1;
    }
    bool ok() const { return ok_; }
    bool msb() const { return msb_; }
    RawClient &raw() { return raw_; }

    // Sends one request and reads the 32-byte answer header.
    std::optional<Bytes> ask(const Bytes &request)
    {
        Bytes answer;
        if (!raw_.send(request) || !raw_.read(32, answer))
            return std::nullopt;
        return answer;
    }

  private:
    RawClient raw_;
    bool msb_;
    bool ok_ = false;
};

struct ErrorAnswer {
    uint8_t code;
    uint16_t sequence;
    uint8_t major;
};

std::optional<ErrorAnswer> AsError(const Bytes &b, bool msb)
{
    WireReader r(b, msb);
    if (r.u8() != 0)
        return std::nullopt;
    ErrorAnswer e;
    e.code = r.u8();
    e.sequence = r.u16();
    r.u32();
    r.u16();
    e.major = r.u8();
    return e;
}

TEST(FirstRequestsRawTest, MalformedLengthsAreLengthErrorsAndTheClientGoesOn)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    RawSession s(server.display(), 'l');
    ASSERT_TRUE(s.ok());

    struct Case {
        const char *what;
        uint8_t major;
        Bytes request;
    };
    auto build = [](auto fill) {
        WireWriter w(false);
        fill(w);
        return w.take();
    };
    const Case cases[] = {
        // The name runs past the request.
        {"InternAtom name longer than the request", 16,
         build([](WireWriter &w) { w.u8(16).u8(0).u16(3).u16(40).u16(0).text("ABCD"); })},
        // The request is longer than the name needs.
        {"InternAtom with trailing words", 16,
         build([](WireWriter &w) { w.u8(16).u8(0).u16(4).u16(1).u16(0).text("A").u32(0); })},
        {"InternAtom of one word", 16, build([](WireWriter &w) { w.u8(16).u8(0).u16(1); })},
        {"GetAtomName of three words", 17,
         build([](WireWriter &w) { w.u8(17).u8(0).u16(3).u32(1).u32(0); })},
        {"GetAtomName of one word", 17, build([](WireWriter &w) { w.u8(17).u8(0).u16(1); })},
        {"QueryExtension name longer than the request", 98,
         build([](WireWriter &w) { w.u8(98).u8(0).u16(2).u16(0xffff).u16(0); })},
        {"QueryExtension of one word", 98, build([](WireWriter &w) { w.u8(98).u8(0).u16(1); })},
        {"ListExtensions of two words", 99,
         build([](WireWriter &w) { w.u8(99).u8(0).u16(2).u32(0); })},
    };
    uint16_t sequence = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = s.ask(c.request);
        ++sequence;
        ASSERT_TRUE(answer);
        auto e = AsError(*answer, false);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, XCB_LENGTH);
        EXPECT_EQ(e->sequence, sequence);
        EXPECT_EQ(e->major, c.major);
    }
    // Still served: InternAtom of PRIMARY with onlyIfExists.
    auto answer =
        s.ask(build([](WireWriter &w) { w.u8(16).u8(1).u16(4).u16(7).u16(0).text("PRIMARY"); }));
    ASSERT_TRUE(answer);
    WireReader r(*answer, false);
    EXPECT_EQ(r.u8(), 1);
    r.u8();
    EXPECT_EQ(r.u16(), ++sequence);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_TRUE(server.running());
}

// A client of the other byte order reads the atom name reply's fields most
// significant byte first, and the name bytes as they are.
TEST(FirstRequestsRawTest, SwappedClientGetsAtomNamesAndExtensionAnswers)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    RawSession s(server.display(), 'B');
    ASSERT_TRUE(s.ok());

    WireWriter w(true);
    w.u8(17).u8(0).u16(2).u32(XA_WM_TRANSIENT_FOR);  // GetAtomName
    ASSERT_TRUE(s.raw().send(w.take()));
    Bytes reply;
    ASSERT_TRUE(s.raw().read(32, reply));
    WireReader r(reply, true);
    EXPECT_EQ(r.u8(), 1);
    r.u8();
    EXPECT_EQ(r.u16(), 1);   // sequence
    EXPECT_EQ(r.u32(), 4u);  // 16 bytes of name and padding
    EXPECT_EQ(r.u16(), 16);  // name length
    Bytes name;
    ASSERT_TRUE(s.raw().read(16, name));
    EXPECT_EQ(std::string(name.begin(), name.end()), "WM_TRANSIENT_FOR");

    // QueryExtension of an unknown name, then ListExtensions.
    WireWriter q(true);
    q.u8(98).u8(0).u16(4).u16(8).u16(0).text("NO-SUCH!");
    auto answer = s.ask(q.take());
    ASSERT_TRUE(answer);
    WireReader qr(*answer, true);
    EXPECT_EQ(qr.u8(), 1);
    qr.u8();
    EXPECT_EQ(qr.u16(), 2);
    EXPECT_EQ(qr.u32(), 0u);
    EXPECT_EQ(qr.u8(), 0);  // not present
    EXPECT_EQ(qr.u8(), 0);
    EXPECT_EQ(qr.u8(), 0);
    EXPECT_EQ(qr.u8(), 0);

    WireWriter l(true);
    l.u8(99).u8(0).u16(1);
    answer = s.ask(l.take());
    ASSERT_TRUE(answer);
    WireReader lr(*answer, true);
    EXPECT_EQ(lr.u8(), 1);
    uint8_t count = lr.u8();
    EXPECT_EQ(lr.u16(), 3);
    uint32_t length = lr.u32();
    Bytes names;
    ASSERT_TRUE(s.raw().read(size_t(length) * 4, names));
    // The counted strings fill the data but for its padding.
    size_t at = 0;
    for (int i = 0; i < count; i++) {
        ASSERT_LT(at, names.size());
        at += 1 + names[at];
    }
    EXPECT_LE(at, names.size());
    EXPECT_LT(names.size() - at, 4u);
}

}  // namespace
