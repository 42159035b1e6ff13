// Request and reply buffers: framing requests out of a client's input
// (core and big-request lengths, over-long requests skipped), descriptors
// passed with requests and replies, and output written straight to the
// socket with buffering only when the socket refuses it.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <X11/Xproto.h>
#include <X11/extensions/bigreqsproto.h>

#include "byteorder.h"
#include "callback.h"
#include "dixstruct.h"
#include "opaque.h"
#include "os.h"
#include "osdep.h"
#include "xstrans.h"

CallbackListPtr ReplyCallback = nullptr;
CallbackListPtr FlushCallback = nullptr;
CallbackListPtr OutputDrainedCallback = nullptr;

fd_set ClientsWithInput;
fd_set ClientsWriteBlocked;
fd_set OutputPending;
Bool AnyClientsWriteBlocked = FALSE;
Bool NewOutputPending = FALSE;
Bool CriticalOutputPending = FALSE;

// Spare buffers, and the one connection whose empty input buffer another
// connection's read may take.
static ConnectionInputPtr FreeInputs = nullptr;
static ConnectionOutputPtr FreeOutputs = nullptr;
static OsCommPtr AvailableInput = nullptr;
// The room of the last big request that shrank away, kept for a second so
// that a client sending big requests between small ones does not fault a
// fresh buffer in for each; freed by its timer, or at the next reset.
static char *SpareBigInput = nullptr;
static int SpareBigInputSize = 0;
static OsTimerPtr SpareBigInputTimer = nullptr;
static bool SpareTimerArmed = false;
static unsigned long SpareTimerGeneration = 0;
#define SPARE_BIG_INPUT_MILLIS 1000
// Requests read in a row from one client (-dumbSched).
static int timesThisConnection = 0;
#define MAX_TIMES_PER 10

namespace {

CARD16 reqLen16(const char *req, ClientPtr client)
{
    CARD16 v;
    memcpy(&v, req + 2, 2);
    return SwapIf16(client->swapped, v);
}

CARD32 reqLen32(const char *req, ClientPtr client)
{
    CARD32 v;
    memcpy(&v, req + 4, 4);
    return SwapIf32(client->swapped, v);
}

// Length in bytes of the request at req when gotnow bytes of it are held;
// 0 when not even its length is there yet. A zero core length counts as a
// bare header; a big request claiming less than its own 8-byte header is
// taken as just that header (and is answered with a Length error).
uint64_t completeLength(const char *req, uint64_t gotnow, ClientPtr client)
{
    if (gotnow < sizeof(xReq))
        return 0;
    CARD16 len = reqLen16(req, client);
    if (len)
        return (uint64_t)len << 2;
    if (!client->big_requests)
        return sizeof(xReq);
    if (gotnow < sizeof(xBigReq))
        return 0;
    CARD32 big = reqLen32(req, client);
    return big < 2 ? sizeof(xBigReq) : (uint64_t)big << 2;
}

ConnectionInputPtr AllocateInputBuffer(void)
{
    auto *oci = (ConnectionInputPtr)malloc(sizeof(ConnectionInput));
    if (!oci)
        return nullptr;
    oci->buffer = (char *)malloc(BUFSIZE);
    if (!oci->buffer) {
        free(oci);
        return nullptr;
    }
    oci->next = nullptr;
    oci->size = BUFSIZE;
    oci->bufptr = oci->buffer;
    oci->bufcnt = 0;
    oci->lenLastReq = 0;
    oci->ignoreBytes = 0;
    return oci;
}

ConnectionOutputPtr AllocateOutputBuffer(void)
{
    auto *oco = (ConnectionOutputPtr)malloc(sizeof(ConnectionOutput));
    if (!oco)
        return nullptr;
    oco->buf = (unsigned char *)calloc(1, BUFSIZE);
    if (!oco->buf) {
        free(oco);
        return nullptr;
    }
    oco->next = nullptr;
    oco->size = BUFSIZE;
    oco->count = 0;
    return oco;
}

void resetInput(ConnectionInputPtr oci)
{
    oci->next = nullptr;
    oci->bufptr = oci->buffer;
    oci->bufcnt = 0;
    oci->lenLastReq = 0;
    oci->ignoreBytes = 0;
}

void freeInput(ConnectionInputPtr oci)
{
    free(oci->buffer);
    free(oci);
}

void freeOutput(ConnectionOutputPtr oco)
{
    free(oco->buf);
    free(oco);
}

// Takes back the empty input buffer lent by another connection.
void reclaimAvailableInput(OsCommPtr oc)
{
    if (!AvailableInput)
        return;
    if (AvailableInput != oc) {
        ConnectionInputPtr aci = AvailableInput->input;
        if (aci) {
            if (aci->size > BUFWATERMARK) {
                freeInput(aci);
            } else {
                resetInput(aci);
                aci->next = FreeInputs;
                FreeInputs = aci;
            }
            AvailableInput->input = nullptr;
        }
    }
    AvailableInput = nullptr;
}

bool ensureInput(OsCommPtr oc)
{
    if (oc->input)
        return true;
    ConnectionInputPtr oci = FreeInputs;
    if (oci) {
        FreeInputs = oci->next;
        resetInput(oci);
    } else if (!(oci = AllocateInputBuffer())) {
        return false;
    }
    oc->input = oci;
    return true;
}

void YieldControl(void)
{
    isItTimeToYield = TRUE;
    timesThisConnection = 0;
}

void YieldControlDeath(void) { timesThisConnection = 0; }

// The connection failed: close the socket now; the client is closed down by
// the dispatcher or the next pass over the connections.
void AbortClient(ClientPtr client)
{
    OsCommPtr oc = (OsCommPtr)client->osPrivate;
    // The descriptor leaves the wait's sets as it closes: an ignored client
    // still write-blocked would otherwise leave a closed descriptor there,
    // which fails every wait and which the check of the clients read from
    // does not find.
    CloseDownFileDescriptor(client, oc);
    MarkClientException(client);
    if (oc->output)
        oc->output->count = 0;
}

// A client whose unwritten output passed OUTPUT_BOUND is not read (it then
// blocks in its own write, as against a full socket) until the output
// drains below the bound; everyone else is still served. The drain is
// announced, for those who hold back other clients on its behalf.
void boundOutput(ClientPtr who, OsCommPtr oc)
{
    int pending = oc->output ? oc->output->count : 0;
    if (!oc->output_bound && pending >= OUTPUT_BOUND && oc->trans_conn) {
        oc->output_bound = TRUE;
        IgnoreClient(who);
    } else if (oc->output_bound && pending < OUTPUT_BOUND) {
        oc->output_bound = FALSE;
        AttendClient(who);
        CallCallbacks(&OutputDrainedCallback, who);
    }
}

}  // namespace

void YieldControlNoInput(int fd)
{
    YieldControl();
    if (FdSetFits(fd))
        FD_CLR(fd, &ClientsWithInput);
}

namespace {

// Where the request at the front of a connection's input stands.
struct RequestFrame {
    uint64_t needed = 0;      // bytes that must be held before it is handed out
    bool needHeader = false;  // its header (or big-request length) is incomplete
    bool bigHeader = false;   // it carries a big-request header to fold away
};

// Frames the request at req when gotnow bytes of it are held, and sets the
// client's req_len from as much of its header as is there. A big request
// claiming less than its own 8-byte header is taken as just that header.
RequestFrame frameRequest(ClientPtr client, const char *req, uint64_t gotnow)
{
    RequestFrame f;
    if (gotnow < sizeof(xReq)) {
        f.needed = sizeof(xReq);
        f.needHeader = true;
        return f;
    }
    CARD16 len = reqLen16(req, client);
    if (len == 0 && client->big_requests) {
        f.bigHeader = true;
        if (gotnow < sizeof(xBigReq)) {
            f.needed = sizeof(xBigReq);
            f.needHeader = true;
            client->req_len = sizeof(xBigReq) >> 2;
            return f;
        }
        CARD32 big = reqLen32(req, client);
        if (big < 2) {
            f.needed = sizeof(xBigReq);
            client->req_len = 1;  // folds to 0: no handler accepts it
        } else {
            f.needed = (uint64_t)big << 2;
            client->req_len = big;
        }
        return f;
    }
    client->req_len = len;
    f.needed = len ? (uint64_t)len << 2 : sizeof(xReq);
    return f;
}

bool tooLongToHold(uint64_t needed) { return needed > (uint64_t)maxBigRequestSize << 2; }

// Closes the descriptors a connection was passed before it finished set-up:
// such a connection holds none.
void dropPassedFds(ClientPtr client, OsCommPtr oc)
{
    if (client->clientState == ClientStateRunning || !oc->trans_conn)
        return;
    int fd;
    while ((fd = _XSERVTransRecvFd(oc->trans_conn)) >= 0)
        close(fd);
}

// The stream offset just past the request last handed out: what has been
// received less what lies after it in the buffer.
uint64_t currentRequestEnd(OsCommPtr oc)
{
    ConnectionInputPtr oci = oc->input;
    uint64_t after = 0;
    if (oci) {
        const char *end = oci->bufptr + oci->lenLastReq;
        const char *held = oci->buffer + oci->bufcnt;
        if (held > end)
            after = (uint64_t)(held - end);
    }
    const uint64_t got = _XSERVTransBytesRead(oc->trans_conn);
    return got > after ? got - after : 0;
}

// Gets the connection's input ready for the next request: takes back a
// lent buffer, makes sure there is one, and closes the descriptors the
// previous request was given but did not take. FALSE when no buffer can be
// had.
bool prepareInput(ClientPtr client, OsCommPtr oc)
{
    reclaimAvailableInput(oc);
    if (!ensureInput(oc))
        return false;
    while (client->req_fds > 0) {
        int req_fd = ReadFdFromClient(client);
        if (req_fd >= 0)
            close(req_fd);
    }
    // Descriptors that came with the previous request (or the ones before
    // it) and were not taken are closed now, so that no later request takes
    // a descriptor sent with an earlier one.
    if (oc->trans_conn && client->clientState == ClientStateRunning)
        _XSERVTransCloseFdsDoneAt(oc->trans_conn, currentRequestEnd(oc));
    return true;
}

// A request too long to hold: its size is reported with its first bytes at
// requestBuffer (the dispatcher answers it with a Length error naming its
// opcodes), and its bytes are skipped as they arrive.
int startDiscard(ClientPtr client, ConnectionInputPtr oci, uint64_t needed, uint64_t gotnow)
{
    oci->ignoreBytes = needed - gotnow;
    oci->lenLastReq = (int)gotnow;
    client->requestBuffer = oci->bufptr;
    return needed > INT_MAX ? INT_MAX : (int)needed;
}

void dropSpareBigInput()
{
    free(SpareBigInput);
    SpareBigInput = nullptr;
    SpareBigInputSize = 0;
}

CARD32 spareBigInputExpired(OsTimerPtr, CARD32, void *)
{
    SpareTimerArmed = false;
    dropSpareBigInput();
    return 0;
}

// A new generation frees the timers that were armed: the spare's timer is
// then gone, or still ours to free when it had fired.
void forgetStaleSpareTimer()
{
    if (SpareBigInputTimer && SpareTimerGeneration != serverGeneration) {
        if (!SpareTimerArmed)
            TimerFree(SpareBigInputTimer);
        SpareBigInputTimer = nullptr;
        SpareTimerArmed = false;
    }
}

// Keeps a big buffer given back by a connection as the spare, in place of a
// smaller one; without a timer to free it, it is freed at once.
void parkBigInput(char *buffer, int size)
{
    if (size <= SpareBigInputSize) {
        free(buffer);
        return;
    }
    dropSpareBigInput();
    forgetStaleSpareTimer();
    OsTimerPtr timer =
        TimerSet(SpareBigInputTimer, 0, SPARE_BIG_INPUT_MILLIS, spareBigInputExpired, nullptr);
    if (!timer) {
        free(buffer);
        return;
    }
    SpareBigInputTimer = timer;
    SpareTimerArmed = true;
    SpareTimerGeneration = serverGeneration;
    SpareBigInput = buffer;
    SpareBigInputSize = size;
}

// Grows a connection's buffer to needed bytes, keeping its first held
// bytes: into the spare when that is big enough, else by reallocation.
bool growInput(ConnectionInputPtr oci, uint64_t held, uint64_t needed)
{
    if (SpareBigInput && (uint64_t)SpareBigInputSize >= needed) {
        memcpy(SpareBigInput, oci->buffer, held);
        free(oci->buffer);
        oci->buffer = SpareBigInput;
        oci->size = SpareBigInputSize;
        SpareBigInput = nullptr;
        SpareBigInputSize = 0;
        return true;
    }
    char *ibuf = (char *)realloc(oci->buffer, needed);
    if (!ibuf)
        return false;
    oci->size = (int)needed;
    oci->buffer = ibuf;
    return true;
}

// Makes room for needed bytes from bufptr: with no data, or when they do not
// fit after bufptr, what there is moves to the front, and the buffer grows
// when it is too small. FALSE when it cannot grow.
bool makeRoom(ConnectionInputPtr oci, uint64_t gotnow, uint64_t needed)
{
    if (gotnow != 0 && (uint64_t)(oci->bufptr - oci->buffer) + needed <= (uint64_t)oci->size)
        return true;
    if (gotnow > 0 && oci->bufptr != oci->buffer)
        memmove(oci->buffer, oci->bufptr, gotnow);
    if (needed > (uint64_t)oci->size && !growInput(oci, gotnow, needed))
        return false;
    oci->bufptr = oci->buffer;
    oci->bufcnt = (int)gotnow;
    return true;
}

enum class InputRead {
    Data,
    WouldBlock,
    Failed
};

// Reads as much as fits after the held bytes; gotnow grows by what came.
InputRead readInput(ClientPtr client, OsCommPtr oc, uint64_t *gotnow)
{
    ConnectionInputPtr oci = oc->input;
    if (!oc->trans_conn)
        return InputRead::Failed;
    int result =
        _XSERVTransRead(oc->trans_conn, oci->buffer + oci->bufcnt, oci->size - oci->bufcnt);
    dropPassedFds(client, oc);
    if (result <= 0) {
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return InputRead::WouldBlock;
        return InputRead::Failed;
    }
    oci->bufcnt += result;
    *gotnow += result;
    return InputRead::Data;
}

// Gives back the room a huge request took once its data are gone.
void shrinkInput(ConnectionInputPtr oci, uint64_t gotnow, uint64_t needed)
{
    if (oci->size > BUFWATERMARK && oci->bufcnt < BUFSIZE && needed < BUFSIZE) {
        char *ibuf = (char *)malloc(BUFSIZE);
        if (ibuf) {
            memcpy(ibuf, oci->buffer, oci->bufcnt);
            parkBigInput(oci->buffer, oci->size);
            oci->size = BUFSIZE;
            oci->buffer = ibuf;
            oci->bufptr = ibuf + oci->bufcnt - gotnow;
        }
    }
}

// Throws away what has arrived of a too-long request.
void discardInput(ConnectionInputPtr oci, uint64_t *gotnow, uint64_t needed)
{
    uint64_t n = *gotnow < needed ? *gotnow : needed;
    oci->ignoreBytes -= n;
    oci->bufptr += n;
    *gotnow -= n;
}

// After the request of needed bytes at bufptr (rest bytes follow it):
// another complete request keeps the client ready; otherwise it leaves
// ClientsWithInput, and an input buffer left empty may be lent.
void notePendingInput(ClientPtr client, OsCommPtr oc, uint64_t needed, uint64_t rest)
{
    ConnectionInputPtr oci = oc->input;
    int fd = oc->fd;
    uint64_t nextLen = rest > 0 ? completeLength(oci->bufptr + needed, rest, client) : 0;
    if (nextLen != 0 && nextLen <= rest) {
        FD_SET(fd, &ClientsWithInput);
        return;
    }
    if (rest == 0 && oci->ignoreBytes == 0)
        AvailableInput = oc;
    if (!SmartScheduleDisable)
        FD_CLR(fd, &ClientsWithInput);
    else
        YieldControlNoInput(fd);
}

// Folds a big-request header away, so that handlers see an ordinary one.
void foldBigHeader(ClientPtr client, ConnectionInputPtr oci)
{
    char *request = oci->bufptr;
    oci->bufptr += sizeof(xBigReq) - sizeof(xReq);
    memmove(oci->bufptr, request, sizeof(xReq));
    oci->lenLastReq -= sizeof(xBigReq) - sizeof(xReq);
    client->req_len -= (sizeof(xBigReq) - sizeof(xReq)) >> 2;
}

}  // namespace

int ReadRequestFromClient(ClientPtr client)
{
    OsCommPtr oc = (OsCommPtr)client->osPrivate;
    if (!oc)
        return -1;
    int fd = oc->fd;

    if (!prepareInput(client, oc)) {
        YieldControlDeath();
        return -1;
    }
    ConnectionInputPtr oci = oc->input;

    oci->bufptr += oci->lenLastReq;
    uint64_t gotnow = oci->bufcnt + oci->buffer - oci->bufptr;

    RequestFrame frame;
    if (oci->ignoreBytes > 0)
        frame.needed =
            oci->ignoreBytes < (uint64_t)oci->size ? oci->ignoreBytes : (uint64_t)oci->size;
    else
        frame = frameRequest(client, oci->bufptr, gotnow);

    if (gotnow < frame.needed) {
        oci->lenLastReq = 0;
        if (oci->ignoreBytes == 0 && tooLongToHold(frame.needed))
            return startDiscard(client, oci, frame.needed, gotnow);
        if (!makeRoom(oci, gotnow, frame.needed)) {
            YieldControlDeath();
            return -1;
        }
        switch (readInput(client, oc, &gotnow)) {
        case InputRead::Failed:
            YieldControlDeath();
            return -1;
        case InputRead::WouldBlock:
            YieldControlNoInput(fd);
            return 0;
        case InputRead::Data:
            break;
        }
        // The header that just arrived decides whether the room is still
        // wanted: a buffer is not shrunk under a big request already coming.
        if (frame.needHeader && gotnow >= frame.needed)
            frame = frameRequest(client, oci->bufptr, gotnow);
        shrinkInput(oci, gotnow, frame.needed);
        if (tooLongToHold(frame.needed) && gotnow < frame.needed && oci->ignoreBytes == 0)
            return startDiscard(client, oci, frame.needed, gotnow);
        if (gotnow < frame.needed) {
            YieldControlNoInput(fd);
            return 0;
        }
    }

    bool discarded = oci->ignoreBytes > 0;
    if (discarded) {
        discardInput(oci, &gotnow, frame.needed);
        frame.needed = 0;
    }

    oci->lenLastReq = (int)frame.needed;
    notePendingInput(client, oc, frame.needed, gotnow - frame.needed);

    if (SmartScheduleDisable && ++timesThisConnection >= MAX_TIMES_PER)
        YieldControl();

    if (discarded)
        return 0;
    if (frame.bigHeader)
        foldBigHeader(client, oci);
    client->requestBuffer = oci->bufptr;
    return (int)frame.needed;
}

Bool InsertFakeRequest(ClientPtr client, char *data, int count)
{
    OsCommPtr oc = (OsCommPtr)client->osPrivate;
    if (!oc || count < 0)
        return FALSE;
    int fd = oc->fd;

    reclaimAvailableInput(oc);
    if (!ensureInput(oc))
        return FALSE;
    ConnectionInputPtr oci = oc->input;

    oci->bufptr += oci->lenLastReq;
    oci->lenLastReq = 0;
    int gotnow = oci->bufcnt + oci->buffer - oci->bufptr;
    if (gotnow + count > oci->size) {
        char *ibuf = (char *)realloc(oci->buffer, gotnow + count);
        if (!ibuf)
            return FALSE;
        oci->size = gotnow + count;
        oci->buffer = ibuf;
        oci->bufptr = ibuf + oci->bufcnt - gotnow;
    }
    int moveup = count - (int)(oci->bufptr - oci->buffer);
    if (moveup > 0) {
        if (gotnow > 0)
            memmove(oci->bufptr + moveup, oci->bufptr, gotnow);
        oci->bufptr += moveup;
        oci->bufcnt += moveup;
    }
    memmove(oci->bufptr - count, data, count);
    oci->bufptr -= count;
    gotnow += count;
    if (gotnow >= (int)sizeof(xReq) && gotnow >= (int)(reqLen16(oci->bufptr, client) << 2))
        FD_SET(fd, &ClientsWithInput);
    else
        YieldControlNoInput(fd);
    return TRUE;
}

void ResetCurrentRequest(ClientPtr client)
{
    OsCommPtr oc = (OsCommPtr)client->osPrivate;
    if (!oc || !oc->input)
        return;
    ConnectionInputPtr oci = oc->input;
    int fd = oc->fd;

    if (AvailableInput == oc)
        AvailableInput = nullptr;
    oci->lenLastReq = 0;
    uint64_t gotnow = oci->bufcnt + oci->buffer - oci->bufptr;
    if (gotnow < sizeof(xReq)) {
        YieldControlNoInput(fd);
        return;
    }
    uint64_t needed = (uint64_t)reqLen16(oci->bufptr, client) << 2;
    if (needed == 0 && client->big_requests &&
        oci->bufptr - oci->buffer >= (long)(sizeof(xBigReq) - sizeof(xReq))) {
        // Put the big-request header back; its length counts the extra
        // length word that folding took away.
        char *request = oci->bufptr;
        oci->bufptr -= sizeof(xBigReq) - sizeof(xReq);
        memmove(oci->bufptr, request, sizeof(xReq));
        CARD32 len = SwapIf32(client->swapped, client->req_len + 1);
        memcpy(oci->bufptr + 4, &len, 4);
        gotnow += sizeof(xBigReq) - sizeof(xReq);
        needed = (uint64_t)(client->req_len + 1) << 2;
        if (client->req_len == 0)
            needed = sizeof(xBigReq);
    } else if (needed == 0) {
        needed = sizeof(xReq);
    }
    if (gotnow >= needed) {
        if (FD_ISSET(fd, &AllClients))
            FD_SET(fd, &ClientsWithInput);
        else
            FD_SET(fd, &IgnoredClientsWithInput);
        YieldControl();
    } else {
        YieldControlNoInput(fd);
    }
}

int ReadFdFromClient(ClientPtr client)
{
    int fd = -1;
    if (client->req_fds > 0) {
        OsCommPtr oc = (OsCommPtr)client->osPrivate;
        --client->req_fds;
        // Only a descriptor that came no later than the request's own bytes
        // can be its own.
        if (oc && oc->trans_conn)
            fd = _XSERVTransRecvFdBefore(oc->trans_conn, currentRequestEnd(oc));
    } else {
        LogMessage(X_ERROR, "Request asks for FD without setting req_fds\n");
    }
    return fd;
}

int WriteFdToClient(ClientPtr client, int fd, Bool do_close)
{
    OsCommPtr oc = (OsCommPtr)client->osPrivate;
    if (!oc || !oc->trans_conn) {
        if (do_close)
            close(fd);
        return -1;
    }
    return _XSERVTransSendFd(oc->trans_conn, fd, do_close);
}

int WriteToClient(ClientPtr who, int count, const void *data)
{
    const char *buf = (const char *)data;
    if (count <= 0 || !who || who == serverClient || who->clientGone)
        return 0;
    OsCommPtr oc = (OsCommPtr)who->osPrivate;
    if (!oc)
        return 0;
    ConnectionOutputPtr oco = oc->output;
    if (!oco) {
        if ((oco = FreeOutputs)) {
            FreeOutputs = oco->next;
            oco->next = nullptr;
            oco->count = 0;
        } else if (!(oco = AllocateOutputBuffer())) {
            AbortClient(who);
            return -1;
        }
        oc->output = oco;
    }

    int padBytes = (int)padding_for_int32(count);

    if (ReplyCallback) {
        ReplyInfoRec replyinfo;
        replyinfo.client = who;
        replyinfo.replyData = buf;
        replyinfo.dataLenBytes = count + padBytes;
        replyinfo.padBytes = padBytes;
        if (who->replyBytesRemaining) {
            unsigned int piece = count + padBytes;
            who->replyBytesRemaining =
                who->replyBytesRemaining > piece ? who->replyBytesRemaining - piece : 0;
            replyinfo.startOfReply = FALSE;
            replyinfo.bytesRemaining = who->replyBytesRemaining;
            CallCallbacks(&ReplyCallback, &replyinfo);
        } else if (who->clientState == ClientStateRunning && buf[0] == X_Reply && count >= 8) {
            CARD32 replylen;
            memcpy(&replylen, buf + 4, 4);
            replylen = SwapIf32(who->swapped, replylen);
            uint64_t total = (uint64_t)replylen * 4 + sizeof(xGenericReply);
            uint64_t piece = (uint64_t)count + padBytes;
            uint64_t left = total > piece ? total - piece : 0;
            who->replyBytesRemaining = left > UINT_MAX ? UINT_MAX : (unsigned int)left;
            replyinfo.startOfReply = TRUE;
            replyinfo.bytesRemaining = who->replyBytesRemaining;
            CallCallbacks(&ReplyCallback, &replyinfo);
        }
    }

    if (oco->count == 0 || (long)oco->count + count + padBytes > oco->size) {
        FD_CLR(oc->fd, &OutputPending);
        if (!FdSetAny(&OutputPending)) {
            CriticalOutputPending = FALSE;
            NewOutputPending = FALSE;
        }
        CallCallbacks(&FlushCallback, nullptr);
        return FlushClient(who, oc, buf, count);
    }

    NewOutputPending = TRUE;
    FD_SET(oc->fd, &OutputPending);
    memcpy(oco->buf + oco->count, buf, count);
    oco->count += count;
    if (padBytes) {
        memset(oco->buf + oco->count, 0, padBytes);
        oco->count += padBytes;
    }
    boundOutput(who, oc);
    return count;
}

int FlushClient(ClientPtr who, OsCommPtr oc, const void *extra, int extraCount)
{
    static const char padBuffer[3] = {0, 0, 0};
    const char *extraBuf = (const char *)extra;
    ConnectionOutputPtr oco = oc->output;
    if (!oco)
        return 0;
    if (extraCount < 0 || (extraCount > 0 && !extraBuf))
        extraCount = 0;
    long padsize = (long)padding_for_int32(extraCount);
    long notWritten = (long)oco->count + extraCount + padsize;
    if (!notWritten)
        return 0;

    XtransConnInfo trans_conn = oc->trans_conn;
    long written = 0;
    long todo = notWritten;
    while (notWritten) {
        // One vector of the rest of the buffer, the rest of extraBuf and the
        // rest of the padding, limited to todo bytes.
        struct iovec iov[3];
        int i = 0;
        long before = written;
        long remain = todo;
        auto insert = [&](const char *pointer, long length) {
            long len = length - before;
            if (len > remain)
                len = remain;
            if (len <= 0) {
                before = -len;
            } else {
                iov[i].iov_len = len;
                iov[i].iov_base = const_cast<char *>(pointer) + before;
                i++;
                remain -= len;
                before = 0;
            }
        };
        insert((const char *)oco->buf, oco->count);
        insert(extraBuf, extraCount);
        insert(padBuffer, padsize);

        errno = 0;
        long len;
        if (trans_conn && (len = _XSERVTransWritev(trans_conn, iov, i)) >= 0) {
            written += len;
            notWritten -= len;
            todo = notWritten;
        } else if (trans_conn &&
                   (errno == EAGAIN || errno == EWOULDBLOCK || (errno == EMSGSIZE && todo == 1))) {
            // The socket is full: keep the rest until the wait loop sees it
            // writable.
            FD_SET(oc->fd, &ClientsWriteBlocked);
            AnyClientsWriteBlocked = TRUE;

            if (written < oco->count) {
                if (written > 0) {
                    oco->count -= (int)written;
                    memmove(oco->buf, oco->buf + written, oco->count);
                    written = 0;
                }
            } else {
                written -= oco->count;
                oco->count = 0;
            }

            if (notWritten > oco->size) {
                unsigned char *obuf = nullptr;
                if (notWritten + BUFSIZE <= INT_MAX)
                    obuf = (unsigned char *)realloc(oco->buf, notWritten + BUFSIZE);
                if (!obuf) {
                    AbortClient(who);
                    return -1;
                }
                oco->size = (int)(notWritten + BUFSIZE);
                oco->buf = obuf;
            }

            // The part of extraBuf not written; written may reach into the
            // padding, which leaves nothing of extraBuf.
            long rest = extraCount - written;
            if (rest > 0) {
                memcpy(oco->buf + oco->count, extraBuf + written, rest);
                oco->count += (int)rest;
            }
            // The unwritten padding, as zero bytes.
            if (notWritten > oco->count)
                memset(oco->buf + oco->count, 0, notWritten - oco->count);
            oco->count = (int)notWritten;
            boundOutput(who, oc);
            return extraCount;
        } else if (trans_conn && errno == EMSGSIZE) {
            todo >>= 1;
        } else {
            AbortClient(who);
            return -1;
        }
    }

    // Everything went out.
    oco->count = 0;
    if (AnyClientsWriteBlocked) {
        FD_CLR(oc->fd, &ClientsWriteBlocked);
        if (!FdSetAny(&ClientsWriteBlocked))
            AnyClientsWriteBlocked = FALSE;
    }
    if (oco->size > BUFWATERMARK) {
        freeOutput(oco);
    } else {
        oco->next = FreeOutputs;
        FreeOutputs = oco;
    }
    oc->output = nullptr;
    boundOutput(who, oc);
    return extraCount;
}

void FlushAllOutput(void)
{
    CallCallbacks(&FlushCallback, nullptr);
    if (!NewOutputPending)
        return;

    CriticalOutputPending = FALSE;
    NewOutputPending = FALSE;

    fd_set pending = OutputPending;
    FD_ZERO(&OutputPending);
    for (int fd = 0; fd < MaxClients && fd < FD_SETSIZE; fd++) {
        if (!FD_ISSET(fd, &pending))
            continue;
        int index = ConnectionTranslation ? ConnectionTranslation[fd] : 0;
        if (!index)
            continue;
        ClientPtr client = clients[index];
        if (!client || client->clientGone || !client->osPrivate)
            continue;
        if (FD_ISSET(fd, &ClientsWithInput)) {
            // Replies to a burst of requests leave together.
            FD_SET(fd, &OutputPending);
            NewOutputPending = TRUE;
        } else {
            FlushClient(client, (OsCommPtr)client->osPrivate, nullptr, 0);
        }
    }
}

void FlushIfCriticalOutputPending(void)
{
    if (CriticalOutputPending)
        FlushAllOutput();
}

void SetCriticalOutputPending(void) { CriticalOutputPending = TRUE; }

void FreeOsBuffers(OsCommPtr oc)
{
    if (AvailableInput == oc)
        AvailableInput = nullptr;
    if (ConnectionInputPtr oci = oc->input) {
        if (FreeInputs || oci->size > BUFWATERMARK) {
            freeInput(oci);
        } else {
            resetInput(oci);
            FreeInputs = oci;
        }
        oc->input = nullptr;
    }
    if (ConnectionOutputPtr oco = oc->output) {
        if (FreeOutputs || oco->size > BUFWATERMARK) {
            freeOutput(oco);
        } else {
            oco->next = nullptr;
            oco->count = 0;
            FreeOutputs = oco;
        }
        oc->output = nullptr;
    }
}

int SpareInputSize(void) { return SpareBigInputSize; }

void ResetOsBuffers(void)
{
    forgetStaleSpareTimer();
    TimerFree(SpareBigInputTimer);
    SpareBigInputTimer = nullptr;
    SpareTimerArmed = false;
    dropSpareBigInput();
    while (ConnectionInputPtr oci = FreeInputs) {
        FreeInputs = oci->next;
        freeInput(oci);
    }
    while (ConnectionOutputPtr oco = FreeOutputs) {
        FreeOutputs = oco->next;
        freeOutput(oco);
    }
}

Bool ClientOutputBound(ClientPtr client)
{
    OsCommPtr oc = client ? (OsCommPtr)client->osPrivate : nullptr;
    return oc && oc->output_bound;
}
