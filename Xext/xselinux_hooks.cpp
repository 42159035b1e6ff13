// SELinux access hooks: each finds the acting party's label and the
// object's, labels objects as they are created and asks the policy whether
// the access may go ahead; plus the labelling of new clients and the label
// properties of new windows.
#include <cerrno>
#include <cstring>

#include <X11/Xatom.h>

#include "dix.h"
#include "extnsionst.h"
#include "inputstr.h"
#include "os.h"
#include "property.h"
#include "propertyst.h"
#include "scrnintstr.h"
#include "selection.h"
#include "windowstr.h"
#include "xselinuxint.h"

namespace {

// Access modes that class x_resource counts as "read"; every other bit is
// "write".
constexpr Mask kResourceReadModes = ACCESS_READ | ACCESS_GET_ATTR | ACCESS_LIST_PROP |
                                    ACCESS_GET_PROP | ACCESS_GET_FOCUS | ACCESS_LIST | ACCESS_SHOW |
                                    ACCESS_BLEND | ACCESS_RECEIVE | ACCESS_USE | ACCESS_DEBUG;
static_assert(kResourceReadModes == 0x5818ad1);

SELinuxAuditRec AuditFor(ClientPtr client)
{
    SELinuxAuditRec a{};
    a.client = client;
    return a;
}

int SELinuxDoCheck(SELinuxSubjectRec *subj, SELinuxObjectRec *obj, security_class_t cls, Mask mode,
                   SELinuxAuditRec *auditdata)
{
    if (subj->privileged)
        return Success;
    auditdata->command = subj->command;
    errno = 0;
    if (selinuxFlask->avc_has_perm(subj->sid, obj->sid, cls, mode, &subj->aeref, auditdata) < 0) {
        // An access the core could not name is not refused.
        if (mode == 0)
            return Success;
        if (errno == EACCES)
            return BadAccess;
        ErrorF("SELinux: avc_has_perm: unexpected error %d\n", errno);
        return BadValue;
    }
    return Success;
}

// The object label of a resource of a type whose objects carry privates.
SELinuxObjectRec *ResourceObject(void *res, int offset)
{
    return SELinuxObject(reinterpret_cast<PrivatePtr *>(static_cast<char *>(res) + offset));
}

// The label of the client that owns id, for resources without privates.
SELinuxObjectRec *OwnerObject(XID id)
{
    static SELinuxObjectRec unlabeled;
    int index = CLIENT_ID(id);
    if (index < MAXCLIENTS && clients[index])
        return SELinuxObject(&clients[index]->devPrivates);
    unlabeled.sid = unlabeled_sid;
    unlabeled.poly = 0;
    return &unlabeled;
}

// The event checks of Send and Receive: the window first, then each event
// in order; the first refusal wins.
int CheckEvents(SELinuxSubjectRec *subj, WindowPtr pWin, xEvent *events, int count, Mask mode,
                SELinuxAuditRec *auditdata)
{
    SELinuxObjectRec *obj = SELinuxObject(&pWin->devPrivates);
    int rc = SELinuxDoCheck(subj, obj, SECCLASS_X_DRAWABLE, mode, auditdata);
    if (rc != Success)
        return rc;
    for (int i = 0; i < count; i++) {
        unsigned type = events[i].u.u.type;
        SELinuxObjectRec ev_sid{};
        rc = SELinuxEventToSID(type, obj->sid, &ev_sid);
        if (rc != Success)
            return rc;
        auditdata->event = (int)type;
        rc = SELinuxDoCheck(subj, &ev_sid, (type & 128) ? SECCLASS_X_FAKEEVENT : SECCLASS_X_EVENT,
                            mode, auditdata);
        if (rc != Success)
            return rc;
    }
    return Success;
}

// Stores ctx (without its NUL) as a STRING property of the window, as the
// server and without PropertyNotify.
void SetLabelProperty(WindowPtr pWin, Atom atom, security_id_t sid, const char *unlabeled)
{
    if (!sid)
        FatalError("%s", unlabeled);
    char *ctx = nullptr;
    if (selinuxFlask->avc_sid_to_context_raw(sid, &ctx) < 0)
        FatalError("SELinux: Failed to get security context!\n");
    int rc = dixChangeWindowProperty(serverClient, pWin, atom, XA_STRING, 8, PropModeReplace,
                                     strlen(ctx), ctx, FALSE);
    selinuxFlask->freecon(ctx);
    if (rc != Success)
        FatalError("SELinux: Failed to set label property on window!\n");
}

}  // namespace

void SELinuxClientState(CallbackListPtr *, void *, void *calldata)
{
    auto *pci = static_cast<NewClientInfoRec *>(calldata);
    ClientPtr client = pci->client;
    if (client->clientState != ClientStateInitial)
        return;

    SELinuxSubjectRec *subj = SELinuxSubject(&client->devPrivates);
    SELinuxObjectRec *obj = SELinuxObject(&client->devPrivates);

    char *ctx = nullptr;
    int fd = XaceGetConnectionNumber(client);
    if (fd < 0 || selinuxFlask->getpeercon_raw(fd, &ctx) < 0)
        ctx = SELinuxDefaultClientLabel();

    if (XaceIsLocal(client)) {
        const char *cmdname = GetClientCmdName(client);
        char *determined = nullptr;
        if (!cmdname) {
            pid_t pid = DetermineClientPid(client);
            if (pid != -1) {
                const char *name = nullptr;
                DetermineClientCmd(pid, &name, nullptr);
                determined = const_cast<char *>(name);
                cmdname = name;
            }
        }
        if (cmdname) {
            strncpy(subj->command, cmdname, sizeof(subj->command) - 1);
            subj->command[sizeof(subj->command) - 1] = '\0';
        }
        free(determined);
    }

    if (selinuxFlask->avc_context_to_sid_raw(ctx, &subj->sid) < 0)
        FatalError("SELinux: client %d: context_to_sid_raw(%s) failed\n", client->index, ctx);
    obj->sid = subj->sid;
    selinuxFlask->freecon(ctx);
}

void SELinuxResourceState(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<ResourceStateInfoRec *>(calldata);
    if (rec->type != RT_WINDOW || rec->state != ResourceStateAdding)
        return;
    auto *pWin = static_cast<WindowPtr>(rec->value);
    int index = CLIENT_ID(rec->id);
    ClientPtr owner = index < MAXCLIENTS ? clients[index] : nullptr;
    SELinuxSubjectRec *subj = owner ? SELinuxSubject(&owner->devPrivates) : nullptr;
    SetLabelProperty(pWin, atom_client_ctx, subj ? subj->sid : nullptr,
                     "SELinux: Unexpected unlabeled client found\n");
    SetLabelProperty(pWin, atom_ctx, SELinuxObject(&pWin->devPrivates)->sid,
                     "SELinux: Unexpected unlabeled window found\n");
}

void SELinuxExtension(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceExtAccessRec *>(calldata);
    SELinuxSubjectRec *subj = SELinuxSubject(&rec->client->devPrivates);
    SELinuxSubjectRec *serv = SELinuxSubject(&serverClient->devPrivates);
    SELinuxObjectRec *obj = SELinuxObject(&rec->ext->devPrivates);

    // An extension is labelled once, at its first check.
    if (!obj->sid) {
        security_id_t sid;
        int rc = SELinuxExtensionToSID(rec->ext->name, &sid);
        if (rc != Success) {
            rec->status = rc;
            return;
        }
        if (selinuxFlask->avc_compute_create(serv->sid, sid, SECCLASS_X_EXTENSION, &obj->sid) < 0) {
            ErrorF("SELinux: a SID transition call failed!\n");
            obj->sid = nullptr;
            rec->status = BadValue;
            return;
        }
    }

    SELinuxAuditRec auditdata = AuditFor(rec->client);
    auditdata.extension = rec->ext->name;
    int rc = SELinuxDoCheck(subj, obj, SECCLASS_X_EXTENSION, rec->access_mode, &auditdata);
    if (rc != Success)
        rec->status = rc;
}

void SELinuxResource(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceResourceAccessRec *>(calldata);
    if (!rec->client)
        return;
    SELinuxSubjectRec *subj = SELinuxSubject(&rec->client->devPrivates);
    Mask access_mode = rec->access_mode;

    int offset = dixLookupPrivateOffset(rec->rtype);
    SELinuxObjectRec *obj;
    security_class_t cls;
    if (offset < 0 || !rec->res) {
        obj = OwnerObject(rec->id);
        cls = SECCLASS_X_RESOURCE;
        offset = -1;
    } else {
        obj = ResourceObject(rec->res, offset);
        cls = SELinuxTypeToClass(rec->rtype);
    }

    if ((access_mode & ACCESS_CREATE) && offset >= 0) {
        if ((rec->rtype & RC_DRAWABLE) && subj->win_create_sid) {
            obj->sid = subj->win_create_sid;
        } else {
            security_id_t target = subj->sid;
            int poffset = rec->parent ? dixLookupPrivateOffset(rec->ptype) : -1;
            if (poffset >= 0)
                target = ResourceObject(rec->parent, poffset)->sid;
            if (selinuxFlask->avc_compute_create(subj->sid, target, cls, &obj->sid) < 0) {
                ErrorF("SELinux: a compute_create call failed!\n");
                rec->status = BadValue;
                return;
            }
        }
    }

    if (cls == SECCLASS_X_RESOURCE)
        access_mode = ((access_mode & kResourceReadModes) ? ACCESS_READ : 0) |
                      ((access_mode & ~kResourceReadModes) ? ACCESS_WRITE : 0);

    SELinuxAuditRec auditdata = AuditFor(rec->client);
    auditdata.id = rec->id;
    auditdata.restype = rec->rtype;
    int rc = SELinuxDoCheck(subj, obj, cls, access_mode, &auditdata);
    if (rc != Success)
        rec->status = rc;

    // A window whose owner may not blend gets its background painted.
    if ((rec->access_mode & ACCESS_CREATE) && rec->rtype == RT_WINDOW && rec->res) {
        rc = SELinuxDoCheck(subj, obj, cls, ACCESS_BLEND, &auditdata);
        if (rc != Success)
            static_cast<WindowPtr>(rec->res)->forcedBG = TRUE;
    }
}

void SELinuxDevice(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceDeviceAccessRec *>(calldata);
    SELinuxSubjectRec *subj = SELinuxSubject(&rec->client->devPrivates);
    // The records that stand for all devices and all master devices have
    // no private area: they are the server's.
    bool labelled = rec->dev->devPrivates != nullptr;
    SELinuxObjectRec *obj =
        SELinuxObject(labelled ? &rec->dev->devPrivates : &serverClient->devPrivates);

    if ((rec->access_mode & ACCESS_CREATE) && labelled) {
        SELinuxSubjectRec *dsubj = SELinuxSubject(&rec->dev->devPrivates);
        security_id_t sid = subj->dev_create_sid ? subj->dev_create_sid : subj->sid;
        dsubj->sid = sid;
        obj->sid = sid;
    }

    SELinuxAuditRec auditdata = AuditFor(rec->client);
    auditdata.dev = rec->dev;
    int rc = SELinuxDoCheck(subj, obj,
                            IsPointerDevice(rec->dev) ? SECCLASS_X_POINTER : SECCLASS_X_KEYBOARD,
                            rec->access_mode, &auditdata);
    if (rc != Success)
        rec->status = rc;
}

void SELinuxProperty(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XacePropertyAccessRec *>(calldata);
    if (rec->access_mode & ACCESS_POST)
        return;
    SELinuxSubjectRec *subj = SELinuxSubject(&rec->client->devPrivates);
    PropertyPtr pProp = *rec->ppProp;
    Atom name = pProp->propertyName;
    SELinuxObjectRec *obj = SELinuxObject(&pProp->devPrivates);

    if (rec->access_mode & ACCESS_CREATE) {
        int rc = SELinuxPropertyToSID(name, subj, &obj->sid, &obj->poly);
        if (rc != Success) {
            rec->status = rc;
            return;
        }
    } else if (obj->poly) {
        // The client's own instance of a polyinstantiated name.
        security_id_t tsid;
        int rc = SELinuxPropertyToSID(name, subj, &tsid, nullptr);
        if (rc != Success) {
            rec->status = rc;
            return;
        }
        for (; pProp; pProp = pProp->next) {
            obj = SELinuxObject(&pProp->devPrivates);
            if (pProp->propertyName == name && obj->sid == tsid)
                break;
        }
        if (!pProp) {
            rec->status = BadMatch;
            return;
        }
        *rec->ppProp = pProp;
    }

    SELinuxAuditRec auditdata = AuditFor(rec->client);
    auditdata.property = name;
    int rc = SELinuxDoCheck(subj, obj, SECCLASS_X_PROPERTY, rec->access_mode, &auditdata);
    if (rc != Success)
        rec->status = rc;

    // The contents' label is advisory: it follows every write.
    if (rec->access_mode & ACCESS_WRITE) {
        SELinuxObjectRec *data = SELinuxData(&pProp->devPrivates);
        data->sid = subj->prp_create_sid ? subj->prp_create_sid : obj->sid;
    }
}

void SELinuxSend(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceSendAccessRec *>(calldata);
    SELinuxSubjectRec *subj;
    if (rec->dev && rec->dev->devPrivates)
        subj = SELinuxSubject(&rec->dev->devPrivates);
    else if (rec->dev)
        subj = SELinuxSubject(&serverClient->devPrivates);
    else if (rec->client)
        subj = SELinuxSubject(&rec->client->devPrivates);
    else
        return;
    SELinuxAuditRec auditdata = AuditFor(rec->client);
    auditdata.dev = rec->dev;
    int rc = CheckEvents(subj, rec->pWin, rec->events, rec->count, ACCESS_SEND, &auditdata);
    if (rc != Success)
        rec->status = rc;
}

void SELinuxReceive(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceReceiveAccessRec *>(calldata);
    SELinuxSubjectRec *subj = SELinuxSubject(&rec->client->devPrivates);
    SELinuxAuditRec auditdata = AuditFor(rec->client);
    int rc = CheckEvents(subj, rec->pWin, rec->events, rec->count, ACCESS_RECEIVE, &auditdata);
    if (rc != Success)
        rec->status = rc;
}

void SELinuxClient(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceClientAccessRec *>(calldata);
    SELinuxSubjectRec *subj = SELinuxSubject(&rec->client->devPrivates);
    SELinuxObjectRec *obj = SELinuxObject(&rec->target->devPrivates);
    SELinuxAuditRec auditdata = AuditFor(rec->client);
    int rc = SELinuxDoCheck(subj, obj, SECCLASS_X_CLIENT, rec->access_mode, &auditdata);
    if (rc != Success)
        rec->status = rc;
}

void SELinuxServer(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceServerAccessRec *>(calldata);
    SELinuxSubjectRec *subj = SELinuxSubject(&rec->client->devPrivates);
    SELinuxObjectRec *obj = SELinuxObject(&serverClient->devPrivates);
    SELinuxAuditRec auditdata = AuditFor(rec->client);
    int rc = SELinuxDoCheck(subj, obj, SECCLASS_X_SERVER, rec->access_mode, &auditdata);
    if (rc != Success)
        rec->status = rc;
}

void SELinuxSelection(CallbackListPtr *, void *, void *calldata)
{
    auto *rec = static_cast<XaceSelectionAccessRec *>(calldata);
    SELinuxSubjectRec *subj = SELinuxSubject(&rec->client->devPrivates);
    Selection *pSel = *rec->ppSel;
    Atom name = pSel->selection;
    Mask access_mode = rec->access_mode;
    SELinuxAuditRec auditdata = AuditFor(rec->client);
    auditdata.selection = name;

    // A record made only for the check (a name never owned) has no labels:
    // it is checked as this client's selection of that name would be.
    if (!pSel->devPrivates) {
        SELinuxObjectRec transient{};
        int rc = SELinuxSelectionToSID(name, subj, &transient.sid, &transient.poly);
        if (rc == Success)
            rc = SELinuxDoCheck(subj, &transient, SECCLASS_X_SELECTION, access_mode, &auditdata);
        if (rc != Success)
            rec->status = rc;
        return;
    }
    SELinuxObjectRec *obj = SELinuxObject(&pSel->devPrivates);

    if (access_mode & ACCESS_CREATE) {
        if (SELinuxSelectionToSID(name, subj, &obj->sid, &obj->poly) != Success)
            obj->sid = unlabeled_sid;
        access_mode = ACCESS_SET_ATTR;
    } else if (obj->poly) {
        security_id_t tsid;
        int rc = SELinuxSelectionToSID(name, subj, &tsid, nullptr);
        if (rc != Success) {
            rec->status = rc;
            return;
        }
        for (; pSel; pSel = pSel->next) {
            obj = SELinuxObject(&pSel->devPrivates);
            if (pSel->selection == name && obj->sid == tsid)
                break;
        }
        if (!pSel) {
            rec->status = BadMatch;
            return;
        }
        *rec->ppSel = pSel;
    }

    int rc = SELinuxDoCheck(subj, obj, SECCLASS_X_SELECTION, access_mode, &auditdata);
    if (rc != Success)
        rec->status = rc;

    if (access_mode & ACCESS_SET_ATTR) {
        SELinuxObjectRec *data = SELinuxData(&pSel->devPrivates);
        data->sid = subj->sel_create_sid ? subj->sel_create_sid : obj->sid;
    }
}

void SELinuxScreen(CallbackListPtr *, void *is_saver, void *calldata)
{
    auto *rec = static_cast<XaceScreenAccessRec *>(calldata);
    SELinuxSubjectRec *subj = SELinuxSubject(&rec->client->devPrivates);
    SELinuxObjectRec *obj = SELinuxObject(&rec->screen->devPrivates);
    Mask access_mode = rec->access_mode;

    if (access_mode & ACCESS_CREATE) {
        if (selinuxFlask->avc_compute_create(subj->sid, subj->sid, SECCLASS_X_SCREEN, &obj->sid) <
            0) {
            ErrorF("SELinux: a compute_create call failed!\n");
            rec->status = BadValue;
            return;
        }
    }
    // The saver's permissions sit two bits above the screen's.
    if (is_saver)
        access_mode <<= 2;

    SELinuxAuditRec auditdata = AuditFor(rec->client);
    int rc = SELinuxDoCheck(subj, obj, SECCLASS_X_SCREEN, access_mode, &auditdata);
    if (rc != Success)
        rec->status = rc;
}
