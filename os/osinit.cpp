// Per-generation OS set-up and tear-down, and all signal handling of the
// server: the fatal-signal handler, the reset and terminate handlers, nested
// blocking of the asynchronous signals and the scheduler's alarm tick.
#include <execinfo.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "os.h"
#include "opaque.h"
#include "dix.h"

namespace {

OsSigWrapperPtr OsSigWrapper = nullptr;

int BlockedSignalCount = 0;
sigset_t PreviousSignalMask;
int sigio_blocked = 0;
sigset_t PreviousSigIOMask;

void OsSigHandler(int signo, siginfo_t *sip, void *)
{
    if (OsSigWrapper && OsSigWrapper(signo) == 0)
        return;  // handled: carry on

    corvid_backtrace();

    if (sip && sip->si_code == SI_USER) {
        ErrorFSigSafe("Received signal %u sent by process %u, uid %u\n", unsigned(signo),
                      unsigned(sip->si_pid), unsigned(sip->si_uid));
    } else if (sip) {
        switch (signo) {
        case SIGSEGV:
        case SIGBUS:
        case SIGILL:
        case SIGFPE:
            ErrorFSigSafe("%s at address %p\n", strsignal(signo), sip->si_addr);
            break;
        default:
            break;
        }
    }

    FatalError("Caught signal %d (%s). Server aborting\n", signo, strsignal(signo));
}

void SmartScheduleTimer(int) { SmartScheduleTime += SmartScheduleInterval; }

// Sets one resource limit as the -ld / -ls / -lf settings ask.
void applyLimit(int resource, int setting)
{
    if (setting < 0)
        return;
    struct rlimit rlim;
    if (getrlimit(resource, &rlim))
        return;
    if (setting > 0 && rlim_t(setting) < rlim.rlim_max)
        rlim.rlim_cur = rlim_t(setting);
    else
        rlim.rlim_cur = rlim.rlim_max;
    setrlimit(resource, &rlim);
}

// Standard error cannot be written: send it to the message file, or to
// /dev/null.
void redirectStandardError(void)
{
    char fname[PATH_MAX];
    FILE *err = nullptr;
    int n = snprintf(fname, sizeof fname, "/usr/adm/X%smsgs", display ? display : "");
    if (n < 0 || n >= int(sizeof fname))
        err = fopen("/dev/null", "a+");
    else
        err = fopen(fname, "a+");
    if (!err)
        err = fopen("/dev/null", "w");
    if (err) {
        if (fileno(err) != 2) {
            dup2(fileno(err), 2);
            fclose(err);
        }
        setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
    }
}

}  // namespace

void OsInit(void)
{
    static bool been_here = false;

    if (!been_here) {
        static const int siglist[] = {SIGSEGV, SIGQUIT, SIGILL,  SIGFPE,
                                      SIGBUS,  SIGSYS,  SIGXCPU, SIGXFSZ};
        struct sigaction act = {};
        sigemptyset(&act.sa_mask);
        act.sa_sigaction = OsSigHandler;
        act.sa_flags = SA_SIGINFO;
        for (int sig : siglist) {
            if (sigaction(sig, &act, nullptr))
                ErrorF("failed to install signal handler for signal %d: %s\n", sig,
                       strerror(errno));
        }

        busfault_init();

        // Load the stack walker's code now rather than first inside a
        // signal handler.
        {
            void *frame;
            backtrace(&frame, 1);
        }

        // Standard input and output are not used; one of them given as the
        // -displayfd descriptor stays open for the display number.
        if (displayfd != fileno(stdin))
            fclose(stdin);
        if (displayfd != fileno(stdout))
            fclose(stdout);

        if (write(2, "", 0) == -1)
            redirectStandardError();

        if (getpgrp() == 0)
            setpgid(0, 0);

        applyLimit(RLIMIT_DATA, limitDataSpace);
        applyLimit(RLIMIT_STACK, limitStackSpace);
        applyLimit(RLIMIT_NOFILE, limitNoFile);

        LockServer();
        been_here = true;
    }
    TimerInit();
    OsVendorInit();
    OsResetSignals();
    LogInit(nullptr, nullptr);
    SmartScheduleInit();
}

void OsCleanup(Bool terminating)
{
    if (terminating)
        UnlockServer();
}

OsSigHandlerPtr OsSignal(int sig, OsSigHandlerPtr handler)
{
    struct sigaction act = {}, oact = {};
    sigemptyset(&act.sa_mask);
    if (handler != SIG_IGN)
        sigaddset(&act.sa_mask, sig);
    act.sa_flags = 0;
    act.sa_handler = handler;
    if (sigaction(sig, &act, &oact)) {
        perror("sigaction");
        return SIG_ERR;
    }
    return oact.sa_handler;
}

OsSigWrapperPtr OsRegisterSigWrapper(OsSigWrapperPtr newWrap)
{
    OsSigWrapperPtr oldWrap = OsSigWrapper;
    OsSigWrapper = newWrap;
    return oldWrap;
}

void OsBlockSignals(void)
{
    if (BlockedSignalCount++ == 0) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGALRM);
        sigaddset(&set, SIGVTALRM);
        sigaddset(&set, SIGWINCH);
        sigaddset(&set, SIGTSTP);
        sigaddset(&set, SIGTTIN);
        sigaddset(&set, SIGTTOU);
        sigaddset(&set, SIGCHLD);
        OsBlockSIGIO();
        sigprocmask(SIG_BLOCK, &set, &PreviousSignalMask);
    }
}

void OsReleaseSignals(void)
{
    // A release without a matching block would leave the count negative and
    // every later block without effect.
    BUG_RETURN(BlockedSignalCount <= 0);
    if (--BlockedSignalCount == 0) {
        sigprocmask(SIG_SETMASK, &PreviousSignalMask, nullptr);
        OsReleaseSIGIO();
    }
}

int OsBlockSIGIO(void)
{
    if (sigio_blocked++ == 0) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGIO);
        sigprocmask(SIG_BLOCK, &set, &PreviousSigIOMask);
        return sigismember(&PreviousSigIOMask, SIGIO);
    }
    return 1;
}

void OsReleaseSIGIO(void)
{
    if (--sigio_blocked == 0) {
        sigprocmask(SIG_SETMASK, &PreviousSigIOMask, nullptr);
    } else if (sigio_blocked < 0) {
        BUG_WARN(sigio_blocked < 0);
        sigio_blocked = 0;
    }
}

void OsResetSignals(void)
{
    while (BlockedSignalCount > 0)
        OsReleaseSignals();
    while (sigio_blocked > 0)
        OsReleaseSIGIO();
}

void OsAbort(void)
{
    OsBlockSignals();
    abort();
}

void AutoResetServer(int)
{
    int olderrno = errno;
    dispatchException |= EXCEPTION_RESET;
    isItTimeToYield = TRUE;
    errno = olderrno;
}

void GiveUp(int)
{
    int olderrno = errno;
    dispatchException |= EXCEPTION_TERMINATE;
    isItTimeToYield = TRUE;
    errno = olderrno;
}

// ---- scheduler tick ----------------------------------------------------------------

void SmartScheduleInit(void)
{
    if (SmartScheduleDisable)
        return;
    struct sigaction act = {};
    act.sa_handler = SmartScheduleTimer;
    sigemptyset(&act.sa_mask);
    sigaddset(&act.sa_mask, SIGALRM);
    act.sa_flags = 0;
    if (sigaction(SIGALRM, &act, nullptr) < 0) {
        perror("sigaction for smart scheduler");
        SmartScheduleDisable = TRUE;
    }
}

void SmartScheduleStartTimer(void)
{
    if (SmartScheduleDisable)
        return;
    struct itimerval timer;
    long ms = SmartScheduleInterval;
    timer.it_interval.tv_sec = ms / 1000;
    timer.it_interval.tv_usec = (ms % 1000) * 1000;
    timer.it_value = timer.it_interval;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void SmartScheduleStopTimer(void)
{
    if (SmartScheduleDisable)
        return;
    struct itimerval timer = {};
    setitimer(ITIMER_REAL, &timer, nullptr);
}
