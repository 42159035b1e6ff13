// Server-wide settings chosen on the command line. Each lives in
// dix/globals.cpp with its default; the option parser (os/cmdline.cpp)
// changes them once before the first generation and the rest of the server
// only reads them.
#pragma once

#include "misc.h"

// Fonts.
extern const char *defaultTextFont;    // -fn, "fixed"
extern const char *defaultCursorFont;  // -fc, "cursor"
extern const char *defaultFontPath;    // -fp, the built-in path list

// Screen saver defaults, copied into the live settings every generation.
extern CARD32 defaultScreenSaverTime;         // -s, ms, 600000
extern CARD32 defaultScreenSaverInterval;     // -p, ms, 600000
extern int defaultScreenSaverBlanking;        // v / -v, PreferBlanking (1)
extern int defaultScreenSaverAllowExposures;  // AllowExposures (1)

// What the departure of the last client does: 0 nothing, 1 reset,
// 2 terminate (-noreset, -reset, -terminate).
extern int dispatchExceptionAtReset;

// Display and connections.
extern const char *display;        // display number as text, "0" unless given
extern int displayfd;              // -displayfd descriptor, -1 when not given
extern Bool nolock;                // -nolock (root only) or -displayfd
extern Bool PartialNetwork;        // accept a partly created set of listeners
extern int TimeOutValue;           // -to, ms an unauthorized connection may live
extern Bool RunFromSigStopParent;  // -sigstop
extern Bool defeatAccessControl;   // -ac

// Largest request, in 4-byte units, from a client using big requests.
extern unsigned long maxBigRequestSize;  // -maxbigreqsize, 4194303

// Process limits (-ld, -lf, -ls); -1 leaves the limit alone.
extern int limitDataSpace;
extern int limitNoFile;
extern int limitStackSpace;
extern Bool CoreDump;        // -core
extern int auditTrailLevel;  // -audit, 1

// Screens, root windows and cursors.
extern int monitorResolution;        // -dpi, 0 when not given
extern int defaultColorVisualClass;  // -cc, -1 when not given
extern Bool party_like_its_1989;     // -retro
extern Bool whiteRoot;               // -wr
extern Bool bgNoneRoot;              // -background none
extern Bool EnableCursor;            // cleared by -nocursor
extern Bool enableBackingStore;      // +bs
extern Bool disableBackingStore;     // -bs
extern int defaultBackingStore;      // -wm: WhenMapped; NotUseful otherwise
extern Bool DPMSDisabledSwitch;      // -dpms
extern const char *SeatId;           // -seat, none by default

// Extensions.
extern Bool noPanoramiXExtension;            // TRUE unless +xinerama
extern Bool PanoramiXExtensionDisabledHack;  // -disablexineramaextension
extern Bool noTestExtensions;                // -tst
