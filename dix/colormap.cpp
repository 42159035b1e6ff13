// Colormaps as far as screens need them so far: creating a colormap with its
// cells and per-client pixel lists, freeing it, and allocating read-only
// colours (closest match for the static classes, matching or free cells for
// the dynamic ones). The colormap requests, writable cells and planes, and
// freeing or storing single colours come with the rest of the colormap
// layer.
#include <cstdlib>
#include <cstring>

#include "colormapst.h"
#include "dixaccess.h"
#include "dixstruct.h"
#include "os.h"
#include "resource.h"
#include "scrnintstr.h"
#include "windowstr.h"
#include "xace.h"

namespace {

bool IsDirect(int c_class) { return (c_class | DynamicClass) == DirectColor; }

int NumRed(VisualPtr v) { return (int)(v->redMask >> v->offsetRed) + 1; }
int NumGreen(VisualPtr v) { return (int)(v->greenMask >> v->offsetGreen) + 1; }
int NumBlue(VisualPtr v) { return (int)(v->blueMask >> v->offsetBlue) + 1; }

// Bits outside the channel masks, set in every pixel of a 32-plane visual.
Pixel ExtraBits(VisualPtr v)
{
    if (v->nplanes != 32)
        return 0;
    return (Pixel) ~(v->redMask | v->greenMask | v->blueMask);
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

struct Channel {
    Entry *cells;
    int *numPixels;
    Pixel **clientPixels;
    int *freeCount;
    int shift;
};

Channel ChannelOf(ColormapPtr pmap, int channel)
{
    VisualPtr v = pmap->pVisual;
    switch (channel) {
    case CHANNEL_GREEN:
        return {pmap->green, pmap->numPixelsGreen, pmap->clientPixelsGreen, &pmap->freeGreen,
                v->offsetGreen};
    case CHANNEL_BLUE:
        return {pmap->blue, pmap->numPixelsBlue, pmap->clientPixelsBlue, &pmap->freeBlue,
                v->offsetBlue};
    case CHANNEL_RED:
        return {pmap->red, pmap->numPixelsRed, pmap->clientPixelsRed, &pmap->freeRed, v->offsetRed};
    default:
        return {pmap->red, pmap->numPixelsRed, pmap->clientPixelsRed, &pmap->freeRed, 0};
    }
}

bool AppendPixel(Channel &ch, int client, Pixel index)
{
    int n = ch.numPixels[client];
    auto *list = static_cast<Pixel *>(realloc(ch.clientPixels[client], sizeof(Pixel) * (n + 1)));
    if (!list)
        return false;
    list[n] = index;
    ch.clientPixels[client] = list;
    ch.numPixels[client] = n + 1;
    return true;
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

// A read-only matching cell from the hint on (taking a reference), else the
// first free cell met, which gets the colour. *pPixel: the hint on entry, the
// pixel (shifted into the channel's place) on return.
int FindColor(ColormapPtr pmap, int size, const xrgb &rgb, Pixel *pPixel, int channel, int client,
              int comp)
{
    Channel ch = ChannelOf(pmap, channel);
    bool creating = pmap->flags & CMAP_BEING_CREATED;
    Pixel start = *pPixel < (Pixel)size ? *pPixel : 0;
    int freeIndex = -1;
    int found = -1;
    bool took = false;

    for (int n = 0; n < size; n++) {
        int i = (int)((start + n) % (Pixel)size);
        Entry &e = ch.cells[i];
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
        Entry &e = ch.cells[found];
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
        if (pmap->pScreen->StoreColors)
            pmap->pScreen->StoreColors(pmap, 1, &def);
    }
    *pPixel = (Pixel)found << ch.shift;

    if (creating || client < 0)
        return Success;
    if (!AppendPixel(ch, client, (Pixel)found)) {
        Entry &e = ch.cells[found];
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

// Undoes the client's last FindColor on the channel (cell index given).
void UndoFindColor(ColormapPtr pmap, int channel, Pixel index, int client)
{
    Channel ch = ChannelOf(pmap, channel);
    if (!(pmap->flags & CMAP_BEING_CREATED) && client >= 0 && ch.numPixels[client] > 0)
        ch.numPixels[client]--;
    Entry &e = ch.cells[index];
    if (e.refcnt > 1) {
        e.refcnt--;
    } else if (e.refcnt == 1) {
        e.refcnt = CELL_FREE;
        (*ch.freeCount)++;
    }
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

// Windows with their own optional record lose a colormap that goes.
int ForgetMap(WindowPtr pWin, void *value)
{
    Colormap mid = *static_cast<Colormap *>(value);
    if (pWin->optional && pWin->optional->colormap == mid)
        pWin->optional->colormap = None;
    return VISIT_CHILDREN;
}

}  // namespace

int CreateColormap(Colormap mid, ScreenPtr pScreen, VisualPtr pVisual, ColormapPtr *ppcmap,
                   int alloc, int client)
{
    int c_class = pVisual->c_class;
    if (client < 0 || client >= MAXCLIENTS)
        return BadValue;
    if (!(c_class & DynamicClass) && alloc != AllocNone && client != 0)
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
        if (c_class & DynamicClass)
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
    // A client's colormap is uninstalled and forgotten by the windows that
    // use it. (Their ColormapNotify comes with event delivery.)
    if (CLIENT_ID(mid) != 0) {
        if (pScreen->UninstallColormap)
            pScreen->UninstallColormap(pmap);
        Colormap id = (Colormap)mid;
        WalkTree(pScreen, ForgetMap, &id);
    }
    if (pScreen->DestroyColormap)
        pScreen->DestroyColormap(pmap);

    if (pmap->c_class == GrayScale || pmap->c_class == PseudoColor) {
        for (int i = 0; i < pmap->pVisual->ColormapEntries; i++) {
            Entry &e = pmap->red[i];
            if (!e.fShared)
                continue;
            for (SHAREDCOLOR *s : {e.co.shco.red, e.co.shco.green, e.co.shco.blue})
                if (--s->refcnt == 0)
                    free(s);
        }
    }
    FreeColormapBlock(pmap);
    return Success;
}

int AllocColor(ColormapPtr pmap, unsigned short *pred, unsigned short *pgreen,
               unsigned short *pblue, Pixel *pPix, int client)
{
    VisualPtr pVisual = pmap->pVisual;
    ScreenPtr pScreen = pmap->pScreen;
    if (client < 0 || client >= MAXCLIENTS)
        return BadValue;
    if (pScreen->ResolveColor)
        pScreen->ResolveColor(pred, pgreen, pblue, pVisual);
    xrgb rgb = {*pred, *pgreen, *pblue, 0};
    bool creating = pmap->flags & CMAP_BEING_CREATED;
    int c_class = pmap->c_class;
    if (creating)
        c_class |= DynamicClass;
    int entries = pVisual->ColormapEntries;

    // The default colormap of the same class, for private maps of the root visual.
    ColormapPtr prootmap = nullptr;
    if ((c_class | DynamicClass) != TrueColor && pmap->mid != pScreen->defColormap &&
        pVisual->vid == pScreen->rootVisual) {
        void *found = nullptr;
        if (dixLookupResourceByType(&found, pScreen->defColormap, RESTYPE_COLORMAP, clients[client],
                                    ACCESS_READ) == Success &&
            static_cast<ColormapPtr>(found)->c_class == pmap->c_class)
            prootmap = static_cast<ColormapPtr>(found);
    }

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
        if (!AppendPixel(cr, client, r))
            return BadAlloc;
        if (!AppendPixel(cg, client, g)) {
            cr.numPixels[client]--;
            return BadAlloc;
        }
        if (!AppendPixel(cb, client, b)) {
            cr.numPixels[client]--;
            cg.numPixels[client]--;
            return BadAlloc;
        }
        break;
    }
    case GrayScale:
    case PseudoColor:
        if (prootmap)
            FindColorInRootCmap(prootmap, prootmap->red, entries, rgb, pPix, CHANNEL_PSEUDO,
                                AllComp);
        if (FindColor(pmap, entries, rgb, pPix, CHANNEL_PSEUDO, client, AllComp) != Success)
            return BadAlloc;
        break;
    case DirectColor: {
        Pixel hint = *pPix;
        if (prootmap) {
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
        if (FindColor(pmap, NumRed(pVisual), rgb, &r, CHANNEL_RED, client, RedComp) != Success)
            return BadAlloc;
        Pixel g = (hint & pVisual->greenMask) >> pVisual->offsetGreen;
        if (FindColor(pmap, NumGreen(pVisual), rgb, &g, CHANNEL_GREEN, client, GreenComp) !=
            Success) {
            UndoFindColor(pmap, CHANNEL_RED, r >> pVisual->offsetRed, client);
            return BadAlloc;
        }
        Pixel b = (hint & pVisual->blueMask) >> pVisual->offsetBlue;
        if (FindColor(pmap, NumBlue(pVisual), rgb, &b, CHANNEL_BLUE, client, BlueComp) != Success) {
            UndoFindColor(pmap, CHANNEL_GREEN, g >> pVisual->offsetGreen, client);
            UndoFindColor(pmap, CHANNEL_RED, r >> pVisual->offsetRed, client);
            return BadAlloc;
        }
        *pPix = r | g | b | ExtraBits(pVisual);
        break;
    }
    default:
        return BadValue;
    }

    // A client's cells in a map it does not own go with the client.
    if (pmap->numPixelsRed[client] == 1 && CLIENT_ID(pmap->mid) != client && !creating) {
        auto *pcr = static_cast<colorResource *>(malloc(sizeof(colorResource)));
        if (!pcr) {
            // Without the record the cell cannot be tied to the client.
            return BadAlloc;
        }
        pcr->mid = pmap->mid;
        pcr->client = client;
        if (!AddResource(FakeClientID(client), RESTYPE_CMAPENTRY, pcr))
            return BadAlloc;
    }
    return Success;
}

int QueryColors(ColormapPtr pmap, int count, Pixel *ppixIn, xrgb *prgbList, ClientPtr client)
{
    VisualPtr pVisual = pmap->pVisual;
    int errVal = Success;
    auto bad = [&](Pixel pixel) {
        if (client)
            client->errorValue = pixel;
        errVal = BadValue;
    };

    if (IsDirect(pmap->c_class)) {
        Pixel masks = pVisual->redMask | pVisual->greenMask | pVisual->blueMask;
        for (int i = 0; i < count; i++) {
            Pixel pixel = ppixIn[i];
            if (pVisual->nplanes < 32 && (pixel & ~masks)) {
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
