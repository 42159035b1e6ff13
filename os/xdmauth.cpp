// XDM-AUTHORIZATION-1: DES-wrapped tokens carrying the client's address and
// a time stamp, checked against a list of tokens already used; and
// XDM-AUTHENTICATION-1, with which the server proves itself to an XDMCP
// manager (the key of -cookie).
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "auth.h"
#include "dixstruct.h"
#include "os.h"
#include "osdep.h"
#include "xstrans.h"

namespace {

// One authorization entry: the manager's rho and the session's DES key.
struct XdmAuthorization {
    XdmAuthorization *next;
    XdmAuthKeyRec rho;
    XdmAuthKeyRec key;
    XID id;
};

// One token already used, kept to refuse replays.
struct XdmClientAuth {
    XdmClientAuth *next;
    XdmAuthKeyRec rho;
    unsigned char client[6];
    long time;
};

constexpr long kTokenSlack = 1200;  // seconds a token's clock may differ
constexpr long kReplayKeep = 1500;  // seconds a used token is remembered

XdmAuthorization *xdmAuth = nullptr;
XdmClientAuth *xdmClients = nullptr;
Bool gotClock = FALSE;
long clockOffset = 0;

XdmAuthKeyRec privateKey;
XdmAuthKeyRec rho;
Bool authFromXDMCP = FALSE;

void wipe(void *p, size_t n)
{
    volatile unsigned char *b = static_cast<volatile unsigned char *>(p);
    while (n--)
        *b++ = 0;
}

void freeEntry(XdmAuthorization *auth)
{
    wipe(auth, sizeof(*auth));
    free(auth);
}

// The peer's IPv4 address, when the client has one.
bool peerInet(ClientPtr client, unsigned char out[4])
{
    if (!client || !client->osPrivate)
        return false;
    XtransConnInfo ci = ((OsCommPtr)client->osPrivate)->trans_conn;
    int family, len;
    char *from = nullptr;
    if (!ci || _XSERVTransGetPeerAddr(ci, &family, &len, &from) != 0)
        return false;
    const void *addr = nullptr;
    bool ok = ConvertAddr((struct sockaddr *)from, &len, &addr) == FamilyInternet && len == 4;
    if (ok)
        memcpy(out, addr, 4);
    free(from);
    return ok;
}

// Validates an unwrapped 24-byte token against rho_; returns the replay
// record to keep (heap) or null with *reason set when one applies.
XdmClientAuth *XdmAuthorizationValidate(const unsigned char *plain, int length,
                                        const XdmAuthKeyRec *rho_, ClientPtr client,
                                        const char **reason)
{
    if (length != 24) {
        if (reason)
            *reason = "Bad XDM authorization key length";
        return nullptr;
    }
    if (memcmp(plain, rho_->data, 8) != 0) {
        if (reason)
            *reason = "Invalid XDM-AUTHORIZATION-1 key (failed key comparison)";
        return nullptr;
    }
    for (int i = 18; i < 24; i++) {
        if (plain[i] != 0) {
            if (reason)
                *reason = "Invalid XDM-AUTHORIZATION-1 key (failed NULL check)";
            return nullptr;
        }
    }
    unsigned char peer[4];
    if (client && peerInet(client, peer) && memcmp(peer, plain + 8, 4) != 0) {
        if (reason)
            *reason = "Invalid XDM-AUTHORIZATION-1 key (failed address comparison)";
        return nullptr;
    }
    long tokenTime = ((long)plain[14] << 24) | ((long)plain[15] << 16) | ((long)plain[16] << 8) |
                     (long)plain[17];
    long now = (long)time(nullptr);
    if (!gotClock) {
        clockOffset = tokenTime - now;
        gotClock = TRUE;
    }
    now += clockOffset;
    for (XdmClientAuth **prev = &xdmClients; *prev;) {
        XdmClientAuth *old = *prev;
        if (labs(now - old->time) > kReplayKeep) {
            *prev = old->next;
            free(old);
        } else {
            prev = &old->next;
        }
    }
    if (labs(tokenTime - now) > kTokenSlack) {
        if (reason)
            *reason = "Excessive XDM-AUTHORIZATION-1 time offset";
        return nullptr;
    }
    for (XdmClientAuth *old = xdmClients; old; old = old->next) {
        if (memcmp(old->rho.data, plain, 8) == 0 && memcmp(old->client, plain + 8, 6) == 0 &&
            old->time == tokenTime) {
            if (reason)
                *reason = "XDM authorization key matches an existing client!";
            return nullptr;
        }
    }
    auto *used = static_cast<XdmClientAuth *>(malloc(sizeof(XdmClientAuth)));
    if (!used)
        return nullptr;
    memcpy(used->rho.data, plain, 8);
    memcpy(used->client, plain + 8, 6);
    used->time = tokenTime;
    used->next = nullptr;
    return used;
}

// Unwraps data (a multiple of 8 bytes) with each entry's key in turn and
// returns the first entry that validates, its replay record in *used.
XdmAuthorization *findValid(unsigned short data_length, const char *data, ClientPtr client,
                            const char **reason, XdmClientAuth **used)
{
    *used = nullptr;
    if (data_length % 8 != 0)
        return nullptr;
    auto *plain = static_cast<unsigned char *>(malloc(data_length ? data_length : 1));
    if (!plain)
        return nullptr;
    XdmAuthorization *found = nullptr;
    for (XdmAuthorization *auth = xdmAuth; auth && !found; auth = auth->next) {
        XdmcpUnwrap((unsigned char *)data, auth->key.data, plain, data_length);
        *used = XdmAuthorizationValidate(plain, data_length, &auth->rho, client, reason);
        if (*used)
            found = auth;
    }
    wipe(plain, data_length);
    free(plain);
    return found;
}

// Reads the key and rho that an 8- or 16-byte entry names; false for any
// other length or a key whose first byte is not zero.
bool parseEntry(unsigned short data_length, const char *data, XdmAuthKeyRec *rho_out,
                XdmAuthKeyRec *key_out)
{
    if (data_length == 8) {
        memcpy(key_out->data, data, 8);
        *rho_out = rho;
    } else if (data_length == 16) {
        memcpy(rho_out->data, data, 8);
        memcpy(key_out->data, data + 8, 8);
    } else {
        return false;
    }
    return key_out->data[0] == 0;
}

// ---- XDM-AUTHENTICATION-1 -----------------------------------------------------------

Bool XdmAuthenticationValidator(ARRAY8Ptr, ARRAY8Ptr incoming, xdmOpCode packet_type)
{
    if (packet_type == ACCEPT && incoming->length == 8) {
        XdmcpUnwrap(incoming->data, privateKey.data, incoming->data, 8);
        XdmcpDecrementKey((XdmAuthKeyPtr)incoming->data);
        return XdmcpCompareKeys((XdmAuthKeyPtr)incoming->data, &rho);
    }
    if (incoming->length % 8 == 0 && incoming->length > 0)
        XdmcpUnwrap(incoming->data, privateKey.data, incoming->data, incoming->length);
    return FALSE;
}

Bool XdmAuthenticationGenerator(ARRAY8Ptr, ARRAY8Ptr outgoing, xdmOpCode packet_type)
{
    outgoing->length = 0;
    outgoing->data = nullptr;
    if (packet_type == REQUEST) {
        if (XdmcpAllocARRAY8(outgoing, 8))
            XdmcpWrap(rho.data, privateKey.data, outgoing->data, 8);
    }
    return TRUE;
}

Bool XdmAuthenticationAddAuth(int name_len, const char *name, int data_len, char *data)
{
    if (data_len <= 0 || data_len % 8 != 0)
        return FALSE;
    XdmcpUnwrap((unsigned char *)data, privateKey.data, (unsigned char *)data, data_len);
    authFromXDMCP = TRUE;
    Bool ret = AddAuthorization(name_len, name, data_len, data);
    authFromXDMCP = FALSE;
    return ret;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

void XdmAuthenticationInit(const char *cookie, int cookie_len)
{
    memset(privateKey.data, 0, 8);
    if (cookie_len > 2 && cookie[0] == '0' && (cookie[1] == 'x' || cookie[1] == 'X')) {
        cookie += 2;
        cookie_len -= 2;
        if (cookie_len > 16)
            cookie_len = 16;
        for (int i = 0; i + 1 < cookie_len; i += 2) {
            int hi = hexValue(cookie[i]), lo = hexValue(cookie[i + 1]);
            if (hi < 0 || lo < 0)
                break;
            privateKey.data[i / 2] = (unsigned char)(hi * 16 + lo);
        }
    } else {
        if (cookie_len > 7)
            cookie_len = 7;
        memcpy(privateKey.data + 1, cookie, cookie_len);
    }
    XdmcpGenerateKey(&rho);
    XdmcpRegisterAuthentication("XDM-AUTHENTICATION-1", 20, (const char *)rho.data, 8,
                                XdmAuthenticationValidator, XdmAuthenticationGenerator,
                                XdmAuthenticationAddAuth);
}

int XdmAddCookie(unsigned short data_length, const char *data, XID id)
{
    XdmAuthKeyRec rho_, key;
    if (authFromXDMCP) {
        // From the manager: the key is first, its parity byte cleared.
        if (data_length != 8 && data_length != 16)
            return 0;
        memcpy(key.data, data, 8);
        key.data[0] = 0;
        rho_ = rho;
    } else if (!parseEntry(data_length, data, &rho_, &key)) {
        return 0;
    }
    auto *entry = static_cast<XdmAuthorization *>(malloc(sizeof(XdmAuthorization)));
    if (!entry)
        return 0;
    entry->rho = rho_;
    entry->key = key;
    entry->id = id;
    entry->next = xdmAuth;
    xdmAuth = entry;
    wipe(&key, sizeof key);
    return 1;
}

XID XdmCheckCookie(unsigned short data_length, const char *data, ClientPtr client,
                   const char **reason)
{
    XdmClientAuth *used;
    XdmAuthorization *auth = findValid(data_length, data, client, reason, &used);
    if (!auth)
        return (XID)-1;
    used->next = xdmClients;
    xdmClients = used;
    return auth->id;
}

int XdmResetCookie(void)
{
    while (XdmAuthorization *auth = xdmAuth) {
        xdmAuth = auth->next;
        freeEntry(auth);
    }
    while (XdmClientAuth *used = xdmClients) {
        xdmClients = used->next;
        free(used);
    }
    return 1;
}

XID XdmToID(unsigned short data_length, char *data)
{
    XdmClientAuth *used;
    XdmAuthorization *auth = findValid(data_length, data, nullptr, nullptr, &used);
    free(used);
    free(data);
    return auth ? auth->id : (XID)-1;
}

int XdmFromID(XID id, unsigned short *data_lenp, char **datap)
{
    for (XdmAuthorization *auth = xdmAuth; auth; auth = auth->next) {
        if (id == auth->id) {
            // rho and key lie next to each other in the record.
            static_assert(offsetof(XdmAuthorization, key) == offsetof(XdmAuthorization, rho) + 8);
            *data_lenp = 16;
            *datap = (char *)&auth->rho;
            return 1;
        }
    }
    return 0;
}

int XdmRemoveCookie(unsigned short data_length, const char *data)
{
    XdmAuthKeyRec rho_, key;
    if (data_length == 8) {
        memcpy(key.data, data, 8);
        rho_ = rho;
    } else if (data_length == 16) {
        memcpy(rho_.data, data, 8);
        memcpy(key.data, data + 8, 8);
    } else {
        return 0;
    }
    for (XdmAuthorization **prev = &xdmAuth; *prev; prev = &(*prev)->next) {
        XdmAuthorization *auth = *prev;
        if (XdmcpCompareKeys(&rho_, &auth->rho) && XdmcpCompareKeys(&key, &auth->key)) {
            *prev = auth->next;
            freeEntry(auth);
            return 1;
        }
    }
    return 0;
}
