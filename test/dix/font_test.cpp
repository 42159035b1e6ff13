// Fonts through the real server and libxcb: the font path (default, -fp,
// SetFontPath errors and restoring), OpenFont and CloseFont with their
// errors, aliases (and an alias loop), QueryFont, QueryTextExtents,
// ListFonts with patterns and limits, ListFontsWithInfo against QueryFont,
// and malformed font requests.
#include <gtest/gtest.h>

#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "server.h"
#include "../setup/xclients.h"

namespace {

using tarn::test::ErrorOf;
using tarn::test::TarnServer;
using tarn::test::Xcb;

const char *const kMisc = "/usr/share/fonts/X11/misc";

const char *const kTinyName = "-test-tiny-medium-r-normal--8-80-75-75-c-80-iso8859-1";
// A font with one 8 by 8 glyph, "A", a hollow square.
const char *const kTinyBdf = R"(STARTFONT 2.1
FONT -test-tiny-medium-r-normal--8-80-75-75-c-80-iso8859-1
SIZE 8 75 75
FONTBOUNDINGBOX 8 8 0 0
STARTPROPERTIES 2
FONT_ASCENT 8
FONT_DESCENT 0
ENDPROPERTIES
CHARS 1
STARTCHAR A
ENCODING 65
SWIDTH 1000 0
DWIDTH 8 0
BBX 8 8 0 0
BITMAP
FF
81
81
81
81
81
81
FF
ENDCHAR
ENDFONT
)";

// A listing's information for a font is what QueryFont says of it.
void ExpectSameInfo(const xcb_list_fonts_with_info_reply_t *r, const xcb_query_font_reply_t *q)
{
    EXPECT_EQ(memcmp(&r->min_bounds, &q->min_bounds, sizeof(xcb_charinfo_t)), 0);
    EXPECT_EQ(memcmp(&r->max_bounds, &q->max_bounds, sizeof(xcb_charinfo_t)), 0);
    EXPECT_EQ(r->font_ascent, q->font_ascent);
    EXPECT_EQ(r->font_descent, q->font_descent);
    EXPECT_EQ(r->default_char, q->default_char);
    EXPECT_EQ(r->min_char_or_byte2, q->min_char_or_byte2);
    EXPECT_EQ(r->max_char_or_byte2, q->max_char_or_byte2);
    EXPECT_EQ(r->min_byte1, q->min_byte1);
    EXPECT_EQ(r->max_byte1, q->max_byte1);
    ASSERT_EQ(r->properties_len, q->properties_len);
    EXPECT_EQ(memcmp(xcb_list_fonts_with_info_properties(r), xcb_query_font_properties(q),
                     8u * q->properties_len),
              0);
}

// A font directory of the test's own, removed however the test ends.
struct FontDir {
    std::string path;
    FontDir()
    {
        char tmpl[] = "/tmp/tarn-fontdir-XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~FontDir()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    FontDir(const FontDir &) = delete;
    FontDir &operator=(const FontDir &) = delete;
};

bool HaveMisc() { return std::filesystem::exists(std::string(kMisc) + "/fonts.dir"); }

// X font-name patterns: '*' any run, '?' one character, case-insensitive.
bool PatternMatches(const char *p, const char *s)
{
    for (; *p; p++, s++) {
        if (*p == '*') {
            while (p[1] == '*')
                p++;
            for (const char *t = s;; t++) {
                if (PatternMatches(p + 1, t))
                    return true;
                if (!*t)
                    return false;
            }
        }
        if (!*s)
            return false;
        if (*p != '?' && tolower((unsigned char)*p) != tolower((unsigned char)*s))
            return false;
    }
    return *s == '\0';
}

// Runs a shell command; its standard output and error, and its status.
std::pair<int, std::string> Shell(const std::string &cmd)
{
    std::string text;
    FILE *p = popen(("timeout 30 " + cmd + " 2>&1").c_str(), "r");
    if (!p)
        return {-1, text};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        text.append(buf, n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

class FontTest : public ::testing::Test {
  protected:
    void Start(std::vector<std::string> args = {})
    {
        ASSERT_TRUE(server_.startWithDisplayfd(args));
        c_.reset(server_.connect());
        ASSERT_TRUE(c_ && !xcb_connection_has_error(c_.get()));
    }
    xcb_connection_t *c() { return c_.get(); }

    std::vector<std::string> GetPath()
    {
        std::vector<std::string> out;
        auto *r = xcb_get_font_path_reply(c(), xcb_get_font_path(c()), nullptr);
        if (!r)
            return out;
        for (auto it = xcb_get_font_path_path_iterator(r); it.rem; xcb_str_next(&it))
            out.emplace_back(xcb_str_name(it.data), xcb_str_name_length(it.data));
        free(r);
        return out;
    }

    int SetPath(const std::vector<std::string> &path, uint32_t *value = nullptr)
    {
        std::vector<uint8_t> req = {XCB_SET_FONT_PATH,           0, 0, 0, (uint8_t)path.size(),
                                    (uint8_t)(path.size() >> 8), 0, 0};
        for (const std::string &p : path) {
            req.push_back((uint8_t)p.size());
            req.insert(req.end(), p.begin(), p.end());
        }
        req.resize((req.size() + 3) / 4 * 4);
        req[2] = (uint8_t)(req.size() / 4);
        req[3] = (uint8_t)(req.size() / 4 >> 8);
        return RawRequest(req, value);
    }

    // A request of raw bytes (its length field already set), checked.
    int RawRequest(std::vector<uint8_t> bytes, uint32_t *value = nullptr)
    {
        xcb_protocol_request_t req = {1, nullptr, bytes[0], 1};
        iovec iov[3];
        iov[2] = {bytes.data(), bytes.size()};
        xcb_void_cookie_t ck = {
            xcb_send_request(c(), XCB_REQUEST_CHECKED | XCB_REQUEST_RAW, iov + 2, &req)};
        return ErrorOf(c(), ck, value);
    }

    int Open(uint32_t fid, const std::string &name, uint32_t *value = nullptr)
    {
        return ErrorOf(c(), xcb_open_font_checked(c(), fid, (uint16_t)name.size(), name.c_str()),
                       value);
    }
    int Close(uint32_t fid, uint32_t *value = nullptr)
    {
        return ErrorOf(c(), xcb_close_font_checked(c(), fid), value);
    }

    std::vector<std::string> List(const std::string &pattern, uint16_t max)
    {
        std::vector<std::string> out;
        auto *r = xcb_list_fonts_reply(
            c(), xcb_list_fonts(c(), max, (uint16_t)pattern.size(), pattern.c_str()), nullptr);
        if (!r)
            return out;
        for (auto it = xcb_list_fonts_names_iterator(r); it.rem; xcb_str_next(&it))
            out.emplace_back(xcb_str_name(it.data), xcb_str_name_length(it.data));
        EXPECT_EQ(r->names_len, out.size());
        free(r);
        return out;
    }

    TarnServer server_;
    Xcb c_;
};

TEST_F(FontTest, DefaultPathEndsWithBuiltins)
{
    Start();
    std::vector<std::string> path = GetPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), "built-ins");
    // Elements whose directory does not exist were dropped with a message.
    for (const std::string &p : path) {
        if (p != "built-ins") {
            EXPECT_TRUE(std::filesystem::exists(p.substr(0, p.find(':')))) << p;
        }
    }
    if (HaveMisc()) {
        EXPECT_EQ(path.front(), kMisc);
    }
    // The default names directories that no package here installs; each
    // missing one is reported.
    for (const char *d : {"/usr/share/fonts/X11/cyrillic", "/usr/share/fonts/X11/Type1"}) {
        if (!std::filesystem::exists(std::string(d) + "/fonts.dir")) {
            EXPECT_NE(server_.stderrText().find(std::string("Could not init font path element ") +
                                                d + ", removing from list!"),
                      std::string::npos)
                << d;
        }
    }
}

TEST_F(FontTest, CommandLinePathGetsBuiltinsOnce)
{
    struct Case {
        std::string fp;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"/nonexistent-built-ins", {"built-ins"}},
        {"built-ins,/nonexistent", {"built-ins"}},
        {"xbuilt-ins", {"built-ins"}},
        {"/nonexistent,built-ins,/nonexistent2", {"built-ins"}},
    };
    for (const Case &k : cases) {
        TarnServer s;
        ASSERT_TRUE(s.startWithDisplayfd({"-fp", k.fp}));
        Xcb conn(s.connect());
        ASSERT_TRUE(conn);
        c_.reset(conn.release());
        EXPECT_EQ(GetPath(), k.want) << k.fp;
        // The server started (root cursor and default font from the
        // built-ins) and serves both built-in fonts.
        uint32_t fid = xcb_generate_id(c());
        EXPECT_EQ(Open(fid, "fixed"), 0);
        EXPECT_EQ(Close(fid), 0);
        EXPECT_EQ(Open(fid, "cursor"), 0);
        EXPECT_EQ(Close(fid), 0);
        c_.reset();
    }
    if (HaveMisc()) {
        TarnServer s;
        ASSERT_TRUE(s.startWithDisplayfd({"-fp", std::string("built-ins,") + kMisc}));
        c_.reset(s.connect());
        EXPECT_EQ(GetPath(), (std::vector<std::string>{"built-ins", kMisc}));
        c_.reset();
    }
}

TEST_F(FontTest, SetFontPathErrorsLeaveThePath)
{
    Start();
    std::vector<std::string> before = GetPath();
    uint32_t value = 99;
    // The second element does not exist: BadValue naming index 1.
    EXPECT_EQ(SetPath({"built-ins", "/nonexistent/fonts"}, &value), XCB_VALUE);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(GetPath(), before);
    // An empty name is an error when a client sets the path.
    EXPECT_EQ(SetPath({"", "built-ins"}, &value), XCB_VALUE);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(GetPath(), before);

    // A font stays usable when its element leaves the path.
    uint32_t kept = xcb_generate_id(c());
    const char *eight = "-misc-fixed-medium-r-normal--13-120-75-75-c-80-iso8859-1";
    bool haveEight = HaveMisc() && Open(kept, eight) == 0;

    // A path of the built-ins alone still serves "fixed".
    EXPECT_EQ(SetPath({"built-ins"}), 0);
    EXPECT_EQ(GetPath(), std::vector<std::string>{"built-ins"});
    uint32_t fid = xcb_generate_id(c());
    EXPECT_EQ(Open(fid, "fixed"), 0);
    EXPECT_EQ(Close(fid), 0);
    if (haveEight) {
        auto *q = xcb_query_font_reply(c(), xcb_query_font(c(), kept), nullptr);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->max_bounds.character_width, 8);
        free(q);
        EXPECT_EQ(Close(kept), 0);
        EXPECT_EQ(Open(kept, eight), XCB_NAME);  // no longer on the path
    }

    // No names restores the default path.
    EXPECT_EQ(SetPath({}), 0);
    EXPECT_EQ(GetPath(), before);
}

TEST_F(FontTest, OpenAndCloseErrors)
{
    Start();
    uint32_t value = 0;
    uint32_t fid = xcb_generate_id(c());
    EXPECT_EQ(Open(fid, "no-such-font-anywhere", &value), XCB_NAME);
    EXPECT_EQ(value, fid);
    EXPECT_EQ(Open(fid, ""), XCB_NAME);
    EXPECT_EQ(Open(fid, std::string(257, 'a')), XCB_NAME);
    uint32_t foreign = (7u << 21) | 3;
    EXPECT_EQ(Open(foreign, "fixed", &value), XCB_ID_CHOICE);
    EXPECT_EQ(value, foreign);

    // The same font twice (the second from the pattern cache); each id
    // closes on its own.
    uint32_t second = xcb_generate_id(c());
    ASSERT_EQ(Open(fid, "fixed"), 0);
    ASSERT_EQ(Open(second, "fixed"), 0);
    EXPECT_EQ(Open(fid, "fixed", &value), XCB_ID_CHOICE);
    EXPECT_EQ(Close(fid), 0);
    EXPECT_EQ(Close(fid, &value), XCB_FONT);
    EXPECT_EQ(value, fid);
    auto *q = xcb_query_font_reply(c(), xcb_query_font(c(), second), nullptr);
    ASSERT_NE(q, nullptr);
    free(q);
    EXPECT_EQ(Close(second), 0);

    // Wrong lengths: OpenFont whose name runs past the request.
    std::vector<uint8_t> open = {XCB_OPEN_FONT, 0, 3, 0, 1, 0, 0, 0, 200, 0, 0, 0};
    memcpy(&open[4], &fid, 4);
    EXPECT_EQ(RawRequest(open), XCB_LENGTH);
    // CloseFont one word too long.
    std::vector<uint8_t> close = {XCB_CLOSE_FONT, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(RawRequest(close), XCB_LENGTH);
    EXPECT_TRUE(tarn::test::RoundTrip(c()));
}

TEST_F(FontTest, AliasLoopFailsWithImplementationError)
{
    const FontDir fontDir;
    ASSERT_FALSE(fontDir.path.empty());
    const std::string &dir = fontDir.path;
    // One small font of the test's own, and the aliases.
    std::ofstream(dir + "/tiny.bdf") << kTinyBdf;
    std::ofstream(dir + "/fonts.dir") << "1\ntiny.bdf " << kTinyName << "\n";
    std::ofstream(dir + "/fonts.alias")
        << "loop loop2\nloop2 loop\nother fixed\ntiny " << kTinyName << "\n"
        << std::string(300, 'q') << " fixed\n";
    Start({"-fp", dir});
    EXPECT_EQ(GetPath(), (std::vector<std::string>{dir, "built-ins"}));
    uint32_t value = 0;
    uint32_t fid = xcb_generate_id(c());
    EXPECT_EQ(Open(fid, "loop", &value), XCB_IMPLEMENTATION);
    EXPECT_EQ(value, fid);
    // An alias to a font of another element resolves.
    EXPECT_EQ(Open(fid, "other"), 0);
    EXPECT_EQ(Close(fid), 0);
    // A listed alias appears under its own name only when its target exists.
    EXPECT_EQ(List("other", 10), std::vector<std::string>{"other"});
    EXPECT_TRUE(List("loop", 10).empty());
    // A name longer than a length byte can say is never listed.
    EXPECT_TRUE(List("qqqq*", 10).empty());
    // The font under its own name (the library may add a scalable form).
    std::vector<std::string> tiny = List("-test-*", 10);
    EXPECT_NE(std::find(tiny.begin(), tiny.end(), kTinyName), tiny.end());
    ASSERT_EQ(Open(fid, "tiny"), 0);
    auto *q = xcb_query_font_reply(c(), xcb_query_font(c(), fid), nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->min_char_or_byte2, 'A');
    EXPECT_EQ(q->max_char_or_byte2, 'A');
    EXPECT_EQ(q->font_ascent, 8);
    EXPECT_EQ(q->char_infos_len, 0);  // one glyph: the bounds agree
    EXPECT_EQ(q->max_bounds.character_width, 8);
    free(q);
    EXPECT_EQ(Close(fid), 0);
}

// The font library keeps a listing open past a font file it cannot open:
// a ListFontsWithInfo that meets one ends its series and leaves no names
// of the listing behind (none is in the server's leak report at exit), and
// the fonts around it still list.
TEST_F(FontTest, ListingPastAFontThatCannotBeReadLeavesNothingBehind)
{
    const FontDir fontDir;
    ASSERT_FALSE(fontDir.path.empty());
    const std::string &dir = fontDir.path;
    std::ofstream(dir + "/tiny.bdf") << kTinyBdf;
    // Two names whose font file is not there, around the tiny font.
    std::ofstream(dir + "/fonts.dir")
        << "3\nmissing.bdf -test-amissing-medium-r-normal--8-80-75-75-c-80-iso8859-1\n"
        << "tiny.bdf " << kTinyName << "\n"
        << "missing.bdf -test-zmissing-medium-r-normal--8-80-75-75-c-80-iso8859-1\n";
    Start({"-fp", dir});
    for (uint16_t max : {1, 2, 10}) {
        xcb_list_fonts_with_info_cookie_t ck = xcb_list_fonts_with_info(c(), max, 7, "-test-*");
        int replies = 0;
        for (;;) {
            auto *r = xcb_list_fonts_with_info_reply(c(), ck, nullptr);
            ASSERT_NE(r, nullptr) << max;
            const bool last = r->name_len == 0;
            free(r);
            if (last)
                break;
            ASSERT_LT(++replies, 4) << max;
        }
    }
    std::vector<std::string> tiny = List("-test-*", 10);
    EXPECT_NE(std::find(tiny.begin(), tiny.end(), kTinyName), tiny.end());
    c_.reset();
    auto st = server_.stop();
    ASSERT_TRUE(st.has_value());
    // The library's BDF reader loses a few bytes of its own; the names of a
    // listing are what must not stay behind.
    EXPECT_EQ(server_.stderrText().find("xfont2_add_font_names_name"), std::string::npos)
        << server_.stderrText();
}

TEST_F(FontTest, QueryFontAndTextExtents)
{
    Start();
    uint32_t fid = xcb_generate_id(c());
    ASSERT_EQ(Open(fid, "fixed"), 0);
    auto *q = xcb_query_font_reply(c(), xcb_query_font(c(), fid), nullptr);
    ASSERT_NE(q, nullptr);
    int cols = q->max_char_or_byte2 - q->min_char_or_byte2 + 1;
    int rows = q->max_byte1 - q->min_byte1 + 1;
    bool uniform = !memcmp(&q->min_bounds, &q->max_bounds, sizeof(xcb_charinfo_t));
    EXPECT_EQ((int)q->char_infos_len, uniform ? 0 : rows * cols);
    EXPECT_GT(q->font_ascent + q->font_descent, 0);
    // Every property names an atom.
    ASSERT_GT(q->properties_len, 0);
    xcb_fontprop_t *props = xcb_query_font_properties(q);
    for (int i = 0; i < q->properties_len; i++) {
        auto *n = xcb_get_atom_name_reply(c(), xcb_get_atom_name(c(), props[i].name), nullptr);
        EXPECT_NE(n, nullptr);
        free(n);
    }

    // "Hello": the width is the sum of the characters' widths in the
    // QueryFont reply (or the uniform width).
    const char *text = "Hello";
    xcb_char2b_t chars[5];
    int width = 0;
    xcb_charinfo_t *infos = xcb_query_font_char_infos(q);
    for (int i = 0; i < 5; i++) {
        chars[i] = {0, (uint8_t)text[i]};
        int idx = (uint8_t)text[i] - q->min_char_or_byte2;
        width += uniform ? q->max_bounds.character_width : infos[idx].character_width;
    }
    auto *e =
        xcb_query_text_extents_reply(c(), xcb_query_text_extents(c(), fid, 5, chars), nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->overall_width, width);
    EXPECT_EQ(e->font_ascent, q->font_ascent);
    EXPECT_EQ(e->font_descent, q->font_descent);
    free(e);

    // A GC names its font.
    auto *root = xcb_setup_roots_iterator(xcb_get_setup(c())).data;
    uint32_t gc = xcb_generate_id(c());
    ASSERT_EQ(ErrorOf(c(), xcb_create_gc_checked(c(), gc, root->root, XCB_GC_FONT, &fid)), 0);
    auto *viaGc = xcb_query_font_reply(c(), xcb_query_font(c(), gc), nullptr);
    ASSERT_NE(viaGc, nullptr);
    EXPECT_EQ(viaGc->length, q->length);
    // Everything after the sequence number and length is the same.
    EXPECT_EQ(memcmp(reinterpret_cast<uint8_t *>(viaGc) + 8, reinterpret_cast<uint8_t *>(q) + 8,
                     32 + 4 * (size_t)q->length - 8),
              0);
    free(viaGc);
    free(q);

    // Odd length with no characters; an unknown font.
    std::vector<uint8_t> odd = {XCB_QUERY_TEXT_EXTENTS, 1, 2, 0, 0, 0, 0, 0};
    memcpy(&odd[4], &fid, 4);
    uint32_t value = 0;
    EXPECT_EQ(RawRequest(odd), XCB_LENGTH);
    xcb_generic_error_t *err = nullptr;
    auto *none = xcb_query_font_reply(c(), xcb_query_font(c(), fid + 100), &err);
    EXPECT_EQ(none, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->error_code, XCB_FONT);
    free(err);
    EXPECT_EQ(Close(fid, &value), 0);
}

// The font library scales a bitmap font by building every glyph at the new
// size: a name asking a scale over 128 pixels (the square root of the em's
// width times its height, from its pixel size, point size at its
// resolutions, matrix or average width) opens no font and lists no
// information, and a listing with information at scale s lists at most
// 65536 / s^2 fonts. Names alone list as before.
TEST_F(FontTest, ScaledFontsStopAtTheLargestScale)
{
    if (!HaveMisc())
        GTEST_SKIP() << "the misc fonts are not installed";
    Start();
    const std::string fixed = "-misc-fixed-medium-r-normal--";
    struct Case {
        std::string size;  // from the pixel size to the average width
        bool opens;
    } cases[] = {
        {"128-0-0-0-c-0", true},
        {"129-0-0-0-c-0", false},
        {"[100 0 ~30 100]-0-0-0-c-0", true},  // 100 wide, 104.4 high
        {"[129 0 0 129]-0-0-0-c-0", false},
        {"0-1000-72-72-c-0", true},   // 100 points at 72 dpi: 99.6 pixels
        {"0-1300-72-72-c-0", false},  // 129.5 pixels
        {"0-0-770-770-c-0", true},    // 12 points: 127.9 pixels
        {"0-0-780-780-c-0", false},   // 129.5 pixels
        {"13-0-0-0-c-12600", true},   // 13 high, 1260 wide: 128.0
        {"13-0-0-0-c-12700", false},  // 128.5
        {"0-0-0-0-c-0", true},        // the scalable name: the default size
    };
    for (const Case &k : cases) {
        const std::string name = fixed + k.size + "-iso8859-1";
        uint32_t fid = xcb_generate_id(c());
        EXPECT_EQ(Open(fid, name), k.opens ? 0 : XCB_NAME) << name;
        if (k.opens)
            EXPECT_EQ(Close(fid), 0);
    }
    auto infoNames = [&](const std::string &pattern, uint16_t max) {
        std::vector<std::string> names;
        auto ck = xcb_list_fonts_with_info(c(), max, (uint16_t)pattern.size(), pattern.c_str());
        for (;;) {
            auto *r = xcb_list_fonts_with_info_reply(c(), ck, nullptr);
            if (!r)
                break;
            const bool last = r->name_len == 0;
            if (!last)
                names.emplace_back(xcb_list_fonts_with_info_name(r), r->name_len);
            free(r);
            if (last)
                break;
        }
        return names;
    };
    const std::string at129 = "-misc-fixed-*-*-*-*-129-*-*-*-*-*-*-*";
    EXPECT_FALSE(List(at129, 100).empty());
    EXPECT_TRUE(infoNames(at129, 100).empty());
    // At 64 pixels: 16 fonts; at 128: 4.
    for (int px : {64, 128}) {
        const std::string pattern = "-misc-fixed-*-*-*-*-" + std::to_string(px) + "-*-*-*-*-*-*-*";
        const size_t budget = 65536 / (px * px);
        ASSERT_GT(List(pattern, 100).size(), budget) << px;
        EXPECT_EQ(infoNames(pattern, 100).size(), budget) << px;
        EXPECT_EQ(infoNames(pattern, 2).size(), 2u) << px;
    }
}

// A font of several rows: QueryFont lists every row's characters, and two-
// byte characters are looked up by row and column.
TEST_F(FontTest, MatrixFontQueries)
{
    if (!HaveMisc())
        GTEST_SKIP() << "the misc fonts are not installed";
    Start();
    uint32_t fid = xcb_generate_id(c());
    ASSERT_EQ(Open(fid, "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1"), 0);
    auto *q = xcb_query_font_reply(c(), xcb_query_font(c(), fid), nullptr);
    ASSERT_NE(q, nullptr);
    int rows = q->max_byte1 - q->min_byte1 + 1;
    int cols = q->max_char_or_byte2 - q->min_char_or_byte2 + 1;
    ASSERT_GT(rows, 1);
    ASSERT_EQ((int)q->char_infos_len, rows * cols);
    xcb_charinfo_t *infos = xcb_query_font_char_infos(q);
    // Greek small alpha, U+03B1.
    xcb_char2b_t alpha = {0x03, 0xb1};
    const xcb_charinfo_t &ia = infos[(0x03 - q->min_byte1) * cols + (0xb1 - q->min_char_or_byte2)];
    EXPECT_EQ(ia.character_width, 6);
    auto *e =
        xcb_query_text_extents_reply(c(), xcb_query_text_extents(c(), fid, 1, &alpha), nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->overall_width, ia.character_width);
    EXPECT_EQ(e->overall_right, ia.right_side_bearing);
    free(e);
    free(q);
    EXPECT_EQ(Close(fid), 0);
}

TEST_F(FontTest, ListFontsPatternsAndLimits)
{
    Start();
    EXPECT_TRUE(List("", 100).empty());
    std::vector<std::string> all = List("*", 65535);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(List("*", 3).size(), std::min<size_t>(3, all.size()));
    EXPECT_TRUE(List("*", 0).empty());
    // The built-ins are always there (other elements may list the same
    // aliases again).
    for (const char *name : {"fixed", "cursor"}) {
        std::vector<std::string> found = List(name, 10);
        ASSERT_FALSE(found.empty()) << name;
        for (const std::string &n : found)
            EXPECT_EQ(n, name);
    }
    EXPECT_FALSE(List("CURSOR", 10).empty());
    const char *pattern = "*-fixed-*";
    std::vector<std::string> fixed = List(pattern, 65535);
    for (const std::string &n : fixed)
        EXPECT_TRUE(PatternMatches(pattern, n.c_str())) << n;
    size_t expected = 0;
    for (const std::string &n : all)
        expected += PatternMatches(pattern, n.c_str());
    EXPECT_EQ(fixed.size(), expected);
    if (HaveMisc()) {
        EXPECT_GT(fixed.size(), 10u);
    }
    for (const std::string &n : List("?ixe?", 10))
        EXPECT_TRUE(PatternMatches("?ixe?", n.c_str())) << n;
}

TEST_F(FontTest, ListFontsWithInfoMatchesQueryFont)
{
    Start();
    uint32_t fid = xcb_generate_id(c());
    ASSERT_EQ(Open(fid, "fixed"), 0);
    auto *q = xcb_query_font_reply(c(), xcb_query_font(c(), fid), nullptr);
    ASSERT_NE(q, nullptr);

    auto cookie = xcb_list_fonts_with_info(c(), 5, 5, "fixed");
    std::vector<std::string> names;
    for (;;) {
        auto *r = xcb_list_fonts_with_info_reply(c(), cookie, nullptr);
        ASSERT_NE(r, nullptr);
        if (r->name_len == 0) {
            EXPECT_EQ(r->length, 7u);
            free(r);
            break;
        }
        names.emplace_back(xcb_list_fonts_with_info_name(r), r->name_len);
        ExpectSameInfo(r, q);
        free(r);
    }
    // An alias is reported under the name it resolved to, once per element
    // that has it.
    ASSERT_FALSE(names.empty());
    for (const std::string &n : names)
        EXPECT_TRUE(PatternMatches("-*-fixed-*", n.c_str())) << n;
    free(q);

    // Nothing matched: only the final reply.
    auto none = xcb_list_fonts_with_info(c(), 5, 9, "nosuch*xy");
    auto *r = xcb_list_fonts_with_info_reply(c(), none, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name_len, 0);
    EXPECT_EQ(r->length, 7u);
    free(r);
    EXPECT_EQ(Close(fid), 0);
}

// A listing of outline (TrueType) fonts at many sizes answers what opening
// each says, and keeps nothing of them: the library's own way of taking
// their information lost a font record and kept a sized instance each time
// (the server, under ASan, reports no leak at exit).
TEST_F(FontTest, OutlineFontListingsKeepNothing)
{
    const std::string ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(ttf))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const FontDir fontDir;
    ASSERT_FALSE(fontDir.path.empty());
    const std::string &dir = fontDir.path;
    std::filesystem::copy_file(ttf, dir + "/DejaVuSans.ttf");
    const std::string family = "-misc-dejavu sans-medium-r-normal--";
    std::ofstream(dir + "/fonts.dir")
        << "2\nDejaVuSans.ttf " << family << "0-0-0-0-p-0-iso8859-1\nDejaVuSans.ttf " << family
        << "0-0-0-0-p-0-iso10646-1\n";
    Start({"-fp", dir});
    std::vector<std::string> names;
    for (int px = 6; px < 106; px++)
        names.push_back(family + std::to_string(px) + "-0-0-0-p-0-iso8859-1");
    names.push_back(family + "0-0-0-0-p-0-iso10646-1");
    names.push_back(family + "[12 3 ~2 11]-0-0-0-p-0-iso10646-1");
    names.push_back(family + "0-140-100-100-p-0-iso8859-1");
    for (size_t i = 0; i < names.size(); i++) {
        const std::string &name = names[i];
        auto ck = xcb_list_fonts_with_info(c(), 1, (uint16_t)name.size(), name.c_str());
        auto *r = xcb_list_fonts_with_info_reply(c(), ck, nullptr);
        ASSERT_NE(r, nullptr) << name;
        ASSERT_NE(r->name_len, 0) << name;
        EXPECT_EQ(std::string(xcb_list_fonts_with_info_name(r), r->name_len), name);
        // Every tenth size, and the matrix and point-size forms, against the open font.
        if (i % 10 == 0 || i + 3 >= names.size()) {
            uint32_t fid = xcb_generate_id(c());
            ASSERT_EQ(Open(fid, name), 0) << name;
            auto *q = xcb_query_font_reply(c(), xcb_query_font(c(), fid), nullptr);
            ASSERT_NE(q, nullptr) << name;
            ExpectSameInfo(r, q);
            free(q);
            EXPECT_EQ(Close(fid), 0);
        }
        free(r);
        auto *last = xcb_list_fonts_with_info_reply(c(), ck, nullptr);
        ASSERT_NE(last, nullptr) << name;
        EXPECT_EQ(last->name_len, 0) << name;
        free(last);
    }
    c_.reset();
    auto st = server_.stop();
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(server_.stderrText().find("LeakSanitizer"), std::string::npos)
        << server_.stderrText();
}

TEST_F(FontTest, SetFontPathLengthMustHoldTheNames)
{
    Start();
    std::vector<std::string> before = GetPath();
    // One name announced whose bytes run past the request.
    std::vector<uint8_t> shortReq = {XCB_SET_FONT_PATH, 0, 3, 0, 1, 0, 0, 0, 9, 'b', 'u', 'i'};
    EXPECT_EQ(RawRequest(shortReq), XCB_LENGTH);
    // A whole spare word after the names.
    std::vector<uint8_t> spare = {
        XCB_SET_FONT_PATH, 0, 4, 0, 1, 0, 0, 0, 2, 'x', 'y', 0, 0, 0, 0, 0};
    EXPECT_EQ(RawRequest(spare), XCB_LENGTH);
    EXPECT_EQ(GetPath(), before);
}

// xlsfonts lists what ListFonts answers for the default path, and its
// pattern form keeps exactly the names the pattern rules match.
TEST_F(FontTest, XlsfontsListsTheDefaultPath)
{
    Start();
    const std::string env = "env DISPLAY=" + server_.displayName() + " ";
    auto [status, text] = Shell(env + "xlsfonts");
    ASSERT_EQ(status, 0) << text;
    std::vector<std::string> listed = Lines(text);
    std::vector<std::string> all = List("*", 65535);
    std::sort(all.begin(), all.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, all);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "fixed"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "cursor"), listed.end());

    auto [status2, text2] = Shell(env + "xlsfonts -fn '*-fixed-*'");
    ASSERT_EQ(status2, 0) << text2;
    std::vector<std::string> fixed = Lines(text2);
    size_t expected = 0;
    for (const std::string &n : all)
        expected += PatternMatches("*-fixed-*", n.c_str());
    EXPECT_EQ(fixed.size(), expected);
    for (const std::string &n : fixed)
        EXPECT_TRUE(PatternMatches("*-fixed-*", n.c_str())) << n;

    // The long listing (ListFontsWithInfo) shows "fixed" as QueryFont does.
    auto [status3, text3] = Shell(env + "xlsfonts -l -fn fixed");
    ASSERT_EQ(status3, 0) << text3;
    uint32_t fid = xcb_generate_id(c());
    ASSERT_EQ(Open(fid, "fixed"), 0);
    auto *q = xcb_query_font_reply(c(), xcb_query_font(c(), fid), nullptr);
    ASSERT_NE(q, nullptr);
    int found = 0;
    for (const std::string &line : Lines(text3)) {
        // DIR MIN MAX EXIST DFLT PROP ASC DESC NAME
        char dir[8], exist[8], name[256];
        int mn, mx, dflt, prop, asc, desc;
        if (sscanf(line.c_str(), "%7s %d %d %7s %d %d %d %d %255s", dir, &mn, &mx, exist, &dflt,
                   &prop, &asc, &desc, name) != 9)
            continue;
        found++;
        EXPECT_EQ(mn, q->min_char_or_byte2) << line;
        EXPECT_EQ(mx, q->max_char_or_byte2) << line;
        EXPECT_EQ(dflt, q->default_char) << line;
        EXPECT_EQ(prop, q->properties_len) << line;
        EXPECT_EQ(asc, q->font_ascent) << line;
        EXPECT_EQ(desc, q->font_descent) << line;
    }
    EXPECT_GT(found, 0) << text3;
    free(q);
    EXPECT_EQ(Close(fid), 0);
}

// Random patterns (wildcards, long and odd bytes) for both listings and
// random names for OpenFont: answers or the listed errors, and the server
// keeps serving.
TEST_F(FontTest, RandomPatternsAreSafe)
{
    Start();
    uint32_t seed = 777;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const char alphabet[] = "*?-fixedmrcnoiso8859\\[]\x01\xff";
    for (int i = 0; i < 200; i++) {
        std::string pattern;
        for (int k = (int)(next() % 300); k > 0; k--)
            pattern.push_back(alphabet[next() % (sizeof(alphabet) - 1)]);
        xcb_generic_error_t *err = nullptr;
        auto *r = xcb_list_fonts_reply(
            c(),
            xcb_list_fonts(c(), (uint16_t)(next() % 50), (uint16_t)pattern.size(), pattern.c_str()),
            &err);
        if (pattern.size() > 256) {
            ASSERT_NE(err, nullptr);
            EXPECT_EQ(err->error_code, XCB_ALLOC);
        } else {
            ASSERT_NE(r, nullptr) << pattern;
        }
        free(r);
        free(err);
        if (pattern.size() <= 256 && i % 4 == 0) {
            auto cookie =
                xcb_list_fonts_with_info(c(), 2, (uint16_t)pattern.size(), pattern.c_str());
            for (int k = 0; k < 10; k++) {
                auto *w = xcb_list_fonts_with_info_reply(c(), cookie, nullptr);
                ASSERT_NE(w, nullptr);
                bool last = w->name_len == 0;
                free(w);
                if (last)
                    break;
            }
        }
        uint32_t fid = xcb_generate_id(c());
        int e = Open(fid, pattern.substr(0, 200));
        ASSERT_TRUE(e == 0 || e == XCB_NAME) << pattern;
        if (e == 0) {
            EXPECT_EQ(Close(fid), 0);
        }
    }
    EXPECT_TRUE(tarn::test::RoundTrip(c()));
}

}  // namespace
