// Client connections: the listening sockets of the display (or of the first
// free display with -displayfd), telling the harness the server is ready,
// accepting and refusing connections, the connection side of authorization,
// closing connections, and the descriptor sets the wait loop selects on
// (server grabs, ignored and grab-impervious clients).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <X11/Xproto.h>

#include "byteorder.h"
#include "callback.h"
#include "dixstruct.h"
#include "opaque.h"
#include "os.h"
#include "osdep.h"
#include "xace.h"
#include "xstrans.h"

fd_set WellKnownConnections;
fd_set AllSockets;
fd_set AllClients;
fd_set LastSelectMask;
fd_set EnabledDevices;
fd_set IgnoredClientsWithInput;
fd_set GrabImperviousClients;
fd_set SavedAllSockets;
fd_set SavedAllClients;
fd_set SavedClientsWithInput;

int *ConnectionTranslation = nullptr;
int MaxClients = 0;
int lastfdesc = 0;
int GrabInProgress = 0;

int ListenTransCount = 0;
XtransConnInfo *ListenTransConns = nullptr;
int *ListenTransFds = nullptr;

Bool RunFromSmartParent = FALSE;
pid_t ParentProcess = 0;

// The display found for -displayfd, as text.
static char dynamic_display[12];

// How long a refused connection gets to send its byte-order byte.
#define BOTIMEOUT 200

static const char NOROOM[] = "Maximum number of clients reached";

// ---- limits and listeners -------------------------------------------------------

void InitConnectionLimits(void)
{
    lastfdesc = -1;
    long n = sysconf(_SC_OPEN_MAX);
    if (n > 0)
        lastfdesc = (int)(n > 100000 ? 100000 : n) - 1;
    if (lastfdesc < 0)
        lastfdesc = getdtablesize() - 1;
    if (lastfdesc < 0)
        lastfdesc = 255;
    if (lastfdesc > MAXCLIENTS)
        lastfdesc = MAXCLIENTS;
    MaxClients = lastfdesc;
    if (!ConnectionTranslation)
        ConnectionTranslation = (int *)XNFcalloc(sizeof(int) * (MAXCLIENTS + 1));
}

// Opens every listener of display num; FALSE when another server holds it.
static Bool TryCreateSocket(int num, int *partial)
{
    char port[20];
    snprintf(port, sizeof port, "%d", num);
    return _XSERVTransMakeAllCOTSServerListeners(port, partial, &ListenTransCount,
                                                 &ListenTransConns) >= 0;
}

static void InitParentProcess(void)
{
    // A parent that starts the server with SIGUSR1 ignored wants SIGUSR1
    // once the server is ready.
    struct sigaction act, old;
    memset(&act, 0, sizeof act);
    act.sa_handler = SIG_IGN;
    sigemptyset(&act.sa_mask);
    if (sigaction(SIGUSR1, &act, &old) == 0) {
        if (old.sa_handler == SIG_IGN)
            RunFromSmartParent = TRUE;
        sigaction(SIGUSR1, &old, nullptr);
    }
    ParentProcess = getppid();
}

// ---- hang-ups of ignored clients --------------------------------------------------------

// An ignored client's socket is not read, so its close would go unseen for
// as long as it is ignored (a sleeping client that holds the server grab
// would freeze every other client). While ignored, its socket is watched for
// the peer's hang-up alone, not for data, through one epoll descriptor that
// the wait loop selects on; it lives for the whole process, made with the
// listeners (or at the first ignored client) so that its number is low.
static int hangupWatch = -1;

static void CreateHangupWatch(void)
{
    if (hangupWatch >= 0)
        return;
    hangupWatch = epoll_create1(EPOLL_CLOEXEC);
    if (hangupWatch >= 0 && hangupWatch >= MaxClients) {
        // Out of the range the wait loop selects on.
        close(hangupWatch);
        hangupWatch = -1;
    }
}

static void WatchHangup(int fd)
{
    CreateHangupWatch();
    if (hangupWatch < 0)
        return;
    struct epoll_event ev;
    memset(&ev, 0, sizeof ev);
    ev.events = EPOLLRDHUP;  // a hang-up or an error is always reported
    ev.data.fd = fd;
    epoll_ctl(hangupWatch, EPOLL_CTL_ADD, fd, &ev);
}

static void UnwatchHangup(int fd)
{
    if (hangupWatch >= 0)
        epoll_ctl(hangupWatch, EPOLL_CTL_DEL, fd, nullptr);
}

int HangupWatchFd(void) { return hangupWatch; }

void CloseHungUpClients(void)
{
    if (hangupWatch < 0)
        return;
    struct epoll_event evs[32];
    int n = epoll_wait(hangupWatch, evs, (int)std::size(evs), 0);
    for (int i = 0; i < n; i++) {
        int fd = evs[i].data.fd;
        UnwatchHangup(fd);
        int index = fd >= 0 && fd <= lastfdesc ? ConnectionTranslation[fd] : 0;
        ClientPtr client = index > 0 ? clients[index] : nullptr;
        if (client && !client->clientGone)
            CloseDownClient(client);
    }
}

void CreateWellKnownSockets(void)
{
    int partial = 0;

    CreateHangupWatch();

    FD_ZERO(&AllSockets);
    FD_ZERO(&AllClients);
    FD_ZERO(&LastSelectMask);
    FD_ZERO(&ClientsWithInput);
    for (int i = 0; i < MaxClients; i++)
        ConnectionTranslation[i] = 0;
    FD_ZERO(&WellKnownConnections);

    if (display) {
        if (TryCreateSocket(atoi(display), &partial) && ListenTransCount >= 1)
            if (!PartialNetwork && partial)
                FatalError("Failed to establish all listening sockets");
    } else {
        // -displayfd: the first display whose listeners can all be made,
        // up to the last one whose TCP port is below 65535.
        bool found = false;
        int i;
        for (i = 0; i < 65535 - X_TCP_PORT; i++) {
            if (TryCreateSocket(i, &partial) && !partial) {
                found = true;
                break;
            }
            CloseWellKnownConnections();
        }
        if (!found)
            FatalError("Failed to find a socket to listen on");
        snprintf(dynamic_display, sizeof dynamic_display, "%d", i);
        display = dynamic_display;
    }

    free(ListenTransFds);
    ListenTransFds = nullptr;
    if (ListenTransCount > 0) {
        ListenTransFds = (int *)malloc(ListenTransCount * sizeof(int));
        if (!ListenTransFds)
            FatalError("Failed to create listening socket array");
    }
    for (int i = 0; i < ListenTransCount; i++) {
        int fd = _XSERVTransGetConnectionNumber(ListenTransConns[i]);
        ListenTransFds[i] = fd;
        if (FdSetFits(fd))
            FD_SET(fd, &WellKnownConnections);
        if (!_XSERVTransIsLocal(ListenTransConns[i]))
            DefineSelf(fd);
    }

    if (!FdSetAny(&WellKnownConnections))
        FatalError("Cannot establish any listening sockets - Make sure an X server isn't "
                   "already running");

    OsSignal(SIGPIPE, SIG_IGN);
    OsSignal(SIGHUP, AutoResetServer);
    OsSignal(SIGINT, GiveUp);
    OsSignal(SIGTERM, GiveUp);
    AllSockets = WellKnownConnections;
    ResetHosts(display);

    InitParentProcess();
    XdmcpInit();
}

// While accept fails for want of descriptors the listeners are not watched
// (a listener with a connection waiting would wake the wait loop at once,
// again and again): they are watched again when a connection closes, or
// after LISTEN_RETRY_MS. The shortage is reported once, until a connection
// is accepted again.
#define LISTEN_RETRY_MS 1000
static bool listenersPaused = false;
static bool shortageReported = false;
// Allocated at the first pause and kept; armed only while paused.
static OsTimerPtr listenRetryTimer = nullptr;

static void WatchListenersAgain(void)
{
    if (!listenersPaused)
        return;
    listenersPaused = false;
    FdSetOr(&AllSockets, &WellKnownConnections);
    if (GrabInProgress)
        FdSetOr(&SavedAllSockets, &WellKnownConnections);
    TimerCancel(listenRetryTimer);
}

static CARD32 ListenRetryExpire(OsTimerPtr, CARD32, void *)
{
    WatchListenersAgain();
    return 0;
}

static void PauseListeners(int err)
{
    if (!shortageReported) {
        ErrorF("EstablishNewConnections: accept failed: %s; new connections wait until a "
               "descriptor is free\n",
               strerror(err));
        shortageReported = true;
    }
    if (listenersPaused)
        return;
    listenersPaused = true;
    FdSetRemove(&AllSockets, &WellKnownConnections);
    FdSetRemove(&LastSelectMask, &WellKnownConnections);
    if (GrabInProgress)
        FdSetRemove(&SavedAllSockets, &WellKnownConnections);
    if (OsTimerPtr t = TimerSet(listenRetryTimer, 0, LISTEN_RETRY_MS, ListenRetryExpire, nullptr))
        listenRetryTimer = t;
}

void ResetWellKnownSockets(void)
{
    ResetOsBuffers();

    if (listenersPaused) {
        // The new generation's timers start afresh: the armed retry timer
        // is gone with the old ones.
        listenRetryTimer = nullptr;
        WatchListenersAgain();
    }

    for (int i = 0; i < ListenTransCount; i++) {
        int status = _XSERVTransResetListener(ListenTransConns[i]);
        if (status == TRANS_RESET_NOOP)
            continue;
        int oldfd = ListenTransFds[i];
        if (FdSetFits(oldfd)) {
            FD_CLR(oldfd, &WellKnownConnections);
            FD_CLR(oldfd, &AllSockets);
        }
        if (status == TRANS_RESET_FAILURE) {
            // The transport freed the record: the last listener takes its place.
            ListenTransFds[i] = ListenTransFds[ListenTransCount - 1];
            ListenTransConns[i] = ListenTransConns[ListenTransCount - 1];
            ListenTransCount--;
            i--;
        } else if (status == TRANS_RESET_NEW_FD) {
            int newfd = _XSERVTransGetConnectionNumber(ListenTransConns[i]);
            ListenTransFds[i] = newfd;
            if (FdSetFits(newfd)) {
                FD_SET(newfd, &WellKnownConnections);
                FD_SET(newfd, &AllSockets);
            }
        }
    }

    ResetAuthorization();
    ResetHosts(display);
    XdmcpReset();
}

void CloseWellKnownConnections(void)
{
    for (int i = 0; i < ListenTransCount; i++) {
        if (ListenTransConns[i]) {
            int fd = _XSERVTransGetConnectionNumber(ListenTransConns[i]);
            if (FdSetFits(fd)) {
                FD_CLR(fd, &WellKnownConnections);
                FD_CLR(fd, &AllSockets);
            }
            _XSERVTransClose(ListenTransConns[i]);
            ListenTransConns[i] = nullptr;
        }
    }
    ListenTransCount = 0;
    free(ListenTransConns);
    ListenTransConns = nullptr;
}

void NotifyParentProcess(void)
{
    // The number goes out once; the descriptor is closed after it.
    if (displayfd >= 0) {
        char buf[16];
        int len = snprintf(buf, sizeof buf, "%s\n", display ? display : "");
        int off = 0;
        while (off < len) {
            ssize_t n = write(displayfd, buf + off, len - off);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ErrorF("Cannot write display number to fd %d\n", displayfd);
                break;
            }
            off += (int)n;
        }
        // A standard descriptor is kept taken (by /dev/null), so that no
        // socket gets its number and nothing else reaches the harness on it.
        int devnull = displayfd <= 2 ? open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
        if (devnull >= 0) {
            dup2(devnull, displayfd);
            close(devnull);
        } else {
            close(displayfd);
        }
        displayfd = -1;
    }
    if (RunFromSmartParent && ParentProcess > 1)
        kill(ParentProcess, SIGUSR1);
    if (RunFromSigStopParent)
        raise(SIGSTOP);
}

// ---- accepting connections ----------------------------------------------------------

// Registers an accepted connection as a client; FALSE when it cannot be
// admitted (descriptor too high, no memory, no client slot).
static Bool AllocNewConnection(XtransConnInfo trans_conn, int fd, CARD32 conn_time)
{
    if (fd >= lastfdesc)
        return FALSE;
    OsCommPtr oc = (OsCommPtr)malloc(sizeof(OsCommRec));
    if (!oc)
        return FALSE;
    oc->trans_conn = trans_conn;
    oc->fd = fd;
    oc->input = nullptr;
    oc->output = nullptr;
    oc->auth_id = None;
    oc->conn_time = conn_time;
    oc->output_bound = FALSE;
    ClientPtr client = NextAvailableClient(oc);
    if (!client) {
        FreeOsBuffers(oc);
        free(oc);
        return FALSE;
    }
    client->local = ComputeLocalClient(client);
    ConnectionTranslation[fd] = client->index;
    if (GrabInProgress) {
        // A new client waits for the grab to end.
        FD_SET(fd, &SavedAllClients);
        FD_SET(fd, &SavedAllSockets);
    } else {
        FD_SET(fd, &AllClients);
        FD_SET(fd, &AllSockets);
    }
    return TRUE;
}

// Tells a connection that cannot be admitted why, in its own byte order,
// when it sends its byte-order byte soon enough.
static void ErrorConnMax(XtransConnInfo trans_conn)
{
    int fd = _XSERVTransGetConnectionNumber(trans_conn);
    struct pollfd pfd = {fd, POLLIN, 0};
    (void)poll(&pfd, 1, BOTIMEOUT);

    char order = 0;
    if (_XSERVTransRead(trans_conn, &order, 1) != 1)
        return;
    if (order != 'l' && order != 'B' && order != 'r' && order != 'R')
        return;

    xConnSetupPrefix csp;
    csp.success = xFalse;
    csp.lengthReason = sizeof(NOROOM) - 1;
    csp.length = (sizeof(NOROOM) - 1 + 3) >> 2;
    csp.majorVersion = X_PROTOCOL;
    csp.minorVersion = X_PROTOCOL_REVISION;
    bool swap = (order == 'B' || order == 'R') != HostIsMSBFirst;
    csp.majorVersion = SwapIf16(swap, csp.majorVersion);
    csp.minorVersion = SwapIf16(swap, csp.minorVersion);
    csp.length = SwapIf16(swap, csp.length);
    static char pad[3] = {0, 0, 0};
    struct iovec iov[3];
    iov[0].iov_base = &csp;
    iov[0].iov_len = sz_xConnSetupPrefix;
    iov[1].iov_base = const_cast<char *>(NOROOM);
    iov[1].iov_len = csp.lengthReason;
    iov[2].iov_base = pad;
    iov[2].iov_len = (4 - (csp.lengthReason & 3)) & 3;
    (void)_XSERVTransWritev(trans_conn, iov, 3);
}

Bool EstablishNewConnections(ClientPtr, void *closure)
{
    const fd_set *last = (const fd_set *)closure;
    fd_set ready;
    FdSetAnd(&ready, &WellKnownConnections, last);
    if (!FdSetAny(&ready))
        return TRUE;

    CARD32 connect_time = GetTimeInMillis();
    // Drop connections that never completed authorization, and failed
    // clients that nothing has closed yet.
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        if (!client)
            continue;
        OsCommPtr oc = (OsCommPtr)client->osPrivate;
        if ((oc && oc->conn_time != 0 &&
             (CARD32)(connect_time - oc->conn_time) >= (CARD32)TimeOutValue) ||
            (client->noClientException != Success && !client->clientGone))
            CloseDownClient(client);
    }

    for (int fd = 0; fd < MAXCLIENTS; fd++) {
        if (!FD_ISSET(fd, &ready))
            continue;
        XtransConnInfo trans_conn = nullptr;
        for (int i = 0; i < ListenTransCount; i++)
            if (ListenTransFds[i] == fd) {
                trans_conn = ListenTransConns[i];
                break;
            }
        if (!trans_conn)
            continue;

        int status;
        XtransConnInfo new_trans_conn = _XSERVTransAccept(trans_conn, &status);
        if (!new_trans_conn) {
            if (status == TRANS_ACCEPT_FAILED && (errno == EMFILE || errno == ENFILE)) {
                PauseListeners(errno);
                break;
            }
            continue;
        }
        shortageReported = false;
        int newconn = _XSERVTransGetConnectionNumber(new_trans_conn);

        // A client whose socket was closed under it still names this
        // descriptor: it goes first.
        if (newconn < lastfdesc) {
            int clientid = ConnectionTranslation[newconn];
            if (clientid && clients[clientid])
                CloseDownClient(clients[clientid]);
        }

        _XSERVTransSetOption(new_trans_conn, TRANS_NONBLOCKING, 1);
        if (trans_conn->flags & CONN_NOXAUTH)
            new_trans_conn->flags |= CONN_NOXAUTH;

        if (!AllocNewConnection(new_trans_conn, newconn, connect_time)) {
            ErrorConnMax(new_trans_conn);
            _XSERVTransClose(new_trans_conn);
        }
    }
    return TRUE;
}

// ---- authorization ---------------------------------------------------------------------

void AuthAudit(ClientPtr client, Bool letin, struct sockaddr *saddr, int len, unsigned int proto_n,
               const char *auth_proto, int auth_id)
{
    if (auditTrailLevel < 2)
        return;
    char addr[128];
    if (!len || !saddr) {
        strlcpy(addr, "local host", sizeof addr);
    } else {
        switch (saddr->sa_family) {
        case AF_UNSPEC:
        case AF_UNIX:
            strlcpy(addr, "local host", sizeof addr);
            break;
        case AF_INET:
            if (len >= (int)sizeof(struct sockaddr_in)) {
                char ip[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &((struct sockaddr_in *)saddr)->sin_addr, ip, sizeof ip);
                snprintf(addr, sizeof addr, "IP %s", ip);
            } else {
                strlcpy(addr, "unknown address", sizeof addr);
            }
            break;
        case AF_INET6:
            if (len >= (int)sizeof(struct sockaddr_in6)) {
                char ip[INET6_ADDRSTRLEN];
                inet_ntop(AF_INET6, &((struct sockaddr_in6 *)saddr)->sin6_addr, ip, sizeof ip);
                snprintf(addr, sizeof addr, "IP %s", ip);
            } else {
                strlcpy(addr, "unknown address", sizeof addr);
            }
            break;
        default:
            strlcpy(addr, "unknown address", sizeof addr);
        }
    }

    char client_uid_string[64];
    LocalClientCredRec *lcc;
    if (GetLocalClientCreds(client, &lcc) != -1) {
        size_t slen = (size_t)snprintf(client_uid_string, sizeof client_uid_string, " ( ");
        auto add = [&](const char *fmt, long v) {
            if (slen < sizeof client_uid_string) {
                snprintf(client_uid_string + slen, sizeof client_uid_string - slen, fmt, v);
                slen = strlen(client_uid_string);
            }
        };
        if (lcc->fieldsSet & LCC_UID_SET)
            add("uid=%ld ", (long)lcc->euid);
        if (lcc->fieldsSet & LCC_GID_SET)
            add("gid=%ld ", (long)lcc->egid);
        if (lcc->fieldsSet & LCC_PID_SET)
            add("pid=%ld ", (long)lcc->pid);
        if (lcc->fieldsSet & LCC_ZID_SET)
            add("zoneid=%ld ", (long)lcc->zoneid);
        if (slen < sizeof client_uid_string)
            snprintf(client_uid_string + slen, sizeof client_uid_string - slen, ")");
        FreeLocalClientCreds(lcc);
    } else {
        client_uid_string[0] = '\0';
    }

    if (proto_n)
        AuditF("client %d %s from %s%s\n  Auth name: %.*s ID: %d\n", client->index,
               letin ? "connected" : "rejected", addr, client_uid_string, (int)proto_n, auth_proto,
               auth_id);
    else
        AuditF("client %d %s from %s%s\n", client->index, letin ? "connected" : "rejected", addr,
               client_uid_string);
}

XID AuthorizationIDOfClient(ClientPtr client)
{
    if (client->osPrivate)
        return ((OsCommPtr)client->osPrivate)->auth_id;
    return None;
}

const char *ClientAuthorized(ClientPtr client, unsigned int proto_n, char *auth_proto,
                             unsigned int string_n, char *auth_string)
{
    static const char notAuthorized[] = "Client is not authorized to connect to Server";
    OsCommPtr priv = (OsCommPtr)client->osPrivate;
    if (!priv || !priv->trans_conn)
        return notAuthorized;
    XtransConnInfo trans_conn = priv->trans_conn;
    const char *reason = nullptr;
    XID auth_id;

    if (trans_conn->flags & CONN_NOXAUTH)
        auth_id = 0;
    else
        auth_id = CheckAuthorization(proto_n, auth_proto, string_n, auth_string, client, &reason);

    int family, fromlen;
    char *from = nullptr;
    if (auth_id == (XID)~0L) {
        // No authorization accepted: the host list decides.
        if (_XSERVTransGetPeerAddr(trans_conn, &family, &fromlen, &from) != -1) {
            if (InvalidHost((struct sockaddr *)from, fromlen, client)) {
                AuthAudit(client, FALSE, (struct sockaddr *)from, fromlen, proto_n, auth_proto,
                          (int)auth_id);
            } else {
                auth_id = 0;
                AuthAudit(client, TRUE, (struct sockaddr *)from, fromlen, proto_n, auth_proto,
                          (int)auth_id);
            }
            free(from);
        }
        if (auth_id == (XID)~0L)
            return reason ? reason : notAuthorized;
    } else if (auditTrailLevel > 1) {
        if (_XSERVTransGetPeerAddr(trans_conn, &family, &fromlen, &from) != -1) {
            AuthAudit(client, TRUE, (struct sockaddr *)from, fromlen, proto_n, auth_proto,
                      (int)auth_id);
            free(from);
        }
    }

    priv->auth_id = auth_id;
    priv->conn_time = 0;  // authorized: no longer timed out
    XdmcpOpenDisplay(priv->fd);
    XaceHook(XACE_HOOK_AUTH_AVAIL, client, auth_id);
    return nullptr;
}

// ---- closing -------------------------------------------------------------------------

// Takes descriptor fd out of every set of the wait and of a server grab.
static void ForgetDescriptor(int fd)
{
    FD_CLR(fd, &AllSockets);
    FD_CLR(fd, &AllClients);
    FD_CLR(fd, &ClientsWithInput);
    FD_CLR(fd, &GrabImperviousClients);
    FD_CLR(fd, &IgnoredClientsWithInput);
    if (GrabInProgress) {
        FD_CLR(fd, &SavedAllSockets);
        FD_CLR(fd, &SavedAllClients);
        FD_CLR(fd, &SavedClientsWithInput);
    }
    FD_CLR(fd, &ClientsWriteBlocked);
    if (!FdSetAny(&ClientsWriteBlocked))
        AnyClientsWriteBlocked = FALSE;
    FD_CLR(fd, &OutputPending);
}

void CheckConnections(void)
{
    // Every descriptor the wait selects on: a closed one among them fails
    // every wait, whatever set holds it.
    fd_set watched = AllSockets;
    FdSetOr(&watched, &ClientsWriteBlocked);
    FdSetOr(&watched, &AllClients);
    for (int fd = 0; fd < MaxClients && fd < FD_SETSIZE; fd++) {
        if (!FD_ISSET(fd, &watched))
            continue;
        fd_set tmask;
        FD_ZERO(&tmask);
        FD_SET(fd, &tmask);
        struct timeval notime = {0, 0};
        int r;
        do {
            r = select(fd + 1, &tmask, nullptr, nullptr, &notime);
        } while (r < 0 && (errno == EINTR || errno == EAGAIN));
        if (r >= 0 || errno != EBADF)
            continue;
        if (ConnectionTranslation[fd] > 0) {
            ClientPtr client = clients[ConnectionTranslation[fd]];
            if (client)
                CloseDownClient(client);
            else
                ConnectionTranslation[fd] = 0;
        }
        ForgetDescriptor(fd);
    }
}

// Closes the socket and takes the descriptor out of every set, unless the
// descriptor already belongs to someone else (the socket was aborted and
// its number reused).
void CloseDownFileDescriptor(ClientPtr client, OsCommPtr oc)
{
    int connection = oc->fd;
    if (connection >= 0 && connection <= lastfdesc &&
        ConnectionTranslation[connection] == client->index)
        UnwatchHangup(connection);
    if (oc->trans_conn) {
        _XSERVTransDisconnect(oc->trans_conn);
        _XSERVTransClose(oc->trans_conn);
        oc->trans_conn = nullptr;
    }
    if (connection < 0 || connection > lastfdesc ||
        ConnectionTranslation[connection] != client->index)
        return;
    ConnectionTranslation[connection] = 0;
    ForgetDescriptor(connection);
}

void CloseDownConnection(ClientPtr client)
{
    OsCommPtr oc = (OsCommPtr)client->osPrivate;
    if (!oc)
        return;
    CallCallbacks(&FlushCallback, nullptr);
    if (oc->output)
        FlushClient(client, oc, nullptr, 0);
    XdmcpCloseDisplay(oc->fd);
    CloseDownFileDescriptor(client, oc);
    WatchListenersAgain();  // a descriptor is free again
    FreeOsBuffers(oc);
    free(oc);
    client->osPrivate = nullptr;
    if (auditTrailLevel > 1)
        AuditF("client %d disconnected\n", client->index);
}

// ---- other descriptors ------------------------------------------------------------------

void AddGeneralSocket(int fd)
{
    if (!FdSetFits(fd))
        return;
    FD_SET(fd, &AllSockets);
    if (GrabInProgress)
        FD_SET(fd, &SavedAllSockets);
}

void AddEnabledDevice(int fd)
{
    if (!FdSetFits(fd))
        return;
    FD_SET(fd, &EnabledDevices);
    AddGeneralSocket(fd);
}

void RemoveGeneralSocket(int fd)
{
    if (!FdSetFits(fd))
        return;
    FD_CLR(fd, &AllSockets);
    if (GrabInProgress)
        FD_CLR(fd, &SavedAllSockets);
}

void RemoveEnabledDevice(int fd)
{
    if (!FdSetFits(fd))
        return;
    FD_CLR(fd, &EnabledDevices);
    RemoveGeneralSocket(fd);
}

// ---- ignoring clients and server grabs ---------------------------------------------------

void IgnoreClient(ClientPtr client)
{
    OsCommPtr oc = (OsCommPtr)client->osPrivate;
    client->ignoreCount++;
    // An aborted client's descriptor is closed (its number may be another
    // connection's by now): it is in no set and is not watched.
    if (client->ignoreCount > 1 || !oc || !oc->trans_conn || !FdSetFits(oc->fd))
        return;
    int connection = oc->fd;
    isItTimeToYield = TRUE;
    // An ignored client is in none of the sets the wait selects from: the
    // live ones, nor those a server grab saved (an impervious client is in
    // both), so that the end of a grab cannot bring it back while ignored.
    bool withInput = FD_ISSET(connection, &ClientsWithInput);
    if (GrabInProgress) {
        withInput = withInput || FD_ISSET(connection, &SavedClientsWithInput);
        FD_CLR(connection, &SavedClientsWithInput);
        FD_CLR(connection, &SavedAllSockets);
        FD_CLR(connection, &SavedAllClients);
    }
    if (withInput)
        FD_SET(connection, &IgnoredClientsWithInput);
    else
        FD_CLR(connection, &IgnoredClientsWithInput);
    FD_CLR(connection, &ClientsWithInput);
    FD_CLR(connection, &AllSockets);
    FD_CLR(connection, &AllClients);
    FD_CLR(connection, &LastSelectMask);
    WatchHangup(connection);
}

void AttendClient(ClientPtr client)
{
    OsCommPtr oc = (OsCommPtr)client->osPrivate;
    if (client->ignoreCount <= 0)
        return;
    client->ignoreCount--;
    if (client->ignoreCount || !oc || !oc->trans_conn || !FdSetFits(oc->fd))
        return;
    int connection = oc->fd;
    UnwatchHangup(connection);
    if (!GrabInProgress || GrabInProgress == client->index ||
        FD_ISSET(connection, &GrabImperviousClients)) {
        FD_SET(connection, &AllClients);
        FD_SET(connection, &AllSockets);
        FD_SET(connection, &LastSelectMask);
        if (FD_ISSET(connection, &IgnoredClientsWithInput))
            FD_SET(connection, &ClientsWithInput);
    } else {
        FD_SET(connection, &SavedAllClients);
        FD_SET(connection, &SavedAllSockets);
        if (FD_ISSET(connection, &IgnoredClientsWithInput))
            FD_SET(connection, &SavedClientsWithInput);
    }
}

int OnlyListenToOneClient(ClientPtr client)
{
    OsCommPtr oc = (OsCommPtr)client->osPrivate;
    int rc = XaceHook(XACE_HOOK_SERVER_ACCESS, client, ACCESS_GRAB);
    if (rc != Success)
        return rc;
    if (!oc || !FdSetFits(oc->fd))
        return Success;
    int connection = oc->fd;
    if (!GrabInProgress) {
        SavedClientsWithInput = ClientsWithInput;
        FdSetKeep(&ClientsWithInput, &GrabImperviousClients);
        if (FD_ISSET(connection, &SavedClientsWithInput)) {
            FD_CLR(connection, &SavedClientsWithInput);
            FD_SET(connection, &ClientsWithInput);
        }
        FdSetRemove(&SavedClientsWithInput, &GrabImperviousClients);
        SavedAllSockets = AllSockets;
        SavedAllClients = AllClients;
        FdSetRemove(&AllSockets, &AllClients);
        FdSetKeep(&AllClients, &GrabImperviousClients);
        FD_SET(connection, &AllClients);
        FdSetOr(&AllSockets, &AllClients);
        GrabInProgress = client->index;
    }
    return Success;
}

void ListenToAllClients(void)
{
    if (GrabInProgress) {
        FdSetOr(&AllSockets, &SavedAllSockets);
        FdSetOr(&AllClients, &SavedAllClients);
        FdSetOr(&ClientsWithInput, &SavedClientsWithInput);
        GrabInProgress = 0;
    }
}

void MakeClientGrabImpervious(ClientPtr client)
{
    OsCommPtr oc = (OsCommPtr)client->osPrivate;
    if (oc && FdSetFits(oc->fd))
        FD_SET(oc->fd, &GrabImperviousClients);
    if (ServerGrabCallback) {
        ServerGrabInfoRec grabinfo = {client, CLIENT_IMPERVIOUS};
        CallCallbacks(&ServerGrabCallback, &grabinfo);
    }
}

void MakeClientGrabPervious(ClientPtr client)
{
    OsCommPtr oc = (OsCommPtr)client->osPrivate;
    if (oc && FdSetFits(oc->fd)) {
        int connection = oc->fd;
        FD_CLR(connection, &GrabImperviousClients);
        if (GrabInProgress && GrabInProgress != client->index) {
            if (FD_ISSET(connection, &ClientsWithInput)) {
                FD_SET(connection, &SavedClientsWithInput);
                FD_CLR(connection, &ClientsWithInput);
            }
            FD_CLR(connection, &AllSockets);
            FD_CLR(connection, &AllClients);
            isItTimeToYield = TRUE;
        }
    }
    if (ServerGrabCallback) {
        ServerGrabInfoRec grabinfo = {client, CLIENT_PERVIOUS};
        CallCallbacks(&ServerGrabCallback, &grabinfo);
    }
}
