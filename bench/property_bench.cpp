// Property and selection request costs per operation: through the request
// handlers, with the replies and events written to a real socket that the
// benchmark drains, and over the wire to a running server as a client sees
// them (round trips): ChangeProperty and GetProperty of 32 bytes and of
// 1 MB, and a ConvertSelection passed to the owner as SelectionRequest.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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
#include "xwire.h"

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

// ---- over the wire --------------------------------------------------------------------

// One server for the wire benchmarks, started with -displayfd and ended at exit.
struct WireServer {
    pid_t pid = -1;
    int display = -1;

    WireServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            execl(TARN_BINARY, "Tarn", "-displayfd", fd.c_str(), "-noreset", (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
        close(fds[0]);
        if (n > 0)
            display = atoi(buf);
    }
    ~WireServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

WireServer &Server()
{
    static WireServer server;
    return server;
}

bool Connect(tarn::test::XWire &c, benchmark::State &state)
{
    if (Server().display < 0 || !c.open(Server().display, 'l')) {
        state.SkipWithError("no server");
        return false;
    }
    return true;
}

uint16_t SendChange(tarn::test::XWire &c, uint32_t prop, const std::vector<uint8_t> &data)
{
    return c.request(X_ChangeProperty, PropModeReplace)
        .u32(c.root())
        .u32(prop)
        .u32(XA_STRING)
        .u8(8)
        .pad(3)
        .u32((uint32_t)data.size())
        .bytes(data.data(), data.size())
        .send();
}

// ChangeProperty as a client streams it; one round trip at the end.
void BM_WireChangeProperty(benchmark::State &state)
{
    tarn::test::XWire c;
    if (!Connect(c, state))
        return;
    const size_t bytes = (size_t)state.range(0);
    const uint32_t prop = c.internAtom("TARN_BENCH");
    std::vector<uint8_t> data(bytes, 0x41);
    // 1 MB exceeds a request without BIG-REQUESTS: it goes as appends.
    const size_t chunk = 200000;
    for (auto _ : state) {
        if (bytes <= chunk) {
            SendChange(c, prop, data);
            continue;
        }
        for (size_t at = 0; at < bytes; at += chunk) {
            size_t n = std::min(chunk, bytes - at);
            c.request(X_ChangeProperty, at ? PropModeAppend : PropModeReplace)
                .u32(c.root())
                .u32(prop)
                .u32(XA_STRING)
                .u8(8)
                .pad(3)
                .u32((uint32_t)n)
                .bytes(data.data() + at, n)
                .send();
        }
    }
    if (c.errorOf(c.syncRequest()) != 0)
        state.SkipWithError("ChangeProperty failed");
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}

// GetProperty round trips: request, whole reply read.
void BM_WireGetProperty(benchmark::State &state)
{
    tarn::test::XWire c;
    if (!Connect(c, state))
        return;
    const size_t bytes = (size_t)state.range(0);
    const uint32_t prop = c.internAtom("TARN_BENCH_GET");
    std::vector<uint8_t> data(std::min<size_t>(bytes, 200000), 0x42);
    for (size_t at = 0; at < bytes; at += data.size())
        c.request(X_ChangeProperty, at ? PropModeAppend : PropModeReplace)
            .u32(c.root())
            .u32(prop)
            .u32(XA_STRING)
            .u8(8)
            .pad(3)
            .u32((uint32_t)std::min(data.size(), bytes - at))
            .bytes(data.data(), std::min(data.size(), bytes - at))
            .send();
    for (auto _ : state) {
        uint16_t seq = c.request(X_GetProperty, 0)
                           .u32(c.root())
                           .u32(prop)
                           .u32(AnyPropertyType)
                           .u32(0)
                           .u32((uint32_t)(bytes + 3) / 4)
                           .send();
        auto reply = c.answer(seq);
        if (!reply || reply->data().size() < bytes)
            state.SkipWithError("GetProperty failed");
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}

// ConvertSelection from one client until the owner holds the SelectionRequest.
void BM_WireConvertSelection(benchmark::State &state)
{
    tarn::test::XWire owner, requestor;
    if (!Connect(owner, state) || !Connect(requestor, state))
        return;
    const uint32_t sel = owner.internAtom("TARN_BENCH_SELECTION");
    if (owner.errorOf(
            owner.request(X_SetSelectionOwner).u32(owner.root()).u32(sel).u32(0).send()) != 0) {
        state.SkipWithError("SetSelectionOwner failed");
        return;
    }
    for (auto _ : state) {
        requestor.request(X_ConvertSelection)
            .u32(requestor.root())
            .u32(sel)
            .u32(XA_STRING)
            .u32(XA_CUT_BUFFER0)
            .u32(1)
            .send();
        auto e = owner.nextEvent(5000);
        if (!e || e->type() != SelectionRequest)
            state.SkipWithError("no SelectionRequest");
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_WireChangeProperty)->Arg(32)->Arg(1 << 20);
BENCHMARK(BM_WireGetProperty)->Arg(32)->Arg(1 << 20);
BENCHMARK(BM_WireConvertSelection);

}  // namespace
