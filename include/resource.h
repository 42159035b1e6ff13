// The resource database: every object a client names by an id.
//
// Each client slot has a hash table of (id, type, value) entries. The
// database owns the entries; the objects belong to their type's delete
// function, which runs when the entry is freed (by the client, by the server,
// or when the client goes). Types and classes are made anew each generation.
#pragma once

#include "misc.h"
#include "dixaccess.h"

typedef struct _Client *ClientPtr;
typedef struct _CallbackList *CallbackListPtr;

// Resource type: low bits index the type table, high bits are class bits
// that several types may share.
typedef CARD32 RESTYPE;

#define RESCLASS_DRAWABLE    ((RESTYPE)0x40000000)  // windows, pixmaps, extension drawables
#define RESCLASS_NEVERRETAIN ((RESTYPE)0x20000000)  // freed at disconnect even when retained
#define RESCLASS_ANY         ((RESTYPE)0xFFFFFFFF)  // matches every type in class lookups

#define RESTYPE_NONE        ((RESTYPE)0)
#define RESTYPE_WINDOW      ((RESTYPE)1 | RESCLASS_DRAWABLE)
#define RESTYPE_PIXMAP      ((RESTYPE)2 | RESCLASS_DRAWABLE)
#define RESTYPE_GC          ((RESTYPE)3)
#define RESTYPE_FONT        ((RESTYPE)4)
#define RESTYPE_CURSOR      ((RESTYPE)5)
#define RESTYPE_COLORMAP    ((RESTYPE)6)
#define RESTYPE_CMAPENTRY   ((RESTYPE)7)
#define RESTYPE_OTHERCLIENT ((RESTYPE)8 | RESCLASS_NEVERRETAIN)
#define RESTYPE_PASSIVEGRAB ((RESTYPE)9 | RESCLASS_NEVERRETAIN)
#define RESTYPE_LASTPREDEF  ((RESTYPE)9)

// Short spellings of the same values.
#define RC_DRAWABLE    RESCLASS_DRAWABLE
#define RC_NEVERRETAIN RESCLASS_NEVERRETAIN
#define RC_ANY         RESCLASS_ANY
#define RT_NONE        RESTYPE_NONE
#define RT_WINDOW      RESTYPE_WINDOW
#define RT_PIXMAP      RESTYPE_PIXMAP
#define RT_GC          RESTYPE_GC
#define RT_FONT        RESTYPE_FONT
#define RT_CURSOR      RESTYPE_CURSOR
#define RT_COLORMAP    RESTYPE_COLORMAP
#define RT_CMAPENTRY   RESTYPE_CMAPENTRY
#define RT_OTHERCLIENT RESTYPE_OTHERCLIENT
#define RT_PASSIVEGRAB RESTYPE_PASSIVEGRAB
#define RT_LASTPREDEF  RESTYPE_LASTPREDEF

// Extracts the type index (shrinks as classes are made).
extern RESTYPE TypeMask;
// Highest type index in use.
extern RESTYPE lastResourceType;

// Ids the server client makes for itself start here (without the server bit).
#define SERVER_MINID 32
#define INVALID      0
#define BAD_RESOURCE 0xe0000000

// Frees the object when its resource is freed; the result is ignored.
typedef int (*DeleteType)(void *value, XID id);

// Sizes reported to X-Resource.
typedef struct {
    unsigned long long resourceSize;   // bytes the object holds itself
    unsigned long long pixmapRefSize;  // bytes of pixmaps it refers to, shared by refcount
    unsigned long long refCnt;         // references to the object
} ResourceSizeRec, *ResourceSizePtr;
typedef void (*SizeType)(void *value, XID id, ResourceSizePtr size);

typedef void (*FindResType)(void *value, XID id, void *cdata);
typedef void (*FindAllRes)(void *value, XID id, RESTYPE type, void *cdata);
typedef Bool (*FindComplexResType)(void *value, XID id, void *cdata);
// Calls func for every resource that the object refers to.
typedef void (*FindTypeSubResources)(void *value, FindAllRes func, void *cdata);

// Data of ResourceStateCallback, called when an entry is added or freed.
typedef enum {
    ResourceStateAdding = 0,
    ResourceStateFreeing = 1
} ResourceState;
typedef struct {
    ResourceState state;
    XID id;
    RESTYPE type;
    void *value;
} ResourceStateInfoRec;
extern CallbackListPtr ResourceStateCallback;

// ---- types and classes -------------------------------------------------------

RESTYPE CreateNewResourceType(DeleteType deleteFunc, const char *name);
RESTYPE CreateNewResourceClass(void);
void SetResourceTypeErrorValue(RESTYPE type, int errorValue);
void SetResourceTypeSizeFunc(RESTYPE type, SizeType func);
void SetResourceTypeFindSubResFunc(RESTYPE type, FindTypeSubResources func);
SizeType GetResourceTypeSizeFunc(RESTYPE type);

// ---- tables and entries ---------------------------------------------------------

// Gives a client slot its table (for the server client, first resets the
// type machinery). FALSE when memory runs out.
Bool InitClientResources(ClientPtr client);

// Stores the entry in the table of the id's client. On memory exhaustion the
// type's delete function frees value and FALSE is returned.
Bool AddResource(XID id, RESTYPE type, void *value);
// Removes every entry with this id; delete functions run but for entries of
// type skipDeleteFuncType.
void FreeResource(XID id, RESTYPE skipDeleteFuncType);
// Removes the first entry with this id and exact type.
void FreeResourceByType(XID id, RESTYPE type, Bool skipFree);
Bool ChangeResourceValue(XID id, RESTYPE rtype, void *value);

void FreeClientResources(ClientPtr client);
void FreeClientNeverRetainResources(ClientPtr client);
void FreeAllResources(void);

// ---- lookups and walks ----------------------------------------------------------

// Find the entry and run the resource-access hook for client (none when
// client is null). *result is null unless Success.
int dixLookupResourceByType(void **result, XID id, RESTYPE rtype, ClientPtr client,
                            Mask access_mode);
int dixLookupResourceByClass(void **result, XID id, RESTYPE rclass, ClientPtr client,
                             Mask access_mode);

// type 0: every type. A null client means the server client.
void FindClientResourcesByType(ClientPtr client, RESTYPE type, FindResType func, void *cdata);
void FindAllClientResources(ClientPtr client, FindAllRes func, void *cdata);
void *LookupClientResourceComplex(ClientPtr client, RESTYPE type, FindComplexResType func,
                                  void *cdata);
void FindSubResources(void *resource, RESTYPE type, FindAllRes func, void *cdata);
// Every entry with this id, whatever its type, in the order of its bucket.
void FindResourcesByID(XID id, FindAllRes func, void *cdata);

// ---- ids ------------------------------------------------------------------------------

XID FakeClientID(int client);
Bool LegalNewID(XID id, ClientPtr client);
void GetXIDRange(int client, Bool server, XID *minp, XID *maxp);
unsigned int GetXIDList(ClientPtr client, unsigned int count, XID *pids);
int HashResourceID(XID id, int numBits);

// ---- sizes and sub-resources of the predefined types ----------------------------------

void GetDefaultBytes(void *value, XID id, ResourceSizePtr size);
void GetPixmapBytes(void *value, XID id, ResourceSizePtr size);
void GetWindowBytes(void *value, XID id, ResourceSizePtr size);
void GetGcBytes(void *value, XID id, ResourceSizePtr size);
void FindWindowSubRes(void *value, FindAllRes func, void *cdata);
void FindGCSubRes(void *value, FindAllRes func, void *cdata);

// ---- delete functions of the predefined types (owned by their layers) ----------------

int DeleteWindow(void *value, XID wid);
int dixDestroyPixmap(void *value, XID pid);
int FreeGC(void *value, XID gid);
int CloseFont(void *value, XID fid);
int FreeCursor(void *value, XID cid);
int FreeColormap(void *value, XID mid);
int FreeClientPixels(void *value, XID fakeid);
int OtherClientGone(void *value, XID id);
int DeletePassiveGrab(void *value, XID id);

