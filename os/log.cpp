// Diagnostics of the server: plain and classed messages on standard error,
// the signal-safe formatter and logger, broken-invariant reports, the stack
// backtrace, audit lines, formatted allocation and the fatal-error path.
//
// Standard error is written with write(2) directly, never through stdio, so
// that lines keep their order even when some come from a signal handler.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "os.h"
#include "opaque.h"
#include "input.h"
#include "dix.h"

volatile sig_atomic_t inSignalContext = 0;

namespace {

// Settings (nothing in the server changes them but LogSetParameter).
int logVerbosity = 0;
int logFileVerbosity = 3;
bool logFlush = false;
bool logSync = false;
bool needBuffer = true;
FILE *logFile = nullptr;
int logFileFd = -1;
char *logFileName = nullptr;

// Messages kept until LogInit runs.
char *saveBuffer = nullptr;
int bufferSize = 0;
int bufferUnused = 0;
int bufferPos = 0;

constexpr int kLineSize = 1024;  // one message: at most 1023 characters

// Writes all of len bytes to fd, retrying after interruptions.
void writeAll(int fd, const char *buf, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, buf, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        buf += n;
        len -= size_t(n);
    }
}

// Whether a message of this class and verbosity reaches anybody.
bool verbosityPasses(MessageType type, int verb)
{
    if (type == X_ERROR)
        verb = 0;
    return !(verb > logVerbosity && verb > logFileVerbosity);
}

void LogSWrite(int verb, const char *buf, size_t len, bool end_line)
{
    static bool newline = true;
    int saved_errno = errno;

    if (verb < 0 || logVerbosity >= verb)
        writeAll(2, buf, len);
    if (logFileVerbosity < verb) {
        errno = saved_errno;
        return;
    }

    if (inSignalContext) {
        if (logFileFd >= 0) {
            writeAll(logFileFd, buf, len);
            if (logFlush && logSync)
                fsync(logFileFd);
        }
    } else if (logFile) {
        if (newline) {
            char stamp[32];
            int n = snprintf(stamp, sizeof stamp, "[%10.3f] ", GetTimeInMillis() / 1000.0);
            if (n > 0)
                fwrite(stamp, 1, size_t(n), logFile);
        }
        newline = end_line;
        fwrite(buf, 1, len, logFile);
        if (logFlush) {
            fflush(logFile);
            if (logSync)
                fsync(fileno(logFile));
        }
    } else if (needBuffer) {
        if (size_t(bufferUnused) < len) {
            char *grown = static_cast<char *>(realloc(saveBuffer, size_t(bufferSize) + 1024));
            if (!grown)
                FatalError("realloc() failed while saving log messages\n");
            saveBuffer = grown;
            bufferSize += 1024;
            bufferUnused += 1024;
        }
        memcpy(saveBuffer + bufferPos, buf, len);
        bufferPos += int(len);
        bufferUnused -= int(len);
    }
    errno = saved_errno;
}

// Finishes an assembled line: a full buffer ends with a newline.
void finishLine(int verb, char *buf, int len)
{
    if (len == kLineSize - 1)
        buf[len - 1] = '\n';
    LogSWrite(verb, buf, size_t(len), len > 0 && buf[len - 1] == '\n');
}

}  // namespace

const char *LogMessageTypeVerbString(MessageType type, int)
{
    switch (type) {
    case X_PROBED:
        return "(--)";
    case X_CONFIG:
        return "(**)";
    case X_DEFAULT:
        return "(==)";
    case X_CMDLINE:
        return "(++)";
    case X_NOTICE:
        return "(!!)";
    case X_ERROR:
        return "(EE)";
    case X_WARNING:
        return "(WW)";
    case X_INFO:
        return "(II)";
    case X_NONE:
        return "";
    case X_NOT_IMPLEMENTED:
        return "(NI)";
    case X_DEBUG:
        return "(DB)";
    default:
        return "(\?\?)";
    }
}

const char *LogInit(const char *fname, const char *backup)
{
    char *logFileName_ = nullptr;

    if (fname && *fname) {
        if (Xasprintf(&logFileName_, fname, display) == -1)
            FatalError("Cannot allocate space for the log file name\n");

        if (backup && *backup) {
            struct stat buf;
            if (!stat(logFileName_, &buf) && S_ISREG(buf.st_mode)) {
                char *suffix = nullptr;
                char *oldLog = nullptr;
                if (Xasprintf(&suffix, backup, display) == -1 ||
                    Xasprintf(&oldLog, "%s%s", logFileName_, suffix) == -1)
                    FatalError("Cannot allocate space for the log file name\n");
                free(suffix);
                if (rename(logFileName_, oldLog) == -1)
                    FatalError("Cannot move old log file \"%s\" to \"%s\"\n", logFileName_, oldLog);
                free(oldLog);
            }
        } else {
            unlink(logFileName_);
        }
        logFile = fopen(logFileName_, "w");
        if (!logFile)
            FatalError("Cannot open log file \"%s\"\n", logFileName_);
        setvbuf(logFile, nullptr, _IONBF, 0);
        logFileFd = fileno(logFile);

        if (saveBuffer && bufferSize > 0) {
            fwrite(saveBuffer, 1, size_t(bufferPos), logFile);
            fflush(logFile);
            fsync(logFileFd);
        }
        free(logFileName);
        logFileName = logFileName_;
    }

    free(saveBuffer);
    saveBuffer = nullptr;
    bufferSize = bufferUnused = bufferPos = 0;
    needBuffer = false;
    return logFileName_;
}

void LogClose(ExitCode error)
{
    if (logFile) {
        ErrorF("Server terminated %s (%d). Closing log file.\n",
               error ? "with error" : "successfully", int(error));
        fclose(logFile);
        logFile = nullptr;
        logFileFd = -1;
    }
}

Bool LogSetParameter(LogParameter param, int value)
{
    switch (param) {
    case XLOG_FLUSH:
        logFlush = value != 0;
        return TRUE;
    case XLOG_SYNC:
        logSync = value != 0;
        return TRUE;
    case XLOG_VERBOSITY:
        logVerbosity = value;
        return TRUE;
    case XLOG_FILE_VERBOSITY:
        logFileVerbosity = value;
        return TRUE;
    default:
        return FALSE;
    }
}

void LogVWrite(int verb, const char *f, va_list args) { LogVMessageVerb(X_NONE, verb, f, args); }

void LogWrite(int verb, const char *f, ...)
{
    va_list args;
    va_start(args, f);
    LogVWrite(verb, f, args);
    va_end(args);
}

void LogVMessageVerb(MessageType type, int verb, const char *format, va_list args)
{
    static unsigned int warned;

    if (inSignalContext) {
        if (warned < 3) {
            BUG_WARN_MSG(inSignalContext,
                         "Warning: attempting to log data in a signal unsafe manner while in "
                         "signal context.\nPlease update to check inSignalContext and/or use "
                         "LogMessageVerbSigSafe() or ErrorFSigSafe().\nThe offending log format "
                         "message is:\n%s\n",
                         format);
            warned++;
            if (warned == 3)
                LogMessageVerbSigSafe(X_WARNING, -1,
                                      "Warned %u times about sigsafe logging. Will be quiet now.\n",
                                      warned);
        }
    }

    if (!verbosityPasses(type, verb))
        return;

    char buf[kLineSize];
    int len = 0;
    const char *marker = LogMessageTypeVerbString(type, verb);
    if (marker[0]) {
        len = Xscnprintf(buf, kLineSize, "%s ", marker);
        if (kLineSize - len > 1)
            len += Xvscnprintf(buf + len, kLineSize - len, format, args);
    } else {
        len = Xvscnprintf(buf, kLineSize, format, args);
    }
    finishLine(verb, buf, len);
}

void LogMessageVerb(MessageType type, int verb, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    LogVMessageVerb(type, verb, format, ap);
    va_end(ap);
}

void LogMessage(MessageType type, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    LogVMessageVerb(type, 1, format, ap);
    va_end(ap);
}

void LogVHdrMessageVerb(MessageType type, int verb, const char *msg_format, va_list msg_args,
                        const char *hdr_format, va_list hdr_args)
{
    static unsigned int warned;

    if (inSignalContext) {
        if (warned < 3) {
            BUG_WARN_MSG(inSignalContext,
                         "Warning: attempting to log data in a signal unsafe manner while in "
                         "signal context.\nPlease update to check inSignalContext and/or use "
                         "LogMessageVerbSigSafe().\nThe offending header and log message formats "
                         "are:\n%s %s\n",
                         hdr_format, msg_format);
            warned++;
            if (warned == 3)
                LogMessageVerbSigSafe(X_WARNING, -1,
                                      "Warned %u times about sigsafe logging. Will be quiet now.\n",
                                      warned);
        }
    }

    if (!verbosityPasses(type, verb))
        return;

    char buf[kLineSize];
    int len = 0;
    const char *marker = LogMessageTypeVerbString(type, verb);
    if (marker[0])
        len = Xscnprintf(buf, kLineSize, "%s ", marker);
    if (hdr_format && kLineSize - len > 1)
        len += Xvscnprintf(buf + len, kLineSize - len, hdr_format, hdr_args);
    if (msg_format && kLineSize - len > 1)
        len += Xvscnprintf(buf + len, kLineSize - len, msg_format, msg_args);
    finishLine(verb, buf, len);
}

void LogHdrMessageVerb(MessageType type, int verb, const char *msg_format, va_list msg_args,
                       const char *hdr_format, ...)
{
    va_list hdr_args;
    va_start(hdr_args, hdr_format);
    LogVHdrMessageVerb(type, verb, msg_format, msg_args, hdr_format, hdr_args);
    va_end(hdr_args);
}

void LogHdrMessage(MessageType type, const char *msg_format, va_list msg_args,
                   const char *hdr_format, ...)
{
    va_list hdr_args;
    va_start(hdr_args, hdr_format);
    LogVHdrMessageVerb(type, 1, msg_format, msg_args, hdr_format, hdr_args);
    va_end(hdr_args);
}

void LogPrintMarkers(void)
{
    LogWrite(0, "Markers: ");
    LogMessageVerb(X_PROBED, 0, "probed, ");
    LogMessageVerb(X_CONFIG, 0, "from config file, ");
    LogMessageVerb(X_DEFAULT, 0, "default setting,\n\t");
    LogMessageVerb(X_CMDLINE, 0, "from command line, ");
    LogMessageVerb(X_NOTICE, 0, "notice, ");
    LogMessageVerb(X_INFO, 0, "informational,\n\t");
    LogMessageVerb(X_WARNING, 0, "warning, ");
    LogMessageVerb(X_ERROR, 0, "error, ");
    LogMessageVerb(X_NOT_IMPLEMENTED, 0, "not implemented, ");
    LogMessageVerb(X_UNKNOWN, 0, "unknown.\n");
}

void VErrorF(const char *f, va_list args) { LogVWrite(-1, f, args); }

void ErrorF(const char *f, ...)
{
    va_list args;
    va_start(args, f);
    VErrorF(f, args);
    va_end(args);
}

// ---- signal-safe formatting and logging ------------------------------------

namespace {

// Reads the length modifiers at format; returns how many characters they
// take, or 0 (modifiers dropped) when "h" and "l" are mixed.
int parse_length_modifier(const char *format, size_t len, int *out_modifier)
{
    int length_modifier = 0;
    size_t idx = 0;
    *out_modifier = 0;
    for (; idx < len; idx++) {
        switch (format[idx]) {
        case 'l':
            BUG_RETURN_VAL(length_modifier & LMOD_SHORT, 0);
            if (length_modifier & LMOD_LONG)
                length_modifier |= LMOD_LONGLONG;
            else
                length_modifier |= LMOD_LONG;
            break;
        case 'h':
            // The condition's text is quoted in the report: keep it as written.
            // clang-format off
            BUG_RETURN_VAL(length_modifier & (LMOD_LONG|LMOD_LONGLONG), 0);
            // clang-format on
            length_modifier |= LMOD_SHORT;
            break;
        case 'z':
            length_modifier |= LMOD_SIZET;
            break;
        default:
            *out_modifier = length_modifier;
            return int(idx);
        }
    }
    *out_modifier = length_modifier;
    return int(idx);
}

}  // namespace

int pnprintf(char *string, int size, const char *f, va_list args)
{
    if (size <= 0)
        return 0;
    const int limit = size - 1;
    const size_t f_len = strlen(f);
    int s_idx = 0;
    char number[21];

    auto put = [&](char c) {
        if (s_idx < limit)
            string[s_idx++] = c;
    };
    auto puts_ = [&](const char *s) {
        for (; *s && s_idx < limit; s++)
            string[s_idx++] = *s;
    };

    for (size_t f_idx = 0; f_idx < f_len && s_idx < limit; f_idx++) {
        if (f[f_idx] != '%') {
            string[s_idx++] = f[f_idx];
            continue;
        }
        f_idx++;
        // Field width and precision are accepted and ignored.
        while (f_idx < f_len && ((f[f_idx] >= '0' && f[f_idx] <= '9') || f[f_idx] == '.'))
            f_idx++;
        int length_modifier = 0;
        f_idx += size_t(parse_length_modifier(f + f_idx, f_len - f_idx, &length_modifier));
        if (f_idx >= f_len)
            break;  // a lone "%" at the end ends the output
        const bool wide = (length_modifier & (LMOD_LONG | LMOD_LONGLONG | LMOD_SIZET)) != 0;

        switch (f[f_idx]) {
        case 's': {
            const char *s = va_arg(args, const char *);
            puts_(s ? s : "(null)");
            break;
        }
        case 'd':
        case 'i':
            if (wide)
                FormatInt64(va_arg(args, int64_t), number);
            else
                FormatInt64(va_arg(args, int), number);
            puts_(number);
            break;
        case 'u':
            if (wide)
                FormatUInt64(va_arg(args, uint64_t), number);
            else
                FormatUInt64(va_arg(args, unsigned int), number);
            puts_(number);
            break;
        case 'x':
            if (wide)
                FormatUInt64Hex(va_arg(args, uint64_t), number);
            else
                FormatUInt64Hex(va_arg(args, unsigned int), number);
            puts_(number);
            break;
        case 'p':
            puts_("0x");
            FormatUInt64Hex(uint64_t(uintptr_t(va_arg(args, void *))), number);
            puts_(number);
            break;
        case 'f':
            FormatDouble(va_arg(args, double), number);
            puts_(number);
            break;
        case 'c':
            put(char(va_arg(args, int)));
            break;
        case '%':
            put('%');
            break;
        default:
            BUG_WARN_MSG(f[f_idx], "Unsupported printf directive '%c'\n", f[f_idx]);
            (void)va_arg(args, void *);
            put('%');
            put(f[f_idx]);
            break;
        }
    }
    string[s_idx] = '\0';
    return s_idx;
}

void LogVMessageVerbSigSafe(MessageType type, int verb, const char *format, va_list args)
{
    if (!verbosityPasses(type, verb))
        return;

    const char *marker = LogMessageTypeVerbString(type, verb);
    if (marker[0]) {
        LogSWrite(verb, marker, strlen(marker), false);
        LogSWrite(verb, " ", 1, false);
    }
    char buf[kLineSize];
    int len = pnprintf(buf, kLineSize, format, args);
    finishLine(verb, buf, len);
}

void LogMessageVerbSigSafe(MessageType type, int verb, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    LogVMessageVerbSigSafe(type, verb, format, ap);
    va_end(ap);
}

void VErrorFSigSafe(const char *f, va_list args) { LogVMessageVerbSigSafe(X_ERROR, -1, f, args); }

void ErrorFSigSafe(const char *f, ...)
{
    va_list args;
    va_start(args, f);
    VErrorFSigSafe(f, args);
    va_end(args);
}

void WarnBrokenInvariant(const char *cond, const char *file, unsigned line, const char *func,
                         const char *msg, ...)
{
    ErrorFSigSafe("BUG: triggered 'if (%s)'\n", cond);
    ErrorFSigSafe("BUG: %s:%u in %s()\n", file, line, func);
    if (msg) {
        va_list args;
        va_start(args, msg);
        VErrorFSigSafe(msg, args);
        va_end(args);
    }
    corvid_backtrace();
}

void corvid_backtrace(void)
{
    void *array[64];
    int size = backtrace(array, 64);

    ErrorFSigSafe("\n");
    ErrorFSigSafe("Backtrace:\n");
    for (int i = 0; i < size; i++) {
        Dl_info info;
        if (dladdr(array[i], &info)) {
            const char *mod_name = info.dli_fname;
            if (!mod_name || !*mod_name)
                mod_name = "(vdso)";
            if (info.dli_sname)
                ErrorFSigSafe("%u: %s (%s+0x%x) [%p]\n", unsigned(i), mod_name, info.dli_sname,
                              unsigned(uintptr_t(array[i]) - uintptr_t(info.dli_saddr)), array[i]);
            else
                ErrorFSigSafe("%u: %s (%p+0x%x) [%p]\n", unsigned(i), mod_name, info.dli_fbase,
                              unsigned(uintptr_t(array[i]) - uintptr_t(info.dli_fbase)), array[i]);
        } else {
            ErrorFSigSafe("%u: ?? [%p]\n", unsigned(i), array[i]);
        }
    }
    ErrorFSigSafe("\n");
}

// ---- fatal errors ------------------------------------------------------------

void AbortServer(void)
{
    CloseWellKnownConnections();
    OsCleanup(TRUE);
    AbortDevices();
    AbortDDX(EXIT_ERR_ABORT);
    fflush(stderr);
    if (CoreDump)
        OsAbort();
    exit(1);
}

void FatalError(const char *f, ...)
{
    static bool beenhere = false;
    va_list args;

    if (beenhere)
        ErrorFSigSafe("\nFatalError re-entered, aborting\n");
    else
        ErrorFSigSafe("\nFatal server error:\n");

    va_start(args, f);
    VErrorFSigSafe(f, args);
    va_end(args);
    ErrorFSigSafe("\n");

    if (beenhere)
        OsAbort();
    // Marked under way before the device layer's hook, so that a fatal
    // error raised inside the hook aborts instead of running the tear-down
    // a second time.
    beenhere = true;
    va_start(args, f);
    OsVendorFatalError(f, args);
    va_end(args);
    AbortServer();
}

// ---- audit lines ---------------------------------------------------------------

namespace {

OsTimerPtr auditTimer = nullptr;
char oldbuf[1024];
int oldlen = -1;
int nrepeat = 0;
constexpr CARD32 kAuditRepeatMillis = 120000;

// "AUDIT: <date>: <pid>: ", or null when it cannot be allocated.
char *AuditPrefix(void)
{
    time_t tm;
    char timebuf[32];
    time(&tm);
    if (!ctime_r(&tm, timebuf))
        timebuf[0] = '\0';
    size_t len = strlen(timebuf);
    if (len > 0 && timebuf[len - 1] == '\n')
        timebuf[len - 1] = '\0';
    char *prefix = nullptr;
    if (Xasprintf(&prefix, "AUDIT: %s: %ld: ", timebuf, long(getpid())) == -1)
        return nullptr;
    return prefix;
}

CARD32 AuditFlush(OsTimerPtr, CARD32, void *)
{
    if (nrepeat > 0) {
        char *prefix = AuditPrefix();
        ErrorF("%slast message repeated %d times\n", prefix ? prefix : "", nrepeat);
        nrepeat = 0;
        free(prefix);
        return kAuditRepeatMillis;
    }
    // No repeats: forget the last message so that the next one is written
    // even when it is the same.
    oldlen = -1;
    return 0;
}

}  // namespace

void VAuditF(const char *f, va_list args)
{
    char *prefix = AuditPrefix();
    char buf[1024];
    int len = Xvscnprintf(buf, sizeof buf, f, args);

    if (len != oldlen || strcmp(buf, oldbuf)) {
        // Print a pending repeat count before the new line.
        if (auditTimer)
            TimerForce(auditTimer);
        ErrorF("%s%s", prefix ? prefix : "", buf);
        memcpy(oldbuf, buf, size_t(len) + 1);
        oldlen = len;
        nrepeat = 0;
        auditTimer = TimerSet(auditTimer, 0, kAuditRepeatMillis, AuditFlush, nullptr);
    } else {
        nrepeat++;
    }
    free(prefix);
}

void AuditF(const char *f, ...)
{
    va_list args;
    va_start(args, f);
    VAuditF(f, args);
    va_end(args);
}

void FreeAuditTimer(void)
{
    if (auditTimer) {
        TimerForce(auditTimer);
        TimerFree(auditTimer);
        auditTimer = nullptr;
    }
}

// ---- formatted allocation ---------------------------------------------------------

int Xvasprintf(char **ret, const char *format, va_list va)
{
    int size = vasprintf(ret, format, va);
    if (size < 0 || !*ret) {
        *ret = nullptr;
        return -1;
    }
    return size;
}

int Xasprintf(char **ret, const char *format, ...)
{
    va_list va;
    va_start(va, format);
    int size = Xvasprintf(ret, format, va);
    va_end(va);
    return size;
}

int XNFvasprintf(char **ret, const char *format, va_list va)
{
    int size = Xvasprintf(ret, format, va);
    if (size < 0 || !*ret)
        FatalError("XNFvasprintf failed: %s", strerror(errno));
    return size;
}

int XNFasprintf(char **ret, const char *format, ...)
{
    va_list va;
    va_start(va, format);
    int size = XNFvasprintf(ret, format, va);
    va_end(va);
    return size;
}

char *Xvprintf(const char *format, va_list va)
{
    char *ret = nullptr;
    if (Xvasprintf(&ret, format, va) < 0)
        return nullptr;
    return ret;
}

char *Xprintf(const char *format, ...)
{
    va_list va;
    va_start(va, format);
    char *ret = Xvprintf(format, va);
    va_end(va);
    return ret;
}

char *XNFvprintf(const char *format, va_list va)
{
    char *ret = nullptr;
    XNFvasprintf(&ret, format, va);
    return ret;
}

char *XNFprintf(const char *format, ...)
{
    va_list va;
    va_start(va, format);
    char *ret = XNFvprintf(format, va);
    va_end(va);
    return ret;
}

int Xvscnprintf(char *s, int n, const char *format, va_list va)
{
    if (n < 1)
        return 0;
    int x = vsnprintf(s, size_t(n), format, va);
    if (x < 0) {
        s[0] = '\0';
        return 0;
    }
    return x < n ? x : n - 1;
}

int Xscnprintf(char *s, int n, const char *format, ...)
{
    va_list va;
    va_start(va, format);
    int x = Xvscnprintf(s, n, format, va);
    va_end(va);
    return x;
}
