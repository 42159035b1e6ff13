// The table of built-in extensions, run in order at every generation, and
// the run-time switches by which the command line turns extensions on and
// off.
#include <cstring>
#include <span>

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

// The built-in extensions in initialisation order; each row is added when
// its extension is built.
const std::span<const ExtensionModule> staticExtensions{};

}  // namespace

void InitExtensions(int, char **)
{
    for (const ExtensionModule &ext : staticExtensions)
        if (!ext.disablePtr || !*ext.disablePtr)
            ext.initFunc();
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
