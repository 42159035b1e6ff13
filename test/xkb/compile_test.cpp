// Keymap compilation through the external compiler, the private directory
// of compiled keymaps, the failure messages and fallbacks, and the reader
// of compiled keymap files on intact, truncated and corrupted files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "atom.h"
#include "inputstr.h"
#include "os.h"
#include "xkbsrv.h"

namespace fs = std::filesystem;

namespace {

XkbRMLVOSet makeNames(const char *rules, const char *layout)
{
    return {strdup(rules), strdup("pc105"), strdup(layout), strdup(""), strdup("")};
}

struct CompileFixture : testing::Test {
    fs::path dir;
    std::string dirSlash;
    const char *savedPrivate = XkbPrivateDirectory;
    const char *savedBin = XkbBinDirectory;
    const char *savedName = XkbCompilerName;
    DeviceIntPtr dev = nullptr;

    // Ends start-up buffering of the log, as the first OsInit does.
    static void SetUpTestSuite() { LogInit(nullptr, nullptr); }

    void SetUp() override
    {
        InitAtoms();
        LogSetParameter(XLOG_VERBOSITY, 1);
        char tmpl[] = "/tmp/tarn-xkb-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        dirSlash = dir.string() + "/";
        XkbPrivateDirectory = dirSlash.c_str();
        dev = static_cast<DeviceIntPtr>(calloc(1, sizeof(DeviceIntRec)));
    }
    void TearDown() override
    {
        XkbPrivateDirectory = savedPrivate;
        XkbBinDirectory = savedBin;
        XkbCompilerName = savedName;
        free(dev);
        LogSetParameter(XLOG_VERBOSITY, 0);
        fs::remove_all(dir);
        FreeAllAtoms();
    }
    std::vector<fs::path> compiledFiles() const
    {
        std::vector<fs::path> out;
        for (auto &e : fs::directory_iterator(dir))
            out.push_back(e.path());
        return out;
    }
    XkbDescPtr compile(const char *rules, const char *layout, std::string *log = nullptr)
    {
        XkbRMLVOSet names = makeNames(rules, layout);
        if (log)
            testing::internal::CaptureStderr();
        XkbDescPtr xkb = XkbCompileKeymap(dev, &names);
        if (log)
            *log = testing::internal::GetCapturedStderr();
        XkbFreeRMLVOSet(&names, FALSE);
        return xkb;
    }
};

int keycodeNamed(XkbDescPtr xkb, const char *name) { return XkbFindKeycodeByName(xkb, name, TRUE); }

void expectUsKeymap(XkbDescPtr xkb)
{
    ASSERT_NE(xkb, nullptr);
    EXPECT_EQ(xkb->min_key_code, 8);
    EXPECT_EQ(xkb->max_key_code, 255);
    const unsigned need =
        XkmTypesMask | XkmCompatMapMask | XkmSymbolsMask | XkmKeyNamesMask | XkmVirtualModsMask;
    EXPECT_EQ(xkb->defined & need, need);
    ASSERT_GE(xkb->map->num_types, 4);
    EXPECT_STREQ(NameForAtom(xkb->map->types[0].name), "ONE_LEVEL");
    EXPECT_STREQ(NameForAtom(xkb->map->types[2].name), "ALPHABETIC");
    int a = keycodeNamed(xkb, "AC01");
    ASSERT_EQ(a, 38);
    EXPECT_EQ(XkbKeyNumGroups(xkb, a), 1);
    EXPECT_EQ(xkb->map->key_sym_map[a].kt_index[0], XkbAlphabeticIndex);
    KeySym *syms = XkbKeySymsPtr(xkb, a);
    EXPECT_EQ(syms[0], static_cast<KeySym>('a'));
    EXPECT_EQ(syms[1], static_cast<KeySym>('A'));
    EXPECT_EQ(xkb->map->modmap[keycodeNamed(xkb, "LFSH")], ShiftMask);
    EXPECT_EQ(xkb->map->modmap[keycodeNamed(xkb, "CAPS")], LockMask);
    EXPECT_EQ(xkb->map->modmap[keycodeNamed(xkb, "LCTL")], ControlMask);
    int one = keycodeNamed(xkb, "AE01");
    EXPECT_EQ(XkbKeySymsPtr(xkb, one)[1], static_cast<KeySym>('!'));
    EXPECT_GT(xkb->compat->num_si, 0);
    EXPECT_STREQ(NameForAtom(xkb->names->symbols), "pc+us+inet(evdev)");
}

TEST_F(CompileFixture, DefaultNamesCompileOnceAndAreReused)
{
    std::string log;
    XkbDescPtr xkb = compile("evdev", "us", &log);
    expectUsKeymap(xkb);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
    EXPECT_NE(log.find("XKB: generating xkmfile " + dirSlash + "server-"), std::string::npos)
        << log;
    auto files = compiledFiles();
    ASSERT_EQ(files.size(), 1u);
    std::string base = files[0].filename().string();
    EXPECT_EQ(base.size(), strlen("server-") + 40 + strlen(".xkm")) << base;

    // Reused without any compiler: none can be found now.
    XkbBinDirectory = "/nonexistent-bin";
    xkb = compile("evdev", "us", &log);
    expectUsKeymap(xkb);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
    EXPECT_NE(log.find("XKB: reuse xkmfile " + files[0].string()), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(files[0]));
}

TEST_F(CompileFixture, WithoutPrivateDirectoryTheFileGoesToTmpAndIsDeleted)
{
    fs::remove_all(dir);
    XkbComponentNamesRec names = {nullptr,
                                  strdup("evdev+aliases(qwerty)"),
                                  strdup("complete"),
                                  strdup("complete"),
                                  strdup("pc+us+inet(evdev)"),
                                  strdup("pc(pc105)")};
    char name[4096];
    XkbDescPtr xkb = nullptr;
    unsigned loaded =
        XkbDDXLoadKeymapByNames(dev, &names, XkmAllIndicesMask, 0, &xkb, name, sizeof(name));
    XkbFreeComponentNames(&names, FALSE);
    ASSERT_NE(xkb, nullptr);
    EXPECT_EQ(loaded, static_cast<unsigned>(XkmAllIndicesMask));
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
    EXPECT_FALSE(fs::exists(std::string("/tmp/") + name + ".xkm"));
    fs::create_directory(dir);
}

TEST_F(CompileFixture, FailuresLogAndFallBack)
{
    std::string log;
    // An unknown rules file: the defaults are compiled instead.
    XkbDescPtr xkb = compile("nosuchrules", "us", &log);
    expectUsKeymap(xkb);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
    EXPECT_NE(log.find("XKB: Couldn't open rules file /usr/share/X11/xkb/rules/nosuchrules"),
              std::string::npos);
    EXPECT_NE(log.find("XKB: Failed to load keymap. Loading default keymap instead."),
              std::string::npos);

    // An unknown layout: the compiler drops the symbols but succeeds; the
    // file lacks a needed component, and the defaults are compiled instead.
    xkb = compile("evdev", "nosuchlayout", &log);
    expectUsKeymap(xkb);
    SrvXkbFreeKeyboard(xkb, 0, TRUE);
    EXPECT_NE(log.find("XKB: Failed to load keymap. Loading default keymap instead."),
              std::string::npos)
        << log;

    // A missing compiler fails both attempts.
    fs::remove_all(dir);
    fs::create_directory(dir);
    XkbBinDirectory = "/nonexistent-bin/";
    EXPECT_EQ(compile("evdev", "de", &log), nullptr);
    EXPECT_NE(log.find("XKB: Could not invoke xkbcomp"), std::string::npos) << log;
    EXPECT_TRUE(compiledFiles().empty()) << "no temporary file is left behind";

    // A compiler that always fails.
    XkbBinDirectory = "/bin";
    XkbCompilerName = "false";
    EXPECT_EQ(compile("evdev", "us", &log), nullptr);
    EXPECT_NE(log.find("Error compiling keymap (-)"), std::string::npos) << log;
    EXPECT_TRUE(compiledFiles().empty());
}

TEST_F(CompileFixture, NoComponentsNamesTheDevice)
{
    XkbComponentNamesRec names = {};
    char name[64];
    XkbDescPtr xkb = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(XkbDDXLoadKeymapByNames(nullptr, &names, 0x7f, 0, &xkb, name, sizeof(name)), 0u);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(xkb, nullptr);
    EXPECT_NE(log.find("XKB: No components provided for device (unnamed keyboard)"),
              std::string::npos);
}

// ---- the compiled keymap reader --------------------------------------------------

struct XkmFixture : CompileFixture {
    std::vector<unsigned char> intact;

    void SetUp() override
    {
        CompileFixture::SetUp();
        XkbDescPtr xkb = compile("evdev", "us");
        ASSERT_NE(xkb, nullptr);
        SrvXkbFreeKeyboard(xkb, 0, TRUE);
        auto files = compiledFiles();
        ASSERT_EQ(files.size(), 1u);
        FILE *f = fopen(files[0].c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int c;
        while ((c = getc(f)) != EOF)
            intact.push_back(static_cast<unsigned char>(c));
        fclose(f);
        ASSERT_GT(intact.size(), 100u);
    }

    // Reads bytes as a compiled file; returns the missing mask and frees the keymap.
    unsigned read(std::vector<unsigned char> bytes, bool *gotKeymap = nullptr,
                  unsigned *defined = nullptr)
    {
        if (bytes.empty())
            bytes.push_back(0), bytes.pop_back();
        FILE *f = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
        if (!f)
            f = fopen("/dev/null", "rb");
        XkbDescPtr xkb = nullptr;
        unsigned missing = XkmReadFile(f, 0x57, 0x7f, &xkb);
        fclose(f);
        if (gotKeymap)
            *gotKeymap = xkb != nullptr;
        if (defined)
            *defined = xkb ? xkb->defined : 0;
        SrvXkbFreeKeyboard(xkb, 0, TRUE);
        return missing;
    }
};

TEST_F(XkmFixture, IntactFileLoadsEverything)
{
    unsigned defined = 0;
    EXPECT_EQ(read(intact, nullptr, &defined), 0u);
    EXPECT_EQ(defined, 0x7fu);
    FILE *f = fmemopen(intact.data(), intact.size(), "rb");
    EXPECT_TRUE(XkmProbe(f));
    fclose(f);
}

TEST_F(XkmFixture, BrokenFilesAreRefused)
{
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        unsigned missing;
        bool keymap;
    };
    auto patched = [&](size_t off, unsigned char v) {
        auto b = intact;
        b[off] = v;
        return b;
    };
    auto truncated = [&](size_t n) {
        return std::vector<unsigned char>(intact.begin(), intact.begin() + n);
    };
    int numToc = intact[7];
    CARD16 present;
    memcpy(&present, &intact[8], 2);
    std::vector<Case> cases = {
        {"empty file", {}, 0x7f, false},
        {"three bytes", truncated(3), 0x7f, false},
        {"magic only", truncated(4), 0x7f, false},
        {"header cut", truncated(11), 0x7f, false},
        {"table of contents cut", truncated(12 + 8 * numToc - 1), 0x7f, false},
        {"format version 14", patched(0, 14), 0x7f, false},
        {"wrong letters", patched(3, 'y'), 0x7f, false},
        {"needed component not present", patched(8, present & ~XkmSymbolsMask), 0x7f, false},
        {"first section header disagrees", patched(12 + 4, intact[12 + 4] ^ 0x01), 0x7f, true},
        {"first section offset past the end", patched(12 + 7, 0xff), 0x7f, true},
    };
    for (const Case &c : cases) {
        bool got = false;
        EXPECT_EQ(read(c.bytes, &got), c.missing) << c.what;
        EXPECT_EQ(got, c.keymap) << c.what;
    }
}

TEST_F(XkmFixture, TruncationsAndCorruptionNeverCrash)
{
    // Every cut of the file and random byte damage anywhere: the reader
    // stops where the data ends or makes no sense (ASan checks the rest).
    for (size_t n = 0; n < intact.size(); n += 1 + n / 16)
        read(std::vector<unsigned char>(intact.begin(), intact.begin() + n));
    std::mt19937 rng(1234);
    for (int round = 0; round < 400; round++) {
        auto b = intact;
        int hits = 1 + rng() % 4;
        for (int i = 0; i < hits; i++)
            b[12 + rng() % (b.size() - 12)] = static_cast<unsigned char>(rng());
        read(b);
    }
}

}  // namespace
