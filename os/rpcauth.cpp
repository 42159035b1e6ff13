// SUN-DES-1: Sun secure-RPC credentials, authenticated by the C library's
// RPC code and then matched against the net names of the host list.
#include <rpc/rpc.h>
#include <rpc/svc_auth.h>
#include <rpc/svc_mt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/X.h>
#include <X11/Xauth.h>

#include "auth.h"
#include "os.h"

namespace {

XID rpc_id = (XID)~0L;  // the one SUN-DES-1 entry, or none
char rpc_error[MAXNETNAMELEN + 50];
enum auth_stat why;

// Decodes the credentials and verifier and authenticates them; the full
// net name of the principal, or null.
char *authdes_ezdecode(const char *inmsg, int len)
{
    struct rpc_msg msg;
    char cred_area[MAX_AUTH_BYTES];
    char verf_area[MAX_AUTH_BYTES];
    struct svc_req r;
    XDR xdr;
    SVCXPRT xprt;
    SVCXPRT_EXT ext;  // the library keeps the transport's auth state here

    char *temp_inmsg = static_cast<char *>(malloc(len > 0 ? len : 1));
    if (!temp_inmsg) {
        why = AUTH_FAILED;
        return nullptr;
    }
    memcpy(temp_inmsg, inmsg, len);
    memset(&msg, 0, sizeof msg);
    memset(&r, 0, sizeof r);
    memset(&xprt, 0, sizeof xprt);
    memset(&ext, 0, sizeof ext);
    xprt.xp_p3 = &ext;
    msg.rm_call.cb_cred.oa_base = cred_area;
    msg.rm_call.cb_verf.oa_base = verf_area;
    why = AUTH_FAILED;
    xdrmem_create(&xdr, temp_inmsg, (u_int)len, XDR_DECODE);
    char *result = nullptr;
    if ((r.rq_clntcred = static_cast<caddr_t>(malloc(MAX_AUTH_BYTES))) != nullptr) {
        r.rq_xprt = &xprt;
        if (xdr_opaque_auth(&xdr, &msg.rm_call.cb_cred) &&
            xdr_opaque_auth(&xdr, &msg.rm_call.cb_verf)) {
            if (msg.rm_call.cb_cred.oa_flavor != AUTH_DES) {
                why = AUTH_TOOWEAK;
            } else if ((why = _authenticate(&r, &msg)) == AUTH_OK) {
                result = ((struct authdes_cred *)r.rq_clntcred)->adc_fullname.name;
            }
        }
    }
    XDR_DESTROY(&xdr);
    free(temp_inmsg);
    if (!result)
        free(r.rq_clntcred);
    // The name lives in rq_clntcred; hand back a copy.
    if (result) {
        char *copy = strdup(result);
        free(r.rq_clntcred);
        return copy;
    }
    return nullptr;
}

Bool CheckNetName(unsigned char *addr, short len, void *closure)
{
    const char *name = static_cast<const char *>(closure);
    return len == (short)strlen(name) && strncmp((const char *)addr, name, len) == 0;
}

}  // namespace

void SecureRPCInit(void) {}

int SecureRPCAdd(unsigned short data_length, const char *data, XID id)
{
    if (data_length)
        AddHost(nullptr, FamilyNetname, data_length, data);
    rpc_id = id;
    return 1;
}

XID SecureRPCCheck(unsigned short data_length, const char *data, ClientPtr, const char **reason)
{
    if (rpc_id == (XID)~0L) {
        *reason = "Secure RPC authorization not initialized";
        return (XID)~0L;
    }
    char *fullname = authdes_ezdecode(data, data_length);
    if (!fullname) {
        snprintf(rpc_error, sizeof rpc_error, "Unable to authenticate secure RPC client (why=%d)",
                 (int)why);
        *reason = rpc_error;
        return (XID)~0L;
    }
    Bool found = ForEachHostInFamily(FamilyNetname, CheckNetName, fullname);
    if (found) {
        free(fullname);
        return rpc_id;
    }
    snprintf(rpc_error, sizeof rpc_error, "Principal \"%s\" is not authorized to connect",
             fullname);
    free(fullname);
    *reason = rpc_error;
    return (XID)~0L;
}

int SecureRPCReset(void)
{
    rpc_id = (XID)~0L;
    return 1;
}

XID SecureRPCToID(unsigned short, char *) { return rpc_id; }
int SecureRPCFromID(XID, unsigned short *, char **) { return 0; }
int SecureRPCRemove(unsigned short, const char *) { return 0; }
