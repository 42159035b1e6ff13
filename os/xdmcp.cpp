// XDMCP: the command-line options that choose how the server finds a
// display manager (query, broadcast, multicast, indirect), and the display
// side of the protocol: finding a manager, asking for a session, reporting
// its first client and keeping it alive, run from the wait loop's block and
// wakeup handlers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dix.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "osdep.h"
#include "xdmcp.h"

xdmcp_states XDM_INIT_STATE = XDM_OFF;
int xdm_udp_port = XDM_UDP_PORT;

struct addrinfo *mgrAddrFirst = nullptr;
struct addrinfo *mgrAddr = nullptr;
struct sockaddr_storage ManagerAddress;
int ManagerAddressLen = 0;

struct sockaddr_storage FromAddress;
int FromAddressLen = 0;
const char *xdm_from = nullptr;

Bool OneSession = FALSE;
const char *defaultDisplayClass = "MIT-unspecified";
const char *xdmAuthCookie = nullptr;
ARRAY8 ManufacturerDisplayID = {0, nullptr};

struct multicastinfo *mcastlist = nullptr;

namespace {

constexpr const char *kDefaultMulticastGroup = XDM_DEFAULT_MCAST_ADDR6;

bool portInRange(int port) { return port > 0 && port < 65535; }

// Resolves host for option (the word that named it): with port >= 0 the
// port must be valid and is resolved with the host. The whole result list
// replaces *aifirstp; the first IPv4 or IPv6 address that fits is copied
// into addr and becomes *aip. Every failure ends the server.
void get_addr_by_name(const char *option, const char *host, int port, int socktype,
                      struct addrinfo **aifirstp, struct addrinfo **aip,
                      struct sockaddr_storage *addr, int *addrlen)
{
    char portText[8];
    const char *service = nullptr;
    if (port >= 0) {
        if (!portInRange(port))
            FatalError("Xserver: port out of range: %d\n", port);
        snprintf(portText, sizeof(portText), "%d", port);
        service = portText;
    }

    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_socktype = socktype;

    if (*aifirstp != nullptr) {
        freeaddrinfo(*aifirstp);
        *aifirstp = nullptr;
        *aip = nullptr;
    }
    int status = getaddrinfo(host, service, &hints, aifirstp);
    if (status != 0)
        FatalError("Xserver: %s: %s %s\n", gai_strerror(status), option, host);

    struct addrinfo *ai = *aifirstp;
    for (; ai != nullptr; ai = ai->ai_next) {
        if ((ai->ai_family == AF_INET || ai->ai_family == AF_INET6) &&
            ai->ai_addrlen <= sizeof(*addr)) {
            memcpy(addr, ai->ai_addr, ai->ai_addrlen);
            *addrlen = static_cast<int>(ai->ai_addrlen);
            break;
        }
    }
    *aip = ai;
    if (ai == nullptr)
        FatalError("Xserver: %s host %s not on supported network type\n", option, host);
}

// -query / -indirect: the manager, resolved now with the current port.
void get_manager_by_name(int argc, char **argv, int i)
{
    if (i + 1 >= argc)
        FatalError("Xserver: missing %s host name in command line\n", argv[i]);
    get_addr_by_name(argv[i], argv[i + 1], xdm_udp_port, SOCK_DGRAM, &mgrAddrFirst, &mgrAddr,
                     &ManagerAddress, &ManagerAddressLen);
}

// -from: the local address, for any socket type and without a port.
void get_fromaddr_by_name(int argc, char **argv, int i)
{
    static struct addrinfo *fromFirst = nullptr;
    struct addrinfo *from = nullptr;
    if (i + 1 >= argc)
        FatalError("Xserver: missing -from host name in command line\n");
    get_addr_by_name(argv[i], argv[i + 1], -1, 0, &fromFirst, &from, &FromAddress, &FromAddressLen);
    xdm_from = argv[i + 1];
}

bool takesValue(const char *word) { return word[0] != '-' && word[0] != '+'; }

bool isMulticast(const struct addrinfo *ai)
{
    if (ai->ai_family == AF_INET) {
        auto *sin = reinterpret_cast<const struct sockaddr_in *>(ai->ai_addr);
        auto *bytes = reinterpret_cast<const unsigned char *>(&sin->sin_addr.s_addr);
        return bytes[0] >= 0xe0 && bytes[0] <= 0xef;
    }
    if (ai->ai_family == AF_INET6) {
        auto *sin6 = reinterpret_cast<const struct sockaddr_in6 *>(ai->ai_addr);
        return sin6->sin6_addr.s6_addr[0] == 0xff;
    }
    return false;
}

// -multicast [group [hops]]: resolves the group and appends it to mcastlist.
// Returns the index of the last word taken.
int get_mcast_options(int argc, char **argv, int i)
{
    const char *group = kDefaultMulticastGroup;
    int hops = 1;
    if (i + 1 < argc && takesValue(argv[i + 1])) {
        group = argv[++i];
        if (i + 1 < argc && takesValue(argv[i + 1]))
            hops = static_cast<int>(strtol(argv[++i], nullptr, 10));
    }
    if (hops < 1 || hops > 255)
        FatalError("Xserver: multicast hop count out of range: %d\n", hops);
    if (!portInRange(xdm_udp_port))
        FatalError("Xserver: port out of range: %d\n", xdm_udp_port);

    char portText[8];
    snprintf(portText, sizeof(portText), "%d", xdm_udp_port);
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *first = nullptr;
    int status = getaddrinfo(group, portText, &hints, &first);
    if (status != 0)
        FatalError("Xserver: %s: %s\n", gai_strerror(status), group);

    struct addrinfo *ai = first;
    while (ai != nullptr && !isMulticast(ai))
        ai = ai->ai_next;
    if (ai == nullptr)
        FatalError("Xserver: address not supported multicast type %s\n", group);

    auto *entry = static_cast<struct multicastinfo *>(XNFalloc(sizeof(struct multicastinfo)));
    entry->next = nullptr;
    entry->ai = first;
    entry->hops = hops;
    struct multicastinfo **tail = &mcastlist;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = entry;
    return i;
}

// The word after i, or a fatal error with message when there is none.
const char *requireValue(int argc, char **argv, int i, const char *message)
{
    if (i + 1 >= argc)
        FatalError("%s", message);
    return argv[i + 1];
}

}  // namespace

int XdmcpOptions(int argc, char **argv, int i)
{
    const char *word = argv[i];
    if (strcmp(word, "-query") == 0) {
        get_manager_by_name(argc, argv, i);
        XDM_INIT_STATE = XDM_QUERY;
        AccessUsingXdmcp();
        return i + 2;
    }
    if (strcmp(word, "-broadcast") == 0) {
        XDM_INIT_STATE = XDM_BROADCAST;
        AccessUsingXdmcp();
        return i + 1;
    }
    if (strcmp(word, "-multicast") == 0) {
        i = get_mcast_options(argc, argv, i);
        XDM_INIT_STATE = XDM_MULTICAST;
        AccessUsingXdmcp();
        return i + 1;
    }
    if (strcmp(word, "-indirect") == 0) {
        get_manager_by_name(argc, argv, i);
        XDM_INIT_STATE = XDM_INDIRECT;
        AccessUsingXdmcp();
        return i + 2;
    }
    if (strcmp(word, "-port") == 0) {
        const char *value =
            requireValue(argc, argv, i, "Xserver: missing port number in command line\n");
        xdm_udp_port = static_cast<int>(strtol(value, nullptr, 10));
        return i + 2;
    }
    if (strcmp(word, "-from") == 0) {
        get_fromaddr_by_name(argc, argv, i);
        return i + 2;
    }
    if (strcmp(word, "-once") == 0) {
        OneSession = TRUE;
        return i + 1;
    }
    if (strcmp(word, "-class") == 0) {
        defaultDisplayClass =
            requireValue(argc, argv, i, "Xserver: missing class name in command line\n");
        return i + 2;
    }
    if (strcmp(word, "-cookie") == 0) {
        if (i + 1 >= argc)
            FatalError("Xserver: missing cookie data in command line\n");
        char *value = argv[i + 1];
        // The cookie is a secret key: keep a private copy and blank the
        // argument so that the process list does not show it.
        xdmAuthCookie = XNFstrdup(value);
        memset(value, 0, strlen(value));
        return i + 2;
    }
    if (strcmp(word, "-displayID") == 0) {
        const char *value =
            requireValue(argc, argv, i, "Xserver: missing displayID in command line\n");
        size_t length = strlen(value);
        ManufacturerDisplayID.length = static_cast<CARD16>(length > 0xffff ? 0xffff : length);
        ManufacturerDisplayID.data = reinterpret_cast<CARD8 *>(const_cast<char *>(value));
        return i + 2;
    }
    return i;
}

void XdmcpUseMsg(void)
{
    ErrorF("-query host-name       contact named host for XDMCP\n");
    ErrorF("-broadcast             broadcast for XDMCP\n");
    ErrorF("-multicast [addr [hops]] IPv6 multicast for XDMCP\n");
    ErrorF("-indirect host-name    contact named host for indirect XDMCP\n");
    ErrorF("-port port-num         UDP port number to send messages to\n");
    ErrorF("-from local-address    specify the local address to connect from\n");
    ErrorF("-once                  Terminate server after one session\n");
    ErrorF("-class display-class   specify display class to send in manage\n");
    ErrorF("-cookie xdm-auth-bits  specify the magic cookie for XDMCP\n");
    ErrorF("-displayID display-id  manufacturer display ID for request\n");
}

// ---- the protocol ---------------------------------------------------------------------------

namespace {

constexpr int kMaxConnections = 255;
constexpr int kMaxBroadcast = 10;
constexpr int kMinTimeout = 2;     // seconds before the first retransmission
constexpr int kMaxTimeout = 32;    // longest wait between retransmissions
constexpr int kMaxRetransmit = 6;  // retransmissions before giving up
constexpr int kMaxKeepaliveRetransmit = 3;
constexpr int kDefaultDormancy = 180;  // seconds between keep-alives
constexpr int kMaxDormancy = 24 * 60 * 60;

xdmcp_states state = XDM_OFF;
int xdmcpSocket = -1, xdmcpSocket6 = -1;
XdmcpBuffer buffer;

CARD16 DisplayNumber;
ARRAY8 DisplayClass;
CARD32 SessionID;
struct sockaddr_storage req_sockaddr;
int req_socklen;
int sessionSocket = -1;
CARD32 timeOutTime;
int timeOutRtx;
CARD32 keepaliveDormancy = kDefaultDormancy;

ARRAY16 ConnectionTypes;
ARRAYofARRAY8 ConnectionAddresses;
unsigned long xdmcpGeneration;

struct sockaddr_in BroadcastAddresses[kMaxBroadcast];
int NumBroadcastAddresses;

struct AuthenticationFuncs {
    ValidatorFunc Validator;
    GeneratorFunc Generator;
    AddAuthorFunc AddAuth;
};
ARRAYofARRAY8 AuthenticationNames, AuthenticationDatas;
AuthenticationFuncs *AuthenticationFuncsList;
ARRAY8Ptr AuthenticationName, AuthenticationData;
AuthenticationFuncs *AuthenticationFuncs_;
ARRAY8 noAuthenticationName, noAuthenticationData;
ARRAYofARRAY8 AuthorizationNames;

int managerFamily(void)
{
    if (ManagerAddressLen == 0)
        return -1;
    return ManagerAddress.ss_family == AF_INET6 ? FamilyInternet6 : FamilyInternet;
}

int socketFor(const struct sockaddr_storage *to)
{
    return to->ss_family == AF_INET6 ? xdmcpSocket6 : xdmcpSocket;
}

void sendTo(const struct sockaddr_storage *to, int tolen)
{
    int fd = socketFor(to);
    if (fd >= 0)
        XdmcpFlush(fd, &buffer, (XdmcpNetaddr)to, tolen);
}

void XdmcpSelectHost(const struct sockaddr *host_sockaddr, int host_len,
                     ARRAY8Ptr authenticationName)
{
    state = XDM_START_CONNECTION;
    memcpy(&req_sockaddr, host_sockaddr, host_len);
    req_socklen = host_len;
    for (int i = 0; i < AuthenticationNames.length; i++) {
        if (XdmcpARRAY8Equal(&AuthenticationNames.data[i], authenticationName)) {
            AuthenticationName = &AuthenticationNames.data[i];
            AuthenticationData = &AuthenticationDatas.data[i];
            AuthenticationFuncs_ = &AuthenticationFuncsList[i];
            break;
        }
    }
}

Bool XdmcpCheckAuthentication(ARRAY8Ptr Name, ARRAY8Ptr Data, int packet_type)
{
    if (!XdmcpARRAY8Equal(Name, AuthenticationName))
        return FALSE;
    if (AuthenticationName->length == 0)
        return TRUE;
    if (AuthenticationFuncs_ && AuthenticationFuncs_->Validator)
        return AuthenticationFuncs_->Validator(AuthenticationData, Data, (xdmOpCode)packet_type);
    return FALSE;
}

Bool XdmcpAddAuthorization(ARRAY8Ptr name, ARRAY8Ptr data)
{
    if (AuthenticationFuncs_ && AuthenticationFuncs_->AddAuth)
        return AuthenticationFuncs_->AddAuth(name->length, (const char *)name->data, data->length,
                                             (char *)data->data);
    return AddAuthorization(name->length, (const char *)name->data, data->length,
                            (char *)data->data);
}

void send_query_msg(void)
{
    XdmcpHeader header;
    header.version = XDM_PROTOCOL_VERSION;
    header.length = 1;
    for (int i = 0; i < AuthenticationNames.length; i++)
        header.length += 2 + AuthenticationNames.data[i].length;
    switch (state) {
    case XDM_QUERY:
        header.opcode = (CARD16)QUERY;
        state = XDM_COLLECT_QUERY;
        break;
    case XDM_BROADCAST:
        header.opcode = (CARD16)BROADCAST_QUERY;
        state = XDM_COLLECT_BROADCAST_QUERY;
        break;
    case XDM_MULTICAST:
        header.opcode = (CARD16)BROADCAST_QUERY;
        state = XDM_COLLECT_MULTICAST_QUERY;
        break;
    case XDM_INDIRECT:
    default:
        header.opcode = (CARD16)INDIRECT_QUERY;
        state = XDM_COLLECT_INDIRECT_QUERY;
        break;
    }
    XdmcpWriteHeader(&buffer, &header);
    XdmcpWriteARRAYofARRAY8(&buffer, &AuthenticationNames);
    if (state == XDM_COLLECT_BROADCAST_QUERY) {
        if (xdmcpSocket >= 0)
            for (int i = 0; i < NumBroadcastAddresses; i++)
                XdmcpFlush(xdmcpSocket, &buffer, (XdmcpNetaddr)&BroadcastAddresses[i],
                           sizeof(struct sockaddr_in));
    } else if (state == XDM_COLLECT_MULTICAST_QUERY) {
        for (struct multicastinfo *m = mcastlist; m; m = m->next) {
            for (struct addrinfo *ai = m->ai; ai; ai = ai->ai_next) {
                if (ai->ai_family == AF_INET && xdmcpSocket >= 0) {
                    unsigned char hopflag = (unsigned char)m->hops;
                    setsockopt(xdmcpSocket, IPPROTO_IP, IP_MULTICAST_TTL, &hopflag,
                               sizeof(hopflag));
                    XdmcpFlush(xdmcpSocket, &buffer, (XdmcpNetaddr)ai->ai_addr,
                               (int)ai->ai_addrlen);
                    break;
                }
                if (ai->ai_family == AF_INET6 && xdmcpSocket6 >= 0) {
                    int hopflag6 = m->hops;
                    setsockopt(xdmcpSocket6, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hopflag6,
                               sizeof(hopflag6));
                    XdmcpFlush(xdmcpSocket6, &buffer, (XdmcpNetaddr)ai->ai_addr,
                               (int)ai->ai_addrlen);
                    break;
                }
            }
        }
    } else {
        sendTo(&ManagerAddress, ManagerAddressLen);
    }
}

void send_request_msg(void)
{
    ARRAY8 authenticationData = {0, nullptr};
    if (AuthenticationFuncs_ && AuthenticationFuncs_->Generator)
        AuthenticationFuncs_->Generator(AuthenticationData, &authenticationData, REQUEST);

    // The connections of the manager's family go first.
    int family = managerFamily();
    ARRAY16 types = {0, nullptr};
    ARRAYofARRAY8 addrs = {0, nullptr};
    XdmcpAllocARRAY16(&types, ConnectionTypes.length);
    XdmcpAllocARRAYofARRAY8(&addrs, ConnectionAddresses.length);
    int n = 0;
    if (types.length == ConnectionTypes.length && addrs.length == ConnectionAddresses.length) {
        for (int pass = (family == -1 ? 1 : 0); pass < 2; pass++) {
            for (int i = 0; i < ConnectionTypes.length; i++) {
                bool same = ConnectionTypes.data[i] == family;
                if (family != -1 && (pass == 0) != same)
                    continue;
                types.data[n] = ConnectionTypes.data[i];
                addrs.data[n] = ConnectionAddresses.data[i];  // borrowed, not copied
                n++;
            }
        }
    }
    types.length = (CARD8)n;
    addrs.length = (CARD8)n;

    XdmcpHeader header;
    header.version = XDM_PROTOCOL_VERSION;
    header.opcode = (CARD16)REQUEST;
    int length = 2;       // display number
    length += 1 + 2 * n;  // connection types
    length += 1;          // connection addresses
    for (int i = 0; i < n; i++)
        length += 2 + addrs.data[i].length;
    length += 2 + AuthenticationName->length;
    length += 2 + authenticationData.length;
    length += 1;
    for (int i = 0; i < AuthorizationNames.length; i++)
        length += 2 + AuthorizationNames.data[i].length;
    length += 2 + ManufacturerDisplayID.length;
    header.length = (CARD16)length;

    XdmcpWriteHeader(&buffer, &header);
    XdmcpWriteCARD16(&buffer, DisplayNumber);
    XdmcpWriteARRAY16(&buffer, &types);
    XdmcpWriteARRAYofARRAY8(&buffer, &addrs);
    XdmcpWriteARRAY8(&buffer, AuthenticationName);
    XdmcpWriteARRAY8(&buffer, &authenticationData);
    XdmcpWriteARRAYofARRAY8(&buffer, &AuthorizationNames);
    XdmcpWriteARRAY8(&buffer, &ManufacturerDisplayID);
    int fd = socketFor(&req_sockaddr);
    if (fd >= 0 && XdmcpFlush(fd, &buffer, (XdmcpNetaddr)&req_sockaddr, req_socklen))
        state = XDM_AWAIT_REQUEST_RESPONSE;
    XdmcpDisposeARRAY16(&types);
    free(addrs.data);  // the entries were borrowed
    XdmcpDisposeARRAY8(&authenticationData);
}

void send_manage_msg(void)
{
    XdmcpHeader header;
    header.version = XDM_PROTOCOL_VERSION;
    header.opcode = (CARD16)MANAGE;
    header.length = (CARD16)(4 + 2 + 2 + DisplayClass.length);
    XdmcpWriteHeader(&buffer, &header);
    XdmcpWriteCARD32(&buffer, SessionID);
    XdmcpWriteCARD16(&buffer, DisplayNumber);
    XdmcpWriteARRAY8(&buffer, &DisplayClass);
    state = XDM_AWAIT_MANAGE_RESPONSE;
    sendTo(&req_sockaddr, req_socklen);
}

void send_keepalive_msg(void)
{
    XdmcpHeader header;
    header.version = XDM_PROTOCOL_VERSION;
    header.opcode = (CARD16)KEEPALIVE;
    header.length = 6;
    XdmcpWriteHeader(&buffer, &header);
    XdmcpWriteCARD16(&buffer, DisplayNumber);
    XdmcpWriteCARD32(&buffer, SessionID);
    state = XDM_AWAIT_ALIVE_RESPONSE;
    sendTo(&req_sockaddr, req_socklen);
}

void send_packet(void)
{
    switch (state) {
    case XDM_QUERY:
    case XDM_BROADCAST:
    case XDM_INDIRECT:
    case XDM_MULTICAST:
        send_query_msg();
        break;
    case XDM_START_CONNECTION:
        send_request_msg();
        break;
    case XDM_MANAGE:
        send_manage_msg();
        break;
    case XDM_KEEPALIVE:
        send_keepalive_msg();
        break;
    default:
        break;
    }
    int rtx = kMinTimeout << timeOutRtx;
    if (timeOutRtx >= 5 || rtx > kMaxTimeout)
        rtx = kMaxTimeout;
    timeOutTime = GetTimeInMillis() + (CARD32)rtx * 1000;
}

void XdmcpDeadSession(const char *reason)
{
    ErrorF("XDM: %s, declaring session dead\n", reason);
    state = XDM_INIT_STATE;
    isItTimeToYield = TRUE;
    dispatchException |= EXCEPTION_RESET;
    timeOutTime = 0;
    timeOutRtx = 0;
    send_packet();
}

// The fatal error's text is formatted here: the fatal-error path formats
// only the simple directives.
[[noreturn]] void XdmcpFatalText(const char *type, int length, const void *data)
{
    char text[512];
    snprintf(text, sizeof text, "XDMCP fatal error: %s %*.*s\n", type, length, length,
             static_cast<const char *>(data));
    FatalError("%s", text);
}

[[noreturn]] void XdmcpFatal(const char *type, ARRAY8Ptr status)
{
    XdmcpFatalText(type, status->length, status->data);
}

void recv_willing_msg(struct sockaddr *from, int fromlen, unsigned length)
{
    ARRAY8 authenticationName = {0, nullptr}, hostname = {0, nullptr}, status = {0, nullptr};
    if (XdmcpReadARRAY8(&buffer, &authenticationName) && XdmcpReadARRAY8(&buffer, &hostname) &&
        XdmcpReadARRAY8(&buffer, &status)) {
        if (length == 6u + authenticationName.length + hostname.length + status.length) {
            switch (state) {
            case XDM_COLLECT_QUERY:
                XdmcpSelectHost(from, fromlen, &authenticationName);
                break;
            case XDM_COLLECT_BROADCAST_QUERY:
            case XDM_COLLECT_MULTICAST_QUERY:
            case XDM_COLLECT_INDIRECT_QUERY:
                XdmcpSelectHost(from, fromlen, &authenticationName);
                break;
            default:
                break;
            }
        }
    }
    XdmcpDisposeARRAY8(&authenticationName);
    XdmcpDisposeARRAY8(&hostname);
    XdmcpDisposeARRAY8(&status);
}

void recv_accept_msg(unsigned length)
{
    CARD32 AcceptSessionID;
    ARRAY8 AcceptAuthenticationName = {0, nullptr}, AcceptAuthenticationData = {0, nullptr};
    ARRAY8 AcceptAuthorizationName = {0, nullptr}, AcceptAuthorizationData = {0, nullptr};
    if (state != XDM_AWAIT_REQUEST_RESPONSE)
        return;
    if (XdmcpReadCARD32(&buffer, &AcceptSessionID) &&
        XdmcpReadARRAY8(&buffer, &AcceptAuthenticationName) &&
        XdmcpReadARRAY8(&buffer, &AcceptAuthenticationData) &&
        XdmcpReadARRAY8(&buffer, &AcceptAuthorizationName) &&
        XdmcpReadARRAY8(&buffer, &AcceptAuthorizationData)) {
        if (length == 12u + AcceptAuthenticationName.length + AcceptAuthenticationData.length +
                          AcceptAuthorizationName.length + AcceptAuthorizationData.length) {
            if (!XdmcpCheckAuthentication(&AcceptAuthenticationName, &AcceptAuthenticationData,
                                          ACCEPT))
                XdmcpFatal("Authentication Failure", &AcceptAuthenticationName);
            // The manager's clients count as local.
            AugmentSelf(&req_sockaddr, req_socklen);
            if (!XdmcpAddAuthorization(&AcceptAuthorizationName, &AcceptAuthorizationData))
                AddLocalHosts();
            SessionID = AcceptSessionID;
            state = XDM_MANAGE;
            send_packet();
        }
    }
    // The authorization data are a secret.
    if (AcceptAuthorizationData.data)
        memset(AcceptAuthorizationData.data, 0, AcceptAuthorizationData.length);
    XdmcpDisposeARRAY8(&AcceptAuthenticationName);
    XdmcpDisposeARRAY8(&AcceptAuthenticationData);
    XdmcpDisposeARRAY8(&AcceptAuthorizationName);
    XdmcpDisposeARRAY8(&AcceptAuthorizationData);
}

void recv_decline_msg(unsigned length)
{
    ARRAY8 status = {0, nullptr}, DeclineAuthenticationName = {0, nullptr},
           DeclineAuthenticationData = {0, nullptr};
    if (XdmcpReadARRAY8(&buffer, &status) && XdmcpReadARRAY8(&buffer, &DeclineAuthenticationName) &&
        XdmcpReadARRAY8(&buffer, &DeclineAuthenticationData)) {
        if (length == 6u + status.length + DeclineAuthenticationName.length +
                          DeclineAuthenticationData.length &&
            XdmcpCheckAuthentication(&DeclineAuthenticationName, &DeclineAuthenticationData,
                                     DECLINE))
            XdmcpFatal("Session declined", &status);
    }
    XdmcpDisposeARRAY8(&status);
    XdmcpDisposeARRAY8(&DeclineAuthenticationName);
    XdmcpDisposeARRAY8(&DeclineAuthenticationData);
}

void recv_refuse_msg(unsigned length)
{
    CARD32 RefusedSessionID;
    if (state != XDM_AWAIT_MANAGE_RESPONSE)
        return;
    if (length != 4)
        return;
    if (XdmcpReadCARD32(&buffer, &RefusedSessionID) && RefusedSessionID == SessionID) {
        state = XDM_START_CONNECTION;
        send_packet();
    }
}

void recv_failed_msg(unsigned length)
{
    CARD32 FailedSessionID;
    ARRAY8 status = {0, nullptr};
    if (state != XDM_AWAIT_MANAGE_RESPONSE)
        return;
    if (XdmcpReadCARD32(&buffer, &FailedSessionID) && XdmcpReadARRAY8(&buffer, &status)) {
        if (length == 6u + status.length && SessionID == FailedSessionID)
            XdmcpFatal("Session failed", &status);
    }
    XdmcpDisposeARRAY8(&status);
}

void recv_alive_msg(unsigned length)
{
    CARD8 SessionRunning;
    CARD32 AliveSessionID;
    if (state != XDM_AWAIT_ALIVE_RESPONSE)
        return;
    if (length != 5)
        return;
    if (XdmcpReadCARD8(&buffer, &SessionRunning) && XdmcpReadCARD32(&buffer, &AliveSessionID)) {
        if (SessionRunning && AliveSessionID == SessionID) {
            state = XDM_RUN_SESSION;
            CARD32 now = GetTimeInMillis();
            if (now - LastEventTime(0).milliseconds > keepaliveDormancy * 1000) {
                keepaliveDormancy <<= 1;
                if (keepaliveDormancy > kMaxDormancy)
                    keepaliveDormancy = kMaxDormancy;
            }
            timeOutTime = now + keepaliveDormancy * 1000;
        } else {
            XdmcpDeadSession("Alive response indicates session dead");
        }
    }
}

void receive_packet(int socketfd)
{
    struct sockaddr_storage from;
    int fromlen = sizeof(from);
    XdmcpHeader header;
    if (!XdmcpFill(socketfd, &buffer, (XdmcpNetaddr)&from, &fromlen))
        return;
    timeOutRtx = 0;
    if (!XdmcpReadHeader(&buffer, &header))
        return;
    if (header.version != XDM_PROTOCOL_VERSION)
        return;
    switch (header.opcode) {
    case WILLING:
        recv_willing_msg((struct sockaddr *)&from, fromlen, header.length);
        break;
    case UNWILLING:
        XdmcpFatalText("Manager unwilling", 14, "Host unwilling");
    case ACCEPT:
        recv_accept_msg(header.length);
        break;
    case DECLINE:
        recv_decline_msg(header.length);
        break;
    case REFUSE:
        recv_refuse_msg(header.length);
        break;
    case FAILED:
        recv_failed_msg(header.length);
        break;
    case ALIVE:
        recv_alive_msg(header.length);
        break;
    default:
        break;
    }
}

void XdmcpBlockHandler(void *, struct timeval **wt, fd_set *LastSelectMask)
{
    if (state == XDM_OFF)
        return;
    if (xdmcpSocket >= 0)
        FD_SET(xdmcpSocket, LastSelectMask);
    if (xdmcpSocket6 >= 0)
        FD_SET(xdmcpSocket6, LastSelectMask);
    if (timeOutTime == 0)
        return;
    CARD32 millisToGo = timeOutTime - GetTimeInMillis();
    if ((int)millisToGo < 0)
        millisToGo = 0;
    AdjustWaitForDelay(wt, millisToGo);
}

void XdmcpWakeupHandler(void *, int i, fd_set *LastSelectMask)
{
    if (state == XDM_OFF)
        return;
    if (i > 0) {
        if (xdmcpSocket >= 0 && FD_ISSET(xdmcpSocket, LastSelectMask)) {
            receive_packet(xdmcpSocket);
            FD_CLR(xdmcpSocket, LastSelectMask);
        }
        if (xdmcpSocket6 >= 0 && FD_ISSET(xdmcpSocket6, LastSelectMask)) {
            receive_packet(xdmcpSocket6);
            FD_CLR(xdmcpSocket6, LastSelectMask);
        }
        bool deviceInput = false;
        for (int fd = 0; fd < FD_SETSIZE; fd++)
            if (FD_ISSET(fd, &EnabledDevices) && FD_ISSET(fd, LastSelectMask))
                deviceInput = true;
        if (deviceInput) {
            if (state == XDM_AWAIT_USER_INPUT) {
                if (XDM_INIT_STATE != XDM_OFF) {
                    state = XDM_INIT_STATE;
                    timeOutRtx = 0;
                    send_packet();
                }
            } else if (state == XDM_RUN_SESSION) {
                keepaliveDormancy = kDefaultDormancy;
            }
        }
        bool anyClients = false;
        for (int fd = 0; fd < FD_SETSIZE && !anyClients; fd++)
            anyClients = FD_ISSET(fd, &AllClients);
        if (anyClients && state == XDM_RUN_SESSION)
            timeOutTime = GetTimeInMillis() + keepaliveDormancy * 1000;
    } else if (timeOutTime && (int)(GetTimeInMillis() - timeOutTime) >= 0) {
        if (state == XDM_RUN_SESSION) {
            state = XDM_KEEPALIVE;
        } else {
            timeOutRtx++;
            if (state == XDM_AWAIT_ALIVE_RESPONSE) {
                if (timeOutRtx > kMaxKeepaliveRetransmit) {
                    XdmcpDeadSession("too many keepalive retransmissions");
                    return;
                }
                state = XDM_KEEPALIVE;
            } else {
                if (timeOutRtx > kMaxRetransmit) {
                    if (OneSession) {
                        dispatchException |= EXCEPTION_TERMINATE;
                        ErrorF("XDM: too many retransmissions\n");
                    } else {
                        XdmcpDeadSession("too many retransmissions");
                    }
                    return;
                }
                if (state == XDM_COLLECT_QUERY || state == XDM_COLLECT_INDIRECT_QUERY) {
                    // Try the manager's next address.
                    if (mgrAddr) {
                        struct addrinfo *next = mgrAddr;
                        do {
                            next = next->ai_next ? next->ai_next : mgrAddrFirst;
                        } while (next != mgrAddr && next->ai_family != AF_INET &&
                                 next->ai_family != AF_INET6);
                        if (next->ai_addrlen <= sizeof(ManagerAddress)) {
                            mgrAddr = next;
                            memcpy(&ManagerAddress, next->ai_addr, next->ai_addrlen);
                            ManagerAddressLen = (int)next->ai_addrlen;
                        }
                    }
                }
                switch (state) {
                case XDM_COLLECT_QUERY:
                    state = XDM_QUERY;
                    break;
                case XDM_COLLECT_BROADCAST_QUERY:
                    state = XDM_BROADCAST;
                    break;
                case XDM_COLLECT_MULTICAST_QUERY:
                    state = XDM_MULTICAST;
                    break;
                case XDM_COLLECT_INDIRECT_QUERY:
                    state = XDM_INDIRECT;
                    break;
                case XDM_AWAIT_REQUEST_RESPONSE:
                    state = XDM_START_CONNECTION;
                    break;
                case XDM_AWAIT_MANAGE_RESPONSE:
                    state = XDM_MANAGE;
                    break;
                default:
                    break;
                }
            }
        }
        send_packet();
    }
}

void get_xdmcp_sock(void)
{
    int soopts = 1;
    if ((xdmcpSocket6 = socket(AF_INET6, SOCK_DGRAM, 0)) < 0)
        ErrorF("XDMCP warning: %s\n", "INET6 UDP socket creation failed");
    if ((xdmcpSocket = socket(AF_INET, SOCK_DGRAM, 0)) < 0) {
        ErrorF("XDMCP warning: %s\n", "UDP socket creation failed");
    } else if (setsockopt(xdmcpSocket, SOL_SOCKET, SO_BROADCAST, &soopts, sizeof(soopts)) < 0) {
        ErrorF("XDMCP warning: %s\n", "UDP set broadcast socket-option failed");
    } else if (xdm_from && FromAddress.ss_family == AF_INET) {
        if (bind(xdmcpSocket, (struct sockaddr *)&FromAddress, FromAddressLen) < 0)
            FatalError("Xserver: failed to bind to -from address: %s\n", xdm_from);
    }
    // The sockets never reach clients or the programs the server starts.
    if (xdmcpSocket >= 0)
        fcntl(xdmcpSocket, F_SETFD, FD_CLOEXEC);
    if (xdmcpSocket6 >= 0)
        fcntl(xdmcpSocket6, F_SETFD, FD_CLOEXEC);
}

}  // namespace

void XdmcpRegisterAuthentication(const char *name, int namelen, const char *data, int datalen,
                                 ValidatorFunc Validator, GeneratorFunc Generator,
                                 AddAuthorFunc AddAuth)
{
    ARRAY8 AuthenticationName = {0, nullptr}, AuthenticationData = {0, nullptr};
    if (!XdmcpAllocARRAY8(&AuthenticationName, namelen))
        return;
    if (!XdmcpAllocARRAY8(&AuthenticationData, datalen)) {
        XdmcpDisposeARRAY8(&AuthenticationName);
        return;
    }
    memcpy(AuthenticationName.data, name, namelen);
    memcpy(AuthenticationData.data, data, datalen);
    int n = AuthenticationNames.length;
    auto *funcs = static_cast<struct AuthenticationFuncs *>(
        realloc(AuthenticationFuncsList, (n + 1) * sizeof(struct AuthenticationFuncs)));
    if (!funcs || !XdmcpReallocARRAYofARRAY8(&AuthenticationNames, n + 1)) {
        if (funcs)
            AuthenticationFuncsList = funcs;
        XdmcpDisposeARRAY8(&AuthenticationName);
        XdmcpDisposeARRAY8(&AuthenticationData);
        return;
    }
    AuthenticationFuncsList = funcs;
    if (!XdmcpReallocARRAYofARRAY8(&AuthenticationDatas, n + 1)) {
        AuthenticationNames.length = (CARD8)n;
        XdmcpDisposeARRAY8(&AuthenticationName);
        XdmcpDisposeARRAY8(&AuthenticationData);
        return;
    }
    AuthenticationNames.data[n] = AuthenticationName;
    AuthenticationDatas.data[n] = AuthenticationData;
    AuthenticationFuncsList[n] = {Validator, Generator, AddAuth};
}

void XdmcpRegisterAuthorizations(void) { XdmcpDisposeARRAYofARRAY8(&AuthorizationNames); }

void XdmcpRegisterAuthorization(const char *name, int namelen)
{
    ARRAY8 authName;
    if (!XdmcpAllocARRAY8(&authName, namelen))
        return;
    memcpy(authName.data, name, namelen);
    int n = AuthorizationNames.length;
    if (!XdmcpReallocARRAYofARRAY8(&AuthorizationNames, n + 1)) {
        XdmcpDisposeARRAY8(&authName);
        return;
    }
    AuthorizationNames.data[n] = authName;
}

void XdmcpRegisterConnection(int type, const char *address, int addrlen)
{
    if (xdmcpGeneration != serverGeneration) {
        XdmcpDisposeARRAY16(&ConnectionTypes);
        XdmcpDisposeARRAYofARRAY8(&ConnectionAddresses);
        xdmcpGeneration = serverGeneration;
    }
    if (xdm_from) {
        // Only the address of -from is offered.
        const unsigned char *from = nullptr;
        int fromlen = 0;
        if (FromAddress.ss_family == AF_INET) {
            from = (const unsigned char *)&((struct sockaddr_in *)&FromAddress)->sin_addr;
            fromlen = 4;
        } else if (FromAddress.ss_family == AF_INET6) {
            auto *a6 = &((struct sockaddr_in6 *)&FromAddress)->sin6_addr;
            from = a6->s6_addr;
            fromlen = 16;
            if (IN6_IS_ADDR_V4MAPPED(a6)) {
                from += 12;
                fromlen = 4;
            }
        }
        const unsigned char *a = (const unsigned char *)address;
        int alen = addrlen;
        if (alen == 16 && IN6_IS_ADDR_V4MAPPED((const struct in6_addr *)address) && fromlen == 4) {
            a += 12;
            alen = 4;
        }
        if (!from || alen != fromlen || memcmp(a, from, alen) != 0)
            return;
    }
    if (ConnectionAddresses.length + 1 > kMaxConnections)
        return;
    ARRAY8 newAddress;
    if (!XdmcpAllocARRAY8(&newAddress, addrlen))
        return;
    int n = ConnectionTypes.length;
    if (!XdmcpReallocARRAY16(&ConnectionTypes, n + 1)) {
        XdmcpDisposeARRAY8(&newAddress);
        return;
    }
    if (!XdmcpReallocARRAYofARRAY8(&ConnectionAddresses, n + 1)) {
        ConnectionTypes.length = (CARD8)n;
        XdmcpDisposeARRAY8(&newAddress);
        return;
    }
    ConnectionTypes.data[n] = (CARD16)type;
    memcpy(newAddress.data, address, addrlen);
    ConnectionAddresses.data[n] = newAddress;
}

void XdmcpRegisterBroadcastAddress(const struct sockaddr_in *addr)
{
    if (NumBroadcastAddresses >= kMaxBroadcast)
        return;
    struct sockaddr_in *bcast = &BroadcastAddresses[NumBroadcastAddresses++];
    memset(bcast, 0, sizeof(*bcast));
    bcast->sin_family = addr->sin_family;
    bcast->sin_port = htons(xdm_udp_port);
    bcast->sin_addr = addr->sin_addr;
}

void XdmcpInit(void)
{
    state = XDM_INIT_STATE;
    if (xdmAuthCookie)
        XdmAuthenticationInit(xdmAuthCookie, (int)strlen(xdmAuthCookie));
    if (state == XDM_OFF)
        return;
    AuthenticationName = &noAuthenticationName;
    AuthenticationData = &noAuthenticationData;
    AuthenticationFuncs_ = nullptr;
    RegisterAuthorizations();
    DisplayClass.data = (CARD8 *)defaultDisplayClass;
    DisplayClass.length = (CARD16)strlen(defaultDisplayClass);
    AccessUsingXdmcp();
    RegisterBlockAndWakeupHandlers(XdmcpBlockHandler, XdmcpWakeupHandler, nullptr);
    timeOutRtx = 0;
    DisplayNumber = (CARD16)atoi(display);
    get_xdmcp_sock();
    send_packet();
}

void XdmcpReset(void)
{
    state = XDM_INIT_STATE;
    if (state == XDM_OFF)
        return;
    RegisterBlockAndWakeupHandlers(XdmcpBlockHandler, XdmcpWakeupHandler, nullptr);
    timeOutRtx = 0;
    send_packet();
}

void XdmcpOpenDisplay(int sock)
{
    if (state != XDM_AWAIT_MANAGE_RESPONSE)
        return;
    state = XDM_RUN_SESSION;
    timeOutTime = GetTimeInMillis() + keepaliveDormancy * 1000;
    sessionSocket = sock;
}

void XdmcpCloseDisplay(int sock)
{
    if ((state != XDM_RUN_SESSION && state != XDM_AWAIT_ALIVE_RESPONSE) || sessionSocket != sock)
        return;
    state = XDM_INIT_STATE;
    if (OneSession)
        dispatchException |= EXCEPTION_TERMINATE;
    else
        dispatchException |= EXCEPTION_RESET;
    isItTimeToYield = TRUE;
}
