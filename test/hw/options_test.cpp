// The device layer's command-line options: what each one sets and how many
// words it takes, the template and per-screen records, the order rules, and
// the messages (with the usage text) of every refused or incomplete option.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hwtest.h"
#include "os.h"

namespace {

using hwtest::Argv;
using hwtest::parseAll;
using hwtest::runInChild;
using hwtest::SavedSettings;

class TarnOptionsTest : public ::testing::Test {
  protected:
    SavedSettings saved;
};

TEST_F(TarnOptionsTest, EachOptionSetsItsSettingAndConsumesItsWords)
{
    struct Case {
        std::vector<std::string> words;
        int consumed;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {{"-screen", "0", "640x480x16"},
         3,
         [] {
             ASSERT_EQ(tarnNumScreens, 1);
             EXPECT_EQ(tarnScreens[0].width, 640);
             EXPECT_EQ(tarnScreens[0].height, 480);
             EXPECT_EQ(tarnScreens[0].depth, 16);
             EXPECT_EQ(lastScreen, 0);
         }},
        // Sizes are not checked by the parser.
        {{"-screen", "2", "0x-5x12"},
         3,
         [] {
             ASSERT_EQ(tarnNumScreens, 3);
             EXPECT_EQ(tarnScreens[2].width, 0);
             EXPECT_EQ(tarnScreens[2].height, -5);
             EXPECT_EQ(tarnScreens[2].depth, 12);
         }},
        {{"-pixdepths", "4", "12"},
         3,
         [] {
             EXPECT_TRUE(tarnPixmapDepths[4]);
             EXPECT_TRUE(tarnPixmapDepths[12]);
             EXPECT_TRUE(tarnPixmapDepths[1]);
             EXPECT_FALSE(tarnPixmapDepths[8]);
         }},
        // A word that reads as 0 ends the list and is left for the others.
        {{"-pixdepths", "4", "12", ":1"},
         3,
         [] { EXPECT_TRUE(tarnPixmapDepths[4] && tarnPixmapDepths[12]); }},
        {{"-pixdepths", "0"}, 1, [] { EXPECT_FALSE(tarnPixmapDepths[0]); }},
        {{"-pixdepths", "32", "-shmem"},
         2,
         [] {
             EXPECT_TRUE(tarnPixmapDepths[32]);
             EXPECT_EQ(fbmemtype, NORMAL_MEMORY_FB);
         }},
        {{"+render"}, 1, [] { EXPECT_TRUE(Render); }},
        {{"-render"},
         1,
         [] {
             EXPECT_FALSE(Render);
             EXPECT_TRUE(noCompositeExtension);
         }},
        {{"-blackpixel", "7"}, 2, [] { EXPECT_EQ(defaultScreenInfo.blackPixel, 7u); }},
        {{"-whitepixel", "9"}, 2, [] { EXPECT_EQ(defaultScreenInfo.whitePixel, 9u); }},
        {{"-linebias", "5"}, 2, [] { EXPECT_EQ(defaultScreenInfo.lineBias, 5u); }},
        // Numbers read like strtol in base 10, cut to 32 bits.
        {{"-blackpixel", "0x10"}, 2, [] { EXPECT_EQ(defaultScreenInfo.blackPixel, 0u); }},
        {{"-blackpixel", "  12abc"}, 2, [] { EXPECT_EQ(defaultScreenInfo.blackPixel, 12u); }},
        {{"-whitepixel", "-1"}, 2, [] { EXPECT_EQ(defaultScreenInfo.whitePixel, 0xffffffffu); }},
        {{"-whitepixel", "4294967297"}, 2, [] { EXPECT_EQ(defaultScreenInfo.whitePixel, 1u); }},
        {{"-linebias", "none"}, 2, [] { EXPECT_EQ(defaultScreenInfo.lineBias, 0u); }},
        {{"-fbdir", "/some/dir"},
         2,
         [] {
             EXPECT_STREQ(pfbdir, "/some/dir");
             EXPECT_EQ(fbmemtype, MMAPPED_FILE_FB);
         }},
        {{"-shmem"}, 1, [] { EXPECT_EQ(fbmemtype, SHARED_MEMORY_FB); }},
    };
    for (const Case &c : cases) {
        SavedSettings perCase;
        Argv args(c.words);
        SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
        EXPECT_EQ(ddxProcessArgument(args.argc(), args.argv(), 1), c.consumed);
        c.check();
    }
}

TEST_F(TarnOptionsTest, OtherWordsAreNotTaken)
{
    for (const char *word : {":1", "-screens", "-Screen", "render", "-shm", "-fbdir=/tmp", "-depth",
                             "-ac", "-extension"}) {
        Argv args({word, "1"});
        EXPECT_EQ(ddxProcessArgument(args.argc(), args.argv(), 1), 0) << word;
    }
    EXPECT_EQ(tarnNumScreens, 0);
    EXPECT_EQ(fbmemtype, NORMAL_MEMORY_FB);
}

TEST_F(TarnOptionsTest, FirstCallLeavesOnlyDepthOneFlagged)
{
    for (int d = 0; d <= 32; d++)
        tarnPixmapDepths[d] = TRUE;
    Argv args({"-ac"});
    ddxProcessArgument(args.argc(), args.argv(), 1);
    EXPECT_FALSE(firstTime);
    for (int d = 0; d <= 32; d++)
        EXPECT_EQ(tarnPixmapDepths[d], d == 1) << d;

    // Later calls add to the flags.
    Argv more({"-pixdepths", "4", "-pixdepths", "15"});
    parseAll(more);
    EXPECT_TRUE(tarnPixmapDepths[1] && tarnPixmapDepths[4] && tarnPixmapDepths[15]);
}

TEST_F(TarnOptionsTest, ScreenBeyondTheCountAddsDefaultScreensBefore)
{
    Argv args({"-screen", "1", "800x600x16"});
    parseAll(args);
    ASSERT_EQ(tarnNumScreens, 2);
    EXPECT_EQ(tarnScreens[0].width, 1280);
    EXPECT_EQ(tarnScreens[0].height, 1024);
    EXPECT_EQ(tarnScreens[0].depth, 8);
    EXPECT_EQ(tarnScreens[1].width, 800);
    EXPECT_EQ(tarnScreens[1].height, 600);
    EXPECT_EQ(tarnScreens[1].depth, 16);
    EXPECT_EQ(tarnScreens[1].pfbMemory, nullptr);

    // Screen numbers up to 254 are accepted, even when only 16 can be added.
    Argv high({"-screen", "254", "10x10x8"});
    parseAll(high);
    EXPECT_EQ(tarnNumScreens, 255);
}

TEST_F(TarnOptionsTest, PixelOptionsChangeTheTemplateOrTheLastScreen)
{
    {
        SavedSettings s;
        Argv args({"-blackpixel", "1", "-whitepixel", "0", "-linebias", "3", "-screen", "0",
                   "640x480x8", "-screen", "1", "320x200x8"});
        parseAll(args);
        ASSERT_EQ(tarnNumScreens, 2);
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(tarnScreens[i].blackPixel, 1u);
            EXPECT_EQ(tarnScreens[i].whitePixel, 0u);
            EXPECT_EQ(tarnScreens[i].lineBias, 3u);
        }
    }
    {
        SavedSettings s;
        Argv args({"-screen", "0", "640x480x8", "-blackpixel", "1", "-screen", "2", "64x64x8"});
        parseAll(args);
        ASSERT_EQ(tarnNumScreens, 3);
        EXPECT_EQ(tarnScreens[0].blackPixel, 1u);
        EXPECT_EQ(defaultScreenInfo.blackPixel, 0u);
        EXPECT_EQ(tarnScreens[1].blackPixel, 0u);
        EXPECT_EQ(tarnScreens[2].blackPixel, 0u);
    }
    {
        // A second -screen for a screen that exists reconfigures it, and the
        // pixel options go to it again.
        SavedSettings s;
        Argv args({"-screen", "1", "64x64x8", "-screen", "0", "100x50x24", "-whitepixel", "255"});
        parseAll(args);
        ASSERT_EQ(tarnNumScreens, 2);
        EXPECT_EQ(tarnScreens[0].width, 100);
        EXPECT_EQ(tarnScreens[0].depth, 24);
        EXPECT_EQ(tarnScreens[0].whitePixel, 255u);
        EXPECT_EQ(tarnScreens[1].whitePixel, 1u);
        EXPECT_EQ(lastScreen, 0);
    }
}

TEST_F(TarnOptionsTest, TheLaterStorageOptionWins)
{
    {
        SavedSettings s;
        Argv args({"-fbdir", "/tmp", "-shmem"});
        parseAll(args);
        EXPECT_EQ(fbmemtype, SHARED_MEMORY_FB);
        EXPECT_STREQ(pfbdir, "/tmp");
    }
    {
        SavedSettings s;
        Argv args({"-shmem", "-fbdir", "/tmp"});
        parseAll(args);
        EXPECT_EQ(fbmemtype, MMAPPED_FILE_FB);
    }
    {
        SavedSettings s;
        Argv args({"-render", "+render"});
        parseAll(args);
        EXPECT_TRUE(Render);
        EXPECT_TRUE(noCompositeExtension);  // +render does not bring Composite back
    }
}

TEST_F(TarnOptionsTest, RefusedOptionsPrintTheirMessageTheUsageAndEndTheServer)
{
    struct Case {
        std::vector<std::string> words;
        std::string message;  // printed first, then the usage text
        std::string fatal;    // the fatal-error text
    };
    const std::string usageLine = "-shmem                 put framebuffers in shared memory\n";
    const std::vector<Case> cases = {
        {{"-screen", "255", "640x480x8"},
         "Invalid screen number 255\n",
         "Invalid screen number 255 passed to -screen\n"},
        {{"-screen", "-1", "640x480x8"},
         "Invalid screen number -1\n",
         "Invalid screen number -1 passed to -screen\n"},
        {{"-screen", "4294967296", "640x480x8"}, "", ""},  // reads as 0: accepted
        {{"-screen", "0", "640x480"},
         "Invalid screen configuration 640x480\n",
         "Invalid screen configuration 640x480 for -screen 0\n"},
        {{"-screen", "3", "big"},
         "Invalid screen configuration big\n",
         "Invalid screen configuration big for -screen 3\n"},
        {{"-screen", "0"},
         "Required argument to -screen not specified\n",
         "Required argument to -screen not specified\n"},
        {{"-screen"},
         "Required argument to -screen not specified\n",
         "Required argument to -screen not specified\n"},
        {{"-pixdepths"},
         "Required argument to -pixdepths not specified\n",
         "Required argument to -pixdepths not specified\n"},
        {{"-blackpixel"},
         "Required argument to -blackpixel not specified\n",
         "Required argument to -blackpixel not specified\n"},
        {{"-whitepixel"},
         "Required argument to -whitepixel not specified\n",
         "Required argument to -whitepixel not specified\n"},
        {{"-linebias"},
         "Required argument to -linebias not specified\n",
         "Required argument to -linebias not specified\n"},
        {{"-fbdir"},
         "Required argument to -fbdir not specified\n",
         "Required argument to -fbdir not specified\n"},
        {{"-pixdepths", "33"},
         "Invalid pixmap depth 33\n",
         "Invalid pixmap depth 33 passed to -pixdepths\n"},
        {{"-pixdepths", "4", "-1"},
         "Invalid pixmap depth -1\n",
         "Invalid pixmap depth -1 passed to -pixdepths\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
        auto r = runInChild([&] {
            Argv args(c.words);
            parseAll(args);
        });
        ASSERT_TRUE(r.exited);
        if (c.message.empty()) {
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.err, "");
            continue;
        }
        EXPECT_EQ(r.code, 1);
        size_t msg = r.err.find(c.message);
        size_t usage = r.err.find(usageLine);
        size_t banner = r.err.find("Fatal server error:\n");
        size_t fatal = r.err.find(c.fatal, banner == std::string::npos ? 0 : banner);
        ASSERT_NE(msg, std::string::npos) << r.err;
        ASSERT_NE(usage, std::string::npos) << r.err;
        ASSERT_NE(banner, std::string::npos) << r.err;
        ASSERT_NE(fatal, std::string::npos) << r.err;
        EXPECT_EQ(msg, 0u) << r.err;
        EXPECT_LT(msg, usage);
        EXPECT_LT(usage, fatal);
    }
}

TEST_F(TarnOptionsTest, UsageLinesComeInOrder)
{
    std::string err = runInChild([] { ddxUseMsg(); }).err;
    EXPECT_EQ(err, "-screen scrn WxHxD     set screen's width, height, depth\n"
                   "-pixdepths list-of-int support given pixmap depths\n"
                   "+/-render\t\t   turn on/off RENDER extension support(default on)\n"
                   "-linebias n            adjust thin line pixelization\n"
                   "-blackpixel n          pixel value for black\n"
                   "-whitepixel n          pixel value for white\n"
                   "-fbdir directory       put framebuffers in mmap'ed files in directory\n"
                   "-shmem                 put framebuffers in shared memory\n");
}

}  // namespace
