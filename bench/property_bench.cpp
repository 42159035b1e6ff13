// Property and selection request costs per operation, through the request
// handlers with the replies and events written to a real socket that the
// benchmark drains: ChangeProperty and GetProperty of 32 bytes and of 1 MB,
// and a ConvertSelection passed to the owner as SelectionRequest.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <X11/X.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>

#include "atom.h"
#include "dix.h"
#include "dixstruct.h"
#include "os.h"
#include "os/osdep.h"
#include "os/xstrans.h"
#include "property.h"
#include "propertyst.h"
#include "resource.h"
#include "selection.h"
#include "windowstr.h"

namespace {

// A client whose connection is one end of a socket pair; the benchmark
// reads the other end.
struct SocketClient {
    ClientRec rec{};
    OsCommRec comm{};
    int peer = -1;

    void Open(int index)
    {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        peer = sv[1];
        fcntl(peer, F_SETFL, O_NONBLOCK);
        XtransConnInfo tc = _XSERVTransReopenCOTSServer(TRANS_SOCKET_UNIX_INDEX, sv[0], "bench");
        tc->flags = 0;
        _XSERVTransSetOption(tc, TRANS_NONBLOCKING, 1);
        comm.fd = sv[0];
        comm.trans_conn = tc;
        rec.osPrivate = &comm;
        rec.index = (short)index;
        rec.clientAsMask = (Mask)index << CLIENTOFFSET;
        rec.clientState = ClientStateRunning;
        clients[index] = &rec;
    }
    // Reads everything written so far, flushing what the socket refused.
    void Drain()
    {
        static char buf[1 << 16];
        for (;;) {
            ssize_t n = recv(peer, buf, sizeof(buf), MSG_DONTWAIT);
            if (n > 0)
                continue;
            if (!comm.output || !comm.output->count)
                break;
            FlushClient(&rec, &comm, nullptr, 0);
        }
    }
    int Run(ProcFunctionPtr proc, std::vector<uint8_t> &req)
    {
        rec.requestBuffer = req.data();
        rec.req_len = (CARD32)(req.size() / 4);
        rec.majorOp = req[0];
        rec.sequence++;
        return proc(&rec);
    }
};

ClientRec serverRec;
SocketClient owner, requestor;
WindowRec window;
WindowOptRec windowOpt;
constexpr XID kWindow = (1u << CLIENTOFFSET) | 1;

void SetUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    signal(SIGPIPE, SIG_IGN);
    serverRec.index = 0;
    clients[0] = serverClient = &serverRec;
    owner.Open(1);
    requestor.Open(2);
    currentMaxClients = 3;
    InitClientResources(&serverRec);
    InitClientResources(&owner.rec);
    InitClientResources(&requestor.rec);
    InitAtoms();
    window.drawable.type = DRAWABLE_WINDOW;
    window.drawable.id = kWindow;
    window.optional = &windowOpt;
    AddResource(kWindow, RESTYPE_WINDOW, &window);
}

std::vector<uint8_t> ChangeRequest(Atom prop, size_t bytes)
{
    std::vector<uint8_t> req(sizeof(xChangePropertyReq) + pad_to_int32(bytes), 0x5a);
    auto *r = reinterpret_cast<xChangePropertyReq *>(req.data());
    r->reqType = X_ChangeProperty;
    r->mode = PropModeReplace;
    r->length = 0;  // the client record holds the length
    r->window = kWindow;
    r->property = prop;
    r->type = XA_STRING;
    r->format = 8;
    r->nUnits = (CARD32)bytes;
    return req;
}

std::vector<uint8_t> GetRequest(Atom prop, size_t bytes)
{
    std::vector<uint8_t> req(sizeof(xGetPropertyReq), 0);
    auto *r = reinterpret_cast<xGetPropertyReq *>(req.data());
    r->reqType = X_GetProperty;
    r->length = (CARD16)(req.size() / 4);
    r->window = kWindow;
    r->property = prop;
    r->type = AnyPropertyType;
    r->longOffset = 0;
    r->longLength = (CARD32)((bytes + 3) / 4);
    return req;
}

void BM_ChangeProperty(benchmark::State &state)
{
    SetUp();
    const size_t bytes = (size_t)state.range(0);
    std::vector<uint8_t> req = ChangeRequest(XA_WM_NAME, bytes);
    for (auto _ : state) {
        if (owner.Run(ProcChangeProperty, req) != Success)
            state.SkipWithError("ChangeProperty failed");
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
    DeleteAllWindowProperties(&window);
}

void BM_GetProperty(benchmark::State &state)
{
    SetUp();
    const size_t bytes = (size_t)state.range(0);
    std::vector<uint8_t> change = ChangeRequest(XA_WM_NAME, bytes);
    owner.Run(ProcChangeProperty, change);
    std::vector<uint8_t> req = GetRequest(XA_WM_NAME, bytes);
    for (auto _ : state) {
        if (owner.Run(ProcGetProperty, req) != Success)
            state.SkipWithError("GetProperty failed");
        owner.Drain();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
    DeleteAllWindowProperties(&window);
}

void BM_ConvertSelection(benchmark::State &state)
{
    SetUp();
    std::vector<uint8_t> set(sizeof(xSetSelectionOwnerReq), 0);
    auto *s = reinterpret_cast<xSetSelectionOwnerReq *>(set.data());
    s->reqType = X_SetSelectionOwner;
    s->window = kWindow;
    s->selection = XA_PRIMARY;
    s->time = CurrentTime;
    owner.Run(ProcSetSelectionOwner, set);

    std::vector<uint8_t> req(sizeof(xConvertSelectionReq), 0);
    auto *c = reinterpret_cast<xConvertSelectionReq *>(req.data());
    c->reqType = X_ConvertSelection;
    c->requestor = kWindow;
    c->selection = XA_PRIMARY;
    c->target = XA_STRING;
    c->property = XA_CUT_BUFFER0;
    c->time = 1;
    for (auto _ : state) {
        if (requestor.Run(ProcConvertSelection, req) != Success)
            state.SkipWithError("ConvertSelection failed");
        owner.Drain();
    }
    state.SetItemsProcessed(state.iterations());
    DeleteClientFromAnySelections(&owner.rec);
}

BENCHMARK(BM_ChangeProperty)->Arg(32)->Arg(1 << 20);
BENCHMARK(BM_GetProperty)->Arg(32)->Arg(1 << 20);
BENCHMARK(BM_ConvertSelection);

}  // namespace
