// What XFIXES offers other layers: its region type and copy, the checked
// lookups of the requests that take regions and other resources, and the two
// switches of cursor visibility.
#pragma once

#include "dixstruct.h"
#include "misc.h"
#include "regionstr.h"
#include "resource.h"

extern RESTYPE RegionResType;
// A new region equal to pRegion, or null when memory runs out.
RegionPtr XFixesRegionCopy(RegionPtr pRegion);

// A lookup that ends a request when it fails, one line at the call site:
//   if (int rc = LookupChecked(&pRegion, id, RegionResType, client, ACCESS_READ))
//       return rc;
// On failure errorValue is the id and the lookup's status is the answer.
template <class T>
int LookupChecked(T **out, XID id, RESTYPE type, ClientPtr client, Mask access)
{
    void *value = nullptr;
    const int rc = dixLookupResourceByType(&value, id, type, client, access);
    if (rc != Success) {
        client->errorValue = id;
        return rc;
    }
    *out = static_cast<T *>(value);
    return Success;
}
// The same for an argument that may be None, which is not looked up and
// leaves *out null.
template <class T>
int LookupCheckedOrNone(T **out, XID id, RESTYPE type, ClientPtr client, Mask access)
{
    *out = nullptr;
    return id == None ? Success : LookupChecked(out, id, type, client, access);
}

// No cursor shows until a client sets one (and never under -nocursor):
// TRUE once a window or device cursor has been set by a client.
extern Bool CursorVisible;
// TRUE while XFIXES wraps the screens' DisplayCursor and applies the
// visibility rule itself.
extern Bool XFixesCursorWrapped;

