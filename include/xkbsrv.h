// Keyboard extension interface shared across layers.
#pragma once

#include "misc.h"

// ---- command-line options (xkb/xkbopts.cpp) ----------------------------------

// Defaults chosen on the command line, applied when keyboards are set up.
extern int XkbWantAccessX;            // +accessx / -accessx
extern CARD16 XkbDfltAccessXTimeout;  // seconds
extern CARD32 XkbDfltAccessXTimeoutMask;
extern CARD32 XkbDfltAccessXFeedback;
extern CARD16 XkbDfltAccessXOptions;
extern int XkbDfltRepeatDelay;        // ms, -ardelay
extern int XkbDfltRepeatInterval;     // ms, -arinterval
extern const char *XkbBaseDirectory;  // -xkbdir
extern const char *XkbBinDirectory;

// Number of words taken at argv[i]: 0 when not a keyboard option, -1 when
// the option is malformed (the caller prints the usage text).
int XkbProcessArguments(int argc, char **argv, int i);
void XkbUseMsg(void);
