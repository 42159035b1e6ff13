// The built-in extension table and the switches that turn its extensions
// off (set by -extension/+extension and a few other options before the
// first generation).
#pragma once

#include "misc.h"

typedef void (*InitExtension)(void);

// One entry of the built-in table; an extension runs unless its flag is set.
typedef struct {
    InitExtension initFunc;
    const char *name;
    Bool *disablePtr;  // null: cannot be switched off
} ExtensionModule;

extern Bool noGEExtension;
extern Bool noCompositeExtension;
extern Bool noDamageExtension;
extern Bool noDbeExtension;
extern Bool noDPMSExtension;
extern Bool noGlxExtension;
extern Bool noScreenSaverExtension;
extern Bool noMITShmExtension;
extern Bool noRRExtension;
extern Bool noRenderExtension;
extern Bool noSecurityExtension;
extern Bool noResExtension;
extern Bool noXFixesExtension;
extern Bool noSELinuxExtension;
extern Bool noXvExtension;
// noPanoramiXExtension and noTestExtensions: opaque.h.
