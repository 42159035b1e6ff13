// SELinux labels looked up in the policy's X-contexts store: atoms as
// property and selection names, event types, extensions, the remote-client
// context and resource types as object classes, with a cache of each that
// lives for one generation.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "atom.h"
#include "dix.h"
#include "os.h"
#include "registry.h"
#include "xselinuxint.h"

struct selabel_handle *label_hnd = nullptr;

namespace {

// A growable array indexed by a small integer; new slots are zeroed.
struct SELinuxArrayRec {
    unsigned size = 0;
    void **array = nullptr;
};

// The labels of one atom as a property name and as a selection name.
struct SELinuxAtomRec {
    SELinuxObjectRec prp;
    SELinuxObjectRec sel;
};

SELinuxArrayRec arr_atoms;
SELinuxArrayRec arr_events;
SELinuxArrayRec arr_types;

void *SELinuxArrayGet(const SELinuxArrayRec *rec, unsigned key)
{
    return key < rec->size ? rec->array[key] : nullptr;
}

Bool SELinuxArraySet(SELinuxArrayRec *rec, unsigned key, void *val)
{
    if (key >= rec->size) {
        if (key == UINT32_MAX)
            return FALSE;
        auto *grown = static_cast<void **>(reallocarray(rec->array, key + 1, sizeof(void *)));
        if (!grown)
            return FALSE;
        memset(grown + rec->size, 0, (size_t)(key + 1 - rec->size) * sizeof(void *));
        rec->array = grown;
        rec->size = key + 1;
    }
    rec->array[key] = val;
    return TRUE;
}

void SELinuxArrayFree(SELinuxArrayRec *rec, bool free_elements)
{
    if (free_elements)
        for (unsigned i = 0; i < rec->size; i++)
            free(rec->array[i]);
    free(rec->array);
    rec->array = nullptr;
    rec->size = 0;
}

// Looks key up as kind; the context is the caller's to free.
int lookupLabel(char **ctx, const char *key, int kind)
{
    if (!key) {
        errno = EINVAL;
        return -1;
    }
    return selinuxFlask->selabel_lookup_raw(label_hnd, ctx, key, kind);
}

}  // namespace

void SELinuxLabelInit(void)
{
    struct selinux_opt selabel_option = {SELABEL_OPT_VALIDATE, (char *)1};
    label_hnd = selinuxFlask->selabel_open(SELABEL_CTX_X, &selabel_option, 1);
    if (!label_hnd)
        FatalError("SELinux: Failed to open x_contexts mapping in policy\n");
}

void SELinuxLabelReset(void)
{
    if (label_hnd)
        selinuxFlask->selabel_close(label_hnd);
    label_hnd = nullptr;
    SELinuxArrayFree(&arr_types, false);
    SELinuxArrayFree(&arr_events, false);
    SELinuxArrayFree(&arr_atoms, true);
}

int SELinuxAtomToSID(Atom atom, int prop, SELinuxObjectRec **obj_rtn)
{
    // An atom without a name has no label, and no slot in the cache (which
    // is indexed by atom).
    if (!ValidAtom(atom)) {
        ErrorF("SELinux: a property label lookup failed!\n");
        return BadValue;
    }
    auto *rec = static_cast<SELinuxAtomRec *>(SELinuxArrayGet(&arr_atoms, atom));
    if (!rec) {
        rec = static_cast<SELinuxAtomRec *>(calloc(1, sizeof(SELinuxAtomRec)));
        if (!rec || !SELinuxArraySet(&arr_atoms, atom, rec)) {
            free(rec);
            return BadAlloc;
        }
    }

    SELinuxObjectRec *obj = prop ? &rec->prp : &rec->sel;
    if (!obj->sid) {
        const char *name = NameForAtom(atom);
        char *ctx = nullptr;
        errno = 0;
        if (lookupLabel(&ctx, name, prop ? SELABEL_X_PROP : SELABEL_X_SELN) == 0) {
            obj->poly = 0;
        } else if (errno != ENOENT ||
                   lookupLabel(&ctx, name, prop ? SELABEL_X_POLYPROP : SELABEL_X_POLYSELN) < 0) {
            ErrorF("SELinux: a property label lookup failed!\n");
            return BadValue;
        } else {
            obj->poly = 1;
        }
        int rc = selinuxFlask->avc_context_to_sid_raw(ctx, &obj->sid);
        selinuxFlask->freecon(ctx);
        if (rc < 0) {
            obj->sid = nullptr;
            ErrorF("SELinux: a context_to_SID_raw call failed!\n");
            return BadAlloc;
        }
    }
    *obj_rtn = obj;
    return Success;
}

int SELinuxSelectionToSID(Atom selection, SELinuxSubjectRec *subj, security_id_t *sid_rtn,
                          int *poly_rtn)
{
    SELinuxObjectRec *obj;
    int rc = SELinuxAtomToSID(selection, FALSE, &obj);
    if (rc != Success)
        return rc;

    security_id_t tsid = obj->sid;
    if (subj->sel_use_sid) {
        tsid = subj->sel_use_sid;
    } else if (obj->poly && selinuxFlask->avc_compute_member(subj->sid, obj->sid,
                                                             SECCLASS_X_SELECTION, &tsid) < 0) {
        ErrorF("SELinux: a compute_member call failed!\n");
        return BadValue;
    }
    *sid_rtn = tsid;
    if (poly_rtn)
        *poly_rtn = obj->poly;
    return Success;
}

int SELinuxPropertyToSID(Atom property, SELinuxSubjectRec *subj, security_id_t *sid_rtn,
                         int *poly_rtn)
{
    SELinuxObjectRec *obj;
    int rc = SELinuxAtomToSID(property, TRUE, &obj);
    if (rc != Success)
        return rc;

    security_id_t tsid;
    if (subj->prp_use_sid) {
        tsid = subj->prp_use_sid;
    } else {
        if (selinuxFlask->avc_compute_create(subj->sid, obj->sid, SECCLASS_X_PROPERTY, &tsid) < 0) {
            ErrorF("SELinux: a compute_create call failed!\n");
            return BadValue;
        }
        security_id_t member;
        if (obj->poly) {
            if (selinuxFlask->avc_compute_member(subj->sid, tsid, SECCLASS_X_PROPERTY, &member) <
                0) {
                ErrorF("SELinux: a compute_member call failed!\n");
                return BadValue;
            }
            tsid = member;
        }
    }
    *sid_rtn = tsid;
    if (poly_rtn)
        *poly_rtn = obj->poly;
    return Success;
}

int SELinuxEventToSID(unsigned type, security_id_t sid_of_window, SELinuxObjectRec *sid_return)
{
    type &= 127;
    auto sid = static_cast<security_id_t>(SELinuxArrayGet(&arr_events, type));
    if (!sid) {
        char *ctx = nullptr;
        if (lookupLabel(&ctx, LookupEventName((int)type), SELABEL_X_EVENT) < 0) {
            ErrorF("SELinux: an event label lookup failed!\n");
            return BadValue;
        }
        int rc = selinuxFlask->avc_context_to_sid_raw(ctx, &sid);
        selinuxFlask->freecon(ctx);
        if (rc < 0) {
            ErrorF("SELinux: a context_to_SID_raw call failed!\n");
            return BadAlloc;
        }
        if (!SELinuxArraySet(&arr_events, type, sid))
            return BadAlloc;
    }
    if (selinuxFlask->avc_compute_create(sid_of_window, sid, SECCLASS_X_EVENT, &sid_return->sid) <
        0) {
        ErrorF("SELinux: a compute_create call failed!\n");
        return BadValue;
    }
    return Success;
}

int SELinuxExtensionToSID(const char *name, security_id_t *sid_rtn)
{
    char *ctx = nullptr;
    if (lookupLabel(&ctx, name, SELABEL_X_EXT) < 0) {
        ErrorF("SELinux: a property label lookup failed!\n");
        return BadValue;
    }
    int rc = selinuxFlask->avc_context_to_sid_raw(ctx, sid_rtn);
    selinuxFlask->freecon(ctx);
    if (rc < 0) {
        ErrorF("SELinux: a context_to_SID_raw call failed!\n");
        return BadAlloc;
    }
    return Success;
}

char *SELinuxDefaultClientLabel(void)
{
    char *ctx = nullptr;
    if (lookupLabel(&ctx, "remote", SELABEL_X_CLIENT) < 0)
        FatalError("SELinux: failed to look up remote-client context\n");
    return ctx;
}

security_class_t SELinuxTypeToClass(RESTYPE type)
{
    unsigned index = type & TypeMask;
    if (void *cached = SELinuxArrayGet(&arr_types, index))
        return (security_class_t)(uintptr_t)cached;

    security_class_t cls = SECCLASS_X_RESOURCE;
    if (type & RC_DRAWABLE) {
        cls = SECCLASS_X_DRAWABLE;
    } else if (type == RT_GC) {
        cls = SECCLASS_X_GC;
    } else if (type == RT_FONT) {
        cls = SECCLASS_X_FONT;
    } else if (type == RT_CURSOR) {
        cls = SECCLASS_X_CURSOR;
    } else if (type == RT_COLORMAP) {
        cls = SECCLASS_X_COLORMAP;
    } else {
        const char *name = LookupResourceName(type);
        if (!strcmp(name, "PICTURE"))
            cls = SECCLASS_X_DRAWABLE;
        else if (!strcmp(name, "GLYPHSET"))
            cls = SECCLASS_X_FONT;
    }
    // Only registered types are cached; a cache that cannot grow only costs
    // the next lookup.
    if (index <= (lastResourceType & TypeMask))
        SELinuxArraySet(&arr_types, index, (void *)(uintptr_t)cls);
    return cls;
}
