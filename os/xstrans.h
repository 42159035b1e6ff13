// Socket transport: one table of operations per transport (TCP over IPv6 and
// IPv4, Unix sockets in the file system and in the abstract namespace), the
// connection record every socket is kept in, and the calls the connection
// and buffer code use to listen, accept, read, write and pass descriptors.
#pragma once

#include <cstdint>

#include <sys/types.h>
#include <sys/uio.h>

#include "misc.h"

// Transport flags (Xtransport.flags).
#define TRANSPORT_ALIAS    0x01  // stands for the transports in its nolisten list
#define TRANSPORT_LOCAL    0x02
#define TRANSPORT_DISABLED 0x04
#define TRANSPORT_NOLISTEN 0x08  // -nolisten
#define TRANSPORT_ABSTRACT 0x20  // Unix socket in the abstract namespace
#define TRANSPORT_RECEIVED 0x80

// Connection flags (XtransConnInfo.flags).
#define CONN_LISTENER  0x01
#define CONN_NOUNLINK  0x10  // keep the socket file at close
#define CONN_ABSTRACT  0x20
#define CONN_NOXAUTH   0x40  // connections accepted here skip authorization
#define CONN_KEEPFLAGS (CONN_NOUNLINK | CONN_ABSTRACT)

// Transport ids.
#define TRANS_SOCKET_UNIX_INDEX  4
#define TRANS_SOCKET_LOCAL_INDEX 5
#define TRANS_SOCKET_INET_INDEX  6
#define TRANS_SOCKET_TCP_INDEX   7
#define TRANS_SOCKET_INET6_INDEX 14

// Open types.
#define XTRANS_OPEN_COTS_SERVER 2
#define XTRANS_OPEN_CLTS_SERVER 4

// Options for _XSERVTransSetOption.
#define TRANS_NONBLOCKING 1
#define TRANS_CLOSEONEXEC 2

// CreateListener flags and results.
#define ADDR_IN_USE_ALLOWED          1
#define TRANS_CREATE_LISTENER_FAILED -1
#define TRANS_ADDR_IN_USE            -2

// Accept statuses.
#define TRANS_ACCEPT_BAD_MALLOC -1
#define TRANS_ACCEPT_FAILED     -2
#define TRANS_ACCEPT_MISC_ERROR -3

// ResetListener results.
#define TRANS_RESET_NOOP    1
#define TRANS_RESET_NEW_FD  2
#define TRANS_RESET_FAILURE 3

// Largest number of descriptors carried by one message.
#define XTRANS_MAX_FDS 128
// Most descriptors a connection may hold received but not yet taken by a
// request. A peer that goes beyond it, or sends more than one message can
// carry, fails its read: it could otherwise fill the server's descriptor
// table with descriptors no request ever takes.
#define XTRANS_MAX_QUEUED_FDS XTRANS_MAX_FDS

struct _Xtransport;

// One descriptor waiting in a connection's queue.
struct _XtransConnFd {
    struct _XtransConnFd *next;
    int fd;
    int do_close;  // close the descriptor once it has been sent
    // Received descriptors: the stream offsets of the bytes that came with
    // them, [first, last), and whether the message may go on past last
    // (the read filled all the room it was given).
    uint64_t first;
    uint64_t last;
    bool open;
    bool cut;  // last was moved on once, past a message cut inside a request
};

// One socket, owned by whoever opened or accepted it; freed by
// _XSERVTransClose (which also frees its addresses, port and queues).
struct _XtransConnInfo {
    struct _Xtransport *transptr;  // its transport
    int index;                     // its row in the socket table
    char *priv;
    int flags;  // CONN_*
    int fd;
    char *port;  // owned
    int family;  // address family
    char *addr;  // own address, owned
    int addrlen;
    char *peeraddr;  // peer address, owned
    int peeraddrlen;
    struct _XtransConnFd *recv_fds;  // received, oldest first
    uint64_t bytes_read;             // bytes received on the stream so far
    struct _XtransConnFd *send_fds;  // to go out with the next write, in order
};
typedef struct _XtransConnInfo *XtransConnInfo;

// One transport: its name, flags, the names that follow its listen setting,
// and its operations.
typedef struct _Xtransport {
    const char *TransName;
    int flags;
    const char **nolisten;
    XtransConnInfo (*OpenCOTSServer)(struct _Xtransport *, const char *protocol, const char *host,
                                     const char *port);
    XtransConnInfo (*OpenCLTSServer)(struct _Xtransport *, const char *protocol, const char *host,
                                     const char *port);
    XtransConnInfo (*ReopenCOTSServer)(struct _Xtransport *, int fd, const char *port);
    XtransConnInfo (*ReopenCLTSServer)(struct _Xtransport *, int fd, const char *port);
    int (*SetOption)(XtransConnInfo, int option, int arg);
    int (*CreateListener)(XtransConnInfo, const char *port, unsigned int flags);
    int (*ResetListener)(XtransConnInfo);
    XtransConnInfo (*Accept)(XtransConnInfo, int *status);
    int (*BytesReadable)(XtransConnInfo, int *pend);
    int (*Read)(XtransConnInfo, char *buf, int size);
    int (*Write)(XtransConnInfo, const char *buf, int size);
    int (*Readv)(XtransConnInfo, struct iovec *iov, int n);
    int (*Writev)(XtransConnInfo, struct iovec *iov, int n);
    int (*SendFd)(XtransConnInfo, int fd, int do_close);
    int (*RecvFd)(XtransConnInfo);
    int (*Disconnect)(XtransConnInfo);
    int (*Close)(XtransConnInfo);
    int (*CloseForCloning)(XtransConnInfo);
} Xtransport;

typedef struct _Xtransport_table {
    Xtransport *transport;
    int transport_id;
} Xtransport_table;

// Address parsing and opening.
int _XSERVTransParseAddress(const char *address, char **protocol, char **host, char **port);
XtransConnInfo _XSERVTransOpenCOTSServer(const char *address);
XtransConnInfo _XSERVTransOpenCLTSServer(const char *address);
XtransConnInfo _XSERVTransReopenCOTSServer(int trans_id, int fd, const char *port);
XtransConnInfo _XSERVTransReopenCLTSServer(int trans_id, int fd, const char *port);
int _XSERVTransGetReopenInfo(XtransConnInfo ciptr, int *trans_id, int *fd, char **port);

// Listening.
int _XSERVTransNoListen(const char *protocol);
int _XSERVTransListen(const char *protocol);
int _XSERVTransIsListening(const char *protocol);
int _XSERVTransReceived(const char *protocol);
int _XSERVTransCreateListener(XtransConnInfo ciptr, const char *port, unsigned int flags);
int _XSERVTransResetListener(XtransConnInfo ciptr);
int _XSERVTransMakeAllCOTSServerListeners(const char *port, int *partial, int *count_ret,
                                          XtransConnInfo **ciptrs_ret);
int _XSERVTransMakeAllCLTSServerListeners(const char *port, int *partial, int *count_ret,
                                          XtransConnInfo **ciptrs_ret);

// Connections.
XtransConnInfo _XSERVTransAccept(XtransConnInfo ciptr, int *status);
int _XSERVTransSetOption(XtransConnInfo ciptr, int option, int arg);
int _XSERVTransBytesReadable(XtransConnInfo ciptr, int *pend);
int _XSERVTransRead(XtransConnInfo ciptr, char *buf, int size);
int _XSERVTransWrite(XtransConnInfo ciptr, const char *buf, int size);
int _XSERVTransReadv(XtransConnInfo ciptr, struct iovec *iov, int n);
int _XSERVTransWritev(XtransConnInfo ciptr, struct iovec *iov, int n);
int _XSERVTransSendFd(XtransConnInfo ciptr, int fd, int do_close);
int _XSERVTransRecvFd(XtransConnInfo ciptr);
// The oldest received descriptor when it came with bytes before stream
// offset end (a request ending there may take it), else -1.
int _XSERVTransRecvFdBefore(XtransConnInfo ciptr, uint64_t end);
// The requests up to stream offset end are done: closes each received
// descriptor whose message ended exactly there, as none of those requests
// took it. A message that ended inside a request was cut short by the
// sender's socket: its descriptors stay, once, until the requests that have
// arrived by then are done.
void _XSERVTransCloseFdsDoneAt(XtransConnInfo ciptr, uint64_t end);
uint64_t _XSERVTransBytesRead(XtransConnInfo ciptr);
int _XSERVTransDisconnect(XtransConnInfo ciptr);
int _XSERVTransClose(XtransConnInfo ciptr);
int _XSERVTransCloseForCloning(XtransConnInfo ciptr);
int _XSERVTransIsLocal(XtransConnInfo ciptr);
int _XSERVTransGetConnectionNumber(XtransConnInfo ciptr);
int _XSERVTransGetMyAddr(XtransConnInfo ciptr, int *familyp, int *addrlenp, char **addrp);
int _XSERVTransGetPeerAddr(XtransConnInfo ciptr, int *familyp, int *addrlenp, char **addrp);
int _XSERVTransConvertAddress(int *familyp, int *addrlenp, char **addrp);
int _XSERVTransGetHostname(char *buf, int maxlen);

// Makes sure path is a directory of the given mode owned by root (the
// socket directory); 0 when it can be used, -1 otherwise.
int _XSERVTransMkdir(const char *path, int mode);

// The socket directory for file-system Unix sockets.
#define X_UNIX_DIR  "/tmp/.X11-unix"
#define X_UNIX_PATH "/tmp/.X11-unix/X"
