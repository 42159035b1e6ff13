// Hand-written single commands: the feedback and selection buffers the
// server lends to the GL and hands back through RenderMode, Flush and Finish,
// and the reply writer the hand-written commands share.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

#include "byteorder.h"
#include "dixstruct.h"
#include "glxguard.h"
#include "glxhand.h"
#include "os.h"

uint32_t __glXHandField(const GLbyte *pc, int offset, bool swapped)
{
    uint32_t v;
    std::memcpy(&v, pc + offset, 4);
    return SwapIf32(swapped, v);
}

int __glXHandExactLength(__GLXclientState *cl, uint32_t words)
{
    return cl->client->req_len == words ? Success : BadLength;
}

void __glXHandReply(__GLXclientState *cl, bool swapped, const uint32_t (&words)[6],
                    const void *data, int bytes)
{
    ClientPtr client = cl->client;
    xGLXSingleReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = SwapIf16(swapped, uint16_t(client->sequence));
    reply.length = SwapIf32(swapped, uint32_t((int64_t(bytes) + 3) / 4));
    uint32_t *w = &reply.retval;
    for (int i = 0; i < 6; i++)
        w[i] = SwapIf32(swapped, words[i]);
    WriteToClient(client, sz_xGLXSingleReply, &reply);
    if (bytes > 0)
        WriteToClient(client, bytes, data);
}

void __glXHandResetPack(GLboolean swapBytes)
{
    GL(glPixelStorei)(GL_PACK_SWAP_BYTES, swapBytes);
    GL(glPixelStorei)(GL_PACK_ROW_LENGTH, 0);
    GL(glPixelStorei)(GL_PACK_IMAGE_HEIGHT, 0);
    GL(glPixelStorei)(GL_PACK_SKIP_ROWS, 0);
    GL(glPixelStorei)(GL_PACK_SKIP_PIXELS, 0);
    GL(glPixelStorei)(GL_PACK_SKIP_IMAGES, 0);
    GL(glPixelStorei)(GL_PACK_ALIGNMENT, 4);
    __glXResetPackBlocks();
}

namespace {

// Starts a single command of words words: checks the length and makes the
// tag's context current.
__GLXcontext *Begin(__GLXclientState *cl, GLbyte *pc, bool swapped, uint32_t words, int *error)
{
    if (int rc = __glXHandExactLength(cl, words)) {
        *error = rc;
        return nullptr;
    }
    return __glXForceCurrent(cl, __glXHandField(pc, 4, swapped), error);
}

// Lends the GL a buffer of size values of T through set: the context's own
// when it holds that many, else a fresh zero-filled one, kept only when the
// GL took it (a refused call, for an invalid type or while the GL is in that
// render mode, leaves the GL writing into the old buffer, which must then
// stay). bufSize follows the size the GL was lent, so that "the whole
// buffer" after an overflow is what the GL filled.
template <class T, class Set>
int LendBuffer(__GLXclientState *cl, T *&buf, GLint &bufSize, GLint size, GLenum pointerQuery,
               GLenum sizeQuery, Set set)
{
    T *fresh = nullptr;
    if (size > bufSize) {
        fresh = static_cast<T *>(calloc(size_t(size), sizeof(T)));
        if (!fresh) {
            cl->client->errorValue = size;
            return BadAlloc;
        }
    }
    set(fresh ? fresh : buf);
    GLvoid *now = nullptr;
    GL(glGetPointerv)(pointerQuery, &now);
    if (fresh && now == fresh) {
        free(buf);
        buf = fresh;
    } else {
        free(fresh);
    }
    if (buf && now == buf) {
        GLint lent = 0;
        GL(glGetIntegerv)(sizeQuery, &lent);
        bufSize = lent;
    }
    return Success;
}

} // namespace

int __glXFeedbackBuffer(__GLXclientState *cl, GLbyte *pc, bool swapped)
{
    int error;
    __GLXcontext *cx = Begin(cl, pc, swapped, 4, &error);
    if (!cx)
        return error;
    GLsizei size = GLsizei(__glXHandField(pc, 8, swapped));
    GLenum type = __glXHandField(pc, 12, swapped);
    int rc = LendBuffer(cl, cx->feedbackBuf, cx->feedbackBufSize, size, GL_FEEDBACK_BUFFER_POINTER,
                        GL_FEEDBACK_BUFFER_SIZE,
                        [&](GLfloat *b) { GL(glFeedbackBuffer)(size, type, b); });
    if (rc == Success)
        cx->hasUnflushedCommands = GL_TRUE;
    return rc;
}

int __glXSelectBuffer(__GLXclientState *cl, GLbyte *pc, bool swapped)
{
    int error;
    __GLXcontext *cx = Begin(cl, pc, swapped, 3, &error);
    if (!cx)
        return error;
    GLsizei size = GLsizei(__glXHandField(pc, 8, swapped));
    int rc = LendBuffer(cl, cx->selectBuf, cx->selectBufSize, size, GL_SELECTION_BUFFER_POINTER,
                        GL_SELECTION_BUFFER_SIZE,
                        [&](GLuint *b) { GL(glSelectBuffer)(size, b); });
    if (rc == Success)
        cx->hasUnflushedCommands = GL_TRUE;
    return rc;
}

int __glXRenderMode(__GLXclientState *cl, GLbyte *pc, bool swapped)
{
    int error;
    __GLXcontext *cx = Begin(cl, pc, swapped, 3, &error);
    if (!cx)
        return error;
    GLenum newMode = __glXHandField(pc, 8, swapped);
    GLint retval = GL(glRenderMode)(newMode);

    GLint mode = 0;
    GL(glGetIntegerv)(GL_RENDER_MODE, &mode);
    if (GLenum(mode) != newMode) {
        // The GL refused the mode: nothing to hand back.
        __glXHandReply(cl, swapped, {uint32_t(retval), 0, uint32_t(mode), 0, 0, 0}, nullptr, 0);
        return Success;
    }

    const uint32_t *items = nullptr;
    GLint count = 0;
    if (cx->renderMode == GL_FEEDBACK) {
        // A negative retval means the buffer overflowed: all of it is sent.
        count = retval < 0 || retval > cx->feedbackBufSize ? cx->feedbackBufSize : retval;
        items = reinterpret_cast<const uint32_t *>(cx->feedbackBuf);
    } else if (cx->renderMode == GL_SELECT) {
        if (retval < 0) {
            count = cx->selectBufSize;
        } else {
            // Hit records: a name count n, two depths, n names. Walked within
            // the buffer only.
            int64_t words = 0;
            for (GLint hit = 0; hit < retval && words < cx->selectBufSize; hit++)
                words += int64_t(cx->selectBuf[words]) + 3;
            count = GLint(words < cx->selectBufSize ? words : cx->selectBufSize);
        }
        items = cx->selectBuf;
    }
    if (!items)
        count = 0;
    cx->renderMode = newMode;

    if (swapped) {
        // The buffer is the context's own; the GL filled it in the host's order.
        uint32_t *w = const_cast<uint32_t *>(items);
        for (GLint i = 0; i < count; i++)
            w[i] = ByteSwap32(w[i]);
    }
    __glXHandReply(cl, swapped, {uint32_t(retval), uint32_t(count), newMode, 0, 0, 0}, items,
                   count * 4);
    return Success;
}

int __glXFlush(__GLXclientState *cl, GLbyte *pc, bool swapped)
{
    int error;
    __GLXcontext *cx = Begin(cl, pc, swapped, 2, &error);
    if (!cx)
        return error;
    GL(glFlush)();
    cx->hasUnflushedCommands = GL_FALSE;
    return Success;
}

int __glXFinish(__GLXclientState *cl, GLbyte *pc, bool swapped)
{
    int error;
    __GLXcontext *cx = Begin(cl, pc, swapped, 2, &error);
    if (!cx)
        return error;
    GL(glFinish)();
    cx->hasUnflushedCommands = GL_FALSE;
    __glXHandReply(cl, swapped, {0, 0, 0, 0, 0, 0}, nullptr, 0);
    return Success;
}

int __glXDisp_FeedbackBuffer(__GLXclientState *cl, GLbyte *pc) { return __glXFeedbackBuffer(cl, pc, false); }
int __glXDisp_SelectBuffer(__GLXclientState *cl, GLbyte *pc) { return __glXSelectBuffer(cl, pc, false); }
int __glXDisp_RenderMode(__GLXclientState *cl, GLbyte *pc) { return __glXRenderMode(cl, pc, false); }
int __glXDisp_Flush(__GLXclientState *cl, GLbyte *pc) { return __glXFlush(cl, pc, false); }
int __glXDisp_Finish(__GLXclientState *cl, GLbyte *pc) { return __glXFinish(cl, pc, false); }
