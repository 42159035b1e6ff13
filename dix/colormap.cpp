// Colormaps: creating, copying and freeing them, read-only colours (closest
// match for the static classes, matching or free cells for the dynamic
// ones), writable cells and planes, freeing, storing and querying cells,
// the server's temporary colours, the per-client pixel lists and their
// colour resources, ColormapNotify, and growing a screen's visual list.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "colormapst.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixstruct.h"
#include "opaque.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"

namespace {

bool IsDirect(int c_class) { return (c_class | DynamicClass) == DirectColor; }
bool IsDynamic(int c_class) { return c_class & DynamicClass; }

int NumRed(VisualPtr v) { return (int)(v->redMask >> v->offsetRed) + 1; }
int NumGreen(VisualPtr v) { return (int)(v->greenMask >> v->offsetGreen) + 1; }
int NumBlue(VisualPtr v) { return (int)(v->blueMask >> v->offsetBlue) + 1; }

Pixel ChannelMasks(VisualPtr v) { return (Pixel)(v->redMask | v->greenMask | v->blueMask); }

// Bits outside the channel masks, set in every pixel of a 32-plane visual.
Pixel ExtraBits(VisualPtr v)
{
    if (v->nplanes != 32)
        return 0;
    return (Pixel)(CARD32)~ChannelMasks(v);
}

// Bits a TrueColor or DirectColor pixel may not have.
Pixel BadBits(VisualPtr v)
{
    if (v->nplanes == 32)
        return 0;
    return ~ChannelMasks(v);
}

unsigned short CellRed(const Entry &e) { return e.fShared ? e.co.shco.red->color : e.co.local.red; }
unsigned short CellGreen(const Entry &e)
{
    return e.fShared ? e.co.shco.green->color : e.co.local.green;
}
unsigned short CellBlue(const Entry &e)
{
    return e.fShared ? e.co.shco.blue->color : e.co.local.blue;
}

void SetErrorValue(int client, XID value)
{
    if (client >= 0 && client < MAXCLIENTS && clients[client])
        clients[client]->errorValue = value;
}

// One channel map of a colormap: its cells, per-client lists and free count.
struct Channel {
    Entry *cells;
    int *numPixels;
    Pixel **clientPixels;
    int *freeCount;
    int shift;    // the channel's offset in a pixel (0 for the single map)
    Pixel mask;   // the channel's bits in a pixel (all for the single map)
    int size;     // number of cells
    int nplanes;  // bits of a cell index
};

Channel ChannelOf(ColormapPtr pmap, int channel)
{
    VisualPtr v = pmap->pVisual;
    auto part = [](Entry *cells, int *counts, Pixel **lists, int *freeCount, int shift,
                   unsigned long mask) {
        return Channel{cells,
                       counts,
                       lists,
                       freeCount,
                       shift,
                       (Pixel)mask,
                       int(mask >> shift) + 1,
                       __builtin_popcountl(mask)};
    };
    switch (channel) {
    case CHANNEL_GREEN:
        return part(pmap->green, pmap->numPixelsGreen, pmap->clientPixelsGreen, &pmap->freeGreen,
                    v->offsetGreen, v->greenMask);
    case CHANNEL_BLUE:
        return part(pmap->blue, pmap->numPixelsBlue, pmap->clientPixelsBlue, &pmap->freeBlue,
                    v->offsetBlue, v->blueMask);
    case CHANNEL_RED:
        return part(pmap->red, pmap->numPixelsRed, pmap->clientPixelsRed, &pmap->freeRed,
                    v->offsetRed, v->redMask);
    default:
        return {pmap->red, pmap->numPixelsRed, pmap->clientPixelsRed, &pmap->freeRed,
                0,         ~(Pixel)0,          v->ColormapEntries,    v->nplanes};
    }
}

// Makes room for n more entries in the client's list of the channel.
bool GrowList(Channel &ch, int client, size_t n)
{
    size_t have = (size_t)ch.numPixels[client];
    if (have + n > INT_MAX)
        return false;
    auto *list = static_cast<Pixel *>(
        realloc(ch.clientPixels[client], sizeof(Pixel) * (have + n ? have + n : 1)));
    if (!list)
        return false;
    ch.clientPixels[client] = list;
    return true;
}

bool AppendPixel(Channel &ch, int client, Pixel index)
{
    if (!GrowList(ch, client, 1))
        return false;
    ch.clientPixels[client][ch.numPixels[client]++] = index;
    return true;
}

void FreeList(Channel &ch, int client)
{
    free(ch.clientPixels[client]);
    ch.clientPixels[client] = nullptr;
    ch.numPixels[client] = 0;
}

// Index of the cell nearest to the colour in the components the channel
// selects; the lowest index among equals.
Pixel FindBestPixel(const Entry *cells, int size, const xrgb &rgb, int channel)
{
    Pixel best = 0;
    unsigned long long bestDistance = ~0ull;
    for (int i = 0; i < size; i++) {
        auto sq = [](int a, int b) { return (unsigned long long)((long long)(a - b) * (a - b)); };
        unsigned long long d = 0;
        if (channel == CHANNEL_PSEUDO || channel == CHANNEL_RED)
            d += sq(CellRed(cells[i]), rgb.red);
        if (channel == CHANNEL_PSEUDO || channel == CHANNEL_GREEN)
            d += sq(CellGreen(cells[i]), rgb.green);
        if (channel == CHANNEL_PSEUDO || channel == CHANNEL_BLUE)
            d += sq(CellBlue(cells[i]), rgb.blue);
        if (d < bestDistance) {
            best = (Pixel)i;
            bestDistance = d;
            if (d == 0)
                break;  // nothing later can be strictly nearer
        }
    }
    return best;
}

bool Matches(const Entry &e, const xrgb &rgb, int comp)
{
    switch (comp) {
    case RedComp:
        return e.co.local.red == rgb.red;
    case GreenComp:
        return e.co.local.green == rgb.green;
    case BlueComp:
        return e.co.local.blue == rgb.blue;
    default:
        return e.co.local.red == rgb.red && e.co.local.green == rgb.green &&
               e.co.local.blue == rgb.blue;
    }
}

// A shared colour loses one of its cells; it goes with the last.
void DropShared(SHAREDCOLOR *s)
{
    if (s && --s->refcnt == 0)
        free(s);
}

void Unshare(Entry &e)
{
    if (!e.fShared)
        return;
    DropShared(e.co.shco.red);
    DropShared(e.co.shco.green);
    DropShared(e.co.shco.blue);
    e.fShared = FALSE;
}

// Releases one allocation of the cell: a reference of a read-only cell, or
// the whole cell, which becomes free.
void FreeCell(ColormapPtr pmap, Pixel index, int channel)
{
    Channel ch = ChannelOf(pmap, channel);
    Entry &e = ch.cells[index];
    if (e.refcnt > 1) {
        e.refcnt--;
        return;
    }
    Unshare(e);
    e.refcnt = CELL_FREE;
    (*ch.freeCount)++;
}

// A read-only matching cell from the hint on (taking a reference), else the
// first free cell met, which gets the colour. *pPixel: the hint on entry, the
// pixel (shifted into the channel's place) on return. A client index below
// zero takes a temporary cell and records nothing.
int FindColor(ColormapPtr pmap, Entry *cells, int size, const xrgb &rgb, Pixel *pPixel, int channel,
              int client, int comp)
{
    Channel ch = ChannelOf(pmap, channel);
    bool creating = pmap->flags & CMAP_BEING_CREATED;
    Pixel start = *pPixel < (Pixel)size ? *pPixel : 0;
    int freeIndex = -1;
    int found = -1;
    bool took = false;

    for (int n = 0; n < size; n++) {
        int i = (int)((start + n) % (Pixel)size);
        Entry &e = cells[i];
        if (e.refcnt > 0 && Matches(e, rgb, comp)) {
            if (client >= 0)
                e.refcnt++;
            found = i;
            break;
        }
        if (freeIndex < 0 && e.refcnt == CELL_FREE) {
            freeIndex = i;
            if (creating)
                break;
        }
    }

    if (found < 0) {
        if (freeIndex < 0)
            return BadAlloc;
        found = freeIndex;
        took = true;
        Entry &e = cells[found];
        e.fShared = FALSE;
        e.refcnt = client >= 0 ? 1 : CELL_TEMPORARY;
        xColorItem def = {};
        def.pixel = (CARD32)((Pixel)found << ch.shift);
        switch (channel) {
        case CHANNEL_PSEUDO:
            e.co.local.red = rgb.red;
            e.co.local.green = rgb.green;
            e.co.local.blue = rgb.blue;
            def.red = rgb.red;
            def.green = rgb.green;
            def.blue = rgb.blue;
            def.flags = DoRed | DoGreen | DoBlue;
            break;
        case CHANNEL_RED:
            e.co.local.red = def.red = rgb.red;
            def.green = pmap->green[0].co.local.green;
            def.blue = pmap->blue[0].co.local.blue;
            def.flags = DoRed;
            break;
        case CHANNEL_GREEN:
            e.co.local.green = def.green = rgb.green;
            def.red = pmap->red[0].co.local.red;
            def.blue = pmap->blue[0].co.local.blue;
            def.flags = DoGreen;
            break;
        case CHANNEL_BLUE:
            e.co.local.blue = def.blue = rgb.blue;
            def.red = pmap->red[0].co.local.red;
            def.green = pmap->green[0].co.local.green;
            def.flags = DoBlue;
            break;
        }
        if (client >= 0)
            (*ch.freeCount)--;
        pmap->pScreen->StoreColors(pmap, 1, &def);
        *pPixel = def.pixel;
    } else {
        *pPixel = (Pixel)found << ch.shift;
    }

    if (creating || client < 0)
        return Success;
    if (!AppendPixel(ch, client, (Pixel)found)) {
        Entry &e = cells[found];
        if (took) {
            e.refcnt = CELL_FREE;
            (*ch.freeCount)++;
        } else {
            e.refcnt--;
        }
        return BadAlloc;
    }
    return Success;
}

// Sets the hint to the last read-only cell of the default colormap (from
// the hint on) that has the colour, so that a private map gives the colour
// the same pixel where it can.
void FindColorInRootCmap(ColormapPtr prootmap, const Entry *cells, int size, const xrgb &rgb,
                         Pixel *pPixel, int channel, int comp)
{
    int shift = channel == CHANNEL_PSEUDO ? 0 : ChannelOf(prootmap, channel).shift;
    Pixel pixel = *pPixel >> shift;
    if (pixel >= (Pixel)size)
        pixel = 0;
    for (Pixel i = pixel; i < (Pixel)size; i++)
        if (cells[i].refcnt > 0 && Matches(cells[i], rgb, comp))
            *pPixel = i << shift;
}

// Places one channel's cells, lists and counts at p; returns the end.
char *PlaceChannel(char *p, int size, Entry **cells, Pixel ***lists, int **counts)
{
    *cells = reinterpret_cast<Entry *>(p);
    p += sizeof(Entry) * size;
    *lists = reinterpret_cast<Pixel **>(p);
    p += sizeof(Pixel *) * MAXCLIENTS;
    *counts = reinterpret_cast<int *>(p);
    p += sizeof(int) * MAXCLIENTS;
    memset(*cells, 0, sizeof(Entry) * size);
    for (int i = 0; i < MAXCLIENTS; i++)
        (*lists)[i] = nullptr;
    memset(*counts, 0, sizeof(int) * MAXCLIENTS);
    return p;
}

// AllocAll: every cell of the channel becomes the client's writable cell.
bool AllocateAll(Entry *cells, int n, int *freeCount, Pixel **list, int *count)
{
    auto *pixels = static_cast<Pixel *>(malloc(sizeof(Pixel) * (n ? n : 1)));
    if (!pixels)
        return false;
    for (int i = 0; i < n; i++) {
        cells[i].refcnt = CELL_WRITABLE;
        pixels[i] = (Pixel)i;
    }
    *freeCount = 0;
    *list = pixels;
    *count = n;
    return true;
}

void FreeColormapBlock(ColormapPtr pmap)
{
    for (int i = 0; i < MAXCLIENTS; i++) {
        free(pmap->clientPixelsRed[i]);
        if (IsDirect(pmap->c_class)) {
            free(pmap->clientPixelsGreen[i]);
            free(pmap->clientPixelsBlue[i]);
        }
    }
    if (pmap->flags & CMAP_IS_DEFAULT) {
        dixFreePrivates(pmap->devPrivates, PRIVATE_COLORMAP);
        free(pmap);
    } else {
        dixFreeObjectWithPrivates(pmap, PRIVATE_COLORMAP);
    }
}

// Releases every cell the client holds in the map and empties its lists.
void FreeAllClientPixels(ColormapPtr pmap, int client)
{
    bool dynamic = IsDynamic(pmap->c_class);
    auto release = [&](int channel) {
        Channel ch = ChannelOf(pmap, channel);
        if (dynamic)
            for (int i = 0; i < ch.numPixels[client]; i++)
                FreeCell(pmap, ch.clientPixels[client][i], channel);
        FreeList(ch, client);
    };
    if (IsDirect(pmap->c_class)) {
        release(CHANNEL_RED);
        release(CHANNEL_GREEN);
        release(CHANNEL_BLUE);
    } else {
        release(CHANNEL_PSEUDO);
    }
}

// A colour resource that ties the client's cells in a map it does not own
// to the client's life.
colorResource *NewColorResource(ColormapPtr pmap, int client)
{
    auto *pcr = static_cast<colorResource *>(malloc(sizeof(colorResource)));
    if (pcr) {
        pcr->mid = pmap->mid;
        pcr->client = client;
    }
    return pcr;
}

// ---- ColormapNotify ---------------------------------------------------------------------

void SendColormapNotify(WindowPtr pWin, Colormap map, Bool isNew, int state)
{
    xEvent event = {};
    event.u.u.type = ColormapNotify;
    event.u.colormap.window = pWin->drawable.id;
    event.u.colormap.colormap = map;
    event.u.colormap.c_new = isNew;
    event.u.colormap.state = (BYTE)state;
    DeliverEvents(pWin, &event, 1, nullptr);
}

// The colormap a window shows: none for an InputOnly window.
Colormap WindowColormap(WindowPtr pWin)
{
    if (pWin->drawable.c_class == InputOnly)
        return None;
    return wColormap(pWin);
}

// Windows using a colormap that goes are told it is gone.
int TellNoMap(WindowPtr pWin, void *value)
{
    Colormap mid = *static_cast<Colormap *>(value);
    if (WindowColormap(pWin) == mid && (noPanoramiXExtension || pWin->drawable.pScreen->myNum == 0))
        SendColormapNotify(pWin, None, TRUE, ColormapUninstalled);
    return VISIT_CHILDREN;
}

// Then those with their own optional record forget it.
int ForgetMap(WindowPtr pWin, void *value)
{
    Colormap mid = *static_cast<Colormap *>(value);
    if (pWin->optional && pWin->optional->colormap == mid)
        pWin->optional->colormap = None;
    return VISIT_CHILDREN;
}

// ---- writable cells and planes ----------------------------------------------------------

// Takes the groups of cells p + (each subset of mask) for the first count
// base pixels p whose whole group is free. The list gets the bases in the
// order found, then the other cells of the groups, last group first.
bool TakeGroups(Entry *cells, int size, int count, Pixel mask, Pixel *pixels)
{
    if (mask >= (Pixel)size)
        return false;
    int found = 0;
    for (Pixel p = 0; p < (Pixel)size - mask && found < count; p++) {
        if (p & mask)
            continue;
        bool free = true;
        Pixel sub = 0;
        do {
            free = cells[p + sub].refcnt == CELL_FREE;
            sub = (sub - mask) & mask;
        } while (free && sub);
        if (free)
            pixels[found++] = p;
    }
    if (found < count)
        return false;
    Pixel *next = pixels + count;
    for (int i = count - 1; i >= 0; i--) {
        Pixel sub = 0;
        do {
            Entry &e = cells[pixels[i] + sub];
            e.refcnt = CELL_WRITABLE;
            e.fShared = FALSE;
            if (sub)
                *next++ = pixels[i] + sub;
            sub = (sub - mask) & mask;
        } while (sub);
    }
    return true;
}

// Finds count writable groups of 2^planes cells in one channel map, with
// contiguous plane masks first and then, unless asked for contiguous ones,
// scattered masks. pixels gets count << planes cell indices.
bool AllocCP(const Channel &ch, int count, int planes, Bool contig, Pixel *pixels, Pixel *pMask)
{
    Entry *cells = ch.cells;
    int d = ch.nplanes;
    if (planes == 0) {
        int found = 0;
        for (int i = 0; i < ch.size && found < count; i++) {
            if (cells[i].refcnt != CELL_FREE)
                continue;
            cells[i].refcnt = CELL_WRITABLE;
            cells[i].fShared = FALSE;
            pixels[found++] = (Pixel)i;
        }
        *pMask = 0;
        if (found == count)
            return true;
        // Fewer free cells than counted (temporary cells are not counted): none is kept.
        for (int i = 0; i < found; i++)
            cells[pixels[i]].refcnt = CELL_FREE;
        return false;
    }
    if (planes > d)
        return false;

    for (int shift = 0; shift <= d - planes; shift++) {
        Pixel mask = (((Pixel)1 << planes) - 1) << shift;
        if (TakeGroups(cells, ch.size, count, mask, pixels)) {
            *pMask = mask;
            return true;
        }
    }
    if (contig || planes == 1 || d < 3 || planes >= d)
        return false;

    // Every mask of `planes` bits that is not contiguous, in increasing order.
    Pixel first = ((Pixel)3 << (planes - 1)) - 1;
    Pixel last =
        ((((Pixel)1 << (planes - 1)) - 1) << (d - planes + 1)) + ((Pixel)1 << (d - planes - 1));
    for (Pixel mask = first; mask <= last; mask++) {
        if (__builtin_popcountl(mask) != planes)
            continue;
        if (TakeGroups(cells, ch.size, count, mask, pixels)) {
            *pMask = mask;
            return true;
        }
    }
    return false;
}

// Writable cells with planes in the single map of GrayScale and
// PseudoColor; *first is where the new cells start in the client's list.
int AllocPseudo(int client, ColormapPtr pmap, int count, int planes, Bool contig, Pixel *pixels,
                Pixel *pMask, int *first)
{
    if (planes < 0 || planes >= 32 || count < 0)
        return BadAlloc;
    uint64_t npix = (uint64_t)count << planes;
    if (npix > (uint64_t)pmap->freeRed)
        return BadAlloc;
    Channel ch = ChannelOf(pmap, CHANNEL_PSEUDO);
    auto *temp = static_cast<Pixel *>(malloc(sizeof(Pixel) * (npix ? npix : 1)));
    if (!temp)
        return BadAlloc;
    if (!AllocCP(ch, count, planes, contig, temp, pMask)) {
        free(temp);
        return BadAlloc;
    }
    if (!GrowList(ch, client, npix)) {
        for (uint64_t i = 0; i < npix; i++)
            ch.cells[temp[i]].refcnt = CELL_FREE;
        free(temp);
        return BadAlloc;
    }
    *first = ch.numPixels[client];
    memcpy(ch.clientPixels[client] + *first, temp, sizeof(Pixel) * npix);
    ch.numPixels[client] += (int)npix;
    memcpy(pixels, temp, sizeof(Pixel) * count);
    pmap->freeRed -= (int)npix;
    free(temp);
    return Success;
}

// Writable cells with per-channel planes in a DirectColor map.
int AllocDirect(int client, ColormapPtr pmap, int count, int r, int g, int b, Bool contig,
                Pixel *pixels, Pixel *prmask, Pixel *pgmask, Pixel *pbmask)
{
    const int planes[3] = {r, g, b};
    const int channels[3] = {CHANNEL_RED, CHANNEL_GREEN, CHANNEL_BLUE};
    Pixel *masks[3] = {prmask, pgmask, pbmask};
    Channel ch[3];
    uint64_t npix[3];
    Pixel *temp[3] = {nullptr, nullptr, nullptr};
    bool ok[3] = {false, false, false};

    if (count < 0)
        return BadAlloc;
    for (int c = 0; c < 3; c++) {
        if (planes[c] < 0 || planes[c] >= 32)
            return BadAlloc;
        ch[c] = ChannelOf(pmap, channels[c]);
        npix[c] = (uint64_t)count << planes[c];
        if (npix[c] > (uint64_t)*ch[c].freeCount)
            return BadAlloc;
    }
    bool good = true;
    for (int c = 0; c < 3 && good; c++) {
        temp[c] = static_cast<Pixel *>(malloc(sizeof(Pixel) * (npix[c] ? npix[c] : 1)));
        good = temp[c] != nullptr;
    }
    for (int c = 0; c < 3 && good; c++)
        good = ok[c] = AllocCP(ch[c], count, planes[c], contig, temp[c], masks[c]);
    for (int c = 0; c < 3 && good; c++)
        good = GrowList(ch[c], client, npix[c]);
    if (!good) {
        for (int c = 0; c < 3; c++) {
            if (ok[c])
                for (uint64_t i = 0; i < npix[c]; i++)
                    ch[c].cells[temp[c][i]].refcnt = CELL_FREE;
            free(temp[c]);
        }
        return BadAlloc;
    }

    for (int i = 0; i < count; i++)
        pixels[i] = 0;
    for (int c = 0; c < 3; c++) {
        *masks[c] <<= ch[c].shift;
        int &n = ch[c].numPixels[client];
        memcpy(ch[c].clientPixels[client] + n, temp[c], sizeof(Pixel) * npix[c]);
        n += (int)npix[c];
        for (int i = 0; i < count; i++)
            pixels[i] |= temp[c][i] << ch[c].shift;
        *ch[c].freeCount -= (int)npix[c];
        free(temp[c]);
    }
    Pixel extra = ExtraBits(pmap->pVisual);
    for (int i = 0; i < count; i++)
        pixels[i] |= extra;
    return Success;
}

// The client holds no cell in the map.
bool HoldsNothing(ColormapPtr pmap, int client)
{
    if (pmap->numPixelsRed[client])
        return false;
    return !IsDirect(pmap->c_class) ||
           (!pmap->numPixelsGreen[client] && !pmap->numPixelsBlue[client]);
}

// The i-th lowest set bit of mask (0 when it has fewer).
Pixel NthLowestBit(Pixel mask, int i)
{
    while (mask && i-- > 0)
        mask &= mask - 1;
    return mask & (~mask + 1);
}

// Gives the cells of a PseudoColor plane allocation their shared colours:
// per base pixel and channel, one record for each combination of the
// channel's plane bits, held by every cell that differs only in the other
// channels' bits.
bool ShareCells(ColormapPtr pmap, const Pixel *cells, int ncells, const Pixel *bases, int count,
                const Pixel masks[3])
{
    for (int i = 0; i < ncells; i++) {
        Entry &e = pmap->red[cells[i]];
        e.co.shco.red = e.co.shco.green = e.co.shco.blue = nullptr;
        e.fShared = TRUE;
    }
    for (int b = 0; b < count; b++) {
        for (int c = 0; c < 3; c++) {
            Pixel others = masks[(c + 1) % 3] | masks[(c + 2) % 3];
            Pixel own = masks[c];
            Pixel comb = 0;
            do {
                auto *rec = static_cast<SHAREDCOLOR *>(malloc(sizeof(SHAREDCOLOR)));
                if (!rec)
                    return false;
                rec->color = 0;
                Pixel want = (bases[b] & ~others) | comb;
                int attached = 0;
                for (int i = 0; i < ncells; i++) {
                    if ((cells[i] & ~others) != want)
                        continue;
                    Entry &e = pmap->red[cells[i]];
                    SHAREDCOLOR **slot = c == 0   ? &e.co.shco.red
                                         : c == 1 ? &e.co.shco.green
                                                  : &e.co.shco.blue;
                    *slot = rec;
                    attached++;
                }
                rec->refcnt = (short)attached;
                if (!attached)
                    free(rec);
                comb = (comb - own) & own;
            } while (comb);
        }
    }
    return true;
}

// ---- freeing ------------------------------------------------------------------------------

// Frees the client's allocations of the pixels, each combined with every
// combination of the mask's bits, in one channel. The last error, or Success.
int FreeCo(ColormapPtr pmap, int client, int channel, int count, const Pixel *pixels, Pixel mask)
{
    if (count == 0)
        return Success;
    VisualPtr v = pmap->pVisual;
    Channel ch = ChannelOf(pmap, channel);
    Pixel bad = channel == CHANNEL_PSEUDO ? 0 : BadBits(v);
    bool dynamic = IsDynamic(pmap->c_class);
    constexpr Pixel kRemoved = ~(Pixel)0;
    int result = Success;
    bool removed = false;

    Pixel comb = 0;
    do {
        for (int i = 0; i < count; i++) {
            Pixel p = pixels[i];
            Pixel index = ((p | comb) & ch.mask) >> ch.shift;
            if (index >= (Pixel)ch.size || (p & bad)) {
                SetErrorValue(client, (XID)(p | comb));
                result = BadValue;
                continue;
            }
            Pixel *list = ch.clientPixels[client];
            int n = ch.numPixels[client];
            int at = -1;
            for (int k = 0; k < n && at < 0; k++)
                if (list[k] == index)
                    at = k;
            if (at < 0) {
                result = BadAccess;
                continue;
            }
            if (dynamic)
                FreeCell(pmap, index, channel);
            list[at] = kRemoved;
            removed = true;
        }
        comb = (comb - mask) & mask;
    } while (comb);

    if (removed) {
        Pixel *list = ch.clientPixels[client];
        int kept = 0;
        for (int k = 0; k < ch.numPixels[client]; k++)
            if (list[k] != kRemoved)
                list[kept++] = list[k];
        if (kept == 0)
            FreeList(ch, client);
        else
            ch.numPixels[client] = kept;
    }
    return result;
}

// One colour item per allocated cell, stored through the screen at once.
void UpdateColors(ColormapPtr pmap)
{
    int size = pmap->pVisual->ColormapEntries;
    auto *defs = static_cast<xColorItem *>(calloc((size_t)size, sizeof(xColorItem)));
    if (!defs)
        return;
    VisualPtr v = pmap->pVisual;
    int n = 0;
    for (int i = 0; i < size; i++) {
        xColorItem &d = defs[n];
        if (IsDirect(pmap->c_class)) {
            if (!pmap->red[i].refcnt && !pmap->green[i].refcnt && !pmap->blue[i].refcnt)
                continue;
            d.pixel = (CARD32)(((Pixel)i << v->offsetRed) | ((Pixel)i << v->offsetGreen) |
                               ((Pixel)i << v->offsetBlue));
            d.red = pmap->red[i].co.local.red;
            d.green = pmap->green[i].co.local.green;
            d.blue = pmap->blue[i].co.local.blue;
        } else {
            const Entry &e = pmap->red[i];
            if (!e.refcnt)
                continue;
            d.pixel = (CARD32)i;
            d.red = CellRed(e);
            d.green = CellGreen(e);
            d.blue = CellBlue(e);
        }
        d.flags = DoRed | DoGreen | DoBlue;
        n++;
    }
    if (n)
        pmap->pScreen->StoreColors(pmap, n, defs);
    free(defs);
}

// Moves the client's allocations of one channel from the source map to the
// new one.
void CopyFree(int channel, int client, ColormapPtr pmapSrc, ColormapPtr pmapDst)
{
    Channel src = ChannelOf(pmapSrc, channel);
    Channel dst = ChannelOf(pmapDst, channel);
    if (IsDynamic(pmapSrc->c_class)) {
        int taken = 0;
        for (int z = 0; z < src.numPixels[client]; z++) {
            Pixel index = src.clientPixels[client][z];
            Entry &from = src.cells[index];
            Entry &to = dst.cells[index];
            if (to.refcnt > 0) {
                to.refcnt++;
            } else {
                to = from;
                taken++;
                if (from.refcnt > 0)
                    to.refcnt = 1;
                else
                    from.fShared = FALSE;  // the shared colours now belong to the new map
            }
            FreeCell(pmapSrc, index, channel);
        }
        *dst.freeCount -= taken;
    }
    free(dst.clientPixels[client]);
    dst.clientPixels[client] = src.clientPixels[client];
    dst.numPixels[client] = src.numPixels[client];
    src.clientPixels[client] = nullptr;
    src.numPixels[client] = 0;
}

void RepointVisual(void *value, XID, void *data)
{
    auto pmap = static_cast<ColormapPtr>(value);
    auto *args = static_cast<std::pair<ScreenPtr, VisualPtr> *>(data);
    // The old array is still in place: the index is taken from it.
    if (pmap->pScreen == args->first)
        pmap->pVisual = args->second + (pmap->pVisual - args->first->visuals);
}

}  // namespace

int CreateColormap(Colormap mid, ScreenPtr pScreen, VisualPtr pVisual, ColormapPtr *ppcmap,
                   int alloc, int client)
{
    int c_class = pVisual->c_class;
    if (client < 0 || client >= MAXCLIENTS)
        return BadValue;
    if (!IsDynamic(c_class) && alloc != AllocNone && client != 0)
        return BadMatch;

    int size = pVisual->ColormapEntries;
    if (size <= 0)
        return BadAlloc;
    size_t channelBytes =
        sizeof(Entry) * (size_t)size + sizeof(Pixel *) * MAXCLIENTS + sizeof(int) * MAXCLIENTS;
    size_t bytes = sizeof(ColormapRec) + channelBytes * (IsDirect(c_class) ? 3 : 1);
    bool isDefault = mid == pScreen->defColormap;

    ColormapPtr pmap;
    if (isDefault) {
        pmap = static_cast<ColormapPtr>(malloc(bytes));
        if (!pmap)
            return BadAlloc;
        if (!dixAllocatePrivates(&pmap->devPrivates, PRIVATE_COLORMAP)) {
            free(pmap);
            return BadAlloc;
        }
    } else {
        pmap = static_cast<ColormapPtr>(
            _dixAllocateObjectWithPrivates((unsigned)bytes, (unsigned)sizeof(ColormapRec),
                                           offsetof(ColormapRec, devPrivates), PRIVATE_COLORMAP));
        if (!pmap)
            return BadAlloc;
    }

    char *p = reinterpret_cast<char *>(pmap + 1);
    p = PlaceChannel(p, size, &pmap->red, &pmap->clientPixelsRed, &pmap->numPixelsRed);
    pmap->mid = mid;
    pmap->flags = isDefault ? CMAP_IS_DEFAULT : 0;
    pmap->pScreen = pScreen;
    pmap->pVisual = pVisual;
    pmap->c_class = (short)c_class;
    pmap->freeRed = IsDirect(c_class) ? NumRed(pVisual) : size;
    pmap->green = pmap->blue = nullptr;
    pmap->clientPixelsGreen = pmap->clientPixelsBlue = nullptr;
    pmap->numPixelsGreen = pmap->numPixelsBlue = nullptr;
    pmap->freeGreen = pmap->freeBlue = 0;

    if (alloc == AllocAll) {
        if (IsDynamic(c_class))
            pmap->flags |= CMAP_ALL_ALLOCATED;
        if (!AllocateAll(pmap->red, pmap->freeRed, &pmap->freeRed, &pmap->clientPixelsRed[client],
                         &pmap->numPixelsRed[client])) {
            FreeColormapBlock(pmap);
            return BadAlloc;
        }
    }
    if (IsDirect(c_class)) {
        p = PlaceChannel(p, size, &pmap->green, &pmap->clientPixelsGreen, &pmap->numPixelsGreen);
        PlaceChannel(p, size, &pmap->blue, &pmap->clientPixelsBlue, &pmap->numPixelsBlue);
        pmap->freeGreen = NumGreen(pVisual);
        pmap->freeBlue = NumBlue(pVisual);
        if (alloc == AllocAll &&
            (!AllocateAll(pmap->green, pmap->freeGreen, &pmap->freeGreen,
                          &pmap->clientPixelsGreen[client], &pmap->numPixelsGreen[client]) ||
             !AllocateAll(pmap->blue, pmap->freeBlue, &pmap->freeBlue,
                          &pmap->clientPixelsBlue[client], &pmap->numPixelsBlue[client]))) {
            FreeColormapBlock(pmap);
            return BadAlloc;
        }
    }

    pmap->flags |= CMAP_BEING_CREATED;
    if (!AddResource(mid, RESTYPE_COLORMAP, pmap))
        return BadAlloc;
    int rc = XaceHook(XACE_HOOK_RESOURCE_ACCESS, clients[client], mid, RESTYPE_COLORMAP, pmap,
                      RESTYPE_NONE, nullptr, ACCESS_CREATE);
    if (rc != Success) {
        FreeResource(mid, RESTYPE_NONE);
        return rc;
    }
    if (!pScreen->CreateColormap(pmap)) {
        FreeResource(mid, RESTYPE_NONE);
        return BadAlloc;
    }
    pmap->flags &= ~CMAP_BEING_CREATED;
    *ppcmap = pmap;
    return Success;
}

int FreeColormap(void *value, XID mid)
{
    auto pmap = static_cast<ColormapPtr>(value);
    ScreenPtr pScreen = pmap->pScreen;
    // A client's colormap is uninstalled, and the windows that use it are
    // told and forget it. The telling comes first and over the whole tree,
    // so that children inheriting the map hear of it too.
    if (CLIENT_ID(mid) != 0) {
        pScreen->UninstallColormap(pmap);
        Colormap id = (Colormap)mid;
        WalkTree(pScreen, TellNoMap, &id);
        WalkTree(pScreen, ForgetMap, &id);
    }
    pScreen->DestroyColormap(pmap);

    if (pmap->c_class == GrayScale || pmap->c_class == PseudoColor)
        for (int i = 0; i < pmap->pVisual->ColormapEntries; i++)
            Unshare(pmap->red[i]);
    FreeColormapBlock(pmap);
    return Success;
}

int TellLostMap(WindowPtr pWin, void *value)
{
    if (!noPanoramiXExtension && pWin->drawable.pScreen->myNum != 0)
        return VISIT_STOP;
    Colormap mid = *static_cast<Colormap *>(value);
    if (WindowColormap(pWin) == mid)
        SendColormapNotify(pWin, mid, FALSE, ColormapUninstalled);
    return VISIT_CHILDREN;
}

int TellGainedMap(WindowPtr pWin, void *value)
{
    if (!noPanoramiXExtension && pWin->drawable.pScreen->myNum != 0)
        return VISIT_STOP;
    Colormap mid = *static_cast<Colormap *>(value);
    if (WindowColormap(pWin) == mid)
        SendColormapNotify(pWin, mid, FALSE, ColormapInstalled);
    return VISIT_CHILDREN;
}

int CopyColormapAndFree(Colormap mid, ColormapPtr pSrc, int client)
{
    if (client < 0 || client >= MAXCLIENTS)
        return BadValue;
    int alloc =
        (pSrc->flags & CMAP_ALL_ALLOCATED) && CLIENT_ID(pSrc->mid) == client ? AllocAll : AllocNone;
    ColormapPtr pmap = nullptr;
    int rc = CreateColormap(mid, pSrc->pScreen, pSrc->pVisual, &pmap, alloc, client);
    if (rc != Success)
        return rc;
    int size = pSrc->pVisual->ColormapEntries;
    if (alloc == AllocAll) {
        memcpy(pmap->red, pSrc->red, sizeof(Entry) * size);
        if (IsDirect(pSrc->c_class)) {
            memcpy(pmap->green, pSrc->green, sizeof(Entry) * size);
            memcpy(pmap->blue, pSrc->blue, sizeof(Entry) * size);
        }
        pSrc->flags &= ~CMAP_ALL_ALLOCATED;
        FreeAllClientPixels(pSrc, client);
        UpdateColors(pmap);
        return Success;
    }
    if (IsDirect(pSrc->c_class)) {
        CopyFree(CHANNEL_RED, client, pSrc, pmap);
        CopyFree(CHANNEL_GREEN, client, pSrc, pmap);
        CopyFree(CHANNEL_BLUE, client, pSrc, pmap);
    } else {
        CopyFree(CHANNEL_PSEUDO, client, pSrc, pmap);
    }
    if (IsDynamic(pmap->c_class))
        UpdateColors(pmap);
    return Success;
}

int AllocColor(ColormapPtr pmap, unsigned short *pred, unsigned short *pgreen,
               unsigned short *pblue, Pixel *pPix, int client)
{
    VisualPtr pVisual = pmap->pVisual;
    ScreenPtr pScreen = pmap->pScreen;
    if (client < 0 || client >= MAXCLIENTS)
        return BadValue;
    pScreen->ResolveColor(pred, pgreen, pblue, pVisual);
    xrgb rgb = {*pred, *pgreen, *pblue, 0};
    bool creating = pmap->flags & CMAP_BEING_CREATED;
    int c_class = pmap->c_class;
    if (creating)
        c_class |= DynamicClass;
    int entries = pVisual->ColormapEntries;

    // The default colormap of the same class, for private maps of the root
    // visual: a colour gets the same pixel there where it can.
    auto rootMap = [&]() -> ColormapPtr {
        if (pmap->mid == pScreen->defColormap || pVisual->vid != pScreen->rootVisual)
            return nullptr;
        void *found = nullptr;
        if (dixLookupResourceByType(&found, pScreen->defColormap, RESTYPE_COLORMAP, clients[client],
                                    ACCESS_READ) != Success)
            return nullptr;
        auto prootmap = static_cast<ColormapPtr>(found);
        return prootmap->c_class == pmap->c_class ? prootmap : nullptr;
    };

    switch (c_class) {
    case StaticColor:
    case StaticGray: {
        Pixel pix = FindBestPixel(pmap->red, entries, rgb, CHANNEL_PSEUDO);
        *pPix = pix;
        *pred = CellRed(pmap->red[pix]);
        *pgreen = CellGreen(pmap->red[pix]);
        *pblue = CellBlue(pmap->red[pix]);
        Channel ch = ChannelOf(pmap, CHANNEL_PSEUDO);
        if (!AppendPixel(ch, client, pix))
            return BadAlloc;
        break;
    }
    case TrueColor: {
        Pixel r = FindBestPixel(pmap->red, NumRed(pVisual), rgb, CHANNEL_RED);
        Pixel g = FindBestPixel(pmap->green, NumGreen(pVisual), rgb, CHANNEL_GREEN);
        Pixel b = FindBestPixel(pmap->blue, NumBlue(pVisual), rgb, CHANNEL_BLUE);
        *pPix = (r << pVisual->offsetRed) | (g << pVisual->offsetGreen) |
                (b << pVisual->offsetBlue) | ExtraBits(pVisual);
        *pred = CellRed(pmap->red[r]);
        *pgreen = CellGreen(pmap->green[g]);
        *pblue = CellBlue(pmap->blue[b]);
        Channel cr = ChannelOf(pmap, CHANNEL_RED), cg = ChannelOf(pmap, CHANNEL_GREEN),
                cb = ChannelOf(pmap, CHANNEL_BLUE);
        // The lists grow first, so that the counts rise only when all three can.
        if (!GrowList(cr, client, 1) || !GrowList(cg, client, 1) || !GrowList(cb, client, 1))
            return BadAlloc;
        cr.clientPixels[client][cr.numPixels[client]++] = r;
        cg.clientPixels[client][cg.numPixels[client]++] = g;
        cb.clientPixels[client][cb.numPixels[client]++] = b;
        break;
    }
    case GrayScale:
    case PseudoColor:
        if (ColormapPtr prootmap = rootMap())
            FindColorInRootCmap(prootmap, prootmap->red, entries, rgb, pPix, CHANNEL_PSEUDO,
                                AllComp);
        if (FindColor(pmap, pmap->red, entries, rgb, pPix, CHANNEL_PSEUDO, client, AllComp) !=
            Success)
            return BadAlloc;
        break;
    case DirectColor: {
        Pixel hint = *pPix;
        if (ColormapPtr prootmap = rootMap()) {
            Pixel r = hint & pVisual->redMask, g = hint & pVisual->greenMask,
                  b = hint & pVisual->blueMask;
            FindColorInRootCmap(prootmap, prootmap->red, NumRed(pVisual), rgb, &r, CHANNEL_RED,
                                RedComp);
            FindColorInRootCmap(prootmap, prootmap->green, NumGreen(pVisual), rgb, &g,
                                CHANNEL_GREEN, GreenComp);
            FindColorInRootCmap(prootmap, prootmap->blue, NumBlue(pVisual), rgb, &b, CHANNEL_BLUE,
                                BlueComp);
            hint = r | g | b;
        }
        Pixel r = (hint & pVisual->redMask) >> pVisual->offsetRed;
        if (FindColor(pmap, pmap->red, NumRed(pVisual), rgb, &r, CHANNEL_RED, client, RedComp) !=
            Success)
            return BadAlloc;
        Pixel g = (hint & pVisual->greenMask) >> pVisual->offsetGreen;
        if (FindColor(pmap, pmap->green, NumGreen(pVisual), rgb, &g, CHANNEL_GREEN, client,
                      GreenComp) != Success) {
            FreeCo(pmap, client, CHANNEL_RED, 1, &r, 0);
            return BadAlloc;
        }
        Pixel b = (hint & pVisual->blueMask) >> pVisual->offsetBlue;
        if (FindColor(pmap, pmap->blue, NumBlue(pVisual), rgb, &b, CHANNEL_BLUE, client,
                      BlueComp) != Success) {
            FreeCo(pmap, client, CHANNEL_GREEN, 1, &g, 0);
            FreeCo(pmap, client, CHANNEL_RED, 1, &r, 0);
            return BadAlloc;
        }
        *pPix = r | g | b | ExtraBits(pVisual);
        break;
    }
    default:
        return BadValue;
    }

    // A client's cells in a map it does not own go with the client.
    if (pmap->numPixelsRed[client] == 1 && (int)CLIENT_ID(pmap->mid) != client && !creating) {
        colorResource *pcr = NewColorResource(pmap, client);
        if (!pcr) {
            Pixel pixel = *pPix;
            FreeColors(pmap, client, 1, &pixel, 0);
            return BadAlloc;
        }
        // On failure the resource code frees the record and the client's cells.
        if (!AddResource(FakeClientID(client), RESTYPE_CMAPENTRY, pcr))
            return BadAlloc;
    }
    return Success;
}

void FakeAllocColor(ColormapPtr pmap, xColorItem *item)
{
    VisualPtr pVisual = pmap->pVisual;
    pmap->pScreen->ResolveColor(&item->red, &item->green, &item->blue, pVisual);
    xrgb rgb = {item->red, item->green, item->blue, 0};
    int entries = pVisual->ColormapEntries;
    Pixel pixel = 0;

    switch (pmap->c_class) {
    case GrayScale:
    case PseudoColor:
        if (FindColor(pmap, pmap->red, entries, rgb, &pixel, CHANNEL_PSEUDO, -1, AllComp) !=
            Success)
            pixel = FindBestPixel(pmap->red, entries, rgb, CHANNEL_PSEUDO);
        break;
    case StaticGray:
    case StaticColor:
        pixel = FindBestPixel(pmap->red, entries, rgb, CHANNEL_PSEUDO);
        break;
    case DirectColor: {
        const struct {
            int channel, comp;
            Entry *cells;
        } parts[3] = {{CHANNEL_RED, RedComp, pmap->red},
                      {CHANNEL_GREEN, GreenComp, pmap->green},
                      {CHANNEL_BLUE, BlueComp, pmap->blue}};
        for (const auto &part : parts) {
            Channel ch = ChannelOf(pmap, part.channel);
            Pixel p = (item->pixel & ch.mask) >> ch.shift;
            if (FindColor(pmap, part.cells, ch.size, rgb, &p, part.channel, -1, part.comp) !=
                Success)
                p = FindBestPixel(part.cells, ch.size, rgb, part.channel) << ch.shift;
            pixel |= p;
        }
        break;
    }
    case TrueColor:
        pixel =
            (FindBestPixel(pmap->red, NumRed(pVisual), rgb, CHANNEL_RED) << pVisual->offsetRed) |
            (FindBestPixel(pmap->green, NumGreen(pVisual), rgb, CHANNEL_GREEN)
             << pVisual->offsetGreen) |
            (FindBestPixel(pmap->blue, NumBlue(pVisual), rgb, CHANNEL_BLUE) << pVisual->offsetBlue);
        break;
    }
    item->pixel = (CARD32)pixel;
}

void FakeFreeColor(ColormapPtr pmap, Pixel pixel)
{
    VisualPtr v = pmap->pVisual;
    switch (pmap->c_class) {
    case GrayScale:
    case PseudoColor:
        if (pixel < (Pixel)v->ColormapEntries && pmap->red[pixel].refcnt == CELL_TEMPORARY)
            pmap->red[pixel].refcnt = CELL_FREE;
        break;
    case DirectColor:
        for (int channel : {CHANNEL_RED, CHANNEL_GREEN, CHANNEL_BLUE}) {
            Channel ch = ChannelOf(pmap, channel);
            Pixel index = (pixel & ch.mask) >> ch.shift;
            if (index < (Pixel)ch.size && ch.cells[index].refcnt == CELL_TEMPORARY)
                ch.cells[index].refcnt = CELL_FREE;
        }
        break;
    }
}

namespace {

// What AllocColorCells and AllocColorPlanes check first, and the record of
// the client's cells that its first allocation in the map needs (*ppcr,
// else null).
int BeginCellAlloc(int client, ColormapPtr pmap, colorResource **ppcr)
{
    *ppcr = nullptr;
    if (client < 0 || client >= MAXCLIENTS)
        return BadValue;
    if (!IsDynamic(pmap->c_class))
        return BadAlloc;
    if (HoldsNothing(pmap, client) && (int)CLIENT_ID(pmap->mid) != client) {
        *ppcr = NewColorResource(pmap, client);
        if (!*ppcr)
            return BadAlloc;
    }
    return Success;
}

// After the allocation: a new record is freed when it failed, else made a
// resource. On failure the resource code frees the record and the client's
// cells.
int EndCellAlloc(int client, colorResource *pcr, int rc)
{
    if (rc != Success) {
        free(pcr);
        return rc;
    }
    if (pcr && !AddResource(FakeClientID(client), RESTYPE_CMAPENTRY, pcr))
        return BadAlloc;
    return Success;
}

}  // namespace

int AllocColorCells(int client, ColormapPtr pmap, int colors, int planes, Bool contig, Pixel *ppix,
                    Pixel *masks)
{
    colorResource *pcr;
    int rc = BeginCellAlloc(client, pmap, &pcr);
    if (rc != Success)
        return rc;

    if (pmap->c_class == DirectColor) {
        Pixel rmask = 0, gmask = 0, bmask = 0;
        rc = AllocDirect(client, pmap, colors, planes, planes, planes, contig, ppix, &rmask, &gmask,
                         &bmask);
        if (rc == Success)
            for (int i = 0; i < planes; i++)
                masks[i] = NthLowestBit(rmask, i) | NthLowestBit(gmask, i) | NthLowestBit(bmask, i);
    } else {
        Pixel mask = 0;
        int first = 0;
        rc = AllocPseudo(client, pmap, colors, planes, contig, ppix, &mask, &first);
        if (rc == Success)
            for (int i = 0; i < planes; i++)
                masks[i] = NthLowestBit(mask, i);
    }

    return EndCellAlloc(client, pcr, rc);
}

int AllocColorPlanes(int client, ColormapPtr pmap, int colors, int r, int g, int b, Bool contig,
                     Pixel *pixels, Pixel *prmask, Pixel *pgmask, Pixel *pbmask)
{
    colorResource *pcr;
    int rc = BeginCellAlloc(client, pmap, &pcr);
    if (rc != Success)
        return rc;

    if (pmap->c_class == DirectColor) {
        rc = AllocDirect(client, pmap, colors, r, g, b, contig, pixels, prmask, pgmask, pbmask);
    } else if (r < 0 || g < 0 || b < 0 || (int64_t)r + g + b >= 32) {
        rc = BadAlloc;
    } else {
        int planes = r + g + b;
        Pixel mask = 0;
        int first = 0;
        rc = AllocPseudo(client, pmap, colors, planes, contig, pixels, &mask, &first);
        if (rc == Success) {
            Pixel split[3] = {0, 0, 0};
            int counts[3] = {r, g, b};
            Pixel rest = mask;
            for (int c = 0; c < 3; c++)
                for (int i = 0; i < counts[c]; i++) {
                    Pixel bit = rest & (~rest + 1);
                    split[c] |= bit;
                    rest &= ~bit;
                }
            *prmask = split[0];
            *pgmask = split[1];
            *pbmask = split[2];
            int ncells = colors << planes;
            const Pixel *cells = pmap->clientPixelsRed[client] + first;
            if (!ShareCells(pmap, cells, ncells, pixels, colors, split)) {
                FreeColors(pmap, client, colors, pixels, mask);
                rc = BadAlloc;
            }
        }
    }

    return EndCellAlloc(client, pcr, rc);
}

int FreeColors(ColormapPtr pmap, int client, int count, Pixel *pixels, Pixel mask)
{
    if (client < 0 || client >= MAXCLIENTS)
        return BadValue;
    if (pmap->flags & CMAP_ALL_ALLOCATED)
        return BadAccess;
    VisualPtr v = pmap->pVisual;
    Pixel valid;
    int rc;
    if (IsDirect(pmap->c_class)) {
        valid = v->nplanes == 32 ? mask : mask & ChannelMasks(v);
        int rval = FreeCo(pmap, client, CHANNEL_RED, count, pixels, mask & v->redMask);
        int gval = FreeCo(pmap, client, CHANNEL_GREEN, count, pixels, mask & v->greenMask);
        int bval = FreeCo(pmap, client, CHANNEL_BLUE, count, pixels, mask & v->blueMask);
        rc = bval != Success ? bval : gval != Success ? gval : rval;
    } else {
        valid = v->nplanes >= 32 ? mask : mask & (((Pixel)1 << v->nplanes) - 1);
        rc = FreeCo(pmap, client, CHANNEL_PSEUDO, count, pixels, valid);
    }
    if ((mask & ~valid) && count) {
        SetErrorValue(client, (XID)(pixels[0] | mask));
        rc = BadValue;
    }
    return rc;
}

int FreeClientPixels(void *value, XID)
{
    auto *pcr = static_cast<colorResource *>(value);
    void *found = nullptr;
    if (dixLookupResourceByType(&found, pcr->mid, RESTYPE_COLORMAP, serverClient, ACCESS_REMOVE) ==
        Success)
        FreeAllClientPixels(static_cast<ColormapPtr>(found), pcr->client);
    free(pcr);
    return Success;
}

int StoreColors(ColormapPtr pmap, int count, xColorItem *defs, ClientPtr client)
{
    if (!IsDynamic(pmap->c_class) && !(pmap->flags & CMAP_BEING_CREATED))
        return BadAccess;
    VisualPtr v = pmap->pVisual;
    ScreenPtr pScreen = pmap->pScreen;
    auto setError = [&](Pixel pixel) {
        if (client)
            client->errorValue = (XID)pixel;
    };
    int errVal = Success;
    int kept = 0;

    if (IsDirect(pmap->c_class)) {
        for (int i = 0; i < count; i++) {
            xColorItem def = defs[i];
            pScreen->ResolveColor(&def.red, &def.green, &def.blue, v);
            if (def.pixel & BadBits(v)) {
                setError(def.pixel);
                errVal = BadValue;
                continue;
            }
            bool good = true;
            const struct {
                int channel, flag;
                unsigned short LOCO::*component;
                unsigned short xColorItem::*item;
            } parts[3] = {{CHANNEL_RED, DoRed, &LOCO::red, &xColorItem::red},
                          {CHANNEL_GREEN, DoGreen, &LOCO::green, &xColorItem::green},
                          {CHANNEL_BLUE, DoBlue, &LOCO::blue, &xColorItem::blue}};
            for (const auto &part : parts) {
                Channel ch = ChannelOf(pmap, part.channel);
                Pixel index = (def.pixel & ch.mask) >> ch.shift;
                if (index >= (Pixel)ch.size) {
                    errVal = BadValue;
                    good = false;
                } else if (ch.cells[index].refcnt != CELL_WRITABLE) {
                    errVal = BadAccess;
                    good = false;
                } else if (def.flags & part.flag) {
                    ch.cells[index].co.local.*part.component = def.*part.item;
                } else {
                    def.*part.item = ch.cells[index].co.local.*part.component;
                }
            }
            if (good)
                defs[kept++] = def;
            else
                setError(def.pixel);
        }
    } else {
        for (int i = 0; i < count; i++) {
            xColorItem def = defs[i];
            if (def.pixel >= (CARD32)v->ColormapEntries) {
                setError(def.pixel);
                errVal = BadValue;
                continue;
            }
            Entry &e = pmap->red[def.pixel];
            if (e.refcnt != CELL_WRITABLE) {
                errVal = BadAccess;
                continue;
            }
            pScreen->ResolveColor(&def.red, &def.green, &def.blue, v);
            SHAREDCOLOR *changed[3] = {nullptr, nullptr, nullptr};
            const struct {
                int flag;
                SHAREDCOLOR *SHCO::*shared;
                unsigned short LOCO::*component;
                unsigned short xColorItem::*item;
            } parts[3] = {{DoRed, &SHCO::red, &LOCO::red, &xColorItem::red},
                          {DoGreen, &SHCO::green, &LOCO::green, &xColorItem::green},
                          {DoBlue, &SHCO::blue, &LOCO::blue, &xColorItem::blue}};
            bool anyShared = false;
            for (int c = 0; c < 3; c++) {
                const auto &part = parts[c];
                if (e.fShared) {
                    SHAREDCOLOR *s = e.co.shco.*part.shared;
                    if (def.flags & part.flag) {
                        s->color = def.*part.item;
                        if (s->refcnt > 1) {
                            changed[c] = s;
                            anyShared = true;
                        }
                    } else {
                        def.*part.item = s->color;
                    }
                } else if (def.flags & part.flag) {
                    e.co.local.*part.component = def.*part.item;
                } else {
                    def.*part.item = e.co.local.*part.component;
                }
            }
            defs[kept++] = def;
            if (!anyShared)
                continue;
            // The other cells sharing a changed colour show it at once.
            for (int j = 0; j < v->ColormapEntries; j++) {
                const Entry &other = pmap->red[j];
                if (j == (int)def.pixel || !other.fShared)
                    continue;
                xColorItem item = {};
                for (int c = 0; c < 3; c++)
                    if (changed[c] && other.co.shco.*parts[c].shared == changed[c])
                        item.flags |= (CARD8)parts[c].flag;
                if (!item.flags)
                    continue;
                item.pixel = (CARD32)j;
                item.red = other.co.shco.red->color;
                item.green = other.co.shco.green->color;
                item.blue = other.co.shco.blue->color;
                pScreen->StoreColors(pmap, 1, &item);
            }
        }
    }
    if (kept)
        pScreen->StoreColors(pmap, kept, defs);
    return errVal;
}

int QueryColors(ColormapPtr pmap, int count, Pixel *ppixIn, xrgb *prgbList, ClientPtr client)
{
    VisualPtr pVisual = pmap->pVisual;
    int errVal = Success;
    auto bad = [&](Pixel pixel) {
        if (client)
            client->errorValue = (XID)pixel;
        errVal = BadValue;
    };

    if (IsDirect(pmap->c_class)) {
        for (int i = 0; i < count; i++) {
            Pixel pixel = ppixIn[i];
            if (pixel & BadBits(pVisual)) {
                bad(pixel);
                continue;
            }
            Pixel r = (pixel & pVisual->redMask) >> pVisual->offsetRed;
            Pixel g = (pixel & pVisual->greenMask) >> pVisual->offsetGreen;
            Pixel b = (pixel & pVisual->blueMask) >> pVisual->offsetBlue;
            if (r >= (Pixel)NumRed(pVisual) || g >= (Pixel)NumGreen(pVisual) ||
                b >= (Pixel)NumBlue(pVisual)) {
                bad(pixel);
                continue;
            }
            prgbList[i].red = CellRed(pmap->red[r]);
            prgbList[i].green = CellGreen(pmap->green[g]);
            prgbList[i].blue = CellBlue(pmap->blue[b]);
        }
    } else {
        for (int i = 0; i < count; i++) {
            Pixel pixel = ppixIn[i];
            if (pixel >= (Pixel)pVisual->ColormapEntries) {
                bad(pixel);
                continue;
            }
            prgbList[i].red = CellRed(pmap->red[pixel]);
            prgbList[i].green = CellGreen(pmap->red[pixel]);
            prgbList[i].blue = CellBlue(pmap->red[pixel]);
        }
    }
    return errVal;
}

Bool IsMapInstalled(Colormap map, WindowPtr pWin)
{
    ScreenPtr pScreen = pWin->drawable.pScreen;
    if (!pScreen->ListInstalledColormaps)
        return FALSE;
    int max = pScreen->maxInstalledCmaps > 0 ? pScreen->maxInstalledCmaps : 1;
    auto *maps = static_cast<Colormap *>(malloc(sizeof(Colormap) * (size_t)max));
    if (!maps)
        return FALSE;
    int n = pScreen->ListInstalledColormaps(pScreen, maps);
    Bool found = FALSE;
    for (int i = 0; i < n && i < max && !found; i++)
        found = maps[i] == map;
    free(maps);
    return found;
}

Bool ResizeVisualArray(ScreenPtr pScreen, int new_visual_count, DepthPtr depth)
{
    if (new_visual_count <= 0)
        return TRUE;
    int first = pScreen->numVisuals;
    auto *vids = static_cast<VisualID *>(
        realloc(depth->vids, sizeof(VisualID) * (size_t)(depth->numVids + new_visual_count)));
    if (!vids)
        return FALSE;
    depth->vids = vids;
    auto *visuals =
        static_cast<VisualPtr>(calloc((size_t)(first + new_visual_count), sizeof(VisualRec)));
    if (!visuals)
        return FALSE;
    if (first)
        memcpy(visuals, pScreen->visuals, sizeof(VisualRec) * (size_t)first);

    // The server's colormaps on this screen follow their visuals to the new array.
    std::pair<ScreenPtr, VisualPtr> args{pScreen, visuals};
    FindClientResourcesByType(serverClient, RESTYPE_COLORMAP, RepointVisual, &args);
    free(pScreen->visuals);
    pScreen->visuals = visuals;
    for (int i = 0; i < new_visual_count; i++) {
        visuals[first + i].vid = FakeClientID(0);
        depth->vids[depth->numVids + i] = visuals[first + i].vid;
    }
    depth->numVids = (short)(depth->numVids + new_visual_count);
    pScreen->numVisuals += new_visual_count;
    return TRUE;
}
