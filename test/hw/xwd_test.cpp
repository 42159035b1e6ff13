// The XWD framebuffer image of a virtual screen: line geometry, colour
// entries and image size by depth, the header and colour table as another
// process reads them (big-endian), the three kinds of storage (heap, System
// V segment, memory-mapped file), their failures, and their release.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dix.h"
#include "hwtest.h"
#include "opaque.h"
#include "server.h"

namespace {

using hwtest::runInChild;
using hwtest::SavedSettings;

// Big-endian readers for an image as it lies in memory or on disk.
CARD32 be32(const unsigned char *p, size_t off)
{
    return CARD32(p[off]) << 24 | CARD32(p[off + 1]) << 16 | CARD32(p[off + 2]) << 8 | p[off + 3];
}
CARD16 be16(const unsigned char *p, size_t off) { return CARD16(p[off] << 8 | p[off + 1]); }

tarnScreenInfo screenOf(int width, int height, int depth)
{
    tarnScreenInfo s = defaultScreenInfo;
    s.width = width;
    s.height = height;
    s.depth = depth;
    tarnSetLineGeometry(&s);
    return s;
}

VisualRec pseudoColor8()
{
    VisualRec v = {};
    v.c_class = PseudoColor;
    v.bitsPerRGBValue = 8;
    v.ColormapEntries = 256;
    v.nplanes = 8;
    return v;
}

class TempDir {
  public:
    TempDir()
    {
        char tmpl[] = "/tmp/tarn-xwd-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// The device layer's storage state for one test: its settings and the
// screens array, with the handler list emptied afterwards.
class TarnXwdTest : public ::testing::Test {
  protected:
    ~TarnXwdTest() override { InitBlockAndWakeupHandlers(); }
    SavedSettings saved;
};

TEST_F(TarnXwdTest, GeometryColoursAndSizeByDepth)
{
    struct Case {
        int width, height, depth;
        int bpp, bytesPerLine, paddedWidth, ncolors;
        int size;
    };
    const Case cases[] = {
        {1280, 1024, 8, 8, 1280, 1280, 256, 160 + 3072 + 1310720},
        {1281, 10, 24, 32, 5124, 1281, 256, 160 + 3072 + 51240},
        {1281, 10, 16, 16, 2564, 1282, 64, 160 + 768 + 25640},
        {1281, 10, 15, 16, 2564, 1282, 32, 160 + 384 + 25640},
        {3, 2, 30, 32, 12, 3, 1024, 160 + 12288 + 24},
        {33, 1, 1, 1, 8, 64, 2, 160 + 24 + 8},
        {1, 1, 8, 8, 4, 4, 256, 160 + 3072 + 4},
        {5, 1, 32, 32, 20, 5, 2048, 160 + 24576 + 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.depth));
        tarnScreenInfo s = screenOf(c.width, c.height, c.depth);
        EXPECT_EQ(s.bitsPerPixel, c.bpp);
        EXPECT_EQ(s.paddedBytesWidth, c.bytesPerLine);
        EXPECT_EQ(s.paddedWidth, c.paddedWidth);
        EXPECT_EQ(tarnColorEntries(c.depth), c.ncolors);
        ASSERT_TRUE(tarnCreateFramebuffer(&s, 0));
        EXPECT_EQ(s.ncolors, c.ncolors);
        EXPECT_EQ(s.sizeInBytes, c.size);
        char *start = reinterpret_cast<char *>(s.pXWDHeader);
        EXPECT_EQ(reinterpret_cast<char *>(s.pXWDCmap) - start, 160);
        EXPECT_EQ(s.pfbMemory - start, 160 + 12 * c.ncolors);
        EXPECT_EQ(s.pfbMemory + s.paddedBytesWidth * c.height, start + s.sizeInBytes);
        free(s.pXWDHeader);
    }
}

TEST_F(TarnXwdTest, HeaderNameAndEntriesAreBigEndian)
{
    tarnScreenInfo s = screenOf(1280, 1024, 8);
    ASSERT_TRUE(tarnCreateFramebuffer(&s, 2));
    const char *oldDisplay = display;
    display = "7";
    tarnWriteXWDFileHeader(&s, 2);
    display = oldDisplay;
    tarnWriteXWDVisual(&s, pseudoColor8());
    EXPECT_TRUE(needswap);

    auto *p = reinterpret_cast<const unsigned char *>(s.pXWDHeader);
    const CARD32 expected[25] = {160,      7,   ZPixmap, 8,    1280,        1024, 0, LSBFirst, 32,
                                 LSBFirst, 32,  8,       1280, PseudoColor, 0,    0, 0,        8,
                                 256,      256, 1280,    1024, 0,           0,    0};
    for (int w = 0; w < 25; w++)
        EXPECT_EQ(be32(p, 4 * size_t(w)), expected[w]) << "header word " << w;

    char host[60];
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    host[59] = '\0';
    std::string name = std::string("Tarn ") + host + ":7.2";
    name.resize(std::min<size_t>(name.size(), 59));
    EXPECT_STREQ(reinterpret_cast<const char *>(p + 100), name.c_str());

    for (int i = 0; i < 256; i++)
        ASSERT_EQ(be32(p, 160 + 12 * size_t(i)), CARD32(i)) << i;
    free(s.pXWDHeader);
}

TEST_F(TarnXwdTest, LongNamesAreCutToTheFieldAndSpareTheEntries)
{
    tarnScreenInfo s = screenOf(16, 16, 8);
    ASSERT_TRUE(tarnCreateFramebuffer(&s, 0));
    const std::string longDisplay(200, '9');
    const char *oldDisplay = display;
    display = longDisplay.c_str();
    tarnWriteXWDFileHeader(&s, 0);
    display = oldDisplay;
    auto *p = reinterpret_cast<const unsigned char *>(s.pXWDHeader);
    EXPECT_EQ(strlen(reinterpret_cast<const char *>(p + 100)), 59u);
    EXPECT_EQ(p[159], 0);
    EXPECT_EQ(be32(p, 160), 0u);
    EXPECT_EQ(be32(p, 172), 1u);
    free(s.pXWDHeader);
}

TEST_F(TarnXwdTest, StoredColoursChangeOnlyTheirFlaggedComponents)
{
    tarnScreenInfo s = screenOf(16, 16, 8);
    ASSERT_TRUE(tarnCreateFramebuffer(&s, 0));
    tarnWriteXWDFileHeader(&s, 0);
    auto *p = reinterpret_cast<const unsigned char *>(s.pXWDHeader);

    tarnWriteXWDColor(&s, xColorItem{5, 0x1111, 0x2222, 0x3333, DoRed | DoGreen | DoBlue, 0});
    tarnWriteXWDColor(&s, xColorItem{5, 0xaaaa, 0xabcd, 0xcccc, DoGreen, 0});
    tarnWriteXWDColor(&s, xColorItem{6, 0x0102, 0, 0, DoRed, 0});
    EXPECT_EQ(be32(p, 160 + 12 * 5), 5u);
    EXPECT_EQ(be16(p, 160 + 12 * 5 + 4), 0x1111);
    EXPECT_EQ(be16(p, 160 + 12 * 5 + 6), 0xabcd);
    EXPECT_EQ(be16(p, 160 + 12 * 5 + 8), 0x3333);
    EXPECT_EQ(be16(p, 160 + 12 * 6 + 4), 0x0102);
    EXPECT_EQ(be16(p, 160 + 12 * 6 + 6), 0);
    EXPECT_EQ(p[160 + 12 * 5 + 10], 0);  // flags and pad are never written

    // A pixel past the table writes nothing.
    std::vector<unsigned char> before(p, p + s.sizeInBytes);
    tarnWriteXWDColor(&s, xColorItem{256, 1, 1, 1, DoRed | DoGreen | DoBlue, 0});
    EXPECT_TRUE(std::equal(before.begin(), before.end(), p));
    free(s.pXWDHeader);
}

TEST_F(TarnXwdTest, OversizedImagesAreRefused)
{
    tarnScreenInfo s = screenOf(32767, 32767, 24);
    auto r = runInChild([&] { _exit(tarnCreateFramebuffer(&s, 3) ? 0 : 9); });
    EXPECT_EQ(r.code, 9);
    EXPECT_NE(r.err.find("Screen 3 of 32767x32767 at depth 24 is too large"), std::string::npos)
        << r.err;
}

TEST_F(TarnXwdTest, FileBackedImageIsAReadableXwdFileUntilRelease)
{
    TempDir dir;
    fbmemtype = MMAPPED_FILE_FB;
    pfbdir = dir.path().c_str();
    tarnScreenInfo screens[2] = {screenOf(64, 48, 8), screenOf(40, 30, 24)};
    saved.borrowScreens(screens, 2);

    // An earlier, larger file for screen 1 keeps its tail.
    std::string path1 = dir.path() + "/Tarn_screen1";
    {
        std::vector<char> junk(size_t(200000), 'x');
        FILE *f = fopen(path1.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fwrite(junk.data(), 1, junk.size(), f);
        fclose(f);
    }

    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(tarnCreateFramebuffer(&screens[i], i));
        tarnWriteXWDFileHeader(&screens[i], i);
    }
    EXPECT_EQ(std::string(screens[0].mmap_file), dir.path() + "/Tarn_screen0");
    tarnWriteXWDVisual(&screens[0], pseudoColor8());
    VisualRec tc = {};
    tc.c_class = TrueColor;
    tc.bitsPerRGBValue = 8;
    tc.ColormapEntries = 256;
    tc.redMask = 0xff0000;
    tc.greenMask = 0xff00;
    tc.blueMask = 0xff;
    tarnWriteXWDVisual(&screens[1], tc);

    // Grey ramp on screen 0, one red pixel line on screen 1.
    for (int i = 0; i < 256; i++) {
        CARD16 v = CARD16(i * 257);
        tarnWriteXWDColor(&screens[0], xColorItem{CARD32(i), v, v, v, DoRed | DoGreen | DoBlue, 0});
    }
    memset(screens[0].pfbMemory, 200, size_t(screens[0].paddedBytesWidth) * 48);
    for (int x = 0; x < 40; x++)
        reinterpret_cast<CARD32 *>(screens[1].pfbMemory)[x] = 0xff0000;
    testing::internal::CaptureStderr();
    tarnBlockHandler(nullptr, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    struct stat st;
    ASSERT_EQ(stat((dir.path() + "/Tarn_screen0").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, screens[0].sizeInBytes);
    ASSERT_EQ(stat(path1.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 200000);

    std::string file0 = tarn::test::readFile(dir.path() + "/Tarn_screen0");
    ASSERT_GE(file0.size(), 160u);
    auto *p = reinterpret_cast<const unsigned char *>(file0.data());
    EXPECT_EQ(be32(p, 4), 7u);
    EXPECT_EQ(be32(p, 52), CARD32(PseudoColor));
    EXPECT_EQ(be16(p, 160 + 12 * 200 + 4), 200 * 257);
    EXPECT_EQ(p[160 + 12 * 256], 200);

    // ImageMagick takes both files for XWD images of the right size and colour.
    for (int i = 0; i < 2; i++) {
        std::string cmd = "convert xwd:" + dir.path() + "/Tarn_screen" + std::to_string(i) +
                          " -format '%w %h %[pixel:p{1,0}]' info:- 2>&1";
        FILE *pipe = popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char out[256] = {};
        size_t n = fread(out, 1, sizeof out - 1, pipe);
        out[n] = '\0';
        EXPECT_EQ(pclose(pipe), 0) << out;
        std::string text(out);
        if (i == 0) {
            EXPECT_EQ(text.substr(0, 6), "64 48 ") << text;
            EXPECT_NE(text.find("200"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.substr(0, 6), "40 30 ") << text;
            EXPECT_TRUE(text.find("red") != std::string::npos ||
                        text.find("255,0,0") != std::string::npos)
                << text;
        }
    }

    tarnReleaseFramebuffers();
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/Tarn_screen0"));
    EXPECT_FALSE(std::filesystem::exists(path1));
    EXPECT_EQ(screens[0].pXWDHeader, nullptr);
    // Released once: a second release has nothing left to do or report.
    testing::internal::CaptureStderr();
    tarnReleaseFramebuffers();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TarnXwdTest, FileStorageFailuresAreReported)
{
    fbmemtype = MMAPPED_FILE_FB;
    pfbdir = "/nonexistent-tarn-dir";
    tarnScreenInfo s = screenOf(16, 16, 8);
    auto r = runInChild([&] {
        // Standard error opened write-only, as a pipe or a shell's 2> gives
        // it: perror then changes errno, which must not reach the message.
        int w = open("/proc/self/fd/2", O_WRONLY | O_APPEND);
        if (w < 0 || dup2(w, 2) < 0)
            _exit(8);
        close(w);
        _exit(tarnCreateFramebuffer(&s, 4) ? 0 : 9);
    });
    EXPECT_EQ(r.code, 9);
    EXPECT_NE(r.err.find("open: No such file or directory\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("open /nonexistent-tarn-dir/Tarn_screen4 failed, No such file or "
                         "directory"),
              std::string::npos)
        << r.err;
}

// Fails, in this process only, every shared mapping of a file with ENODEV.
bool failSharedMappings()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, MAP_SHARED, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENODEV),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog = {static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Puts this process in a mount namespace of its own (in a user namespace
// first when not root) whose mounts do not propagate.
bool ownMountNamespace()
{
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER) != 0)
            return false;
        auto put = [](const char *path, const std::string &text) {
            int fd = open(path, O_WRONLY);
            bool ok = fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size();
            if (fd >= 0)
                close(fd);
            return ok;
        };
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return unshare(CLONE_NEWNS) == 0 &&
           mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Every way that making a screen's file fails removes the file it made.
TEST_F(TarnXwdTest, FailedFileStorageLeavesNoFile)
{
    TempDir dir;
    fbmemtype = MMAPPED_FILE_FB;
    pfbdir = dir.path().c_str();
    const std::string path = dir.path() + "/Tarn_screen0";
    tarnScreenInfo s = screenOf(1280, 1024, 8);

    // A file-size limit below the image: the zero-fill fails instead of the
    // process ending by SIGXFSZ, and the signal's disposition is restored.
    auto r = runInChild([&] {
        struct rlimit limit = {100 * 1024, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(7);
        Bool made = tarnCreateFramebuffer(&s, 0);
        struct sigaction now;
        sigaction(SIGXFSZ, nullptr, &now);
        if (now.sa_handler != SIG_DFL)
            _exit(8);
        _exit(made ? 0 : s.pXWDHeader == nullptr && s.mmap_fd == -1 ? 9 : 10);
    });
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.code, 9) << r.err;
    EXPECT_NE(r.err.find("write " + path + " failed, File too large"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // The file is written but cannot be mapped.
    r = runInChild([&] {
        if (!failSharedMappings())
            _exit(7);
        _exit(tarnCreateFramebuffer(&s, 0)                 ? 0
              : s.pXWDHeader == nullptr && s.mmap_fd == -1 ? 9
                                                           : 10);
    });
    EXPECT_EQ(r.code, 9) << r.err;
    EXPECT_NE(r.err.find("mmap " + path + " failed, No such device"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // A full disk: the directory is a 64 KB file system in a mount namespace
    // of the child's own (skipped where none can be made).
    r = runInChild([&] {
        if (!ownMountNamespace())
            _exit(77);
        if (mount("tarn-test", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(77);
        if (tarnCreateFramebuffer(&s, 0) || s.pXWDHeader != nullptr || s.mmap_fd != -1)
            _exit(10);
        _exit(std::filesystem::is_empty(dir.path()) ? 9 : 11);
    });
    if (r.code != 77) {
        EXPECT_EQ(r.code, 9) << r.err;
        EXPECT_NE(r.err.find("write " + path + " failed, No space left on device"),
                  std::string::npos)
            << r.err;
    }
}

// Whatever else stands at a framebuffer file's path is refused and left as
// it is: a link is not followed, and only a regular file of this user with
// no other name is used.
TEST_F(TarnXwdTest, PlantedFilesAreRefused)
{
    TempDir dir;
    fbmemtype = MMAPPED_FILE_FB;
    pfbdir = dir.path().c_str();
    const std::string path = dir.path() + "/Tarn_screen0";
    const std::string victim = dir.path() + "/victim";

    struct Case {
        const char *what;
        std::function<bool()> plant;
        std::string message;
    };
    const std::string notOurs = path + " is not a framebuffer file of this server, not used\n";
    std::vector<Case> cases = {
        {"symbolic link", [&] { return symlink(victim.c_str(), path.c_str()) == 0; },
         "open " + path + " failed, Too many levels of symbolic links"},
        {"dangling link",
         [&] { return symlink((dir.path() + "/absent").c_str(), path.c_str()) == 0; },
         "open " + path + " failed, Too many levels of symbolic links"},
        {"hard link", [&] { return link(victim.c_str(), path.c_str()) == 0; }, notOurs},
        {"fifo", [&] { return mkfifo(path.c_str(), 0600) == 0; }, notOurs},
        {"directory", [&] { return mkdir(path.c_str(), 0700) == 0; },
         "open " + path + " failed, Is a directory"},
    };
    if (geteuid() == 0)
        cases.push_back({"another user's file",
                         [&] {
                             int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0666);
                             bool ok = fd >= 0 && fchown(fd, 65534, 65534) == 0;
                             if (fd >= 0)
                                 close(fd);
                             return ok;
                         },
                         notOurs});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            FILE *f = fopen(victim.c_str(), "w");
            ASSERT_NE(f, nullptr);
            fputs("precious", f);
            fclose(f);
        }
        ASSERT_TRUE(c.plant());
        struct stat before;
        ASSERT_EQ(lstat(path.c_str(), &before), 0);

        tarnScreenInfo s = screenOf(64, 64, 8);
        std::string err =
            tarn::test::captureStderr([&] { EXPECT_FALSE(tarnCreateFramebuffer(&s, 0)); });
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(s.pXWDHeader, nullptr);
        EXPECT_EQ(tarn::test::readFile(victim), "precious");
        struct stat after;
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);

        std::filesystem::remove(path);
        std::filesystem::remove(victim);
    }
}

// At exit only the file the server made is removed: a file put in its
// place meanwhile stays.
TEST_F(TarnXwdTest, ReleaseRemovesOnlyTheServersOwnFile)
{
    TempDir dir;
    fbmemtype = MMAPPED_FILE_FB;
    pfbdir = dir.path().c_str();
    tarnScreenInfo s = screenOf(16, 16, 8);
    saved.borrowScreens(&s, 1);
    ASSERT_TRUE(tarnCreateFramebuffer(&s, 0));
    void *image = s.pXWDHeader;
    int fd = s.mmap_fd;

    const std::string path = dir.path() + "/Tarn_screen0";
    const std::string other = dir.path() + "/other";
    {
        FILE *f = fopen(other.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("someone else's", f);
        fclose(f);
    }
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);

    std::string err = tarn::test::captureStderr([] { tarnReleaseFramebuffers(); });
    EXPECT_EQ(err, path + " is no longer the framebuffer file, not removed\n");
    EXPECT_EQ(tarn::test::readFile(path), "someone else's");

    munmap(image, size_t(s.sizeInBytes));
    close(fd);
}

// A path that does not fit the record's name buffer is refused rather than
// cut short into the name of another file.
TEST_F(TarnXwdTest, OverlongPathsAreRefused)
{
    TempDir dir;
    // A directory whose path with "/Tarn_screen10" is one byte too long for
    // the buffer: cut short, it would name screen 1's file.
    std::string deep = dir.path();
    const size_t wanted = sizeof(tarnScreenInfo::mmap_file) - std::strlen("/Tarn_screen10");
    while (deep.size() < wanted) {
        size_t part = std::min<size_t>(200, wanted - deep.size() - 1);
        if (part == 0)
            part = 1;
        deep += "/" + std::string(part, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep.size();
    }
    ASSERT_EQ(deep.size(), wanted);

    fbmemtype = MMAPPED_FILE_FB;
    pfbdir = deep.c_str();
    tarnScreenInfo s = screenOf(16, 16, 8);
    std::string err =
        tarn::test::captureStderr([&] { EXPECT_FALSE(tarnCreateFramebuffer(&s, 10)); });
    // The log cuts long lines; the start of the message says it all.
    EXPECT_EQ(
        err.rfind("framebuffer path of screen 10 is too long (at most 4095 bytes) in " + dir.path(),
                  0),
        0u)
        << err.substr(0, 200);
    EXPECT_TRUE(std::filesystem::is_empty(deep));
    EXPECT_EQ(s.pXWDHeader, nullptr);
}

TEST_F(TarnXwdTest, SegmentHoldsTheImageAndOutlivesTheRelease)
{
    fbmemtype = SHARED_MEMORY_FB;
    tarnScreenInfo s = screenOf(32, 8, 16);
    saved.borrowScreens(&s, 1);

    mode_t oldMask = umask(022);
    testing::internal::CaptureStderr();
    bool made = tarnCreateFramebuffer(&s, 5);
    std::string err = testing::internal::GetCapturedStderr();
    umask(oldMask);
    ASSERT_TRUE(made) << err;
    EXPECT_EQ(err, "screen 5 shmid " + std::to_string(s.shmid) + "\n");
    tarnWriteXWDFileHeader(&s, 5);
    reinterpret_cast<CARD16 *>(s.pfbMemory)[0] = 0xf800;

    // Another attachment sees the same image.
    void *other = shmat(s.shmid, nullptr, SHM_RDONLY);
    ASSERT_NE(other, reinterpret_cast<void *>(-1));
    auto *p = static_cast<const unsigned char *>(other);
    EXPECT_EQ(be32(p, 4), 7u);
    EXPECT_EQ(be32(p, 12), 16u);
    EXPECT_EQ(be32(p, 48), 64u);
    EXPECT_EQ(be32(p, 76), 64u);
    EXPECT_EQ(reinterpret_cast<const CARD16 *>(p + 160 + 12 * 64)[0], 0xf800);
    shmdt(other);

    struct shmid_ds ds;
    ASSERT_EQ(shmctl(s.shmid, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_segsz, size_t(s.sizeInBytes));
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0644u);  // nobody else may write the screen

    int id = s.shmid;
    tarnReleaseFramebuffers();
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_nattch, 0u);
    EXPECT_EQ(shmctl(id, IPC_RMID, nullptr), 0);
}

}  // namespace
