// Private storage: key registration, private areas and their growth.
//
// Most objects carry their private area in their own allocation and their
// kind can take new keys only while no such object exists. The kinds whose
// objects exist before all keys are known (screens, extensions, default
// colormaps, devices, the server client) get separately allocated areas from
// dixAllocatePrivates; those areas are tracked here so that registering a key
// later grows every one of them in place.
#include <cstdlib>
#include <cstring>

#include "colormapst.h"
#include "cursorstr.h"
#include "gcstruct.h"
#include "os.h"
#include "pixmapstr.h"
#include "privates.h"
#include "resource.h"
#include "scrnintstr.h"
#include "windowstr.h"

namespace {

constexpr const char *key_names[PRIVATE_LAST] = {
    "XSELINUX",    "SCREEN",    "EXTENSION", "COLORMAP", "DEVICE",  "CLIENT",
    "PROPERTY",    "SELECTION", "WINDOW",    "PIXMAP",   "GC",      "CURSOR",
    "CURSOR_BITS", "DAMAGE",    "GLYPH",     "GLYPHSET", "PICTURE", "SYNC_FENCE",
};

// Kinds whose objects may carry keys of one screen only.
constexpr bool screen_specific_private[PRIVATE_LAST] = {
    [PRIVATE_XSELINUX] = false,    [PRIVATE_SCREEN] = false,    [PRIVATE_EXTENSION] = false,
    [PRIVATE_COLORMAP] = false,    [PRIVATE_DEVICE] = false,    [PRIVATE_CLIENT] = false,
    [PRIVATE_PROPERTY] = false,    [PRIVATE_SELECTION] = false, [PRIVATE_WINDOW] = true,
    [PRIVATE_PIXMAP] = true,       [PRIVATE_GC] = true,         [PRIVATE_CURSOR] = false,
    [PRIVATE_CURSOR_BITS] = false, [PRIVATE_DAMAGE] = false,    [PRIVATE_GLYPH] = false,
    [PRIVATE_GLYPHSET] = false,    [PRIVATE_PICTURE] = true,    [PRIVATE_SYNC_FENCE] = false,
};

// Kinds that carry the shared XSELINUX slot at offset 0.
constexpr bool xselinux_private[PRIVATE_LAST] = {
    [PRIVATE_XSELINUX] = false,    [PRIVATE_SCREEN] = true,    [PRIVATE_EXTENSION] = true,
    [PRIVATE_COLORMAP] = true,     [PRIVATE_DEVICE] = true,    [PRIVATE_CLIENT] = true,
    [PRIVATE_PROPERTY] = true,     [PRIVATE_SELECTION] = true, [PRIVATE_WINDOW] = true,
    [PRIVATE_PIXMAP] = true,       [PRIVATE_GC] = true,        [PRIVATE_CURSOR] = true,
    [PRIVATE_CURSOR_BITS] = false, [PRIVATE_DAMAGE] = false,   [PRIVATE_GLYPH] = false,
    [PRIVATE_GLYPHSET] = true,     [PRIVATE_PICTURE] = true,   [PRIVATE_SYNC_FENCE] = false,
};

// Kinds whose areas can grow after objects exist.
constexpr bool allocated_early[PRIVATE_LAST] = {
    [PRIVATE_XSELINUX] = false,    [PRIVATE_SCREEN] = true,     [PRIVATE_EXTENSION] = true,
    [PRIVATE_COLORMAP] = true,     [PRIVATE_DEVICE] = true,     [PRIVATE_CLIENT] = true,
    [PRIVATE_PROPERTY] = false,    [PRIVATE_SELECTION] = false, [PRIVATE_WINDOW] = false,
    [PRIVATE_PIXMAP] = false,      [PRIVATE_GC] = false,        [PRIVATE_CURSOR] = false,
    [PRIVATE_CURSOR_BITS] = false, [PRIVATE_DAMAGE] = false,    [PRIVATE_GLYPH] = false,
    [PRIVATE_GLYPHSET] = false,    [PRIVATE_PICTURE] = false,   [PRIVATE_SYNC_FENCE] = false,
};

DevPrivateSetRec global_keys[PRIVATE_LAST];

// A separately allocated area sits behind this header, which remembers the
// owner's privates pointer so that growth can store the area's new address.
// The areas of one kind form a doubly linked list.
// An area still held when its generation ends is detached: it no longer
// grows, and freeing it only releases the memory.
struct alignas(16) AreaHeader {
    PrivatePtr *owner;
    AreaHeader *next;
    AreaHeader *prev;
    bool detached;
};
AreaHeader *early_areas[PRIVATE_LAST];

inline PrivatePtr area_of(AreaHeader *h) { return (PrivatePtr)(h + 1); }
inline AreaHeader *header_of(PrivatePtr p) { return (AreaHeader *)p - 1; }

// Space a key takes: its size rounded up to 8 bytes, 8 for a pointer.
inline unsigned key_bytes(unsigned size) { return size ? (size + 7u) & ~7u : 8u; }

inline void count_created(DevPrivateType type)
{
    global_keys[type].created++;
    if (xselinux_private[type])
        global_keys[PRIVATE_XSELINUX].created++;
}

inline void uncount_created(DevPrivateType type)
{
    global_keys[type].created--;
    if (xselinux_private[type])
        global_keys[PRIVATE_XSELINUX].created--;
}

template <typename F>
void for_each_screen(F f)
{
    for (int s = 0; s < screenInfo.numScreens; s++)
        if (screenInfo.screens[s])
            f(screenInfo.screens[s]);
    for (int s = 0; s < screenInfo.numGPUScreens; s++)
        if (screenInfo.gpuscreens[s])
            f(screenInfo.gpuscreens[s]);
}

void grow_private_set(DevPrivateSetPtr set, unsigned bytes)
{
    for (DevPrivateKey k = set->key; k; k = k->next)
        k->offset += bytes;
    set->offset += bytes;
}

void grow_screen_specific_set(DevPrivateType type, unsigned bytes)
{
    for_each_screen([&](ScreenPtr pScreen) {
        grow_private_set(&pScreen->screenSpecificPrivates[type], bytes);
    });
}

// Rewrites every link of list *head that points into [old, old + len) to the
// same place in the moved area (new_base + shift).
void relink_list(DevPrivateKey *head, uintptr_t old, size_t len, char *new_base, size_t shift)
{
    for (DevPrivateKey *link = head; *link; link = &(*link)->next) {
        uintptr_t p = (uintptr_t)*link;
        if (p >= old && p < old + len)
            *link = (DevPrivateKey)(new_base + shift + (p - old));
    }
}

// An area that moved may hold key records (a module keeping a key as a
// sized screen private); the lists that lead into it follow it.
void relink_keys(uintptr_t old, size_t len, char *new_base, size_t shift)
{
    if (len == 0)
        return;
    for (int t = 0; t < PRIVATE_LAST; t++)
        relink_list(&global_keys[t].key, old, len, new_base, shift);
    for_each_screen([&](ScreenPtr pScreen) {
        for (int t = 0; t < PRIVATE_LAST; t++)
            relink_list(&pScreen->screenSpecificPrivates[t].key, old, len, new_base, shift);
    });
}

// Grows every tracked area of type by bytes at its end (new bytes zeroed).
bool grow_areas(DevPrivateType type, unsigned bytes)
{
    unsigned old_size = global_keys[type].offset;
    for (AreaHeader *h = early_areas[type]; h; h = h->next) {
        uintptr_t old_header = (uintptr_t)h;
        uintptr_t old_area = (uintptr_t)area_of(h);
        auto *nh = (AreaHeader *)realloc(h, sizeof(AreaHeader) + old_size + bytes);
        if (!nh)
            return false;
        if ((uintptr_t)nh != old_header) {
            if (nh->prev)
                nh->prev->next = nh;
            else
                early_areas[type] = nh;
            if (nh->next)
                nh->next->prev = nh;
        }
        h = nh;
        char *area = (char *)area_of(h);
        memset(area + old_size, 0, bytes);
        *h->owner = (PrivatePtr)area;
        if ((uintptr_t)area != old_area)
            relink_keys(old_area, old_size, area, 0);
    }
    return true;
}

// Moves the contents of every tracked area of type up by bytes (the areas
// were grown already) and zeroes the bytes freed at the start.
void move_areas(DevPrivateType type, unsigned bytes, unsigned old_size)
{
    for (AreaHeader *h = early_areas[type]; h; h = h->next) {
        char *area = (char *)area_of(h);
        memmove(area + bytes, area, old_size);
        memset(area, 0, bytes);
        relink_keys((uintptr_t)area, old_size, area, bytes);
    }
}

void reset_key(DevPrivateKey key)
{
    key->offset = 0;
    key->initialized = FALSE;
    key->size = 0;
    key->type = PRIVATE_XSELINUX;
}

}  // namespace

void dixPrivatesAssertFailed(const char *text, const char *file, unsigned line, const char *func)
{
    ErrorF("%s:%u: %s: Assertion `%s' failed.\n", file, line, func, text);
    abort();
}

Bool dixRegisterPrivateKey(DevPrivateKey key, DevPrivateType type, unsigned size)
{
    if (key->initialized) {
        dixPrivatesAssert(size == (unsigned)key->size, "size == key->size");
        return TRUE;
    }

    unsigned bytes = key_bytes(size);
    int offset;

    if (type == PRIVATE_XSELINUX) {
        // Make room at the start of every kind that carries the slot.
        for (int t = PRIVATE_XSELINUX; t < PRIVATE_LAST; t++) {
            if (!xselinux_private[t])
                continue;
            if (!allocated_early[t])
                dixPrivatesAssert(!global_keys[t].created, "!global_keys[t].created");
            else if (!grow_areas((DevPrivateType)t, bytes))
                return FALSE;
        }
        for (int t = PRIVATE_XSELINUX; t < PRIVATE_LAST; t++) {
            if (!xselinux_private[t])
                continue;
            unsigned old_size = global_keys[t].offset;
            grow_private_set(&global_keys[t], bytes);
            grow_screen_specific_set((DevPrivateType)t, bytes);
            if (allocated_early[t])
                move_areas((DevPrivateType)t, bytes, old_size);
        }
        // Earlier XSELINUX keys moved up with the areas' contents.
        grow_private_set(&global_keys[PRIVATE_XSELINUX], bytes);
        offset = 0;
    } else {
        if (!allocated_early[type])
            dixPrivatesAssert(!global_keys[type].created, "!global_keys[type].created");
        else if (!grow_areas(type, bytes))
            return FALSE;
        offset = (int)global_keys[type].offset;
        global_keys[type].offset += bytes;
        grow_screen_specific_set(type, bytes);
    }

    key->offset = offset;
    key->size = (int)size;
    key->initialized = TRUE;
    key->allocated = FALSE;
    key->type = type;
    key->next = global_keys[type].key;
    global_keys[type].key = key;
    return TRUE;
}

Bool dixRegisterScreenPrivateKey(DevScreenPrivateKey screenKey, ScreenPtr pScreen,
                                 DevPrivateType type, unsigned size)
{
    if (!dixRegisterPrivateKey(&screenKey->screenKey, PRIVATE_SCREEN, 0))
        return FALSE;
    auto key = (DevPrivateKey)dixGetPrivate(&pScreen->devPrivates, &screenKey->screenKey);
    if (key) {
        dixPrivatesAssert((unsigned)key->size == size, "key->size == size");
        dixPrivatesAssert(key->type == type, "key->type == type");
        return TRUE;
    }
    key = (DevPrivateKey)calloc(1, sizeof(DevPrivateKeyRec));
    if (!key)
        return FALSE;
    if (!dixRegisterPrivateKey(key, type, size)) {
        free(key);
        return FALSE;
    }
    key->allocated = TRUE;
    dixSetPrivate(&pScreen->devPrivates, &screenKey->screenKey, key);
    return TRUE;
}

DevPrivateKey _dixGetScreenPrivateKey(const DevScreenPrivateKey key, ScreenPtr pScreen)
{
    return (DevPrivateKey)dixGetPrivate(&pScreen->devPrivates, &key->screenKey);
}

Bool dixRegisterScreenSpecificPrivateKey(ScreenPtr pScreen, DevPrivateKey key, DevPrivateType type,
                                         unsigned size)
{
    if (type < PRIVATE_XSELINUX || type >= PRIVATE_LAST || !screen_specific_private[type])
        FatalError("Attempt to allocate screen-specific private storage for type %s\n",
                   (type >= PRIVATE_XSELINUX && type < PRIVATE_LAST) ? key_names[type]
                                                                     : "(unknown)");
    if (key->initialized) {
        dixPrivatesAssert(size == (unsigned)key->size, "size == key->size");
        return TRUE;
    }
    dixPrivatesAssert(!allocated_early[type], "!allocated_early[type]");
    dixPrivatesAssert(!pScreen->screenSpecificPrivates[type].created,
                      "!pScreen->screenSpecificPrivates[type].created");

    DevPrivateSetPtr set = &pScreen->screenSpecificPrivates[type];
    unsigned bytes = key_bytes(size);
    key->offset = (int)set->offset;
    set->offset += bytes;
    key->size = (int)size;
    key->initialized = TRUE;
    key->allocated = FALSE;
    key->type = type;
    key->next = set->key;
    set->key = key;
    return TRUE;
}

void dixInitScreenSpecificPrivates(ScreenPtr pScreen)
{
    for (int t = PRIVATE_XSELINUX; t < PRIVATE_LAST; t++) {
        pScreen->screenSpecificPrivates[t].key = nullptr;
        pScreen->screenSpecificPrivates[t].offset = global_keys[t].offset;
        pScreen->screenSpecificPrivates[t].created = 0;
        pScreen->screenSpecificPrivates[t].allocated = 0;
    }
}

// The screen is going away: its screen-specific keys are forgotten now, so
// that a key kept from this generation is not taken as registered (and
// given no room) when the next generation's screen registers it again.
void dixFreeScreenSpecificPrivates(ScreenPtr pScreen)
{
    for (int t = PRIVATE_XSELINUX; t < PRIVATE_LAST; t++) {
        DevPrivateKey key = pScreen->screenSpecificPrivates[t].key;
        while (key) {
            DevPrivateKey next = key->next;
            reset_key(key);
            key->next = nullptr;
            key = next;
        }
        pScreen->screenSpecificPrivates[t].key = nullptr;
    }
}

void _dixInitPrivates(PrivatePtr *privates, void *addr, DevPrivateType type)
{
    dixPrivatesAssert(!screen_specific_private[type], "!screen_specific_private[type]");
    count_created(type);
    if (global_keys[type].offset == 0)
        addr = nullptr;
    *privates = (PrivatePtr)addr;
    if (addr)
        memset(addr, 0, global_keys[type].offset);
}

void _dixFiniPrivates(PrivatePtr, DevPrivateType type) { uncount_created(type); }

void _dixInitScreenPrivates(ScreenPtr pScreen, PrivatePtr *privates, void *addr,
                            DevPrivateType type)
{
    dixPrivatesAssert(screen_specific_private[type], "screen_specific_private[type]");
    unsigned size =
        pScreen ? pScreen->screenSpecificPrivates[type].offset : global_keys[type].offset;
    if (pScreen)
        pScreen->screenSpecificPrivates[type].created++;
    count_created(type);
    if (size == 0)
        addr = nullptr;
    *privates = (PrivatePtr)addr;
    if (addr)
        memset(addr, 0, size);
}

namespace {

void *allocate_object(unsigned baseSize, unsigned clear, unsigned offset, unsigned privSize)
{
    size_t base = ((size_t)baseSize + 7) & ~(size_t)7;
    char *object = (char *)malloc(base + privSize);
    if (!object)
        return nullptr;
    memset(object, 0, clear);
    PrivatePtr area = nullptr;
    if (privSize) {
        area = (PrivatePtr)(object + base);
        memset(area, 0, privSize);
    }
    memcpy(object + offset, &area, sizeof(area));
    return object;
}

}  // namespace

void *_dixAllocateObjectWithPrivates(unsigned baseSize, unsigned clear, unsigned offset,
                                     DevPrivateType type)
{
    dixPrivatesAssert(type > PRIVATE_SCREEN && type < PRIVATE_LAST,
                      "type > PRIVATE_SCREEN && type < PRIVATE_LAST");
    dixPrivatesAssert(!screen_specific_private[type], "!screen_specific_private[type]");
    void *object = allocate_object(baseSize, clear, offset, global_keys[type].offset);
    if (object)
        count_created(type);
    return object;
}

void *_dixAllocateScreenObjectWithPrivates(ScreenPtr pScreen, unsigned baseSize, unsigned clear,
                                           unsigned offset, DevPrivateType type)
{
    dixPrivatesAssert(type > PRIVATE_SCREEN && type < PRIVATE_LAST,
                      "type > PRIVATE_SCREEN && type < PRIVATE_LAST");
    dixPrivatesAssert(screen_specific_private[type], "screen_specific_private[type]");
    unsigned size =
        pScreen ? pScreen->screenSpecificPrivates[type].offset : global_keys[type].offset;
    void *object = allocate_object(baseSize, clear, offset, size);
    if (!object)
        return nullptr;
    if (pScreen)
        pScreen->screenSpecificPrivates[type].created++;
    count_created(type);
    return object;
}

void _dixFreeObjectWithPrivates(void *object, PrivatePtr privates, DevPrivateType type)
{
    _dixFiniPrivates(privates, type);
    free(object);
}

Bool dixAllocatePrivates(PrivatePtr *privates, DevPrivateType type)
{
    dixPrivatesAssert(type > PRIVATE_XSELINUX && type < PRIVATE_LAST,
                      "type > PRIVATE_XSELINUX && type < PRIVATE_LAST");
    dixPrivatesAssert(!screen_specific_private[type], "!screen_specific_private[type]");
    unsigned size = global_keys[type].offset;
    auto *h = (AreaHeader *)calloc(1, sizeof(AreaHeader) + size);
    if (!h)
        return FALSE;
    h->owner = privates;
    h->prev = nullptr;
    h->next = early_areas[type];
    if (h->next)
        h->next->prev = h;
    early_areas[type] = h;
    *privates = area_of(h);
    count_created(type);
    global_keys[type].allocated++;
    return TRUE;
}

void dixFreePrivates(PrivatePtr privates, DevPrivateType type)
{
    if (!privates)
        return;
    AreaHeader *h = header_of(privates);
    if (h->detached) {
        free(h);
        return;
    }
    _dixFiniPrivates(privates, type);
    global_keys[type].allocated--;
    if (h->prev)
        h->prev->next = h->next;
    else
        early_areas[type] = h->next;
    if (h->next)
        h->next->prev = h->prev;
    free(h);
}

int dixPrivatesSize(DevPrivateType type)
{
    dixPrivatesAssert(type >= PRIVATE_SCREEN && type < PRIVATE_LAST,
                      "type >= PRIVATE_SCREEN && type < PRIVATE_LAST");
    return (int)global_keys[type].offset;
}

int dixScreenSpecificPrivatesSize(ScreenPtr pScreen, DevPrivateType type)
{
    dixPrivatesAssert(type >= PRIVATE_SCREEN && type < PRIVATE_LAST,
                      "type >= PRIVATE_SCREEN && type < PRIVATE_LAST");
    if (screen_specific_private[type])
        return (int)pScreen->screenSpecificPrivates[type].offset;
    return (int)global_keys[type].offset;
}

void dixPrivateUsage(void)
{
    int objects = 0, bytes = 0, alloc = 0;
    for (int t = PRIVATE_SCREEN; t < PRIVATE_LAST; t++) {
        if (global_keys[t].offset) {
            ErrorF("%s: %d objects of %d bytes = %d total bytes %d private allocs\n", key_names[t],
                   global_keys[t].created, (int)global_keys[t].offset,
                   global_keys[t].created * (int)global_keys[t].offset, global_keys[t].allocated);
            bytes += global_keys[t].created * (int)global_keys[t].offset;
            objects += global_keys[t].created;
            alloc += global_keys[t].allocated;
        }
    }
    ErrorF("TOTAL: %d objects, %d bytes, %d allocs\n", objects, bytes, alloc);
}

void dixResetPrivates(void)
{
    for (int t = PRIVATE_XSELINUX; t < PRIVATE_LAST; t++) {
        DevPrivateKey key = global_keys[t].key;
        while (key) {
            DevPrivateKey next = key->next;
            reset_key(key);
            if (key->allocated)
                free(key);
            else
                key->next = nullptr;
            key = next;
        }
        if (global_keys[t].created) {
            ErrorF("%d %ss still allocated at reset\n", global_keys[t].created, key_names[t]);
            dixPrivateUsage();
        }
        for (AreaHeader *h = early_areas[t]; h;) {
            AreaHeader *next = h->next;
            h->detached = true;
            h->owner = nullptr;
            h->next = h->prev = nullptr;
            h = next;
        }
        early_areas[t] = nullptr;
        global_keys[t].key = nullptr;
        global_keys[t].offset = 0;
        global_keys[t].created = 0;
        global_keys[t].allocated = 0;
    }

    // Screens never released (as in unit tests) forget their own keys too.
    for_each_screen([](ScreenPtr pScreen) { dixFreeScreenSpecificPrivates(pScreen); });
}

// Where the privates pointer sits in windows, pixmaps, GCs, cursors and
// colormaps.
int dixLookupPrivateOffset(CARD32 type)
{
    if (type & RESCLASS_DRAWABLE)
        return type == RESTYPE_WINDOW ? (int)offsetof(WindowRec, devPrivates)
                                      : (int)offsetof(PixmapRec, devPrivates);
    if (type == RESTYPE_GC)
        return (int)offsetof(GC, devPrivates);
    if (type == RESTYPE_CURSOR)
        return (int)offsetof(CursorRec, devPrivates);
    if (type == RESTYPE_COLORMAP)
        return (int)offsetof(ColormapRec, devPrivates);
    return -1;
}
