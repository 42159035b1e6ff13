// Vertex attributes in display lists being compiled. The GL's list compiler
// keeps one vertex layout per run of vertices; an attribute that joins the
// layout after vertices of the open primitive, when the list never gave it
// outside Begin/End, makes it replay the rest of the list through its
// "loopback" path, as do an evaluator point between Begin and End and a list
// ended inside a primitive. In that mode it uploads one stored vertex per
// index, and a primitive has more indices than vertices whenever the
// compiler pads or converts it (an incomplete triangle, a line strip turned
// into lines, joined triangle strips): it reads past its vertex store. So,
// while a list is being compiled:
// - inside a primitive that has a vertex, an attribute (of the same command
//   family and index) is refused unless the list gave it outside Begin/End,
//   (after its last CallList/CallLists) or the primitive gave it, as large,
//   before its first vertex;
// - EvalCoord and EvalPoint are refused between Begin and End;
// - EndList inside a primitive ends the primitive first;
// - a triangle strip, quads or a quad strip of one vertex gets the vertex
//   again at its End (its indices are padded past their room otherwise), and
//   one such quad takes no attribute or larger position that would store
//   its vertex as a run of its own.
// A refused command is skipped with GL_INVALID_OPERATION.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "glxserver.h"

// Attribute families (with an index where the command names one).
enum : uint32_t {
    kGlxAttrNormal = 1,
    kGlxAttrColor,
    kGlxAttrSecondaryColor,
    kGlxAttrFogCoord,
    kGlxAttrIndex,
    kGlxAttrEdgeFlag,
    kGlxAttrTexCoord,  // index: the texture unit's name
    kGlxAttrNV,        // index: the NV attribute
    kGlxAttrARB,       // index: the generic attribute
    kGlxAttrMaterial,  // index: side and material value
};

// One attribute of size values; false skips the command.
bool glxVertexAttribute(uint32_t family, uint32_t index, int size);
template <uint32_t Family, int Size>
bool glxVertexAttr(const GLbyte *)
{
    return glxVertexAttribute(Family, 0, Size);
}
// MultiTexCoord: the unit's name at byte TargetAt.
template <int Size, int TargetAt>
bool glxVertexMultiTexCoord(const GLbyte *pc)
{
    GLenum target;
    __builtin_memcpy(&target, pc + TargetAt, sizeof target);
    return glxVertexAttribute(kGlxAttrTexCoord, target, Size);
}

// A vertex (position) of size values from the command decoder, whose bytes
// of parameters are kept to give the vertex again.
bool glxVertexPosition(const GLbyte *pc, int size, void (*decoder)(GLbyte *), int bytes);
// VertexAttrib*ARB and VertexAttrib*NV: index first, 0 is the position.
bool glxVertexAttribArb(const GLbyte *pc, int size, void (*decoder)(GLbyte *), int bytes);
bool glxVertexAttribNv(const GLbyte *pc, int size, void (*decoder)(GLbyte *), int bytes);
// VertexAttribs*NV: index, n, then n attributes of size values of width bytes.
bool glxVertexAttribsNv(const GLbyte *pc, int size, int width, void (*decoder)(GLbyte *));

template <int Size, void (*Decoder)(GLbyte *), int Bytes>
bool glxVertexPositionCmd(const GLbyte *pc)
{
    return glxVertexPosition(pc, Size, Decoder, Bytes);
}
template <int Size, void (*Decoder)(GLbyte *), int Bytes>
bool glxVertexAttribArbCmd(const GLbyte *pc)
{
    return glxVertexAttribArb(pc, Size, Decoder, Bytes);
}
template <int Size, void (*Decoder)(GLbyte *), int Bytes>
bool glxVertexAttribNvCmd(const GLbyte *pc)
{
    return glxVertexAttribNv(pc, Size, Decoder, Bytes);
}
template <int Size, int Width, void (*Decoder)(GLbyte *)>
bool glxVertexAttribsNvCmd(const GLbyte *pc)
{
    return glxVertexAttribsNv(pc, Size, Width, Decoder);
}
// Materialf/fv/i/iv: face, name first.
bool glxVertexMaterial(const GLbyte *pc);
// EvalCoord*, EvalPoint*.
bool glxVertexEval(const GLbyte *pc);
// Begin and End (the primitive mode checks and the list guard's record).
bool glxVertexBegin(const GLbyte *pc);
bool glxVertexEnd(const GLbyte *pc);
// CallList, CallLists: the list guard's checks; a call compiled into the
// list makes the compiler forget what the list gave outside Begin/End.
bool glxVertexCallList(const GLbyte *pc);
bool glxVertexCallLists(const GLbyte *pc);
// NewList (after the GL) and EndList (before it).
void glxVertexAfterNewList(const GLbyte *pc);
bool glxVertexEndList(const GLbyte *pc, CARD32 *retval);
// DrawArrays into a list being compiled: true (skip it) when count is
// under what one primitive of mode needs, as the GL draws nothing then and
// its compiler would pad it like a primitive of one vertex.
bool glxVertexDrawArraysSkipped(GLenum mode, GLint count);
// The context's record goes with it.
void glxVertexContextFreed(__GLXcontext *cx);
