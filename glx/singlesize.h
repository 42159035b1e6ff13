// Size rules of the hand-written GL commands: the bytes of a pixel rectangle
// as the GL packs or unpacks it, the size of one value of a GL data type, the
// reply sizes of the pixel reads, and the value counts of the map and
// pixel-map queries. Every rule answers -1 for invalid input or a size that
// does not fit a signed 32-bit value.
#pragma once

#include <GL/gl.h>
#include <X11/Xdefs.h>

// Bytes of a w x h x d pixel rectangle of (format, type) for target with the
// given pixel-store values; 0 for proxy targets and empty rectangles.
int __glXImageSize(GLenum format, GLenum type, GLenum target, GLsizei w, GLsizei h, GLsizei d,
                   GLint imageHeight, GLint rowLength, GLint skipImages, GLint skipRows,
                   GLint alignment);

// Bytes of one value of a GL data type (GL_BYTE to GL_FLOAT, GL_DOUBLE).
int __glXTypeSize(GLenum type);

// Reply sizes of ReadPixels and GetTexImage (alignment 4, no skips).
GLint __glReadPixels_size(GLenum format, GLenum type, GLint width, GLint height);
GLint __glGetTexImage_size(GLenum target, GLint level, GLenum format, GLenum type, GLint width,
                           GLint height, GLint depth);

// Values returned by GetMap{d,f,i}v for (target, query), asking the GL for the
// map's order; -1 for an unknown target or query.
GLint __glGetMap_size(GLenum target, GLenum query);
GLint __glGetMapdv_size(GLenum target, GLenum query);
GLint __glGetMapfv_size(GLenum target, GLenum query);
GLint __glGetMapiv_size(GLenum target, GLenum query);

// Entries of the pixel map named by map, asked from the GL; -1 for an
// unknown map.
GLint __glGetPixelMap_size(GLenum map);
GLint __glGetPixelMapfv_size(GLenum map);
GLint __glGetPixelMapuiv_size(GLenum map);
GLint __glGetPixelMapusv_size(GLenum map);

// Components of an evaluator map target (1D or 2D); 0 for an unknown target.
int __glXMapComponents(GLenum target);

// Variable parts, in bytes, of the hand-written rendering commands: pc points
// at the command's parameters (after its header), swap is set for a
// byte-swapped client (the fields are read swapped, not changed), reqlen is
// the number of bytes from pc to the end of the request. -1 when the
// parameters are invalid or the size overflows.
int __glXMap1dReqSize(const GLbyte *pc, Bool swap, int reqlen);
int __glXMap1fReqSize(const GLbyte *pc, Bool swap, int reqlen);
int __glXMap2dReqSize(const GLbyte *pc, Bool swap, int reqlen);
int __glXMap2fReqSize(const GLbyte *pc, Bool swap, int reqlen);
int __glXDrawArraysReqSize(const GLbyte *pc, Bool swap, int reqlen);
int __glXSeparableFilter2DReqSize(const GLbyte *pc, Bool swap, int reqlen);

// Control points of a 2D map: u order x v order x k, or -1 when an order is
// not positive, k is negative or the product overflows; 0 when k is 0.
int Map2Size(int k, int majorOrder, int minorOrder);

// Bytes of one DrawArrays component per vertex: count values of type, rounded
// up to 4; -1 when the array kind does not allow the type or count.
int __glXDrawArraysComponentBytes(GLenum kind, GLenum type, int count);
