// SELinux object manager: start-up and tear-down of one generation, the
// class map, the policy library's log and audit callbacks, and the policy
// notices read from the AVC's netlink descriptor after each wait.
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <libaudit.h>

#include "atom.h"
#include "dix.h"
#include "extension.h"
#include "extinit.h"
#include "extnsionst.h"
#include "inputstr.h"
#include "os.h"
#include "registry.h"
#include "scrnintstr.h"
#include "xselinux.h"
#include "xselinuxint.h"

// The two input-device classes share one list of permissions, as do the
// two event classes.
static constexpr security_class_mapping InputDeviceClass(const char *name)
{
    return {name,
            {"read",
             "write",
             "destroy",
             "create",
             "getattr",
             "setattr",
             "list_property",
             "get_property",
             "set_property",
             "getfocus",
             "setfocus",
             "",
             "add",
             "remove",
             "",
             "",
             "",
             "grab",
             "freeze",
             "force_cursor",
             "",
             "",
             "",
             "",
             "use",
             "manage",
             "",
             "bell",
             nullptr}};
}

static constexpr security_class_mapping EventClass(const char *name)
{
    return {name, {"", "", "", "", "", "", "", "", "", "",     "",        "",     "",
                   "", "", "", "", "", "", "", "", "", "send", "receive", nullptr}};
}

// Permission i of a class is what access-mode bit i asks for; "" marks a
// bit without meaning in the class.
struct security_class_mapping selinuxClassMap[kSELinuxClassCount + 1] = {
    {"x_drawable",
     {"read",
      "write",
      "destroy",
      "create",
      "getattr",
      "setattr",
      "list_property",
      "get_property",
      "set_property",
      "",
      "",
      "list_child",
      "add_child",
      "remove_child",
      "hide",
      "show",
      "blend",
      "override",
      "",
      "",
      "",
      "",
      "send",
      "receive",
      "",
      "manage",
      nullptr}},
    {"x_screen",
     {"", "", "", "", "getattr", "setattr", "saver_getattr", "saver_setattr", "", "", "", "", "",
      "", "hide_cursor", "show_cursor", "saver_hide", "saver_show", nullptr}},
    {"x_gc",
     {"", "", "destroy", "create", "getattr", "setattr", "", "", "", "", "", "",    "",
      "", "", "",        "",       "",        "",        "", "", "", "", "", "use", nullptr}},
    {"x_font", {"", "",          "destroy",      "create", "getattr", "", "", "", "", "", "",
                "", "add_glyph", "remove_glyph", "",       "",        "", "", "", "", "", "",
                "", "",          "use",          nullptr}},
    {"x_colormap",
     {"read",      "write", "destroy", "create", "getattr", "",          "",
      "",          "",      "",        "",       "",        "add_color", "remove_color",
      "",          "",      "",        "",       "",        "",          "install",
      "uninstall", "",      "",        "use",    nullptr}},
    {"x_property",
     {"read", "write", "destroy", "create", "getattr", "setattr", "", "", "", "", "", "", "", "",
      "", "", "write", nullptr}},
    {"x_selection", {"read", "", "", "setattr", "getattr", "setattr", nullptr}},
    {"x_cursor", {"read", "write", "destroy", "create", "getattr", "setattr", "",    "",     "",
                  "",     "",      "",        "",       "",        "",        "",    "",     "",
                  "",     "",      "",        "",       "",        "",        "use", nullptr}},
    {"x_client",
     {"", "", "destroy", "", "getattr", "setattr", "", "", "", "", "", "",       "",     "",
      "", "", "",        "", "",        "",        "", "", "", "", "", "manage", nullptr}},
    InputDeviceClass("x_pointer"),
    InputDeviceClass("x_keyboard"),
    {"x_server", {"record", "", "", "", "getattr", "setattr", "",      "",     "", "",
                  "",       "", "", "", "",        "",        "",      "grab", "", "",
                  "",       "", "", "", "",        "manage",  "debug", nullptr}},
    {"x_extension", {"", "", "", "", "query", "", "", "", "", "", "", "",    "",
                     "", "", "", "", "",      "", "", "", "", "", "", "use", nullptr}},
    EventClass("x_event"),
    EventClass("x_synthetic_event"),
    {"x_resource",
     {"read", "write", "read", "write", "read", "write", "read", "write", "read", "write",
      "read", "write", "read", "write", "read", "write", "read", "write", "read", "write",
      "read", "write", "read", "write", "read", "write", "read", "write", nullptr}},
    {nullptr, {nullptr}},
};

const char *SELinuxPermissionName(security_class_t cls, int bit)
{
    if (cls < 1 || cls > kSELinuxClassCount || bit < 0 || bit >= 32)
        return nullptr;
    const struct security_class_mapping &row = selinuxClassMap[cls - 1];
    for (int i = 0; i <= bit; i++)
        if (!row.perms[i])
            return nullptr;
    return *row.perms[bit] ? row.perms[bit] : nullptr;
}

const SELinuxFlaskOps selinuxLibraryFlask = {
    is_selinux_enabled,
    security_get_boolean_active,
    selabel_open,
    selabel_lookup_raw,
    selabel_close,
    selinux_set_callback,
    selinux_set_mapping,
    avc_open,
    avc_destroy,
    avc_has_perm,
    avc_compute_create,
    avc_compute_member,
    avc_context_to_sid_raw,
    avc_sid_to_context_raw,
    security_get_initial_context_raw,
    security_check_context_raw,
    getcon_raw,
    getpeercon_raw,
    freecon,
    avc_netlink_acquire_fd,
    avc_netlink_release_fd,
    avc_netlink_check_nb,
    audit_open,
    audit_close,
    audit_log_user_avc_message,
};

const SELinuxFlaskOps *selinuxFlask = &selinuxLibraryFlask;

DevPrivateKeyRec subjectKeyRec;
DevPrivateKeyRec objectKeyRec;
DevPrivateKeyRec dataKeyRec;

security_id_t unlabeled_sid;
Atom atom_ctx;
Atom atom_client_ctx;
int selinuxEnforcingState = 0;
Bool selinuxFlaskRunning = FALSE;

namespace {

int audit_fd = -1;
int netlink_fd = -1;

int SELinuxLog(int type, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int SELinuxLog(int type, const char *fmt, ...)
{
    char buf[8970];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);

    int aut;
    switch (type) {
    case SELINUX_INFO:
        aut = AUDIT_USER_MAC_POLICY_LOAD;
        break;
    case SELINUX_AVC:
        aut = AUDIT_USER_AVC;
        break;
    default:
        aut = AUDIT_USER_SELINUX_ERR;
        break;
    }
    if (audit_fd >= 0)
        selinuxFlask->audit_log_user_avc_message(audit_fd, aut, buf, nullptr, nullptr, nullptr,
                                                 getuid());
    LogMessageVerb(X_WARNING, 0, "%s", buf);
    return 0;
}

// Appends to a bounded buffer; what does not fit is cut off.
struct AuditText {
    char *buf;
    size_t size;
    size_t used = 0;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        if (used + 1 >= size)
            return;
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(buf + used, size - used, fmt, ap);
        va_end(ap);
        if (n > 0)
            used = std::min(size - 1, used + (size_t)n);
    }
};

int SELinuxAudit(void *auditdata, security_class_t, char *msgbuf, size_t msgbufsize)
{
    if (!msgbuf || msgbufsize == 0)
        return 0;
    msgbuf[0] = '\0';
    auto *audit = static_cast<SELinuxAuditRec *>(auditdata);
    if (!audit)
        return 0;
    AuditText t{msgbuf, msgbufsize};
    ClientPtr client = audit->client;
    if (client && client->requestBuffer)
        t.add("request=%s", LookupRequestName(client->majorOp, client->minorOp));
    if (audit->command && *audit->command)
        t.add(" comm=%s", audit->command);
    if (audit->dev)
        t.add(" xdevice=\"%s\"", audit->dev->name ? audit->dev->name : "");
    if (audit->id)
        t.add(" resid=%x", (unsigned)audit->id);
    if (audit->restype)
        t.add(" restype=%s", LookupResourceName(audit->restype));
    if (audit->event)
        t.add(" event=%s", LookupEventName(audit->event & 127));
    if (audit->property) {
        const char *name = NameForAtom(audit->property);
        t.add(" property=%s", name ? name : "<unknown>");
    }
    if (audit->selection) {
        const char *name = NameForAtom(audit->selection);
        t.add(" selection=%s", name ? name : "<unknown>");
    }
    if (audit->extension)
        t.add(" extension=%s", audit->extension);
    return 0;
}

void SELinuxBlockHandler(void *, struct timeval **, fd_set *) {}

void SELinuxWakeupHandler(void *, int result, fd_set *readmask)
{
    if (result > 0 && netlink_fd >= 0 && FD_ISSET(netlink_fd, readmask))
        selinuxFlask->avc_netlink_check_nb();
}

struct HookCallback {
    int hook;
    CallbackProcPtr func;
    void *data;
};

// Hook 12 carries a data value so that SELinuxScreen knows the saver.
const HookCallback kHooks[] = {
    {XACE_HOOK_EXT_DISPATCH, SELinuxExtension, nullptr},
    {XACE_HOOK_RESOURCE_ACCESS, SELinuxResource, nullptr},
    {XACE_HOOK_DEVICE_ACCESS, SELinuxDevice, nullptr},
    {XACE_HOOK_PROPERTY_ACCESS, SELinuxProperty, nullptr},
    {XACE_HOOK_SEND_ACCESS, SELinuxSend, nullptr},
    {XACE_HOOK_RECEIVE_ACCESS, SELinuxReceive, nullptr},
    {XACE_HOOK_CLIENT_ACCESS, SELinuxClient, nullptr},
    {XACE_HOOK_EXT_ACCESS, SELinuxExtension, nullptr},
    {XACE_HOOK_SERVER_ACCESS, SELinuxServer, nullptr},
    {XACE_HOOK_SELECTION_ACCESS, SELinuxSelection, nullptr},
    {XACE_HOOK_SCREEN_ACCESS, SELinuxScreen, nullptr},
    {XACE_HOOK_SCREENSAVER_ACCESS, SELinuxScreen, (void *)1},
};

void SELinuxResetProc(ExtensionEntry *)
{
    SELinuxFlaskReset();
    SELinuxLabelReset();
}

}  // namespace

void SELinuxFlaskInit(void)
{
    struct selinux_opt avc_option = {AVC_OPT_SETENFORCE, nullptr};
    unsigned nopts = 0;
    if (selinuxEnforcingState == 2) {
        LogMessage(X_INFO, "SELinux: Configured in permissive mode\n");
        avc_option.value = (char *)0;
        nopts = 1;
    } else if (selinuxEnforcingState == 3) {
        LogMessage(X_INFO, "SELinux: Configured in enforcing mode\n");
        avc_option.value = (char *)1;
        nopts = 1;
    }

    union selinux_callback cb;
    cb.func_log = SELinuxLog;
    selinuxFlask->selinux_set_callback(SELINUX_CB_LOG, cb);
    cb.func_audit = SELinuxAudit;
    selinuxFlask->selinux_set_callback(SELINUX_CB_AUDIT, cb);

    errno = 0;
    if (selinuxFlask->selinux_set_mapping(selinuxClassMap) < 0) {
        if (errno == EINVAL) {
            ErrorF("SELinux: Invalid object class mapping, disabling SELinux support.\n");
            selinuxFlaskRunning = FALSE;
            return;
        }
        FatalError("SELinux: Failed to set up security class mapping\n");
    }

    if (selinuxFlask->avc_open(nopts ? &avc_option : nullptr, nopts) < 0)
        FatalError("SELinux: Couldn't initialize SELinux userspace AVC\n");
    selinuxFlaskRunning = TRUE;

    char *ctx = nullptr;
    if (selinuxFlask->security_get_initial_context_raw("unlabeled", &ctx) < 0)
        FatalError("SELinux: Failed to look up unlabeled context\n");
    if (selinuxFlask->avc_context_to_sid_raw(ctx, &unlabeled_sid) < 0)
        FatalError("SELinux: a context_to_SID call failed!\n");
    selinuxFlask->freecon(ctx);

    audit_fd = selinuxFlask->audit_open();
    if (audit_fd < 0)
        FatalError("SELinux: Failed to open the system audit log\n");

    if (!dixRegisterPrivateKey(subjectKey, PRIVATE_XSELINUX, sizeof(SELinuxSubjectRec)) ||
        !dixRegisterPrivateKey(objectKey, PRIVATE_XSELINUX, sizeof(SELinuxObjectRec)) ||
        !dixRegisterPrivateKey(dataKey, PRIVATE_XSELINUX, sizeof(SELinuxObjectRec)))
        FatalError("SELinux: Failed to allocate private storage.\n");

    atom_ctx = MakeAtom("_SELINUX_CONTEXT", 16, TRUE);
    atom_client_ctx = MakeAtom("_SELINUX_CLIENT_CONTEXT", 23, TRUE);
    if (atom_ctx == BAD_RESOURCE || atom_client_ctx == BAD_RESOURCE)
        FatalError("SELinux: Failed to create atom\n");

    netlink_fd = selinuxFlask->avc_netlink_acquire_fd();
    if (netlink_fd >= 0)
        AddGeneralSocket(netlink_fd);
    RegisterBlockAndWakeupHandlers(SELinuxBlockHandler, SELinuxWakeupHandler, nullptr);

    bool ok = AddCallback(&ClientStateCallback, SELinuxClientState, nullptr) &&
              AddCallback(&ResourceStateCallback, SELinuxResourceState, nullptr);
    for (const HookCallback &h : kHooks)
        ok = ok && AddCallback(&XaceHooks[h.hook], h.func, h.data);
    if (!ok)
        FatalError("SELinux: Failed to register one or more callbacks\n");

    // The server client: never checked, labelled with the server's own context.
    SELinuxSubjectRec *subj = SELinuxSubject(&serverClient->devPrivates);
    SELinuxObjectRec *obj = SELinuxObject(&serverClient->devPrivates);
    subj->privileged = 1;
    if (selinuxFlask->getcon_raw(&ctx) < 0)
        FatalError("SELinux: couldn't get context of X server process\n");
    if (selinuxFlask->avc_context_to_sid_raw(ctx, &subj->sid) < 0)
        FatalError("SELinux: serverClient: context_to_sid(%s) failed\n", ctx);
    selinuxFlask->freecon(ctx);
    obj->sid = subj->sid;

    for (int i = 0; i < screenInfo.numScreens; i++) {
        ScreenPtr pScreen = screenInfo.screens[i];
        XaceScreenAccessRec srec = {serverClient, pScreen, ACCESS_CREATE, Success};
        SELinuxScreen(nullptr, nullptr, &srec);
        void *unused;
        if (pScreen->defColormap)
            dixLookupResourceByType(&unused, pScreen->defColormap, RT_COLORMAP, serverClient,
                                    ACCESS_CREATE);
    }
}

void SELinuxFlaskReset(void)
{
    DeleteCallback(&ClientStateCallback, SELinuxClientState, nullptr);
    DeleteCallback(&ResourceStateCallback, SELinuxResourceState, nullptr);
    for (const HookCallback &h : kHooks)
        DeleteCallback(&XaceHooks[h.hook], h.func, h.data);

    if (audit_fd >= 0)
        selinuxFlask->audit_close(audit_fd);
    audit_fd = -1;

    if (netlink_fd >= 0)
        RemoveGeneralSocket(netlink_fd);
    selinuxFlask->avc_netlink_release_fd();
    netlink_fd = -1;
    RemoveBlockAndWakeupHandlers(SELinuxBlockHandler, SELinuxWakeupHandler, nullptr);

    selinuxFlask->avc_destroy();
    selinuxFlaskRunning = FALSE;
    unlabeled_sid = nullptr;
}

void SELinuxExtensionInit(void)
{
#ifdef TARN_SELINUX_SEAM
    const SELinuxFlaskOps *seam = SELinuxSeamFlask();
    selinuxFlask = seam ? seam : &selinuxLibraryFlask;
#endif
    if (!selinuxFlask->is_selinux_enabled()) {
        LogMessage(X_INFO, "SELinux: Disabled on system\n");
        return;
    }
    if (selinuxEnforcingState == 1) {
        LogMessage(X_INFO, "SELinux: Disabled in configuration file\n");
        return;
    }
    // A boolean that cannot be read (-1) does not stop the start.
    if (selinuxFlask->security_get_boolean_active("xserver_object_manager") == 0) {
        LogMessage(X_INFO, "SELinux: Disabled by boolean\n");
        return;
    }

    SELinuxLabelInit();
    SELinuxFlaskInit();
    if (!selinuxFlaskRunning) {
        // The class map was refused: no hooks and no extension this generation.
        SELinuxLabelReset();
        return;
    }

    ExtensionEntry *ext = AddExtension(SELINUX_EXTENSION_NAME, 0, 0, ProcSELinuxDispatch,
                                       SProcSELinuxDispatch, SELinuxResetProc, StandardMinorOpcode);
    if (!ext) {
        SELinuxFlaskReset();
        SELinuxLabelReset();
        return;
    }
    AddExtensionAlias(SELINUX_EXTENSION_ALIAS, ext);
}
