// Temporary: the GLX screens, configurations and the software-rasterizer
// provider (glxscreens.cpp, glxdricommon.cpp, glxdriswrast.cpp) replace
// this file. Until then no screen gets a provider, so GLX is not offered.
#include "glxserver.h"

namespace {
__GLXscreen *pendingScreenProbe(ScreenPtr)
{
    return nullptr;
}
}  // namespace

__GLXprovider __glXDRISWRastProvider = {pendingScreenProbe, "DRISWRAST", nullptr};

void __glXScreenInit(__GLXscreen *, ScreenPtr) {}
void __glXScreenDestroy(__GLXscreen *) {}
__GLXscreen *glxGetScreen(ScreenPtr)
{
    return nullptr;
}
void GlxSetVisualConfigs(void) {}
Bool validGlxScreen(ClientPtr, int, __GLXscreen **, int *err)
{
    *err = BadImplementation;
    return FALSE;
}
Bool validGlxFBConfig(ClientPtr, __GLXscreen *, XID, __GLXconfig **, int *err)
{
    *err = BadImplementation;
    return FALSE;
}
int glxConvertToXVisualType(int)
{
    return 0;
}

#define PENDING(name)                                    \
    int __glXDisp_##name(__GLXclientState *, GLbyte *)     \
    {                                                    \
        return BadImplementation;                        \
    }                                                    \
    int __glXDispSwap_##name(__GLXclientState *, GLbyte *) \
    {                                                    \
        return BadImplementation;                        \
    }
PENDING(GetVisualConfigs)
PENDING(GetFBConfigs)
PENDING(GetFBConfigsSGIX)
