// XINERAMA answered from RANDR on a single screen: one head per CRTC that
// shows a mode, in both byte orders, following CRTC and screen-size
// changes, as xdpyinfo shows it; and no such answer with several screens.
#include <gtest/gtest.h>

#include <X11/X.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell.h"
#include "xwire_fixture.h"

namespace tarn::test {
namespace {

class RRXineramaTest : public XWireFixture {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.startWithDisplayfd({"-screen", "0", "1280x1024x24"}));
        ASSERT_TRUE(w_.open(server_.display(), GetParam()));
        xin_ = QueryExtension(w_, "XINERAMA").major;
        rr_ = QueryExtension(w_, "RANDR").major;
        ASSERT_NE(xin_, 0);
        ASSERT_NE(rr_, 0);
    }

    std::optional<XPacket> Ask(uint8_t minor, std::vector<uint32_t> words = {})
    {
        auto r = w_.request(xin_, minor);
        for (uint32_t v : words)
            r.u32(v);
        return w_.answer(r.send());
    }

    struct Head {
        int x, y, width, height;
        bool operator==(const Head &) const = default;
    };
    std::vector<Head> QueryScreens()
    {
        auto p = Ask(5);
        EXPECT_TRUE(p && p->isReply());
        if (!p || !p->isReply())
            return {};
        EXPECT_EQ(p->u32(4), 2 * p->u32(8));
        std::vector<Head> heads;
        for (uint32_t i = 0; i < p->u32(8); i++) {
            size_t o = 32 + 8 * i;
            heads.push_back(
                {(int16_t)p->u16(o), (int16_t)p->u16(o + 2), p->u16(o + 4), p->u16(o + 6)});
        }
        return heads;
    }
    uint32_t IsActive()
    {
        auto p = Ask(4);
        return p && p->isReply() ? p->u32(8) : 0xffffffff;
    }
    int ScreenCount()
    {
        auto p = Ask(2, {w_.root()});
        return p && p->isReply() ? p->u8(1) : -1;
    }

    uint8_t xin_ = 0, rr_ = 0;
};

TEST_P(RRXineramaTest, OneHeadWhileTheCrtcShowsAMode)
{
    auto p = Ask(0, {0x0101});  // QueryVersion, whatever the client asks
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u16(8), 1);
    EXPECT_EQ(p->u16(10), 1);
    EXPECT_EQ(IsActive(), 1u);
    EXPECT_EQ(ScreenCount(), 1);
    EXPECT_EQ(QueryScreens(), (std::vector<Head>{{0, 0, 1280, 1024}}));
    // The root's size, whichever head is asked about.
    p = Ask(3, {w_.root(), 7});
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(8), 1280u);
    EXPECT_EQ(p->u32(12), 1024u);
    EXPECT_EQ(p->u32(16), w_.root());
    EXPECT_EQ(p->u32(20), 7u);

    // The CRTC off: no heads, but the state stays.
    uint16_t seq = w_.request(rr_, 25).u32(w_.root()).send();  // GetScreenResourcesCurrent
    p = w_.answer(seq);
    ASSERT_TRUE(p && p->isReply());
    const uint32_t configTime = p->u32(12), crtc = p->u32(32);
    seq = w_.request(rr_, 21)  // SetCrtcConfig: no mode, no outputs
              .u32(crtc)
              .u32(CurrentTime)
              .u32(configTime)
              .u16(0)
              .u16(0)
              .u32(None)
              .u16(1)
              .u16(0)
              .send();
    p = w_.answer(seq);
    ASSERT_TRUE(p && p->isReply());
    ASSERT_EQ(p->u8(1), 0);  // Success
    EXPECT_EQ(IsActive(), 0u);
    EXPECT_EQ(ScreenCount(), 0);
    EXPECT_TRUE(QueryScreens().empty());
    p = Ask(1, {w_.root()});
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u8(1), 1);
    EXPECT_EQ(p->u32(8), w_.root());

    // A smaller screen: GetScreenSize follows the root.
    seq = w_.request(rr_, 7).u32(w_.root()).u16(800).u16(600).u32(200).u32(150).send();
    ASSERT_EQ(w_.errorOf(seq), 0);
    p = Ask(3, {w_.root(), 0});
    ASSERT_TRUE(p && p->isReply());
    EXPECT_EQ(p->u32(8), 800u);
    EXPECT_EQ(p->u32(12), 600u);
}

TEST_P(RRXineramaTest, BadRequests)
{
    struct Case {
        uint8_t minor;
        std::vector<uint32_t> words;
        int error;
    } cases[] = {
        {6, {}, BadRequest},
        {0xff, {}, BadRequest},
        {5, {0}, BadLength},              // QueryScreens of 2 words
        {4, {0}, BadLength},              // IsActive of 2 words
        {0, {}, BadLength},               // QueryVersion of 1 word
        {1, {}, BadLength},               // GetState without a window
        {2, {w_.root(), 0}, BadLength},   // GetScreenCount of 3 words
        {3, {w_.root()}, BadLength},      // GetScreenSize without a screen
        {1, {w_.newId()}, BadWindow},     // GetState of no window
        {3, {w_.newId(), 0}, BadWindow},  // GetScreenSize of no window
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "minor " << (int)c.minor << ", " << c.words.size() + 1 << " words");
        auto p = Ask(c.minor, c.words);
        ASSERT_TRUE(p && p->isError());
        EXPECT_EQ(p->errorCode(), c.error);
        EXPECT_EQ(p->majorOpcode(), xin_);
    }
    EXPECT_EQ(QueryScreens(), (std::vector<Head>{{0, 0, 1280, 1024}}));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RRXineramaTest, ::testing::Values('l', 'B'),
                         [](const auto &info) {
                             return std::string(info.param == 'l' ? "LsbFirst" : "MsbFirst");
                         });

TEST(RRXineramaXdpyinfoTest, TheHeadFollowsTheCrtcAfterAScreenSizeChange)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-screen", "0", "1280x1024x24"}));
    // A client stays connected so that the user mode outlives each xrandr.
    XWire hold;
    ASSERT_TRUE(hold.open(server.display(), 'l'));
    const std::string d = " -display " + server.displayName();
    const std::string xrandr = "timeout 60 xrandr" + d;
    std::string out = CommandOutput("timeout 60 xdpyinfo" + d + " -ext XINERAMA 2>&1");
    EXPECT_NE(out.find("XINERAMA version 1.1"), std::string::npos) << out;
    EXPECT_NE(out.find("  head #0: 1280x1024 @ 0,0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("head #1"), std::string::npos) << out;

    EXPECT_EQ(CommandOutput(xrandr +
                            " --newmode tarn640 25.175 640 656 752 800 480 490 492 525 2>&1" +
                            " && " + xrandr + " --addmode screen tarn640 2>&1 && " + xrandr +
                            " --fb 640x480 --output screen --mode tarn640 2>&1"),
              "");
    out = CommandOutput("timeout 60 xdpyinfo" + d + " -ext XINERAMA 2>&1");
    EXPECT_NE(out.find("dimensions:    640x480 pixels"), std::string::npos) << out;
    EXPECT_NE(out.find("  head #0: 640x480 @ 0,0\n"), std::string::npos) << out;

    EXPECT_EQ(CommandOutput(xrandr + " --fb 640x480 --output screen --off 2>&1"), "");
    out = CommandOutput("timeout 60 xdpyinfo" + d + " -ext XINERAMA 2>&1");
    EXPECT_NE(out.find("Xinerama is inactive."), std::string::npos) << out;
    hold.close();
    ASSERT_TRUE(server.stop());
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

// Several screens: RANDR gives no XINERAMA answer; the layer, when on,
// answers with its own heads.
TEST(RRXineramaXdpyinfoTest, NoAnswerOverSeveralScreens)
{
    const std::vector<std::string> two = {"-screen", "0", "640x480x24",
                                          "-screen", "1", "800x600x24"};
    for (bool layer : {false, true}) {
        SCOPED_TRACE(layer ? "+xinerama" : "without the layer");
        std::vector<std::string> args = two;
        if (layer)
            args.insert(args.begin(), "+xinerama");
        TarnServer server;
        ASSERT_TRUE(server.startWithDisplayfd(args));
        XWire w;
        ASSERT_TRUE(w.open(server.display(), 'l'));
        uint8_t xin = QueryExtension(w, "XINERAMA").major;
        EXPECT_EQ(xin != 0, layer);
        if (xin) {
            auto p = w.answer(w.request(xin, 5).send());
            ASSERT_TRUE(p && p->isReply());
            EXPECT_EQ(p->u32(8), 2u);
        }
        w.close();
        ASSERT_TRUE(server.stop());
    }
}

}  // namespace
}  // namespace tarn::test
