// Glyphs and glyph sets: glyphs shared by content through one digest-keyed
// table per depth class, each set's table from glyph id to glyph (open
// addressing with double hashing over prime sizes), and the per-screen
// glyph pictures.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picturestr.h"
#include "xsha1.h"

namespace {

constexpr GlyphHashSetRec glyphHashSets[] = {
    {32, 43, 41},
    {64, 73, 71},
    {128, 151, 149},
    {256, 283, 281},
    {512, 571, 569},
    {1024, 1153, 1151},
    {2048, 2269, 2267},
    {4096, 4519, 4517},
    {8192, 9013, 9011},
    {16384, 18043, 18041},
    {32768, 36109, 36107},
    {65536, 72091, 72089},
    {131072, 144409, 144407},
    {262144, 288361, 288359},
    {524288, 576883, 576881},
    {1048576, 1153459, 1153457},
    {2097152, 2307163, 2307161},
    {4194304, 4613893, 4613891},
    {8388608, 9227641, 9227639},
    {16777216, 18455029, 18455027},
    {33554432, 36911011, 36911009},
    {67108864, 73819861, 73819859},
    {134217728, 147639589, 147639587},
    {268435456, 295279081, 295279079},
    {536870912, 590559793, 590559791},
};
constexpr int numGlyphHashSets = sizeof(glyphHashSets) / sizeof(glyphHashSets[0]);

// The global tables, one per depth class; table null while the class has none.
GlyphHashRec globalGlyphs[GlyphFormatNum];

GlyphHashSetPtr FindGlyphHashSet(CARD32 n)
{
    for (int i = 0; i < numGlyphHashSets; i++)
        if (glyphHashSets[i].entries >= n)
            return const_cast<GlyphHashSetPtr>(&glyphHashSets[i]);
    return nullptr;
}

CARD32 SignatureOf(const unsigned char sha1[20])
{
    CARD32 s;
    memcpy(&s, sha1, sizeof(s));
    return s;
}

GlyphRefPtr FindGlyphRef(GlyphHashPtr hash, CARD32 signature, Bool match, const unsigned char *sha1)
{
    CARD32 tableSize = hash->hashSet->size;
    CARD32 elt = signature % tableSize;
    CARD32 step = 0;
    GlyphRefPtr gr = nullptr, del = nullptr;
    // The step is coprime with the prime size, so size probes visit every
    // slot once; a table is never filled (rows hold fewer entries than slots).
    for (CARD32 probes = 0; probes < tableSize; probes++) {
        gr = &hash->table[elt];
        GlyphPtr glyph = gr->glyph;
        if (glyph == DeletedGlyph) {
            if (!del)
                del = gr;
            else if (gr == del)
                break;
        } else if (!glyph) {
            break;
        } else if (gr->signature == signature && (!match || memcmp(glyph->sha1, sha1, 20) == 0)) {
            return gr;
        }
        if (!step) {
            step = signature % hash->hashSet->rehash;
            if (!step)
                step = 1;
        }
        elt += step;
        if (elt >= tableSize)
            elt -= tableSize;
    }
    return del ? del : gr;
}

Bool AllocateGlyphHash(GlyphHashPtr hash, GlyphHashSetPtr hashSet)
{
    hash->table = static_cast<GlyphRefPtr>(calloc(hashSet->size, sizeof(GlyphRefRec)));
    if (!hash->table)
        return FALSE;
    hash->hashSet = hashSet;
    hash->tableEntries = 0;
    return TRUE;
}

Bool ResizeGlyphHash(GlyphHashPtr hash, CARD32 change, Bool global)
{
    GlyphHashSetPtr hashSet = FindGlyphHashSet(hash->tableEntries + change);
    if (hashSet == hash->hashSet)
        return TRUE;
    if (!hashSet)
        return FALSE;
    GlyphHashRec newHash;
    if (!AllocateGlyphHash(&newHash, hashSet))
        return FALSE;
    if (hash->table) {
        CARD32 oldSize = hash->hashSet->size;
        for (CARD32 i = 0; i < oldSize; i++) {
            GlyphPtr glyph = hash->table[i].glyph;
            if (glyph && glyph != DeletedGlyph) {
                CARD32 s = hash->table[i].signature;
                GlyphRefPtr gr = FindGlyphRef(&newHash, s, global, glyph->sha1);
                gr->signature = s;
                gr->glyph = glyph;
                ++newHash.tableEntries;
            }
        }
        free(hash->table);
    }
    *hash = newHash;
    return TRUE;
}

void FreeGlyphPictureOf(GlyphPtr glyph, int s)
{
    ScreenPtr pScreen = screenInfo.screens[s];
    PicturePtr *pictures = GlyphPictures(glyph);
    if (pictures[s]) {
        FreePicture(pictures[s], 0);
        pictures[s] = nullptr;
    }
    if (PictureScreenPtr ps = GetPictureScreenIfSet(pScreen))
        ps->UnrealizeGlyph(pScreen, glyph);
}

}  // namespace

int GlyphDepthClass(int depth)
{
    switch (depth) {
    case 1:
        return GlyphFormat1;
    case 4:
        return GlyphFormat4;
    case 8:
        return GlyphFormat8;
    case 16:
        return GlyphFormat16;
    case 32:
        return GlyphFormat32;
    default:
        return -1;
    }
}

CARD32 GlyphGlobalEntries(int fdepth, Bool *exists)
{
    *exists = globalGlyphs[fdepth].table != nullptr;
    return globalGlyphs[fdepth].tableEntries;
}

int HashGlyph(xGlyphInfo *gi, CARD8 *bits, unsigned long size, unsigned char sha1[20])
{
    void *ctx = x_sha1_init();
    if (!ctx)
        return BadAlloc;
    if (!x_sha1_update(ctx, gi, sizeof(xGlyphInfo)) || !x_sha1_update(ctx, bits, (int)size)) {
        x_sha1_final(ctx, sha1);
        return BadAlloc;
    }
    if (!x_sha1_final(ctx, sha1))
        return BadAlloc;
    return Success;
}

GlyphPtr FindGlyphByHash(unsigned char sha1[20], int fdepth)
{
    GlyphHashPtr hash = &globalGlyphs[fdepth];
    if (!hash->table)
        return nullptr;
    GlyphRefPtr gr = FindGlyphRef(hash, SignatureOf(sha1), TRUE, sha1);
    if (gr->glyph && gr->glyph != DeletedGlyph)
        return gr->glyph;
    return nullptr;
}

GlyphPtr FindGlyph(GlyphSetPtr glyphSet, Glyph id)
{
    GlyphPtr glyph = FindGlyphRef(&glyphSet->hash, id, FALSE, nullptr)->glyph;
    return glyph == DeletedGlyph ? nullptr : glyph;
}

GlyphPtr AllocateGlyph(xGlyphInfo *gi, int)
{
    int nscreens = screenInfo.numScreens;
    size_t head = sizeof(GlyphRec) + (size_t)nscreens * sizeof(PicturePtr);
    head = (head + 7) & ~(size_t)7;
    size_t size = head + (size_t)dixPrivatesSize(PRIVATE_GLYPH);
    auto *glyph = static_cast<GlyphPtr>(malloc(size));
    if (!glyph)
        return nullptr;
    glyph->refcnt = 0;
    glyph->size = (CARD32)(size + 12);
    glyph->info = *gi;
    memset(glyph->sha1, 0, sizeof(glyph->sha1));
    dixInitPrivates(glyph, reinterpret_cast<char *>(glyph) + head, PRIVATE_GLYPH);
    for (int s = 0; s < nscreens; s++) {
        ScreenPtr pScreen = screenInfo.screens[s];
        GlyphPictures(glyph)[s] = nullptr;
        PictureScreenPtr ps = GetPictureScreenIfSet(pScreen);
        if (ps && !ps->RealizeGlyph(pScreen, glyph)) {
            for (int i = s - 1; i >= 0; i--) {
                PictureScreenPtr psi = GetPictureScreenIfSet(screenInfo.screens[i]);
                if (psi)
                    psi->UnrealizeGlyph(screenInfo.screens[i], glyph);
            }
            dixFiniPrivates(glyph, PRIVATE_GLYPH);
            free(glyph);
            return nullptr;
        }
    }
    return glyph;
}

GlyphSetPtr AllocateGlyphSet(int fdepth, PictFormatPtr format)
{
    if (fdepth < 0 || fdepth >= GlyphFormatNum)
        return nullptr;
    if (!globalGlyphs[fdepth].hashSet &&
        !AllocateGlyphHash(&globalGlyphs[fdepth], const_cast<GlyphHashSetPtr>(&glyphHashSets[0])))
        return nullptr;
    GlyphSetPtr glyphSet = dixAllocateObjectWithPrivates(GlyphSetRec, PRIVATE_GLYPHSET);
    if (!glyphSet)
        return nullptr;
    if (!AllocateGlyphHash(&glyphSet->hash, const_cast<GlyphHashSetPtr>(&glyphHashSets[0]))) {
        dixFreeObjectWithPrivates(glyphSet, PRIVATE_GLYPHSET);
        return nullptr;
    }
    glyphSet->refcnt = 1;
    glyphSet->fdepth = fdepth;
    glyphSet->format = format;
    return glyphSet;
}

Bool ResizeGlyphSet(GlyphSetPtr glyphSet, CARD32 change)
{
    GlyphHashPtr global = &globalGlyphs[glyphSet->fdepth];
    return ResizeGlyphHash(&glyphSet->hash, change, FALSE) && ResizeGlyphHash(global, change, TRUE);
}

void AddGlyph(GlyphSetPtr glyphSet, GlyphPtr glyph, Glyph id)
{
    GlyphHashPtr global = &globalGlyphs[glyphSet->fdepth];
    GlyphRefPtr gr = FindGlyphRef(global, SignatureOf(glyph->sha1), TRUE, glyph->sha1);
    if (gr->glyph && gr->glyph != DeletedGlyph && gr->glyph != glyph) {
        // An equal glyph exists: the new one gives way.
        for (int s = 0; s < screenInfo.numScreens; s++)
            FreeGlyphPictureOf(glyph, s);
        dixFiniPrivates(glyph, PRIVATE_GLYPH);
        free(glyph);
        glyph = gr->glyph;
    } else if (gr->glyph != glyph) {
        gr->glyph = glyph;
        gr->signature = SignatureOf(glyph->sha1);
        global->tableEntries++;
    }

    gr = FindGlyphRef(&glyphSet->hash, id, FALSE, nullptr);
    glyph->refcnt++;
    if (gr->glyph && gr->glyph != DeletedGlyph)
        FreeGlyph(gr->glyph, glyphSet->fdepth);
    else
        glyphSet->hash.tableEntries++;
    gr->glyph = glyph;
    gr->signature = id;
}

Bool DeleteGlyph(GlyphSetPtr glyphSet, Glyph id)
{
    GlyphRefPtr gr = FindGlyphRef(&glyphSet->hash, id, FALSE, nullptr);
    GlyphPtr glyph = gr->glyph;
    if (!glyph || glyph == DeletedGlyph)
        return FALSE;
    gr->glyph = DeletedGlyph;
    glyphSet->hash.tableEntries--;
    FreeGlyph(glyph, glyphSet->fdepth);
    return TRUE;
}

void FreeGlyph(GlyphPtr glyph, int fdepth)
{
    if (--glyph->refcnt != 0)
        return;
    GlyphHashPtr global = &globalGlyphs[fdepth];
    if (global->table) {
        GlyphRefPtr gr = FindGlyphRef(global, SignatureOf(glyph->sha1), TRUE, glyph->sha1);
        if (gr->glyph == glyph) {
            gr->glyph = DeletedGlyph;
            gr->signature = 0;
            global->tableEntries--;
        }
    }
    FreeGlyphPicture(glyph);
    dixFiniPrivates(glyph, PRIVATE_GLYPH);
    free(glyph);
}

int FreeGlyphSet(void *value, XID)
{
    auto *glyphSet = static_cast<GlyphSetPtr>(value);
    if (--glyphSet->refcnt != 0)
        return Success;
    CARD32 size = glyphSet->hash.hashSet->size;
    for (CARD32 i = 0; i < size; i++) {
        GlyphPtr glyph = glyphSet->hash.table[i].glyph;
        if (glyph && glyph != DeletedGlyph)
            FreeGlyph(glyph, glyphSet->fdepth);
    }
    GlyphHashPtr global = &globalGlyphs[glyphSet->fdepth];
    if (!global->tableEntries) {
        free(global->table);
        global->table = nullptr;
        global->hashSet = nullptr;
    } else {
        ResizeGlyphHash(global, 0, TRUE);
    }
    free(glyphSet->hash.table);
    dixFreeObjectWithPrivates(glyphSet, PRIVATE_GLYPHSET);
    return Success;
}

PicturePtr GetGlyphPicture(GlyphPtr glyph, ScreenPtr pScreen)
{
    if (pScreen->isGPU || pScreen->myNum < 0 || pScreen->myNum >= screenInfo.numScreens)
        return nullptr;
    return GlyphPictures(glyph)[pScreen->myNum];
}

void SetGlyphPicture(GlyphPtr glyph, ScreenPtr pScreen, PicturePtr picture)
{
    GlyphPictures(glyph)[pScreen->myNum] = picture;
}

void FreeGlyphPicture(GlyphPtr glyph)
{
    for (int s = 0; s < screenInfo.numScreens; s++)
        FreeGlyphPictureOf(glyph, s);
}

void GlyphUninit(ScreenPtr pScreen)
{
    PictureScreenPtr ps = GetPictureScreen(pScreen);
    int s = pScreen->myNum;
    for (GlyphHashRec &hash : globalGlyphs) {
        if (!hash.table)
            continue;
        for (CARD32 i = 0; i < hash.hashSet->size; i++) {
            GlyphPtr glyph = hash.table[i].glyph;
            if (!glyph || glyph == DeletedGlyph)
                continue;
            PicturePtr *pictures = GlyphPictures(glyph);
            if (pictures[s]) {
                FreePicture(pictures[s], 0);
                pictures[s] = nullptr;
            }
            ps->UnrealizeGlyph(pScreen, glyph);
        }
    }
}

bool GlyphSourcePosition(PicturePtr pSrc, int64_t pos, int64_t size, int64_t extent, int *out)
{
    // Compositing steps one pixel past the box on either side, and the
    // whole box (and that step) must stay inside 16 bits.
    constexpr int64_t kLow = -32767, kHigh = 32766;
    const int64_t last = std::max(kLow, kHigh - size);
    auto fits = [&](int64_t p) { return p >= kLow && p <= last; };
    bool exact = true;
    if (pSrc && !pSrc->pDrawable && pSrc->pSourcePict &&
        pSrc->pSourcePict->type == SourcePictTypeSolidFill) {
        // Every position reads the same colour.
    } else if (fits(pos)) {
        // Kept as it is.
    } else if (pSrc && pSrc->pDrawable && !pSrc->transform && !pSrc->alphaMap && extent > 0) {
        switch (pSrc->repeatType) {
        case RepeatNormal:
        case RepeatReflect: {
            const int64_t period = pSrc->repeatType == RepeatNormal ? extent : 2 * extent;
            int64_t p = pos % period;
            if (p < 0)
                p += period;
            if (!fits(p))
                p -= period;
            pos = p;
            break;
        }
        default: {
            // Past an edge every pixel reads as nothing (no repeat) or as the
            // edge (pad); filters reach at most half a kernel further.
            constexpr int64_t kReach = kMaxConvolutionTaps;
            if (pos >= extent + kReach)
                pos = extent + kReach;
            else if (pos + size <= -kReach)
                pos = -size - kReach;
            break;
        }
        }
        exact = fits(pos);
    } else {
        exact = false;
    }
    *out = (int)std::clamp(pos, kLow, last);
    return exact;
}
