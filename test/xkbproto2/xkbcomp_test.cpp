// The keymap dumped by xkbcomp, uploaded again by xkbcomp and dumped a
// second time gives the same text; setxkbmap switches the layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <xcb/xcb.h>

#include "server.h"

namespace tarn::test {
namespace {

namespace fs = std::filesystem;

struct XkbClients : testing::Test {
    TarnServer server;
    xcb_connection_t *keep = nullptr;  // holds the server's generation
    fs::path dir;
    void SetUp() override
    {
        ASSERT_TRUE(server.startWithDisplayfd());
        keep = server.connect();
        ASSERT_NE(keep, nullptr);
        char tmpl[] = "/tmp/tarn-xkbcomp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        if (keep)
            xcb_disconnect(keep);
        fs::remove_all(dir);
    }
    int run(const std::string &cmd, std::string *out = nullptr)
    {
        std::string full = "DISPLAY=" + server.displayName() + " " + cmd + " 2>&1";
        FILE *p = popen(full.c_str(), "r");
        if (!p)
            return -1;
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        int rc = pclose(p);
        if (out)
            *out = text;
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    static std::string slurp(const fs::path &p)
    {
        std::ifstream f(p);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(XkbClients, XkbcompDumpUploadDumpIsTheSame)
{
    std::string log;
    auto dump = [&](const fs::path &to) {
        EXPECT_EQ(run("xkbcomp -w 0 " + server.displayName() + " " + to.string(), &log), 0) << log;
        return slurp(to);
    };
    auto upload = [&](const fs::path &from) {
        EXPECT_EQ(run("xkbcomp -w 0 " + from.string() + " " + server.displayName(), &log), 0)
            << log;
    };
    std::string first = dump(dir / "first.xkb");
    EXPECT_NE(first.find("xkb_symbols \"pc+us+inet(evdev)\""), std::string::npos);
    EXPECT_NE(first.find("key <AC01> {"), std::string::npos);
    // The compiler spells "+" in section names as "_" and drops map entries
    // that lead to the first level when it reads the dump; from the second
    // dump on, upload and dump are a fixed point.
    upload(dir / "first.xkb");
    std::string second = dump(dir / "second.xkb");
    EXPECT_NE(second.find("xkb_symbols \"pc_us_inet(evdev)\""), std::string::npos);
    upload(dir / "second.xkb");
    EXPECT_EQ(dump(dir / "third.xkb"), second);
}

TEST_F(XkbClients, SetxkbmapSwitchesTheLayout)
{
    std::string log;
    ASSERT_EQ(run("setxkbmap de", &log), 0) << log;
    ASSERT_EQ(run("setxkbmap -print", &log), 0);
    EXPECT_NE(log.find("pc+de+inet(evdev)"), std::string::npos) << log;
    auto *r = xcb_get_keyboard_mapping_reply(keep, xcb_get_keyboard_mapping(keep, 29, 1), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(xcb_get_keyboard_mapping_keysyms(r)[0], 0x7au);  // the "y" key of us gives "z"
    free(r);
}

}  // namespace
}  // namespace tarn::test
