// Vertex attributes in display lists being compiled (glxvertex.h).
#include "glxvertex.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "glxguard.h"
#include "glxprim.h"
#include "indirect_gl.h"

namespace {

struct VertexState {
    bool vertexSeen = false;               // the open primitive has a vertex
    GLenum mode = 0;                       // the open primitive's mode
    int vertices = 0;                      // its vertices (counted up to 2)
    int firstSize = 0;                     // values of its first position
    void (*decoder)(GLbyte *) = nullptr;   // the command of its last vertex
    std::vector<uint64_t> params;          // and its parameters
    std::map<uint64_t, bool> listGave;     // given outside Begin/End in the list
    std::map<uint64_t, int> beforeVertex;  // largest size before the first vertex
};

std::unordered_map<const __GLXcontext *, VertexState> states;

uint64_t Key(uint32_t family, uint32_t index) { return uint64_t(family) << 32 | index; }

// The record of the current context while it compiles a list, else null.
VertexState *Compiling()
{
    if (!__glXLastContext || !glxGuardCompilingList())
        return nullptr;
    return &states[__glXLastContext];
}

template <class T>
T Read(const GLbyte *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

bool QuadMode(GLenum mode) { return mode == GL_QUADS || mode == GL_QUAD_STRIP; }
bool OneVertexQuad(const VertexState &s) { return QuadMode(s.mode) && s.vertices == 1; }

// Whether the attribute may be given now (nothing recorded).
bool Allowed(const VertexState &s, uint64_t key, int size)
{
    if (!glxGuardInBegin() || !s.vertexSeen)
        return true;
    // An attribute the layout lacks makes the compiler store the vertices so
    // far as a run of their own; a quad of one vertex there is padded past
    // the run's indices.
    if (s.listGave.count(key) && !OneVertexQuad(s))
        return true;
    auto b = s.beforeVertex.find(key);
    return b != s.beforeVertex.end() && b->second >= size;
}

void Record(VertexState &s, uint64_t key, int size)
{
    if (!glxGuardInBegin())
        s.listGave[key] = true;
    else if (!s.vertexSeen) {
        int &b = s.beforeVertex[key];
        b = std::max(b, size);
    }
}

bool Refused()
{
    glxGuardSetError(GL_INVALID_OPERATION);
    return false;
}

}  // namespace

bool glxVertexAttribute(uint32_t family, uint32_t index, int size)
{
    VertexState *s = Compiling();
    if (!s)
        return true;
    uint64_t key = Key(family, index);
    if (!Allowed(*s, key, size))
        return Refused();
    Record(*s, key, size);
    return true;
}

namespace {

// A vertex of the open primitive, from decoder with bytes of parameters.
bool Position(VertexState &s, const GLbyte *pc, int size, void (*decoder)(GLbyte *), int bytes)
{
    if (!glxGuardInBegin())
        return true;
    if (s.vertices == 0)
        s.firstSize = size;
    else if (OneVertexQuad(s) && size > s.firstSize)
        return Refused();  // a larger position would store the one vertex as a run
    s.vertexSeen = true;
    s.vertices = std::min(s.vertices + 1, 2);
    s.decoder = decoder;
    s.params.assign((size_t(bytes) + 7) / 8, 0);
    memcpy(s.params.data(), pc, size_t(bytes));
    return true;
}

}  // namespace

bool glxVertexPosition(const GLbyte *pc, int size, void (*decoder)(GLbyte *), int bytes)
{
    VertexState *s = Compiling();
    return !s || Position(*s, pc, size, decoder, bytes);
}

bool glxVertexAttribArb(const GLbyte *pc, int size, void (*decoder)(GLbyte *), int bytes)
{
    GLuint index = Read<GLuint>(pc);
    if (index == 0)
        return glxVertexPosition(pc, size, decoder, bytes);
    return glxVertexAttribute(kGlxAttrARB, index, size);
}

bool glxVertexAttribNv(const GLbyte *pc, int size, void (*decoder)(GLbyte *), int bytes)
{
    if (!glxGuardVertexAttrib(pc))
        return false;
    GLuint index = Read<GLuint>(pc);
    if (index == 0)
        return glxVertexPosition(pc, size, decoder, bytes);
    return glxVertexAttribute(kGlxAttrNV, index, size);
}

bool glxVertexAttribsNv(const GLbyte *pc, int size, int width, void (*decoder)(GLbyte *))
{
    if (!glxGuardVertexAttribs(pc))
        return false;
    VertexState *s = Compiling();
    if (!s)
        return true;
    GLuint index = Read<GLuint>(pc);
    GLint n = Read<GLint>(pc + 4);
    // The GL sets them from the last to the first: the position (index 0)
    // comes after the others.
    VertexState trial = *s;
    for (GLint i = n - 1; i >= 0; i--) {
        GLuint a = index + GLuint(i);
        if (a != 0) {
            if (!Allowed(trial, Key(kGlxAttrNV, a), size))
                return Refused();
            Record(trial, Key(kGlxAttrNV, a), size);
        } else if (!Position(trial, pc, size, decoder, 8 + n * size * width)) {
            return false;
        }
    }
    *s = std::move(trial);
    return true;
}

bool glxVertexMaterial(const GLbyte *pc)
{
    VertexState *s = Compiling();
    if (!s)
        return true;
    GLenum face = Read<GLenum>(pc), name = Read<GLenum>(pc + 4);
    int slots[2] = {-1, -1}, size = 4;
    switch (name) {
    case GL_EMISSION:
        slots[0] = 0;
        break;
    case GL_AMBIENT:
        slots[0] = 1;
        break;
    case GL_DIFFUSE:
        slots[0] = 2;
        break;
    case GL_AMBIENT_AND_DIFFUSE:
        slots[0] = 1;
        slots[1] = 2;
        break;
    case GL_SPECULAR:
        slots[0] = 3;
        break;
    case GL_SHININESS:
        slots[0] = 4;
        size = 1;
        break;
    case GL_COLOR_INDEXES:
        slots[0] = 5;
        size = 3;
        break;
    default:
        return true;  // the GL refuses it
    }
    bool front = face == GL_FRONT || face == GL_FRONT_AND_BACK;
    bool back = face == GL_BACK || face == GL_FRONT_AND_BACK;
    std::vector<uint64_t> keys;
    for (int slot : slots)
        if (slot >= 0) {
            if (front)
                keys.push_back(Key(kGlxAttrMaterial, uint32_t(2 * slot)));
            if (back)
                keys.push_back(Key(kGlxAttrMaterial, uint32_t(2 * slot + 1)));
        }
    for (uint64_t k : keys)
        if (!Allowed(*s, k, size))
            return Refused();
    for (uint64_t k : keys)
        Record(*s, k, size);
    return true;
}

bool glxVertexEval(const GLbyte *)
{
    if (Compiling() && glxGuardInBegin())
        return Refused();
    return true;
}

bool glxVertexBegin(const GLbyte *pc)
{
    bool open = glxGuardInBegin();
    if (!glxGuardBeginMode(pc))
        return false;
    if (VertexState *s = Compiling())
        if (!open) {
            GLenum mode;
            memcpy(&mode, pc, sizeof mode);
            VertexState fresh;
            fresh.listGave = std::move(s->listGave);
            *s = std::move(fresh);
            s->mode = mode;
        }
    return true;
}

bool glxVertexEnd(const GLbyte *pc)
{
    VertexState *s = Compiling();
    if (s && glxGuardInBegin()) {
        // The compiler pads a primitive of fewer vertices than it needs with
        // copies of the last one, and for a strip or quads of one vertex it
        // writes more indices than it made room for. Two equal vertices
        // draw nothing either.
        if ((s->mode == GL_TRIANGLE_STRIP || QuadMode(s->mode)) && s->vertices == 1 && s->decoder) {
            std::vector<uint64_t> again = s->params;
            s->decoder(reinterpret_cast<GLbyte *>(again.data()));
        }
        s = Compiling();
        s->vertexSeen = false;
        s->vertices = 0;
        s->decoder = nullptr;
        s->beforeVertex.clear();
    }
    return glxGuardEnd(pc);
}

bool glxVertexCallList(const GLbyte *pc)
{
    if (!glxGuardCallList(pc))
        return false;
    // A call compiled into the list makes the compiler forget what the list
    // gave outside Begin/End.
    if (VertexState *s = Compiling())
        s->listGave.clear();
    return true;
}

bool glxVertexCallLists(const GLbyte *pc)
{
    if (!glxGuardCallLists(pc))
        return false;
    if (VertexState *s = Compiling())
        s->listGave.clear();
    return true;
}

void glxVertexAfterNewList(const GLbyte *pc)
{
    glxAfterNewList(pc);
    if (VertexState *s = Compiling())
        *s = VertexState();
}

bool glxVertexEndList(const GLbyte *, CARD32 *)
{
    if (Compiling() && glxGuardInBegin()) {
        glxgl_glEnd.get()();
        glxVertexEnd(nullptr);
    }
    return true;
}

void glxVertexContextFreed(__GLXcontext *cx) { states.erase(cx); }

bool glxVertexDrawArraysSkipped(GLenum mode, GLint count)
{
    static const GLint kLeast[] = {1, 2, 2, 2, 3, 3, 3, 4, 4, 3};
    return Compiling() && mode <= GL_POLYGON && count < kLeast[mode];
}
