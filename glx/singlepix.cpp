// Hand-written pixel reads: ReadPixels, GetTexImage, GetPolygonStipple and
// the convolution, separable-filter, histogram, minmax and colour-table
// images, in their single and vendor-private forms. Each sizes its answer
// with the image-size rule and packs it with the client's swap-bytes choice.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "dixstruct.h"
#include "glxhand.h"
#include "singlesize.h"

namespace {

// Answers up to this size go through a buffer on the stack.
constexpr int kLocalAnswer = 200;

struct Read {
    __GLXclientState *cl;
    GLbyte *pc;
    bool swapped;
    int base; // 4 for the vendor-private forms

    uint32_t Field(int offset) const { return __glXHandField(pc, offset + base, swapped); }
    GLbyte Byte(int offset) const { return pc[offset + base]; }
};

// Starts a pixel read of words words (single form): checks the length and
// makes the tag's context current.
__GLXcontext *Begin(const Read &r, uint32_t words, int *error)
{
    if (int rc = __glXHandExactLength(r.cl, words + r.base / 4)) {
        *error = rc;
        return nullptr;
    }
    return __glXForceCurrent(r.cl, r.Field(4), error);
}

// Swap bytes as the client asked, inverted for a byte-swapped client so that
// the GL packs in the client's order.
void SetPack(const Read &r, GLbyte swapBytes)
{
    __glXHandResetPack(r.swapped ? !swapBytes : swapBytes);
}

// A buffer for size bytes: local when it fits, else the client's reply buffer.
GLbyte *Answer(const Read &r, int size, GLbyte (&local)[kLocalAnswer])
{
    return static_cast<GLbyte *>(__glXGetAnswerBuffer(r.cl, size, local, sizeof local, 4));
}

void Reply(const Read &r, const GLbyte *data, int size, uint32_t width, uint32_t height,
           uint32_t depth)
{
    __glXHandReply(r.cl, r.swapped, {0, 0, width, height, depth, 0}, data, size);
}

// No GL_PACK_LSB_FIRST from the request: the GL's is left as it is. Outside
// the range of the request's byte, so that no byte reads as it.
constexpr int kKeepLsbFirst = 0x100;

// Sends an image of size bytes (BadLength when the image-size rule could not
// size it): sets the pack state the client asked for, lends fill an answer
// buffer and replies with it and the image's dimensions.
template <class Fill>
int SendImage(const Read &r, int size, GLbyte swapBytes, int lsbFirst, uint32_t width,
              uint32_t height, uint32_t depth, Fill fill)
{
    if (size < 0)
        return BadLength;
    // An answer past any drawable or texture a client could fill through
    // the protocol would only tie the server up copying it.
    if (size > kGlxMaxReadBytes)
        return BadAlloc;
    SetPack(r, swapBytes);
    if (lsbFirst != kKeepLsbFirst)
        GL(glPixelStorei)(GL_PACK_LSB_FIRST, lsbFirst);
    GLbyte local[kLocalAnswer];
    GLbyte *answer = Answer(r, size, local);
    if (!answer)
        return BadAlloc;
    fill(answer);
    Reply(r, answer, size, width, height, depth);
    return Success;
}

// One-row images of (format, type) as the pixel reads pack them.
int RowImage(GLenum format, GLenum type, GLint width)
{
    return __glReadPixels_size(format, type, width, 1);
}

} // namespace

int __glXReadPixels(__GLXclientState *cl, GLbyte *pc, bool swapped)
{
    Read r{cl, pc, swapped, 0};
    int error;
    __GLXcontext *cx = Begin(r, 9, &error);
    if (!cx)
        return error;
    GLint x = r.Field(8), y = r.Field(12);
    GLsizei width = r.Field(16), height = r.Field(20);
    GLenum format = r.Field(24), type = r.Field(28);
    int size = __glReadPixels_size(format, type, width, height);
    return SendImage(r, size, r.Byte(32), r.Byte(33), 0, 0, 0, [&](GLbyte *answer) {
        GL(glReadPixels)(x, y, width, height, format, type, answer);
        cx->hasUnflushedCommands = GL_FALSE;
    });
}

int __glXGetTexImage(__GLXclientState *cl, GLbyte *pc, bool swapped)
{
    Read r{cl, pc, swapped, 0};
    int error;
    if (!Begin(r, 7, &error))
        return error;
    GLenum target = r.Field(8);
    GLint level = r.Field(12);
    GLenum format = r.Field(16), type = r.Field(20);
    GLint width = 0, height = 0, depth = 1;
    GL(glGetTexLevelParameteriv)(target, level, GL_TEXTURE_WIDTH, &width);
    GL(glGetTexLevelParameteriv)(target, level, GL_TEXTURE_HEIGHT, &height);
    // The depth of every target, not only GL_TEXTURE_3D: array textures
    // carry their layers there, and the GL packs all of them.
    GL(glGetTexLevelParameteriv)(target, level, GL_TEXTURE_DEPTH, &depth);
    int size = __glGetTexImage_size(target, level, format, type, width, height, depth);
    return SendImage(r, size, r.Byte(24), kKeepLsbFirst, width, height, depth, [&](GLbyte *answer) {
        GL(glGetTexImage)(target, level, format, type, answer);
    });
}

int __glXGetPolygonStipple(__GLXclientState *cl, GLbyte *pc, bool swapped)
{
    Read r{cl, pc, swapped, 0};
    int error;
    if (!Begin(r, 3, &error))
        return error;
    SetPack(r, 0);
    GL(glPixelStorei)(GL_PACK_SWAP_BYTES, GL_FALSE);
    GL(glPixelStorei)(GL_PACK_LSB_FIRST, r.Byte(8));
    GLubyte stipple[128] = {};
    GL(glGetPolygonStipple)(stipple);
    Reply(r, reinterpret_cast<GLbyte *>(stipple), sizeof stipple, 0, 0, 0);
    return Success;
}

int __glXGetSeparableFilter(__GLXclientState *cl, GLbyte *pc, bool swapped, bool vendor)
{
    Read r{cl, pc, swapped, vendor ? 4 : 0};
    int error;
    if (!Begin(r, 6, &error))
        return error;
    GLenum target = r.Field(8), format = r.Field(12), type = r.Field(16);
    GLint width = 0, height = 0;
    GL(glGetConvolutionParameteriv)(target, GL_CONVOLUTION_WIDTH, &width);
    GL(glGetConvolutionParameteriv)(target, GL_CONVOLUTION_HEIGHT, &height);
    int rowSize = RowImage(format, type, width);
    int columnSize = RowImage(format, type, height);
    if (rowSize < 0 || columnSize < 0 || rowSize > 0x7FFFFFFC)
        return BadLength;
    int64_t total = int64_t((rowSize + 3) & ~3) + columnSize;
    if (total > INT32_MAX)
        return BadLength;
    return SendImage(r, int(total), r.Byte(20), kKeepLsbFirst, width, height, 0,
                     [&](GLbyte *answer) {
                         GLbyte *column = answer + ((rowSize + 3) & ~3);
                         GL(glGetSeparableFilter)(target, format, type, answer, column, nullptr);
                     });
}

int __glXGetConvolutionFilter(__GLXclientState *cl, GLbyte *pc, bool swapped, bool vendor)
{
    Read r{cl, pc, swapped, vendor ? 4 : 0};
    int error;
    if (!Begin(r, 6, &error))
        return error;
    GLenum target = r.Field(8), format = r.Field(12), type = r.Field(16);
    GLint width = 0, height = 1;
    GL(glGetConvolutionParameteriv)(target, GL_CONVOLUTION_WIDTH, &width);
    if (target != GL_CONVOLUTION_1D) {
        height = 0;
        GL(glGetConvolutionParameteriv)(target, GL_CONVOLUTION_HEIGHT, &height);
    }
    int size = __glReadPixels_size(format, type, width, height);
    return SendImage(r, size, r.Byte(20), kKeepLsbFirst, width, height, 0, [&](GLbyte *answer) {
        GL(glGetConvolutionFilter)(target, format, type, answer);
    });
}

int __glXGetHistogram(__GLXclientState *cl, GLbyte *pc, bool swapped, bool vendor)
{
    Read r{cl, pc, swapped, vendor ? 4 : 0};
    int error;
    if (!Begin(r, 6, &error))
        return error;
    GLenum target = r.Field(8), format = r.Field(12), type = r.Field(16);
    GLint width = 0;
    GL(glGetHistogramParameteriv)(target, GL_HISTOGRAM_WIDTH, &width);
    int size = RowImage(format, type, width);
    return SendImage(r, size, r.Byte(20), kKeepLsbFirst, width, 0, 0, [&](GLbyte *answer) {
        GL(glGetHistogram)(target, r.Byte(21), format, type, answer);
    });
}

int __glXGetMinmax(__GLXclientState *cl, GLbyte *pc, bool swapped, bool vendor)
{
    Read r{cl, pc, swapped, vendor ? 4 : 0};
    int error;
    if (!Begin(r, 6, &error))
        return error;
    GLenum target = r.Field(8), format = r.Field(12), type = r.Field(16);
    int size = RowImage(format, type, 2);
    return SendImage(r, size, r.Byte(20), kKeepLsbFirst, 0, 0, 0, [&](GLbyte *answer) {
        GL(glGetMinmax)(target, r.Byte(21), format, type, answer);
    });
}

int __glXGetColorTable(__GLXclientState *cl, GLbyte *pc, bool swapped, bool vendor)
{
    Read r{cl, pc, swapped, vendor ? 4 : 0};
    int error;
    if (!Begin(r, 6, &error))
        return error;
    GLenum target = r.Field(8), format = r.Field(12), type = r.Field(16);
    GLint width = 0;
    GL(glGetColorTableParameteriv)(target, GL_COLOR_TABLE_WIDTH, &width);
    int size = RowImage(format, type, width);
    return SendImage(r, size, r.Byte(20), kKeepLsbFirst, width, 0, 0, [&](GLbyte *answer) {
        GL(glGetColorTable)(target, format, type, answer);
    });
}

int __glXDisp_ReadPixels(__GLXclientState *cl, GLbyte *pc) { return __glXReadPixels(cl, pc, false); }
int __glXDisp_GetTexImage(__GLXclientState *cl, GLbyte *pc) { return __glXGetTexImage(cl, pc, false); }
int __glXDisp_GetPolygonStipple(__GLXclientState *cl, GLbyte *pc) { return __glXGetPolygonStipple(cl, pc, false); }
int __glXDisp_GetSeparableFilter(__GLXclientState *cl, GLbyte *pc) { return __glXGetSeparableFilter(cl, pc, false, false); }
int __glXDisp_GetConvolutionFilter(__GLXclientState *cl, GLbyte *pc) { return __glXGetConvolutionFilter(cl, pc, false, false); }
int __glXDisp_GetHistogram(__GLXclientState *cl, GLbyte *pc) { return __glXGetHistogram(cl, pc, false, false); }
int __glXDisp_GetMinmax(__GLXclientState *cl, GLbyte *pc) { return __glXGetMinmax(cl, pc, false, false); }
int __glXDisp_GetColorTable(__GLXclientState *cl, GLbyte *pc) { return __glXGetColorTable(cl, pc, false, false); }
int __glXDisp_GetSeparableFilterEXT(__GLXclientState *cl, GLbyte *pc) { return __glXGetSeparableFilter(cl, pc, false, true); }
int __glXDisp_GetConvolutionFilterEXT(__GLXclientState *cl, GLbyte *pc) { return __glXGetConvolutionFilter(cl, pc, false, true); }
int __glXDisp_GetHistogramEXT(__GLXclientState *cl, GLbyte *pc) { return __glXGetHistogram(cl, pc, false, true); }
int __glXDisp_GetMinmaxEXT(__GLXclientState *cl, GLbyte *pc) { return __glXGetMinmax(cl, pc, false, true); }
int __glXDisp_GetColorTableSGI(__GLXclientState *cl, GLbyte *pc) { return __glXGetColorTable(cl, pc, false, true); }
