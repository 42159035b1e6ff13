// Checks on the GL commands of indirect rendering whose parameters the GL
// would use to address its own arrays, or to start work without bound: the
// generated decoders call them on the decoded parameters (host order) before
// the GL sees them. A check that refuses skips the command and leaves the
// GL error the command gets, which the next GetError answers first.
//
// Bounds (per share group of contexts, or per request):
// - kGlxNVAttribs: VertexAttrib(s)*NV address attributes 0..15.
// - kGlxMaxEvalPoints: points one EvalMesh1/EvalMesh2 evaluates; they count
//   against the request's work too.
// - kGlxMaxLists: display lists a share group may hold (GenLists answers 0,
//   NewList of a new list fails with GL_OUT_OF_MEMORY beyond it).
// - kGlxMaxRequestWork: work units the display lists called by one Render
//   request (or one RenderLarge command) may execute: each compiled command
//   counts 1 plus a unit per 64 bytes, an EvalMesh its points, and a call
//   the work of the list it calls, nested; a call beyond the bound, or into
//   lists that call themselves, is skipped with GL_OUT_OF_MEMORY.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "glxserver.h"

constexpr int64_t kGlxNVAttribs = 16;
constexpr int64_t kGlxMaxEvalPoints = int64_t(1) << 18;
constexpr int64_t kGlxMaxLists = int64_t(1) << 18;
constexpr int64_t kGlxMaxRequestWork = int64_t(1) << 20;

// Rendering commands: false skips the command.
bool glxGuardVertexAttribs(const GLbyte *pc);
bool glxGuardVertexAttrib(const GLbyte *pc);
bool glxGuardEvalMesh1(const GLbyte *pc);
bool glxGuardEvalMesh2(const GLbyte *pc);
bool glxGuardCallList(const GLbyte *pc);
bool glxGuardCallLists(const GLbyte *pc);
bool glxGuardListBase(const GLbyte *pc);
bool glxGuardDrawPixels(const GLbyte *pc);
bool glxGuardProgramString(const GLbyte *pc);
bool glxGuardBegin(const GLbyte *pc);
bool glxGuardEnd(const GLbyte *pc);

// Single commands: false answers without calling the GL, with *retval (when
// the command returns a value).
bool glxGuardPixelStore(const GLbyte *pc, CARD32 *retval);
bool glxGuardGenLists(const GLbyte *pc, CARD32 *retval);
bool glxGuardDeleteLists(const GLbyte *pc, CARD32 *retval);
bool glxGuardNewList(const GLbyte *pc, CARD32 *retval);
bool glxGuardGetError(const GLbyte *pc, CARD32 *retval);
void glxAfterNewList(const GLbyte *pc);
void glxAfterEndList(const GLbyte *pc);

// The Render loop: a fresh work budget for each request (and each RenderLarge
// command), and each executed rendering command of cmdlen bytes counted into
// the display list being compiled.
void glxGuardStartRequest();
void glxGuardNoteCommand(int cmdlen);

// Lists made outside the decoders (UseXFont): count of them from base.
// False when the share group may not hold that many more.
bool glxGuardMayAddLists(int64_t count);
void glxGuardAddedLists(GLuint base, int64_t count);

// Context life: a new context shares the display-list record of share (or
// gets its own); the record goes with its last context.
void glxGuardContextMade(__GLXcontext *cx, __GLXcontext *share);
void glxGuardContextFreed(__GLXcontext *cx);

// Leaves error for the current context's next GetError.
void glxGuardSetError(GLenum error);

// The GL's pixel-store state back at what the size rules count: every
// unpack setting (the compressed-block sizes too), and the pack block sizes.
void __glXResetUnpack();
void __glXResetUnpackBlocks();
void __glXResetPackBlocks();

// Pixel commands (glxpixelguard.cpp). Bitmap and PolygonStipple: an image
// whose skip-pixels setting is not a whole number of bytes goes to the GL as
// tight rows. PixelMap*: a count outside the GL's map sizes is refused.
bool glxGuardBitmap(const GLbyte *pc);
bool glxGuardPolygonStipple(const GLbyte *pc);
bool glxGuardPixelMap(const GLbyte *pc);

// The list the current context is compiling (0 for none), and whether a
// primitive is open (Begin without its End).
GLuint glxGuardCompilingList();
bool glxGuardInBegin();
