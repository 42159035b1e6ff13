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

// The list of extensions that InitExtensions runs: the built-in table in its
// order, then what the device layer loads. Built once per process and kept
// across generations; always ends in a row whose name is null.
extern ExtensionModule *ExtensionModuleList;
extern int numExtensionModules;

// Appends a copy of e to the list (loading the built-in table first, so its
// rows always come before any other), announcing it on standard error.
void LoadExtension(const ExtensionModule *e, Bool builtin);
// InitExtensions and the +extension / -extension switches: dix.h.

// Init functions of the built-in extensions.
void GEExtensionInit(void);
void ShapeExtensionInit(void);
void ShmExtensionInit(void);
void XTestExtensionInit(void);
void BigReqExtensionInit(void);
void SyncExtensionInit(void);
void XCMiscExtensionInit(void);
void SecurityExtensionInit(void);
void XFixesExtensionInit(void);
void RenderExtensionInit(void);
void XkbExtensionInit(void);
void XInputExtensionInit(void);
void PanoramiXExtensionInit(void);
void RRExtensionInit(void);
void CompositeExtensionInit(void);
void DamageExtensionInit(void);
void ScreenSaverExtensionInit(void);
void DbeExtensionInit(void);
void RecordExtensionInit(void);
void DPMSExtensionInit(void);
void present_extension_init(void);
void dri3_extension_init(void);
void ResExtensionInit(void);
void XvExtensionInit(void);
void XvMCExtensionInit(void);
void SELinuxExtensionInit(void);
void GlxExtensionInit(void);
