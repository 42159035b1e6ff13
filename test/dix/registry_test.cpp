// The protocol-name registry: reading the names file for the core and for
// an extension, invalid and foreign lines, the lookups and their fallbacks,
// resource-type names, a missing file, and the names file the build makes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xproto.h>

#include "extnsionst.h"
#include "os.h"
#include "registry.h"
#include "resource.h"
#include "child.h"

namespace {

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char dir[] = "/tmp/tarn-registry-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/protocol.txt";
        saved_ = protocolNamesFile;
        protocolNamesFile = path_.c_str();
        // Warnings reach standard error (the test binary starts at 0).
        LogSetParameter(XLOG_VERBOSITY, 1);
    }
    void TearDown() override
    {
        dixFreeRegistry();
        protocolNamesFile = saved_;
        LogSetParameter(XLOG_VERBOSITY, 0);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    void Write(const std::string &text)
    {
        FILE *f = fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    }

    std::string dir_, path_;
    const char *saved_ = nullptr;
};

TEST_F(RegistryTest, CoreNamesAndLookups)
{
    Write("# comment\n"
          "\n"
          "R001 X11:CreateWindow\n"
          "R018 X11:ChangeProperty\n"
          "V028 X11:PropertyNotify\n"
          "E003 X11:BadWindow\n"
          "R200 X11:Huge\n"
          "R001 X11:Again\n");
    dixResetRegistry();
    EXPECT_STREQ(LookupRequestName(18, 0), "X11:ChangeProperty");
    EXPECT_STREQ(LookupMajorName(18), "ChangeProperty");
    // A name given again replaces the first.
    EXPECT_STREQ(LookupRequestName(1, 0), "X11:Again");
    EXPECT_STREQ(LookupMajorName(1), "Again");
    EXPECT_STREQ(LookupRequestName(200, 0), "X11:Huge");  // the arrays grew
    EXPECT_STREQ(LookupRequestName(2, 0), "<unknown>");
    EXPECT_STREQ(LookupRequestName(18, 1), "<unknown>");
    EXPECT_STREQ(LookupRequestName(5000, 0), "<unknown>");
    EXPECT_STREQ(LookupRequestName(-1, 0), "<unknown>");
    EXPECT_STREQ(LookupMajorName(2), "<unknown>");
    EXPECT_STREQ(LookupEventName(28), "X11:PropertyNotify");
    EXPECT_STREQ(LookupEventName(28 | 0x80), "X11:PropertyNotify");  // sent events
    EXPECT_STREQ(LookupEventName(29), "<unknown>");
    EXPECT_STREQ(LookupErrorName(3), "X11:BadWindow");
    EXPECT_STREQ(LookupErrorName(300), "<unknown>");
    EXPECT_STREQ(LookupErrorName(-3), "<unknown>");
    // No extension owns an opcode from 128 here.
    EXPECT_STREQ(LookupMajorName(130), "<unknown>");
}

TEST_F(RegistryTest, InvalidLinesAreReportedForEachRead)
{
    Write("R01 X11:SpaceInColumn4\n"
          "R0001 X11:SpaceInColumn6\n"
          "r001 X11:LowerCase\n"
          "Q001 X11:UnknownKind\n"
          "R001NoSpaceAtAll\n"
          "R001 NoColon\n"
          "Rabc X11:NoDigits\n"
          "R-01 X11:Negative\n"
          "R002 OTHER-EXT:NotOurs\n"
          "R016 X11:InternAtom\n"
          "R003 TEST-EXT:Three\n"
          "V001 TEST-EXT:Notify\n"
          "E000 TEST-EXT:BadThing\n");
    std::string once = tarn::test::captureStderr([] { dixResetRegistry(); });
    const std::string warning = "Invalid line in " + path_ + ", skipping\n";
    size_t count = 0;
    for (size_t at = once.find(warning); at != std::string::npos; at = once.find(warning, at + 1))
        count++;
    EXPECT_EQ(count, 8u) << once;
    EXPECT_EQ(once.find("NotOurs"), std::string::npos);
    EXPECT_STREQ(LookupRequestName(16, 0), "X11:InternAtom");
    EXPECT_STREQ(LookupRequestName(1, 0), "<unknown>");
    EXPECT_STREQ(LookupRequestName(2, 0), "<unknown>");  // another extension's line

    // An extension's names at its bases; the invalid lines again, but for
    // the core's lines with bad numbers, which are another extension's.
    char name[] = "TEST-EXT";
    ExtensionEntry ext{};
    ext.name = name;
    ext.base = 140;
    ext.eventBase = 70;
    ext.errorBase = 150;
    std::string both = tarn::test::captureStderr([&] { RegisterExtensionNames(&ext); });
    count = 0;
    for (size_t at = both.find(warning); at != std::string::npos; at = both.find(warning, at + 1))
        count++;
    EXPECT_EQ(count, 6u) << both;
    EXPECT_STREQ(LookupRequestName(140, 3), "TEST-EXT:Three");
    EXPECT_STREQ(LookupRequestName(140, 2), "<unknown>");
    EXPECT_STREQ(LookupEventName(71), "TEST-EXT:Notify");
    EXPECT_STREQ(LookupErrorName(150), "TEST-EXT:BadThing");
}

TEST_F(RegistryTest, MissingFileLeavesOnlyResourceNames)
{
    protocolNamesFile = "/nonexistent/tarn/protocol.txt";
    std::string log = tarn::test::captureStderr([] { dixResetRegistry(); });
    EXPECT_NE(log.find("Failed to open protocol names file /nonexistent/tarn/protocol.txt\n"),
              std::string::npos)
        << log;
    EXPECT_STREQ(LookupRequestName(1, 0), "<unknown>");
    EXPECT_STREQ(LookupEventName(2), "<unknown>");
    EXPECT_STREQ(LookupResourceName(RESTYPE_WINDOW), "WINDOW");
    EXPECT_STREQ(LookupResourceName(RESTYPE_CMAPENTRY), "COLORMAP ENTRY");
    EXPECT_STREQ(LookupResourceName(RESTYPE_PASSIVEGRAB), "PASSIVE GRAB");
    // Types made later are named by their makers; an index never named is not.
    static const char kName[] = "TEST THING";
    RegisterResourceName(12 | RESCLASS_DRAWABLE, kName);
    EXPECT_EQ(LookupResourceName(12), kName);  // the caller's string itself
    EXPECT_STREQ(LookupResourceName(11), "<unknown>");
    EXPECT_STREQ(LookupResourceName(40000), "<unknown>");
    RegisterExtensionNames(nullptr);
}

// A name whose index no array can reach makes the registry start over: the
// names read so far are dropped, the core's are read again, and the name at
// hand is not kept.
TEST_F(RegistryTest, AnArrayThatCannotGrowStartsTheRegistryOver)
{
    Write("R016 X11:InternAtom\n"
          "R003 TEST-EXT:Three\n");
    dixResetRegistry();
    char name[] = "TEST-EXT";
    ExtensionEntry ext{};
    ext.name = name;
    ext.base = 140;
    RegisterExtensionNames(&ext);
    ASSERT_STREQ(LookupRequestName(140, 3), "TEST-EXT:Three");

    RegisterRequestName(0x7fffffff, 0, strdup("X11:Unreachable"));
    EXPECT_STREQ(LookupRequestName(16, 0), "X11:InternAtom");
    EXPECT_STREQ(LookupRequestName(140, 3), "<unknown>");
    EXPECT_STREQ(LookupRequestName(0x7fffffff, 0), "<unknown>");
    EXPECT_STREQ(LookupResourceName(RESTYPE_GC), "GC");
}

// The names file generated from the protocol descriptions, read from where
// the test tree's server looks: every line valid, and the core's and the
// extensions' requests, events and errors named at their numbers.
TEST(BuiltProtocolNames, NameTheCoreAndTheExtensions)
{
    FILE *f = fopen(protocolNamesFile, "r");
    ASSERT_NE(f, nullptr) << protocolNamesFile;
    fclose(f);
    char xi[] = "XInputExtension", xkb[] = "XKEYBOARD";
    ExtensionEntry input{}, keyboard{};
    input.name = xi;
    input.base = 131;
    input.eventBase = 66;
    input.errorBase = 129;
    keyboard.name = xkb;
    keyboard.base = 135;
    keyboard.eventBase = 85;
    keyboard.errorBase = 137;
    std::string log = tarn::test::captureStderr([&] {
        LogSetParameter(XLOG_VERBOSITY, 1);
        dixResetRegistry();
        RegisterExtensionNames(&input);
        RegisterExtensionNames(&keyboard);
        LogSetParameter(XLOG_VERBOSITY, 0);
    });
    EXPECT_EQ(log.find("Invalid line"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to open"), std::string::npos) << log;
    EXPECT_STREQ(LookupRequestName(X_CreateWindow, 0), "X11:CreateWindow");
    EXPECT_STREQ(LookupMajorName(X_ChangeGC), "ChangeGC");
    EXPECT_STREQ(LookupMajorName(X_NoOperation), "NoOperation");
    EXPECT_STREQ(LookupErrorName(BadValue), "X11:Value");
    EXPECT_STREQ(LookupErrorName(BadImplementation), "X11:Implementation");
    EXPECT_STREQ(LookupEventName(KeyPress), "X11:KeyPress");
    EXPECT_STREQ(LookupEventName(MappingNotify | 0x80), "X11:MappingNotify");
    EXPECT_STREQ(LookupRequestName(131, 47), "XInputExtension:XIQueryVersion");
    EXPECT_STREQ(LookupRequestName(131, 1), "XInputExtension:GetExtensionVersion");
    EXPECT_STREQ(LookupEventName(66 + 1), "XInputExtension:DeviceKeyPress");
    EXPECT_STREQ(LookupErrorName(129 + 4), "XInputExtension:Class");
    EXPECT_STREQ(LookupRequestName(135, 0), "XKEYBOARD:UseExtension");
    EXPECT_STREQ(LookupRequestName(135, 9), "XKEYBOARD:SetMap");
    EXPECT_STREQ(LookupErrorName(137), "XKEYBOARD:Keyboard");
    dixFreeRegistry();
}

}  // namespace
