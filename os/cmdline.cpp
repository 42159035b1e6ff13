// The command line: the display name and the core options, the order in
// which the device layer's, the keyboard's and the XDMCP parsers are asked,
// the usage text, the vetting of a set-user-id server's arguments and
// environment, and the authorization data handed to font servers.
#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cmdline.h"
#include "dix.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "xkbsrv.h"
#include "xstrans.h"

// The font library's parser of the glyph-caching modes ("none", "all",
// "16"); its header does not compile as C++ without the font records.
extern "C" int xfont2_parse_glyph_caching_mode(char *str);

namespace {

// The words of the command line and the position being parsed.
struct Args {
    int argc;
    char **argv;
    int i;
};

// Reads a number as atoi does: decimal, and junk reads as 0.
int number(const char *text) { return static_cast<int>(strtol(text, nullptr, 10)); }

// Steps to the option's value and returns it; when the option stands last,
// prints the usage text and returns null (parsing then ends).
const char *value(Args &a)
{
    if (++a.i < a.argc)
        return a.argv[a.i];
    UseMsg();
    return nullptr;
}

int saturate(long long v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// A limit given in kilobytes (positive values) as bytes; kept within an int.
int kilobytes(int n) { return n > 0 ? saturate(static_cast<long long>(n) * 1024) : n; }

// Minutes as milliseconds. A count too large for 32 bits gives the largest
// time rather than a wrapped, shorter one.
CARD32 minutes(int n)
{
    long long ms = static_cast<long long>(n) * 60000;
    if (ms > static_cast<long long>(UINT32_MAX))
        return UINT32_MAX;
    return static_cast<CARD32>(ms);
}

struct CoreOption {
    const char *name;  // the whole word, compared exactly
    void (*handle)(Args &a);
};

// Core options up to -help; the keyboard options are tried next.
const CoreOption kCoreOptionsFirst[] = {
    {"-a",
     [](Args &a) {
         if (auto v = value(a))
             defaultPointerControl.num = number(v);
     }},
    {"-ac", [](Args &) { defeatAccessControl = TRUE; }},
    {"-audit",
     [](Args &a) {
         if (auto v = value(a))
             auditTrailLevel = number(v);
     }},
    {"-auth",
     [](Args &a) {
         if (auto v = value(a))
             InitAuthorization(v);
     }},
    {"-br", [](Args &) {}},  // a black root is the default
    {"+bs", [](Args &) { enableBackingStore = TRUE; }},
    {"-bs", [](Args &) { disableBackingStore = TRUE; }},
    {"c",
     [](Args &a) {
         if (auto v = value(a))
             defaultKeyboardControl.click = number(v);
     }},
    {"-c", [](Args &) { defaultKeyboardControl.click = 0; }},
    {"-cc",
     [](Args &a) {
         if (auto v = value(a))
             defaultColorVisualClass = number(v);
     }},
    {"-core",
     [](Args &) {
         struct rlimit core_limit;
         if (getrlimit(RLIMIT_CORE, &core_limit) == 0) {
             core_limit.rlim_cur = core_limit.rlim_max;
             setrlimit(RLIMIT_CORE, &core_limit);
         }
         CoreDump = TRUE;
     }},
    {"-nocursor", [](Args &) { EnableCursor = FALSE; }},
    {"-dpi",
     [](Args &a) {
         if (auto v = value(a))
             monitorResolution = number(v);
     }},
    {"-displayfd",
     [](Args &a) {
         if (auto v = value(a)) {
             displayfd = number(v);
             display = nullptr;  // the listeners choose the display
             nolock = TRUE;
         }
     }},
    {"dpms", [](Args &) {}},
    {"-dpms", [](Args &) { DPMSDisabledSwitch = TRUE; }},
    {"-deferglyphs",
     [](Args &a) {
         if (a.i + 1 >= a.argc || !xfont2_parse_glyph_caching_mode(a.argv[++a.i]))
             UseMsg();
     }},
    {"-f",
     [](Args &a) {
         if (auto v = value(a))
             defaultKeyboardControl.bell = number(v);
     }},
    {"-fc",
     [](Args &a) {
         if (auto v = value(a))
             defaultCursorFont = v;
     }},
    {"-fn",
     [](Args &a) {
         if (auto v = value(a))
             defaultTextFont = v;
     }},
    {"-fp",
     [](Args &a) {
         if (auto v = value(a))
             defaultFontPath = v;
     }},
    {"-help",
     [](Args &) {
         UseMsg();
         exit(0);
     }},
};

// Core options from -ld to -I; words beginning with "tty" and the XDMCP
// options are tried next.
const CoreOption kCoreOptionsSecond[] = {
    {"-ld",
     [](Args &a) {
         if (auto v = value(a))
             limitDataSpace = kilobytes(number(v));
     }},
    {"-lf",
     [](Args &a) {
         if (auto v = value(a))
             limitNoFile = number(v);
     }},
    {"-ls",
     [](Args &a) {
         if (auto v = value(a))
             limitStackSpace = kilobytes(number(v));
     }},
    {"-nolock",
     [](Args &) {
         if (getuid() != 0)
             ErrorF("Warning: the -nolock option can only be used by root\n");
         else
             nolock = TRUE;
     }},
    {"-nolisten",
     [](Args &a) {
         if (auto v = value(a)) {
             if (_XSERVTransNoListen(v))
                 ErrorF("Failed to disable listen for %s transport", v);
         }
     }},
    {"-noreset", [](Args &) { dispatchExceptionAtReset = 0; }},
    {"-reset", [](Args &) { dispatchExceptionAtReset = EXCEPTION_RESET; }},
    {"-p",
     [](Args &a) {
         if (auto v = value(a))
             defaultScreenSaverInterval = minutes(number(v));
     }},
    {"-pogo", [](Args &) { dispatchException = EXCEPTION_TERMINATE; }},
    {"-pn", [](Args &) { PartialNetwork = TRUE; }},
    {"-nopn", [](Args &) { PartialNetwork = FALSE; }},
    {"r", [](Args &) { defaultKeyboardControl.autoRepeat = TRUE; }},
    {"-r", [](Args &) { defaultKeyboardControl.autoRepeat = FALSE; }},
    {"-retro", [](Args &) { party_like_its_1989 = TRUE; }},
    {"-s",
     [](Args &a) {
         if (auto v = value(a))
             defaultScreenSaverTime = minutes(number(v));
     }},
    {"-seat",
     [](Args &a) {
         if (auto v = value(a))
             SeatId = v;
     }},
    {"-t",
     [](Args &a) {
         if (auto v = value(a))
             defaultPointerControl.threshold = number(v);
     }},
    {"-terminate", [](Args &) { dispatchExceptionAtReset = EXCEPTION_TERMINATE; }},
    {"-to",
     [](Args &a) {
         if (auto v = value(a))
             TimeOutValue = saturate(number(v) * 1000LL);
     }},
    {"-tst", [](Args &) { noTestExtensions = TRUE; }},
    {"v", [](Args &) { defaultScreenSaverBlanking = PreferBlanking; }},
    {"-v", [](Args &) { defaultScreenSaverBlanking = DontPreferBlanking; }},
    {"-wm", [](Args &) { defaultBackingStore = WhenMapped; }},
    {"-wr", [](Args &) { whiteRoot = TRUE; }},
    {"-background",
     [](Args &a) {
         // Without a value nothing happens.
         if (++a.i < a.argc) {
             if (strcmp(a.argv[a.i], "none") == 0)
                 bgNoneRoot = TRUE;
             else
                 UseMsg();
         }
     }},
    {"-maxbigreqsize",
     [](Args &a) {
         if (auto v = value(a)) {
             int megabytes = number(v);
             if (megabytes < 1 || megabytes > 127)
                 UseMsg();
             else
                 maxBigRequestSize = static_cast<unsigned long>(megabytes) * 1048576UL - 1;
         }
     }},
    {"+xinerama", [](Args &) { noPanoramiXExtension = FALSE; }},
    {"-xinerama", [](Args &) { noPanoramiXExtension = TRUE; }},
    {"-disablexineramaextension", [](Args &) { PanoramiXExtensionDisabledHack = TRUE; }},
    {"-I", [](Args &a) { a.i = a.argc; }},  // every remaining word is ignored
};

void toggleExtension(Args &a, Bool enable)
{
    if (auto v = value(a)) {
        if (!EnableDisableExtension(v, enable))
            EnableDisableExtensionError(v, enable);
    }
}

// Core options tried after the XDMCP options.
const CoreOption kCoreOptionsLast[] = {
    {"-dumbSched", [](Args &) { SmartScheduleDisable = TRUE; }},
    {"-schedInterval",
     [](Args &a) {
         if (auto v = value(a)) {
             // A turn of 0 ms or less would end before its first request.
             int ms = number(v);
             if (ms <= 0) {
                 UseMsg();
             } else {
                 SmartScheduleInterval = ms;
                 SmartScheduleSlice = SmartScheduleInterval;
             }
         }
     }},
    {"-schedMax",
     [](Args &a) {
         if (auto v = value(a))
             SmartScheduleMaxSlice = number(v);
     }},
    {"-sigstop", [](Args &) { RunFromSigStopParent = TRUE; }},
    {"+extension", [](Args &a) { toggleExtension(a, TRUE); }},
    {"-extension", [](Args &a) { toggleExtension(a, FALSE); }},
};

template <size_t N>
bool runCoreOption(const CoreOption (&table)[N], Args &a)
{
    for (const CoreOption &option : table) {
        if (strcmp(a.argv[a.i], option.name) == 0) {
            option.handle(a);
            return true;
        }
    }
    return false;
}

// A display name is digits with at most one ".", followed by one or two
// digits, whose value fits in a positive int.
bool VerifyDisplayName(const char *d)
{
    if (d[0] == '\0' || d[0] == '-' || d[0] == '.' || strchr(d, '/') != nullptr)
        return false;
    const char *dot = nullptr;
    for (const char *p = d; *p; p++) {
        if (*p == '.') {
            if (dot != nullptr)
                return false;
            dot = p;
        } else if (*p < '0' || *p > '9') {
            return false;
        }
    }
    if (dot != nullptr) {
        size_t screenDigits = strlen(dot + 1);
        if (screenDigits < 1 || screenDigits > 2)
            return false;
    }
    errno = 0;
    long n = strtol(d, nullptr, 10);
    return errno != ERANGE && n <= INT_MAX;
}

bool unprintable(const char *word)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(word); *p; p++) {
        unsigned char c = *p & 0x7f;
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

[[noreturn]] void unsafeArgument(int index, const char *what)
{
    ErrorF("Command line argument number %d %s\n", index, what);
    FatalError("X server aborted because of unsafe environment\n");
}

}  // namespace

void ProcessCommandLine(int argc, char *argv[])
{
    defaultKeyboardControl.autoRepeat = TRUE;
    PartialNetwork = TRUE;

    Args a{argc, argv, 1};
    for (; a.i < argc; a.i++) {
        char *word = argv[a.i];
        int skip = ddxProcessArgument(argc, argv, a.i);
        if (skip > 0) {
            a.i += skip - 1;
            continue;
        }
        if (word[0] == ':') {
            display = word + 1;
            if (!VerifyDisplayName(display)) {
                ErrorF("Bad display name: %s\n", display);
                UseMsg();
                FatalError("Bad display name, exiting: %s\n", display);
            }
            continue;
        }
        if (runCoreOption(kCoreOptionsFirst, a))
            continue;
        if ((skip = XkbProcessArguments(argc, argv, a.i)) != 0) {
            if (skip > 0)
                a.i += skip - 1;
            else
                UseMsg();
            continue;
        }
        if (runCoreOption(kCoreOptionsSecond, a))
            continue;
        if (strncmp(word, "tty", 3) == 0)
            continue;  // the terminal init started us on; nothing to do
        if ((skip = XdmcpOptions(argc, argv, a.i)) != a.i) {
            a.i = skip - 1;
            continue;
        }
        if (runCoreOption(kCoreOptionsLast, a))
            continue;
        ErrorF("Unrecognized option: %s\n", word);
        UseMsg();
        FatalError("Unrecognized option: %s\n", word);
    }
}

void UseMsg(void)
{
    static const char *const lines[] = {
        "use: X [:<display>] [option]\n",
        "-a #                   default pointer acceleration (factor)\n",
        "-ac                    disable access control restrictions\n",
        "-audit int             set audit trail level\n",
        "-auth file             select authorization file\n",
        "-br                    create root window with black background\n",
        "+bs                    enable any backing store support\n",
        "-bs                    disable any backing store support\n",
        "-c                     turns off key-click\n",
        "c #                    key-click volume (0-100)\n",
        "-cc int                default color visual class\n",
        "-nocursor              disable the cursor\n",
        "-core                  generate core dump on fatal error\n",
        "-dpi int               screen resolution in dots per inch\n",
        "-dpms                  disables VESA DPMS monitor control\n",
        "-deferglyphs [none|all|16] defer loading of [no|all|16-bit] glyphs\n",
        "-f #                   bell base (0-100)\n",
        "-fc string             cursor font\n",
        "-fn string             default font name\n",
        "-fp string             default font path\n",
        "-help                  prints message with these options\n",
        "-I                     ignore all remaining arguments\n",
        "-ld int                limit data space to N Kb\n",
        "-lf int                limit number of open files to N\n",
        "-ls int                limit stack space to N Kb\n",
        "-nolock                disable the locking mechanism\n",
        "-nolisten string       don't listen on protocol\n",
        "-noreset               don't reset after last client exists\n",
        "-background [none]     create root window with no background\n",
        "-reset                 reset after last client exists\n",
        "-p #                   screen-saver pattern duration (minutes)\n",
        "-pn                    accept failure to listen on all ports\n",
        "-nopn                  reject failure to listen on all ports\n",
        "-r                     turns off auto-repeat\n",
        "r                      turns on auto-repeat \n",
        "-render [default|mono|gray|color] set render color alloc policy\n",
        "-retro                 start with classic stipple and cursor\n",
        "-s #                   screen-saver timeout (minutes)\n",
        "-seat string           seat to run on\n",
        "-t #                   default pointer threshold (pixels/t)\n",
        "-terminate             terminate at server reset\n",
        "-to #                  connection time out\n",
        "-tst                   disable testing extensions\n",
        "ttyxx                  server started from init on /dev/ttyxx\n",
        "v                      video blanking for screen-saver\n",
        "-v                     screen-saver without video blanking\n",
        "-wm                    WhenMapped default backing-store\n",
        "-wr                    create root window with white background\n",
        "-maxbigreqsize         set maximal bigrequest size \n",
        "+xinerama              Enable XINERAMA extension\n",
        "-xinerama              Disable XINERAMA extension\n",
        "-dumbSched             Disable smart scheduling, enable old behavior\n",
        "-schedInterval int     Set scheduler interval in msec\n",
        "-sigstop               Enable SIGSTOP based startup\n",
        "+extension name        Enable extension\n",
        "-extension name        Disable extension\n",
    };
    for (const char *line : lines)
        ErrorF("%s", line);
    XdmcpUseMsg();
    XkbUseMsg();
    ddxUseMsg();
}

void CheckUserParameters(int argc, char **argv, char **envp)
{
    if (geteuid() == 0 && getuid() != 0)
        VetSetuidParameters(argc, argv, envp);
}

void VetSetuidParameters(int argc, char **argv, char **envp)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-fp") == 0) {
            // A font path may be long; only its characters are checked.
            if (++i >= argc)
                break;
            if (unprintable(argv[i]))
                unsafeArgument(i, "contains unprintable characters");
            continue;
        }
        if (strlen(argv[i]) > 128)
            unsafeArgument(i, "is too long");
        if (unprintable(argv[i]))
            unsafeArgument(i, "contains unprintable characters");
    }

    if (envp == nullptr)
        return;
    for (char **entry = envp; *entry != nullptr;) {
        if (strncmp(*entry, "LD", 2) == 0 || strlen(*entry) > 256) {
            // Shift the later entries (and the terminator) down; the entry
            // that moves here is checked in turn.
            for (char **p = entry; *p != nullptr; p++)
                p[0] = p[1];
        } else {
            entry++;
        }
    }
}

void CheckUserAuthorization(void) {}

int set_font_authorizations(char **authorizations, int *authlen, void *)
{
    static const char kName[] = "hp-hostname-1";
    static char *result = nullptr;
    static int resultLength = 0;

    if (result == nullptr) {
        char hostname[1024 + 1];
        if (gethostname(hostname, 1024) != 0)
            hostname[0] = '\0';
        hostname[1024] = '\0';

        struct addrinfo hints;
        memset(&hints, 0, sizeof(hints));
        hints.ai_flags = AI_CANONNAME;
        struct addrinfo *ai = nullptr;
        const char *name = hostname;
        if (getaddrinfo(hostname, nullptr, &hints, &ai) == 0 && ai != nullptr &&
            ai->ai_canonname != nullptr)
            name = ai->ai_canonname;

        size_t nameLength = strnlen(name, 0xfffe) + 1;  // with its zero byte
        size_t total = 4 + sizeof(kName) + nameLength;
        char *p = static_cast<char *>(malloc(total));
        if (p != nullptr) {
            result = p;
            *p++ = static_cast<char>((sizeof(kName) >> 8) & 0xff);
            *p++ = static_cast<char>(sizeof(kName) & 0xff);
            *p++ = static_cast<char>((nameLength >> 8) & 0xff);
            *p++ = static_cast<char>(nameLength & 0xff);
            memcpy(p, kName, sizeof(kName));
            p += sizeof(kName);
            memcpy(p, name, nameLength - 1);
            p[nameLength - 1] = '\0';
            resultLength = static_cast<int>(total);
        }
        if (ai != nullptr)
            freeaddrinfo(ai);
    }
    *authorizations = result;
    *authlen = result != nullptr ? resultLength : 0;
    return TRUE;
}
