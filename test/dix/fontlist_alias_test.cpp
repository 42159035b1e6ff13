// Font listings through nested aliases: every listing the walk leaves early
// is read out, so the server exits with nothing of it left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "framebuffer.h"
#include "server.h"

namespace tarn::test {
namespace {

// Aliases to a pattern whose matches are aliases themselves: each nested
// search may list one name more than found so far, so from the third alias
// on the walk follows the first nested alias and leaves that element's
// listing with names still in it.
TEST(FontListAlias, NestedAliasesLeaveNoListingBehind)
{
    TempDir dir("fontalias");
    FILE *f = fopen((dir.path() + "/fonts.dir").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("0\n", f);
    fclose(f);
    f = fopen((dir.path() + "/fonts.alias").c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 6; i++)
        fprintf(f, "top%d \"nest*\"\n", i);
    for (int i = 0; i < 40; i++)
        fprintf(f, "nest%02d fixed\n", i);
    fclose(f);

    TarnServer srv;
    ASSERT_TRUE(srv.startWithDisplayfd());
    xcb_connection_t *c = srv.connect();
    ASSERT_TRUE(c && !xcb_connection_has_error(c));
    // SetFontPath takes a list of counted strings.
    std::vector<uint8_t> strs;
    for (const std::string &d : {dir.path(), std::string("built-ins")}) {
        strs.push_back((uint8_t)d.size());
        strs.insert(strs.end(), d.begin(), d.end());
    }
    xcb_generic_error_t *err =
        xcb_request_check(c, xcb_set_font_path_checked(c, 2, (const xcb_str_t *)strs.data()));
    ASSERT_EQ(err, nullptr);

    // Every alias is listed by its own name.
    xcb_list_fonts_reply_t *names =
        xcb_list_fonts_reply(c, xcb_list_fonts(c, 10, 4, "top*"), nullptr);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->names_len, 6);
    free(names);
    xcb_list_fonts_with_info_cookie_t ck = xcb_list_fonts_with_info(c, 10, 4, "top*");
    int replies = 0;
    for (;;) {
        xcb_list_fonts_with_info_reply_t *r = xcb_list_fonts_with_info_reply(c, ck, nullptr);
        ASSERT_NE(r, nullptr);
        bool last = r->name_len == 0;
        free(r);
        if (last)
            break;
        replies++;
    }
    EXPECT_EQ(replies, 6);
    xcb_disconnect(c);

    ASSERT_TRUE(srv.stop().has_value());
    std::string log = srv.stderrText();
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarn::test
