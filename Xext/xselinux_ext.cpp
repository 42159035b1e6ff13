// SELinux extension requests: the security contexts of devices, drawables,
// properties, selections and clients, the contexts a client's new objects
// get or under which it sees polyinstantiated names, and the lists of
// properties and selections with both of their contexts.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <X11/Xproto.h>

#include "byteorder.h"
#include "dix.h"
#include "dixrequest.h"
#include "input.h"
#include "inputstr.h"
#include "pixmapstr.h"
#include "property.h"
#include "propertyst.h"
#include "selection.h"
#include "windowstr.h"
#include "xselinux.h"
#include "xselinuxint.h"

namespace {

using SubjectSlot = security_id_t SELinuxSubjectRec::*;
using LabelOf = SELinuxObjectRec *(*)(PrivatePtr *);

// A SID's context; a SID never set has none.
int SidToContext(security_id_t sid, char **ctx)
{
    *ctx = nullptr;
    if (!sid)
        return -1;
    return selinuxFlask->avc_sid_to_context_raw(sid, ctx);
}

// The context bytes of a request as a string; a NUL inside them ends it.
char *CopyContext(const void *bytes, CARD32 len)
{
    auto *ctx = static_cast<char *>(malloc((size_t)len + 1));
    if (!ctx)
        return nullptr;
    memcpy(ctx, bytes, len);
    ctx[len] = '\0';
    return ctx;
}

// A valid context's SID; null when the policy refuses it.
security_id_t ContextToSid(const char *ctx)
{
    security_id_t sid = nullptr;
    if (selinuxFlask->security_check_context_raw(ctx) < 0 ||
        selinuxFlask->avc_context_to_sid_raw(ctx, &sid) < 0)
        return nullptr;
    return sid;
}

// A request whose context follows a fixed part of `fixed` bytes fills the
// request exactly.
bool ContextFillsRequest(ClientPtr client, size_t fixed, CARD32 context_len)
{
    return (uint64_t)client->req_len == ((uint64_t)fixed + context_len + 3) / 4;
}

int SELinuxSendContextReply(ClientPtr client, security_id_t sid)
{
    char *ctx = nullptr;
    CARD32 len = 0;
    if (sid) {
        if (SidToContext(sid, &ctx) < 0)
            return BadValue;
        len = (CARD32)strlen(ctx) + 1;
    }
    SELinuxGetContextReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    rep.length = SwapIf32(client->swapped, bytes_to_int32(len));
    rep.context_len = SwapIf32(client->swapped, len);
    WriteToClient(client, sizeof(rep), &rep);
    if (len)
        WriteToClient(client, (int)len, ctx);
    selinuxFlask->freecon(ctx);
    return Success;
}

int ProcSELinuxQueryVersion(ClientPtr client)
{
    SELinuxQueryVersionReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    rep.length = 0;
    rep.server_major = SwapIf16(client->swapped, SELINUX_MAJOR_VERSION);
    rep.server_minor = SwapIf16(client->swapped, SELINUX_MINOR_VERSION);
    WriteToClient(client, sizeof(rep), &rep);
    return Success;
}

// Every Set...CreateContext and Set...UseContext: the slot is the
// requesting client's own, cleared first; an empty context leaves it so.
int ProcSELinuxSetCreateContext(ClientPtr client, SubjectSlot slot)
{
    auto *stuff = RequestAtLeastSize<SELinuxSetCreateContextReq>(client);
    if (!stuff || !ContextFillsRequest(client, sizeof(*stuff), stuff->context_len))
        return BadLength;

    char *ctx = nullptr;
    if (stuff->context_len > 0) {
        ctx = CopyContext(stuff + 1, stuff->context_len);
        if (!ctx)
            return BadAlloc;
    }
    SELinuxSubjectRec *subj = SELinuxSubject(&client->devPrivates);
    subj->*slot = nullptr;
    int rc = Success;
    if (ctx) {
        security_id_t sid = ContextToSid(ctx);
        if (sid)
            subj->*slot = sid;
        else
            rc = BadValue;
    }
    free(ctx);
    return rc;
}

int ProcSELinuxGetCreateContext(ClientPtr client, SubjectSlot slot)
{
    if (!RequestSizeMatch<SELinuxGetCreateContextReq>(client))
        return BadLength;
    // The device create context is read from the server's record, which
    // nothing sets.
    ClientPtr owner = slot == &SELinuxSubjectRec::dev_create_sid ? serverClient : client;
    return SELinuxSendContextReply(client, SELinuxSubject(&owner->devPrivates)->*slot);
}

int ProcSELinuxSetDeviceContext(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<SELinuxSetContextReq>(client);
    if (!stuff || !ContextFillsRequest(client, sizeof(*stuff), stuff->context_len) ||
        stuff->context_len < 1)
        return BadLength;

    std::unique_ptr<char, decltype(&free)> ctx(CopyContext(stuff + 1, stuff->context_len), free);
    if (!ctx)
        return BadAlloc;
    DeviceIntPtr dev;
    if (int rc = dixLookupDevice(&dev, (int)stuff->id, client, ACCESS_MANAGE))
        return rc;
    security_id_t sid = ContextToSid(ctx.get());
    if (!sid)
        return BadValue;
    SELinuxSubject(&dev->devPrivates)->sid = sid;
    SELinuxObject(&dev->devPrivates)->sid = sid;
    return Success;
}

int ProcSELinuxGetDeviceContext(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<SELinuxGetContextReq>(client);
    if (!stuff)
        return BadLength;
    DeviceIntPtr dev;
    if (int rc = dixLookupDevice(&dev, (int)stuff->id, client, ACCESS_GET_ATTR))
        return rc;
    return SELinuxSendContextReply(client, SELinuxSubject(&dev->devPrivates)->sid);
}

int ProcSELinuxGetDrawableContext(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<SELinuxGetContextReq>(client);
    if (!stuff)
        return BadLength;
    DrawablePtr pDraw;
    if (int rc = dixLookupDrawable(&pDraw, stuff->id, client, M_ANY, ACCESS_GET_ATTR))
        return rc;
    PrivatePtr *privates = pDraw->type == DRAWABLE_PIXMAP
                               ? &reinterpret_cast<PixmapPtr>(pDraw)->devPrivates
                               : &reinterpret_cast<WindowPtr>(pDraw)->devPrivates;
    return SELinuxSendContextReply(client, SELinuxObject(privates)->sid);
}

int ProcSELinuxGetPropertyContext(ClientPtr client, LabelOf label)
{
    auto *stuff = RequestSizeMatch<SELinuxGetPropertyContextReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->window, client, ACCESS_GET_PROP))
        return rc;
    PropertyPtr pProp;
    if (int rc = dixLookupProperty(&pProp, pWin, stuff->property, client, ACCESS_GET_ATTR))
        return rc;
    return SELinuxSendContextReply(client, label(&pProp->devPrivates)->sid);
}

int ProcSELinuxGetSelectionContext(ClientPtr client, LabelOf label)
{
    auto *stuff = RequestSizeMatch<SELinuxGetContextReq>(client);
    if (!stuff)
        return BadLength;
    Selection *pSel;
    if (int rc = dixLookupSelection(&pSel, stuff->id, client, ACCESS_GET_ATTR))
        return rc;
    return SELinuxSendContextReply(client, label(&pSel->devPrivates)->sid);
}

int ProcSELinuxGetClientContext(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<SELinuxGetContextReq>(client);
    if (!stuff)
        return BadLength;
    ClientPtr target;
    if (int rc = dixLookupClient(&target, stuff->id, client, ACCESS_GET_ATTR))
        return rc;
    return SELinuxSendContextReply(client, SELinuxSubject(&target->devPrivates)->sid);
}

// The items of a list reply, freed with their strings.
struct ItemList {
    SELinuxListItemRec *items = nullptr;
    size_t count = 0;
    uint64_t size = 0;  // words of the reply's data
    ~ItemList()
    {
        for (size_t i = 0; i < count; i++) {
            selinuxFlask->freecon(items[i].octx);
            selinuxFlask->freecon(items[i].dctx);
        }
        free(items);
    }
};

int SELinuxPopulateItem(SELinuxListItemRec *item, PrivatePtr *privates, CARD32 id, uint64_t *size)
{
    if (SidToContext(SELinuxObject(privates)->sid, &item->octx) < 0 ||
        SidToContext(SELinuxData(privates)->sid, &item->dctx) < 0)
        return BadValue;
    item->id = id;
    item->octx_len = bytes_to_int32((CARD32)strlen(item->octx) + 1);
    item->dctx_len = bytes_to_int32((CARD32)strlen(item->dctx) + 1);
    *size += 3 + (uint64_t)item->octx_len + item->dctx_len;
    return Success;
}

int SELinuxSendItemsToClient(ClientPtr client, const ItemList &list)
{
    // The reply's data goes out in one write, whose byte count is an int.
    if (list.size > (uint64_t)INT_MAX / 4)
        return BadAlloc;
    std::unique_ptr<CARD32[], decltype(&free)> buf(nullptr, free);
    if (list.size) {
        buf.reset(static_cast<CARD32 *>(calloc(list.size, 4)));
        if (!buf)
            return BadAlloc;
    }
    size_t pos = 0;
    for (size_t i = 0; i < list.count; i++) {
        const SELinuxListItemRec &item = list.items[i];
        buf[pos] = SwapIf32(client->swapped, item.id);
        buf[pos + 1] = SwapIf32(client->swapped, item.octx_len * 4);
        buf[pos + 2] = SwapIf32(client->swapped, item.dctx_len * 4);
        pos += 3;
        memcpy(&buf[pos], item.octx, strlen(item.octx) + 1);
        pos += item.octx_len;
        memcpy(&buf[pos], item.dctx, strlen(item.dctx) + 1);
        pos += item.dctx_len;
    }
    SELinuxListItemsReply rep{};
    rep.type = X_Reply;
    rep.sequenceNumber = SwapIf16(client->swapped, (CARD16)client->sequence);
    rep.length = SwapIf32(client->swapped, (CARD32)list.size);
    rep.count = SwapIf32(client->swapped, (CARD32)list.count);
    WriteToClient(client, sizeof(rep), &rep);
    if (list.size)
        WriteToClient(client, (int)(list.size * 4), buf.get());
    return Success;
}

// The list reply of a chain of labelled objects (a window's properties, the
// selections), each under the name its field holds.
template <class T, class Name>
int SELinuxSendListOf(ClientPtr client, T *first, Name T::*name)
{
    size_t count = 0;
    for (T *p = first; p; p = p->next)
        count++;
    ItemList list;
    if (count) {
        list.items = static_cast<SELinuxListItemRec *>(calloc(count, sizeof(SELinuxListItemRec)));
        if (!list.items)
            return BadAlloc;
    }
    for (T *p = first; p; p = p->next) {
        int rc =
            SELinuxPopulateItem(&list.items[list.count++], &p->devPrivates, p->*name, &list.size);
        if (rc != Success)
            return rc;
    }
    return SELinuxSendItemsToClient(client, list);
}

int ProcSELinuxListProperties(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<SELinuxGetContextReq>(client);
    if (!stuff)
        return BadLength;
    WindowPtr pWin;
    if (int rc = dixLookupWindow(&pWin, stuff->id, client, ACCESS_LIST_PROP))
        return rc;

    PropertyPtr first = pWin->optional ? pWin->optional->userProps : nullptr;
    return SELinuxSendListOf(client, first, &PropertyRec::propertyName);
}

int ProcSELinuxListSelections(ClientPtr client)
{
    if (!RequestSizeMatch<SELinuxGetCreateContextReq>(client))
        return BadLength;
    return SELinuxSendListOf(client, CurrentSelections, &Selection::selection);
}

}  // namespace

int ProcSELinuxDispatch(ClientPtr client)
{
    using S = SELinuxSubjectRec;
    switch (client->minorOp) {
    case X_SELinuxQueryVersion:
        return ProcSELinuxQueryVersion(client);
    case X_SELinuxSetDeviceCreateContext:
        return ProcSELinuxSetCreateContext(client, &S::dev_create_sid);
    case X_SELinuxGetDeviceCreateContext:
        return ProcSELinuxGetCreateContext(client, &S::dev_create_sid);
    case X_SELinuxSetDeviceContext:
        return ProcSELinuxSetDeviceContext(client);
    case X_SELinuxGetDeviceContext:
        return ProcSELinuxGetDeviceContext(client);
    case X_SELinuxSetDrawableCreateContext:
        return ProcSELinuxSetCreateContext(client, &S::win_create_sid);
    case X_SELinuxGetDrawableCreateContext:
        return ProcSELinuxGetCreateContext(client, &S::win_create_sid);
    case X_SELinuxGetDrawableContext:
        return ProcSELinuxGetDrawableContext(client);
    case X_SELinuxSetPropertyCreateContext:
        return ProcSELinuxSetCreateContext(client, &S::prp_create_sid);
    case X_SELinuxGetPropertyCreateContext:
        return ProcSELinuxGetCreateContext(client, &S::prp_create_sid);
    case X_SELinuxSetPropertyUseContext:
        return ProcSELinuxSetCreateContext(client, &S::prp_use_sid);
    case X_SELinuxGetPropertyUseContext:
        return ProcSELinuxGetCreateContext(client, &S::prp_use_sid);
    case X_SELinuxGetPropertyContext:
        return ProcSELinuxGetPropertyContext(client, SELinuxObject);
    case X_SELinuxGetPropertyDataContext:
        return ProcSELinuxGetPropertyContext(client, SELinuxData);
    case X_SELinuxListProperties:
        return ProcSELinuxListProperties(client);
    case X_SELinuxSetSelectionCreateContext:
        return ProcSELinuxSetCreateContext(client, &S::sel_create_sid);
    case X_SELinuxGetSelectionCreateContext:
        return ProcSELinuxGetCreateContext(client, &S::sel_create_sid);
    case X_SELinuxSetSelectionUseContext:
        return ProcSELinuxSetCreateContext(client, &S::sel_use_sid);
    case X_SELinuxGetSelectionUseContext:
        return ProcSELinuxGetCreateContext(client, &S::sel_use_sid);
    case X_SELinuxGetSelectionContext:
        return ProcSELinuxGetSelectionContext(client, SELinuxObject);
    case X_SELinuxGetSelectionDataContext:
        return ProcSELinuxGetSelectionContext(client, SELinuxData);
    case X_SELinuxListSelections:
        return ProcSELinuxListSelections(client);
    case X_SELinuxGetClientContext:
        return ProcSELinuxGetClientContext(client);
    default:
        return BadRequest;
    }
}

// Swaps the length, checks it as the request's shape needs, swaps the
// fields and runs the native handler.
int SProcSELinuxDispatch(ClientPtr client)
{
    auto *req = static_cast<xReq *>(client->requestBuffer);
    req->length = ByteSwap16(req->length);
    switch (client->minorOp) {
    case X_SELinuxQueryVersion:
        break;
    case X_SELinuxSetDeviceCreateContext:
    case X_SELinuxSetDrawableCreateContext:
    case X_SELinuxSetPropertyCreateContext:
    case X_SELinuxSetPropertyUseContext:
    case X_SELinuxSetSelectionCreateContext:
    case X_SELinuxSetSelectionUseContext: {
        auto *stuff = RequestAtLeastSize<SELinuxSetCreateContextReq>(client);
        if (!stuff)
            return BadLength;
        stuff->context_len = ByteSwap32(stuff->context_len);
        break;
    }
    case X_SELinuxGetDeviceCreateContext:
    case X_SELinuxGetDrawableCreateContext:
    case X_SELinuxGetPropertyCreateContext:
    case X_SELinuxGetPropertyUseContext:
    case X_SELinuxGetSelectionCreateContext:
    case X_SELinuxGetSelectionUseContext:
    case X_SELinuxListSelections:
        if (!RequestSizeMatch<SELinuxGetCreateContextReq>(client))
            return BadLength;
        break;
    case X_SELinuxSetDeviceContext: {
        auto *stuff = RequestAtLeastSize<SELinuxSetContextReq>(client);
        if (!stuff)
            return BadLength;
        stuff->id = ByteSwap32(stuff->id);
        stuff->context_len = ByteSwap32(stuff->context_len);
        break;
    }
    case X_SELinuxGetDeviceContext:
    case X_SELinuxGetDrawableContext:
    case X_SELinuxListProperties:
    case X_SELinuxGetSelectionContext:
    case X_SELinuxGetSelectionDataContext:
    case X_SELinuxGetClientContext: {
        auto *stuff = RequestSizeMatch<SELinuxGetContextReq>(client);
        if (!stuff)
            return BadLength;
        stuff->id = ByteSwap32(stuff->id);
        break;
    }
    case X_SELinuxGetPropertyContext:
    case X_SELinuxGetPropertyDataContext: {
        auto *stuff = RequestSizeMatch<SELinuxGetPropertyContextReq>(client);
        if (!stuff)
            return BadLength;
        stuff->window = ByteSwap32(stuff->window);
        stuff->property = ByteSwap32(stuff->property);
        break;
    }
    default:
        return BadRequest;
    }
    return ProcSELinuxDispatch(client);
}
