// Small process, time, memory and file services of the OS layer: the
// display lock file, the server clock, the allocation wrappers, running a
// shell command, opening files with the real user's rights, string
// splitting, allocation-free number formatting, moving descriptors out of the
// low range, and the per-client process identity.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "os.h"
#include "opaque.h"
#include "dix.h"
#include "dixstruct.h"

// ---- lock file ------------------------------------------------------------------

namespace {

constexpr const char *kLockDir = "/tmp";
char LockFile[PATH_MAX + 1];
Bool StillLocking = FALSE;
Bool LockHeld = FALSE;  // this process made LockFile

// Creates name exclusively for writing: three attempts, two seconds apart.
int createLockTemp(const char *name)
{
    for (int i = 0; i < 3; i++) {
        int fd = open(name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            return fd;
        sleep(2);
    }
    return -1;
}

}  // namespace

void LockServer(void)
{
    if (nolock)
        return;

    char tmp[PATH_MAX + 1];
    char port[20];
    long displayNumber = strtol(display ? display : "0", nullptr, 10);
    snprintf(port, sizeof port, "%d", int(displayNumber));

    const int len = int(strlen(kLockDir) + strlen(port) + sizeof "/.tX-lock");
    if (len > int(sizeof tmp))
        FatalError("Display name `%s' is too long\n", port);
    snprintf(tmp, sizeof tmp, "%s/.tX%s-lock", kLockDir, port);
    snprintf(LockFile, sizeof LockFile, "%s/.X%s-lock", kLockDir, port);

    StillLocking = TRUE;
    int lfd = createLockTemp(tmp);
    if (lfd < 0) {
        // A temporary file left by a server that died while locking.
        unlink(tmp);
        lfd = createLockTemp(tmp);
    }
    if (lfd < 0)
        FatalError("Could not create lock file in %s\n", tmp);

    char pid_str[32];
    snprintf(pid_str, sizeof pid_str, "%10ld\n", long(getpid()));
    if (write(lfd, pid_str, 11) != 11) {
        close(lfd);
        unlink(tmp);
        FatalError("Could not create lock file in %s\n", tmp);
    }
    fchmod(lfd, 0444);
    close(lfd);

    bool haslock = false;
    for (int i = 0; i < 3 && !haslock; i++) {
        if (link(tmp, LockFile) == 0) {
            haslock = true;
            break;
        }
        // The lock file exists: find out whether its server still runs.
        int fd = open(LockFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            unlink(tmp);
            FatalError("Can't read lock file %s\n", LockFile);
        }
        char buf[12] = {};
        ssize_t got = read(fd, buf, 11);
        close(fd);
        if (got != 11) {
            unlink(LockFile);  // bogus contents
            continue;
        }
        char *end = nullptr;
        errno = 0;
        long l_pid = strtol(buf, &end, 10);
        // A pid that does not parse (or names a process group, or is our
        // own, left from an earlier life of this pid) is no live holder.
        if (errno || end == buf || l_pid <= 0 || l_pid > INT_MAX || l_pid == long(getpid())) {
            unlink(LockFile);
            continue;
        }
        errno = 0;
        int t = kill(pid_t(l_pid), 0);
        if (t < 0 && errno == ESRCH) {
            unlink(LockFile);  // stale: its server is gone
            continue;
        }
        if (t == 0 || errno == EPERM) {
            unlink(tmp);
            FatalError("Server is already active for display %s\n%s %s\n%s\n", port,
                       "\tIf this server is no longer running, remove", LockFile,
                       "\tand start again.");
        }
    }
    unlink(tmp);
    if (!haslock)
        FatalError("Could not create server lock file: %s\n", LockFile);
    StillLocking = FALSE;
    LockHeld = TRUE;
}

void UnlockServer(void)
{
    if (nolock || StillLocking || !LockHeld)
        return;
    unlink(LockFile);
    LockHeld = FALSE;
}

// ---- clocks ------------------------------------------------------------------------

CARD32 GetTimeInMillis(void)
{
    // 0 = not chosen yet; -1 = only the wall clock works.
    static clockid_t clockid = 0;
    static bool chosen = false;
    struct timespec tp;

    if (!chosen) {
        chosen = true;
        clockid = -1;
#ifdef CLOCK_MONOTONIC_COARSE
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &tp) == 0 && tp.tv_nsec <= 1000 * 1000 + 999 &&
            tp.tv_sec == 0 && clock_gettime(CLOCK_MONOTONIC_COARSE, &tp) == 0)
            clockid = CLOCK_MONOTONIC_COARSE;
        else
#endif
            if (clock_gettime(CLOCK_MONOTONIC, &tp) == 0)
            clockid = CLOCK_MONOTONIC;
    }
    if (clockid != clockid_t(-1) && clock_gettime(clockid, &tp) == 0)
        return CARD32(uint64_t(tp.tv_sec) * 1000 + uint64_t(tp.tv_nsec) / 1000000);

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return CARD32(uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000);
}

CARD64 GetTimeInMicros(void)
{
    struct timespec tp;
    if (clock_gettime(CLOCK_MONOTONIC, &tp) == 0)
        return CARD64(tp.tv_sec) * 1000000 + CARD64(tp.tv_nsec) / 1000;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return CARD64(tv.tv_sec) * 1000000 + CARD64(tv.tv_usec);
}

void AdjustWaitForDelay(struct timeval **waitTime, unsigned long newdelay)
{
    static struct timeval delay_val;

    struct timeval *wt = *waitTime;
    if (!wt) {
        delay_val.tv_sec = time_t(newdelay / 1000);
        delay_val.tv_usec = suseconds_t(1000 * (newdelay % 1000));
        *waitTime = &delay_val;
        return;
    }
    unsigned long olddelay = (unsigned long)wt->tv_sec * 1000 + (unsigned long)wt->tv_usec / 1000;
    if (newdelay < olddelay) {
        wt->tv_sec = time_t(newdelay / 1000);
        wt->tv_usec = suseconds_t(1000 * (newdelay % 1000));
    }
}

// ---- allocation -----------------------------------------------------------------------

namespace {
bool unpleasant(unsigned long amount) { return amount == 0 || long(amount) < 0; }
}  // namespace

void *Xalloc(unsigned long amount)
{
    if (unpleasant(amount))
        ErrorF("Warning: Xalloc: requesting unpleasantly large amount of memory: %lu bytes.\n",
               amount);
    return malloc(amount);
}

void *Xcalloc(unsigned long amount) { return calloc(1, amount); }

void *Xrealloc(void *ptr, unsigned long amount)
{
    if (unpleasant(amount))
        ErrorF("Warning: Xrealloc: requesting unpleasantly large amount of memory: %lu bytes.\n",
               amount);
    return realloc(ptr, amount);
}

void Xfree(void *ptr) { free(ptr); }

void *XNFalloc(unsigned long amount)
{
    void *ptr = malloc(amount);
    if (!ptr)
        FatalError("Out of memory");
    return ptr;
}

void *XNFcalloc(unsigned long amount)
{
    void *ret = calloc(1, amount);
    if (!ret)
        FatalError("XNFcalloc: Out of memory");
    return ret;
}

void *XNFrealloc(void *ptr, unsigned long amount)
{
    void *ret = realloc(ptr, amount);
    if (!ret)
        FatalError("XNFrealloc: Out of memory");
    return ret;
}

char *Xstrdup(const char *s) { return s ? strdup(s) : nullptr; }

char *XNFstrdup(const char *s)
{
    if (!s)
        return nullptr;
    char *ret = strdup(s);
    if (!ret)
        FatalError("XNFstrdup: Out of memory");
    return ret;
}

// ---- running commands -------------------------------------------------------------------

namespace {

struct pid_t_record {
    pid_t_record *next;
    FILE *fp;
    int pid;
};
pid_t_record *pidlist = nullptr;
OsSigHandlerPtr old_alarm = nullptr;

// In a child: drop to the real group and user, then run the command.
[[noreturn]] void execShell(const char *command)
{
    if (setgid(getgid()) == -1)
        _exit(127);
    if (setuid(getuid()) == -1)
        _exit(127);
    execl("/bin/sh", "sh", "-c", command, (char *)nullptr);
    _exit(127);
}

}  // namespace

int System(const char *command)
{
    if (!command)
        return 1;

    struct sigaction act = {}, oact;
    act.sa_handler = SIG_DFL;
    sigemptyset(&act.sa_mask);
    if (sigaction(SIGCHLD, &act, &oact) == -1) {
        perror("signal");
        return -1;
    }

    pid_t pid = fork();
    if (pid == -1) {
        perror("fork");
        sigaction(SIGCHLD, &oact, nullptr);
        return -1;
    }
    if (pid == 0)
        execShell(command);

    int status = 0;
    pid_t p;
    while ((p = waitpid(pid, &status, 0)) == -1 && errno == EINTR)
        ;
    sigaction(SIGCHLD, &oact, nullptr);
    return p == -1 ? -1 : status;
}

FILE *Popen(const char *command, const char *type)
{
    if (!command || !type || (type[0] != 'r' && type[0] != 'w') || type[1] != '\0')
        return nullptr;

    auto *cur = static_cast<pid_t_record *>(malloc(sizeof(pid_t_record)));
    if (!cur)
        return nullptr;

    int pdes[2];
    if (pipe(pdes) < 0) {
        free(cur);
        return nullptr;
    }

    // The scheduler tick is ignored while a child is being driven.
    old_alarm = OsSignal(SIGALRM, SIG_IGN);
    if (old_alarm == SIG_ERR) {
        close(pdes[0]);
        close(pdes[1]);
        free(cur);
        perror("signal");
        return nullptr;
    }

    pid_t pid = fork();
    if (pid == -1) {
        close(pdes[0]);
        close(pdes[1]);
        free(cur);
        if (OsSignal(SIGALRM, old_alarm) == SIG_ERR)
            perror("signal");
        return nullptr;
    }
    if (pid == 0) {
        if (*type == 'r') {
            if (pdes[1] != 1) {
                dup2(pdes[1], 1);
                close(pdes[1]);
            }
            close(pdes[0]);
        } else {
            if (pdes[0] != 0) {
                dup2(pdes[0], 0);
                close(pdes[0]);
            }
            close(pdes[1]);
        }
        execShell(command);
    }

    // Parent.
    OsBlockSignals();
    FILE *iop;
    if (*type == 'r') {
        iop = fdopen(pdes[0], type);
        close(pdes[1]);
        if (!iop)
            close(pdes[0]);
    } else {
        iop = fdopen(pdes[1], type);
        close(pdes[0]);
        if (!iop)
            close(pdes[1]);
    }
    if (!iop) {
        // No stream for the pipe: the child sees end of file; reap it.
        while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR)
            ;
        free(cur);
        OsReleaseSignals();
        OsSignal(SIGALRM, old_alarm);
        return nullptr;
    }

    cur->fp = iop;
    cur->pid = pid;
    cur->next = pidlist;
    pidlist = cur;
    return iop;
}

int Pclose(FILE *iop)
{
    fclose(iop);

    pid_t_record *cur = pidlist, *last = nullptr;
    for (; cur; last = cur, cur = cur->next)
        if (cur->fp == iop)
            break;
    if (!cur)
        return -1;

    int pstat = 0;
    pid_t pid;
    do {
        pid = waitpid(cur->pid, &pstat, 0);
    } while (pid == -1 && errno == EINTR);

    if (last)
        last->next = cur->next;
    else
        pidlist = cur->next;
    free(cur);

    OsReleaseSignals();
    if (OsSignal(SIGALRM, old_alarm) == SIG_ERR) {
        perror("signal");
        return -1;
    }
    return pid == -1 ? -1 : pstat;
}

FILE *Fopen(const char *file, const char *type)
{
    uid_t ruid = getuid();
    uid_t euid = geteuid();

    if (seteuid(ruid) == -1)
        return nullptr;
    FILE *iop = fopen(file, type);
    if (seteuid(euid) == -1) {
        if (iop)
            fclose(iop);
        return nullptr;
    }
    return iop;
}

int Fclose(FILE *iop) { return fclose(iop); }

// ---- strings and numbers ------------------------------------------------------------------

char **xstrtokenize(const char *str, const char *separators)
{
    if (!str)
        return nullptr;
    char *tmp = strdup(str);
    if (!tmp)
        return nullptr;

    char **list = nullptr;
    int num = 0;
    char *save = nullptr;
    bool failed = false;
    for (char *tok = strtok_r(tmp, separators, &save); tok;
         tok = strtok_r(nullptr, separators, &save)) {
        char **nlist = static_cast<char **>(realloc(list, sizeof(char *) * size_t(num + 1)));
        if (!nlist) {
            failed = true;
            break;
        }
        list = nlist;
        if (!(list[num] = strdup(tok))) {
            failed = true;
            break;
        }
        num++;
    }
    if (!failed) {
        char **nlist = static_cast<char **>(realloc(list, sizeof(char *) * size_t(num + 1)));
        if (nlist) {
            nlist[num] = nullptr;
            free(tmp);
            return nlist;
        }
    }
    for (int i = 0; i < num; i++)
        free(list[i]);
    free(list);
    free(tmp);
    return nullptr;
}

void FormatUInt64(uint64_t num, char *string)
{
    char digits[21];
    int len = 0;
    do {
        digits[len++] = char('0' + num % 10);
        num /= 10;
    } while (num);
    for (int i = 0; i < len; i++)
        string[i] = digits[len - 1 - i];
    string[len] = '\0';
}

void FormatInt64(int64_t num, char *string)
{
    if (num < 0) {
        *string++ = '-';
        FormatUInt64(uint64_t(0) - uint64_t(num), string);
    } else {
        FormatUInt64(uint64_t(num), string);
    }
}

void FormatUInt64Hex(uint64_t num, char *string)
{
    char digits[17];
    int len = 0;
    do {
        int d = int(num & 0xf);
        digits[len++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        num >>= 4;
    } while (num);
    for (int i = 0; i < len; i++)
        string[i] = digits[len - 1 - i];
    string[len] = '\0';
}

void FormatDouble(double dbl, char *string)
{
    // Values beyond the 64-bit range (and NaN) are clamped, as converting
    // them to an integer has no defined result.
    constexpr double kLimit = 9223372036854775807.0;
    if (std::isnan(dbl))
        dbl = 0;
    else if (dbl >= kLimit)
        dbl = 9223372036854774784.0;
    else if (dbl <= -kLimit)
        dbl = -9223372036854774784.0;

    const bool negative = dbl < 0;
    const double mag = negative ? -dbl : dbl;
    uint64_t whole, frac;
    if (mag < 1e17) {
        // Round to hundredths as a whole, so that 0.999 gives 1.00.
        uint64_t hundredths = uint64_t(mag * 100.0 + 0.5);
        whole = hundredths / 100;
        frac = hundredths % 100;
    } else {
        whole = uint64_t(mag);
        frac = 0;
    }

    int slen = 0;
    if (negative)
        string[slen++] = '-';
    FormatUInt64(whole, &string[slen]);
    while (string[slen] != '\0')
        slen++;

    if (slen <= 17) {
        string[slen++] = '.';
        if (frac < 10)
            string[slen++] = '0';
        FormatUInt64(frac, &string[slen]);
    }
}

int os_move_fd(int fd)
{
    int newfd = fcntl(fd, F_DUPFD_CLOEXEC, 256);
    if (newfd < 0)
        return fd;
    close(fd);
    return newfd;
}

size_t strlcpy(char *dst, const char *src, size_t siz)
{
    size_t len = strlen(src);
    if (siz > 0) {
        size_t n = len < siz - 1 ? len : siz - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

// ---- per-client process identity ------------------------------------------------------------

pid_t DetermineClientPid(ClientPtr client)
{
    if (!client)
        return -1;
    if (client == serverClient)
        return getpid();

    LocalClientCredRec *lcc = nullptr;
    pid_t pid = -1;
    if (GetLocalClientCreds(client, &lcc) != -1) {
        if (lcc->fieldsSet & LCC_PID_SET)
            pid = lcc->pid;
        FreeLocalClientCreds(lcc);
    }
    return pid;
}

void DetermineClientCmd(pid_t pid, const char **cmdname, const char **cmdargs)
{
    if (cmdname)
        *cmdname = nullptr;
    if (cmdargs)
        *cmdargs = nullptr;
    if (pid == -1)
        return;

    char path[PATH_MAX + 1];
    snprintf(path, sizeof path, "/proc/%d/cmdline", int(pid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;

    // The contents are whatever the process put in its argument area: any
    // bytes, possibly without a terminator. Read at most the buffer's size
    // (the kernel may hand it out in pieces) and terminate it ourselves.
    char buf[PATH_MAX + 1];
    ssize_t totsize = 0;
    while (size_t(totsize) < sizeof buf) {
        ssize_t n = read(fd, buf + totsize, sizeof buf - size_t(totsize));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        totsize += n;
    }
    close(fd);
    if (totsize <= 0)
        return;
    buf[totsize - 1] = '\0';

    size_t cmdsize = strlen(buf) + 1;
    if (cmdname)
        *cmdname = strdup(buf);

    if (cmdargs && size_t(totsize) > cmdsize) {
        size_t argsize = size_t(totsize) - cmdsize;
        char *args = static_cast<char *>(malloc(argsize));
        if (args) {
            memcpy(args, buf + cmdsize, argsize);
            for (size_t i = 0; i + 1 < argsize; i++)
                if (args[i] == '\0')
                    args[i] = ' ';
            args[argsize - 1] = '\0';
            *cmdargs = args;
        }
    }
}

void ReserveClientIds(ClientPtr client)
{
    if (!client)
        return;
    BUG_RETURN(client->clientIds != nullptr);

    client->clientIds = static_cast<ClientIdPtr>(calloc(1, sizeof(ClientIdRec)));
    if (!client->clientIds)
        return;

    client->clientIds->pid = DetermineClientPid(client);
    if (client->clientIds->pid != -1) {
        const char *name = nullptr, *args = nullptr;
        DetermineClientCmd(client->clientIds->pid, &name, &args);
        client->clientIds->cmdname = const_cast<char *>(name);
        client->clientIds->cmdargs = const_cast<char *>(args);
    }
}

void ReleaseClientIds(ClientPtr client)
{
    if (!client || !client->clientIds)
        return;
    free(client->clientIds->cmdname);
    free(client->clientIds->cmdargs);
    free(client->clientIds);
    client->clientIds = nullptr;
}

pid_t GetClientPid(ClientPtr client)
{
    if (!client || !client->clientIds)
        return -1;
    return client->clientIds->pid;
}

const char *GetClientCmdName(ClientPtr client)
{
    if (!client || !client->clientIds)
        return nullptr;
    return client->clientIds->cmdname;
}

const char *GetClientCmdArgs(ClientPtr client)
{
    if (!client || !client->clientIds)
        return nullptr;
    return client->clientIds->cmdargs;
}
