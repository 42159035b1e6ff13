// Properties on outputs and providers: the property records and their
// operations (configure, change, read, delete, apply pending values), the
// PropertyNotify events they send, and the six property requests of each
// kind. Outputs and providers share one body, told apart by PropertyKind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/randrproto.h>

#include "atom.h"
#include "byteorder.h"
#include "dix.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "input.h"
#include "misc.h"
#include "os.h"
#include "randrint.h"
#include "randrstr.h"
#include "resource.h"
#include "swaprep.h"
#include "swapreq.h"
#include "window.h"
#include "windowstr.h"

namespace {

// What differs between an output's and a provider's properties.
template <class Owner>
struct PropertyKind;

template <>
struct PropertyKind<RROutputRec> {
    static constexpr CARD8 subCode = RRNotify_OutputProperty;
    static constexpr int selectMask = RROutputPropertyNotifyMask;
    static RESTYPE Type() { return RROutputType; }
    // The device may refuse a value that a client offers for a pending change.
    static Bool Accept(RROutputPtr o, Atom property, RRPropertyValuePtr value)
    {
        rrScrPrivPtr pScrPriv = rrGetScrPriv(o->pScreen);
        return !pScrPriv->rrOutputSetProperty ||
               pScrPriv->rrOutputSetProperty(o->pScreen, o, property, value);
    }
    // The device brings a value up to date before it is read.
    static void Refresh(RROutputPtr o, Atom property)
    {
        rrScrPrivPtr pScrPriv = rrGetScrPriv(o->pScreen);
        if (pScrPriv->rrOutputGetProperty)
            pScrPriv->rrOutputGetProperty(o->pScreen, o, property);
    }
};

template <>
struct PropertyKind<RRProviderRec> {
    static constexpr CARD8 subCode = RRNotify_ProviderProperty;
    static constexpr int selectMask = RRProviderPropertyNotifyMask;
    static RESTYPE Type() { return RRProviderType; }
    static Bool Accept(RRProviderPtr p, Atom property, RRPropertyValuePtr value)
    {
        rrScrPrivPtr pScrPriv = rrGetScrPriv(p->pScreen);
        return !pScrPriv->rrProviderSetProperty ||
               pScrPriv->rrProviderSetProperty(p->pScreen, p, property, value);
    }
    static void Refresh(RRProviderPtr p, Atom property)
    {
        rrScrPrivPtr pScrPriv = rrGetScrPriv(p->pScreen);
        if (pScrPriv->rrProviderGetProperty)
            pScrPriv->rrProviderGetProperty(p->pScreen, p, property);
    }
};

// ---- records -------------------------------------------------------------------------

RRPropertyPtr CreateProperty(Atom property)
{
    auto *prop = static_cast<RRPropertyPtr>(calloc(1, sizeof(RRPropertyRec)));
    if (!prop)
        return nullptr;
    prop->propertyName = property;
    prop->current.type = None;
    prop->pending.type = None;
    return prop;
}

void DestroyProperty(RRPropertyPtr prop)
{
    free(prop->valid_values);
    free(prop->current.data);
    free(prop->pending.data);
    free(prop);
}

void EmptyValue(RRPropertyValuePtr value)
{
    free(value->data);
    value->data = nullptr;
    value->type = None;
    value->format = 0;
    value->size = 0;
}

template <class Owner>
RRPropertyPtr FindProperty(Owner *owner, Atom property)
{
    for (RRPropertyPtr prop = owner->properties; prop; prop = prop->next)
        if (prop->propertyName == property)
            return prop;
    return nullptr;
}

// Bytes of a value's data.
uint64_t ValueBytes(const RRPropertyValueRec &value)
{
    return (uint64_t)value.size * (uint64_t)(value.format >> 3);
}

// ---- notification --------------------------------------------------------------------

struct PropertyEvent {
    xRROutputPropertyNotifyEvent ev;  // the provider event has the same layout
    int selectMask;
};

// One copy to every selection on the window that asked for the event.
int TellProperty(WindowPtr pWin, void *data)
{
    auto *pe = static_cast<PropertyEvent *>(data);
    RREventPtr *pHead = nullptr;
    if (dixLookupResourceByType(reinterpret_cast<void **>(&pHead), pWin->drawable.id, RREventType,
                                serverClient, ACCESS_READ) != Success ||
        !pHead)
        return VISIT_CHILDREN;
    for (RREventPtr e = *pHead; e; e = e->next) {
        if (!(e->mask & pe->selectMask))
            continue;
        xRROutputPropertyNotifyEvent ev = pe->ev;
        ev.window = pWin->drawable.id;
        WriteEventsToClient(e->client, 1, reinterpret_cast<xEvent *>(&ev));
    }
    return VISIT_CHILDREN;
}

template <class Owner>
void SendPropertyEvent(Owner *owner, Atom property, int state)
{
    if (dispatchException & (EXCEPTION_RESET | EXCEPTION_TERMINATE))
        return;
    PropertyEvent pe{};
    pe.ev.type = (CARD8)(RREventBase + RRNotify);
    pe.ev.subCode = PropertyKind<Owner>::subCode;
    pe.ev.output = owner->id;
    pe.ev.atom = property;
    pe.ev.timestamp = currentTime.milliseconds;
    pe.ev.state = (CARD8)state;
    pe.selectMask = PropertyKind<Owner>::selectMask;
    WalkTree(owner->pScreen, TellProperty, &pe);
}

// ---- operations ----------------------------------------------------------------------

template <class Owner>
void DeleteProperty(Owner *owner, Atom property)
{
    for (RRPropertyPtr *prev = &owner->properties; *prev; prev = &(*prev)->next) {
        RRPropertyPtr prop = *prev;
        if (prop->propertyName != property)
            continue;
        *prev = prop->next;
        SendPropertyEvent(owner, property, PropertyDelete);
        DestroyProperty(prop);
        return;
    }
}

template <class Owner>
void DeleteAllProperties(Owner *owner)
{
    while (RRPropertyPtr prop = owner->properties) {
        owner->properties = prop->next;
        SendPropertyEvent(owner, prop->propertyName, PropertyDelete);
        DestroyProperty(prop);
    }
}

template <class Owner>
int ConfigureProperty(Owner *owner, Atom property, Bool pending, Bool range, Bool immutable,
                      int num_values, const INT32 *values)
{
    RRPropertyPtr prop = FindProperty(owner, property);
    bool add = false;
    if (prop) {
        // Immutable stays immutable.
        if (prop->immutable && !immutable)
            return BadAccess;
    } else {
        prop = CreateProperty(property);
        if (!prop)
            return BadAlloc;
        add = true;
    }
    if (range && (num_values & 1)) {
        if (add)
            DestroyProperty(prop);
        return BadMatch;
    }
    INT32 *copy = nullptr;
    if (num_values > 0) {
        copy = static_cast<INT32 *>(malloc((size_t)num_values * sizeof(INT32)));
        if (!copy) {
            if (add)
                DestroyProperty(prop);
            return BadAlloc;
        }
        memcpy(copy, values, (size_t)num_values * sizeof(INT32));
    }
    if (prop->is_pending && !pending)
        EmptyValue(&prop->pending);
    prop->is_pending = pending;
    prop->range = range;
    prop->immutable = immutable;
    prop->num_valid = num_values > 0 ? num_values : 0;
    free(prop->valid_values);
    prop->valid_values = copy;
    if (add) {
        prop->next = owner->properties;
        owner->properties = prop;
    }
    return Success;
}

template <class Owner>
int ChangeProperty(Owner *owner, Atom property, Atom type, int format, int mode, unsigned long len,
                   const void *value, Bool sendEvent, Bool pending)
{
    RRPropertyPtr prop = FindProperty(owner, property);
    bool add = false;
    if (!prop) {
        prop = CreateProperty(property);
        if (!prop)
            return BadAlloc;
        add = true;
        mode = PropModeReplace;
    }
    RRPropertyValuePtr target = pending && prop->is_pending ? &prop->pending : &prop->current;
    if (mode != PropModeReplace && (target->format != format || target->type != type)) {
        if (add)
            DestroyProperty(prop);
        return BadMatch;
    }
    if (mode == PropModeReplace || len > 0) {
        const uint64_t unit = (uint64_t)(format >> 3);
        const uint64_t oldUnits = mode == PropModeReplace ? 0 : (uint64_t)target->size;
        const uint64_t total = oldUnits + len;
        const uint64_t oldBytes = oldUnits * unit, newBytes = (uint64_t)len * unit;
        void *data = nullptr;
        if (total * unit > 0) {
            data = total * unit <= SIZE_MAX ? malloc((size_t)(total * unit)) : nullptr;
            if (!data) {
                if (add)
                    DestroyProperty(prop);
                return BadAlloc;
            }
        }
        auto *bytes = static_cast<uint8_t *>(data);
        switch (mode) {
        case PropModeReplace:
            if (newBytes)
                memcpy(bytes, value, newBytes);
            break;
        case PropModeAppend:
            if (oldBytes)
                memcpy(bytes, target->data, oldBytes);
            if (newBytes)
                memcpy(bytes + oldBytes, value, newBytes);
            break;
        default:  // PropModePrepend
            if (newBytes)
                memcpy(bytes, value, newBytes);
            if (oldBytes)
                memcpy(bytes + newBytes, target->data, oldBytes);
            break;
        }
        RRPropertyValueRec newValue{};
        newValue.type = type;
        newValue.format = (short)format;
        newValue.size = (long)total;
        newValue.data = data;
        if (pending && !PropertyKind<Owner>::Accept(owner, property, &newValue)) {
            free(data);
            if (add)
                DestroyProperty(prop);
            return BadValue;
        }
        free(target->data);
        *target = newValue;
    }
    if (add) {
        prop->next = owner->properties;
        owner->properties = prop;
    }
    if (pending && prop->is_pending)
        owner->pendingProperties = TRUE;
    if (sendEvent)
        SendPropertyEvent(owner, property, PropertyNewValue);
    return Success;
}

template <class Owner>
RRPropertyValuePtr GetPropertyValue(Owner *owner, Atom property, Bool pending)
{
    RRPropertyPtr prop = FindProperty(owner, property);
    if (!prop)
        return nullptr;
    if (pending && prop->is_pending)
        return &prop->pending;
    PropertyKind<Owner>::Refresh(owner, property);
    return &prop->current;
}

template <class Owner>
Bool PostPendingProperties(Owner *owner)
{
    if (!owner->pendingProperties)
        return TRUE;
    owner->pendingProperties = FALSE;
    Bool ret = TRUE;
    for (RRPropertyPtr prop = owner->properties; prop; prop = prop->next) {
        if (!prop->is_pending)
            continue;
        const RRPropertyValueRec &p = prop->pending, &c = prop->current;
        // A pending value never set holds nothing to apply: the current one stays.
        if (p.format == 0)
            continue;
        if (p.type == c.type && p.format == c.format && p.size == c.size &&
            (ValueBytes(p) == 0 || !memcmp(p.data, c.data, (size_t)ValueBytes(p))))
            continue;
        if (ChangeProperty(owner, prop->propertyName, p.type, p.format, PropModeReplace,
                           (unsigned long)p.size, p.data, TRUE, FALSE) != Success)
            ret = FALSE;
    }
    return ret;
}

// ---- requests ------------------------------------------------------------------------

template <class Owner>
int LookupOwner(ClientPtr client, XID id, Mask access, Owner **owner)
{
    return RRLookup(client, id, PropertyKind<Owner>::Type(), access, owner);
}

template <class Owner>
int ListProperties(ClientPtr client, XID id)
{
    Owner *owner;
    if (int rc = LookupOwner(client, id, ACCESS_READ, &owner))
        return rc;
    CARD32 n = 0;
    for (RRPropertyPtr prop = owner->properties; prop; prop = prop->next)
        n++;
    const bool s = client->swapped;
    xRRListOutputPropertiesReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(s, (CARD16)client->sequence);
    rep.length = SwapIf32(s, n);
    rep.nAtoms = SwapIf16(s, (CARD16)n);
    WriteToClient(client, sizeof(rep), &rep);
    if (!n)
        return Success;
    auto *atoms = static_cast<CARD32 *>(malloc(n * sizeof(CARD32)));
    if (!atoms)
        return BadAlloc;
    CARD32 i = 0;
    for (RRPropertyPtr prop = owner->properties; prop; prop = prop->next)
        atoms[i++] = SwapIf32(s, (CARD32)prop->propertyName);
    WriteToClient(client, (int)(n * sizeof(CARD32)), atoms);
    free(atoms);
    return Success;
}

template <class Owner>
int QueryProperty(ClientPtr client, XID id, Atom property)
{
    Owner *owner;
    if (int rc = LookupOwner(client, id, ACCESS_READ, &owner))
        return rc;
    RRPropertyPtr prop = FindProperty(owner, property);
    if (!prop)
        return BadName;
    const bool s = client->swapped;
    xRRQueryOutputPropertyReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(s, (CARD16)client->sequence);
    rep.length = SwapIf32(s, (CARD32)prop->num_valid);
    rep.pending = prop->is_pending;
    rep.range = prop->range;
    rep.immutable = prop->immutable;
    WriteToClient(client, sizeof(rep), &rep);
    if (prop->num_valid > 0) {
        if (s)
            CopySwap32Write(client, prop->num_valid * 4, prop->valid_values);
        else
            WriteToClient(client, prop->num_valid * 4, prop->valid_values);
    }
    return Success;
}

// The fields of ChangeProperty and GetProperty, read from either kind's request.
struct ChangeArgs {
    XID id;
    Atom property, type;
    int format, mode;
    CARD32 nUnits;
    const void *data;
};

struct GetArgs {
    XID id;
    Atom property, type;
    CARD32 longOffset, longLength;
    int remove;
    Bool pending;
};

template <class Owner>
int ConfigurePropertyRequest(ClientPtr client, XID id, Atom property, Bool pending, Bool range,
                             std::span<uint8_t> values)
{
    Owner *owner;
    if (int rc = LookupOwner(client, id, ACCESS_READ, &owner))
        return rc;
    return ConfigureProperty(owner, property, pending, range, FALSE, (int)(values.size() / 4),
                             reinterpret_cast<const INT32 *>(values.data()));
}

template <class Owner>
int ChangePropertyRequest(ClientPtr client, const ChangeArgs &a)
{
    Owner *owner;
    if (int rc = LookupOwner(client, a.id, ACCESS_READ, &owner))
        return rc;
    if (int rc = RequireValue(client, ValidAtom(a.property), a.property, BadAtom))
        return rc;
    if (int rc = RequireValue(client, ValidAtom(a.type), a.type, BadAtom))
        return rc;
    return ChangeProperty(owner, a.property, a.type, a.format, a.mode, a.nUnits, a.data, TRUE,
                          TRUE);
}

template <class Owner>
int DeletePropertyRequest(ClientPtr client, XID id, Atom property)
{
    UpdateCurrentTime();
    Owner *owner;
    if (int rc = LookupOwner(client, id, ACCESS_READ, &owner))
        return rc;
    if (int rc = RequireValue(client, ValidAtom(property), property, BadAtom))
        return rc;
    RRPropertyPtr prop = FindProperty(owner, property);
    if (int rc = RequireValue(client, prop != nullptr, property, BadName))
        return rc;
    if (int rc = RequireValue(client, !prop->immutable, property, BadAccess))
        return rc;
    DeleteProperty(owner, property);
    return Success;
}

void WriteGetReply(ClientPtr client, Atom type, int format, CARD32 bytesAfter, CARD32 nItems,
                   const uint8_t *data, CARD32 bytes)
{
    const bool s = client->swapped;
    xRRGetOutputPropertyReply rep{};
    rep.type = X_Reply;
    rep.format = (CARD8)format;
    rep.sequenceNumber = SwapIf16(s, (CARD16)client->sequence);
    rep.length = SwapIf32(s, bytes_to_int32(bytes));
    rep.propertyType = SwapIf32(s, (CARD32)type);
    rep.bytesAfter = SwapIf32(s, bytesAfter);
    rep.nItems = SwapIf32(s, nItems);
    WriteToClient(client, sizeof(rep), &rep);
    if (!bytes)
        return;
    // The writers swap through a buffer of their own: the stored value stays.
    void *p = const_cast<uint8_t *>(data);
    if (!s || format == 8)
        WriteToClient(client, (int)bytes, p);
    else if (format == 16)
        CopySwap16Write(client, (int)bytes, p);
    else
        CopySwap32Write(client, (int)bytes, p);
}

template <class Owner>
int GetPropertyRequest(ClientPtr client, const GetArgs &a)
{
    if (a.remove)
        UpdateCurrentTime();
    Owner *owner;
    if (int rc = LookupOwner(client, a.id, a.remove ? ACCESS_WRITE : ACCESS_READ, &owner))
        return rc;
    if (int rc = RequireValue(client, ValidAtom(a.property), a.property, BadAtom))
        return rc;
    if (int rc = RequireValue(client, a.remove == xTrue || a.remove == xFalse, (XID)a.remove))
        return rc;
    if (int rc =
            RequireValue(client, a.type == AnyPropertyType || ValidAtom(a.type), a.type, BadAtom))
        return rc;
    RRPropertyPtr prop = FindProperty(owner, a.property);
    if (!prop) {
        WriteGetReply(client, None, 0, 0, 0, nullptr, 0);
        return Success;
    }
    if (prop->immutable && a.remove)
        return BadAccess;
    RRPropertyValuePtr value = GetPropertyValue(owner, a.property, a.pending);
    if (a.type != AnyPropertyType && a.type != value->type) {
        // A type mismatch tells the stored type, format and size in units only.
        WriteGetReply(client, value->type, value->format, (CARD32)value->size, 0, nullptr, 0);
        return Success;
    }
    // Offsets and lengths in bytes, in a type wide enough for four times a CARD32.
    const uint64_t n = ValueBytes(*value);
    const uint64_t offset = 4 * (uint64_t)a.longOffset, limit = 4 * (uint64_t)a.longLength;
    if (int rc = RequireValue(client, offset <= n, a.longOffset))
        return rc;
    const uint64_t len = n - offset < limit ? n - offset : limit;
    const CARD32 bytesAfter = (CARD32)(n - offset - len);
    const int unit = value->format >> 3;
    const CARD32 nItems = unit ? (CARD32)(len / unit) : 0;
    const bool remove = a.remove && bytesAfter == 0;
    if (remove)
        SendPropertyEvent(owner, a.property, PropertyDelete);
    const uint8_t *data = len ? static_cast<const uint8_t *>(value->data) + offset : nullptr;
    WriteGetReply(client, value->type, value->format, bytesAfter, nItems, data, (CARD32)len);
    if (remove) {
        for (RRPropertyPtr *prev = &owner->properties; *prev; prev = &(*prev)->next) {
            if (*prev == prop) {
                *prev = prop->next;
                break;
            }
        }
        DestroyProperty(prop);
    }
    return Success;
}

// The request fields that both kinds share, by name.
template <class Req>
ChangeArgs ChangeArgsOf(const Req *stuff, XID id)
{
    return {id, stuff->property, stuff->type, stuff->format, stuff->mode, stuff->nUnits, stuff + 1};
}

template <class Req>
GetArgs GetArgsOf(const Req *stuff, XID id)
{
    return {id,
            stuff->property,
            stuff->type,
            stuff->longOffset,
            stuff->longLength,
            stuff->_delete,
            stuff->pending};
}

// The checks of a change request before its owner is looked up: the mode,
// the format, then the exact length for the data its unit count names.
template <class Req>
int CheckChangeRequest(ClientPtr client, Req **out)
{
    auto *stuff = RequestAtLeastSize<Req>(client);
    if (!stuff)
        return BadLength;
    UpdateCurrentTime();
    if (int rc = RequireValue(client, stuff->mode <= PropModeAppend, (XID)(INT8)stuff->mode))
        return rc;
    const int format = stuff->format;
    if (int rc = RequireValue(client, format == 8 || format == 16 || format == 32, (XID)format))
        return rc;
    if (!RequestFixedSize<Req>(client, (uint64_t)stuff->nUnits * (uint64_t)(format >> 3)))
        return BadLength;
    *out = stuff;
    return Success;
}

}  // namespace

// ---- operations on outputs -----------------------------------------------------------

RRPropertyPtr RRCreateOutputProperty(Atom property) { return CreateProperty(property); }

void RRDestroyOutputProperty(RRPropertyPtr prop) { DestroyProperty(prop); }

RRPropertyPtr RRQueryOutputProperty(RROutputPtr output, Atom property)
{
    return FindProperty(output, property);
}

int RRConfigureOutputProperty(RROutputPtr output, Atom property, Bool pending, Bool range,
                              Bool immutable, int num_values, INT32 *values)
{
    return ConfigureProperty(output, property, pending, range, immutable, num_values, values);
}

int RRChangeOutputProperty(RROutputPtr output, Atom property, Atom type, int format, int mode,
                           unsigned long len, const void *value, Bool sendevent, Bool pending)
{
    return ChangeProperty(output, property, type, format, mode, len, value, sendevent, pending);
}

RRPropertyValuePtr RRGetOutputProperty(RROutputPtr output, Atom property, Bool pending)
{
    return GetPropertyValue(output, property, pending);
}

void RRDeleteOutputProperty(RROutputPtr output, Atom property) { DeleteProperty(output, property); }

void RRDeleteAllOutputProperties(RROutputPtr output) { DeleteAllProperties(output); }

Bool RRPostPendingProperties(RROutputPtr output) { return PostPendingProperties(output); }

// ---- operations on providers ---------------------------------------------------------

RRPropertyPtr RRQueryProviderProperty(RRProviderPtr provider, Atom property)
{
    return FindProperty(provider, property);
}

int RRConfigureProviderProperty(RRProviderPtr provider, Atom property, Bool pending, Bool range,
                                Bool immutable, int num_values, INT32 *values)
{
    return ConfigureProperty(provider, property, pending, range, immutable, num_values, values);
}

int RRChangeProviderProperty(RRProviderPtr provider, Atom property, Atom type, int format, int mode,
                             unsigned long len, const void *value, Bool sendevent, Bool pending)
{
    return ChangeProperty(provider, property, type, format, mode, len, value, sendevent, pending);
}

RRPropertyValuePtr RRGetProviderProperty(RRProviderPtr provider, Atom property, Bool pending)
{
    return GetPropertyValue(provider, property, pending);
}

void RRDeleteProviderProperty(RRProviderPtr provider, Atom property)
{
    DeleteProperty(provider, property);
}

void RRDeleteAllProviderProperties(RRProviderPtr provider) { DeleteAllProperties(provider); }

Bool RRPostProviderPendingProperties(RRProviderPtr provider)
{
    return PostPendingProperties(provider);
}

// ---- output property requests --------------------------------------------------------

int ProcRRListOutputProperties(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRListOutputPropertiesReq>(client);
    if (!stuff)
        return BadLength;
    return ListProperties<RROutputRec>(client, stuff->output);
}

int ProcRRQueryOutputProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRQueryOutputPropertyReq>(client);
    if (!stuff)
        return BadLength;
    return QueryProperty<RROutputRec>(client, stuff->output, stuff->property);
}

int ProcRRConfigureOutputProperty(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRRConfigureOutputPropertyReq>(client);
    if (!stuff)
        return BadLength;
    return ConfigurePropertyRequest<RROutputRec>(
        client, stuff->output, stuff->property, stuff->pending, stuff->range,
        RequestData<xRRConfigureOutputPropertyReq>(client));
}

int ProcRRChangeOutputProperty(ClientPtr client)
{
    xRRChangeOutputPropertyReq *stuff;
    if (int rc = CheckChangeRequest(client, &stuff))
        return rc;
    return ChangePropertyRequest<RROutputRec>(client, ChangeArgsOf(stuff, stuff->output));
}

int ProcRRDeleteOutputProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRDeleteOutputPropertyReq>(client);
    if (!stuff)
        return BadLength;
    return DeletePropertyRequest<RROutputRec>(client, stuff->output, stuff->property);
}

int ProcRRGetOutputProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetOutputPropertyReq>(client);
    if (!stuff)
        return BadLength;
    return GetPropertyRequest<RROutputRec>(client, GetArgsOf(stuff, stuff->output));
}

int SProcRRListOutputProperties(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRListOutputPropertiesReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->output);
    return ProcRRListOutputProperties(client);
}

int SProcRRQueryOutputProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRQueryOutputPropertyReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->output, stuff->property);
    return ProcRRQueryOutputProperty(client);
}

int SProcRRConfigureOutputProperty(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRRConfigureOutputPropertyReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->output, stuff->property);
    std::span<uint8_t> values = RequestData<xRRConfigureOutputPropertyReq>(client);
    SwapLongs(reinterpret_cast<CARD32 *>(values.data()), values.size() / 4);
    return ProcRRConfigureOutputProperty(client);
}

// The data is swapped in units of the request's format over the whole
// length sent; the native handler then checks mode, format and length in
// the same order as for any client.
int SProcRRChangeOutputProperty(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRRChangeOutputPropertyReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->output, stuff->property, stuff->type, stuff->nUnits);
    std::span<uint8_t> data = RequestData<xRRChangeOutputPropertyReq>(client);
    if (stuff->format == 16)
        SwapShorts(reinterpret_cast<CARD16 *>(data.data()), data.size() / 2);
    else if (stuff->format == 32)
        SwapLongs(reinterpret_cast<CARD32 *>(data.data()), data.size() / 4);
    return ProcRRChangeOutputProperty(client);
}

int SProcRRDeleteOutputProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRDeleteOutputPropertyReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->output, stuff->property);
    return ProcRRDeleteOutputProperty(client);
}

int SProcRRGetOutputProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetOutputPropertyReq>(client);
    if (!stuff)
        return BadLength;
    SwapFields(stuff->length, stuff->output, stuff->property, stuff->type, stuff->longOffset,
               stuff->longLength);
    return ProcRRGetOutputProperty(client);
}

// ---- provider property requests (native byte order only) ------------------------------

int ProcRRListProviderProperties(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRListProviderPropertiesReq>(client);
    if (!stuff)
        return BadLength;
    return ListProperties<RRProviderRec>(client, stuff->provider);
}

int ProcRRQueryProviderProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRQueryProviderPropertyReq>(client);
    if (!stuff)
        return BadLength;
    return QueryProperty<RRProviderRec>(client, stuff->provider, stuff->property);
}

int ProcRRConfigureProviderProperty(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRRConfigureProviderPropertyReq>(client);
    if (!stuff)
        return BadLength;
    return ConfigurePropertyRequest<RRProviderRec>(
        client, stuff->provider, stuff->property, stuff->pending, stuff->range,
        RequestData<xRRConfigureProviderPropertyReq>(client));
}

int ProcRRChangeProviderProperty(ClientPtr client)
{
    xRRChangeProviderPropertyReq *stuff;
    if (int rc = CheckChangeRequest(client, &stuff))
        return rc;
    return ChangePropertyRequest<RRProviderRec>(client, ChangeArgsOf(stuff, stuff->provider));
}

int ProcRRDeleteProviderProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRDeleteProviderPropertyReq>(client);
    if (!stuff)
        return BadLength;
    return DeletePropertyRequest<RRProviderRec>(client, stuff->provider, stuff->property);
}

int ProcRRGetProviderProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xRRGetProviderPropertyReq>(client);
    if (!stuff)
        return BadLength;
    return GetPropertyRequest<RRProviderRec>(client, GetArgsOf(stuff, stuff->provider));
}
