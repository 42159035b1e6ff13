// XDMCP: the command-line options that choose how the server finds a
// display manager (query, broadcast, multicast, indirect), the addresses
// they resolve and the other session settings, and their usage lines.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os.h"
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
