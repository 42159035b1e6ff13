// GetProgramStringARB: the source of a program object, as a counted string.
#include <GL/gl.h>
#include <GL/glext.h>

#include "dixstruct.h"
#include "glxhand.h"

int __glXGetProgramString(__GLXclientState *cl, GLbyte *pc, bool swapped)
{
    // The context is bound before the length is judged, so a short request
    // still makes it current.
    int error;
    if (!__glXForceCurrent(cl, __glXHandField(pc, 8, swapped), &error))
        return error;
    if (int rc = __glXHandExactLength(cl, 5))
        return rc;
    GLenum target = __glXHandField(pc, 12, swapped);
    GLenum name = __glXHandField(pc, 16, swapped);

    auto getProgramiv =
        reinterpret_cast<PFNGLGETPROGRAMIVARBPROC>(__glGetProcAddress("glGetProgramivARB"));
    auto getProgramString = reinterpret_cast<PFNGLGETPROGRAMSTRINGARBPROC>(
        __glGetProcAddress("glGetProgramStringARB"));
    GLint length = 0;
    getProgramiv(target, GL_PROGRAM_LENGTH_ARB, &length);
    if (length < 0)
        return BadLength;
    GLbyte local[200];
    GLbyte *answer = local;
    if (length > 0) {
        answer = static_cast<GLbyte *>(__glXGetAnswerBuffer(cl, length, local, sizeof local, 1));
        if (!answer)
            return BadAlloc;
        getProgramString(target, name, answer);
    }
    __glXHandReply(cl, swapped, {0, uint32_t(length), 0, 0, 0, 0}, answer, length);
    return Success;
}

int __glXDisp_GetProgramStringARB(__GLXclientState *cl, GLbyte *pc)
{
    return __glXGetProgramString(cl, pc, false);
}

int __glXDispSwap_GetProgramStringARB(__GLXclientState *cl, GLbyte *pc)
{
    return __glXGetProgramString(cl, pc, true);
}
