// xdpyinfo reads the focus, the screens, depths and visuals through the
// core requests and prints its whole report with exit status 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "server.h"

namespace {

TEST(Xdpyinfo, PrintsItsWholeReport)
{
    tarn::test::TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "320x200x24"})) << server.stderrText();
    std::string cmd = "DISPLAY=" + server.displayName() + " xdpyinfo 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("focus:  PointerRoot"), std::string::npos) << out;
    EXPECT_NE(out.find("dimensions:    320x200 pixels"), std::string::npos) << out;
    EXPECT_NE(out.find("depth of root window:    24 planes"), std::string::npos) << out;
    EXPECT_NE(out.find("keycode range:"), std::string::npos) << out;
    EXPECT_NE(out.find("class:    TrueColor"), std::string::npos) << out;
}

}  // namespace
