// GetCompressedTexImage: a compressed texture level as the GL stores it.
#include <GL/gl.h>
#include <GL/glext.h>

#include "dixstruct.h"
#include "glxhand.h"

int __glXGetCompressedTexImage(__GLXclientState *cl, GLbyte *pc, bool swapped)
{
    // The context is bound before the length is judged, so a short request
    // still makes it current; the tag itself must lie in the request.
    if (cl->client->req_len < 2)
        return BadLength;
    int error;
    if (!__glXForceCurrent(cl, __glXHandField(pc, 4, swapped), &error))
        return error;
    if (int rc = __glXHandExactLength(cl, 4))
        return rc;
    GLenum target = __glXHandField(pc, 8, swapped);
    GLint level = __glXHandField(pc, 12, swapped);

    GLint size = 0;
    GL(glGetTexLevelParameteriv)(target, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
    if (size < 0)
        return BadLength;
    if (size > kGlxMaxReadBytes)
        return BadAlloc;
    __glXHandResetPack(GL_FALSE);
    GLbyte local[200];
    GLbyte *answer = local;
    if (size > 0) {
        answer = static_cast<GLbyte *>(__glXGetAnswerBuffer(cl, size, local, sizeof local, 1));
        if (!answer)
            return BadAlloc;
        auto getCompressed = reinterpret_cast<PFNGLGETCOMPRESSEDTEXIMAGEARBPROC>(
            __glGetProcAddress("glGetCompressedTexImageARB"));
        getCompressed(target, level, answer);
    }
    __glXHandReply(cl, swapped, {0, uint32_t(size), 0, 0, 0, 0}, answer, size);
    return Success;
}

int __glXDisp_GetCompressedTexImage(__GLXclientState *cl, GLbyte *pc)
{
    return __glXGetCompressedTexImage(cl, pc, false);
}

int __glXDispSwap_GetCompressedTexImage(__GLXclientState *cl, GLbyte *pc)
{
    return __glXGetCompressedTexImage(cl, pc, true);
}
