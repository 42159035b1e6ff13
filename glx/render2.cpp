// Hand-written rendering commands: evaluator maps, vertex arrays sent as one
// interleaved block, and separable filters. Their lengths were checked by the
// Render loop against the size rules in rensize.cpp.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "glxguard.h"
#include "glxhand.h"
#include "glxprim.h"
#include "glxvertex.h"
#include "glxserver.h"
#include "render2.h"
#include "singlesize.h"

namespace {

template <class T>
T Read(const GLbyte *pc, int offset)
{
    T v;
    std::memcpy(&v, pc + offset, sizeof v);
    return v;
}

// Control points of a map with 64-bit values at pc + offset: when they are
// not 8-byte aligned they are moved 4 bytes down over the field before them,
// which has been read already.
const GLdouble *AlignedPoints(GLbyte *pc, int offset, int bytes)
{
    GLbyte *points = pc + offset;
    if ((reinterpret_cast<uintptr_t>(points) & 7) != 0) {
        std::memmove(points - 4, points, bytes);
        points -= 4;
    }
    return reinterpret_cast<const GLdouble *>(points);
}

int Map1Components(GLenum target)
{
    return target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4 ? __glXMapComponents(target) : 0;
}

int Map2Components(GLenum target)
{
    return target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4 ? __glXMapComponents(target) : 0;
}

} // namespace

void __glXDisp_Map1f(GLbyte *pc)
{
    GLenum target = Read<GLenum>(pc, 0);
    GLint order = Read<GLint>(pc, 12);
    GL(glMap1f)(target, Read<GLfloat>(pc, 4), Read<GLfloat>(pc, 8), Map1Components(target), order,
            reinterpret_cast<const GLfloat *>(pc + 16));
}

void __glXDisp_Map2f(GLbyte *pc)
{
    GLenum target = Read<GLenum>(pc, 0);
    GLint uorder = Read<GLint>(pc, 12);
    GLint vorder = Read<GLint>(pc, 24);
    GLint k = Map2Components(target);
    GL(glMap2f)(target, Read<GLfloat>(pc, 4), Read<GLfloat>(pc, 8), vorder * k, uorder,
            Read<GLfloat>(pc, 16), Read<GLfloat>(pc, 20), k, vorder,
            reinterpret_cast<const GLfloat *>(pc + 28));
}

void __glXDisp_Map1d(GLbyte *pc)
{
    GLdouble u1 = Read<GLdouble>(pc, 0);
    GLdouble u2 = Read<GLdouble>(pc, 8);
    GLenum target = Read<GLenum>(pc, 16);
    GLint order = Read<GLint>(pc, 20);
    GLint k = Map1Components(target);
    int bytes = k > 0 && order > 0 ? order * k * 8 : 0;
    GL(glMap1d)(target, u1, u2, k, order, AlignedPoints(pc, 24, bytes));
}

void __glXDisp_Map2d(GLbyte *pc)
{
    GLdouble u1 = Read<GLdouble>(pc, 0);
    GLdouble u2 = Read<GLdouble>(pc, 8);
    GLdouble v1 = Read<GLdouble>(pc, 16);
    GLdouble v2 = Read<GLdouble>(pc, 24);
    GLenum target = Read<GLenum>(pc, 32);
    GLint uorder = Read<GLint>(pc, 36);
    GLint vorder = Read<GLint>(pc, 40);
    GLint k = Map2Components(target);
    int bytes = k > 0 && uorder > 0 && vorder > 0 ? uorder * vorder * k * 8 : 0;
    GL(glMap2d)(target, u1, u2, vorder * k, uorder, v1, v2, k, vorder, AlignedPoints(pc, 44, bytes));
}

namespace {

// The client arrays DrawArrays may use, with the query of their pointer.
struct ClientArray {
    GLenum kind;
    GLenum pointerQuery;
};

constexpr ClientArray kArrays[] = {
    {GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_POINTER},
    {GL_NORMAL_ARRAY, GL_NORMAL_ARRAY_POINTER},
    {GL_COLOR_ARRAY, GL_COLOR_ARRAY_POINTER},
    {GL_INDEX_ARRAY, GL_INDEX_ARRAY_POINTER},
    {GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_POINTER},
    {GL_EDGE_FLAG_ARRAY, GL_EDGE_FLAG_ARRAY_POINTER},
    {GL_FOG_COORD_ARRAY, GL_FOG_COORD_ARRAY_POINTER},
    {GL_SECONDARY_COLOR_ARRAY, GL_SECONDARY_COLOR_ARRAY_POINTER},
};

// Points the client array of kind at data; false when the GL refused it.
bool SetArray(GLenum kind, GLint count, GLenum type, GLsizei stride, const GLvoid *data)
{
    GLenum query = 0;
    switch (kind) {
    case GL_VERTEX_ARRAY:
        GL(glVertexPointer)(count, type, stride, data);
        query = GL_VERTEX_ARRAY_POINTER;
        break;
    case GL_NORMAL_ARRAY:
        GL(glNormalPointer)(type, stride, data);
        query = GL_NORMAL_ARRAY_POINTER;
        break;
    case GL_COLOR_ARRAY:
        GL(glColorPointer)(count, type, stride, data);
        query = GL_COLOR_ARRAY_POINTER;
        break;
    case GL_INDEX_ARRAY:
        GL(glIndexPointer)(type, stride, data);
        query = GL_INDEX_ARRAY_POINTER;
        break;
    case GL_TEXTURE_COORD_ARRAY:
        GL(glTexCoordPointer)(count, type, stride, data);
        query = GL_TEXTURE_COORD_ARRAY_POINTER;
        break;
    case GL_EDGE_FLAG_ARRAY:
        GL(glEdgeFlagPointer)(stride, data);
        query = GL_EDGE_FLAG_ARRAY_POINTER;
        break;
    case GL_FOG_COORD_ARRAY: {
        auto fn = reinterpret_cast<PFNGLFOGCOORDPOINTEREXTPROC>(
            __glGetProcAddress("glFogCoordPointerEXT"));
        fn(type, stride, data);
        query = GL_FOG_COORD_ARRAY_POINTER;
        break;
    }
    case GL_SECONDARY_COLOR_ARRAY: {
        auto fn = reinterpret_cast<PFNGLSECONDARYCOLORPOINTEREXTPROC>(
            __glGetProcAddress("glSecondaryColorPointerEXT"));
        fn(count, type, stride, data);
        query = GL_SECONDARY_COLOR_ARRAY_POINTER;
        break;
    }
    default:
        return false;
    }
    // A refused pointer leaves the array where it was; drawing through it
    // would read memory that is not this command's.
    GLvoid *now = nullptr;
    GL(glGetPointerv)(query, &now);
    return now == data;
}

} // namespace

void __glXDisp_DrawArrays(GLbyte *pc)
{
    GLint vertices = Read<GLint>(pc, 0);
    GLint components = Read<GLint>(pc, 4);
    GLenum primitive = Read<GLenum>(pc, 8);
    const GLbyte *records = pc + 12;
    if (!glxPrimitiveModeOffered(primitive)) {
        glxGuardSetError(GL_INVALID_ENUM);
        return;
    }
    if (glxVertexDrawArraysSkipped(primitive, vertices))
        return;

    GLsizei stride = 0;
    for (GLint i = 0; i < components; i++)
        stride += __glXDrawArraysComponentBytes(Read<GLenum>(records, 12 * i + 8),
                                                Read<GLenum>(records, 12 * i),
                                                Read<GLint>(records, 12 * i + 4));

    const GLbyte *data = records + 12 * components;
    bool usable = true;
    for (GLint i = 0; i < components; i++) {
        GLenum type = Read<GLenum>(records, 12 * i);
        GLint count = Read<GLint>(records, 12 * i + 4);
        GLenum kind = Read<GLenum>(records, 12 * i + 8);
        int bytes = __glXDrawArraysComponentBytes(kind, type, count);
        GL(glEnableClientState)(kind);
        usable = SetArray(kind, count, type, stride, data) && usable;
        // The GL reads at least one value of every enabled array (an edge
        // flag takes no count at all): a component without values would be
        // read from the next one's bytes, or past the command.
        usable = usable && bytes > 0;
        data += bytes;
    }
    if (usable)
        GL(glDrawArrays)(primitive, 0, vertices);

    // Leave no array enabled, nor pointing into this request.
    for (const ClientArray &a : kArrays) {
        GL(glDisableClientState)(a.kind);
        SetArray(a.kind, a.kind == GL_NORMAL_ARRAY || a.kind == GL_SECONDARY_COLOR_ARRAY ? 3 : 4,
                 GL_FLOAT, 0, nullptr);
    }
}

void __glXSeparableFilter2D(GLbyte *pc, bool swapped)
{
    // Pixel-store block, then target, internal format, width, height,
    // format, type and the two filters.
    GLboolean swapBytes = Read<GLboolean>(pc, 0);
    GLint rowLength = Read<GLint>(pc, 4);
    GLint alignment = Read<GLint>(pc, 16);
    GLenum target = Read<GLenum>(pc, 20);
    GLenum internalFormat = Read<GLenum>(pc, 24);
    GLsizei width = Read<GLsizei>(pc, 28);
    GLsizei height = Read<GLsizei>(pc, 32);
    GLenum format = Read<GLenum>(pc, 36);
    GLenum type = Read<GLenum>(pc, 40);
    int rowBytes = __glXImageSize(format, type, 0, width, 1, 1, 0, rowLength, 0, 0, alignment);
    if (rowBytes < 0)
        return;

    __glXResetUnpack();
    GL(glPixelStorei)(GL_UNPACK_SWAP_BYTES, swapped ? !swapBytes : swapBytes);
    GL(glPixelStorei)(GL_UNPACK_LSB_FIRST, Read<GLboolean>(pc, 1));
    GL(glPixelStorei)(GL_UNPACK_ROW_LENGTH, rowLength);
    // The size rule counts no skipped rows or pixels: the filters are read
    // from the data's start, so that the GL reads no byte past it.
    GL(glPixelStorei)(GL_UNPACK_SKIP_ROWS, 0);
    GL(glPixelStorei)(GL_UNPACK_SKIP_PIXELS, 0);
    GL(glPixelStorei)(GL_UNPACK_ALIGNMENT, alignment);
    const GLbyte *row = pc + 44;
    const GLbyte *column = row + ((rowBytes + 3) & ~3);
    GL(glSeparableFilter2D)(target, internalFormat, width, height, format, type, row, column);
}

void __glXDisp_SeparableFilter2D(GLbyte *pc) { __glXSeparableFilter2D(pc, false); }
