// Host access: the server's own addresses, the access list consulted when a
// connecting client offers no accepted authorization, whether a client is
// local, and the peer credentials of Unix-domain clients.
//
// The list holds the server's own addresses (when local access is enabled)
// and is rebuilt at every reset; the hosts file, the server-interpreted
// entry types and the host-list requests are not here yet.
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <X11/Xauth.h>

#include "dixstruct.h"
#include "opaque.h"
#include "os.h"
#include "osdep.h"
#include "xstrans.h"

// One host entry; the address bytes follow the record in its allocation.
typedef struct _host {
    short family;
    short len;
    unsigned char *addr;
    struct _host *next;
    int requested;  // (selfhosts) also asked for by the hosts file or a client
} HOST;

static HOST *selfhosts = nullptr;   // the server's own addresses, newest first
static HOST *validhosts = nullptr;  // the access list, newest first

static Bool AccessEnabled = TRUE;
Bool LocalHostEnabled = FALSE;
Bool LocalHostRequested = FALSE;
Bool UsingXdmcp = FALSE;

namespace {

HOST *makeHost(int family, const void *addr, int len)
{
    HOST *host = (HOST *)malloc(sizeof(HOST) + (len > 0 ? len : 0));
    if (!host)
        return nullptr;
    host->family = (short)family;
    host->len = (short)len;
    host->addr = (unsigned char *)(host + 1);
    if (len > 0)
        memcpy(host->addr, addr, len);
    host->next = nullptr;
    host->requested = FALSE;
    return host;
}

bool addrEqual(int family, const void *address, int length, const HOST *host)
{
    return host->family == family && host->len == length &&
           (length == 0 || memcmp(address, host->addr, length) == 0);
}

// Socket address to protocol host family and address (pointing into saddr);
// -1 for a family the access list does not know or a short address.
int ConvertAddr(const struct sockaddr *saddr, int *len, const void **addr)
{
    if (*len == 0 || !saddr)
        return FamilyLocal;
    if (*len < (int)sizeof(sa_family_t))
        return -1;
    switch (saddr->sa_family) {
    case AF_UNSPEC:
    case AF_UNIX:
        return FamilyLocal;
    case AF_INET:
        if (*len < (int)sizeof(struct sockaddr_in))
            return -1;
        *len = sizeof(struct in_addr);
        *addr = &((const struct sockaddr_in *)saddr)->sin_addr;
        return FamilyInternet;
    case AF_INET6: {
        if (*len < (int)sizeof(struct sockaddr_in6))
            return -1;
        const struct sockaddr_in6 *saddr6 = (const struct sockaddr_in6 *)saddr;
        if (IN6_IS_ADDR_V4MAPPED(&saddr6->sin6_addr)) {
            *len = sizeof(struct in_addr);
            *addr = &saddr6->sin6_addr.s6_addr[12];
            return FamilyInternet;
        }
        *len = sizeof(struct in6_addr);
        *addr = &saddr6->sin6_addr;
        return FamilyInternet6;
    }
    default:
        return -1;
    }
}

// Adds an entry to the access list unless an equal one is there; an equal
// own address is marked requested unless the addition copies own addresses.
Bool NewHost(int family, const void *addr, int len, bool addingLocalHosts)
{
    for (HOST *host = validhosts; host; host = host->next)
        if (addrEqual(family, addr, len, host))
            return TRUE;
    if (!addingLocalHosts) {
        for (HOST *host = selfhosts; host; host = host->next)
            if (addrEqual(family, addr, len, host)) {
                host->requested = TRUE;
                break;
            }
    }
    HOST *host = makeHost(family, addr, len);
    if (!host)
        return FALSE;
    host->next = validhosts;
    validhosts = host;
    return TRUE;
}

void removeValidHost(int family, const void *addr, int len)
{
    for (HOST **prev = &validhosts; *prev; prev = &(*prev)->next) {
        if (addrEqual(family, addr, len, *prev)) {
            HOST *host = *prev;
            *prev = host->next;
            free(host);
            return;
        }
    }
}

socklen_t sockaddrLength(const struct sockaddr *sa)
{
    switch (sa->sa_family) {
    case AF_INET:
        return sizeof(struct sockaddr_in);
    case AF_INET6:
        return sizeof(struct sockaddr_in6);
    case AF_UNIX:
        return sizeof(struct sockaddr_un);
    default:
        return sizeof(struct sockaddr);
    }
}

}  // namespace

// ---- own addresses ----------------------------------------------------------------

void DefineSelf(int)
{
    struct ifaddrs *ifap;
    if (getifaddrs(&ifap) < 0) {
        ErrorF("Warning: getifaddrs returns %s\n", strerror(errno));
        return;
    }
    for (struct ifaddrs *ifr = ifap; ifr; ifr = ifr->ifa_next) {
        if (!ifr->ifa_addr)
            continue;
        int len = (int)sockaddrLength(ifr->ifa_addr);
        const void *addr = nullptr;
        int family = ConvertAddr(ifr->ifa_addr, &len, &addr);
        if (family == -1 || family == FamilyLocal)
            continue;
        HOST *host;
        for (host = selfhosts; host && !addrEqual(family, addr, len, host); host = host->next)
            ;
        if (host)
            continue;
        host = makeHost(family, addr, len);
        if (host) {
            host->next = selfhosts;
            selfhosts = host;
        }
    }
    freeifaddrs(ifap);

    HOST *host;
    for (host = selfhosts; host && !addrEqual(FamilyLocalHost, "", 0, host); host = host->next)
        ;
    if (!host) {
        host = makeHost(FamilyLocalHost, nullptr, 0);
        if (host) {
            host->next = selfhosts;
            selfhosts = host;
        }
    }
}

void AddLocalHosts(void)
{
    for (HOST *self = selfhosts; self; self = self->next)
        (void)NewHost(self->family, self->addr, self->len, true);
}

void EnableLocalHost(void)
{
    if (!UsingXdmcp) {
        LocalHostEnabled = TRUE;
        AddLocalHosts();
    }
}

void DisableLocalHost(void)
{
    if (!LocalHostRequested)
        LocalHostEnabled = FALSE;
    for (HOST *self = selfhosts; self; self = self->next)
        if (!self->requested)
            removeValidHost(self->family, self->addr, self->len);
}

void AccessUsingXdmcp(void)
{
    UsingXdmcp = TRUE;
    LocalHostEnabled = FALSE;
}

// ---- the access list ------------------------------------------------------------------

void ResetHosts(const char *)
{
    AccessEnabled = !defeatAccessControl;
    LocalHostEnabled = FALSE;
    while (HOST *host = validhosts) {
        validhosts = host->next;
        free(host);
    }
}

int InvalidHost(struct sockaddr *saddr, int len, ClientPtr)
{
    if (!AccessEnabled)
        return 0;
    const void *addr = nullptr;
    int family = ConvertAddr(saddr, &len, &addr);
    if (family == -1)
        return 1;
    if (family == FamilyLocal) {
        if (LocalHostEnabled)
            return 0;
        // Any own address in the list admits local connections too.
        for (HOST *self = selfhosts; self; self = self->next)
            for (HOST *host = validhosts; host; host = host->next)
                if (addrEqual(self->family, self->addr, self->len, host))
                    return 0;
    }
    for (HOST *host = validhosts; host; host = host->next) {
        if (host->family == FamilyServerInterpreted)
            continue;
        if (addr && addrEqual(family, addr, len, host))
            return 0;
    }
    return 1;
}

// ---- local clients and their credentials -----------------------------------------------

Bool ComputeLocalClient(ClientPtr client)
{
    OsCommPtr oc = (OsCommPtr)client->osPrivate;
    if (!oc || !oc->trans_conn)
        return FALSE;
    int family, alen;
    char *from = nullptr;
    if (_XSERVTransGetPeerAddr(oc->trans_conn, &family, &alen, &from) != 0)
        return FALSE;
    const void *addr = nullptr;
    int hfamily = ConvertAddr((struct sockaddr *)from, &alen, &addr);
    Bool local = FALSE;
    if (hfamily == FamilyLocal) {
        local = TRUE;
    } else if (hfamily != -1) {
        for (HOST *host = selfhosts; host; host = host->next)
            if (addrEqual(hfamily, addr, alen, host)) {
                local = TRUE;
                break;
            }
    }
    free(from);
    return local;
}

int GetLocalClientCreds(ClientPtr client, LocalClientCredRec **lccp)
{
    if (!client || !client->osPrivate)
        return -1;
    XtransConnInfo ci = ((OsCommPtr)client->osPrivate)->trans_conn;
    if (!ci || !_XSERVTransIsLocal(ci))
        return -1;
    struct ucred peercred;
    socklen_t so_len = sizeof peercred;
    if (getsockopt(_XSERVTransGetConnectionNumber(ci), SOL_SOCKET, SO_PEERCRED, &peercred,
                   &so_len) == -1)
        return -1;
    LocalClientCredRec *lcc = (LocalClientCredRec *)calloc(1, sizeof(LocalClientCredRec));
    if (!lcc)
        return -1;
    lcc->euid = (int)peercred.uid;
    lcc->egid = (int)peercred.gid;
    lcc->pid = (int)peercred.pid;
    lcc->fieldsSet = LCC_UID_SET | LCC_GID_SET | LCC_PID_SET;
    *lccp = lcc;
    return 0;
}

void FreeLocalClientCreds(LocalClientCredRec *lcc)
{
    if (lcc) {
        free(lcc->pSuppGids);
        free(lcc);
    }
}

int LocalClientCred(ClientPtr client, int *pUid, int *pGid)
{
    LocalClientCredRec *lcc;
    int ret = GetLocalClientCreds(client, &lcc);
    if (ret == 0) {
        if ((lcc->fieldsSet & LCC_UID_SET) && pUid)
            *pUid = lcc->euid;
        if ((lcc->fieldsSet & LCC_GID_SET) && pGid)
            *pGid = lcc->egid;
        FreeLocalClientCreds(lcc);
    }
    return ret;
}
