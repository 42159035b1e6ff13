// Test builds only: a stand-in for the host's policy, so that the SELinux
// layer can run on machines without SELinux. The environment variable
// TARN_SELINUX_SEAM names a rules file; without it (and in every build made
// without tests) the layer calls the policy library as it is.
//
// The stand-in keeps its own table of security identifiers, labels through
// the library's X-contexts store (unvalidated: there is no policy to check
// against) and decides accesses by the rules file, one rule a line:
//   boolean 0|1|missing      the xserver_object_manager boolean
//   mapping invalid          refuse the class map
//   permissive               log refusals but allow them
//   x_contexts PATH          the X-contexts file (default: the host's)
//   deny STYPE TTYPE CLASS PERM [ERRNO]   refuse (errno EACCES by default)
//   create STYPE TTYPE CLASS CONTEXT      the label of a new object
//   member STYPE TTYPE CLASS CONTEXT      the instance of a polyinstantiated name
// Types are the third field of a context; "*" matches any type or
// permission. Rewriting the file is a policy reload: the notice descriptor
// (an inotify watch on the file) becomes readable and the rules are read
// again.
#ifdef TARN_SELINUX_SEAM

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "os.h"
#include "xselinuxint.h"

namespace {

struct Rule {
    std::string kind, stype, ttype, cls, perm;  // perm: the result context of create/member
    int err = EACCES;
};

struct Seam {
    std::string path;
    std::vector<Rule> rules;
    std::string xcontexts;
    int boolean = 1;  // -1: missing from the policy
    bool invalidMapping = false;
    bool enforcing = true;
    int notify = -1;
    unsigned seqno = 0;
    union selinux_callback log = {}, audit = {};
    const struct security_class_mapping *map = nullptr;
};

Seam seam;
// Interned for the life of the process, so that one context is one SID;
// each record's context is its key's text.
std::map<std::string, security_id> sidtab;

bool ReadRules()
{
    std::ifstream in(seam.path);
    if (!in)
        return false;
    seam.rules.clear();
    seam.xcontexts.clear();
    seam.boolean = 1;
    seam.invalidMapping = false;
    seam.enforcing = true;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#')
            continue;
        if (kind == "boolean") {
            std::string v;
            words >> v;
            seam.boolean = v == "missing" ? -1 : v == "0" ? 0 : 1;
        } else if (kind == "mapping") {
            seam.invalidMapping = true;
        } else if (kind == "permissive") {
            seam.enforcing = false;
        } else if (kind == "x_contexts") {
            words >> seam.xcontexts;
        } else if (kind == "deny" || kind == "create" || kind == "member") {
            Rule r;
            r.kind = kind;
            if (!(words >> r.stype >> r.ttype >> r.cls >> r.perm))
                continue;
            int err;
            if (kind == "deny" && (words >> err) && err > 0)
                r.err = err;
            seam.rules.push_back(r);
        }
    }
    return true;
}

std::string TypeOf(security_id_t sid)
{
    if (!sid || !sid->ctx)
        return "";
    std::string ctx = sid->ctx;
    size_t a = ctx.find(':');
    size_t b = a == std::string::npos ? a : ctx.find(':', a + 1);
    if (b == std::string::npos)
        return "";
    size_t c = ctx.find(':', b + 1);
    return ctx.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
}

bool Matches(const std::string &pattern, const std::string &value)
{
    return pattern == "*" || pattern == value;
}

const char *ClassName(security_class_t cls)
{
    if (!seam.map || cls < 1 || cls > kSELinuxClassCount)
        return "";
    return seam.map[cls - 1].name;
}

const Rule *FindRule(const char *kind, security_id_t ssid, security_id_t tsid, security_class_t cls,
                     const char *perm)
{
    for (const Rule &r : seam.rules)
        if (r.kind == kind && Matches(r.stype, TypeOf(ssid)) && Matches(r.ttype, TypeOf(tsid)) &&
            r.cls == ClassName(cls) && (!perm || Matches(r.perm, perm)))
            return &r;
    return nullptr;
}

int ContextToSid(const char *ctx, security_id_t *sid)
{
    if (!ctx) {
        errno = EINVAL;
        return -1;
    }
    auto it = sidtab.try_emplace(ctx).first;
    it->second.ctx = const_cast<char *>(it->first.c_str());
    it->second.refcnt = 1;
    *sid = &it->second;
    return 0;
}

int SidToContext(security_id_t sid, char **ctx)
{
    if (!sid || !sid->ctx) {
        errno = EINVAL;
        return -1;
    }
    *ctx = strdup(sid->ctx);
    return *ctx ? 0 : -1;
}

int Compute(const char *kind, security_id_t ssid, security_id_t tsid, security_class_t cls,
            security_id_t *newsid)
{
    if (const Rule *r = FindRule(kind, ssid, tsid, cls, nullptr))
        return ContextToSid(r->perm.c_str(), newsid);
    *newsid = tsid;
    return 0;
}

int HasPerm(security_id_t ssid, security_id_t tsid, security_class_t cls, access_vector_t requested,
            struct avc_entry_ref *, void *auditdata)
{
    std::string denied;
    const Rule *first = nullptr;
    for (int bit = 0; bit < 32; bit++) {
        if (!(requested & (1u << bit)))
            continue;
        const char *perm = SELinuxPermissionName(cls, bit);
        if (!perm)
            continue;
        if (const Rule *r = FindRule("deny", ssid, tsid, cls, perm)) {
            first = first ? first : r;
            denied += std::string(" ") + perm;
        }
    }
    if (!first)
        return 0;
    char text[1024] = "";
    if (seam.audit.func_audit)
        seam.audit.func_audit(auditdata, cls, text, sizeof(text));
    if (seam.log.func_log)
        seam.log.func_log(
            SELINUX_AVC, "avc:  denied  {%s } for %s scontext=%s tcontext=%s tclass=%s\n",
            denied.c_str(), text, ssid ? ssid->ctx : "?", tsid ? tsid->ctx : "?", ClassName(cls));
    if (!seam.enforcing)
        return 0;
    errno = first->err;
    return -1;
}

int CheckContext(const char *ctx)
{
    // user:role:type, then an optional level.
    int field = 0;
    size_t len = 0;
    for (const char *p = ctx; *p; p++) {
        if (*p == ':' && field < 3) {
            if (len == 0)
                return -1;
            field++;
            len = 0;
            continue;
        }
        bool ok = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                  (*p >= '0' && *p <= '9') || *p == '_' || *p == '.' || *p == '-' ||
                  (field == 3 && (*p == ':' || *p == ','));
        if (!ok)
            return -1;
        len++;
    }
    if (field < 2 || len == 0) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

struct selabel_handle *LabelOpen(unsigned backend, const struct selinux_opt *, unsigned)
{
    struct selinux_opt opts[2] = {{SELABEL_OPT_VALIDATE, nullptr}, {SELABEL_OPT_PATH, nullptr}};
    unsigned n = 1;
    if (!seam.xcontexts.empty()) {
        opts[1].value = seam.xcontexts.c_str();
        n = 2;
    }
    return selabel_open(backend, opts, n);
}

void SetCallback(int type, union selinux_callback cb)
{
    if (type == SELINUX_CB_LOG)
        seam.log = cb;
    else if (type == SELINUX_CB_AUDIT)
        seam.audit = cb;
    selinux_set_callback(type, cb);
}

int SetMapping(struct security_class_mapping *map)
{
    if (seam.invalidMapping) {
        errno = EINVAL;
        return -1;
    }
    seam.map = map;
    return 0;
}

int AvcOpen(struct selinux_opt *opts, unsigned nopts)
{
    for (unsigned i = 0; i < nopts; i++)
        if (opts[i].type == AVC_OPT_SETENFORCE)
            seam.enforcing = opts[i].value != nullptr;
    return 0;
}

int BooleanActive(const char *name)
{
    if (strcmp(name, "xserver_object_manager") != 0 || seam.boolean < 0) {
        errno = ENOENT;
        return -1;
    }
    return seam.boolean;
}

int InitialContext(const char *name, char **con)
{
    if (strcmp(name, "unlabeled") != 0) {
        errno = ENOENT;
        return -1;
    }
    *con = strdup("system_u:object_r:unlabeled_t:s0");
    return *con ? 0 : -1;
}

int GetCon(char **con)
{
    *con = strdup("system_u:system_r:xserver_t:s0");
    return *con ? 0 : -1;
}

int NetlinkAcquire()
{
    if (seam.notify < 0) {
        seam.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (seam.notify >= 0 &&
            inotify_add_watch(seam.notify, seam.path.c_str(), IN_CLOSE_WRITE) < 0) {
            close(seam.notify);
            seam.notify = -1;
        }
    }
    return seam.notify;
}

void NetlinkRelease()
{
    if (seam.notify >= 0)
        close(seam.notify);
    seam.notify = -1;
}

// A rewritten rules file is a policy load.
int NetlinkCheck()
{
    char buf[4096];
    bool changed = false;
    while (seam.notify >= 0 && read(seam.notify, buf, sizeof(buf)) > 0)
        changed = true;
    if (changed && ReadRules() && seam.log.func_log)
        seam.log.func_log(SELINUX_POLICYLOAD, "avc:  op=load_policy lsm=selinux seqno=%u res=1\n",
                          ++seam.seqno);
    return 0;
}

int AuditOpen() { return dup(2); }

void AuditClose(int fd) { close(fd); }

int AuditLog(int fd, int type, const char *message, const char *, const char *, const char *, uid_t)
{
    size_t len = strlen(message);
    while (len && message[len - 1] == '\n')
        len--;
    dprintf(fd, "audit(%d): %.*s\n", type, (int)len, message);
    return 0;
}

const SELinuxFlaskOps seamFlask = {
    [] { return 1; },
    BooleanActive,
    LabelOpen,
    selabel_lookup_raw,
    selabel_close,
    SetCallback,
    SetMapping,
    AvcOpen,
    [] {},
    HasPerm,
    [](security_id_t s, security_id_t t, security_class_t c, security_id_t *n) {
        return Compute("create", s, t, c, n);
    },
    [](security_id_t s, security_id_t t, security_class_t c, security_id_t *n) {
        return Compute("member", s, t, c, n);
    },
    ContextToSid,
    SidToContext,
    InitialContext,
    CheckContext,
    GetCon,
    getpeercon_raw,
    freecon,
    NetlinkAcquire,
    NetlinkRelease,
    NetlinkCheck,
    AuditOpen,
    AuditClose,
    AuditLog,
};

}  // namespace

const SELinuxFlaskOps *SELinuxSeamFlask(void)
{
    const char *path = getenv("TARN_SELINUX_SEAM");
    if (!path || !*path)
        return nullptr;
    seam.path = path;
    if (!ReadRules())
        FatalError("SELinux: cannot read the stand-in policy %s\n", path);
    return &seamFlask;
}

#endif
