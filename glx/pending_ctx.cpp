// Temporary: the context and drawable requests (glxcmds.cpp,
// glxcmdsswap.cpp) replace this file.
#include "glxserver.h"

Bool validGlxContext(ClientPtr, XID, int, __GLXcontext **, int *err)
{
    *err = BadImplementation;
    return FALSE;
}
Bool validGlxDrawable(ClientPtr, XID, int, int, __GLXdrawable **, int *err)
{
    *err = BadImplementation;
    return FALSE;
}
void __glXContextDestroy(__GLXcontext *) {}
GLboolean __glXDrawableInit(__GLXdrawable *, __GLXscreen *, DrawablePtr, int, XID, __GLXconfig *)
{
    return GL_FALSE;
}
void __glXDrawableRelease(__GLXdrawable *) {}
void __glXregisterPresentCompleteNotify(void) {}

int __glXDisp_CreateContextAttribsARB(__GLXclientState *, GLbyte *)
{
    return BadImplementation;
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
PENDING(CreateContext)
PENDING(DestroyContext)
PENDING(MakeCurrent)
PENDING(IsDirect)
PENDING(WaitGL)
PENDING(WaitX)
PENDING(CopyContext)
PENDING(SwapBuffers)
PENDING(CreateGLXPixmap)
PENDING(DestroyGLXPixmap)
PENDING(CreatePixmap)
PENDING(DestroyPixmap)
PENDING(CreateNewContext)
PENDING(QueryContext)
PENDING(MakeContextCurrent)
PENDING(CreatePbuffer)
PENDING(DestroyPbuffer)
PENDING(GetDrawableAttributes)
PENDING(ChangeDrawableAttributes)
PENDING(CreateWindow)
PENDING(DestroyWindow)
PENDING(QueryContextInfoEXT)
PENDING(BindTexImageEXT)
PENDING(ReleaseTexImageEXT)
PENDING(CopySubBufferMESA)
PENDING(SwapIntervalSGI)
PENDING(MakeCurrentReadSGI)
PENDING(CreateContextWithConfigSGIX)
PENDING(CreateGLXPixmapWithConfigSGIX)
PENDING(CreateGLXPbufferSGIX)
PENDING(DestroyGLXPbufferSGIX)
PENDING(ChangeDrawableAttributesSGIX)
PENDING(GetDrawableAttributesSGIX)
