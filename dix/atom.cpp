// The atom table: a binary search tree of names ordered by a fingerprint
// (then by bytes), a table indexed by atom number, the predefined atoms of
// the core protocol, and the InternAtom and GetAtomName requests.
#include <cstdlib>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xproto.h>

#include "atom.h"
#include "dixrequest.h"
#include "os.h"

namespace {

// One atom. Names of atoms above the predefined ones are owned by the
// node; the predefined names are the program's constant strings.
struct AtomNode {
    AtomNode *left, *right;
    Atom a;
    unsigned int fingerPrint;
    const char *string;  // NUL-terminated; len bytes before the NUL
    unsigned int len;
};

AtomNode *atomRoot = nullptr;
AtomNode **nodeTable = nullptr;

#define PREDEF(name)                                                                               \
    {                                                                                              \
#name, XA_##name                                                                           \
    }
struct Predefined {
    const char *name;
    Atom atom;
};
// In protocol order: each gets the next number.
constexpr Predefined kPredefined[] = {
    PREDEF(PRIMARY),
    PREDEF(SECONDARY),
    PREDEF(ARC),
    PREDEF(ATOM),
    PREDEF(BITMAP),
    PREDEF(CARDINAL),
    PREDEF(COLORMAP),
    PREDEF(CURSOR),
    PREDEF(CUT_BUFFER0),
    PREDEF(CUT_BUFFER1),
    PREDEF(CUT_BUFFER2),
    PREDEF(CUT_BUFFER3),
    PREDEF(CUT_BUFFER4),
    PREDEF(CUT_BUFFER5),
    PREDEF(CUT_BUFFER6),
    PREDEF(CUT_BUFFER7),
    PREDEF(DRAWABLE),
    PREDEF(FONT),
    PREDEF(INTEGER),
    PREDEF(PIXMAP),
    PREDEF(POINT),
    PREDEF(RECTANGLE),
    PREDEF(RESOURCE_MANAGER),
    PREDEF(RGB_COLOR_MAP),
    PREDEF(RGB_BEST_MAP),
    PREDEF(RGB_BLUE_MAP),
    PREDEF(RGB_DEFAULT_MAP),
    PREDEF(RGB_GRAY_MAP),
    PREDEF(RGB_GREEN_MAP),
    PREDEF(RGB_RED_MAP),
    PREDEF(STRING),
    PREDEF(VISUALID),
    PREDEF(WINDOW),
    PREDEF(WM_COMMAND),
    PREDEF(WM_HINTS),
    PREDEF(WM_CLIENT_MACHINE),
    PREDEF(WM_ICON_NAME),
    PREDEF(WM_ICON_SIZE),
    PREDEF(WM_NAME),
    PREDEF(WM_NORMAL_HINTS),
    PREDEF(WM_SIZE_HINTS),
    PREDEF(WM_ZOOM_HINTS),
    PREDEF(MIN_SPACE),
    PREDEF(NORM_SPACE),
    PREDEF(MAX_SPACE),
    PREDEF(END_SPACE),
    PREDEF(SUPERSCRIPT_X),
    PREDEF(SUPERSCRIPT_Y),
    PREDEF(SUBSCRIPT_X),
    PREDEF(SUBSCRIPT_Y),
    PREDEF(UNDERLINE_POSITION),
    PREDEF(UNDERLINE_THICKNESS),
    PREDEF(STRIKEOUT_ASCENT),
    PREDEF(STRIKEOUT_DESCENT),
    PREDEF(ITALIC_ANGLE),
    PREDEF(X_HEIGHT),
    PREDEF(QUAD_WIDTH),
    PREDEF(WEIGHT),
    PREDEF(POINT_SIZE),
    PREDEF(RESOLUTION),
    PREDEF(COPYRIGHT),
    PREDEF(NOTICE),
    PREDEF(FONT_NAME),
    PREDEF(FAMILY_NAME),
    PREDEF(FULL_NAME),
    PREDEF(CAP_HEIGHT),
    PREDEF(WM_CLASS),
    PREDEF(WM_TRANSIENT_FOR),
};
#undef PREDEF
static_assert(sizeof(kPredefined) / sizeof(kPredefined[0]) == XA_LAST_PREDEFINED);

constexpr Atom kInitialTableLength = 100;

// Each round multiplies by 27 twice and takes one byte from each end (the
// middle byte of an odd-length name twice); bytes count as signed chars.
unsigned int Fingerprint(const char *s, unsigned int len)
{
    unsigned int fp = 0;
    for (unsigned int i = 0; i < (len + 1) / 2; i++) {
        fp = fp * 27 + (unsigned int)(int)(signed char)s[i];
        fp = fp * 27 + (unsigned int)(int)(signed char)s[len - 1 - i];
    }
    return fp;
}

// Order of two names with equal fingerprints: bytewise, a prefix first.
int CompareNames(const char *s, unsigned int len, const AtomNode *node)
{
    unsigned int n = len < node->len ? len : node->len;
    int c = n ? memcmp(s, node->string, n) : 0;
    if (c)
        return c;
    if (len < node->len)
        return -1;
    return len > node->len ? 1 : 0;
}

const AtomNode *NodeForAtom(Atom atom)
{
    if (atom == None || atom > lastAtom || !nodeTable)
        return nullptr;
    return nodeTable[atom];
}

void MakePredeclaredAtoms(void)
{
    for (const Predefined &p : kPredefined)
        if (MakeAtom(p.name, (unsigned int)strlen(p.name), TRUE) != p.atom)
            AtomError();
}

}  // namespace

Atom lastAtom = None;
Atom tableLength = 0;

Atom MakeAtom(const char *string, unsigned int len, Bool makeit)
{
    unsigned int fp = Fingerprint(string, len);
    AtomNode **link = &atomRoot;
    while (AtomNode *node = *link) {
        int c;
        if (node->fingerPrint > fp)
            c = -1;
        else if (node->fingerPrint < fp)
            c = 1;
        else
            c = CompareNames(string, len, node);
        if (c == 0)
            return node->a;
        link = c < 0 ? &node->left : &node->right;
    }
    if (!makeit)
        return None;
    if (!nodeTable)
        return BAD_ATOM;

    auto *node = static_cast<AtomNode *>(malloc(sizeof(AtomNode)));
    if (!node)
        return BAD_ATOM;
    if (lastAtom < XA_LAST_PREDEFINED) {
        node->string = string;
    } else {
        auto *copy = static_cast<char *>(malloc((size_t)len + 1));
        if (!copy) {
            free(node);
            return BAD_ATOM;
        }
        memcpy(copy, string, len);
        copy[len] = '\0';
        node->string = copy;
    }
    Atom next = lastAtom + 1;
    if (next >= tableLength) {
        AtomNode **table = nullptr;
        if (tableLength <= (Atom)0x7fffffff / sizeof(AtomNode *) / 2)
            table = static_cast<AtomNode **>(
                realloc(nodeTable, (size_t)tableLength * 2 * sizeof(AtomNode *)));
        if (!table) {
            if (next > XA_LAST_PREDEFINED)
                free(const_cast<char *>(node->string));
            free(node);
            return BAD_ATOM;
        }
        nodeTable = table;
        tableLength *= 2;
    }
    node->left = node->right = nullptr;
    node->fingerPrint = fp;
    node->a = next;
    node->len = len;
    *link = node;
    nodeTable[next] = node;
    lastAtom = next;
    return next;
}

Bool ValidAtom(Atom atom) { return atom != None && atom <= lastAtom; }

const char *NameForAtom(Atom atom)
{
    const AtomNode *node = NodeForAtom(atom);
    return node ? node->string : nullptr;
}

void AtomError(void) { FatalError("initializing atoms"); }

void FreeAllAtoms(void)
{
    // Through the number table rather than the tree: the tree is never
    // balanced, so its depth is up to the clients.
    if (nodeTable) {
        for (Atom a = 1; a <= lastAtom; a++) {
            AtomNode *node = nodeTable[a];
            if (a > XA_LAST_PREDEFINED)
                free(const_cast<char *>(node->string));
            free(node);
        }
    }
    free(nodeTable);
    nodeTable = nullptr;
    atomRoot = nullptr;
    tableLength = 0;
    lastAtom = None;
}

void InitAtoms(void)
{
    FreeAllAtoms();
    nodeTable = static_cast<AtomNode **>(malloc(kInitialTableLength * sizeof(AtomNode *)));
    if (!nodeTable)
        AtomError();
    tableLength = kInitialTableLength;
    nodeTable[0] = nullptr;
    MakePredeclaredAtoms();
    if (lastAtom != XA_LAST_PREDEFINED)
        AtomError();
}

int ProcInternAtom(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xInternAtomReq>(client);
    if (!stuff || (CARD32)(stuff->nbytes >> 2) >= client->req_len ||
        bytes_to_int32(sizeof(xInternAtomReq) + stuff->nbytes) != client->req_len)
        return BadLength;
    if (stuff->onlyIfExists > xTrue) {
        client->errorValue = stuff->onlyIfExists;
        return BadValue;
    }
    const char *name = reinterpret_cast<const char *>(stuff + 1);
    Atom atom = MakeAtom(name, stuff->nbytes, !stuff->onlyIfExists);
    if (atom == BAD_ATOM)
        return BadAlloc;

    xInternAtomReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = 0;
    reply.atom = atom;
    WriteReplyToClient(client, sizeof(reply), &reply);
    return Success;
}

int ProcGetAtomName(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    const AtomNode *node = NodeForAtom(stuff->id);
    if (!node) {
        client->errorValue = stuff->id;
        return BadAtom;
    }
    xGetAtomNameReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = (CARD32)bytes_to_int32(node->len);
    reply.nameLength = (CARD16)node->len;
    WriteReplyToClient(client, sizeof(reply), &reply);
    WriteToClient(client, (int)node->len, node->string);
    return Success;
}
