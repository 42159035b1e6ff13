// The connection block built from screen records in this process: its
// layout, visual ids that have no visual record, a block too long for the
// prefix's length field, and the vendor identity of the next block.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xproto.h>

#include "dixstruct.h"
#include "scrnintstr.h"
#include "wire.h"

namespace {

using namespace tarn::test;

class BlockTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_ = screenInfo;
        savedInfo_ = ConnectionInfo;
        savedPrefix_ = connSetupPrefix;
        ConnectionInfo = nullptr;
        memset(&screenInfo, 0, sizeof(screenInfo));
        screenInfo.imageByteOrder = LSBFirst;
        screenInfo.bitmapBitOrder = LSBFirst;
        screenInfo.bitmapScanlineUnit = 32;
        screenInfo.bitmapScanlinePad = 32;
        screenInfo.numPixmapFormats = 2;
        screenInfo.formats[0] = {1, 1, 32};
        screenInfo.formats[1] = {24, 32, 32};
    }
    void TearDown() override
    {
        free(ConnectionInfo);
        ConnectionInfo = savedInfo_;
        connSetupPrefix = savedPrefix_;
        screenInfo = saved_;
    }

    // A screen whose depth 24 lists the given visual ids, of which the
    // screen describes those in described.
    ScreenPtr AddTestScreen(std::vector<VisualID> listed, std::vector<VisualID> described)
    {
        auto &s = screens_.emplace_back(std::make_unique<ScreenRec>());
        memset(s.get(), 0, sizeof(ScreenRec));
        auto &vids = vids_.emplace_back(std::move(listed));
        auto &visuals = visuals_.emplace_back();
        for (VisualID id : described) {
            VisualRec v{};
            v.vid = id;
            v.c_class = TrueColor;
            v.bitsPerRGBValue = 8;
            v.ColormapEntries = 256;
            v.redMask = 0xff0000;
            v.greenMask = 0xff00;
            v.blueMask = 0xff;
            visuals.push_back(v);
        }
        auto &depths = depths_.emplace_back(2);
        depths[0] = {1, 0, nullptr};
        depths[1] = {24, (short)vids.size(), vids.data()};
        s->myNum = screenInfo.numScreens;
        s->width = 640;
        s->height = 480;
        s->mmWidth = 163;
        s->mmHeight = 122;
        s->rootDepth = 24;
        s->rootVisual = described.empty() ? 0 : described[0];
        s->defColormap = 0x20;
        s->whitePixel = 0xffffff;
        s->blackPixel = 0;
        s->minInstalledCmaps = s->maxInstalledCmaps = 1;
        s->numDepths = 2;
        s->allowedDepths = depths.data();
        s->numVisuals = (short)visuals.size();
        s->visuals = visuals.data();
        screenInfo.screens[screenInfo.numScreens++] = s.get();
        return s.get();
    }

    // The prefix and the block as a client of the server's byte order reads them.
    std::optional<SetupAnswer> Parse()
    {
        Bytes b(8 + size_t(connSetupPrefix.length) * 4);
        memcpy(b.data(), &connSetupPrefix, 8);
        memcpy(b.data() + 8, ConnectionInfo, b.size() - 8);
        return ParseSetupAnswer(b, false);
    }

  private:
    ScreenInfo saved_;
    char *savedInfo_ = nullptr;
    xConnSetupPrefix savedPrefix_;
    std::vector<std::unique_ptr<ScreenRec>> screens_;
    std::vector<std::vector<VisualID>> vids_;
    std::vector<std::vector<VisualRec>> visuals_;
    std::vector<std::vector<DepthRec>> depths_;
};

TEST_F(BlockTest, LaysOutHeaderFormatsScreensDepthsAndVisuals)
{
    AddTestScreen({0x21, 0x22}, {0x21, 0x22});
    AddTestScreen({0x31}, {0x31});
    ASSERT_TRUE(CreateConnectionBlock());
    auto a = Parse();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->success, 1);
    EXPECT_EQ(a->major, 11);
    EXPECT_EQ(a->minor, 0);
    EXPECT_TRUE(a->exactLength);
    EXPECT_TRUE(a->padZero);
    EXPECT_EQ(a->release, 11501000u);
    EXPECT_EQ(a->vendor, "The Corvid Foundation");
    EXPECT_EQ(a->maxRequestSize, 65535);
    EXPECT_EQ(a->ridMask, 0x1fffffu);
    EXPECT_EQ(a->scanlinePad, 32);
    EXPECT_EQ(a->formats, (std::vector<FormatInfo>{{1, 1, 32}, {24, 32, 32}}));
    ASSERT_EQ(a->roots.size(), 2u);
    const RootInfo &r = a->roots[0];
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.mmHeight, 122);
    EXPECT_EQ(r.colormap, 0x20u);
    EXPECT_EQ(r.white, 0xffffffu);
    EXPECT_EQ(r.rootVisual, 0x21u);
    EXPECT_EQ(r.rootDepth, 24);
    EXPECT_EQ(r.saveUnders, 0);
    ASSERT_EQ(r.depths.size(), 2u);
    EXPECT_EQ(r.depths[0].depth, 1);
    EXPECT_TRUE(r.depths[0].visuals.empty());
    ASSERT_EQ(r.depths[1].visuals.size(), 2u);
    EXPECT_EQ(r.depths[1].visuals[1],
              (VisualInfo{0x22, TrueColor, 8, 256, 0xff0000, 0xff00, 0xff}));
    ASSERT_EQ(a->roots[1].depths.size(), 2u);
    EXPECT_EQ(a->roots[1].depths[1].visuals.size(), 1u);
    // The screens begin after the header, the padded vendor and the formats.
    EXPECT_EQ(connBlockScreenStart, 32 + 24 + 2 * 8);
}

// A depth naming an id the screen has no visual for would otherwise send a
// visual record made of whatever memory follows.
TEST_F(BlockTest, VisualIdsWithoutRecordsAreLeftOut)
{
    AddTestScreen({0x21, 0x99, 0x22}, {0x21, 0x22});
    ASSERT_TRUE(CreateConnectionBlock());
    auto a = Parse();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->exactLength);
    ASSERT_EQ(a->roots.size(), 1u);
    ASSERT_EQ(a->roots[0].depths[1].visuals.size(), 2u);
    EXPECT_EQ(a->roots[0].depths[1].visuals[0].id, 0x21u);
    EXPECT_EQ(a->roots[0].depths[1].visuals[1].id, 0x22u);
}

// The prefix counts the block in 16 bits of 4-byte units; a longer block
// fails instead of going out with a wrapped length.
TEST_F(BlockTest, TooLongForThePrefixFails)
{
    std::vector<VisualID> ids;
    for (VisualID id = 1; id <= 11000; id++)
        ids.push_back(id);
    AddTestScreen(ids, ids);
    char *before = ConnectionInfo;
    EXPECT_FALSE(CreateConnectionBlock());
    EXPECT_EQ(ConnectionInfo, before);
}

TEST_F(BlockTest, VendorSettersApplyToTheNextBlock)
{
    AddTestScreen({0x21}, {0x21});
    const char *vendor = VendorString;
    CARD32 release = VendorRelease;
    SetVendorString("Tarn Test Vendor");
    SetVendorRelease(42);
    bool built = CreateConnectionBlock();
    SetVendorString(vendor);
    SetVendorRelease((int)release);
    ASSERT_TRUE(built);
    auto a = Parse();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->vendor, "Tarn Test Vendor");
    EXPECT_EQ(a->release, 42u);
    EXPECT_EQ(connBlockScreenStart, 32 + 16 + 2 * 8);
    EXPECT_TRUE(a->exactLength);
}

}  // namespace
