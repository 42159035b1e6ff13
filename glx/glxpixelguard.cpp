// Guards for pixel commands the GL mishandles itself.
//
// Bitmap and PolygonStipple with a skip-pixels setting that is not a whole
// number of bytes. The GL's own bitmap unpacker writes one byte past the
// buffer it allocates for such an image (it clears the byte after each row's
// last bit, and the last row has no byte after it), so the decoders hand it
// the image already moved to bit 0 of tightly packed rows instead, with the
// unpack state at its defaults. What is drawn is the same.
//
// PixelMapuiv and PixelMapusv: compiled into a display list, the GL converts
// the values into a stack array of the largest map size without checking the
// count (it checks only when it executes), so a count beyond that size wrote
// over the server's stack. Counts outside 1..GL_MAX_PIXEL_MAP_TABLE are
// refused with the GL's own GL_INVALID_VALUE in either mode.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "glxguard.h"
#include "glxhand.h"
#include "singlesize.h"

namespace {

template <class T>
T Read(const GLbyte *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Rows of (w + 7) / 8 bytes padded to 4 (the default alignment), most
// significant bit first, taken from the client's image as the command's
// pixel-store block (pc) describes it.
std::vector<GLubyte> TightBitmap(const GLbyte *pc, const GLbyte *image, int64_t w, int64_t h)
{
    const bool lsbFirst = Read<GLubyte>(pc + 1) != 0;
    const int64_t rowLength = Read<GLint>(pc + 4), skipRows = Read<GLint>(pc + 8);
    const int64_t skipPixels = Read<GLint>(pc + 12), alignment = Read<GLint>(pc + 16);
    // The GL's stride, and the bytes the size rule made the request carry
    // (every bit the GL reads lies inside them).
    auto roundUp = [](int64_t v, int64_t a) { return (v + a - 1) / a * a; };
    const int64_t stride = roundUp(((rowLength > 0 ? rowLength : w) + 7) / 8, alignment);
    const int64_t carried =
        __glXImageSize(GL_COLOR_INDEX, GL_BITMAP, 0, GLsizei(w), GLsizei(h), 1, 0,
                       __glXRowLengthWithSkip(GLint(rowLength), GLsizei(w), GLint(skipPixels)), 0,
                       GLint(skipRows), GLint(alignment));
    const int64_t outStride = roundUp((w + 7) / 8, 4);
    std::vector<GLubyte> out(size_t(outStride * h), 0);
    for (int64_t r = 0; r < h; r++) {
        const int64_t row = (skipRows + r) * stride;
        GLubyte *dst = out.data() + r * outStride;
        for (int64_t i = 0; i < w; i++) {
            const int64_t bit = skipPixels + i, at = row + bit / 8;
            if (at >= carried)
                break;
            const int shift = lsbFirst ? int(bit % 8) : 7 - int(bit % 8);
            if ((GLubyte(image[at]) >> shift) & 1)
                dst[i / 8] |= GLubyte(0x80 >> (i % 8));
        }
    }
    return out;
}

// Whether the command's image needs moving: a skip-pixels setting inside a
// byte, for an image with bits to unpack. (The size rule refuses a negative
// one.)
bool NeedsTightImage(const GLbyte *pc, GLsizei w, GLsizei h)
{
    const GLint skipPixels = Read<GLint>(pc + 12);
    return skipPixels > 0 && (skipPixels & 7) != 0 && w > 0 && h > 0;
}

}  // namespace

bool glxGuardBitmap(const GLbyte *pc)
{
    const GLsizei w = Read<GLsizei>(pc + 20), h = Read<GLsizei>(pc + 24);
    if (!NeedsTightImage(pc, w, h))
        return true;
    std::vector<GLubyte> bits = TightBitmap(pc, pc + 44, w, h);
    __glXResetUnpack();
    GL(glBitmap)
    (w, h, Read<GLfloat>(pc + 28), Read<GLfloat>(pc + 32), Read<GLfloat>(pc + 36),
     Read<GLfloat>(pc + 40), bits.data());
    return false;
}

bool glxGuardPolygonStipple(const GLbyte *pc)
{
    if (!NeedsTightImage(pc, 32, 32))
        return true;
    std::vector<GLubyte> bits = TightBitmap(pc, pc + 20, 32, 32);
    __glXResetUnpack();
    GL(glPolygonStipple)(bits.data());
    return false;
}

bool glxGuardPixelMap(const GLbyte *pc)
{
    static GLint largest = 0;
    if (largest <= 0) {
        GL(glGetIntegerv)(GL_MAX_PIXEL_MAP_TABLE, &largest);
        if (largest <= 0)
            largest = 256;
    }
    const GLsizei mapsize = Read<GLsizei>(pc + 4);
    if (mapsize < 1 || mapsize > largest) {
        glxGuardSetError(GL_INVALID_VALUE);
        return false;
    }
    return true;
}
