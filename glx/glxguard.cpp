// The checks the generated decoders run before the GL sees a command's
// parameters (see glxguard.h for the bounds), and the record they keep of
// each share group's display lists: which list names may exist, and for each
// compiled list the work it does and the lists it calls, so that the work a
// call starts is known before the GL runs it.
#include "glxguard.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "glxhand.h"

namespace {

// Work beyond any bound: a saturated count.
constexpr int64_t kSaturated = kGlxMaxRequestWork + 1;
// Distinct list bases after which calls through CallLists are not followed.
constexpr size_t kMaxBases = 16;
// Nesting the GL follows (deeper calls it ignores); the walk gives up there.
constexpr int kMaxNesting = 64;

int64_t Add(int64_t a, int64_t b) { return std::min(a + b, kSaturated); }

int64_t Mul(int64_t a, int64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return a > kSaturated / b ? kSaturated : std::min(a * b, kSaturated);
}

// One compiled list: its own work, the lists it calls by name (with how
// often), and the elements of its CallLists commands, offset at run time by
// the list base.
struct ListInfo {
    int64_t own = 0;
    std::map<GLuint, int64_t> calls;
    std::vector<int64_t> dynamic;
};

// The display lists of a share group.
struct ListGroup {
    int refs = 0;
    std::map<GLuint, int64_t> rangeEnds;
    int64_t count = 0;
    std::map<GLuint, ListInfo> lists;
    std::set<int64_t> bases{0};  // every list base set
    bool anyBase = false;
    // The work of each list, valid while epoch stays.
    uint64_t epoch = 1, memoEpoch = 0;
    std::map<GLuint, int64_t> memo;
    std::set<GLuint> walking;

    void Changed() { epoch++; }

    bool Exists(int64_t name) const
    {
        auto it = rangeEnds.upper_bound(GLuint(name));
        if (it == rangeEnds.begin())
            return false;
        --it;
        return name < it->second;
    }

    void AddRange(int64_t start, int64_t end)
    {
        if (start >= end)
            return;
        // Merge with every overlapping or touching range.
        auto it = rangeEnds.upper_bound(GLuint(start));
        if (it != rangeEnds.begin()) {
            auto prev = std::prev(it);
            if (prev->second >= start)
                it = prev;
        }
        while (it != rangeEnds.end() && int64_t(it->first) <= end) {
            start = std::min<int64_t>(start, it->first);
            end = std::max(end, it->second);
            count -= it->second - it->first;
            it = rangeEnds.erase(it);
        }
        rangeEnds[GLuint(start)] = end;
        count += end - start;
    }

    // Calls del(start, n) for each run of names of [start, end) that may
    // exist, and forgets them.
    template <class Del>
    void RemoveRange(int64_t start, int64_t end, Del del)
    {
        auto it = rangeEnds.upper_bound(GLuint(std::min<int64_t>(start, UINT32_MAX)));
        if (it != rangeEnds.begin())
            --it;
        std::vector<std::pair<int64_t, int64_t>> keep;
        while (it != rangeEnds.end() && int64_t(it->first) < end) {
            int64_t a = it->first, b = it->second;
            if (b <= start) {
                ++it;
                continue;
            }
            int64_t from = std::max(a, start), to = std::min(b, end);
            del(GLuint(from), to - from);
            count -= b - a;
            it = rangeEnds.erase(it);
            if (a < from)
                keep.emplace_back(a, from);
            if (to < b)
                keep.emplace_back(to, b);
        }
        for (auto [a, b] : keep) {
            rangeEnds[GLuint(a)] = b;
            count += b - a;
        }
        auto l = lists.lower_bound(GLuint(std::min<int64_t>(start, UINT32_MAX)));
        while (l != lists.end() && int64_t(l->first) < end)
            l = lists.erase(l);
        Changed();
    }

    // Work of executing list name (the call itself included), saturated.
    int64_t Work(int64_t name, int depth)
    {
        if (memoEpoch != epoch) {
            memo.clear();
            memoEpoch = epoch;
        }
        if (name <= 0 || name > UINT32_MAX)
            return 1;
        auto m = memo.find(GLuint(name));
        if (m != memo.end())
            return m->second;
        auto l = lists.find(GLuint(name));
        if (l == lists.end())
            return 1;
        if (depth > kMaxNesting || walking.count(GLuint(name)))
            return kSaturated;  // calls itself, or nests past what is followed
        walking.insert(GLuint(name));
        const ListInfo &info = l->second;
        int64_t w = Add(1, info.own);
        for (auto [callee, n] : info.calls) {
            if (w >= kSaturated)
                break;
            w = Add(w, Mul(n, Work(callee, depth + 1)));
        }
        for (int64_t e : info.dynamic) {
            if (w >= kSaturated)
                break;
            w = Add(w, DynamicWork(e, depth + 1));
        }
        walking.erase(GLuint(name));
        memo[GLuint(name)] = w;
        return w;
    }

    // Work of a CallLists element e under any list base it may meet.
    int64_t DynamicWork(int64_t e, int depth)
    {
        if (anyBase)
            return kSaturated;
        int64_t w = 1;
        for (int64_t b : bases) {
            w = std::max(w, Work(int64_t(GLuint(uint64_t(e) + uint64_t(b))), depth));
            if (w >= kSaturated)
                break;
        }
        return w;
    }
};

}  // namespace

struct GlxContextGuard {
    ListGroup *group = nullptr;
    GLuint compiling = 0;  // the list being compiled, 0 for none
    GLenum compileMode = 0;
    ListInfo building;
    GLenum pendingError = GL_NO_ERROR;
    bool inBegin = false;  // between Begin and End
};

namespace {

// Work done by the display lists one request called so far.
int64_t requestWork = 0;

GlxContextGuard *Guard(__GLXcontext *cx)
{
    if (!cx)
        return nullptr;
    if (!cx->guard) {
        cx->guard = new GlxContextGuard;
        cx->guard->group = new ListGroup;
        cx->guard->group->refs = 1;
    }
    return cx->guard;
}

GlxContextGuard *Current() { return Guard(__glXLastContext); }

void Refuse(GLenum error) { glxGuardSetError(error); }

// Accounts work for executing lists now; false (with GL_OUT_OF_MEMORY left)
// when it passes the request's bound.
bool Spend(int64_t work)
{
    if (work >= kSaturated || requestWork + work > kGlxMaxRequestWork) {
        Refuse(GL_OUT_OF_MEMORY);
        return false;
    }
    requestWork += work;
    return true;
}

bool Executes(const GlxContextGuard *g)
{
    return !g->compiling || g->compileMode == GL_COMPILE_AND_EXECUTE;
}

template <class T>
T Read(const GLbyte *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The list-name offsets of a CallLists array as the GL reads them; false for
// a type the GL refuses.
bool ListElements(GLsizei n, GLenum type, const GLbyte *lists, std::vector<int64_t> &out)
{
    out.clear();
    if (n <= 0)
        return true;
    const auto *b = reinterpret_cast<const uint8_t *>(lists);
    for (GLsizei i = 0; i < n; i++) {
        int64_t e;
        switch (type) {
        case GL_BYTE:
            e = int8_t(b[i]);
            break;
        case GL_UNSIGNED_BYTE:
            e = b[i];
            break;
        case GL_SHORT:
            e = Read<int16_t>(lists + 2 * i);
            break;
        case GL_UNSIGNED_SHORT:
            e = Read<uint16_t>(lists + 2 * i);
            break;
        case GL_INT:
            e = Read<int32_t>(lists + 4 * i);
            break;
        case GL_UNSIGNED_INT:
            e = Read<uint32_t>(lists + 4 * i);
            break;
        case GL_FLOAT:
            e = int64_t(std::clamp(Read<float>(lists + 4 * i), -2e9f, 4e9f));
            break;
        case GL_2_BYTES:
            e = b[2 * i] * 256 + b[2 * i + 1];
            break;
        case GL_3_BYTES:
            e = (b[3 * i] * 256 + b[3 * i + 1]) * 256 + b[3 * i + 2];
            break;
        case GL_4_BYTES:
            e = int64_t(((uint32_t(b[4 * i]) * 256 + b[4 * i + 1]) * 256 + b[4 * i + 2]) * 256 +
                        b[4 * i + 3]);
            break;
        default:
            return false;
        }
        out.push_back(e);
    }
    return true;
}

bool NoteBase(GlxContextGuard *g, int64_t base)
{
    ListGroup *lg = g->group;
    if (!lg->bases.count(base)) {
        if (lg->bases.size() >= kMaxBases)
            lg->anyBase = true;
        else
            lg->bases.insert(base);
        lg->Changed();
    }
    return true;
}

}  // namespace

void glxGuardSetError(GLenum error)
{
    GlxContextGuard *g = Current();
    if (g && g->pendingError == GL_NO_ERROR)
        g->pendingError = error;
}

bool glxGuardVertexAttribs(const GLbyte *pc)
{
    int64_t index = Read<GLuint>(pc), n = Read<GLsizei>(pc + 4);
    if (n < 0 || index + n > kGlxNVAttribs) {
        Refuse(GL_INVALID_VALUE);
        return false;
    }
    return true;
}

bool glxGuardVertexAttrib(const GLbyte *pc)
{
    if (Read<GLuint>(pc) >= kGlxNVAttribs) {
        Refuse(GL_INVALID_VALUE);
        return false;
    }
    return true;
}

bool glxGuardEvalMesh1(const GLbyte *pc)
{
    int64_t points = std::max<int64_t>(int64_t(Read<GLint>(pc + 8)) - Read<GLint>(pc + 4) + 1, 0);
    if (points > kGlxMaxEvalPoints) {
        Refuse(GL_OUT_OF_MEMORY);
        return false;
    }
    GlxContextGuard *g = Current();
    if (g && g->compiling)
        g->building.own = Add(g->building.own, points);
    return !g || !Executes(g) || Spend(points);
}

bool glxGuardEvalMesh2(const GLbyte *pc)
{
    int64_t u = int64_t(Read<GLint>(pc + 8)) - Read<GLint>(pc + 4) + 1;
    int64_t v = int64_t(Read<GLint>(pc + 16)) - Read<GLint>(pc + 12) + 1;
    int64_t points = (u > 0 && v > 0) ? Mul(u, v) : 0;
    if (points > kGlxMaxEvalPoints) {
        Refuse(GL_OUT_OF_MEMORY);
        return false;
    }
    GlxContextGuard *g = Current();
    if (g && g->compiling)
        g->building.own = Add(g->building.own, points);
    return !g || !Executes(g) || Spend(points);
}

// The GL's display-list compiler reads past its own vertex store when a list
// call is compiled between Begin and End: such calls are refused as the GL
// refuses most commands there.
bool CallInsidePrimitive(GlxContextGuard *g)
{
    if (g->compiling && g->inBegin) {
        Refuse(GL_INVALID_OPERATION);
        return true;
    }
    return false;
}

bool glxGuardCallList(const GLbyte *pc)
{
    GlxContextGuard *g = Current();
    if (!g)
        return true;
    if (CallInsidePrimitive(g))
        return false;
    GLuint list = Read<GLuint>(pc);
    if (g->compiling) {
        int64_t &n = g->building.calls[list];
        n = Add(n, 1);
    }
    if (!Executes(g))
        return true;
    return Spend(g->group->Work(list, 1));
}

bool glxGuardCallLists(const GLbyte *pc)
{
    GlxContextGuard *g = Current();
    if (!g)
        return true;
    if (CallInsidePrimitive(g))
        return false;
    std::vector<int64_t> elements;
    if (!ListElements(Read<GLsizei>(pc), Read<GLenum>(pc + 4), pc + 8, elements))
        return true;  // the GL refuses the type itself
    if (g->compiling)
        g->building.dynamic.insert(g->building.dynamic.end(), elements.begin(), elements.end());
    if (!Executes(g))
        return true;
    // The list base now is one the record knows (it notes every one set).
    GLint base = 0;
    GL(glGetIntegerv)(GL_LIST_BASE, &base);
    NoteBase(g, base);
    int64_t work = 0;
    for (int64_t e : elements) {
        work = Add(work, g->group->DynamicWork(e, 1));
        if (work >= kSaturated)
            break;
    }
    return Spend(work);
}

bool glxGuardDrawPixels(const GLbyte *pc)
{
    // The GL unpacks no bitmap here (it loops on a stencil one, complaining),
    // and reads colour-index and stencil-index images past its own buffer
    // for them (at alignments over 1): such images are refused as ones it
    // does not know.
    const GLenum format = Read<GLenum>(pc + 28), type = Read<GLenum>(pc + 32);
    if (type == GL_BITMAP || format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX) {
        Refuse(GL_INVALID_ENUM);
        return false;
    }
    return true;
}

bool glxGuardProgramString(const GLbyte *pc)
{
    // The GL reads a program string past its length (to a terminating zero
    // when the length is 0): it gets a terminated copy of the len bytes.
    const GLenum target = Read<GLenum>(pc), format = Read<GLenum>(pc + 4);
    const GLsizei len = Read<GLsizei>(pc + 8);
    std::vector<char> copy(size_t(std::max(len, 0)) + 1, '\0');
    if (len > 0)
        memcpy(copy.data(), pc + 12, size_t(len));
    auto fn = reinterpret_cast<PFNGLPROGRAMSTRINGARBPROC>(__glGetProcAddress("glProgramStringARB"));
    fn(target, format, len, copy.data());
    return false;
}

bool glxGuardBegin(const GLbyte *)
{
    if (GlxContextGuard *g = Current())
        g->inBegin = true;
    return true;
}

bool glxGuardEnd(const GLbyte *)
{
    if (GlxContextGuard *g = Current())
        g->inBegin = false;
    return true;
}

bool glxGuardListBase(const GLbyte *pc)
{
    if (GlxContextGuard *g = Current())
        NoteBase(g, Read<GLuint>(pc));
    return true;
}

void glxGuardStartRequest() { requestWork = 0; }

void glxGuardNoteCommand(int cmdlen)
{
    GlxContextGuard *g = __glXLastContext ? __glXLastContext->guard : nullptr;
    if (g && g->compiling)
        g->building.own = Add(g->building.own, 1 + std::max(cmdlen, 0) / 64);
}

bool glxGuardPixelStore(const GLbyte *pc, CARD32 *)
{
    // Only the settings the image sizes count; the pixel commands set each
    // of them again from their own blocks.
    switch (Read<GLenum>(pc)) {
    case GL_PACK_SWAP_BYTES:
    case GL_PACK_LSB_FIRST:
    case GL_PACK_ROW_LENGTH:
    case GL_PACK_SKIP_ROWS:
    case GL_PACK_SKIP_PIXELS:
    case GL_PACK_ALIGNMENT:
    case GL_PACK_SKIP_IMAGES:
    case GL_PACK_IMAGE_HEIGHT:
    case GL_UNPACK_SWAP_BYTES:
    case GL_UNPACK_LSB_FIRST:
    case GL_UNPACK_ROW_LENGTH:
    case GL_UNPACK_SKIP_ROWS:
    case GL_UNPACK_SKIP_PIXELS:
    case GL_UNPACK_ALIGNMENT:
    case GL_UNPACK_SKIP_IMAGES:
    case GL_UNPACK_IMAGE_HEIGHT:
        return true;
    default:
        Refuse(GL_INVALID_ENUM);
        return false;
    }
}

bool glxGuardGenLists(const GLbyte *pc, CARD32 *retval)
{
    GLsizei range = Read<GLsizei>(pc);
    GlxContextGuard *g = Current();
    if (!g || range <= 0)
        return true;  // the GL's own answer (and error) for no range
    *retval = 0;
    // Beyond the group's lists the GL could not give the names: it answers 0.
    if (g->group->count + range > kGlxMaxLists)
        return false;
    GLuint base = GL(glGenLists)(range);
    if (base)
        g->group->AddRange(base, int64_t(base) + range);
    *retval = base;
    return false;
}

bool glxGuardDeleteLists(const GLbyte *pc, CARD32 *)
{
    GLuint list = Read<GLuint>(pc);
    GLsizei range = Read<GLsizei>(pc + 4);
    GlxContextGuard *g = Current();
    if (!g || range <= 0)
        return true;  // nothing, or the GL's error
    // Only the names that may exist: the GL visits every name of the range.
    g->group->RemoveRange(list, int64_t(list) + range, [](GLuint from, int64_t n) {
        GL(glDeleteLists)(from, GLsizei(n));
    });
    return false;
}

bool glxGuardNewList(const GLbyte *pc, CARD32 *)
{
    GLuint list = Read<GLuint>(pc);
    GlxContextGuard *g = Current();
    if (g && list != 0 && !g->group->Exists(list) && g->group->count >= kGlxMaxLists) {
        Refuse(GL_OUT_OF_MEMORY);
        return false;
    }
    return true;
}

void glxAfterNewList(const GLbyte *pc)
{
    GlxContextGuard *g = Current();
    if (!g)
        return;
    GLint index = 0, mode = 0;
    GL(glGetIntegerv)(GL_LIST_INDEX, &index);
    GL(glGetIntegerv)(GL_LIST_MODE, &mode);
    GLuint list = Read<GLuint>(pc);
    if (index == 0 || GLuint(index) != list || g->compiling)
        return;
    g->compiling = list;
    g->compileMode = mode;
    g->inBegin = false;
    g->building = ListInfo();
    g->group->AddRange(list, int64_t(list) + 1);
}

void glxAfterEndList(const GLbyte *)
{
    GlxContextGuard *g = Current();
    if (!g || !g->compiling)
        return;
    GLint index = 0;
    GL(glGetIntegerv)(GL_LIST_INDEX, &index);
    if (index != 0)
        return;
    g->group->lists[g->compiling] = std::move(g->building);
    g->group->Changed();
    g->building = ListInfo();
    g->compiling = 0;
}

bool glxGuardGetError(const GLbyte *, CARD32 *retval)
{
    GlxContextGuard *g = Current();
    if (!g || g->pendingError == GL_NO_ERROR)
        return true;
    *retval = g->pendingError;
    g->pendingError = GL_NO_ERROR;
    return false;
}

bool glxGuardMayAddLists(int64_t count)
{
    GlxContextGuard *g = Current();
    return !g || g->group->count + count <= kGlxMaxLists;
}

void glxGuardAddedLists(GLuint base, int64_t count)
{
    if (GlxContextGuard *g = Current()) {
        g->group->AddRange(base, int64_t(base) + count);
        for (int64_t i = 0; i < count; i++)
            g->group->lists.erase(GLuint(base + i));
        g->group->Changed();
    }
}

void glxGuardContextMade(__GLXcontext *cx, __GLXcontext *share)
{
    cx->guard = nullptr;
    if (GlxContextGuard *sg = Guard(share)) {
        cx->guard = new GlxContextGuard;
        cx->guard->group = sg->group;
        sg->group->refs++;
    }
}

void glxGuardContextFreed(__GLXcontext *cx)
{
    if (!cx->guard)
        return;
    if (--cx->guard->group->refs == 0)
        delete cx->guard->group;
    delete cx->guard;
    cx->guard = nullptr;
}

void __glXResetUnpackBlocks()
{
    GL(glPixelStorei)(GL_UNPACK_COMPRESSED_BLOCK_WIDTH, 0);
    GL(glPixelStorei)(GL_UNPACK_COMPRESSED_BLOCK_HEIGHT, 0);
    GL(glPixelStorei)(GL_UNPACK_COMPRESSED_BLOCK_DEPTH, 0);
    GL(glPixelStorei)(GL_UNPACK_COMPRESSED_BLOCK_SIZE, 0);
}

void __glXResetPackBlocks()
{
    GL(glPixelStorei)(GL_PACK_COMPRESSED_BLOCK_WIDTH, 0);
    GL(glPixelStorei)(GL_PACK_COMPRESSED_BLOCK_HEIGHT, 0);
    GL(glPixelStorei)(GL_PACK_COMPRESSED_BLOCK_DEPTH, 0);
    GL(glPixelStorei)(GL_PACK_COMPRESSED_BLOCK_SIZE, 0);
}

void __glXResetUnpack()
{
    GL(glPixelStorei)(GL_UNPACK_SWAP_BYTES, 0);
    GL(glPixelStorei)(GL_UNPACK_LSB_FIRST, 0);
    GL(glPixelStorei)(GL_UNPACK_ROW_LENGTH, 0);
    GL(glPixelStorei)(GL_UNPACK_IMAGE_HEIGHT, 0);
    GL(glPixelStorei)(GL_UNPACK_SKIP_ROWS, 0);
    GL(glPixelStorei)(GL_UNPACK_SKIP_PIXELS, 0);
    GL(glPixelStorei)(GL_UNPACK_SKIP_IMAGES, 0);
    GL(glPixelStorei)(GL_UNPACK_ALIGNMENT, 4);
    __glXResetUnpackBlocks();
}

GLuint glxGuardCompilingList()
{
    GlxContextGuard *g = Current();
    return g ? g->compiling : 0;
}

bool glxGuardInBegin()
{
    GlxContextGuard *g = Current();
    return g && g->inBegin;
}
