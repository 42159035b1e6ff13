// Window properties: the list in each window's optional record, every
// access checked through the property hook, PropertyNotify, and the five
// core property requests.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <X11/Xatom.h>
#include <X11/Xproto.h>

#include "atom.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "input.h"
#include "privates.h"
#include "property.h"
#include "propertyst.h"
#include "swaprep.h"
#include "window.h"
#include "windowstr.h"
#include "xace.h"

namespace {

void deliverPropertyNotify(WindowPtr pWin, int state, Atom atom)
{
    xEvent event;
    memset(&event, 0, sizeof(event));
    event.u.u.type = PropertyNotify;
    event.u.property.window = pWin->drawable.id;
    event.u.property.state = (CARD8)state;
    event.u.property.atom = atom;
    event.u.property.time = currentTime.milliseconds;
    DeliverEvents(pWin, &event, 1, NullWindow);
}

void freeProperty(PropertyPtr pProp)
{
    free(pProp->data);
    dixFreeObjectWithPrivates(pProp, PRIVATE_PROPERTY);
}

// Takes pProp out of its window's list; FALSE when it is not in the list
// (a policy handed back a record of its own).
bool unlinkProperty(WindowPtr pWin, PropertyPtr pProp)
{
    if (!pWin->optional)
        return false;
    for (PropertyPtr *link = &pWin->optional->userProps; *link; link = &(*link)->next) {
        if (*link == pProp) {
            *link = pProp->next;
            if (!pWin->optional->userProps)
                CheckWindowOptionalNeed(pWin);
            return true;
        }
    }
    return false;
}

// A property's value is sent in one reply whose byte count is an int, so
// no value may grow beyond that.
constexpr uint64_t kMaxValueBytes = INT_MAX - sizeof(xGetPropertyReply) - 3;

}  // namespace

int dixLookupProperty(PropertyPtr *result, WindowPtr pWin, Atom propertyName, ClientPtr client,
                      Mask access_mode)
{
    client->errorValue = propertyName;
    *result = nullptr;
    PropertyPtr pProp = nullptr;
    if (pWin->optional) {
        for (pProp = pWin->optional->userProps; pProp; pProp = pProp->next)
            if (pProp->propertyName == propertyName)
                break;
    }
    if (!pProp)
        return BadMatch;
    int rc = XaceHookPropertyAccess(client, pWin, &pProp, access_mode);
    *result = pProp;
    return rc;
}

int dixChangeWindowProperty(ClientPtr pClient, WindowPtr pWin, Atom property, Atom type, int format,
                            int mode, unsigned long len, const void *value, Bool sendevent)
{
    if (format != 8 && format != 16 && format != 32)
        return BadValue;
    const uint64_t unit = (unsigned)format >> 3;
    const uint64_t total = (uint64_t)len * unit;
    if (total > kMaxValueBytes || len > UINT32_MAX)
        return BadAlloc;

    PropertyPtr pProp;
    int rc = dixLookupProperty(&pProp, pWin, property, pClient,
                               mode == PropModeReplace ? ACCESS_WRITE : ACCESS_BLEND);
    if (rc == BadMatch) {
        if (!pWin->optional && !MakeWindowOptional(pWin))
            return BadAlloc;
        PropertyPtr created = dixAllocateObjectWithPrivates(PropertyRec, PRIVATE_PROPERTY);
        if (!created)
            return BadAlloc;
        void *data = malloc(total ? total : 1);
        if (!data) {
            dixFreeObjectWithPrivates(created, PRIVATE_PROPERTY);
            return BadAlloc;
        }
        if (total)
            memcpy(data, value, total);
        created->propertyName = property;
        created->type = type;
        created->format = (uint32_t)format;
        created->data = data;
        created->size = (uint32_t)len;
        pProp = created;
        rc = XaceHookPropertyAccess(pClient, pWin, &pProp, ACCESS_CREATE | ACCESS_WRITE);
        if (rc != Success) {
            freeProperty(created);
            pClient->errorValue = property;
            return rc;
        }
        created->next = pWin->optional->userProps;
        pWin->optional->userProps = created;
    } else if (rc != Success) {
        return rc;
    } else {
        if (mode != PropModeReplace && (pProp->format != (uint32_t)format || pProp->type != type))
            return BadMatch;
        const PropertyRec saved = *pProp;
        void *data = nullptr;
        if (mode == PropModeReplace) {
            data = malloc(total ? total : 1);
            if (!data)
                return BadAlloc;
            if (total)
                memcpy(data, value, total);
            pProp->type = type;
            pProp->format = (uint32_t)format;
            pProp->size = (uint32_t)len;
            pProp->data = data;
        } else if (len > 0) {
            const uint64_t old = (uint64_t)pProp->size * unit;
            if (old + total > kMaxValueBytes || (uint64_t)pProp->size + len > UINT32_MAX)
                return BadAlloc;
            auto *bytes = static_cast<uint8_t *>(malloc(old + total));
            if (!bytes)
                return BadAlloc;
            if (mode == PropModeAppend) {
                memcpy(bytes, pProp->data, old);
                memcpy(bytes + old, value, total);
            } else {
                memcpy(bytes, value, total);
                memcpy(bytes + total, pProp->data, old);
            }
            data = bytes;
            pProp->data = data;
            pProp->size += (uint32_t)len;
        }
        // The hook sees the new value in place; a refusal puts the old back.
        PropertyPtr checked = pProp;
        rc = XaceHookPropertyAccess(pClient, pWin, &checked,
                                    ACCESS_POST |
                                        (mode == PropModeReplace ? ACCESS_WRITE : ACCESS_BLEND));
        if (rc != Success) {
            free(data);
            pProp->type = saved.type;
            pProp->format = saved.format;
            pProp->size = saved.size;
            pProp->data = saved.data;
            return rc;
        }
        if (data)
            free(saved.data);
    }
    if (sendevent)
        deliverPropertyNotify(pWin, PropertyNewValue, property);
    return Success;
}

int ChangeWindowProperty(WindowPtr pWin, Atom property, Atom type, int format, int mode,
                         unsigned long len, const void *value, Bool sendevent)
{
    return dixChangeWindowProperty(serverClient, pWin, property, type, format, mode, len, value,
                                   sendevent);
}

int DeleteProperty(ClientPtr client, WindowPtr pWin, Atom propName)
{
    PropertyPtr pProp;
    int rc = dixLookupProperty(&pProp, pWin, propName, client, ACCESS_DESTROY);
    if (rc == BadMatch)
        return Success;
    if (rc != Success)
        return rc;
    if (!unlinkProperty(pWin, pProp))
        return Success;
    deliverPropertyNotify(pWin, PropertyDelete, pProp->propertyName);
    freeProperty(pProp);
    return Success;
}

void DeleteAllWindowProperties(WindowPtr pWin)
{
    if (!pWin->optional)
        return;
    PropertyPtr pProp = pWin->optional->userProps;
    while (pProp) {
        deliverPropertyNotify(pWin, PropertyDelete, pProp->propertyName);
        PropertyPtr next = pProp->next;
        freeProperty(pProp);
        pProp = next;
    }
    pWin->optional->userProps = nullptr;
}

const char *WindowName(WindowPtr pWin)
{
    static char name[512];
    if (pWin->optional) {
        for (PropertyPtr p = pWin->optional->userProps; p; p = p->next) {
            if (p->propertyName != XA_WM_NAME || p->type != XA_STRING || !p->size)
                continue;
            size_t n = (size_t)p->size * (p->format / 8);
            if (n > sizeof(name) - 1)
                n = sizeof(name) - 1;
            memcpy(name, p->data, n);
            name[n] = '\0';
            return name;
        }
    }
    return "no name";
}

// ---- requests -------------------------------------------------------------------

int ProcChangeProperty(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xChangePropertyReq>(client);
    if (!stuff)
        return BadLength;
    UpdateCurrentTime();
    if (stuff->mode > PropModeAppend) {
        client->errorValue = stuff->mode;
        return BadValue;
    }
    const int format = stuff->format;
    if (format != 8 && format != 16 && format != 32) {
        client->errorValue = (XID)format;
        return BadValue;
    }
    const uint64_t bytes = (uint64_t)stuff->nUnits * (uint64_t)(format >> 3);
    if (bytes > UINT32_MAX ||
        (uint64_t)client->req_len != (sizeof(xChangePropertyReq) + bytes + 3) / 4)
        return BadLength;

    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_SET_PROP);
    if (rc != Success)
        return rc;
    if (!ValidAtom(stuff->property)) {
        client->errorValue = stuff->property;
        return BadAtom;
    }
    if (!ValidAtom(stuff->type)) {
        client->errorValue = stuff->type;
        return BadAtom;
    }
    return dixChangeWindowProperty(client, pWin, stuff->property, stuff->type, format, stuff->mode,
                                   stuff->nUnits, stuff + 1, TRUE);
}

int ProcDeleteProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xDeletePropertyReq>(client);
    if (!stuff)
        return BadLength;
    UpdateCurrentTime();
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_SET_PROP);
    if (rc != Success)
        return rc;
    if (!ValidAtom(stuff->property)) {
        client->errorValue = stuff->property;
        return BadAtom;
    }
    return DeleteProperty(client, pWin, stuff->property);
}

int ProcGetProperty(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xGetPropertyReq>(client);
    if (!stuff)
        return BadLength;
    Mask winAccess = ACCESS_GET_PROP, propAccess = ACCESS_READ;
    if (stuff->c_delete) {
        UpdateCurrentTime();
        winAccess |= ACCESS_SET_PROP;
        propAccess |= ACCESS_DESTROY;
    }
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, winAccess);
    if (rc != Success)
        return rc;
    if (!ValidAtom(stuff->property)) {
        client->errorValue = stuff->property;
        return BadAtom;
    }
    if (stuff->c_delete > xTrue) {
        client->errorValue = stuff->c_delete;
        return BadValue;
    }
    if (stuff->type != AnyPropertyType && !ValidAtom(stuff->type)) {
        client->errorValue = stuff->type;
        return BadAtom;
    }

    xGetPropertyReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;

    PropertyPtr pProp;
    rc = dixLookupProperty(&pProp, pWin, stuff->property, client, propAccess);
    if (rc == BadMatch) {
        reply.propertyType = None;
        WriteReplyToClient(client, sizeof(reply), &reply);
        return Success;
    }
    if (rc != Success)
        return rc;

    const uint64_t n = (uint64_t)pProp->size * (pProp->format / 8);
    reply.format = (CARD8)pProp->format;
    reply.propertyType = pProp->type;
    if (stuff->type != AnyPropertyType && stuff->type != pProp->type) {
        reply.bytesAfter = (CARD32)n;
        WriteReplyToClient(client, sizeof(reply), &reply);
        return Success;
    }

    const uint64_t ind = (uint64_t)stuff->longOffset << 2;
    if (ind > n) {
        client->errorValue = stuff->longOffset;
        return BadValue;
    }
    const uint64_t want = (uint64_t)stuff->longLength << 2;
    const uint64_t len = n - ind < want ? n - ind : want;
    reply.bytesAfter = (CARD32)(n - ind - len);
    reply.length = (CARD32)bytes_to_int32(len);
    reply.nItems = (CARD32)(len / (pProp->format / 8));

    const bool deleting = stuff->c_delete && reply.bytesAfter == 0;
    if (deleting)
        deliverPropertyNotify(pWin, PropertyDelete, pProp->propertyName);

    WriteReplyToClient(client, sizeof(reply), &reply);
    if (len) {
        // The copying writers: the stored value is never swapped.
        switch (pProp->format) {
        case 32:
            client->pSwapReplyFunc = CopySwap32Write;
            break;
        case 16:
            client->pSwapReplyFunc = CopySwap16Write;
            break;
        default:
            client->pSwapReplyFunc = nullptr;
            break;
        }
        WriteSwappedDataToClient(client, (int)len, static_cast<uint8_t *>(pProp->data) + ind);
    }

    if (deleting && unlinkProperty(pWin, pProp))
        freeProperty(pProp);
    return Success;
}

int ProcListProperties(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xResourceReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->id, client, ACCESS_LIST_PROP);
    if (rc != Success)
        return rc;

    size_t count = 0;
    if (pWin->optional)
        for (PropertyPtr p = pWin->optional->userProps; p; p = p->next)
            count++;
    std::unique_ptr<CARD32, decltype(&free)> names(nullptr, free);
    if (count) {
        names.reset(static_cast<CARD32 *>(malloc(count * sizeof(CARD32))));
        if (!names)
            return BadAlloc;
    }
    size_t listed = 0;
    if (pWin->optional) {
        for (PropertyPtr p = pWin->optional->userProps; p; p = p->next) {
            PropertyPtr checked = p;
            if (XaceHookPropertyAccess(client, pWin, &checked, ACCESS_GET_ATTR) == Success &&
                checked == p)
                names.get()[listed++] = p->propertyName;
        }
    }

    xListPropertiesReply reply;
    memset(&reply, 0, sizeof(reply));
    reply.type = X_Reply;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = (CARD32)listed;
    reply.nProperties = (CARD16)listed;
    WriteReplyToClient(client, sizeof(reply), &reply);
    if (listed) {
        client->pSwapReplyFunc = Swap32Write;
        WriteSwappedDataToClient(client, (int)(listed * sizeof(CARD32)), names.get());
    }
    return Success;
}

int ProcRotateProperties(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xRotatePropertiesReq>(client);
    if (!stuff || stuff->nAtoms >= client->req_len ||
        client->req_len != bytes_to_int32(sizeof(xRotatePropertiesReq)) + stuff->nAtoms)
        return BadLength;
    UpdateCurrentTime();
    WindowPtr pWin;
    int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_SET_PROP);
    if (rc != Success)
        return rc;
    const unsigned n = stuff->nAtoms;
    if (n == 0)
        return Success;

    const uint8_t *list = reinterpret_cast<const uint8_t *>(stuff + 1);
    auto atomAt = [list](unsigned i) {
        CARD32 a;
        memcpy(&a, list + 4 * i, 4);
        return a;
    };
    std::unique_ptr<PropertyPtr, decltype(&free)> props(
        static_cast<PropertyPtr *>(calloc(n, sizeof(PropertyPtr))), free);
    std::unique_ptr<PropertyRec, decltype(&free)> saved(
        static_cast<PropertyRec *>(calloc(n, sizeof(PropertyRec))), free);
    if (!props || !saved)
        return BadAlloc;

    for (unsigned i = 0; i < n; i++) {
        const Atom atom = atomAt(i);
        if (!ValidAtom(atom)) {
            client->errorValue = atom;
            return BadAtom;
        }
        for (unsigned j = i + 1; j < n; j++)
            if (atomAt(j) == atom)
                return BadMatch;
        rc = dixLookupProperty(&props.get()[i], pWin, atom, client, ACCESS_READ | ACCESS_WRITE);
        if (rc != Success)
            return rc;
        saved.get()[i] = *props.get()[i];
    }

    const int positions = stuff->nPositions;
    const unsigned delta = (unsigned)(((positions % (int)n) + (int)n) % (int)n);
    if (delta == 0)
        return Success;
    for (unsigned i = 0; i < n; i++) {
        deliverPropertyNotify(pWin, PropertyNewValue, atomAt(i));
        PropertyPtr dest = props.get()[(i + delta) % n];
        const PropertyRec &from = saved.get()[i];
        dest->type = from.type;
        dest->format = from.format;
        dest->size = from.size;
        dest->data = from.data;
    }
    return Success;
}
