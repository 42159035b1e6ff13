// OS set-up and signals: nested signal blocking, the reset and terminate
// handlers, the scheduler tick, bus-fault recovery, the fatal-signal path,
// resource limits, and the server's answer to signals sent with kill.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os.h"
#include "opaque.h"
#include "dix.h"
#include "oscapture.h"
#include "server.h"
#include "wait.h"

using oscore_test::captureStderr;
using oscore_test::runInChild;
using oscore_test::waitServing;
using tarn::test::DisplayReservation;
using tarn::test::TarnServer;

namespace {

bool blocked(int sig)
{
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, sig);
}

// A file of n pages mapped shared; the file is kept open for truncation.
struct MappedFile {
    explicit MappedFile(size_t pages)
    {
        char path[] = "/tmp/oscore-busfault-XXXXXX";
        fd = mkstemp(path);
        unlink(path);
        size = pages * size_t(sysconf(_SC_PAGESIZE));
        if (fd >= 0 && ftruncate(fd, off_t(size)) == 0)
            addr = static_cast<unsigned char *>(
                mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        if (addr == MAP_FAILED)
            addr = nullptr;
        if (addr)
            memset(addr, 0xab, size);
    }
    ~MappedFile()
    {
        if (addr)
            munmap(addr, size);
        if (fd >= 0)
            close(fd);
    }
    int fd = -1;
    size_t size = 0;
    unsigned char *addr = nullptr;
};

int notified = 0;
void *notifiedContext = nullptr;
void countNotify(void *context)
{
    notified++;
    notifiedContext = context;
}

void exitOnBus(int, siginfo_t *, void *)
{
    const char msg[] = "previous handler\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(42);
}

}  // namespace

TEST(Signals, BlockingNests)
{
    ASSERT_FALSE(blocked(SIGALRM));
    OsBlockSignals();
    OsBlockSignals();
    for (int sig : {SIGALRM, SIGVTALRM, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGIO})
        EXPECT_TRUE(blocked(sig)) << sig;
    EXPECT_FALSE(blocked(SIGTERM));
    OsReleaseSignals();
    EXPECT_TRUE(blocked(SIGALRM));
    EXPECT_TRUE(blocked(SIGIO));
    OsReleaseSignals();
    EXPECT_FALSE(blocked(SIGALRM));
    EXPECT_FALSE(blocked(SIGIO));

    // An unmatched release is reported and changes nothing.
    std::string out = captureStderr([] { OsReleaseSignals(); });
    EXPECT_NE(out.find("BUG: triggered 'if (BlockedSignalCount <= 0)'"), std::string::npos) << out;
    OsBlockSignals();
    EXPECT_TRUE(blocked(SIGALRM));
    OsReleaseSignals();
    EXPECT_FALSE(blocked(SIGALRM));
}

TEST(Signals, SigioBlocking)
{
    EXPECT_EQ(OsBlockSIGIO(), 0);  // not blocked before the outermost call
    EXPECT_EQ(OsBlockSIGIO(), 1);  // inner call
    EXPECT_TRUE(blocked(SIGIO));
    OsReleaseSIGIO();
    EXPECT_TRUE(blocked(SIGIO));
    OsReleaseSIGIO();
    EXPECT_FALSE(blocked(SIGIO));

    std::string out = captureStderr([] { OsReleaseSIGIO(); });
    EXPECT_NE(out.find("(EE) BUG: triggered 'if (sigio_blocked < 0)'\n"), std::string::npos) << out;
    // The counter was set back to 0: the next pair works again.
    EXPECT_EQ(OsBlockSIGIO(), 0);
    EXPECT_TRUE(blocked(SIGIO));
    OsReleaseSIGIO();
    EXPECT_FALSE(blocked(SIGIO));
}

TEST(Signals, ResetReleasesEverything)
{
    OsBlockSignals();
    OsBlockSignals();
    OsBlockSIGIO();
    OsResetSignals();
    EXPECT_FALSE(blocked(SIGALRM));
    EXPECT_FALSE(blocked(SIGIO));
    OsBlockSignals();
    EXPECT_TRUE(blocked(SIGALRM));
    OsReleaseSignals();
    EXPECT_FALSE(blocked(SIGALRM));
}

TEST(Signals, OsSignalInstallsPlainHandler)
{
    OsSigHandlerPtr first = OsSignal(SIGUSR1, AutoResetServer);
    struct sigaction sa;
    sigaction(SIGUSR1, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, AutoResetServer);
    EXPECT_TRUE(sigismember(&sa.sa_mask, SIGUSR1));
    EXPECT_EQ(sa.sa_flags & SA_SIGINFO, 0);
    EXPECT_EQ(OsSignal(SIGUSR1, SIG_IGN), AutoResetServer);
    sigaction(SIGUSR1, nullptr, &sa);
    EXPECT_FALSE(sigismember(&sa.sa_mask, SIGUSR1));
    OsSignal(SIGUSR1, first);
    OsSigHandlerPtr refused = nullptr;
    std::string out = captureStderr([&] { refused = OsSignal(SIGKILL, GiveUp); });
    EXPECT_EQ(refused, SIG_ERR);
    EXPECT_EQ(out.rfind("sigaction: ", 0), 0u) << out;
}

TEST(Signals, ResetAndTerminateHandlersSetFlags)
{
    struct {
        int sig;
        OsSigHandlerPtr handler;
        int bit;
    } cases[] = {
        {SIGHUP, AutoResetServer, EXCEPTION_RESET},
        {SIGINT, GiveUp, EXCEPTION_TERMINATE},
        {SIGTERM, GiveUp, EXCEPTION_TERMINATE},
    };
    for (const auto &c : cases) {
        OsSigHandlerPtr old = OsSignal(c.sig, c.handler);
        dispatchException = 0;
        isItTimeToYield = FALSE;
        errno = EDOM;
        raise(c.sig);
        EXPECT_EQ(errno, EDOM) << c.sig;
        EXPECT_EQ(int(dispatchException), c.bit) << c.sig;
        EXPECT_TRUE(isItTimeToYield) << c.sig;
        OsSignal(c.sig, old);
    }
    dispatchException = 0;
    isItTimeToYield = FALSE;
}

TEST(Signals, SchedulerTick)
{
    Bool savedDisable = SmartScheduleDisable;
    SmartScheduleDisable = FALSE;
    SmartScheduleInit();
    struct sigaction sa;
    sigaction(SIGALRM, nullptr, &sa);
    EXPECT_TRUE(sigismember(&sa.sa_mask, SIGALRM));
    EXPECT_EQ(sa.sa_flags & SA_RESTART, 0);

    long start = SmartScheduleTime;
    SmartScheduleStartTimer();
    struct itimerval it;
    getitimer(ITIMER_REAL, &it);
    EXPECT_EQ(it.it_interval.tv_sec, SmartScheduleInterval / 1000);
    EXPECT_EQ(it.it_interval.tv_usec, (SmartScheduleInterval % 1000) * 1000);
    // Wait for a few ticks; each adds one interval.
    tarn::test::WaitFor([&] { return SmartScheduleTime - start >= 3 * SmartScheduleInterval; },
                        tarn::test::kPatience, std::chrono::milliseconds(5));
    SmartScheduleStopTimer();
    long advanced = SmartScheduleTime - start;
    EXPECT_GE(advanced, 3 * SmartScheduleInterval);
    EXPECT_EQ(advanced % SmartScheduleInterval, 0);
    getitimer(ITIMER_REAL, &it);
    EXPECT_EQ(it.it_value.tv_sec, 0);
    EXPECT_EQ(it.it_value.tv_usec, 0);
    EXPECT_EQ(it.it_interval.tv_usec, 0);

    // Disabled: the timer is never armed.
    SmartScheduleDisable = TRUE;
    SmartScheduleStartTimer();
    getitimer(ITIMER_REAL, &it);
    EXPECT_EQ(it.it_value.tv_usec, 0);
    EXPECT_EQ(it.it_value.tv_sec, 0);
    SmartScheduleDisable = savedDisable;
    signal(SIGALRM, SIG_DFL);
}

TEST(BusFault, TruncatedMappingIsReplacedAndOwnerNotified)
{
    ASSERT_TRUE(busfault_init());
    MappedFile file(2);
    ASSERT_NE(file.addr, nullptr);
    MappedFile other(1);
    ASSERT_NE(other.addr, nullptr);
    int context = 0, otherContext = 0;
    struct busfault *bf = busfault_register_mmap(file.addr, file.size, countNotify, &context);
    ASSERT_NE(bf, nullptr);
    struct busfault *obf =
        busfault_register_mmap(other.addr, other.size, countNotify, &otherContext);
    ASSERT_NE(obf, nullptr);
    notified = 0;

    busfault_check();  // nothing happened yet
    EXPECT_EQ(notified, 0);

    ASSERT_EQ(ftruncate(file.fd, 0), 0);
    volatile unsigned char *p = file.addr;
    EXPECT_EQ(p[file.size - 1], 0);  // survives; reads zeros
    EXPECT_EQ(p[0], 0);
    p[10] = 7;  // and the pages are writable
    EXPECT_EQ(p[10], 7);
    EXPECT_EQ(other.addr[0], 0xab);  // the other mapping is untouched

    EXPECT_EQ(notified, 0);  // the owner hears of it from the wait loop
    busfault_check();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(notifiedContext, &context);
    busfault_check();  // once per bus error
    EXPECT_EQ(notified, 1);

    busfault_unregister(bf);
    busfault_unregister(obf);
    busfault_check();
    EXPECT_EQ(notified, 1);
}

TEST(BusFault, FaultOutsideRegisteredMappingsGoesToPreviousHandler)
{
    auto r = runInChild([] {
        struct sigaction act = {};
        act.sa_sigaction = exitOnBus;
        act.sa_flags = SA_SIGINFO;
        sigemptyset(&act.sa_mask);
        sigaction(SIGBUS, &act, nullptr);
        busfault_init();
        busfault_init();  // a second call keeps the first previous handler
        MappedFile file(1);
        if (!file.addr)
            _exit(3);
        if (ftruncate(file.fd, 0) != 0)
            _exit(4);
        volatile unsigned char *p = file.addr;
        (void)p[0];
        _exit(5);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 42) << r.err;
}

TEST(BusFault, SecondFaultInReplacedMappingGoesToPreviousHandler)
{
    auto r = runInChild([] {
        struct sigaction act = {};
        act.sa_sigaction = exitOnBus;
        act.sa_flags = SA_SIGINFO;
        sigemptyset(&act.sa_mask);
        sigaction(SIGBUS, &act, nullptr);
        busfault_init();
        MappedFile file(1);
        if (!file.addr)
            _exit(3);
        busfault_register_mmap(file.addr, file.size, countNotify, nullptr);
        if (ftruncate(file.fd, 0) != 0)
            _exit(4);
        volatile unsigned char *p = file.addr;
        if (p[0] != 0)
            _exit(6);
        // The owner maps the (still empty) file again at the same place
        // without unregistering.
        if (mmap(file.addr, file.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file.fd,
                 0) == MAP_FAILED)
            _exit(7);
        (void)p[0];
        _exit(5);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 42) << r.err;
}

TEST(OsInitTest, FatalSignalPrintsAndExits)
{
    auto r = runInChild([] {
        nolock = TRUE;
        OsInit();
        volatile uintptr_t address = 8;  // hidden from the optimiser
        *reinterpret_cast<volatile int *>(address) = 1;
    });
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("(EE) Backtrace:\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(EE) Segmentation fault at address 0x8\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(EE) \nFatal server error:\n(EE) Caught signal 11 (Segmentation fault). "
                         "Server aborting\n(EE) \n"),
              std::string::npos)
        << r.err;
}

TEST(OsInitTest, SigWrapperCanHandleFatalSignal)
{
    auto r = runInChild([] {
        nolock = TRUE;
        OsInit();
        if (OsRegisterSigWrapper([](int sig) { return sig == SIGQUIT ? 0 : 1; }) != nullptr)
            _exit(8);
        raise(SIGQUIT);  // handled by the hook: the process carries on
        raise(SIGFPE);   // not handled: the fatal path runs
        _exit(9);
    });
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err.find("Caught signal 3 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Caught signal 8 (Floating point exception). Server aborting"),
              std::string::npos)
        << r.err;
}

TEST(OsInitTest, ResourceLimits)
{
    // The child reports through its exit code: a bit per limit that is wrong.
    auto r = runInChild([] {
        struct rlimit data, nofile, stack;
        getrlimit(RLIMIT_DATA, &data);
        getrlimit(RLIMIT_NOFILE, &nofile);
        getrlimit(RLIMIT_STACK, &stack);
        // Lower the soft limits first so that raising them is visible.
        struct rlimit low = data;
        low.rlim_cur = data.rlim_max == RLIM_INFINITY ? (rlim_t(1) << 40) : data.rlim_max / 2;
        setrlimit(RLIMIT_DATA, &low);
        nolock = TRUE;
        limitDataSpace = 0;  // raise to the hard limit
        limitNoFile = 300 < nofile.rlim_max ? 300 : -1;
        limitStackSpace = -1;  // left alone
        OsInit();
        int wrong = 0;
        struct rlimit now;
        getrlimit(RLIMIT_DATA, &now);
        if (now.rlim_cur != data.rlim_max)
            wrong |= 1;
        getrlimit(RLIMIT_NOFILE, &now);
        if (limitNoFile == 300 && now.rlim_cur != 300)
            wrong |= 2;
        getrlimit(RLIMIT_STACK, &now);
        if (now.rlim_cur != stack.rlim_cur)
            wrong |= 4;
        _exit(wrong);
    });
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST(OsInitTest, UnwritableStandardErrorIsRedirected)
{
    auto r = runInChild([] {
        // Standard error closed: OsInit opens a replacement on descriptor 2.
        close(2);
        nolock = TRUE;
        OsInit();
        _exit(fcntl(2, F_GETFD) == -1 ? 1 : 0);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0);
}

// ---- signals sent to the server ----------------------------------------------------------

TEST(ServerSignals, TerminateIsOrderly)
{
    DisplayReservation d;
    std::string lock = "/tmp/.X" + std::to_string(d.number()) + "-lock";
    TarnServer server;
    ASSERT_TRUE(server.spawn({d.name()}));
    ASSERT_TRUE(waitServing(server, d.number())) << server.stderrText();
    ASSERT_EQ(access(lock.c_str(), F_OK), 0);
    ASSERT_TRUE(server.signal(SIGTERM));
    auto status = server.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(server.stderrText().find("Backtrace"), std::string::npos) << server.stderrText();
    EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

TEST(ServerSignals, InterruptTerminates)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd()) << server.stderrText();
    ASSERT_TRUE(server.signal(SIGINT));
    auto status = server.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0) << server.stderrText();
}

TEST(ServerSignals, FatalSignalFromKill)
{
    struct {
        int sig;
        const char *name;
    } cases[] = {{SIGSEGV, "Segmentation fault"}, {SIGQUIT, "Quit"}, {SIGBUS, "Bus error"}};
    for (const auto &c : cases) {
        DisplayReservation d;
        std::string lock = "/tmp/.X" + std::to_string(d.number()) + "-lock";
        TarnServer server;
        // No reset when the probing client leaves: the signal finds the
        // server waiting in its dispatcher, not between generations.
        ASSERT_TRUE(server.spawn({d.name(), "-noreset"}));
        ASSERT_TRUE(waitServing(server, d.number())) << server.stderrText();
        ASSERT_EQ(access(lock.c_str(), F_OK), 0);
        ASSERT_TRUE(server.signal(c.sig));
        auto status = server.wait();
        ASSERT_TRUE(status);
        std::string err = server.stderrText();
        EXPECT_TRUE(status->exited) << c.sig << err;
        EXPECT_EQ(status->code, 1) << c.sig << err;
        EXPECT_NE(err.find("(EE) Backtrace:\n(EE) 0: "), std::string::npos) << err;
        // The server exports its symbols, so its own frames are named.
        EXPECT_NE(err.find("corvid_backtrace"), std::string::npos) << err;
        EXPECT_NE(err.find("Dispatch"), std::string::npos) << err;
        std::string received = "(EE) Received signal " + std::to_string(c.sig) +
                               " sent by process " + std::to_string(getpid()) + ", uid " +
                               std::to_string(getuid()) + "\n";
        EXPECT_NE(err.find(received), std::string::npos) << err;
        std::string caught = "(EE) \nFatal server error:\n(EE) Caught signal " +
                             std::to_string(c.sig) + " (" + c.name + "). Server aborting\n(EE) \n";
        EXPECT_NE(err.find(caught), std::string::npos) << err;
        // The fatal path removed the lock file.
        EXPECT_NE(access(lock.c_str(), F_OK), 0) << c.sig;
    }
}

TEST(ServerSignals, BrokenPipeIsIgnored)
{
    DisplayReservation d;
    TarnServer server;
    ASSERT_TRUE(server.spawn({d.name()}));
    ASSERT_TRUE(waitServing(server, d.number())) << server.stderrText();
    ASSERT_TRUE(server.signal(SIGPIPE));
    // Still serving afterwards.
    EXPECT_TRUE(oscore_test::answersSetup(d.number()));
    EXPECT_TRUE(server.running());
    auto status = server.stop();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
}
