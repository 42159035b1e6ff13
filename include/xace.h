// Access-control hooks: the points where security policies watch and veto.
//
// Each hook is a callback list in XaceHooks. The core fills the hook's
// record with the status preset to Success, runs the list and obeys the
// status the callbacks leave (the last one to write it decides). With no
// callback registered a hook costs one test and allows everything.
#pragma once

#include <type_traits>

#include "misc.h"
#include "callback.h"
#include "dixaccess.h"
#include "resource.h"

typedef struct _Client *ClientPtr;
typedef struct _Screen *ScreenPtr;
typedef struct _DeviceIntRec *DeviceIntPtr;
typedef struct _Window *WindowPtr;
typedef struct _Drawable *DrawablePtr;
typedef struct _Property *PropertyPtr;
typedef struct _ExtensionEntry ExtensionEntry;
typedef struct _Selection Selection;
typedef struct pixman_region16 RegionRec, *RegionPtr;
struct _xEvent;

#define XACE_HOOK_CORE_DISPATCH      0
#define XACE_HOOK_EXT_DISPATCH       1
#define XACE_HOOK_RESOURCE_ACCESS    2
#define XACE_HOOK_DEVICE_ACCESS      3
#define XACE_HOOK_PROPERTY_ACCESS    4
#define XACE_HOOK_SEND_ACCESS        5
#define XACE_HOOK_RECEIVE_ACCESS     6
#define XACE_HOOK_CLIENT_ACCESS      7
#define XACE_HOOK_EXT_ACCESS         8
#define XACE_HOOK_SERVER_ACCESS      9
#define XACE_HOOK_SELECTION_ACCESS   10
#define XACE_HOOK_SCREEN_ACCESS      11
#define XACE_HOOK_SCREENSAVER_ACCESS 12
#define XACE_HOOK_AUTH_AVAIL         13
#define XACE_HOOK_KEY_AVAIL          14
#define XACE_HOOK_AUDIT_BEGIN        15
#define XACE_HOOK_AUDIT_END          16
#define XACE_NUM_HOOKS               17

// Policies add their callbacks here directly (AddCallback); the lists are
// callback lists and so belong to one generation.
extern CallbackListPtr XaceHooks[XACE_NUM_HOOKS];

// ---- hook records (the call data of each list), fields in record order -----

// XACE_HOOK_CORE_DISPATCH
typedef struct {
    ClientPtr client;
    int status;
} XaceCoreDispatchRec;

// XACE_HOOK_RESOURCE_ACCESS
typedef struct {
    ClientPtr client;
    XID id;
    RESTYPE rtype;
    void *res;
    RESTYPE ptype;  // the parent's type, RESTYPE_NONE without a parent
    void *parent;
    Mask access_mode;
    int status;
} XaceResourceAccessRec;

// XACE_HOOK_DEVICE_ACCESS
typedef struct {
    ClientPtr client;
    DeviceIntPtr dev;
    Mask access_mode;
    int status;
} XaceDeviceAccessRec;

// XACE_HOOK_PROPERTY_ACCESS: a policy may replace *ppProp.
typedef struct {
    ClientPtr client;
    WindowPtr pWin;
    PropertyPtr *ppProp;
    Mask access_mode;
    int status;
} XacePropertyAccessRec;

// XACE_HOOK_SEND_ACCESS: client is null for device events, dev null for SendEvent.
typedef struct {
    ClientPtr client;
    DeviceIntPtr dev;
    WindowPtr pWin;
    struct _xEvent *events;
    int count;
    int status;
} XaceSendAccessRec;

// XACE_HOOK_RECEIVE_ACCESS
typedef struct {
    ClientPtr client;
    WindowPtr pWin;
    struct _xEvent *events;
    int count;
    int status;
} XaceReceiveAccessRec;

// XACE_HOOK_CLIENT_ACCESS
typedef struct {
    ClientPtr client;
    ClientPtr target;
    Mask access_mode;
    int status;
} XaceClientAccessRec;

// XACE_HOOK_EXT_DISPATCH (ACCESS_USE) and XACE_HOOK_EXT_ACCESS (ACCESS_GET_ATTR)
typedef struct {
    ClientPtr client;
    ExtensionEntry *ext;
    Mask access_mode;
    int status;
} XaceExtAccessRec;

// XACE_HOOK_SERVER_ACCESS
typedef struct {
    ClientPtr client;
    Mask access_mode;
    int status;
} XaceServerAccessRec;

// XACE_HOOK_SELECTION_ACCESS: a policy may replace *ppSel.
typedef struct {
    ClientPtr client;
    Selection **ppSel;
    Mask access_mode;
    int status;
} XaceSelectionAccessRec;

// XACE_HOOK_SCREEN_ACCESS and XACE_HOOK_SCREENSAVER_ACCESS
typedef struct {
    ClientPtr client;
    ScreenPtr screen;
    Mask access_mode;
    int status;
} XaceScreenAccessRec;

// XACE_HOOK_AUTH_AVAIL (no status)
typedef struct {
    ClientPtr client;
    XID authId;
} XaceAuthAvailRec;

// XACE_HOOK_KEY_AVAIL (no status, no caller)
typedef struct {
    struct _xEvent *event;
    DeviceIntPtr keybd;
    int count;
} XaceKeyAvailRec;

// XACE_HOOK_AUDIT_BEGIN and XACE_HOOK_AUDIT_END (no status)
typedef struct {
    ClientPtr client;
    int requestResult;
} XaceAuditRec;

// ---- entry points ----------------------------------------------------------

// The general entry for hooks 2, 3, 5-9 and 11-14: the record's fields but
// status follow in record order:
//   RESOURCE_ACCESS  client, id, rtype, res, ptype, parent, access_mode
//   DEVICE_ACCESS    client, dev, access_mode
//   SEND_ACCESS      client, dev, pWin, events, count
//   RECEIVE_ACCESS   client, pWin, events, count
//   CLIENT_ACCESS    client, target, access_mode
//   EXT_ACCESS       client, ext
//   SERVER_ACCESS    client, access_mode
//   SCREEN_ACCESS, SCREENSAVER_ACCESS  client, screen, access_mode
//   AUTH_AVAIL       client, authId
//   KEY_AVAIL        event, keybd, count
// Returns the status (Success when the list is empty, for hooks without a
// status, and for the hooks that have their own entry points).
//
// Every argument travels in one machine word (integers widened, pointers as
// void *), so a caller's integer types need not match the record's.
int XaceHookWords(int hook, ...);

namespace xace_detail {
template <typename T>
inline auto word(T v)
{
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return (unsigned long)v;
    else if constexpr (std::is_null_pointer_v<T>)
        return (void *)nullptr;
    else
        return const_cast<void *>(static_cast<const void *>(v));
}
}  // namespace xace_detail

template <typename... Args>
inline int XaceHook(int hook, Args... args)
{
    return XaceHookWords(hook, xace_detail::word(args)...);
}

// Before each request: the audit-begin hook, then the core or extension
// dispatch hook. A refused extension request answers BadRequest.
int XaceHookDispatch(ClientPtr client, int major);
int XaceHookPropertyAccess(ClientPtr client, WindowPtr pWin, PropertyPtr *ppProp, Mask access_mode);
int XaceHookSelectionAccess(ClientPtr client, Selection **ppSel, Mask access_mode);
void XaceHookAuditEnd(ClientPtr client, int result);

// Blanks the parts of an image band (x, y, w, h in the drawable's
// coordinates, widthBytesLine bytes per row) that lie outside pVisibleRegion.
void XaceCensorImage(ClientPtr client, RegionPtr pVisibleRegion, long widthBytesLine,
                     DrawablePtr pDraw, int x, int y, int w, int h, unsigned int format,
                     char *pBuf);

// The descriptor of the client's transport connection, and whether it is local.
int XaceGetConnectionNumber(ClientPtr client);
int XaceIsLocal(ClientPtr client);
