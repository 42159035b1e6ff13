// The SELinux object manager's shared records: the labels kept in every
// object's XSELINUX private slots, the label caches, the class map, the
// policy library calls it makes (one table, so that a test build can put a
// stand-in policy behind them) and the entry points of its four files.
#pragma once

#include <sys/types.h>

#include <selinux/avc.h>
#include <selinux/label.h>
#include <selinux/selinux.h>

#include "dixstruct.h"
#include "privates.h"
#include "resource.h"
#include "xace.h"

// The label of an acting party (a client or an input device), in its
// subject slot. Zeroed with its object; "unset" SIDs are null.
typedef struct {
    security_id_t sid;
    security_id_t dev_create_sid;  // for devices the party creates
    security_id_t win_create_sid;  // for drawables
    security_id_t sel_create_sid;  // data label of selections it sets
    security_id_t prp_create_sid;  // data label of properties it writes
    security_id_t sel_use_sid;     // under which it sees polyinstantiated selections
    security_id_t prp_use_sid;     // ... and properties
    struct avc_entry_ref aeref;    // the AVC's cache reference for its checks
    char command[64];              // command name for audit lines, NUL-terminated
    int privileged;                // the server client: never checked
} SELinuxSubjectRec;

// The label of an object (object slot) or of a property's or selection's
// contents (data slot).
typedef struct {
    security_id_t sid;
    int poly;  // polyinstantiated: one instance per SID
} SELinuxObjectRec;

// What an audit line tells about a refused access; fields left null or 0
// are not printed.
typedef struct {
    ClientPtr client;
    DeviceIntPtr dev;
    const char *command;
    XID id;
    RESTYPE restype;
    int event;  // event code, 0: none
    Atom property;
    Atom selection;
    const char *extension;
} SELinuxAuditRec;

// One item of a ListProperties or ListSelections reply; the sizes are in
// 4-byte words, the NUL included.
typedef struct {
    char *octx;
    char *dctx;
    CARD32 octx_len;
    CARD32 dctx_len;
    CARD32 id;
} SELinuxListItemRec;

// Object classes, numbered from 1 in the order of the class map.
enum SELinuxClass : security_class_t {
    SECCLASS_X_DRAWABLE = 1,
    SECCLASS_X_SCREEN,
    SECCLASS_X_GC,
    SECCLASS_X_FONT,
    SECCLASS_X_COLORMAP,
    SECCLASS_X_PROPERTY,
    SECCLASS_X_SELECTION,
    SECCLASS_X_CURSOR,
    SECCLASS_X_CLIENT,
    SECCLASS_X_POINTER,
    SECCLASS_X_KEYBOARD,
    SECCLASS_X_SERVER,
    SECCLASS_X_EXTENSION,
    SECCLASS_X_EVENT,
    SECCLASS_X_FAKEEVENT,
    SECCLASS_X_RESOURCE,
};
constexpr int kSELinuxClassCount = 16;

// The class map handed to the policy library: kSELinuxClassCount classes
// and a terminating row; permission i is the one access-mode bit i asks for
// (an empty name: the bit has no meaning in that class).
extern struct security_class_mapping selinuxClassMap[kSELinuxClassCount + 1];
// The permission name that bit asks for in class (1-based), or null.
const char *SELinuxPermissionName(security_class_t cls, int bit);

// The policy library and the audit log as this layer calls them. The
// default table calls libselinux and libaudit directly.
typedef struct {
    int (*is_selinux_enabled)(void);
    int (*security_get_boolean_active)(const char *name);
    struct selabel_handle *(*selabel_open)(unsigned backend, const struct selinux_opt *opts,
                                           unsigned nopts);
    int (*selabel_lookup_raw)(struct selabel_handle *h, char **con, const char *key, int type);
    void (*selabel_close)(struct selabel_handle *h);
    void (*selinux_set_callback)(int type, union selinux_callback cb);
    int (*selinux_set_mapping)(struct security_class_mapping *map);
    int (*avc_open)(struct selinux_opt *opts, unsigned nopts);
    void (*avc_destroy)(void);
    int (*avc_has_perm)(security_id_t ssid, security_id_t tsid, security_class_t tclass,
                        access_vector_t requested, struct avc_entry_ref *aeref, void *auditdata);
    int (*avc_compute_create)(security_id_t ssid, security_id_t tsid, security_class_t tclass,
                              security_id_t *newsid);
    int (*avc_compute_member)(security_id_t ssid, security_id_t tsid, security_class_t tclass,
                              security_id_t *newsid);
    int (*avc_context_to_sid_raw)(const char *ctx, security_id_t *sid);
    int (*avc_sid_to_context_raw)(security_id_t sid, char **ctx);
    int (*security_get_initial_context_raw)(const char *name, char **con);
    int (*security_check_context_raw)(const char *con);
    int (*getcon_raw)(char **con);
    int (*getpeercon_raw)(int fd, char **con);
    void (*freecon)(char *con);
    int (*avc_netlink_acquire_fd)(void);
    void (*avc_netlink_release_fd)(void);
    int (*avc_netlink_check_nb)(void);
    int (*audit_open)(void);
    void (*audit_close)(int fd);
    int (*audit_log_user_avc_message)(int audit_fd, int type, const char *message,
                                      const char *hostname, const char *addr, const char *tty,
                                      uid_t uid);
} SELinuxFlaskOps;

extern const SELinuxFlaskOps *selinuxFlask;
extern const SELinuxFlaskOps selinuxLibraryFlask;

#ifdef TARN_SELINUX_SEAM
// Test builds only: a stand-in policy read from the file that the
// environment variable TARN_SELINUX_SEAM names; null without it.
const SELinuxFlaskOps *SELinuxSeamFlask(void);
#endif

// ---- state of one generation (xselinux.cpp) --------------------------------

extern DevPrivateKeyRec subjectKeyRec;
extern DevPrivateKeyRec objectKeyRec;
extern DevPrivateKeyRec dataKeyRec;
#define subjectKey (&subjectKeyRec)
#define objectKey  (&objectKeyRec)
#define dataKey    (&dataKeyRec)

extern security_id_t unlabeled_sid;
extern struct selabel_handle *label_hnd;
extern Atom atom_ctx;
extern Atom atom_client_ctx;
// 0 default (the host's mode), 1 disabled, 2 permissive, 3 enforcing.
extern int selinuxEnforcingState;

inline SELinuxSubjectRec *SELinuxSubject(PrivatePtr *privates)
{
    return static_cast<SELinuxSubjectRec *>(dixLookupPrivate(privates, subjectKey));
}
inline SELinuxObjectRec *SELinuxObject(PrivatePtr *privates)
{
    return static_cast<SELinuxObjectRec *>(dixLookupPrivate(privates, objectKey));
}
inline SELinuxObjectRec *SELinuxData(PrivatePtr *privates)
{
    return static_cast<SELinuxObjectRec *>(dixLookupPrivate(privates, dataKey));
}

void SELinuxExtensionInit(void);
void SELinuxFlaskInit(void);
void SELinuxFlaskReset(void);
// FALSE after SELinuxFlaskInit when the library refused the class map: the
// layer stays off for the generation.
extern Bool selinuxFlaskRunning;

// ---- labels (xselinux_label.cpp) ------------------------------------------

void SELinuxLabelInit(void);
void SELinuxLabelReset(void);
int SELinuxAtomToSID(Atom atom, int prop, SELinuxObjectRec **obj_rtn);
int SELinuxPropertyToSID(Atom property, SELinuxSubjectRec *subj, security_id_t *sid_rtn,
                         int *poly_rtn);
int SELinuxSelectionToSID(Atom selection, SELinuxSubjectRec *subj, security_id_t *sid_rtn,
                          int *poly_rtn);
int SELinuxEventToSID(unsigned type, security_id_t sid_of_window, SELinuxObjectRec *sid_return);
int SELinuxExtensionToSID(const char *name, security_id_t *sid_rtn);
security_class_t SELinuxTypeToClass(RESTYPE type);
char *SELinuxDefaultClientLabel(void);

// ---- hooks (xselinux_hooks.cpp) -------------------------------------------

// The callbacks SELinuxFlaskInit adds and SELinuxFlaskReset removes.
void SELinuxClientState(CallbackListPtr *, void *, void *calldata);
void SELinuxResourceState(CallbackListPtr *, void *, void *calldata);
void SELinuxExtension(CallbackListPtr *, void *, void *calldata);
void SELinuxResource(CallbackListPtr *, void *, void *calldata);
void SELinuxDevice(CallbackListPtr *, void *, void *calldata);
void SELinuxProperty(CallbackListPtr *, void *, void *calldata);
void SELinuxSend(CallbackListPtr *, void *, void *calldata);
void SELinuxReceive(CallbackListPtr *, void *, void *calldata);
void SELinuxClient(CallbackListPtr *, void *, void *calldata);
void SELinuxServer(CallbackListPtr *, void *, void *calldata);
void SELinuxSelection(CallbackListPtr *, void *, void *calldata);
void SELinuxScreen(CallbackListPtr *, void *is_saver, void *calldata);

// ---- requests (xselinux_ext.cpp) ------------------------------------------

int ProcSELinuxDispatch(ClientPtr client);
int SProcSELinuxDispatch(ClientPtr client);
