// The extension registry: registration of the extensions of one server
// generation (major opcodes from 128, event codes from 64, error codes from
// 128), lookups by name and opcode, close-down newest first, and the
// QueryExtension and ListExtensions requests.
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "dixrequest.h"
#include "extension.h"
#include "os.h"
#include "privates.h"
#include "registry.h"
#include "neighbours.h"
#include "xace.h"

// Major opcodes run from EXTENSION_BASE to 255.
#define MAX_EXTENSIONS (256 - EXTENSION_BASE)

int NumExtensions = 0;
int lastEvent = EXTENSION_EVENT_BASE;
int lastError = FirstExtensionError;

namespace {

// In registration order; entry i has major opcode EXTENSION_BASE + i.
ExtensionEntry **extensions = nullptr;

void FreeEntry(ExtensionEntry *ext)
{
    free(ext->name);
    for (int i = ext->num_aliases - 1; i >= 0; i--)
        free(ext->aliases[i]);
    free(ext->aliases);
    dixFreePrivates(ext->devPrivates, PRIVATE_EXTENSION);
    free(ext);
}

bool NameMatches(const char *candidate, const char *name, size_t len)
{
    return strlen(candidate) == len && memcmp(candidate, name, len) == 0;
}

// Index of the extension called name (its name, then its aliases newest
// first), or -1.
int FindExtension(const char *name, size_t len)
{
    for (int i = 0; i < NumExtensions; i++) {
        ExtensionEntry *ext = extensions[i];
        if (NameMatches(ext->name, name, len))
            return i;
        for (int j = ext->num_aliases - 1; j >= 0; j--)
            if (NameMatches(ext->aliases[j], name, len))
                return i;
    }
    return -1;
}

bool ClientMaySee(ClientPtr client, ExtensionEntry *ext)
{
    return XaceHook(XACE_HOOK_EXT_ACCESS, client, ext) == Success;
}

// A counted string of ListExtensions holds at most 255 bytes.
size_t CountedLength(const char *s)
{
    size_t n = strlen(s);
    return n > 255 ? 255 : n;
}

uint8_t *PutCounted(uint8_t *p, const char *s)
{
    size_t n = CountedLength(s);
    *p++ = (uint8_t)n;
    memcpy(p, s, n);
    return p + n;
}

}  // namespace

ExtensionEntry *AddExtension(const char *name, int NumEvents, int NumErrors,
                             ProcFunctionPtr MainProc, ProcFunctionPtr SwappedMainProc,
                             ExtensionCloseDownProcPtr CloseDownProc,
                             ExtensionMinorOpcodeProcPtr MinorOpcodeProc)
{
    if (!name || !MainProc || !SwappedMainProc || !MinorOpcodeProc)
        return nullptr;
    if (NumEvents < 0 || NumErrors < 0 || lastEvent + NumEvents > LAST_EVENT ||
        lastError + NumErrors > LAST_ERROR) {
        LogMessage(X_ERROR,
                   "Not enabling extension %s: maximum number of events or errors exceeded.\n",
                   name);
        return nullptr;
    }
    if (NumExtensions >= MAX_EXTENSIONS) {
        LogMessage(X_ERROR, "Not enabling extension %s: no major opcode left.\n", name);
        return nullptr;
    }

    auto *ext = static_cast<ExtensionEntry *>(calloc(1, sizeof(ExtensionEntry)));
    if (!ext)
        return nullptr;
    if (!dixAllocatePrivates(&ext->devPrivates, PRIVATE_EXTENSION)) {
        free(ext);
        return nullptr;
    }
    ext->name = strdup(name);
    auto **grown = static_cast<ExtensionEntry **>(
        ext->name ? realloc(extensions, (NumExtensions + 1) * sizeof(ExtensionEntry *)) : nullptr);
    if (!grown) {
        FreeEntry(ext);
        return nullptr;
    }
    extensions = grown;

    int i = NumExtensions++;
    extensions[i] = ext;
    ext->index = i;
    ext->base = EXTENSION_BASE + i;
    ext->CloseDown = CloseDownProc;
    ext->MinorOpcode = MinorOpcodeProc;
    ProcVector[ext->base] = MainProc;
    SwappedProcVector[ext->base] = SwappedMainProc;
    if (NumEvents) {
        ext->eventBase = lastEvent;
        ext->eventLast = lastEvent + NumEvents;
        lastEvent += NumEvents;
    }
    if (NumErrors) {
        ext->errorBase = lastError;
        ext->errorLast = lastError + NumErrors;
        lastError += NumErrors;
    }
    RegisterExtensionNames(ext);
    return ext;
}

Bool AddExtensionAlias(const char *alias, ExtensionEntry *ext)
{
    if (!ext || !alias)
        return FALSE;
    auto **aliases =
        static_cast<char **>(realloc(ext->aliases, (ext->num_aliases + 1) * sizeof(char *)));
    if (!aliases)
        return FALSE;
    ext->aliases = aliases;
    char *copy = strdup(alias);
    if (!copy)
        return FALSE;
    ext->aliases[ext->num_aliases++] = copy;
    return TRUE;
}

ExtensionEntry *CheckExtension(const char *extname)
{
    int i = FindExtension(extname, strlen(extname));
    return i < 0 ? nullptr : extensions[i];
}

ExtensionEntry *GetExtensionEntry(int major)
{
    if (major < EXTENSION_BASE || major >= EXTENSION_BASE + NumExtensions)
        return nullptr;
    return extensions[major - EXTENSION_BASE];
}

unsigned short StandardMinorOpcode(ClientPtr client)
{
    return static_cast<const xReq *>(client->requestBuffer)->data;
}

void CloseDownExtensions(void)
{
    for (int i = NumExtensions - 1; i >= 0; i--) {
        ExtensionEntry *ext = extensions[i];
        if (ext->CloseDown)
            ext->CloseDown(ext);
        NumExtensions = i;
        FreeEntry(ext);
    }
    free(extensions);
    extensions = nullptr;
    lastEvent = EXTENSION_EVENT_BASE;
    lastError = FirstExtensionError;
    // No dispatcher of a closed extension stays callable: a slot that the
    // next generation does not fill again answers BadRequest.
    for (int major = EXTENSION_BASE; major < 256; major++)
        ProcVector[major] = SwappedProcVector[major] = ProcBadRequest;
}

int ProcQueryExtension(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xQueryExtensionReq>(client);
    if (!stuff || (CARD32)(stuff->nbytes >> 2) >= client->req_len ||
        bytes_to_int32(sizeof(xQueryExtensionReq) + stuff->nbytes) != client->req_len)
        return BadLength;

    xQueryExtensionReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = 0;
    int i = FindExtension(reinterpret_cast<const char *>(stuff + 1), stuff->nbytes);
    if (i >= 0 && ClientMaySee(client, extensions[i])) {
        ExtensionEntry *ext = extensions[i];
        reply.present = xTrue;
        reply.major_opcode = (CARD8)ext->base;
        reply.first_event = (CARD8)ext->eventBase;
        reply.first_error = (CARD8)ext->errorBase;
    }
    WriteReplyToClient(client, sizeof(reply), &reply);
    return Success;
}

int ProcListExtensions(ClientPtr client)
{
    if (!RequestSizeMatch<xReq>(client))
        return BadLength;

    // Which extensions this client may see, and the bytes of their names.
    bool *visible = nullptr;
    if (NumExtensions) {
        visible = static_cast<bool *>(calloc(NumExtensions, sizeof(bool)));
        if (!visible)
            return BadAlloc;
    }
    size_t total = 0;
    unsigned strings = 0;
    for (int i = 0; i < NumExtensions; i++) {
        ExtensionEntry *ext = extensions[i];
        if (!(visible[i] = ClientMaySee(client, ext)))
            continue;
        total += 1 + CountedLength(ext->name);
        for (int j = 0; j < ext->num_aliases; j++)
            total += 1 + CountedLength(ext->aliases[j]);
        strings += 1 + ext->num_aliases;
    }

    uint8_t *buffer = nullptr;
    if (total) {
        buffer = static_cast<uint8_t *>(malloc(total));
        if (!buffer) {
            free(visible);
            return BadAlloc;
        }
        uint8_t *p = buffer;
        for (int i = 0; i < NumExtensions; i++) {
            if (!visible[i])
                continue;
            ExtensionEntry *ext = extensions[i];
            p = PutCounted(p, ext->name);
            for (int j = ext->num_aliases - 1; j >= 0; j--)
                p = PutCounted(p, ext->aliases[j]);
        }
    }
    free(visible);

    xListExtensionsReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = X_Reply;
    reply.nExtensions = (CARD8)strings;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = (CARD32)bytes_to_int32(total);
    WriteReplyToClient(client, sizeof(reply), &reply);
    if (total)
        WriteToClient(client, (int)total, buffer);
    free(buffer);
    return Success;
}
