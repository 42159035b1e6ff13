// Host access: the server's own addresses, the access list consulted when a
// connecting client offers no accepted authorization, whether a client is
// local, and the peer credentials of Unix-domain clients.
//
// The list is rebuilt at every reset from /etc/X<display>.hosts and changed
// by clients with ChangeHosts and SetAccessControl (read with ListHosts).
// Server-interpreted entries ("si") match by type: host name, IPv6 literal,
// local user or local group.
#include <arpa/inet.h>
#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/Xauth.h>
#include <X11/Xproto.h>

#include "auth.h"
#include "dixaccess.h"
#include "dixrequest.h"
#include "dixstruct.h"
#include "opaque.h"
#include "os.h"
#include "osdep.h"
#include "swaprep.h"
#include "xace.h"
#include "xdmcp.h"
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

}  // namespace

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

namespace {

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

// ---- server-interpreted entry types -------------------------------------------------------

namespace {

typedef Bool (*siAddrMatchFunc)(int family, const void *addr, int len, const char *siAddr,
                                int siAddrlen, ClientPtr client, void *siTypePriv);
typedef int (*siCheckAddrFunc)(const char *addrString, int length, void *siTypePriv);

struct siType {
    siType *next;
    const char *typeName;
    siAddrMatchFunc addrMatch;
    siCheckAddrFunc checkAddr;
    void *typePriv;
};

siType *siTypeList = nullptr;

void siTypeAdd(const char *typeName, siAddrMatchFunc addrMatch, siCheckAddrFunc checkAddr,
               void *typePriv)
{
    siType **prev = &siTypeList;
    for (; *prev; prev = &(*prev)->next) {
        if (strcmp((*prev)->typeName, typeName) == 0) {
            (*prev)->addrMatch = addrMatch;
            (*prev)->checkAddr = checkAddr;
            (*prev)->typePriv = typePriv;
            return;
        }
    }
    auto *t = static_cast<siType *>(malloc(sizeof(siType)));
    if (!t)
        return;
    t->next = nullptr;
    t->typeName = typeName;
    t->addrMatch = addrMatch;
    t->checkAddr = checkAddr;
    t->typePriv = typePriv;
    *prev = t;
}

constexpr int kSiHostnameMax = 1024;

Bool siHostnameAddrMatch(int family, const void *addr, int len, const char *siAddr, int siAddrLen,
                         ClientPtr, void *)
{
    if (family != FamilyInternet && family != FamilyInternet6)
        return FALSE;
    if (siAddrLen > kSiHostnameMax)
        return FALSE;
    char hostname[kSiHostnameMax + 1];
    memcpy(hostname, siAddr, siAddrLen);
    hostname[siAddrLen] = '\0';
    struct addrinfo *addresses = nullptr;
    if (getaddrinfo(hostname, nullptr, nullptr, &addresses) != 0)
        return FALSE;
    Bool res = FALSE;
    for (struct addrinfo *a = addresses; a && !res; a = a->ai_next) {
        int hostaddrlen = (int)a->ai_addrlen;
        const void *hostaddr = nullptr;
        if (ConvertAddr(a->ai_addr, &hostaddrlen, &hostaddr) == family && len == hostaddrlen &&
            memcmp(addr, hostaddr, len) == 0)
            res = TRUE;
    }
    freeaddrinfo(addresses);
    return res;
}

int siHostnameCheckAddr(const char *valueString, int length, void *)
{
    if (length < 1 || length > kSiHostnameMax)
        return -1;
    bool dotAllowed = false, dashAllowed = false;
    for (int i = 0; i < length; i++) {
        char c = valueString[i];
        if (c == 0x2E) {  // '.'
            if (!dotAllowed)
                return -1;
            dotAllowed = false;
            dashAllowed = false;
        } else if (c == 0x2D) {  // '-'
            if (!dashAllowed)
                return -1;
            dotAllowed = false;
        } else if ((c >= '0' && c <= '9') || c == ':' || (c >= 'A' && c <= 'Z') ||
                   (c >= 'a' && c <= 'z')) {
            dotAllowed = true;
            dashAllowed = true;
        } else {
            return -1;
        }
    }
    return length;
}

Bool siIPv6AddrMatch(int family, const void *addr, int len, const char *siAddr, int siAddrlen,
                     ClientPtr, void *)
{
    if (family != FamilyInternet6 || len != 16 || siAddrlen > INET6_ADDRSTRLEN)
        return FALSE;
    char addrbuf[INET6_ADDRSTRLEN + 1];
    memcpy(addrbuf, siAddr, siAddrlen);
    addrbuf[siAddrlen] = '\0';
    unsigned char hostaddr[16];
    if (inet_pton(AF_INET6, addrbuf, hostaddr) != 1)
        return FALSE;
    return memcmp(addr, hostaddr, 16) == 0;
}

int siIPv6CheckAddr(const char *addrString, int length, void *)
{
    if (length < 3 || length > INET6_ADDRSTRLEN)
        return -1;
    char addrbuf[INET6_ADDRSTRLEN + 1];
    memcpy(addrbuf, addrString, length);
    addrbuf[length] = '\0';
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, addrbuf, bytes) != 1) {
        perror("inet_pton");
        return -1;
    }
    return length;
}

struct siLocalCredPrivRec {
    int credType;
};
siLocalCredPrivRec siLocalUserPriv = {1};
siLocalCredPrivRec siLocalGroupPriv = {2};

// The user or group id a "localuser"/"localgroup" value names.
Bool siLocalCredGetId(const char *addr, int len, const siLocalCredPrivRec *lcPriv, int *id)
{
    char *addrbuf = static_cast<char *>(malloc(len + 1));
    if (!addrbuf)
        return FALSE;
    memcpy(addrbuf, addr, len);
    addrbuf[len] = '\0';
    Bool parsed = FALSE;
    if (addr[0] == '#') {
        char *cp;
        errno = 0;
        long num = strtol(addrbuf + 1, &cp, 0);
        if (errno == 0 && cp != addrbuf + 1 && num >= INT_MIN && num <= INT_MAX) {
            *id = (int)num;
            parsed = TRUE;
        }
    } else if (lcPriv->credType == 1) {
        if (struct passwd *pw = getpwnam(addrbuf)) {
            *id = (int)pw->pw_uid;
            parsed = TRUE;
        }
    } else {
        if (struct group *gr = getgrnam(addrbuf)) {
            *id = (int)gr->gr_gid;
            parsed = TRUE;
        }
    }
    free(addrbuf);
    return parsed;
}

Bool siLocalCredAddrMatch(int, const void *, int, const char *siAddr, int siAddrlen,
                          ClientPtr client, void *typePriv)
{
    auto *lcPriv = static_cast<siLocalCredPrivRec *>(typePriv);
    int siAddrId;
    if (siAddrlen < 1 || !siLocalCredGetId(siAddr, siAddrlen, lcPriv, &siAddrId))
        return FALSE;
    LocalClientCredRec *lcc;
    if (GetLocalClientCreds(client, &lcc) == -1)
        return FALSE;
    Bool match = FALSE;
    if (lcPriv->credType == 1) {
        match = (lcc->fieldsSet & LCC_UID_SET) && lcc->euid == siAddrId;
    } else {
        if ((lcc->fieldsSet & LCC_GID_SET) && lcc->egid == siAddrId)
            match = TRUE;
        for (int i = 0; !match && i < lcc->nSuppGids; i++)
            match = lcc->pSuppGids[i] == siAddrId;
    }
    FreeLocalClientCreds(lcc);
    return match;
}

int siLocalCredCheckAddr(const char *addrString, int length, void *typePriv)
{
    int id;
    if (length < 1 ||
        !siLocalCredGetId(addrString, length, static_cast<siLocalCredPrivRec *>(typePriv), &id))
        return -1;
    return length;
}

void siTypesInitialize(void)
{
    siTypeAdd("hostname", siHostnameAddrMatch, siHostnameCheckAddr, nullptr);
    siTypeAdd("ipv6", siIPv6AddrMatch, siIPv6CheckAddr, nullptr);
    siTypeAdd("localuser", siLocalCredAddrMatch, siLocalCredCheckAddr, &siLocalUserPriv);
    siTypeAdd("localgroup", siLocalCredAddrMatch, siLocalCredCheckAddr, &siLocalGroupPriv);
}

// The type named before the zero byte of a server-interpreted address, with
// the value's offset; null when there is none.
siType *siTypeOf(const char *addr, int len, int *valueOffset)
{
    const char *zero = static_cast<const char *>(memchr(addr, 0, len));
    if (!zero)
        return nullptr;
    int typeLen = (int)(zero - addr);
    for (siType *t = siTypeList; t; t = t->next) {
        if ((int)strlen(t->typeName) == typeLen && memcmp(t->typeName, addr, typeLen) == 0) {
            *valueOffset = typeLen + 1;
            return t;
        }
    }
    return nullptr;
}

Bool siAddrMatch(int family, const void *addr, int len, const HOST *host, ClientPtr client)
{
    int off;
    siType *t = siTypeOf((const char *)host->addr, host->len, &off);
    if (!t)
        return FALSE;
    return t->addrMatch(family, addr, len, (const char *)host->addr + off, host->len - off, client,
                        t->typePriv);
}

}  // namespace

// Accepted length of a request's address for its family, or -1.
int CheckAddr(int family, const void *pAddr, unsigned length)
{
    switch (family) {
    case FamilyInternet:
        return length == sizeof(struct in_addr) ? (int)length : -1;
    case FamilyInternet6:
        return length == sizeof(struct in6_addr) ? (int)length : -1;
    case FamilyServerInterpreted: {
        int off;
        siType *t = siTypeOf((const char *)pAddr, (int)length, &off);
        if (!t)
            return -1;
        int valueLen = t->checkAddr((const char *)pAddr + off, (int)length - off, t->typePriv);
        return valueLen < 0 ? -1 : off + valueLen;
    }
    default:
        return -1;
    }
}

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
        if (!host)
            continue;
        host->next = selfhosts;
        selfhosts = host;

        // Addresses that reach this machine from elsewhere are offered to
        // the display manager.
        if (ifr->ifa_flags & IFF_LOOPBACK)
            continue;
        const unsigned char *b = static_cast<const unsigned char *>(addr);
        if (family == FamilyInternet) {
            static const unsigned char loop4[4] = {127, 0, 0, 1}, any4[4] = {0, 0, 0, 0};
            if (!memcmp(b, loop4, 4) || !memcmp(b, any4, 4))
                continue;
            XdmcpRegisterConnection(FamilyInternet, (const char *)addr, len);
            if ((ifr->ifa_flags & IFF_BROADCAST) && (ifr->ifa_flags & IFF_UP) &&
                ifr->ifa_broadaddr && ifr->ifa_addr->sa_family == AF_INET)
                XdmcpRegisterBroadcastAddress((struct sockaddr_in *)ifr->ifa_broadaddr);
        } else if (family == FamilyInternet6) {
            if (IN6_IS_ADDR_LOOPBACK((const struct in6_addr *)addr))
                continue;
            XdmcpRegisterConnection(FamilyInternet6, (const char *)addr, len);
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

void AugmentSelf(void *from, int len)
{
    const void *addr = nullptr;
    int family = ConvertAddr((struct sockaddr *)from, &len, &addr);
    if (family == -1 || family == FamilyLocal)
        return;
    for (HOST *host = selfhosts; host; host = host->next)
        if (addrEqual(family, addr, len, host))
            return;
    HOST *host = makeHost(family, addr, len);
    if (!host)
        return;
    host->next = selfhosts;
    selfhosts = host;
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

namespace {

// Adds the addresses of name for the socket family (AF_UNSPEC: both).
void addHostsByName(const char *name, int sockFamily)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = sockFamily;
    struct addrinfo *addresses = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &addresses) != 0)
        return;
    for (struct addrinfo *a = addresses; a; a = a->ai_next) {
        int len = (int)a->ai_addrlen;
        const void *addr = nullptr;
        int family = ConvertAddr(a->ai_addr, &len, &addr);
        if (family == FamilyInternet || family == FamilyInternet6)
            (void)NewHost(family, addr, len, false);
    }
    freeaddrinfo(addresses);
}

// One line (piece) of the hosts file, without its newline.
void readHostsLine(char *line)
{
    char lower[128];
    size_t n = strlen(line);
    if (n >= sizeof lower)
        n = sizeof lower - 1;
    for (size_t i = 0; i < n; i++)
        lower[i] = (char)tolower((unsigned char)line[i]);
    lower[n] = '\0';

    if (!strncmp("local:", lower, 6)) {
        (void)NewHost(FamilyLocalHost, "", 0, false);
        LocalHostRequested = TRUE;
        if (!strchr(line, '@'))
            return;
    }
    const char *rest = line;
    int sockFamily = AF_UNSPEC;
    if (!strncmp("inet:", lower, 5)) {
        sockFamily = AF_INET;
        rest = line + 5;
    } else if (!strncmp("inet6:", lower, 6)) {
        sockFamily = AF_INET6;
        rest = line + 6;
    } else if (!strncmp("nis:", lower, 4) || !strncmp("local:", lower, 6) || strchr(line, '@')) {
        const char *name = line;
        if (!strncmp("nis:", lower, 4))
            name = line + 4;
        else if (!strncmp("local:", lower, 6))
            name = line + 6;
        SecureRPCInit();
        (void)NewHost(FamilyNetname, name, (int)strlen(name), false);
        return;
    } else if (!strncmp("si:", lower, 3)) {
        const char *value = line + 3;
        int len = (int)strlen(value) + 1;
        if (CheckAddr(FamilyServerInterpreted, value, len) >= 0)
            (void)NewHost(FamilyServerInterpreted, value, len, false);
        return;
    }
    if (*rest)
        addHostsByName(rest, sockFamily);
}

}  // namespace

void ResetHosts(const char *display)
{
    siTypesInitialize();
    LocalHostEnabled = FALSE;
    AccessEnabled = !defeatAccessControl;
    while (HOST *host = validhosts) {
        validhosts = host->next;
        free(host);
    }

    char fname[4096];
    if (strlen(display) + sizeof("/etc/X.hosts") > sizeof fname)
        FatalError("Display name `%s' is too long\n", display);
    snprintf(fname, sizeof fname, "/etc/X%s.hosts", display);
    FILE *fd = fopen(fname, "r");
    if (!fd)
        return;
    char ohostname[120];
    while (fgets(ohostname, sizeof ohostname, fd)) {
        if (*ohostname == '#')
            continue;
        char *nl = strchr(ohostname, '\n');
        if (nl)
            *nl = '\0';
        readHostsLine(ohostname);
    }
    fclose(fd);
}

int InvalidHost(struct sockaddr *saddr, int len, ClientPtr client)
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
        if (host->family == FamilyServerInterpreted) {
            if (siAddrMatch(family, addr, len, host, client))
                return 0;
        } else if (family != FamilyLocal && addrEqual(family, addr, len, host)) {
            return 0;
        }
    }
    return 1;
}

// May client change the list: the server itself, -ac, or a local client
// that the access hook lets manage the server.
static int AuthorizedClient(ClientPtr client)
{
    if (!client || defeatAccessControl)
        return Success;
    int rc = XaceHook(XACE_HOOK_SERVER_ACCESS, client, (Mask)ACCESS_MANAGE);
    if (rc != Success)
        return rc;
    return client->local ? Success : BadAccess;
}

int AddHost(ClientPtr client, int family, unsigned length, const void *pAddr)
{
    int rc = AuthorizedClient(client);
    if (rc != Success)
        return rc;
    switch (family) {
    case FamilyLocalHost:
        LocalHostEnabled = TRUE;
        return Success;
    case FamilyInternet:
    case FamilyDECnet:
    case FamilyChaos:
    case FamilyServerInterpreted:
    case FamilyInternet6: {
        int len = CheckAddr(family, pAddr, length);
        if (len < 0) {
            if (client)
                client->errorValue = length;
            return BadValue;
        }
        return NewHost(family, pAddr, len, false) ? Success : BadAlloc;
    }
    case FamilyNetname:
        SecureRPCInit();
        return NewHost(family, pAddr, (int)length, false) ? Success : BadAlloc;
    default:
        break;
    }
    if (client)
        client->errorValue = family;
    return BadValue;
}

int RemoveHost(ClientPtr client, int family, unsigned length, const void *pAddr)
{
    int rc = AuthorizedClient(client);
    if (rc != Success)
        return rc;
    switch (family) {
    case FamilyLocalHost:
        LocalHostEnabled = FALSE;
        return Success;
    case FamilyInternet:
    case FamilyDECnet:
    case FamilyChaos:
    case FamilyServerInterpreted:
    case FamilyInternet6: {
        int len = CheckAddr(family, pAddr, length);
        if (len < 0) {
            if (client)
                client->errorValue = length;
            return BadValue;
        }
        removeValidHost(family, pAddr, len);
        return Success;
    }
    case FamilyNetname:
        removeValidHost(family, pAddr, (int)length);
        return Success;
    default:
        break;
    }
    if (client)
        client->errorValue = family;
    return BadValue;
}

Bool ForEachHostInFamily(int family, Bool (*func)(unsigned char *addr, short len, void *closure),
                         void *closure)
{
    for (HOST *host = validhosts; host; host = host->next)
        if (family == host->family && func(host->addr, host->len, closure))
            return TRUE;
    return FALSE;
}

int GetHosts(void **data, int *pnHosts, int *pLen, BOOL *pEnabled)
{
    constexpr uint64_t kMaxListBytes = 1048576;
    *pEnabled = AccessEnabled ? EnableAccess : DisableAccess;
    uint64_t n = 0;
    int nHosts = 0;
    for (HOST *host = validhosts; host; host = host->next) {
        nHosts++;
        n += pad_to_int32(host->len) + sizeof(xHostEntry);
        if (n >= kMaxListBytes)
            break;
    }
    *data = nullptr;
    if (n) {
        auto *ptr = static_cast<unsigned char *>(calloc(1, n));
        if (!ptr)
            return BadAlloc;
        *data = ptr;
        int i = 0;
        for (HOST *host = validhosts; host && i < nHosts; host = host->next, i++) {
            auto *entry = reinterpret_cast<xHostEntry *>(ptr);
            entry->family = (CARD8)host->family;
            entry->length = (CARD16)host->len;
            memcpy(ptr + sizeof(xHostEntry), host->addr, host->len);
            ptr += sizeof(xHostEntry) + pad_to_int32(host->len);
        }
    }
    *pnHosts = nHosts;
    *pLen = (int)n;
    return Success;
}

int ChangeAccessControl(ClientPtr client, int fEnabled)
{
    int rc = AuthorizedClient(client);
    if (rc != Success)
        return rc;
    AccessEnabled = fEnabled;
    return Success;
}

int GetAccessControl(void) { return AccessEnabled; }

// ---- requests -----------------------------------------------------------------------------

int ProcChangeHosts(ClientPtr client)
{
    auto *stuff = RequestAtLeastSize<xChangeHostsReq>(client);
    if (!stuff || !RequestFixedSize<xChangeHostsReq>(client, stuff->hostLength))
        return BadLength;
    const void *addr = stuff + 1;
    if (stuff->mode == HostInsert)
        return AddHost(client, stuff->hostFamily, stuff->hostLength, addr);
    if (stuff->mode == HostDelete)
        return RemoveHost(client, stuff->hostFamily, stuff->hostLength, addr);
    client->errorValue = stuff->mode;
    return BadValue;
}

int ProcListHosts(ClientPtr client)
{
    if (!RequestSizeMatch<xListHostsReq>(client))
        return BadLength;
    int rc = XaceHook(XACE_HOOK_SERVER_ACCESS, client, (Mask)ACCESS_READ);
    if (rc != Success)
        return rc;
    void *pdata = nullptr;
    int nHosts = 0, len = 0;
    BOOL enabled;
    rc = GetHosts(&pdata, &nHosts, &len, &enabled);
    if (rc != Success)
        return rc;
    xListHostsReply reply = {};
    reply.type = X_Reply;
    reply.enabled = enabled;
    reply.sequenceNumber = (CARD16)client->sequence;
    reply.length = (CARD32)bytes_to_int32(len);
    reply.nHosts = (CARD16)nHosts;
    WriteReplyToClient(client, sizeof(xListHostsReply), &reply);
    if (nHosts) {
        if (client->swapped)
            SLHostsExtend(client, len, pdata);
        else
            WriteToClient(client, len, pdata);
    }
    free(pdata);
    return Success;
}

int ProcChangeAccessControl(ClientPtr client)
{
    auto *stuff = RequestSizeMatch<xSetAccessControlReq>(client);
    if (!stuff)
        return BadLength;
    if (stuff->mode != EnableAccess && stuff->mode != DisableAccess) {
        client->errorValue = stuff->mode;
        return BadValue;
    }
    return ChangeAccessControl(client, stuff->mode == EnableAccess);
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
