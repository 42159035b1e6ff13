// The table of built-in extensions, run in order at every generation, and
// the run-time switches by which the command line turns extensions on and
// off.
#include <cstdlib>
#include <cstring>

#include "dix.h"
#include "extinit.h"
#include "opaque.h"
#include "os.h"

Bool noGEExtension = FALSE;
Bool noCompositeExtension = FALSE;
Bool noDamageExtension = FALSE;
Bool noDbeExtension = FALSE;
Bool noDPMSExtension = FALSE;
Bool noGlxExtension = FALSE;
Bool noScreenSaverExtension = FALSE;
Bool noMITShmExtension = FALSE;
Bool noRRExtension = FALSE;
Bool noRenderExtension = FALSE;
Bool noSecurityExtension = FALSE;
Bool noResExtension = FALSE;
Bool noXFixesExtension = FALSE;
Bool noSELinuxExtension = FALSE;
Bool noXvExtension = FALSE;

namespace {

// Extensions that the command line may name, in the order the usage lists
// them; XInputExtension and XKEYBOARD always run.
struct SwitchableExtension {
    const char *name;
    Bool *disablePtr;
};

const SwitchableExtension switchable[] = {
    {"Generic Events", &noGEExtension},
    {"Composite", &noCompositeExtension},
    {"DAMAGE", &noDamageExtension},
    {"DOUBLE-BUFFER", &noDbeExtension},
    {"DPMS", &noDPMSExtension},
    {"GLX", &noGlxExtension},
    {"MIT-SCREEN-SAVER", &noScreenSaverExtension},
    {"MIT-SHM", &noMITShmExtension},
    {"RANDR", &noRRExtension},
    {"RENDER", &noRenderExtension},
    {"SECURITY", &noSecurityExtension},
    {"X-Resource", &noResExtension},
    {"XFIXES", &noXFixesExtension},
    {"XINERAMA", &noPanoramiXExtension},
    {"XInputExtension", nullptr},
    {"XKEYBOARD", nullptr},
    {"SELinux", &noSELinuxExtension},
    {"XTEST", &noTestExtensions},
    {"XVideo", &noXvExtension},
};

// The built-in extensions in initialisation order. An extension gets its
// row, at its place in this order, once it is built, so that the server
// never lists an extension that does not answer. SELinux registers only on a
// host that runs SELinux.
const ExtensionModule staticExtensions[] = {
    {GEExtensionInit, "Generic Event Extension", &noGEExtension},
    {ShapeExtensionInit, "SHAPE", nullptr},
    {ShmExtensionInit, "MIT-SHM", &noMITShmExtension},
    {XInputExtensionInit, "XInputExtension", nullptr},
    {XTestExtensionInit, "XTEST", &noTestExtensions},
    {BigReqExtensionInit, "BIG-REQUESTS", nullptr},
    {SyncExtensionInit, "SYNC", nullptr},
    {XkbExtensionInit, "XKEYBOARD", nullptr},
    {XCMiscExtensionInit, "XC-MISC", nullptr},
    {SecurityExtensionInit, "SECURITY", &noSecurityExtension},
    {PanoramiXExtensionInit, "XINERAMA", &noPanoramiXExtension},
    {XFixesExtensionInit, "XFIXES", &noXFixesExtension},
    {RenderExtensionInit, "RENDER", &noRenderExtension},
    {RRExtensionInit, "RANDR", &noRRExtension},
    {CompositeExtensionInit, "COMPOSITE", &noCompositeExtension},
    {DamageExtensionInit, "DAMAGE", &noDamageExtension},
    {ScreenSaverExtensionInit, "MIT-SCREEN-SAVER", &noScreenSaverExtension},
    {DbeExtensionInit, "DOUBLE-BUFFER", &noDbeExtension},
    {RecordExtensionInit, "RECORD", &noTestExtensions},
    {DPMSExtensionInit, "DPMS", &noDPMSExtension},
    {present_extension_init, "Present", nullptr},
    {dri3_extension_init, "DRI3", nullptr},
    {ResExtensionInit, "X-Resource", &noResExtension},
    {XvExtensionInit, "XVideo", &noXvExtension},
    {XvMCExtensionInit, "XVideo-MotionCompensation", &noXvExtension},
    {SELinuxExtensionInit, "SELinux", &noSELinuxExtension},
};

bool listInitialised = false;

void AddStaticExtensions()
{
    listInitialised = true;
    for (const ExtensionModule &ext : staticExtensions)
        LoadExtension(&ext, TRUE);
}

}  // namespace

ExtensionModule *ExtensionModuleList = nullptr;
int numExtensionModules = 0;

void LoadExtension(const ExtensionModule *e, Bool builtin)
{
    if (!e || !e->name)
        return;
    if (!listInitialised)
        AddStaticExtensions();
    // Copied first: e may point into the list that is about to move.
    const ExtensionModule copy = *e;

    // Room for the new row and the terminator; on failure the list stays.
    auto *grown = static_cast<ExtensionModule *>(
        realloc(ExtensionModuleList, (numExtensionModules + 2) * sizeof(ExtensionModule)));
    if (!grown)
        return;
    ExtensionModuleList = grown;

    ExtensionModule *row = &ExtensionModuleList[numExtensionModules++];
    ExtensionModuleList[numExtensionModules] = ExtensionModule{nullptr, nullptr, nullptr};
    if (builtin)
        ErrorF("Initializing built-in extension %s\n", copy.name);
    else
        ErrorF("Loading extension %s\n", copy.name);
    *row = copy;
}

void InitExtensions(int, char **)
{
    if (!listInitialised)
        AddStaticExtensions();
    // An init function may load further rows, so the list is read afresh
    // on every step.
    for (int i = 0; ExtensionModuleList && ExtensionModuleList[i].name; i++) {
        const ExtensionModule &ext = ExtensionModuleList[i];
        if (ext.initFunc && (!ext.disablePtr || !*ext.disablePtr))
            ext.initFunc();
    }
}

Bool EnableDisableExtension(const char *name, Bool enable)
{
    for (const SwitchableExtension &ext : switchable) {
        if (strcmp(name, ext.name) != 0)
            continue;
        if (ext.disablePtr) {
            *ext.disablePtr = !enable;
            return TRUE;
        }
        // Always on: it can be enabled but not disabled.
        return enable ? TRUE : FALSE;
    }
    return FALSE;
}

void EnableDisableExtensionError(const char *name, Bool enable)
{
    bool listed = false;
    for (const SwitchableExtension &ext : switchable) {
        if (strcmp(name, ext.name) == 0 && !ext.disablePtr) {
            ErrorF("[mi] Extension \"%s\" can not be disabled\n", name);
            listed = true;
            break;
        }
    }
    if (!listed)
        ErrorF("[mi] Extension \"%s\" is not recognized\n", name);
    ErrorF("[mi] Only the following extensions can be run-time %s:\n",
           enable ? "enabled" : "disabled");
    for (const SwitchableExtension &ext : switchable)
        if (ext.disablePtr)
            ErrorF("[mi]    %s\n", ext.name);
}
