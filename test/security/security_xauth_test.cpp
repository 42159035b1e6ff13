// Cookies made by `xauth generate` on a server started with an -auth file:
// X programs that use an untrusted one are held by the policy, those that
// use a trusted one are not, and a server without SECURITY gives none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../access/access.h"
#include "server.h"

namespace tarn::test {
namespace {

const std::string kCookieHex = "0123456789abcdef0123456789abcdef";

class XauthGenerateTest : public ::testing::Test {
  protected:
    void Start(std::vector<std::string> extra = {})
    {
        display_ = server_.reservedDisplay();
        serverAuth_ = dir_.file("server.auth");
        ASSERT_EQ(run("xauth -f " + serverAuth_ + " add " + display_ + " . " + kCookieHex).status,
                  0);
        std::vector<std::string> args = {"-auth", serverAuth_};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server_.startWithDisplayfd(args));
        // Held for the whole test, so that the server does not reset (and
        // forget the generated cookies) between the programs.
        holder_ = connectDisplay(server_.display());
        ASSERT_TRUE(trySetup(holder_, "MIT-MAGIC-COOKIE-1", fromHex(kCookieHex)).success);
    }
    void TearDown() override
    {
        if (holder_ >= 0)
            close(holder_);
        server_.stop();
        std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    }
    // xauth generate, connecting with the server's cookie and writing the
    // new one to file.
    CommandResult Generate(const std::string &file, const std::string &how)
    {
        return run("XAUTHORITY=" + serverAuth_ + " timeout 20 xauth -f " + file + " generate " +
                   display_ + " . " + how);
    }

    TempDir dir_;
    TarnServer server_;
    std::string display_, serverAuth_;
    int holder_ = -1;
};

TEST_F(XauthGenerateTest, AnUntrustedCookieConfinesItsPrograms)
{
    Start();
    const std::string file = dir_.file("untrusted.auth");
    CommandResult g = Generate(file, "untrusted timeout 60");
    ASSERT_EQ(g.status, 0) << g.output;
    // The file holds a new cookie for the display, not the server's.
    CommandResult list = run("xauth -f " + file + " list");
    EXPECT_NE(list.output.find("MIT-MAGIC-COOKIE-1"), std::string::npos) << list.output;
    EXPECT_EQ(list.output.find(kCookieHex), std::string::npos) << list.output;

    CommandResult info = runX(display_, file, "xdpyinfo");
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("number of extensions:    2\n"
                               "    BIG-REQUESTS\n"
                               "    XC-MISC\n"),
              std::string::npos)
        << info.output;
    // Reading the screen and writing a property on the root are refused.
    const struct {
        const char *command, *says;
    } refused[] = {
        {"xwd -root -silent", "unable to get image"},
        {"xprop -root -f TARN_X 8s -set TARN_X v", "BadAccess"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.command);
        CommandResult r = runX(display_, file, c.command);
        EXPECT_NE(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // The server's own cookie stays trusted.
    CommandResult xwd = runX(display_, serverAuth_, "xwd -root -silent | wc -c");
    EXPECT_EQ(xwd.status, 0) << xwd.output;
    EXPECT_GT(std::stol(xwd.output), 1280L * 1024);
}

TEST_F(XauthGenerateTest, ATrustedCookieIsNotHeldBack)
{
    Start();
    const std::string file = dir_.file("trusted.auth");
    CommandResult g = Generate(file, "trusted");
    ASSERT_EQ(g.status, 0) << g.output;
    CommandResult info = runX(display_, file, "xdpyinfo");
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("    SECURITY\n"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("number of extensions:    2\n"), std::string::npos) << info.output;
    CommandResult prop = runX(display_, file, "xprop -root -f TARN_X 8s -set TARN_X v");
    EXPECT_EQ(prop.status, 0) << prop.output;
}

TEST_F(XauthGenerateTest, WithoutTheExtensionNothingIsGenerated)
{
    Start({"-extension", "SECURITY"});
    const std::string file = dir_.file("none.auth");
    CommandResult g = Generate(file, "untrusted");
    EXPECT_NE(g.status, 0) << g.output;
    EXPECT_NE(g.output.find("Security extension"), std::string::npos) << g.output;
}

}  // namespace
}  // namespace tarn::test
