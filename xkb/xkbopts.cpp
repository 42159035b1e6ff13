// The keyboard extension's command-line options (-xkbdir, [+-]accessx,
// -ardelay, -arinterval), the defaults they set and their usage lines.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <X11/extensions/XKB.h>

#include "os.h"
#include "xkbsrv.h"

int XkbWantAccessX = 0;
CARD16 XkbDfltAccessXTimeout = 120;
CARD32 XkbDfltAccessXTimeoutMask = 0x1e;
CARD32 XkbDfltAccessXFeedback = XkbAccessXFeedbackMask;
CARD16 XkbDfltAccessXOptions = 0x0cef;
int XkbDfltRepeatDelay = 660;
int XkbDfltRepeatInterval = 40;
const char *XkbBaseDirectory = "/usr/share/X11/xkb";
const char *XkbBinDirectory = "/usr/bin";

namespace {

constexpr size_t kMaxPathLength = 4096;

// The word after i exists and starts with a decimal digit.
bool nextIsNumber(int argc, char **argv, int i)
{
    return i + 1 < argc && isdigit(static_cast<unsigned char>(argv[i + 1][0]));
}

// Sets *value from the word after i, or prints the usage text when there is
// none; the option and its value count as two words either way.
int takeRepeatValue(int argc, char **argv, int i, int *value)
{
    if (i + 1 < argc)
        *value = static_cast<int>(strtol(argv[i + 1], nullptr, 10));
    else
        UseMsg();
    return 2;
}

}  // namespace

int XkbProcessArguments(int argc, char **argv, int i)
{
    const char *word = argv[i];

    // "-xkbdir" is matched as a prefix.
    if (strncmp(word, "-xkbdir", 7) == 0) {
        if (i + 1 >= argc)
            return -1;
        if (getuid() != geteuid()) {
            LogMessage(X_WARNING, "-xkbdir is not available for setuid X servers\n");
            return -1;
        }
        if (strlen(argv[i + 1]) >= kMaxPathLength) {
            LogMessage(X_ERROR, "-xkbdir pathname too long\n");
            return -1;
        }
        XkbBaseDirectory = argv[i + 1];
        return 2;
    }

    if (strncmp(word, "-accessx", 8) == 0 || strncmp(word, "+accessx", 8) == 0) {
        if (word[0] == '-') {
            XkbWantAccessX = 0;
            return 1;
        }
        XkbWantAccessX = 1;
        // Up to four numbers follow, each only while the previous was taken:
        // timeout (decimal), timeout mask (hex), feedback flag, options (hex).
        int taken = 1;
        if (!nextIsNumber(argc, argv, i))
            return taken;
        XkbDfltAccessXTimeout = static_cast<CARD16>(strtol(argv[++i], nullptr, 10));
        taken++;
        if (!nextIsNumber(argc, argv, i))
            return taken;
        XkbDfltAccessXTimeoutMask = static_cast<CARD32>(strtoul(argv[++i], nullptr, 16));
        taken++;
        if (!nextIsNumber(argc, argv, i))
            return taken;
        XkbDfltAccessXFeedback = argv[++i][0] == '1' ? XkbAccessXFeedbackMask : 0;
        taken++;
        if (!nextIsNumber(argc, argv, i))
            return taken;
        XkbDfltAccessXOptions = static_cast<CARD16>(strtoul(argv[++i], nullptr, 16));
        taken++;
        return taken;
    }

    if (strcmp(word, "-ardelay") == 0 || strcmp(word, "-ar1") == 0)
        return takeRepeatValue(argc, argv, i, &XkbDfltRepeatDelay);
    if (strcmp(word, "-arinterval") == 0 || strcmp(word, "-ar2") == 0)
        return takeRepeatValue(argc, argv, i, &XkbDfltRepeatInterval);
    return 0;
}

void XkbUseMsg(void)
{
    ErrorF("[+-]accessx [ timeout [ timeout_mask [ feedback [ options_mask] ] ] ]\n");
    ErrorF("                       enable/disable accessx key sequences\n");
    ErrorF("-ardelay               set XKB autorepeat delay\n");
    ErrorF("-arinterval            set XKB autorepeat interval\n");
}
