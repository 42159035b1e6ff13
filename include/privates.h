// Private storage: per-object data that layers attach to core objects.
//
// A layer owns a key (usually a static DevPrivateKeyRec of its module) and
// registers it for one kind of object with a size; every object of that kind
// then carries that many bytes in its private area (devPrivates), usually in
// the same allocation as the object. Keys belong to one server generation:
// dixResetPrivates forgets all of them before the next generation registers
// its keys again. Access to a slot is one addition to the area pointer.
#pragma once

#include <cstddef>

#include "misc.h"

typedef struct _Screen *ScreenPtr;

// A broken precondition of private storage is a programming error: the
// server aborts with the condition's text, in every build.
[[noreturn]] void dixPrivatesAssertFailed(const char *text, const char *file, unsigned line,
                                          const char *func);
#define dixPrivatesAssert(cond, text)                                                              \
    ((cond) ? (void)0 : dixPrivatesAssertFailed(text, __FILE__, __LINE__, __func__))

// Kinds of objects that carry private areas. PRIVATE_XSELINUX is not a kind
// of object: a key of that type gets the same slot, at offset 0, in every kind
// that carries the XSELINUX slot.
typedef enum {
    PRIVATE_XSELINUX,
    PRIVATE_SCREEN,
    PRIVATE_EXTENSION,
    PRIVATE_COLORMAP,
    PRIVATE_DEVICE,
    PRIVATE_CLIENT,
    PRIVATE_PROPERTY,
    PRIVATE_SELECTION,
    PRIVATE_WINDOW,
    PRIVATE_PIXMAP,
    PRIVATE_GC,
    PRIVATE_CURSOR,
    PRIVATE_CURSOR_BITS,
    PRIVATE_DAMAGE,
    PRIVATE_GLYPH,
    PRIVATE_GLYPHSET,
    PRIVATE_PICTURE,
    PRIVATE_SYNC_FENCE,
    PRIVATE_LAST,
} DevPrivateType;

// A private area: opaque bytes. An area of size 0 is a null pointer.
typedef struct _Private PrivateRec, *PrivatePtr;

// One key. Owned by the module that registers it (or, for per-screen keys,
// allocated here and freed at reset); valid while `initialized`.
typedef struct _DevPrivateKeyRec {
    int offset;        // position of the key's bytes in the private area
    int size;          // bytes asked for; 0 means one pointer
    Bool initialized;  // registered in this generation
    Bool allocated;    // the record itself was allocated here (freed at reset)
    DevPrivateType type;
    struct _DevPrivateKeyRec *next;  // next key of the same kind
} DevPrivateKeyRec, *DevPrivateKey;

// The bookkeeping of one kind: once globally and once per screen (the screen
// record's screenSpecificPrivates) for screen-specific keys.
typedef struct _DevPrivateSetRec {
    DevPrivateKey key;  // keys of this kind, newest first
    unsigned offset;    // bytes reserved so far: the size of every area
    int created;        // objects whose areas are in use
    int allocated;      // areas allocated apart from their objects
} DevPrivateSetRec, *DevPrivateSetPtr;

// A key that belongs to one screen: each screen's slot under screenKey holds
// that screen's own allocated key.
typedef struct _DevScreenPrivateKeyRec {
    DevPrivateKeyRec screenKey;
} DevScreenPrivateKeyRec, *DevScreenPrivateKey;

// ---- registration ----------------------------------------------------------

Bool dixRegisterPrivateKey(DevPrivateKey key, DevPrivateType type, unsigned size);

inline Bool dixPrivateKeyRegistered(DevPrivateKey key) { return key->initialized; }

Bool dixRegisterScreenPrivateKey(DevScreenPrivateKey key, ScreenPtr pScreen, DevPrivateType type,
                                 unsigned size);
DevPrivateKey _dixGetScreenPrivateKey(const DevScreenPrivateKey key, ScreenPtr pScreen);

Bool dixRegisterScreenSpecificPrivateKey(ScreenPtr pScreen, DevPrivateKey key, DevPrivateType type,
                                         unsigned size);
void dixInitScreenSpecificPrivates(ScreenPtr pScreen);
void dixFreeScreenSpecificPrivates(ScreenPtr pScreen);

// ---- accessors -------------------------------------------------------------

inline void *dixGetPrivateAddr(PrivatePtr *privates, const DevPrivateKey key)
{
    dixPrivatesAssert(key->initialized, "key->initialized");
    return (char *)(*privates) + key->offset;
}

inline void *dixGetPrivate(PrivatePtr *privates, const DevPrivateKey key)
{
    dixPrivatesAssert(key->size == 0, "key->size == 0");
    return *(void **)dixGetPrivateAddr(privates, key);
}

inline void dixSetPrivate(PrivatePtr *privates, const DevPrivateKey key, void *val)
{
    dixPrivatesAssert(key->size == 0, "key->size == 0");
    *(void **)dixGetPrivateAddr(privates, key) = val;
}

inline void *dixLookupPrivate(PrivatePtr *privates, const DevPrivateKey key)
{
    if (key->size)
        return dixGetPrivateAddr(privates, key);
    return dixGetPrivate(privates, key);
}

inline void **dixLookupPrivateAddr(PrivatePtr *privates, const DevPrivateKey key)
{
    dixPrivatesAssert(key->size == 0, "key->size == 0");
    return (void **)dixGetPrivateAddr(privates, key);
}

inline void *dixGetScreenPrivateAddr(PrivatePtr *privates, const DevScreenPrivateKey key,
                                     ScreenPtr pScreen)
{
    return dixGetPrivateAddr(privates, _dixGetScreenPrivateKey(key, pScreen));
}

inline void *dixGetScreenPrivate(PrivatePtr *privates, const DevScreenPrivateKey key,
                                 ScreenPtr pScreen)
{
    return dixGetPrivate(privates, _dixGetScreenPrivateKey(key, pScreen));
}

inline void dixSetScreenPrivate(PrivatePtr *privates, const DevScreenPrivateKey key,
                                ScreenPtr pScreen, void *val)
{
    dixSetPrivate(privates, _dixGetScreenPrivateKey(key, pScreen), val);
}

inline void *dixLookupScreenPrivate(PrivatePtr *privates, const DevScreenPrivateKey key,
                                    ScreenPtr pScreen)
{
    return dixLookupPrivate(privates, _dixGetScreenPrivateKey(key, pScreen));
}

inline void **dixLookupScreenPrivateAddr(PrivatePtr *privates, const DevScreenPrivateKey key,
                                         ScreenPtr pScreen)
{
    return dixLookupPrivateAddr(privates, _dixGetScreenPrivateKey(key, pScreen));
}

// ---- areas -----------------------------------------------------------------

// Areas inside an object's own allocation (kinds that are not screen-specific).
void _dixInitPrivates(PrivatePtr *privates, void *addr, DevPrivateType type);
#define dixInitPrivates(o, v, t) _dixInitPrivates(&(o)->devPrivates, (v), (t))

// Uncounts an area; frees nothing.
void _dixFiniPrivates(PrivatePtr privates, DevPrivateType type);
#define dixFiniPrivates(o, t) _dixFiniPrivates((o)->devPrivates, t)

// The same for the screen-specific kinds.
void _dixInitScreenPrivates(ScreenPtr pScreen, PrivatePtr *privates, void *addr,
                            DevPrivateType type);
#define dixInitScreenPrivates(s, o, v, t) _dixInitScreenPrivates((s), &(o)->devPrivates, (v), (t))

// One allocation holding the object (baseSize rounded up to 8) and its area;
// the first `clear` bytes of the object and the whole area are zeroed, and
// the area's address is stored in the object's privates pointer at `offset`.
// Null when memory runs out.
void *_dixAllocateObjectWithPrivates(unsigned size, unsigned clear, unsigned offset,
                                     DevPrivateType type);
#define dixAllocateObjectWithPrivates(t, type)                                                     \
    (t *)_dixAllocateObjectWithPrivates(sizeof(t), sizeof(t), offsetof(t, devPrivates), type)

void *_dixAllocateScreenObjectWithPrivates(ScreenPtr pScreen, unsigned size, unsigned clear,
                                           unsigned offset, DevPrivateType type);
#define dixAllocateScreenObjectWithPrivates(s, t, type)                                            \
    (t *)_dixAllocateScreenObjectWithPrivates((s), sizeof(t), sizeof(t), offsetof(t, devPrivates), \
                                              type)

// Uncounts and frees an object made by the two allocators above.
void _dixFreeObjectWithPrivates(void *object, PrivatePtr privates, DevPrivateType type);
#define dixFreeObjectWithPrivates(o, t) _dixFreeObjectWithPrivates(o, (o)->devPrivates, t)

// A separately allocated area for an existing object (screens, extensions,
// devices, the server client, each screen's default colormap): these areas
// grow when a key of their kind is registered after they exist.
Bool dixAllocatePrivates(PrivatePtr *privates, DevPrivateType type);
void dixFreePrivates(PrivatePtr privates, DevPrivateType type);

// Area size of a kind that is not screen-specific.
int dixPrivatesSize(DevPrivateType type);
// Area size on a screen for screen-specific kinds, the global size otherwise.
int dixScreenSpecificPrivatesSize(ScreenPtr pScreen, DevPrivateType type);

// Where the privates pointer sits inside the objects of a resource type
// (windows, pixmaps and other drawables, GCs, cursors, colormaps); -1 else.
int dixLookupPrivateOffset(CARD32 type);

// Writes the per-kind usage report with ErrorF.
void dixPrivateUsage(void);

// Forgets every key; start of each generation.
void dixResetPrivates(void);
