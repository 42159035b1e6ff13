// Value counts of the map and pixel-map queries, asked from the GL where
// they depend on its state (a map's order, a pixel map's size).
#include <GL/gl.h>

#include <cstdint>

#include "singlesize.h"

GLint __glGetMap_size(GLenum target, GLenum query)
{
    bool oneD = target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4;
    bool twoD = target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4;
    if (!oneD && !twoD)
        return -1;
    switch (query) {
    case GL_COEFF: {
        GLint order[2] = {0, 0};
        glGetMapiv(target, GL_ORDER, order);
        int64_t n = int64_t(__glXMapComponents(target)) * order[0];
        if (twoD)
            n *= order[1];
        return n < 0 || n > INT32_MAX / 8 ? -1 : GLint(n);
    }
    case GL_ORDER:
        return oneD ? 1 : 2;
    case GL_DOMAIN:
        return oneD ? 2 : 4;
    default:
        return -1;
    }
}

GLint __glGetMapdv_size(GLenum target, GLenum query) { return __glGetMap_size(target, query); }
GLint __glGetMapfv_size(GLenum target, GLenum query) { return __glGetMap_size(target, query); }
GLint __glGetMapiv_size(GLenum target, GLenum query) { return __glGetMap_size(target, query); }

GLint __glGetPixelMap_size(GLenum map)
{
    // GL_PIXEL_MAP_I_TO_I .. GL_PIXEL_MAP_A_TO_A, each with its size query
    // 0x40 above it.
    if (map < GL_PIXEL_MAP_I_TO_I || map > GL_PIXEL_MAP_A_TO_A)
        return -1;
    GLint size = -1;
    glGetIntegerv(map + (GL_PIXEL_MAP_I_TO_I_SIZE - GL_PIXEL_MAP_I_TO_I), &size);
    return size;
}

GLint __glGetPixelMapfv_size(GLenum map) { return __glGetPixelMap_size(map); }
GLint __glGetPixelMapuiv_size(GLenum map) { return __glGetPixelMap_size(map); }
GLint __glGetPixelMapusv_size(GLenum map) { return __glGetPixelMap_size(map); }
