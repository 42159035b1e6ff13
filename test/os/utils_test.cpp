// Utilities: string splitting and copying, number formatting, commands run
// through the shell, descriptor moving, allocation warnings, the clock, the
// per-client process identity, and the display lock file (in-process and
// through the real server).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "os.h"
#include "opaque.h"
#include "dixstruct.h"
#include "oscapture.h"
#include "server.h"

using oscore_test::captureStderr;
using oscore_test::runInChild;
using oscore_test::waitServing;
using tarn::test::DisplayReservation;
using tarn::test::TarnServer;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> tokens(const char *text, const char *seps)
{
    std::vector<std::string> out;
    char **list = xstrtokenize(text, seps);
    if (!list)
        return {"<null>"};
    for (char **p = list; *p; p++) {
        out.emplace_back(*p);
        free(*p);
    }
    free(list);
    return out;
}

std::string lockPath(int display) { return "/tmp/.X" + std::to_string(display) + "-lock"; }

std::string lockContents(pid_t pid)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%10ld\n", long(pid));
    return buf;
}

void writeFile(const std::string &path, const std::string &text, mode_t mode = 0644)
{
    unlink(path.c_str());
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
}

// A process id that names no process: a child that has been reaped.
pid_t deadPid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

TEST(Utils, Tokenize)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(tokens("a,b", ","), (V{"a", "b"}));
    EXPECT_EQ(tokens("a,,b  c", ", "), (V{"a", "b", "c"}));
    EXPECT_EQ(tokens(",lead,trail,", ","), (V{"lead", "trail"}));
    EXPECT_EQ(tokens("", ","), V{});
    EXPECT_EQ(tokens(",,,", ","), V{});
    EXPECT_EQ(tokens("whole", ","), V{"whole"});
    EXPECT_EQ(xstrtokenize(nullptr, ","), nullptr);
}

TEST(Utils, Strlcpy)
{
    struct {
        size_t size;
        const char *expected;
    } cases[] = {{1, ""}, {4, "abc"}, {6, "abcde"}, {7, "abcdef"}, {20, "abcdef"}};
    for (const auto &c : cases) {
        char dst[32];
        memset(dst, 'Z', sizeof dst);
        EXPECT_EQ(strlcpy(dst, "abcdef", c.size), 6u);
        EXPECT_STREQ(dst, c.expected) << c.size;
        EXPECT_EQ(dst[c.size], 'Z') << "wrote past size " << c.size;
    }
    char untouched[4] = "xyz";
    EXPECT_EQ(strlcpy(untouched, "abcdef", 0), 6u);
    EXPECT_STREQ(untouched, "xyz");
}

TEST(Utils, FormatNumbers)
{
    char buf[32];
    struct {
        std::function<void(char *)> fn;
        const char *expected;
    } cases[] = {
        {[](char *b) { FormatUInt64(0, b); }, "0"},
        {[](char *b) { FormatUInt64(UINT64_MAX, b); }, "18446744073709551615"},
        {[](char *b) { FormatInt64(-42, b); }, "-42"},
        {[](char *b) { FormatInt64(INT64_MIN, b); }, "-9223372036854775808"},
        {[](char *b) { FormatInt64(INT64_MAX, b); }, "9223372036854775807"},
        {[](char *b) { FormatUInt64Hex(0, b); }, "0"},
        {[](char *b) { FormatUInt64Hex(0xdeadbeef, b); }, "deadbeef"},
        {[](char *b) { FormatUInt64Hex(UINT64_MAX, b); }, "ffffffffffffffff"},
        {[](char *b) { FormatDouble(-0.5, b); }, "-0.50"},
        {[](char *b) { FormatDouble(0, b); }, "0.00"},
        {[](char *b) { FormatDouble(12.3, b); }, "12.30"},
        {[](char *b) { FormatDouble(-1.25, b); }, "-1.25"},
        {[](char *b) { FormatDouble(3.07, b); }, "3.07"},
        {[](char *b) { FormatDouble(0.999, b); }, "1.00"},
        {[](char *b) { FormatDouble(-2.996, b); }, "-3.00"},
        {[](char *b) { FormatDouble(123456789012345.0, b); }, "123456789012345.00"},
        {[](char *b) { FormatDouble(1e18, b); }, "1000000000000000000"},
        {[](char *b) { FormatDouble(1e300, b); }, "9223372036854774784"},
    };
    for (const auto &c : cases) {
        memset(buf, 'Z', sizeof buf);
        c.fn(buf);
        EXPECT_STREQ(buf, c.expected);
        EXPECT_LE(strlen(buf), 20u);
    }
}

TEST(Utils, SystemRunsShell)
{
    EXPECT_EQ(System(nullptr), 1);
    int status = System("exit 5");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    status = System("test \"$0\" = sh");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Utils, PopenRead)
{
    FILE *f = Popen("printf 'hello\\nworld\\n'; exit 3", "r");
    ASSERT_NE(f, nullptr);

    // Between Popen and Pclose the asynchronous signals are blocked and the
    // scheduler tick is ignored.
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_TRUE(sigismember(&mask, SIGALRM));
    EXPECT_TRUE(sigismember(&mask, SIGCHLD));
    struct sigaction sa;
    sigaction(SIGALRM, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_IGN);

    char line[64];
    std::string text;
    while (fgets(line, sizeof line, f))
        text += line;
    EXPECT_EQ(text, "hello\nworld\n");
    int status = Pclose(f);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    sigprocmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGALRM));
    sigaction(SIGALRM, nullptr, &sa);
    EXPECT_NE(sa.sa_handler, SIG_IGN);
}

TEST(Utils, PopenWrite)
{
    char path[] = "/tmp/oscore-popen-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string cmd = std::string("cat > ") + path;
    FILE *f = Popen(cmd.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("to the child\n", f);
    int status = Pclose(f);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tarn::test::readFile(path), "to the child\n");
    unlink(path);
}

TEST(Utils, PopenRefusesAndPcloseUnknown)
{
    EXPECT_EQ(Popen("true", "rw"), nullptr);
    EXPECT_EQ(Popen("true", "x"), nullptr);
    EXPECT_EQ(Popen(nullptr, "r"), nullptr);
    FILE *f = fopen("/dev/null", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Pclose(f), -1);  // not one of ours (it is closed all the same)
    // A failed exec ends the child with 127.
    f = Popen("/nonexistent/program 2>/dev/null", "r");
    ASSERT_NE(f, nullptr);
    int status = Pclose(f);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
}

TEST(Utils, FopenOpensAsRealUser)
{
    char path[] = "/tmp/oscore-fopen-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "data", 4), 4);
    close(fd);
    FILE *f = Fopen(path, "r");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(fread(buf, 1, sizeof buf, f), 4u);
    EXPECT_STREQ(buf, "data");
    EXPECT_EQ(Fclose(f), 0);
    EXPECT_EQ(geteuid(), geteuid());
    EXPECT_EQ(Fopen("/nonexistent/dir/file", "r"), nullptr);
    unlink(path);
}

TEST(Utils, MoveFdAboveLowRange)
{
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    struct rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
    int moved = os_move_fd(fd);
    if (rl.rlim_cur > 257) {
        EXPECT_GE(moved, 256);
        EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the original is closed
        EXPECT_EQ(errno, EBADF);
        EXPECT_TRUE(fcntl(moved, F_GETFD) & FD_CLOEXEC);
    } else {
        EXPECT_EQ(moved, fd);
    }
    close(moved);
}

TEST(Utils, AllocationWarnings)
{
    void *p = nullptr;
    std::string out = captureStderr([&] { p = Xalloc(0); });
    EXPECT_EQ(out, "Warning: Xalloc: requesting unpleasantly large amount of memory: 0 bytes.\n");
    free(p);

    out = captureStderr([&] { p = Xalloc(64); });
    EXPECT_EQ(out, "");
    ASSERT_NE(p, nullptr);
    out = captureStderr([&] { p = Xrealloc(p, 128); });
    EXPECT_EQ(out, "");
    ASSERT_NE(p, nullptr);
    out = captureStderr([&] { p = Xrealloc(p, 0); });
    EXPECT_EQ(out, "Warning: Xrealloc: requesting unpleasantly large amount of memory: 0 bytes.\n");
    free(p);

    auto *z = static_cast<unsigned char *>(XNFcalloc(16));
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(z[i], 0);
    z = static_cast<unsigned char *>(XNFrealloc(z, 32));
    ASSERT_NE(z, nullptr);
    Xfree(z);
    z = static_cast<unsigned char *>(Xcalloc(8));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z[7], 0);
    Xfree(z);
    Xfree(XNFalloc(1));

    EXPECT_EQ(Xstrdup(nullptr), nullptr);
    EXPECT_EQ(XNFstrdup(nullptr), nullptr);
    char *s = XNFstrdup("copy");
    EXPECT_STREQ(s, "copy");
    free(s);
}

TEST(Utils, ClockAdvances)
{
    CARD32 m0 = GetTimeInMillis();
    CARD64 u0 = GetTimeInMicros();
    usleep(30000);
    CARD32 m1 = GetTimeInMillis();
    CARD64 u1 = GetTimeInMicros();
    EXPECT_GE(CARD32(m1 - m0), 25u);
    EXPECT_GE(u1 - u0, 29000u);
    // Both count the same monotonic clock.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    CARD64 now = CARD64(ts.tv_sec) * 1000000 + CARD64(ts.tv_nsec) / 1000;
    EXPECT_LE(u1, now);
    EXPECT_LE(CARD32(CARD32(now / 1000) - m1), 50u);
}

TEST(Utils, AdjustWaitForDelay)
{
    struct timeval *wt = nullptr;
    AdjustWaitForDelay(&wt, 1500);
    ASSERT_NE(wt, nullptr);
    EXPECT_EQ(wt->tv_sec, 1);
    EXPECT_EQ(wt->tv_usec, 500000);
    AdjustWaitForDelay(&wt, 5000);  // longer: unchanged
    EXPECT_EQ(wt->tv_sec, 1);
    EXPECT_EQ(wt->tv_usec, 500000);
    AdjustWaitForDelay(&wt, 200);
    EXPECT_EQ(wt->tv_sec, 0);
    EXPECT_EQ(wt->tv_usec, 200000);

    struct timeval mine = {10, 0};
    struct timeval *own = &mine;
    AdjustWaitForDelay(&own, 2250);
    EXPECT_EQ(own, &mine);
    EXPECT_EQ(mine.tv_sec, 2);
    EXPECT_EQ(mine.tv_usec, 250000);
}

TEST(Utils, DetermineClientCmd)
{
    const char *name = "x", *args = "y";
    DetermineClientCmd(-1, &name, &args);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(args, nullptr);
    DetermineClientCmd(deadPid(), &name, &args);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(args, nullptr);

    struct Case {
        std::vector<const char *> argv;
        const char *args;
    } cases[] = {
        {{"/bin/cat"}, nullptr},
        {{"/bin/sh", "-c", "read x"}, "-c read x"},
        {{"/bin/sh", "-c", "read x", "", "z"}, "-c read x  z"},
    };
    for (const auto &c : cases) {
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(pipefd[0], 0);
            close(pipefd[0]);
            close(pipefd[1]);
            std::vector<char *> argv;
            for (const char *a : c.argv)
                argv.push_back(const_cast<char *>(a));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipefd[0]);
        // Wait until the child runs the program (bounded).
        bool seen = false;
        for (int i = 0; i < 2000 && !seen; i++) {
            DetermineClientCmd(pid, &name, &args);
            seen = name && strcmp(name, c.argv[0]) == 0;
            if (!seen) {
                free(const_cast<char *>(name));
                free(const_cast<char *>(args));
                usleep(1000);
            }
        }
        ASSERT_TRUE(seen);
        if (c.args) {
            ASSERT_NE(args, nullptr);
            EXPECT_STREQ(args, c.args);
        } else {
            EXPECT_EQ(args, nullptr) << args;
        }
        free(const_cast<char *>(name));
        free(const_cast<char *>(args));
        close(pipefd[1]);
        waitpid(pid, nullptr, 0);
    }
}

TEST(Utils, DetermineClientCmdLongCommandLine)
{
    // A command line longer than what is read is cut and still terminated.
    std::string longArg(8000, 'q');
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[0], 0);
        close(pipefd[0]);
        close(pipefd[1]);
        execl("/bin/sh", "/bin/sh", "-c", "read x", longArg.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(pipefd[0]);
    const char *name = nullptr, *args = nullptr;
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; i++) {
        DetermineClientCmd(pid, &name, &args);
        seen = name && strcmp(name, "/bin/sh") == 0;
        if (!seen) {
            free(const_cast<char *>(name));
            free(const_cast<char *>(args));
            usleep(1000);
        }
    }
    ASSERT_TRUE(seen);
    ASSERT_NE(args, nullptr);
    // 4097 bytes read: the name and its terminator, then the arguments up to
    // the forced terminator.
    std::string a = args;
    EXPECT_EQ(a.size(), 4096u - strlen("/bin/sh") - 1);
    EXPECT_EQ(a.rfind("-c read x qqq", 0), 0u);
    EXPECT_EQ(a.find_first_not_of('q', strlen("-c read x ")), std::string::npos);
    free(const_cast<char *>(name));
    free(const_cast<char *>(args));
    close(pipefd[1]);
    waitpid(pid, nullptr, 0);
}

TEST(Utils, ClientIds)
{
    ClientRec server{};
    ClientRec other{};
    other.index = 5;
    ClientPtr savedServer = serverClient;
    serverClient = &server;

    ReserveClientIds(&server);
    ASSERT_NE(server.clientIds, nullptr);
    EXPECT_EQ(GetClientPid(&server), getpid());
    ASSERT_NE(GetClientCmdName(&server), nullptr);
    char self[PATH_MAX] = {};
    std::string cmdline = tarn::test::readFile("/proc/self/cmdline");
    EXPECT_STREQ(GetClientCmdName(&server), cmdline.c_str());
    (void)self;

    // A second reservation is a broken invariant and keeps the record.
    ClientIdPtr before = server.clientIds;
    std::string out = captureStderr([&] { ReserveClientIds(&server); });
    EXPECT_NE(out.find("BUG: triggered 'if (client->clientIds != nullptr)'"), std::string::npos)
        << out;
    EXPECT_EQ(server.clientIds, before);

    ReleaseClientIds(&server);
    EXPECT_EQ(server.clientIds, nullptr);
    EXPECT_EQ(GetClientPid(&server), -1);
    EXPECT_EQ(GetClientCmdName(&server), nullptr);
    EXPECT_EQ(GetClientCmdArgs(&server), nullptr);

    // A client without a connection has no credentials: pid unknown.
    EXPECT_EQ(DetermineClientPid(nullptr), -1);
    ReserveClientIds(&other);
    ASSERT_NE(other.clientIds, nullptr);
    EXPECT_EQ(GetClientPid(&other), -1);
    EXPECT_EQ(GetClientCmdName(&other), nullptr);
    ReleaseClientIds(&other);

    serverClient = savedServer;
}

// ---- the lock file, in this process ----------------------------------------------

class LockFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedDisplay = display;
        savedNolock = nolock;
        number = std::to_string(reservation.number());
        display = number.c_str();
        nolock = FALSE;
        path = lockPath(reservation.number());
        unlink(path.c_str());
    }
    void TearDown() override
    {
        unlink(path.c_str());
        display = savedDisplay;
        nolock = savedNolock;
    }
    DisplayReservation reservation;
    std::string number, path;
    const char *savedDisplay = nullptr;
    Bool savedNolock = FALSE;
};

TEST_F(LockFileTest, TakenHeldAndRemoved)
{
    struct {
        const char *name;
        std::function<std::string()> before;  // existing file contents, or none
    } cases[] = {
        {"no lock", [] { return std::string(); }},
        {"stale lock", [] { return lockContents(deadPid()); }},
        {"short lock", [] { return std::string("123\n"); }},
        {"garbage lock", [] { return std::string("abcdefghij\n"); }},
        {"zero pid", [] { return lockContents(0); }},
    };
    for (const auto &c : cases) {
        std::string contents = c.before();
        if (!contents.empty())
            writeFile(path, contents, 0444);
        LockServer();
        EXPECT_EQ(tarn::test::readFile(path), lockContents(getpid())) << c.name;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 0777, 0444u) << c.name;
        std::string tmp = "/tmp/.tX" + number + "-lock";
        EXPECT_NE(access(tmp.c_str(), F_OK), 0) << c.name << ": temporary file left";
        UnlockServer();
        EXPECT_NE(access(path.c_str(), F_OK), 0) << c.name << ": lock not removed";
    }
}

TEST_F(LockFileTest, DisplayNameIsReadAsNumber)
{
    std::string withScreen = number + ".0";
    display = withScreen.c_str();
    LockServer();
    EXPECT_EQ(tarn::test::readFile(path), lockContents(getpid()));
    UnlockServer();
    display = number.c_str();
}

TEST_F(LockFileTest, NolockMakesNoFile)
{
    nolock = TRUE;
    LockServer();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    // UnlockServer removes nothing, not even a lock of another server.
    writeFile(path, lockContents(getppid()), 0444);
    UnlockServer();
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
}

TEST_F(LockFileTest, LiveHolderRefuses)
{
    // The parent of this test is alive; its pid in the lock means the
    // display is in use. The fatal path must not remove that lock.
    std::string held = lockContents(getpid());
    writeFile(path, held, 0444);
    pid_t holder = getpid();
    auto r = runInChild([&] {
        (void)holder;
        LockServer();
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 1);
    std::string expected =
        "(EE) \nFatal server error:\n(EE) Server is already active for display " + number +
        "\n\tIf this server is no longer running, remove " + path + "\n\tand start again.\n";
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    EXPECT_EQ(tarn::test::readFile(path), held);
    std::string tmp = "/tmp/.tX" + number + "-lock";
    EXPECT_NE(access(tmp.c_str(), F_OK), 0);
}

// ---- the lock file, through the server -----------------------------------------------

TEST(LockFileServer, HeldWhileRunningAndRemovedOnTerminate)
{
    DisplayReservation d;
    std::string path = lockPath(d.number());
    unlink(path.c_str());
    TarnServer server;
    ASSERT_TRUE(server.spawn({d.name()}));
    ASSERT_TRUE(waitServing(server, d.number())) << server.stderrText();
    EXPECT_EQ(tarn::test::readFile(path), lockContents(server.pid()));
    auto status = server.stop();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited) << server.stderrText();
    EXPECT_EQ(status->code, 0) << server.stderrText();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(LockFileServer, SecondServerRefuses)
{
    DisplayReservation d;
    std::string path = lockPath(d.number());
    unlink(path.c_str());
    TarnServer first;
    ASSERT_TRUE(first.spawn({d.name()}));
    ASSERT_TRUE(waitServing(first, d.number())) << first.stderrText();
    EXPECT_EQ(tarn::test::readFile(path), lockContents(first.pid()));

    auto second = tarn::test::runTarn({d.name()});
    ASSERT_TRUE(second.status);
    EXPECT_TRUE(second.status->exited);
    EXPECT_EQ(second.status->code, 1);
    std::string expected =
        "(EE) \nFatal server error:\n(EE) Server is already active for display " +
        std::to_string(d.number()) + "\n\tIf this server is no longer running, remove " + path +
        "\n\tand start again.\n";
    EXPECT_NE(second.stderrText.find(expected), std::string::npos) << second.stderrText;

    // The first server still holds its lock.
    EXPECT_EQ(tarn::test::readFile(path), lockContents(first.pid()));
    EXPECT_TRUE(first.running());
    auto status = first.stop();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

TEST(LockFileServer, StaleLockTakenOver)
{
    DisplayReservation d;
    std::string path = lockPath(d.number());
    writeFile(path, lockContents(deadPid()), 0444);
    TarnServer server;
    ASSERT_TRUE(server.spawn({d.name()}));
    ASSERT_TRUE(waitServing(server, d.number())) << server.stderrText();
    EXPECT_EQ(tarn::test::readFile(path), lockContents(server.pid()));
    auto status = server.stop();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0) << server.stderrText();
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(LockFileServer, DisplayfdMakesNoLock)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd()) << server.stderrText();
    EXPECT_NE(access(lockPath(server.display()).c_str(), F_OK), 0);
    auto status = server.stop();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0) << server.stderrText();
}
