// Definitions and defaults of the server-wide settings that the command
// line chooses (declared in opaque.h and input.h).
#include "opaque.h"
#include "input.h"

const char *defaultTextFont = "fixed";
const char *defaultCursorFont = "cursor";
const char *defaultFontPath =
    "/usr/share/fonts/X11/misc,/usr/share/fonts/X11/cyrillic,"
    "/usr/share/fonts/X11/100dpi/:unscaled,/usr/share/fonts/X11/75dpi/:unscaled,"
    "/usr/share/fonts/X11/Type1,/usr/share/fonts/X11/100dpi,"
    "/usr/share/fonts/X11/75dpi,built-ins";

CARD32 defaultScreenSaverTime = 10 * 60 * 1000;
CARD32 defaultScreenSaverInterval = 10 * 60 * 1000;
int defaultScreenSaverBlanking = PreferBlanking;
int defaultScreenSaverAllowExposures = AllowExposures;

int dispatchExceptionAtReset = 1;  // reset

const char *display = "0";
int displayfd = -1;
Bool nolock = FALSE;
Bool PartialNetwork = TRUE;
int TimeOutValue = 60 * 1000;
Bool RunFromSigStopParent = FALSE;
Bool defeatAccessControl = FALSE;

unsigned long maxBigRequestSize = (4 * 1048576UL) - 1;

int limitDataSpace = -1;
int limitNoFile = -1;
int limitStackSpace = -1;
Bool CoreDump = FALSE;
int auditTrailLevel = 1;

int monitorResolution = 0;
int defaultColorVisualClass = -1;
Bool party_like_its_1989 = FALSE;
Bool whiteRoot = FALSE;
Bool bgNoneRoot = FALSE;
Bool EnableCursor = TRUE;
Bool enableBackingStore = FALSE;
Bool disableBackingStore = FALSE;
int defaultBackingStore = NotUseful;
Bool DPMSDisabledSwitch = FALSE;
const char *SeatId = nullptr;

Bool noPanoramiXExtension = TRUE;
Bool PanoramiXExtensionDisabledHack = FALSE;
Bool noTestExtensions = FALSE;

// Keycodes 8 to 135 repeat by default (bytes 1 to 16 of the bitmap).
KeybdCtrl defaultKeyboardControl = {0,
                                    50,
                                    400,
                                    100,
                                    TRUE,
                                    {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
                                    0,
                                    0};

PtrCtrl defaultPointerControl = {2, 1, 4, 0};
