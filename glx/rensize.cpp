// The image-size rule every pixel command shares, the size of GL data types,
// and the reply sizes of ReadPixels and GetTexImage.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "byteorder.h"
#include "singlesize.h"

namespace {

// Proxy texture and colour-table targets: no pixels travel with them.
bool IsProxyTarget(GLenum target)
{
    switch (target) {
    case 0x8025: // GL_PROXY_HISTOGRAM
    case 0x8063: // GL_PROXY_TEXTURE_1D
    case 0x8064: // GL_PROXY_TEXTURE_2D
    case 0x8070: // GL_PROXY_TEXTURE_3D
    case 0x80BD: // GL_PROXY_TEXTURE_COLOR_TABLE_SGI
    case 0x80D3: // GL_PROXY_COLOR_TABLE
    case 0x80D4: // GL_PROXY_POST_CONVOLUTION_COLOR_TABLE
    case 0x80D5: // GL_PROXY_POST_COLOR_MATRIX_COLOR_TABLE
    case 0x8135: // GL_PROXY_TEXTURE_4D_SGIS
    case 0x8163: // GL_PROXY_TEXTURE_CUBE_MAP_... (SGIX)
    case 0x84F7: // GL_PROXY_TEXTURE_RECTANGLE
    case 0x851B: // GL_PROXY_TEXTURE_CUBE_MAP
        return true;
    default:
        return false;
    }
}

// Elements per pixel of a format, or -1.
int FormatElements(GLenum format)
{
    switch (format) {
    case 0x1900: case 0x1901: case 0x1902: case 0x1903: case 0x1904: case 0x1905: case 0x1906:
    case 0x1909: case 0x8049:
    case 0x8D94: case 0x8D95: case 0x8D96: case 0x8D97: case 0x8D9C:
        return 1;
    case 0x190A: case 0x80CC: case 0x80CD: case 0x80CE: case 0x80CF:
    case 0x84F9: case 0x8750: case 0x8757: case 0x8D9D:
        return 2;
    case 0x1907: case 0x80E0: case 0x8D98: case 0x8D9A:
        return 3;
    case 0x1908: case 0x8000: case 0x80E1: case 0x8D99: case 0x8D9B:
        return 4;
    default:
        return -1;
    }
}

// Bytes per pixel of (type, elements), or -1.
int PixelBytes(GLenum type, int elements)
{
    switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE:
        return elements;
    case GL_SHORT: case GL_UNSIGNED_SHORT:
        return 2 * elements;
    case GL_INT: case GL_UNSIGNED_INT: case GL_FLOAT:
        return 4 * elements;
    case 0x8032: case 0x8362:
        return 1;
    case 0x8033: case 0x8034: case 0x8363: case 0x8364: case 0x8365: case 0x8366:
    case 0x85BA: case 0x85BB: case 0x8753: case 0x8754:
        return 2;
    case 0x8035: case 0x8036: case 0x8367: case 0x8368: case 0x84FA: case 0x8751: case 0x8752:
        return 4;
    default:
        return -1;
    }
}

// v rounded up to a multiple of a (a power of two).
int64_t RoundUp(int64_t v, int64_t a) { return (v + a - 1) & ~(a - 1); }

// The 64-bit product as an image size: -1 when it leaves the signed 32-bit range.
int64_t Product(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r) || r > INT32_MAX)
        return -1;
    return r;
}

} // namespace

int __glXImageSize(GLenum format, GLenum type, GLenum target, GLsizei w, GLsizei h, GLsizei d,
                   GLint imageHeight, GLint rowLength, GLint skipImages, GLint skipRows,
                   GLint alignment)
{
    if (w == 0 || h == 0 || d == 0)
        return 0;
    if (w < 0 || h < 0 || d < 0)
        return -1;
    if (type == GL_BITMAP && format != GL_COLOR_INDEX && format != GL_STENCIL_INDEX)
        return -1;
    if (IsProxyTarget(target))
        return 0;
    // Bitmap and colour-index textures (and tables) are refused: the GL
    // reads their images past what any rule counts. Bitmap, PolygonStipple
    // and DrawPixels name no target.
    if ((type == GL_BITMAP || format == GL_COLOR_INDEX) && target != 0)
        return -1;
    if (imageHeight < 0 || rowLength < 0 || skipImages < 0 || skipRows < 0)
        return -1;
    if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8)
        return -1;
    // A row length of 0 means w. One below w would let the GL read the last
    // row past the bytes counted here, so a row is never counted shorter
    // than w.
    int64_t rowPixels = rowLength > w ? rowLength : w;

    if (type == GL_BITMAP) {
        // As for the other types: every image (depth and skipped ones) of
        // at least h rows, since the GL takes bitmaps for 3D images too.
        int64_t rowBytes = RoundUp((rowPixels + 7) / 8, alignment);
        int64_t rows = int64_t(imageHeight > h ? imageHeight : h) + skipRows;
        int64_t imageBytes = Product(rowBytes, rows);
        if (imageBytes < 0)
            return -1;
        return int(Product(imageBytes, int64_t(d) + skipImages));
    }

    int bpp = PixelBytes(type, FormatElements(format));
    if (FormatElements(format) < 0 || bpp < 0)
        return -1;
    int64_t rowBytes = Product(bpp, rowPixels);
    if (rowBytes < 0)
        return -1;
    rowBytes = RoundUp(rowBytes, alignment);
    // Likewise an image is never counted shorter than h rows: the GL reads
    // h rows of the last image whatever the image height.
    int64_t rows = int64_t(imageHeight > h ? imageHeight : h) + skipRows;
    int64_t imageBytes = Product(rowBytes, rows);
    if (imageBytes < 0)
        return -1;
    return int(Product(imageBytes, int64_t(d) + skipImages));
}

GLint __glXRowLengthWithSkip(GLint rowLength, GLsizei w, GLint skipPixels)
{
    if (rowLength < 0 || skipPixels < 0)
        return -1;
    const int64_t row = rowLength > 0 ? rowLength : w;
    const int64_t need = int64_t(w) + skipPixels;
    const int64_t counted = need > row ? need : row;
    return counted > INT32_MAX ? -1 : GLint(counted);
}

int __glXTypeSize(GLenum type)
{
    switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT: case GL_UNSIGNED_SHORT:
        return 2;
    case GL_INT: case GL_UNSIGNED_INT: case GL_FLOAT:
        return 4;
    case GL_DOUBLE:
        return 8;
    default:
        return -1;
    }
}

// The GL packs no bitmap (it loops on such a read, complaining), so every
// read of GL_BITMAP is refused like an invalid type.
GLint __glReadPixels_size(GLenum format, GLenum type, GLint width, GLint height)
{
    if (type == GL_BITMAP)
        return -1;
    return __glXImageSize(format, type, 0, width, height, 1, 0, 0, 0, 0, 4);
}

GLint __glGetTexImage_size(GLenum target, GLint, GLenum format, GLenum type, GLint width,
                           GLint height, GLint depth)
{
    if (type == GL_BITMAP)
        return -1;
    return __glXImageSize(format, type, target, width, height, depth, 0, 0, 0, 0, 4);
}

int __glXMapComponents(GLenum target)
{
    // Components of GL_MAP1_COLOR_4 .. GL_MAP1_VERTEX_4; the 2D targets
    // (GL_MAP2_*) lie 0x20 above their 1D twins.
    static constexpr int counts[9] = {4, 1, 3, 1, 2, 3, 4, 3, 4};
    if (target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4)
        return counts[target - GL_MAP1_COLOR_4];
    if (target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4)
        return counts[target - GL_MAP2_COLOR_4];
    return 0;
}

// Size rules of the hand-written rendering commands.

namespace {

// The 32-bit field at pc + offset, in the host's order.
int32_t Field(const GLbyte *pc, int offset, Bool swap)
{
    uint32_t v;
    __builtin_memcpy(&v, pc + offset, 4);
    return int32_t(SwapIf32(swap, v));
}

// Components of a 1D or 2D map target for the map commands of that kind.
int Map1Components(GLenum target)
{
    return target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4 ? __glXMapComponents(target) : 0;
}

int Map2Components(GLenum target)
{
    return target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4 ? __glXMapComponents(target) : 0;
}

int Map1Size(int k, int order, int width)
{
    if (order <= 0 || k < 0)
        return -1;
    if (k == 0)
        return 0;
    int64_t points = Product(order, k);
    return points < 0 ? -1 : int(Product(points, width));
}

int Map2Bytes(int k, int uorder, int vorder, int width)
{
    int n = Map2Size(k, uorder, vorder);
    if (n <= 0)
        return n;
    return int(Product(n, width));
}

} // namespace

int Map2Size(int k, int majorOrder, int minorOrder)
{
    if (majorOrder <= 0 || minorOrder <= 0 || k < 0)
        return -1;
    if (k == 0)
        return 0;
    int64_t points = Product(majorOrder, minorOrder);
    return points < 0 ? -1 : int(Product(points, k));
}

int __glXMap1dReqSize(const GLbyte *pc, Bool swap, int)
{
    return Map1Size(Map1Components(Field(pc, 16, swap)), Field(pc, 20, swap), 8);
}

int __glXMap1fReqSize(const GLbyte *pc, Bool swap, int)
{
    return Map1Size(Map1Components(Field(pc, 0, swap)), Field(pc, 12, swap), 4);
}

int __glXMap2dReqSize(const GLbyte *pc, Bool swap, int)
{
    return Map2Bytes(Map2Components(Field(pc, 32, swap)), Field(pc, 36, swap),
                     Field(pc, 40, swap), 8);
}

int __glXMap2fReqSize(const GLbyte *pc, Bool swap, int)
{
    return Map2Bytes(Map2Components(Field(pc, 0, swap)), Field(pc, 12, swap),
                     Field(pc, 24, swap), 4);
}

int __glXDrawArraysComponentBytes(GLenum kind, GLenum type, int count)
{
    switch (kind) {
    case GL_VERTEX_ARRAY: case GL_COLOR_ARRAY: case GL_TEXTURE_COORD_ARRAY:
        break;
    case GL_NORMAL_ARRAY: case GL_SECONDARY_COLOR_ARRAY:
        if (count != 3)
            return -1;
        break;
    case GL_INDEX_ARRAY: case GL_FOG_COORD_ARRAY:
        if (count != 1)
            return -1;
        break;
    case GL_EDGE_FLAG_ARRAY:
        if (type != GL_UNSIGNED_BYTE && count != 1)
            return -1;
        break;
    default:
        return -1;
    }
    int typeSize = __glXTypeSize(type);
    if (typeSize < 0 || count < 0)
        return -1;
    int64_t bytes = Product(count, typeSize);
    if (bytes < 0 || RoundUp(bytes, 4) > INT32_MAX)
        return -1;
    return int(RoundUp(bytes, 4));
}

int __glXDrawArraysReqSize(const GLbyte *pc, Bool swap, int reqlen)
{
    int32_t vertices = Field(pc, 0, swap);
    int32_t components = Field(pc, 4, swap);
    if (components < 0)
        return -1;
    int64_t recordBytes = Product(components, 12);
    if (recordBytes < 0 || int64_t(reqlen) - 12 < recordBytes)
        return -1;
    int64_t vertexSize = 0;
    for (int32_t i = 0; i < components; i++) {
        const GLbyte *rec = pc + 12 + 12 * i;
        int bytes = __glXDrawArraysComponentBytes(Field(rec, 8, swap), Field(rec, 0, swap),
                                                  Field(rec, 4, swap));
        if (bytes < 0)
            return -1;
        vertexSize += bytes;
        if (vertexSize > INT32_MAX)
            return -1;
    }
    if (vertices < 0)
        return -1;
    int64_t data = Product(vertices, vertexSize);
    if (data < 0 || recordBytes + data > INT32_MAX)
        return -1;
    return int(recordBytes + data);
}

int __glXSeparableFilter2DReqSize(const GLbyte *pc, Bool swap, int)
{
    int32_t rowLength = Field(pc, 4, swap);
    int32_t alignment = Field(pc, 16, swap);
    int32_t width = Field(pc, 28, swap);
    int32_t height = Field(pc, 32, swap);
    GLenum format = Field(pc, 36, swap);
    GLenum type = Field(pc, 40, swap);
    int row = __glXImageSize(format, type, 0, width, 1, 1, 0, rowLength, 0, 0, alignment);
    int column = __glXImageSize(format, type, 0, height, 1, 1, 0, rowLength, 0, 0, alignment);
    if (row < 0 || column < 0)
        return -1;
    int64_t total = RoundUp(row, 4) + column;
    return total > INT32_MAX ? -1 : int(total);
}
