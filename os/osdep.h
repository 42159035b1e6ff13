// OS layer internals shared by its files: the per-connection record with its
// input and output buffers, and the descriptor sets the wait loop selects on.
#pragma once

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <iterator>

#include "misc.h"
#include "os.h"

struct _XtransConnInfo;
typedef struct _XtransConnInfo *XtransConnInfo;

// Buffers start at this size; a buffer that grew beyond BUFWATERMARK is freed
// (or, for input, shrunk back) instead of being kept for reuse.
#define BUFSIZE      4096
#define BUFWATERMARK 8192

// The room of the last big request that shrank away, kept for reuse for a
// second; its size in bytes, 0 when none is kept.
int SpareInputSize(void);

// Unwritten output a client may have before its requests stop being read;
// they are read again once its output drains below it.
#define OUTPUT_BOUND (4 * 1024 * 1024)

// A connection's unread input. Made at the first read, lent to another
// connection when empty (AvailableInput), kept on FreeInputs when spare.
// The bytes from bufptr to buffer + bufcnt are not consumed yet; the first
// lenLastReq of them are the request last handed out.
typedef struct _connectionInput {
    struct _connectionInput *next;  // link on the spare list
    char *buffer;                   // the bytes (size capacity)
    char *bufptr;                   // start of the current request
    int bufcnt;                     // bytes held from buffer on
    int lenLastReq;                 // bytes of the request last handed out
    int size;                       // capacity of buffer
    uint64_t ignoreBytes;           // bytes still to discard of a too-long request
} ConnectionInput, *ConnectionInputPtr;

// A connection's unwritten output. Present only while a write is under way or
// the client is write-blocked; otherwise on FreeOutputs or freed.
typedef struct _connectionOutput {
    struct _connectionOutput *next;  // link on the spare list
    unsigned char *buf;              // the bytes (size capacity)
    int size;                        // capacity of buf
    int count;                       // bytes waiting to be written
} ConnectionOutput, *ConnectionOutputPtr;

// One client connection, owned by the connection layer. Made when a socket is
// accepted, reached from the client's osPrivate, freed by CloseDownConnection.
typedef struct _osComm {
    int fd;  // the socket descriptor
    ConnectionInputPtr input;
    ConnectionOutputPtr output;
    XID auth_id;                // authorization used; 0 for host admission
    CARD32 conn_time;           // ms when accepted; 0 once authorized
    XtransConnInfo trans_conn;  // the transport connection; null once aborted
    Bool output_bound;          // not read: its unwritten output passed OUTPUT_BOUND
} OsCommRec, *OsCommPtr;

// Descriptor sets (bit n = descriptor n). Only descriptors below MaxClients
// (at most 256) are ever selected on or scanned.
extern fd_set WellKnownConnections;     // listening sockets
extern fd_set AllSockets;               // everything the wait loop reads from
extern fd_set AllClients;               // client connections currently read from
extern fd_set LastSelectMask;           // read set of the last wait
extern fd_set EnabledDevices;           // input-device descriptors
extern fd_set ClientsWithInput;         // clients holding a complete request
extern fd_set IgnoredClientsWithInput;  // ignored clients that had input
extern fd_set GrabImperviousClients;    // served during other clients' grabs
extern fd_set SavedAllSockets;          // what a server grab took out
extern fd_set SavedAllClients;
extern fd_set SavedClientsWithInput;
extern fd_set ClientsWriteBlocked;  // clients whose socket refused data
extern fd_set OutputPending;        // clients with buffered output

// Whole-set operations on descriptor sets, a word at a time.
inline bool FdSetAny(const fd_set *s)
{
    for (auto word : s->fds_bits)
        if (word)
            return true;
    return false;
}
// dst |= src
inline void FdSetOr(fd_set *dst, const fd_set *src)
{
    for (size_t i = 0; i < std::size(dst->fds_bits); i++)
        dst->fds_bits[i] |= src->fds_bits[i];
}
// dst &= src
inline void FdSetKeep(fd_set *dst, const fd_set *src)
{
    for (size_t i = 0; i < std::size(dst->fds_bits); i++)
        dst->fds_bits[i] &= src->fds_bits[i];
}
// dst &= ~src
inline void FdSetRemove(fd_set *dst, const fd_set *src)
{
    for (size_t i = 0; i < std::size(dst->fds_bits); i++)
        dst->fds_bits[i] &= ~src->fds_bits[i];
}
// dst = a & b
inline void FdSetAnd(fd_set *dst, const fd_set *a, const fd_set *b)
{
    for (size_t i = 0; i < std::size(dst->fds_bits); i++)
        dst->fds_bits[i] = a->fds_bits[i] & b->fds_bits[i];
}
// A descriptor that fits in a descriptor set.
inline bool FdSetFits(int fd) { return fd >= 0 && fd < FD_SETSIZE; }

extern Bool AnyClientsWriteBlocked;  // ClientsWriteBlocked is not empty
extern Bool NewOutputPending;        // something buffered since the last flush
extern Bool CriticalOutputPending;   // flush before the next request

extern int *ConnectionTranslation;  // descriptor -> client index, 0 for none
extern int MaxClients;              // descriptor count given to select
extern int lastfdesc;               // same value: min(open-file limit - 1, 256)
extern int GrabInProgress;          // index of the grabbing client, 0 for none

// Listening sockets, in creation order.
extern int ListenTransCount;
extern XtransConnInfo *ListenTransConns;
extern int *ListenTransFds;

// Process-level notification state.
extern Bool RunFromSmartParent;  // SIGUSR1 was ignored at start
extern pid_t ParentProcess;

// The epoll descriptor that reports hang-ups of ignored clients, -1 when
// there is none; the wait loop selects on it and, when it is readable,
// calls CloseHungUpClients to close those clients down (connection.cpp).
int HangupWatchFd(void);
void CloseHungUpClients(void);

// Closes a client's socket and takes its descriptor out of every set the
// wait loop selects from (connection.cpp); the client itself stays until it
// is closed down. A closed descriptor left in a set fails every wait.
void CloseDownFileDescriptor(ClientPtr client, OsCommPtr oc);

// Input and output buffer management (io.cpp).
void FreeOsBuffers(OsCommPtr oc);

// Audit trail of connection admission and close (connection.cpp).
void AuthAudit(ClientPtr client, Bool letin, struct sockaddr *saddr, int len, unsigned int proto_n,
               const char *auth_proto, int auth_id);

// Host access switches (access.cpp): local connections allowed, "local:"
// named in the hosts file, and XDMCP in use (which keeps local hosts off).
extern Bool LocalHostEnabled;
extern Bool LocalHostRequested;
extern Bool UsingXdmcp;
