// Primitive modes of indirect rendering. The GL offered to indirect clients
// (version 1.4, no geometry programs) knows the ten modes GL_POINTS through
// GL_POLYGON. The rasterizer also takes the adjacency modes and patches, but
// its display-list compiler mishandles them: it sizes the indices of a list's
// primitives for at most three per vertex while an incomplete adjacency
// primitive gets up to six, and it cannot split a triangle strip with
// adjacency when a vertex attribute grows in the middle of it, so it writes
// and reads past its own buffers. Those modes get GL_INVALID_ENUM, as from
// the GL the client was offered.
#pragma once

#include <GL/gl.h>

// Whether mode is a primitive mode of the offered GL.
inline bool glxPrimitiveModeOffered(GLenum mode) { return mode <= GL_POLYGON; }

// Begin: refuses (skips, with GL_INVALID_ENUM) a mode the offered GL does not
// know; otherwise the display-list guard's Begin check.
bool glxGuardBeginMode(const GLbyte *pc);
