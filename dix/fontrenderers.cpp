// The font information of outline fonts for listings, taken without a leak.
//
// libXfont2's outline renderers (FreeType: TrueType, OpenType, Type 1) build
// a font record to answer a listing's request for a scaled name's
// information, and never free it: each ListFontsWithInfo over such a name
// that is not open lost about 100 bytes and kept the sized instance (and its
// face) for good, so a client could grow the server without end. Their
// information is taken instead as the bitmap renderers take theirs: the
// scaled font is opened by the same renderer, its information and properties
// are kept, and the font is unloaded.
//
// The directory records that lead to a renderer are not in the library's
// public headers. The part read here has kept its layout since the first
// release; each record is checked against what it must hold before its
// renderer is changed, and one that does not match is left alone.
#include <strings.h>

#include <cstring>

#include "dixfontint.h"

namespace {

struct LibFontName {
    char *name;
    short length;
    short ndashes;
};

using OpenScalableFn = int (*)(FontPathElementPtr fpe, FontPtr *font, int flags, void *entry,
                               char *fileName, void *vals, CARD32 format, CARD32 fmask,
                               FontPtr nonCachable);
using GetInfoScalableFn = int (*)(FontPathElementPtr fpe, FontInfoPtr info, void *entry,
                                  LibFontName *fontName, char *fileName, void *vals);

struct LibRenderer {
    const char *fileSuffix;
    int fileSuffixLen;
    void *openBitmap;
    OpenScalableFn openScalable;
    void *getInfoBitmap;
    GetInfoScalableFn getInfoScalable;
    int number;
    int capabilities;
};

struct LibScalableEntry {
    LibRenderer *renderer;
    char *fileName;
    void *extra;
};

struct LibEntry {
    LibFontName name;
    int type;
    union {
        LibScalableEntry scalable;
        struct {
            LibRenderer *renderer;
            char *fileName;
            FontPtr font;
        } bitmap;
        char *resolved;
    } u;
};

struct LibTable {
    int used;
    int size;
    LibEntry *entries;
    Bool sorted;
};

struct LibDirectory {
    char *directory;
    unsigned long dirMtime;
    unsigned long aliasMtime;
    LibTable scalable;
    LibTable nonScalable;
    char *attributes;
};

constexpr int kEntryScalable = 0;

// The file suffixes the outline renderers serve.
constexpr const char *kOutlineSuffixes[] = {".ttf", ".ttc", ".otf", ".otc", ".pfa", ".pfb"};

int GetInfoByOpening(FontPathElementPtr fpe, FontInfoPtr info, void *entry, LibFontName *,
                     char *fileName, void *vals)
{
    auto *e = static_cast<LibEntry *>(entry);
    FontPtr font = nullptr;
    int ret =
        e->u.scalable.renderer->openScalable(fpe, &font, 0, entry, fileName, vals, 0, 0, nullptr);
    if (ret != Successful)
        return ret;
    *info = font->info;
    // The properties now belong to the caller's information.
    font->info.nprops = 0;
    font->info.props = nullptr;
    font->info.isStringProp = nullptr;
    font->unload_font(font);
    return Successful;
}

bool EndsWith(const char *s, const char *suffix)
{
    size_t n = strlen(s), k = strlen(suffix);
    return n >= k && strcasecmp(s + n - k, suffix) == 0;
}

// Whether the entry is a scalable outline font whose renderer looks as the
// library's outline renderers do.
bool IsOutlineEntry(const LibEntry &e)
{
    if (e.type != kEntryScalable || !e.u.scalable.renderer || !e.u.scalable.fileName)
        return false;
    const LibRenderer &r = *e.u.scalable.renderer;
    if (!r.fileSuffix || r.fileSuffixLen != (int)strlen(r.fileSuffix) || r.openBitmap ||
        r.getInfoBitmap || !r.openScalable || !r.getInfoScalable)
        return false;
    bool outline = false;
    for (const char *s : kOutlineSuffixes)
        outline = outline || strcasecmp(r.fileSuffix, s) == 0;
    return outline && EndsWith(e.u.scalable.fileName, r.fileSuffix);
}

}  // namespace

void ReplaceOutlineInfoFunctions(FontPathElementPtr fpe)
{
    // Only a directory element (its name a path) holds a directory record.
    if (!fpe || !fpe->name || fpe->name[0] != '/' || !fpe->fpePrivate)
        return;
    const auto *dir = static_cast<const LibDirectory *>(fpe->fpePrivate);
    if (!dir->directory || dir->scalable.used < 0 || dir->scalable.used > dir->scalable.size ||
        (dir->scalable.used > 0 && !dir->scalable.entries))
        return;
    for (int i = 0; i < dir->scalable.used; i++) {
        const LibEntry &e = dir->scalable.entries[i];
        if (IsOutlineEntry(e) && e.u.scalable.renderer->getInfoScalable != GetInfoByOpening)
            e.u.scalable.renderer->getInfoScalable = GetInfoByOpening;
    }
}
