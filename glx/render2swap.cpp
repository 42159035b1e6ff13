// Byte-swapped twins of the hand-written rendering commands: they swap the
// command's fields and arrays in place, then run the ordinary decoder.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstring>

#include "glxserver.h"
#include "render2.h"
#include "singlesize.h"

namespace {

void Swap16(GLbyte *p, int n)
{
    for (int i = 0; i < n; i++)
        glxSwap16(p + 2 * i);
}

void Swap32(GLbyte *p, int n)
{
    for (int i = 0; i < n; i++)
        glxSwap32(p + 4 * i);
}

void Swap64(GLbyte *p, int n)
{
    for (int i = 0; i < n; i++)
        glxSwap64(p + 8 * i);
}

// Swaps n values of a GL data type by its width (bytes stay as they are).
void SwapValues(GLbyte *p, GLenum type, int n)
{
    switch (__glXTypeSize(type)) {
    case 2:
        Swap16(p, n);
        break;
    case 4:
        Swap32(p, n);
        break;
    case 8:
        Swap64(p, n);
        break;
    default:
        break;
    }
}

int32_t Word(const GLbyte *pc, int offset)
{
    int32_t v;
    std::memcpy(&v, pc + offset, 4);
    return v;
}

int Points(int k, int64_t n) { return k > 0 && n > 0 ? int(n * k) : 0; }

} // namespace

void __glXDispSwap_Map1f(GLbyte *pc)
{
    Swap32(pc, 4);
    GLenum target = Word(pc, 0);
    int k = target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4 ? __glXMapComponents(target) : 0;
    Swap32(pc + 16, Points(k, Word(pc, 12)));
    __glXDisp_Map1f(pc);
}

void __glXDispSwap_Map1d(GLbyte *pc)
{
    Swap64(pc, 2);
    Swap32(pc + 16, 2);
    GLenum target = Word(pc, 16);
    int k = target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4 ? __glXMapComponents(target) : 0;
    Swap64(pc + 24, Points(k, Word(pc, 20)));
    __glXDisp_Map1d(pc);
}

void __glXDispSwap_Map2f(GLbyte *pc)
{
    Swap32(pc, 7);
    GLenum target = Word(pc, 0);
    int k = target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4 ? __glXMapComponents(target) : 0;
    int uorder = Word(pc, 12), vorder = Word(pc, 24);
    if (uorder > 0 && vorder > 0)
        Swap32(pc + 28, Points(k, int64_t(uorder) * vorder));
    __glXDisp_Map2f(pc);
}

void __glXDispSwap_Map2d(GLbyte *pc)
{
    Swap64(pc, 4);
    Swap32(pc + 32, 3);
    GLenum target = Word(pc, 32);
    int k = target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4 ? __glXMapComponents(target) : 0;
    int uorder = Word(pc, 36), vorder = Word(pc, 40);
    if (uorder > 0 && vorder > 0)
        Swap64(pc + 44, Points(k, int64_t(uorder) * vorder));
    __glXDisp_Map2d(pc);
}

void __glXDispSwap_DrawArrays(GLbyte *pc)
{
    Swap32(pc, 3);
    int vertices = Word(pc, 0);
    int components = Word(pc, 4);
    GLbyte *records = pc + 12;
    Swap32(records, 3 * components);

    int stride = 0;
    for (int i = 0; i < components; i++)
        stride += __glXDrawArraysComponentBytes(Word(records, 12 * i + 8), Word(records, 12 * i),
                                                Word(records, 12 * i + 4));
    GLbyte *vertex = records + 12 * components;
    for (int v = 0; v < vertices; v++, vertex += stride) {
        GLbyte *value = vertex;
        for (int i = 0; i < components; i++) {
            GLenum type = Word(records, 12 * i);
            int count = Word(records, 12 * i + 4);
            SwapValues(value, type, count);
            value += __glXDrawArraysComponentBytes(Word(records, 12 * i + 8), type, count);
        }
    }
    __glXDisp_DrawArrays(pc);
}

void __glXDispSwap_SeparableFilter2D(GLbyte *pc)
{
    // Row length, skip rows, skip pixels, alignment, then the six fields.
    Swap32(pc + 4, 4);
    Swap32(pc + 20, 6);
    __glXSeparableFilter2D(pc, true);
}
