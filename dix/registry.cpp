// The protocol-name registry: arrays of names indexed by request opcodes,
// event codes, error codes and resource-type indexes, grown on demand, and
// the reader of the protocol names file, which is read once for the core
// and once for each extension that registers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extnsionst.h"
#include "extension.h"
#include "os.h"
#include "registry.h"

// The test tree is built with the path of the build's own copy.
#ifndef TARN_PROTOCOL_NAMES_FILE
#define TARN_PROTOCOL_NAMES_FILE "/usr/lib/corvid/protocol.txt"
#endif
const char *protocolNamesFile = TARN_PROTOCOL_NAMES_FILE;

namespace {

constexpr const char *kUnknown = "<unknown>";
constexpr unsigned kInitialEntries = 16;
constexpr unsigned kMaxEntries = 1u << 20;
constexpr int kLineSize = 256;

char ***requests = nullptr;  // [major][minor]
unsigned *nminor = nullptr;  // length of each requests[major]
unsigned nmajor = 0;
char **events = nullptr;
unsigned nevent = 0;
char **errors = nullptr;
unsigned nerror = 0;
const char **resources = nullptr;
unsigned nresource = 0;
FILE *fh = nullptr;

// Set while the registry starts over, so that a second failure to grow
// drops the name instead of starting over again.
bool restarting = false;
// Set when a failure made the registry start over: a reader in progress
// stops, its file position being gone.
bool startedOver = false;

// Grows arr (of n entries) by doubling from 16 until index fits; new
// entries are null. FALSE when memory runs out (arr is left as it was).
template <class T>
bool grow(T **&arr, unsigned &n, unsigned index)
{
    if (index < n)
        return true;
    // No index that a request, event, error or resource type can have comes
    // near this; a larger one fails as memory running out would.
    if (index >= kMaxEntries)
        return false;
    unsigned size = n ? n : kInitialEntries;
    while (size <= index)
        size *= 2;
    auto *grown = static_cast<T **>(realloc(arr, size * sizeof(T *)));
    if (!grown)
        return false;
    for (unsigned i = n; i < size; i++)
        grown[i] = nullptr;
    arr = grown;
    n = size;
    return true;
}

bool growMinor(unsigned major, unsigned minor)
{
    if (major >= nmajor) {
        const unsigned old = nmajor;
        if (!grow(requests, nmajor, major))
            return false;
        auto *counts = static_cast<unsigned *>(realloc(nminor, nmajor * sizeof(unsigned)));
        if (!counts) {
            nmajor = old;  // the outer array keeps its new room unused
            return false;
        }
        for (unsigned i = old; i < nmajor; i++)
            counts[i] = 0;
        nminor = counts;
    }
    return grow(requests[major], nminor[major], minor);
}

// The registry could not grow: it starts over as at a reset, and the name
// at hand is dropped.
void startOver()
{
    if (restarting)
        return;
    restarting = true;
    dixResetRegistry();
    restarting = false;
    startedOver = true;
}

void storeName(char **&arr, unsigned &n, unsigned index, char *name)
{
    if (!grow(arr, n, index)) {
        free(name);
        startOver();
        return;
    }
    free(arr[index]);
    arr[index] = name;
}

void invalidLine() { LogMessage(X_WARNING, "Invalid line in %s, skipping\n", protocolNamesFile); }

// Reads the file's lines of the extension named name with its bases.
void readNames(const char *name, int base, int eventBase, int errorBase)
{
    if (!fh)
        return;
    rewind(fh);
    startedOver = false;
    const size_t nameLen = strlen(name);
    char line[kLineSize];
    while (fgets(line, sizeof(line), fh)) {
        char *nl = strchr(line, '\n');
        if (nl)
            *nl = '\0';
        if (line[0] == '\0' || line[0] == '#')
            continue;
        char *space = strchr(line, ' ');
        if ((line[0] != 'R' && line[0] != 'V' && line[0] != 'E') || !space || space != line + 4) {
            invalidLine();
            continue;
        }
        char *colon = strchr(line + 5, ':');
        if (!colon) {
            invalidLine();
            continue;
        }
        // Another extension's line.
        if ((size_t)(colon - (line + 5)) != nameLen || strncmp(line + 5, name, nameLen) != 0)
            continue;
        char *copy = strdup(line + 5);
        if (!copy)
            continue;
        char *end;
        long number = strtol(line + 1, &end, 10);
        // No digits, or a number that would index below the array.
        if (end == line + 1 || number < 0 || number > 0xffff) {
            free(copy);
            invalidLine();
            continue;
        }
        long index = number;
        switch (line[0]) {
        case 'R':
            if (base)
                RegisterRequestName((unsigned)base, (unsigned)number, copy);
            else
                RegisterRequestName((unsigned)number, 0, copy);
            break;
        case 'V':
            index += eventBase;
            storeName(events, nevent, (unsigned)index, copy);
            break;
        case 'E':
            index += errorBase;
            storeName(errors, nerror, (unsigned)index, copy);
            break;
        }
        if (startedOver)
            return;
    }
}

const char *orUnknown(const char *name) { return name ? name : kUnknown; }

}  // namespace

void RegisterRequestName(unsigned major, unsigned minor, char *name)
{
    if (!growMinor(major, minor)) {
        free(name);
        startOver();
        return;
    }
    free(requests[major][minor]);
    requests[major][minor] = name;
}

void RegisterResourceName(RESTYPE type, const char *name)
{
    unsigned index = type & TypeMask;
    if (!grow(resources, nresource, index)) {
        startOver();
        return;
    }
    resources[index] = name;
}

void RegisterExtensionNames(ExtensionEntry *ext)
{
    if (ext && ext->name)
        readNames(ext->name, ext->base, ext->eventBase, ext->errorBase);
}

void dixFreeRegistry(void)
{
    for (unsigned major = 0; major < nmajor; major++) {
        for (unsigned minor = 0; nminor && minor < nminor[major]; minor++)
            free(requests[major][minor]);
        free(requests[major]);
    }
    free(requests);
    free(nminor);
    requests = nullptr;
    nminor = nullptr;
    nmajor = 0;
    for (unsigned i = 0; i < nevent; i++)
        free(events[i]);
    free(events);
    events = nullptr;
    nevent = 0;
    for (unsigned i = 0; i < nerror; i++)
        free(errors[i]);
    free(errors);
    errors = nullptr;
    nerror = 0;
    free(resources);
    resources = nullptr;
    nresource = 0;
    if (fh)
        fclose(fh);
    fh = nullptr;
}

void dixResetRegistry(void)
{
    dixFreeRegistry();
    fh = fopen(protocolNamesFile, "r");
    if (!fh)
        LogMessage(X_WARNING, "Failed to open protocol names file %s\n", protocolNamesFile);

    RegisterResourceName(RESTYPE_NONE, "NONE");
    RegisterResourceName(RESTYPE_WINDOW, "WINDOW");
    RegisterResourceName(RESTYPE_PIXMAP, "PIXMAP");
    RegisterResourceName(RESTYPE_GC, "GC");
    RegisterResourceName(RESTYPE_FONT, "FONT");
    RegisterResourceName(RESTYPE_CURSOR, "CURSOR");
    RegisterResourceName(RESTYPE_COLORMAP, "COLORMAP");
    RegisterResourceName(RESTYPE_CMAPENTRY, "COLORMAP ENTRY");
    RegisterResourceName(RESTYPE_OTHERCLIENT, "OTHER CLIENT");
    RegisterResourceName(RESTYPE_PASSIVEGRAB, "PASSIVE GRAB");

    readNames("X11", 0, 0, 0);
}

const char *LookupRequestName(int major, int minor)
{
    if (major < 0 || minor < 0 || (unsigned)major >= nmajor || (unsigned)minor >= nminor[major])
        return kUnknown;
    return orUnknown(requests[major][minor]);
}

const char *LookupMajorName(int major)
{
    if (major >= EXTENSION_BASE) {
        ExtensionEntry *ext = GetExtensionEntry(major);
        return ext && ext->name ? ext->name : kUnknown;
    }
    if (major < 0 || (unsigned)major >= nmajor || nminor[major] == 0 || !requests[major][0])
        return kUnknown;
    // Without the core prefix "X11:".
    const char *name = requests[major][0];
    return strlen(name) >= 4 ? name + 4 : kUnknown;
}

const char *LookupEventName(int event)
{
    unsigned index = (unsigned)event & 0x7f;
    return index < nevent ? orUnknown(events[index]) : kUnknown;
}

const char *LookupErrorName(int error)
{
    return error >= 0 && (unsigned)error < nerror ? orUnknown(errors[error]) : kUnknown;
}

const char *LookupResourceName(RESTYPE rtype)
{
    unsigned index = rtype & TypeMask;
    return index < nresource ? orUnknown(resources[index]) : kUnknown;
}
