// Socket transport: the transport tables, address parsing, opening sockets,
// listeners for TCP (IPv6 and IPv4) and Unix sockets (file system and
// abstract namespace), accept, reads and writes with descriptor passing, and
// peer-address conversion.
#include "xstrans.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <X11/Xauth.h>
#include <X11/Xproto.h>

#include "os.h"

// ---- messages ---------------------------------------------------------------

// Only level-1 messages are shown; errno is kept across the output.
static void prmsg(int level, const char *fmt, ...) _X_ATTRIBUTE_PRINTF(2, 3);
static void prmsg(int level, const char *fmt, ...)
{
    if (level > 1)
        return;
    int saveerrno = errno;
    char buf[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    ErrorF("_XSERVTrans%s", buf);
    errno = saveerrno;
}

// ---- the socket table -------------------------------------------------------

namespace {

struct Sockettrans2dev {
    const char *transname;
    int family;
    int devcotsname;  // socket type for connection-oriented use
    int devcltsname;  // socket type for connectionless use
    int protocol;
};

constexpr Sockettrans2dev Sockettrans2devtab[] = {
    {"inet", AF_INET, SOCK_STREAM, SOCK_DGRAM, 0}, {"tcp", AF_INET6, SOCK_STREAM, SOCK_DGRAM, 0},
    {"tcp", AF_INET, SOCK_STREAM, SOCK_DGRAM, 0},  {"inet6", AF_INET6, SOCK_STREAM, SOCK_DGRAM, 0},
    {"unix", AF_UNIX, SOCK_STREAM, SOCK_DGRAM, 0}, {"local", AF_UNIX, SOCK_STREAM, SOCK_DGRAM, 0},
};
constexpr int NUMSOCKETFAMILIES = sizeof Sockettrans2devtab / sizeof Sockettrans2devtab[0];

// Length of a Unix socket address holding path (bound with the path's length
// plus the family field).
constexpr socklen_t kUnixAddrOffset = offsetof(struct sockaddr_un, sun_path);

bool isInetFamily(int family) { return family == AF_INET || family == AF_INET6; }

int openFileLimit()
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        return (int)rl.rlim_cur;
    long n = sysconf(_SC_OPEN_MAX);
    return n > 0 ? (int)n : 1024;
}

// Next row after first whose name is family; -1 when none is left. *seen is
// set when any row carries that name.
int SocketSelectFamily(int first, const char *family, bool *seen)
{
    for (int i = first + 1; i < NUMSOCKETFAMILIES; i++) {
        if (!strcmp(family, Sockettrans2devtab[i].transname)) {
            *seen = true;
            return i;
        }
    }
    return -1;
}

void freeFdQueue(struct _XtransConnFd **head, bool closeAll)
{
    while (*head) {
        struct _XtransConnFd *cf = *head;
        *head = cf->next;
        if (closeAll || cf->do_close)
            close(cf->fd);
        free(cf);
    }
}

void freeConnInfo(XtransConnInfo ciptr)
{
    if (!ciptr)
        return;
    free(ciptr->addr);
    free(ciptr->peeraddr);
    free(ciptr->port);
    free(ciptr);
}

}  // namespace

// ---- generic socket operations --------------------------------------------

static XtransConnInfo SocketOpen(int i, int type)
{
    const Sockettrans2dev &row = Sockettrans2devtab[i];
    int fd = socket(row.family, type, row.protocol);
    if (fd < 0)
        return nullptr;
    if (fd >= openFileLimit()) {
        close(fd);
        return nullptr;
    }
    XtransConnInfo ciptr = (XtransConnInfo)calloc(1, sizeof(struct _XtransConnInfo));
    if (!ciptr) {
        close(fd);
        return nullptr;
    }
    ciptr->fd = fd;
    ciptr->index = i;
    ciptr->family = row.family;

    if (isInetFamily(row.family) && type == SOCK_STREAM) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    if (row.family == AF_UNIX) {
        // Big replies (images) go out in fewer pieces with a larger send buffer.
        int val = 0;
        socklen_t len = sizeof val;
        if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &val, &len) == 0 && val <= 65535) {
            val = 65536;
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &val, sizeof val);
        }
    }
    if (row.family == AF_INET6) {
        int one = 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    return ciptr;
}

static XtransConnInfo SocketOpenServer(Xtransport *thistrans, bool cots)
{
    const char *who = cots ? "SocketOpenCOTSServer" : "SocketOpenCLTSServer";
    XtransConnInfo ciptr = nullptr;
    bool seen = false;
    int i = -1;
    while ((i = SocketSelectFamily(i, thistrans->TransName, &seen)) >= 0) {
        const Sockettrans2dev &row = Sockettrans2devtab[i];
        ciptr = SocketOpen(i, cots ? row.devcotsname : row.devcltsname);
        if (ciptr)
            break;
    }
    if (!ciptr) {
        if (seen)
            prmsg(1, "%s: Unable to open socket for %s\n", who, thistrans->TransName);
        else
            prmsg(1, "%s: Unable to determine socket type for %s\n", who, thistrans->TransName);
        return nullptr;
    }
    if (cots && isInetFamily(ciptr->family)) {
        int one = 1;
        setsockopt(ciptr->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    return ciptr;
}

static XtransConnInfo SocketOpenCOTSServer(Xtransport *thistrans, const char *, const char *,
                                           const char *)
{
    return SocketOpenServer(thistrans, true);
}

static XtransConnInfo SocketOpenCLTSServer(Xtransport *thistrans, const char *, const char *,
                                           const char *)
{
    return SocketOpenServer(thistrans, false);
}

// Rebuilds a record around an inherited Unix descriptor; the port (at most 13
// characters) becomes the recorded address.
static XtransConnInfo SocketReopen(int i, int fd, const char *port)
{
    if (!port) {
        prmsg(1, "SocketReopen: port was null!\n");
        return nullptr;
    }
    size_t portlen = strlen(port) + 1;
    if (portlen > 14) {
        prmsg(1, "SocketReopen: invalid portlen %d\n", (int)portlen);
        return nullptr;
    }
    XtransConnInfo ciptr = (XtransConnInfo)calloc(1, sizeof(struct _XtransConnInfo));
    if (!ciptr) {
        prmsg(1, "SocketReopen: malloc(ciptr) failed\n");
        return nullptr;
    }
    ciptr->fd = fd;
    struct sockaddr *addr = (struct sockaddr *)calloc(1, sizeof(struct sockaddr));
    struct sockaddr *peer = (struct sockaddr *)calloc(1, sizeof(struct sockaddr));
    if (!addr || !peer) {
        prmsg(1, "SocketReopen: malloc(addr) failed\n");
        free(addr);
        free(peer);
        free(ciptr);
        return nullptr;
    }
    addr->sa_family = AF_UNIX;
    memcpy(addr->sa_data, port, portlen);
    memcpy(peer, addr, sizeof(struct sockaddr));
    ciptr->addr = (char *)addr;
    ciptr->addrlen = sizeof(struct sockaddr);
    ciptr->peeraddr = (char *)peer;
    ciptr->peeraddrlen = sizeof(struct sockaddr);
    ciptr->family = AF_UNIX;
    ciptr->index = i;
    ciptr->flags = CONN_LISTENER;
    return ciptr;
}

static XtransConnInfo SocketReopenServer(Xtransport *thistrans, int fd, const char *port)
{
    bool seen = false;
    int i = SocketSelectFamily(-1, thistrans->TransName, &seen);
    if (i < 0) {
        prmsg(1, "SocketReopenServer: Unable to determine socket type for %s\n",
              thistrans->TransName);
        return nullptr;
    }
    XtransConnInfo ciptr = SocketReopen(i, fd, port);
    if (!ciptr)
        prmsg(1, "SocketReopenServer: Unable to reopen socket for %s\n", thistrans->TransName);
    return ciptr;
}

// The transport's own option slot refuses everything; options are handled by
// _XSERVTransSetOption.
static int SocketSetOption(XtransConnInfo, int, int) { return -1; }

static int SocketBytesReadable(XtransConnInfo ciptr, int *pend)
{
    return ioctl(ciptr->fd, FIONREAD, pend);
}

static void appendFd(struct _XtransConnFd **head, int fd, int do_close)
{
    struct _XtransConnFd *cf = (struct _XtransConnFd *)malloc(sizeof *cf);
    if (!cf) {
        close(fd);
        return;
    }
    cf->next = nullptr;
    cf->fd = fd;
    cf->do_close = do_close;
    cf->first = cf->last = 0;
    cf->open = false;
    cf->cut = false;
    while (*head)
        head = &(*head)->next;
    *head = cf;
}

// Receives into iov; every descriptor that came with the data joins recv_fds
// in arrival order, moved to a number of MAXCLIENTS or above so that held
// descriptors never take a number a client connection needs. A flood of
// descriptors (more than one message carries, more than
// XTRANS_MAX_QUEUED_FDS waiting, or one that cannot be moved) fails the read
// with EBADMSG; the descriptors beyond the limit are closed at once.
static int SocketRecvmsg(XtransConnInfo ciptr, struct iovec *iov, int n)
{
    union {
        struct cmsghdr cmsg;
        char buf[CMSG_SPACE(XTRANS_MAX_FDS * sizeof(int))];
    } cmsgbuf;
    struct msghdr msg {};
    msg.msg_iov = iov;
    msg.msg_iovlen = n;
    msg.msg_control = cmsgbuf.buf;
    msg.msg_controllen = sizeof cmsgbuf.buf;

    ssize_t ret = recvmsg(ciptr->fd, &msg, 0);
    if (ret < 0)
        return -1;
    size_t room = 0;
    for (int i = 0; i < n; i++)
        room += iov[i].iov_len;
    const uint64_t start = ciptr->bytes_read;
    ciptr->bytes_read += (uint64_t)ret;
    const bool full = (size_t)ret == room && ret > 0;
    // A message that may have gone on past the last read goes on here,
    // unless new descriptors start another one.
    const bool newFds = msg.msg_controllen >= sizeof(struct cmsghdr);
    for (struct _XtransConnFd *cf = ciptr->recv_fds; cf; cf = cf->next) {
        if (cf->open) {
            cf->last = ciptr->bytes_read;
            cf->open = full && !newFds;
        }
    }
    struct _XtransConnFd **tail = &ciptr->recv_fds;
    while (*tail)
        tail = &(*tail)->next;
    // The kernel has already closed what did not fit in the control buffer.
    bool flood = (msg.msg_flags & MSG_CTRUNC) != 0;
    if (msg.msg_controllen >= sizeof(struct cmsghdr)) {
        int queued = 0;
        for (struct _XtransConnFd *cf = ciptr->recv_fds; cf; cf = cf->next)
            queued++;
        for (struct cmsghdr *hdr = CMSG_FIRSTHDR(&msg); hdr; hdr = CMSG_NXTHDR(&msg, hdr)) {
            if (hdr->cmsg_level != SOL_SOCKET || hdr->cmsg_type != SCM_RIGHTS)
                continue;
            size_t nfd = (hdr->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const unsigned char *data = CMSG_DATA(hdr);
            for (size_t k = 0; k < nfd; k++) {
                int fd;
                memcpy(&fd, data + k * sizeof(int), sizeof fd);
                if (queued < XTRANS_MAX_QUEUED_FDS)
                    fd = os_move_fd(fd);
                if (queued >= XTRANS_MAX_QUEUED_FDS || fd < MAXCLIENTS) {
                    close(fd);
                    flood = true;
                    continue;
                }
                appendFd(&ciptr->recv_fds, fd, 0);
                queued++;
            }
        }
    }
    for (struct _XtransConnFd *cf = *tail; cf; cf = cf->next) {
        cf->first = start;
        cf->last = ciptr->bytes_read;
        cf->open = full;
    }
    if (flood) {
        errno = EBADMSG;
        return -1;
    }
    return (int)ret;
}

static int SocketRead(XtransConnInfo ciptr, char *buf, int size)
{
    struct iovec iov = {buf, (size_t)size};
    return SocketRecvmsg(ciptr, &iov, 1);
}

static int SocketReadv(XtransConnInfo ciptr, struct iovec *iov, int n)
{
    return SocketRecvmsg(ciptr, iov, n);
}

// Writes iov; queued descriptors (at most XTRANS_MAX_FDS per message) go with
// the data and leave the queue once at least one byte was sent.
static int SocketWritev(XtransConnInfo ciptr, struct iovec *iov, int n)
{
    if (!ciptr->send_fds)
        return (int)writev(ciptr->fd, iov, n);

    union {
        struct cmsghdr cmsg;
        char buf[CMSG_SPACE(XTRANS_MAX_FDS * sizeof(int))];
    } cmsgbuf;
    int fds[XTRANS_MAX_FDS];
    int nfd = 0;
    for (struct _XtransConnFd *cf = ciptr->send_fds; cf && nfd < XTRANS_MAX_FDS; cf = cf->next)
        fds[nfd++] = cf->fd;

    struct msghdr msg {};
    msg.msg_iov = iov;
    msg.msg_iovlen = n;
    msg.msg_control = cmsgbuf.buf;
    msg.msg_controllen = CMSG_LEN(nfd * sizeof(int));
    memset(cmsgbuf.buf, 0, sizeof cmsgbuf.buf);
    struct cmsghdr *hdr = CMSG_FIRSTHDR(&msg);
    hdr->cmsg_len = msg.msg_controllen;
    hdr->cmsg_level = SOL_SOCKET;
    hdr->cmsg_type = SCM_RIGHTS;
    memcpy(CMSG_DATA(hdr), fds, nfd * sizeof(int));

    ssize_t ret = sendmsg(ciptr->fd, &msg, 0);
    if (ret > 0) {
        for (int k = 0; k < nfd; k++) {
            struct _XtransConnFd *cf = ciptr->send_fds;
            ciptr->send_fds = cf->next;
            if (cf->do_close)
                close(cf->fd);
            free(cf);
        }
    }
    return (int)ret;
}

static int SocketWrite(XtransConnInfo ciptr, const char *buf, int size)
{
    struct iovec iov = {const_cast<char *>(buf), (size_t)size};
    return SocketWritev(ciptr, &iov, 1);
}

static int SocketDisconnect(XtransConnInfo ciptr) { return shutdown(ciptr->fd, SHUT_RDWR); }

// Common bind and listen of a listener.
static int SocketCreateListener(XtransConnInfo ciptr, struct sockaddr *sockname, socklen_t namelen,
                                unsigned int flags)
{
    int fd = ciptr->fd;
    int retry = isInetFamily(Sockettrans2devtab[ciptr->index].family) ? 20 : 0;

    while (bind(fd, sockname, namelen) < 0) {
        if (errno == EADDRINUSE) {
            if (flags & ADDR_IN_USE_ALLOWED)
                break;
            return TRANS_ADDR_IN_USE;
        }
        if (retry-- == 0) {
            prmsg(1, "SocketCreateListener: failed to bind listener\n");
            close(fd);
            ciptr->fd = -1;
            return TRANS_CREATE_LISTENER_FAILED;
        }
        sleep(1);
    }

    if (isInetFamily(Sockettrans2devtab[ciptr->index].family)) {
        struct linger linger = {0, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &linger, sizeof linger);
    }
    if (listen(fd, 128) < 0) {
        prmsg(1, "SocketCreateListener: listen() failed\n");
        close(fd);
        ciptr->fd = -1;
        return TRANS_CREATE_LISTENER_FAILED;
    }
    ciptr->flags = CONN_LISTENER | (ciptr->flags & CONN_KEEPFLAGS);
    return 0;
}

// ---- INET -------------------------------------------------------------------

static int SocketINETGetAddr(XtransConnInfo ciptr)
{
    struct sockaddr_storage sockname;
    socklen_t namelen = sizeof sockname;
    if (getsockname(ciptr->fd, (struct sockaddr *)&sockname, &namelen) < 0) {
        prmsg(1, "SocketINETGetAddr: getsockname() failed: %d\n", errno);
        return -1;
    }
    char *addr = (char *)malloc(namelen);
    if (!addr) {
        prmsg(1, "SocketINETGetAddr: Can't allocate space for the addr\n");
        return -1;
    }
    memcpy(addr, &sockname, namelen);
    free(ciptr->addr);
    ciptr->addr = addr;
    ciptr->addrlen = (int)namelen;
    ciptr->family = ((struct sockaddr *)&sockname)->sa_family;
    return 0;
}

static int SocketINETGetPeerAddr(XtransConnInfo ciptr)
{
    struct sockaddr_storage sockname;
    socklen_t namelen = sizeof sockname;
    if (getpeername(ciptr->fd, (struct sockaddr *)&sockname, &namelen) < 0) {
        prmsg(1, "SocketINETGetPeerAddr: getpeername() failed: %d\n", errno);
        return -1;
    }
    char *addr = (char *)malloc(namelen);
    if (!addr) {
        prmsg(1, "SocketINETGetPeerAddr: Can't allocate space for the addr\n");
        return -1;
    }
    memcpy(addr, &sockname, namelen);
    free(ciptr->peeraddr);
    ciptr->peeraddr = addr;
    ciptr->peeraddrlen = (int)namelen;
    return 0;
}

static int SocketINETCreateListener(XtransConnInfo ciptr, const char *port, unsigned int flags)
{
    long tmpport = 0;
    if (port && *port) {
        char *end = nullptr;
        errno = 0;
        long n = strtol(port, &end, 10);
        if (*end == '\0' && errno == 0) {
            // A display number: TCP port 6000 + n.
            tmpport = n + X_TCP_PORT;
            if (n < 0 || tmpport < 1024 || tmpport > USHRT_MAX)
                return TRANS_CREATE_LISTENER_FAILED;
        } else {
            struct servent *servp = getservbyname(port, "tcp");
            if (!servp) {
                prmsg(1, "SocketINETCreateListener: Unable to get service for %s\n", port);
                return TRANS_CREATE_LISTENER_FAILED;
            }
            tmpport = ntohs(servp->s_port);
        }
    }

    struct sockaddr_storage sockname {};
    socklen_t namelen;
    if (Sockettrans2devtab[ciptr->index].family == AF_INET) {
        auto *sin = (struct sockaddr_in *)&sockname;
        sin->sin_family = AF_INET;
        sin->sin_port = htons((uint16_t)tmpport);
        sin->sin_addr.s_addr = htonl(INADDR_ANY);
        namelen = sizeof(struct sockaddr_in);
    } else {
        auto *sin6 = (struct sockaddr_in6 *)&sockname;
        sin6->sin6_family = AF_INET6;
        sin6->sin6_port = htons((uint16_t)tmpport);
        sin6->sin6_addr = in6addr_any;
        namelen = sizeof(struct sockaddr_in6);
    }

    int status = SocketCreateListener(ciptr, (struct sockaddr *)&sockname, namelen, flags);
    if (status < 0) {
        prmsg(1, "SocketINETCreateListener: ...SocketCreateListener() failed\n");
        return status;
    }
    if (SocketINETGetAddr(ciptr) < 0) {
        prmsg(1, "SocketINETCreateListener: ...SocketINETGetAddr() failed\n");
        return TRANS_CREATE_LISTENER_FAILED;
    }
    return 0;
}

static XtransConnInfo SocketINETAccept(XtransConnInfo ciptr, int *status)
{
    XtransConnInfo newciptr = (XtransConnInfo)calloc(1, sizeof(struct _XtransConnInfo));
    if (!newciptr) {
        prmsg(1, "SocketINETAccept: malloc failed\n");
        *status = TRANS_ACCEPT_BAD_MALLOC;
        return nullptr;
    }
    struct sockaddr_storage sockname;
    socklen_t namelen = sizeof sockname;
    newciptr->fd = accept(ciptr->fd, (struct sockaddr *)&sockname, &namelen);
    if (newciptr->fd < 0) {
        // Running out of descriptors is reported once by the caller, which
        // stops accepting for a while.
        if (errno != EMFILE && errno != ENFILE)
            prmsg(1, "SocketINETAccept: accept() failed\n");
        free(newciptr);
        *status = TRANS_ACCEPT_FAILED;
        return nullptr;
    }
    newciptr->index = ciptr->index;
    newciptr->family = ciptr->family;
    int one = 1;
    setsockopt(newciptr->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    if (SocketINETGetAddr(newciptr) < 0) {
        prmsg(1, "SocketINETAccept: ...SocketINETGetAddr() failed:\n");
        close(newciptr->fd);
        freeConnInfo(newciptr);
        *status = TRANS_ACCEPT_MISC_ERROR;
        return nullptr;
    }
    if (SocketINETGetPeerAddr(newciptr) < 0) {
        prmsg(1, "SocketINETAccept: ...SocketINETGetPeerAddr() failed:\n");
        close(newciptr->fd);
        freeConnInfo(newciptr);
        *status = TRANS_ACCEPT_MISC_ERROR;
        return nullptr;
    }
    *status = 0;
    return newciptr;
}

static int SocketINETClose(XtransConnInfo ciptr) { return close(ciptr->fd); }

// Descriptors cannot travel over TCP.
static int SocketSendFdInvalid(XtransConnInfo, int, int)
{
    errno = EINVAL;
    return -1;
}
static int SocketRecvFdInvalid(XtransConnInfo)
{
    errno = EINVAL;
    return -1;
}

// ---- the socket directory --------------------------------------------------

int _XSERVTransMkdir(const char *path, int mode)
{
    struct stat buf;
    if (lstat(path, &buf) != 0) {
        if (errno != ENOENT) {
            prmsg(1, "mkdir: ERROR: (l)stat failed for %s (%d)\n", path, errno);
            return -1;
        }
        if (geteuid() != 0)
            prmsg(1, "mkdir: ERROR: euid != 0,directory %s will not be created.\n", path);
        if (mkdir(path, mode) != 0) {
            prmsg(1, "mkdir: ERROR: Cannot create %s\n", path);
            return -1;
        }
        if (chmod(path, mode) != 0)
            prmsg(1, "mkdir: ERROR: Mode of %s should be set to %04o\n", path, mode);
        return 0;
    }
    if (!S_ISDIR(buf.st_mode)) {
        // The caller's message reports errno: say what is wrong.
        errno = ENOTDIR;
        return -1;
    }

    bool updateMode = false;
    // The sticky bit and world/group write permission are what the directory
    // needs so that every user's server can make its socket there.
    if ((~buf.st_mode) & 0022 & mode)
        updateMode = true;
    if ((~buf.st_mode) & 01000 & mode)
        updateMode = true;
    bool updateOwner = buf.st_uid != 0;

    if (updateMode || updateOwner) {
        int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd != -1) {
            struct stat fbuf;
            if (fstat(fd, &fbuf) == -1) {
                close(fd);
                prmsg(1, "mkdir: ERROR: fstat failed for %s (%d)\n", path, errno);
                return -1;
            }
            // The path may have been swapped for another object since lstat.
            if (!S_ISDIR(fbuf.st_mode) || buf.st_dev != fbuf.st_dev || buf.st_ino != fbuf.st_ino) {
                close(fd);
                prmsg(1, "mkdir: ERROR: inode for %s changed\n", path);
                return -1;
            }
            if (updateOwner && fchown(fd, 0, 0) == 0)
                updateOwner = false;
            if (updateMode && fchmod(fd, mode) == 0)
                updateMode = false;
            close(fd);
        }
    }
    if (updateOwner)
        prmsg(1, "mkdir: Owner of %s should be set to root\n", path);
    if (updateMode) {
        prmsg(1, "mkdir: Mode of %s should be set to %04o\n", path, mode);
        if ((~buf.st_mode) & 0022 & mode)
            prmsg(1, "mkdir: this may cause subsequent errors\n");
    }
    return 0;
}

// ---- UNIX -------------------------------------------------------------------

namespace {

// Restores the umask on every exit of a listener operation.
struct UmaskGuard {
    mode_t old;
    UmaskGuard() : old(umask(0)) {}
    ~UmaskGuard() { umask(old); }
};

bool isAbstractTransport(XtransConnInfo ciptr)
{
    return ciptr->transptr && (ciptr->transptr->flags & TRANSPORT_ABSTRACT);
}

}  // namespace

static int SocketUNIXCreateListener(XtransConnInfo ciptr, const char *port, unsigned int flags)
{
    bool abstract = isAbstractTransport(ciptr);
    UmaskGuard guard;

    if (!abstract && _XSERVTransMkdir(X_UNIX_DIR, 01777) == -1) {
        prmsg(1, "SocketUNIXCreateListener: mkdir(%s) failed, errno = %d\n", X_UNIX_DIR, errno);
        return TRANS_CREATE_LISTENER_FAILED;
    }

    char tmpport[128];
    if (!port || !*port) {
        snprintf(tmpport, sizeof tmpport, "%s%ld", X_UNIX_PATH, (long)getpid());
        port = tmpport;
    }

    // Build the path; the abstract transport marks it with a leading '@'.
    char path[sizeof(((struct sockaddr_un *)nullptr)->sun_path) + 256];
    const char *prefix = (abstract && port[0] != '@') ? "@" : "";
    int plen;
    if (port[0] == '/' || port[0] == '@')
        plen = snprintf(path, sizeof path, "%s%s", prefix, port);
    else
        plen = snprintf(path, sizeof path, "%s%s%s", prefix, X_UNIX_PATH, port);
    int nameStart = abstract ? 1 : 0;
    if (plen < 0 || plen >= (int)sizeof path || plen - nameStart > 107) {
        prmsg(1, "SocketUNIXCreateListener: path too long\n");
        return TRANS_CREATE_LISTENER_FAILED;
    }

    struct sockaddr_un sockname {};
    sockname.sun_family = AF_UNIX;
    memcpy(sockname.sun_path, path, plen);
    socklen_t namelen;
    if (abstract) {
        sockname.sun_path[0] = '\0';
        namelen = (socklen_t)(plen - 1) + kUnixAddrOffset + 1;
    } else {
        unlink(sockname.sun_path);  // a stale socket of a crashed server
        namelen = (socklen_t)plen + kUnixAddrOffset;
    }

    int status = SocketCreateListener(ciptr, (struct sockaddr *)&sockname, namelen, flags);
    if (status < 0) {
        prmsg(1, "SocketUNIXCreateListener: ...SocketCreateListener() failed\n");
        return status;
    }

    if (abstract)
        sockname.sun_path[0] = '@';
    char *addr = (char *)malloc(sizeof sockname);
    if (!addr) {
        prmsg(1, "SocketUNIXCreateListener: Can't allocate space for the addr\n");
        return TRANS_CREATE_LISTENER_FAILED;
    }
    memcpy(addr, &sockname, sizeof sockname);
    free(ciptr->addr);
    ciptr->addr = addr;
    ciptr->addrlen = sizeof sockname;
    ciptr->family = AF_UNIX;
    return 0;
}

static int SocketUNIXResetListener(XtransConnInfo ciptr)
{
    if (isAbstractTransport(ciptr) || !ciptr->addr)
        return TRANS_RESET_NOOP;
    struct sockaddr_un *unsock = (struct sockaddr_un *)ciptr->addr;
    struct stat statb;
    if (stat(unsock->sun_path, &statb) == 0 && S_ISSOCK(statb.st_mode))
        return TRANS_RESET_NOOP;

    UmaskGuard guard;
    int status = TRANS_RESET_NEW_FD;
    if (_XSERVTransMkdir(X_UNIX_DIR, 01777) == -1) {
        prmsg(1, "SocketUNIXResetListener: mkdir(%s) failed, errno = %d\n", X_UNIX_DIR, errno);
        close(ciptr->fd);
        freeFdQueue(&ciptr->recv_fds, true);
        freeFdQueue(&ciptr->send_fds, false);
        freeConnInfo(ciptr);
        return TRANS_RESET_FAILURE;
    }
    close(ciptr->fd);
    unlink(unsock->sun_path);
    ciptr->fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (ciptr->fd < 0) {
        freeFdQueue(&ciptr->recv_fds, true);
        freeFdQueue(&ciptr->send_fds, false);
        freeConnInfo(ciptr);
        return TRANS_RESET_FAILURE;
    }
    socklen_t namelen = (socklen_t)strlen(unsock->sun_path) + kUnixAddrOffset;
    if (bind(ciptr->fd, (struct sockaddr *)unsock, namelen) < 0 || listen(ciptr->fd, 128) < 0) {
        close(ciptr->fd);
        freeFdQueue(&ciptr->recv_fds, true);
        freeFdQueue(&ciptr->send_fds, false);
        freeConnInfo(ciptr);
        return TRANS_RESET_FAILURE;
    }
    return status;
}

static XtransConnInfo SocketUNIXAccept(XtransConnInfo ciptr, int *status)
{
    XtransConnInfo newciptr = (XtransConnInfo)calloc(1, sizeof(struct _XtransConnInfo));
    if (!newciptr) {
        prmsg(1, "SocketUNIXAccept: malloc() failed\n");
        *status = TRANS_ACCEPT_BAD_MALLOC;
        return nullptr;
    }
    struct sockaddr_un sockname;
    socklen_t namelen = sizeof sockname;
    newciptr->fd = accept(ciptr->fd, (struct sockaddr *)&sockname, &namelen);
    if (newciptr->fd < 0) {
        // Running out of descriptors is reported once by the caller, which
        // stops accepting for a while.
        if (errno != EMFILE && errno != ENFILE)
            prmsg(1, "SocketUNIXAccept: accept() failed\n");
        free(newciptr);
        *status = TRANS_ACCEPT_FAILED;
        return nullptr;
    }
    newciptr->index = ciptr->index;
    // Unix peers are anonymous: both addresses are the listener's.
    newciptr->addr = (char *)malloc(ciptr->addrlen);
    newciptr->peeraddr = (char *)malloc(ciptr->addrlen);
    if (!newciptr->addr || !newciptr->peeraddr) {
        prmsg(1, "SocketUNIXAccept: Can't allocate space for the addr\n");
        close(newciptr->fd);
        freeConnInfo(newciptr);
        *status = TRANS_ACCEPT_BAD_MALLOC;
        return nullptr;
    }
    memcpy(newciptr->addr, ciptr->addr, ciptr->addrlen);
    newciptr->addrlen = ciptr->addrlen;
    memcpy(newciptr->peeraddr, ciptr->addr, ciptr->addrlen);
    newciptr->peeraddrlen = ciptr->addrlen;
    newciptr->family = AF_UNIX;
    *status = 0;
    return newciptr;
}

static int SocketUNIXSendFd(XtransConnInfo ciptr, int fd, int do_close)
{
    appendFd(&ciptr->send_fds, fd, do_close);
    return 0;
}

static int SocketUNIXRecvFd(XtransConnInfo ciptr)
{
    struct _XtransConnFd *cf = ciptr->recv_fds;
    if (!cf)
        return -1;
    ciptr->recv_fds = cf->next;
    int fd = cf->fd;
    free(cf);
    return fd;
}

static int SocketUNIXClose(XtransConnInfo ciptr)
{
    freeFdQueue(&ciptr->recv_fds, true);
    freeFdQueue(&ciptr->send_fds, false);
    int ret = close(ciptr->fd);
    struct sockaddr_un *sockname = (struct sockaddr_un *)ciptr->addr;
    if (sockname && sockname->sun_family == AF_UNIX && sockname->sun_path[0] &&
        (ciptr->flags & CONN_LISTENER) && !(ciptr->flags & CONN_NOUNLINK) &&
        !isAbstractTransport(ciptr))
        unlink(sockname->sun_path);
    return ret;
}

static int SocketUNIXCloseForCloning(XtransConnInfo ciptr)
{
    freeFdQueue(&ciptr->recv_fds, true);
    freeFdQueue(&ciptr->send_fds, false);
    return close(ciptr->fd);
}

// ---- the transports -------------------------------------------------------

static const char *tcp_nolisten[] = {"inet", "inet6", nullptr};
static const char *unix_nolisten[] = {"local", nullptr};

#define INET_TRANSPORT(name, flags, nolisten)                                                      \
    {                                                                                              \
        name, flags, nolisten, SocketOpenCOTSServer, SocketOpenCLTSServer, nullptr, nullptr,       \
            SocketSetOption, SocketINETCreateListener, nullptr, SocketINETAccept,                  \
            SocketBytesReadable, SocketRead, SocketWrite, SocketReadv, SocketWritev,               \
            SocketSendFdInvalid, SocketRecvFdInvalid, SocketDisconnect, SocketINETClose,           \
            SocketINETClose                                                                        \
    }

#define UNIX_TRANSPORT(name, flags, nolisten)                                                      \
    {                                                                                              \
        name, flags, nolisten, SocketOpenCOTSServer, SocketOpenCLTSServer, SocketReopenServer,     \
            SocketReopenServer, SocketSetOption, SocketUNIXCreateListener,                         \
            SocketUNIXResetListener, SocketUNIXAccept, SocketBytesReadable, SocketRead,            \
            SocketWrite, SocketReadv, SocketWritev, SocketUNIXSendFd, SocketUNIXRecvFd,            \
            SocketDisconnect, SocketUNIXClose, SocketUNIXCloseForCloning                           \
    }

static Xtransport TRANS_SocketTCPFuncs = INET_TRANSPORT("tcp", TRANSPORT_ALIAS, tcp_nolisten);
static Xtransport TRANS_SocketINET6Funcs = INET_TRANSPORT("inet6", 0, nullptr);
static Xtransport TRANS_SocketINETFuncs = INET_TRANSPORT("inet", 0, nullptr);
static Xtransport TRANS_SocketLocalFuncs = UNIX_TRANSPORT("local", TRANSPORT_ABSTRACT, nullptr);
static Xtransport TRANS_SocketUNIXFuncs = UNIX_TRANSPORT("unix", 0, unix_nolisten);

static Xtransport_table Xtransports[] = {
    {&TRANS_SocketTCPFuncs, TRANS_SOCKET_TCP_INDEX},
    {&TRANS_SocketINET6Funcs, TRANS_SOCKET_INET6_INDEX},
    {&TRANS_SocketINETFuncs, TRANS_SOCKET_INET_INDEX},
    {&TRANS_SocketLocalFuncs, TRANS_SOCKET_LOCAL_INDEX},
    {&TRANS_SocketUNIXFuncs, TRANS_SOCKET_UNIX_INDEX},
};
constexpr int NUMTRANS = sizeof Xtransports / sizeof Xtransports[0];

// ---- transport selection and address parsing ------------------------------

static Xtransport *SelectTransport(const char *protocol)
{
    char protobuf[20];
    // Compare lower-cased: names are given in any case on the command line.
    strncpy(protobuf, protocol, sizeof protobuf - 1);
    protobuf[sizeof protobuf - 1] = '\0';
    for (int i = 0; i < (int)sizeof protobuf && protobuf[i]; i++)
        protobuf[i] = (char)tolower((unsigned char)protobuf[i]);
    for (int i = 0; i < NUMTRANS; i++)
        if (!strcmp(protobuf, Xtransports[i].transport->TransName))
            return Xtransports[i].transport;
    return nullptr;
}

int _XSERVTransGetHostname(char *buf, int maxlen)
{
    if (maxlen <= 0)
        return 0;
    struct utsname name;
    if (uname(&name) < 0) {
        buf[0] = '\0';
        return 0;
    }
    size_t len = strlen(name.nodename);
    if (len >= (size_t)maxlen)
        len = maxlen - 1;
    memcpy(buf, name.nodename, len);
    buf[len] = '\0';
    return (int)len;
}

int _XSERVTransParseAddress(const char *address, char **protocol, char **host, char **port)
{
    *protocol = *host = *port = nullptr;
    if (!address)
        return 0;
    char *tmpptr = strdup(address);
    if (!tmpptr)
        return 0;
    char *mybuf = tmpptr;
    const char *proto;

    // Protocol: before the first '/', else inferred from the form.
    char *slash = strchr(mybuf, '/');
    if (!slash) {
        if (mybuf[0] == ':')
            proto = "local";
        else if (strchr(mybuf, ':'))
            proto = "tcp";
        else {
            free(tmpptr);
            return 0;
        }
    } else {
        *slash = '\0';
        proto = mybuf;
        mybuf = slash + 1;
        if (!*proto)
            proto = (mybuf[0] == ':') ? "local" : "tcp";
    }

    // Host: up to the last ':'; port: after it.
    char *colon = strrchr(mybuf, ':');
    if (!colon) {
        free(tmpptr);
        return 0;
    }
    *colon = '\0';
    const char *hostpart = mybuf;
    const char *portpart = colon + 1;

    char hostnamebuf[256];
    std::string_view hv(hostpart);
    char *hostcopy = nullptr;
    if (hv.empty()) {
        _XSERVTransGetHostname(hostnamebuf, sizeof hostnamebuf);
        hostcopy = strdup(hostnamebuf);
    } else if (hv.size() > 3 && hv.front() == '[' && hv.back() == ']' &&
               (!strcmp(proto, "tcp") || !strcmp(proto, "inet6"))) {
        std::string inner(hv.substr(1, hv.size() - 2));
        struct in6_addr tmp;
        if (inet_pton(AF_INET6, inner.c_str(), &tmp) == 1) {
            hostcopy = strdup(inner.c_str());
            proto = "inet6";
        } else {
            hostcopy = strdup(hostpart);
        }
    } else {
        hostcopy = strdup(hostpart);
    }
    *protocol = strdup(proto);
    *port = strdup(portpart);
    *host = hostcopy;
    free(tmpptr);
    if (!*protocol || !*port || !*host) {
        free(*protocol);
        free(*port);
        free(*host);
        *protocol = *host = *port = nullptr;
        return 0;
    }
    return 1;
}

static XtransConnInfo TransOpen(int type, const char *address)
{
    char *protocol, *host, *port;
    if (!_XSERVTransParseAddress(address, &protocol, &host, &port)) {
        prmsg(1, "Open: Unable to Parse address %s\n", address);
        return nullptr;
    }
    Xtransport *thistrans = SelectTransport(protocol);
    if (!thistrans) {
        prmsg(1, "Open: Unable to find transport for %s\n", protocol);
        free(protocol);
        free(host);
        free(port);
        return nullptr;
    }
    XtransConnInfo ciptr = nullptr;
    switch (type) {
    case XTRANS_OPEN_COTS_SERVER:
        ciptr = thistrans->OpenCOTSServer(thistrans, protocol, host, port);
        break;
    case XTRANS_OPEN_CLTS_SERVER:
        ciptr = thistrans->OpenCLTSServer(thistrans, protocol, host, port);
        break;
    default:
        prmsg(1, "Open: Unknown Open type %d\n", type);
    }
    if (!ciptr) {
        if (!(thistrans->flags & TRANSPORT_DISABLED))
            prmsg(1, "Open: transport open failed for %s/%s:%s\n", protocol, host, port);
        free(protocol);
        free(host);
        free(port);
        return nullptr;
    }
    ciptr->transptr = thistrans;
    ciptr->port = port;  // kept
    free(protocol);
    free(host);
    return ciptr;
}

XtransConnInfo _XSERVTransOpenCOTSServer(const char *address)
{
    return TransOpen(XTRANS_OPEN_COTS_SERVER, address);
}

XtransConnInfo _XSERVTransOpenCLTSServer(const char *address)
{
    return TransOpen(XTRANS_OPEN_CLTS_SERVER, address);
}

static XtransConnInfo TransReopen(int type, int trans_id, int fd, const char *port)
{
    Xtransport *thistrans = nullptr;
    for (int i = 0; i < NUMTRANS; i++)
        if (Xtransports[i].transport_id == trans_id) {
            thistrans = Xtransports[i].transport;
            break;
        }
    if (!thistrans) {
        prmsg(1, "Reopen: Unable to find transport id %d\n", trans_id);
        return nullptr;
    }
    auto reopen =
        type == XTRANS_OPEN_COTS_SERVER ? thistrans->ReopenCOTSServer : thistrans->ReopenCLTSServer;
    if (!reopen) {
        prmsg(1, "Reopen: transport %s cannot be reopened\n", thistrans->TransName);
        return nullptr;
    }
    char *save_port = strdup(port ? port : "");
    if (!save_port) {
        prmsg(1, "Reopen: Unable to malloc port string\n");
        return nullptr;
    }
    XtransConnInfo ciptr = reopen(thistrans, fd, port);
    if (!ciptr) {
        prmsg(1, "Reopen: transport open failed\n");
        free(save_port);
        return nullptr;
    }
    ciptr->transptr = thistrans;
    ciptr->port = save_port;
    return ciptr;
}

XtransConnInfo _XSERVTransReopenCOTSServer(int trans_id, int fd, const char *port)
{
    return TransReopen(XTRANS_OPEN_COTS_SERVER, trans_id, fd, port);
}

XtransConnInfo _XSERVTransReopenCLTSServer(int trans_id, int fd, const char *port)
{
    return TransReopen(XTRANS_OPEN_CLTS_SERVER, trans_id, fd, port);
}

int _XSERVTransGetReopenInfo(XtransConnInfo ciptr, int *trans_id, int *fd, char **port)
{
    for (int i = 0; i < NUMTRANS; i++)
        if (Xtransports[i].transport == ciptr->transptr) {
            *trans_id = Xtransports[i].transport_id;
            *fd = ciptr->fd;
            *port = ciptr->port;
            return 1;
        }
    return 0;
}

// ---- listen settings ------------------------------------------------------

int _XSERVTransNoListen(const char *protocol)
{
    Xtransport *trans = SelectTransport(protocol);
    if (!trans) {
        prmsg(1, "TransNoListen: unable to find transport: %s\n", protocol);
        return -1;
    }
    int ret = 0;
    if ((trans->flags & TRANSPORT_ALIAS) && trans->nolisten)
        for (int i = 0; trans->nolisten[i]; i++)
            ret |= _XSERVTransNoListen(trans->nolisten[i]);
    trans->flags |= TRANSPORT_NOLISTEN;
    return ret;
}

int _XSERVTransListen(const char *protocol)
{
    Xtransport *trans = SelectTransport(protocol);
    if (!trans) {
        prmsg(1, "TransListen: unable to find transport: %s\n", protocol);
        return -1;
    }
    trans->flags &= ~TRANSPORT_NOLISTEN;
    return 0;
}

int _XSERVTransIsListening(const char *protocol)
{
    Xtransport *trans = SelectTransport(protocol);
    if (!trans) {
        prmsg(1, "TransIsListening: unable to find transport: %s\n", protocol);
        return 0;
    }
    return !(trans->flags & TRANSPORT_NOLISTEN);
}

int _XSERVTransReceived(const char *protocol)
{
    Xtransport *trans = SelectTransport(protocol);
    if (!trans) {
        prmsg(1, "TransReceived: unable to find transport: %s\n", protocol);
        return -1;
    }
    if ((trans->flags & TRANSPORT_ALIAS) && trans->nolisten)
        for (int i = 0; trans->nolisten[i]; i++)
            _XSERVTransReceived(trans->nolisten[i]);
    trans->flags |= TRANSPORT_RECEIVED;
    return 0;
}

// ---- listeners --------------------------------------------------------------

int _XSERVTransCreateListener(XtransConnInfo ciptr, const char *port, unsigned int flags)
{
    return ciptr->transptr->CreateListener(ciptr, port, flags);
}

int _XSERVTransResetListener(XtransConnInfo ciptr)
{
    if (ciptr->transptr->ResetListener)
        return ciptr->transptr->ResetListener(ciptr);
    return TRANS_RESET_NOOP;
}

// How many listeners a complete set has: every listening transport that is
// not local, plus one for the local ones together.
static int complete_network_count(void)
{
    int count = 0;
    bool found_local = false;
    for (int i = 0; i < NUMTRANS; i++) {
        int flags = Xtransports[i].transport->flags;
        if (flags & (TRANSPORT_ALIAS | TRANSPORT_NOLISTEN))
            continue;
        if (flags & TRANSPORT_LOCAL)
            found_local = true;
        else
            count++;
    }
    return count + (found_local ? 1 : 0);
}

static int MakeAllServerListeners(bool cots, const char *port, int *partial, int *count_ret,
                                  XtransConnInfo **ciptrs_ret)
{
    const char *who = cots ? "MakeAllCOTSServerListeners" : "MakeAllCLTSServerListeners";
    XtransConnInfo temp_ciptrs[NUMTRANS];
    bool ipv6_succ = false;
    *count_ret = 0;
    *ciptrs_ret = nullptr;
    *partial = 0;

    for (int i = 0; i < NUMTRANS; i++) {
        Xtransport *trans = Xtransports[i].transport;
        if (trans->flags & (TRANSPORT_ALIAS | TRANSPORT_NOLISTEN | TRANSPORT_RECEIVED))
            continue;
        char buffer[256];
        snprintf(buffer, sizeof buffer, "%s/:%s", trans->TransName, port ? port : "");
        XtransConnInfo ciptr =
            cots ? _XSERVTransOpenCOTSServer(buffer) : _XSERVTransOpenCLTSServer(buffer);
        if (!ciptr) {
            if (!(trans->flags & TRANSPORT_DISABLED))
                prmsg(1, "%s: failed to open listener for %s\n", who, trans->TransName);
            continue;
        }
        unsigned int flags = 0;
        // With the IPv6 listener up, IPv4 on the same port may be its alias.
        if (Xtransports[i].transport_id == TRANS_SOCKET_INET_INDEX && ipv6_succ)
            flags |= ADDR_IN_USE_ALLOWED;
        int status = _XSERVTransCreateListener(ciptr, port, flags);
        if (status < 0) {
            if (status == TRANS_ADDR_IN_USE) {
                prmsg(1, "%s: server already running\n", who);
                _XSERVTransClose(ciptr);
                for (int j = 0; j < *count_ret; j++)
                    _XSERVTransClose(temp_ciptrs[j]);
                *count_ret = 0;
                return -1;
            }
            prmsg(1, "%s: failed to create listener for %s\n", who, trans->TransName);
            // A failed bind or listen has closed the socket already.
            if (ciptr->fd >= 0)
                close(ciptr->fd);
            freeFdQueue(&ciptr->recv_fds, true);
            freeFdQueue(&ciptr->send_fds, false);
            freeConnInfo(ciptr);
            continue;
        }
        if (Xtransports[i].transport_id == TRANS_SOCKET_INET6_INDEX)
            ipv6_succ = true;
        temp_ciptrs[(*count_ret)++] = ciptr;
    }

    *partial = *count_ret < complete_network_count();
    if (*count_ret > 0) {
        *ciptrs_ret = (XtransConnInfo *)malloc(*count_ret * sizeof(XtransConnInfo));
        if (!*ciptrs_ret) {
            for (int j = 0; j < *count_ret; j++)
                _XSERVTransClose(temp_ciptrs[j]);
            *count_ret = 0;
            return -1;
        }
        memcpy(*ciptrs_ret, temp_ciptrs, *count_ret * sizeof(XtransConnInfo));
    }
    return 0;
}

int _XSERVTransMakeAllCOTSServerListeners(const char *port, int *partial, int *count_ret,
                                          XtransConnInfo **ciptrs_ret)
{
    return MakeAllServerListeners(true, port, partial, count_ret, ciptrs_ret);
}

int _XSERVTransMakeAllCLTSServerListeners(const char *port, int *partial, int *count_ret,
                                          XtransConnInfo **ciptrs_ret)
{
    return MakeAllServerListeners(false, port, partial, count_ret, ciptrs_ret);
}

// ---- connections ------------------------------------------------------------

XtransConnInfo _XSERVTransAccept(XtransConnInfo ciptr, int *status)
{
    XtransConnInfo newciptr = ciptr->transptr->Accept(ciptr, status);
    if (newciptr)
        newciptr->transptr = ciptr->transptr;
    return newciptr;
}

int _XSERVTransSetOption(XtransConnInfo ciptr, int option, int arg)
{
    int fd = ciptr->fd;
    switch (option) {
    case TRANS_NONBLOCKING:
        if (arg == 1) {
            int flags = fcntl(fd, F_GETFL, 0);
            if (flags < 0)
                return -1;
            return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
        return 0;
    case TRANS_CLOSEONEXEC:
        return fcntl(fd, F_SETFD, FD_CLOEXEC);
    default:
        return 0;
    }
}

int _XSERVTransBytesReadable(XtransConnInfo ciptr, int *pend)
{
    return ciptr->transptr->BytesReadable(ciptr, pend);
}

int _XSERVTransRead(XtransConnInfo ciptr, char *buf, int size)
{
    return ciptr->transptr->Read(ciptr, buf, size);
}

int _XSERVTransWrite(XtransConnInfo ciptr, const char *buf, int size)
{
    return ciptr->transptr->Write(ciptr, buf, size);
}

int _XSERVTransReadv(XtransConnInfo ciptr, struct iovec *iov, int n)
{
    return ciptr->transptr->Readv(ciptr, iov, n);
}

int _XSERVTransWritev(XtransConnInfo ciptr, struct iovec *iov, int n)
{
    return ciptr->transptr->Writev(ciptr, iov, n);
}

int _XSERVTransSendFd(XtransConnInfo ciptr, int fd, int do_close)
{
    return ciptr->transptr->SendFd(ciptr, fd, do_close);
}

int _XSERVTransRecvFd(XtransConnInfo ciptr) { return ciptr->transptr->RecvFd(ciptr); }

int _XSERVTransRecvFdBefore(XtransConnInfo ciptr, uint64_t end)
{
    if (!ciptr->recv_fds || ciptr->recv_fds->first >= end)
        return -1;
    return ciptr->transptr->RecvFd(ciptr);
}

void _XSERVTransCloseFdsDoneAt(XtransConnInfo ciptr, uint64_t end)
{
    struct _XtransConnFd **link = &ciptr->recv_fds;
    while (struct _XtransConnFd *cf = *link) {
        if (!cf->open && cf->last <= end) {
            if (cf->last == end || cf->cut) {
                *link = cf->next;
                close(cf->fd);
                free(cf);
                continue;
            }
            // Cut short: everything received by now may belong to it.
            cf->last = ciptr->bytes_read;
            cf->cut = true;
        }
        link = &cf->next;
    }
}

uint64_t _XSERVTransBytesRead(XtransConnInfo ciptr) { return ciptr->bytes_read; }

int _XSERVTransDisconnect(XtransConnInfo ciptr) { return ciptr->transptr->Disconnect(ciptr); }

int _XSERVTransClose(XtransConnInfo ciptr)
{
    int ret = ciptr->transptr->Close(ciptr);
    freeConnInfo(ciptr);
    return ret;
}

int _XSERVTransCloseForCloning(XtransConnInfo ciptr)
{
    int ret = ciptr->transptr->CloseForCloning(ciptr);
    freeConnInfo(ciptr);
    return ret;
}

int _XSERVTransIsLocal(XtransConnInfo ciptr) { return ciptr->family == AF_UNIX; }

int _XSERVTransGetConnectionNumber(XtransConnInfo ciptr) { return ciptr->fd; }

int _XSERVTransGetMyAddr(XtransConnInfo ciptr, int *familyp, int *addrlenp, char **addrp)
{
    *familyp = ciptr->family;
    *addrlenp = ciptr->addrlen;
    *addrp = (char *)malloc(ciptr->addrlen > 0 ? ciptr->addrlen : 1);
    if (!*addrp) {
        prmsg(1, "GetMyAddr: malloc failed\n");
        return -1;
    }
    if (ciptr->addrlen > 0)
        memcpy(*addrp, ciptr->addr, ciptr->addrlen);
    return 0;
}

int _XSERVTransGetPeerAddr(XtransConnInfo ciptr, int *familyp, int *addrlenp, char **addrp)
{
    *familyp = ciptr->family;
    *addrlenp = ciptr->peeraddrlen;
    *addrp = (char *)malloc(ciptr->peeraddrlen > 0 ? ciptr->peeraddrlen : 1);
    if (!*addrp) {
        prmsg(1, "GetPeerAddr: malloc failed\n");
        return -1;
    }
    if (ciptr->peeraddrlen > 0)
        memcpy(*addrp, ciptr->peeraddr, ciptr->peeraddrlen);
    return 0;
}

// Turns the socket address in *addrp (a heap block of *addrlenp bytes) into
// an X host family and address, in place; local peers become the node name.
int _XSERVTransConvertAddress(int *familyp, int *addrlenp, char **addrp)
{
    switch (*familyp) {
    case AF_INET: {
        struct sockaddr_in saddr;
        if (*addrlenp < (int)sizeof saddr)
            return -1;
        memcpy(&saddr, *addrp, sizeof saddr);
        if (saddr.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
            *familyp = FamilyLocal;
        } else {
            *familyp = FamilyInternet;
            *addrlenp = sizeof saddr.sin_addr;
            memcpy(*addrp, &saddr.sin_addr, sizeof saddr.sin_addr);
        }
        break;
    }
    case AF_INET6: {
        struct sockaddr_in6 saddr6;
        if (*addrlenp < (int)sizeof saddr6)
            return -1;
        memcpy(&saddr6, *addrp, sizeof saddr6);
        if (IN6_IS_ADDR_LOOPBACK(&saddr6.sin6_addr)) {
            *familyp = FamilyLocal;
        } else if (IN6_IS_ADDR_V4MAPPED(&saddr6.sin6_addr)) {
            const char *ipv4 = (const char *)&saddr6.sin6_addr.s6_addr[12];
            static const unsigned char loop[4] = {127, 0, 0, 1};
            if (!memcmp(ipv4, loop, 4)) {
                *familyp = FamilyLocal;
            } else {
                *familyp = FamilyInternet;
                *addrlenp = 4;
                memcpy(*addrp, ipv4, 4);
            }
        } else {
            *familyp = FamilyInternet6;
            *addrlenp = sizeof saddr6.sin6_addr;
            memcpy(*addrp, &saddr6.sin6_addr, sizeof saddr6.sin6_addr);
        }
        break;
    }
    case AF_UNIX:
        *familyp = FamilyLocal;
        break;
    default:
        prmsg(1, "ConvertAddress: Unknown family type %d\n", *familyp);
        return -1;
    }

    if (*familyp == FamilyLocal) {
        // A local peer is named by this machine's node name.
        char hostnamebuf[256];
        int len = _XSERVTransGetHostname(hostnamebuf, sizeof hostnamebuf);
        if (len > 0) {
            if (*addrp && *addrlenp < len + 1) {
                free(*addrp);
                *addrp = nullptr;
            }
            if (!*addrp)
                *addrp = (char *)malloc(len + 1);
            if (*addrp) {
                memcpy(*addrp, hostnamebuf, len + 1);
                *addrlenp = len;
            } else {
                *addrlenp = 0;
            }
        } else {
            free(*addrp);
            *addrp = nullptr;
            *addrlenp = 0;
        }
    }
    return 0;
}
