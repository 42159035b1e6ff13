// Client records in this process, over socket pairs: the two set-up steps
// run by hand, the state changes ClientStateCallback reports, close-down in
// each close-down mode, the reset flag of the last client, and KillClient
// naming resources of a test type.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xproto.h>

#include "dixstruct.h"
#include "opaque.h"
#include "os.h"
#include "os/osdep.h"
#include "os/xstrans.h"
#include "pairclient.h"
#include "resource.h"
#include "scrnintstr.h"
#include "wire.h"
#include "windowstr.h"

namespace {

using namespace tarn::test;

struct Counted {
    int deletes = 0;
};

int CountedDelete(void *value, XID)
{
    static_cast<Counted *>(value)->deletes++;
    return Success;
}

struct StateChange {
    ClientPtr client;
    int state;
    bool withBlock;
};

void RecordState(CallbackListPtr *, void *data, void *call)
{
    auto *log = static_cast<std::vector<StateChange> *>(data);
    auto *info = static_cast<NewClientInfoRec *>(call);
    log->push_back({info->client, (int)info->client->clientState,
                    info->prefix != nullptr && info->setup != nullptr});
}

class ClientRecordTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        InitConnectionLimits();
        for (fd_set *s : {&AllSockets, &AllClients, &ClientsWithInput, &ClientsWriteBlocked,
                          &OutputPending, &LastSelectMask})
            FD_ZERO(s);
        ASSERT_TRUE(installServerClient(server_));
        nClients = 0;
        dispatchException = 0;
        counted_ = CreateNewResourceType(CountedDelete, "COUNTED");
        ASSERT_NE(counted_, 0u);
        ASSERT_TRUE(AddCallback(&ClientStateCallback, RecordState, &log_));
        screensBefore_ = screenInfo.numScreens;
        screenInfo.numScreens = 0;  // a block without screens will do
        ASSERT_TRUE(CreateConnectionBlock());
    }

    void TearDown() override
    {
        closeDownAllClients();
        ClientStateCallback = nullptr;
        for (int fd : peers_)
            close(fd);
        free(ConnectionInfo);
        ConnectionInfo = nullptr;
        screenInfo.numScreens = screensBefore_;
        dispatchException = 0;
        nClients = 0;
        grabState = SERVER_GRAB_NONE;
        grabClient = nullptr;
        ResetOsBuffers();
    }

    // A client for a new socket pair; *peer is the client's end.
    ClientPtr Connect(int *peer = nullptr)
    {
        int end = -1;
        ClientPtr client = connectPairClient(peers_, &end);
        fcntl(end, F_SETFL, O_NONBLOCK);
        if (peer)
            *peer = end;
        return client;
    }

    // Reads the client's next request and runs it from its request table.
    int RunNextRequest(ClientPtr client)
    {
        int size = ReadRequestFromClient(client);
        if (size <= 0)
            return -1;
        client->majorOp = static_cast<uint8_t *>(client->requestBuffer)[0];
        ProcFunctionPtr proc = client->requestVector[client->majorOp];
        return proc ? proc(client) : BadRequest;
    }

    // Sends the prefix and runs both set-up steps.
    void SetUpClient(ClientPtr client, int peer, char byteOrder = 'l')
    {
        Bytes p = ClientPrefix(byteOrder);
        ASSERT_EQ(write(peer, p.data(), p.size()), (ssize_t)p.size());
        ASSERT_EQ(RunNextRequest(client), Success);
        ASSERT_EQ(RunNextRequest(client), Success);
        ASSERT_EQ(client->noClientException, 0);
    }

    static bool PeerClosed(int peer)
    {
        char buf[4096];
        for (;;) {
            ssize_t n = recv(peer, buf, sizeof(buf), MSG_DONTWAIT);
            if (n == 0)
                return true;
            if (n < 0)
                return false;
        }
    }

    Counted *AddCounted(ClientPtr owner, XID n)
    {
        objects_.push_back(std::make_unique<Counted>());
        EXPECT_TRUE(AddResource(owner->clientAsMask | n, counted_, objects_.back().get()));
        return objects_.back().get();
    }

    std::vector<int> StatesOf(ClientPtr client) const
    {
        std::vector<int> out;
        for (auto &s : log_)
            if (s.client == client)
                out.push_back(s.state);
        return out;
    }

    ClientRec server_;
    RESTYPE counted_ = 0;
    std::vector<StateChange> log_;
    std::vector<int> peers_;
    std::vector<std::unique_ptr<Counted>> objects_;
    int screensBefore_ = 0;
};

TEST_F(ClientRecordTest, NewClientStartsInitialWithTheSetUpTable)
{
    ClientPtr c = Connect();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->index, 1);
    EXPECT_EQ(c->clientAsMask, 1u << 21);
    EXPECT_EQ(c->closeDownMode, (unsigned)DestroyAll);
    EXPECT_EQ(c->clientState, (unsigned)ClientStateInitial);
    EXPECT_EQ(c->requestVector, InitialVector);
    EXPECT_FALSE(c->swapped);
    EXPECT_EQ(clients[1], c);
    EXPECT_EQ(currentMaxClients, 2);
    EXPECT_EQ(nextFreeClientID, 2);
    EXPECT_EQ(StatesOf(c), std::vector<int>{ClientStateInitial});
}

TEST_F(ClientRecordTest, SetUpStepsSwitchToTheByteOrdersTable)
{
    int lp, bp;
    ClientPtr l = Connect(&lp);
    ClientPtr b = Connect(&bp);
    ASSERT_TRUE(l && b);
    SetUpClient(l, lp, 'l');
    SetUpClient(b, bp, 'B');
    EXPECT_EQ(l->requestVector, ProcVector);
    EXPECT_EQ(b->requestVector, SwappedProcVector);
    EXPECT_TRUE(b->swapped);
    EXPECT_EQ(l->clientState, (unsigned)ClientStateRunning);
    EXPECT_EQ(nClients, 2);
    // Running is reported with the prefix and block sent, the others without.
    ASSERT_EQ(StatesOf(l), (std::vector<int>{ClientStateInitial, ClientStateRunning}));
    for (auto &s : log_)
        EXPECT_EQ(s.withBlock, s.state == ClientStateRunning);

    Bytes got;
    uint8_t buf[1024];
    ssize_t n = recv(bp, buf, sizeof(buf), 0);
    ASSERT_GT(n, 8);
    got.assign(buf, buf + n);
    auto a = ParseSetupAnswer(got, true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ridBase, 2u << 21);
    EXPECT_EQ(a->release, 11501000u);
}

// Each admitted client reads its own resource base and, for every root,
// the event masks selected on it by the root's creator and all others.
TEST_F(ClientRecordTest, BlockCarriesTheClientsIdsAndTheRootsEventMasks)
{
    WindowOptRec opt{};
    opt.otherEventMasks = PropertyChangeMask;
    WindowRec root{};
    root.drawable.id = 0x55;
    root.eventMask = SubstructureRedirectMask;
    root.optional = &opt;
    ScreenRec screen{};
    screen.width = 320;
    screen.height = 200;
    screen.root = &root;
    screenInfo.screens[0] = &screen;
    screenInfo.numScreens = 1;
    ASSERT_TRUE(CreateConnectionBlock());

    int p1, p2;
    ClientPtr c1 = Connect(&p1);
    ClientPtr c2 = Connect(&p2);
    ASSERT_TRUE(c1 && c2);
    SetUpClient(c1, p1, 'l');
    // The masks change between the two clients' set-ups.
    opt.otherEventMasks |= StructureNotifyMask;
    SetUpClient(c2, p2, 'B');
    struct Expect {
        int peer;
        bool msb;
        uint32_t ridBase, mask;
    } expect[] = {
        {p1, false, 1u << 21, SubstructureRedirectMask | PropertyChangeMask},
        {p2, true, 2u << 21, SubstructureRedirectMask | PropertyChangeMask | StructureNotifyMask}};
    for (const Expect &e : expect) {
        uint8_t buf[1024];
        ssize_t n = recv(e.peer, buf, sizeof(buf), 0);
        ASSERT_GT(n, 8);
        auto a = ParseSetupAnswer(Bytes(buf, buf + n), e.msb);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->ridBase, e.ridBase);
        EXPECT_EQ(a->ridMask, 0x1fffffu);
        ASSERT_EQ(a->roots.size(), 1u);
        EXPECT_EQ(a->roots[0].window, 0x55u);
        EXPECT_EQ(a->roots[0].inputMask, e.mask);
        EXPECT_EQ(a->roots[0].width, 320);
    }
    screenInfo.screens[0] = nullptr;
    screenInfo.numScreens = 0;
}

TEST_F(ClientRecordTest, RemoteByteOrderClearsTheLocalFlag)
{
    int p;
    ClientPtr c = Connect(&p);
    ASSERT_TRUE(c);
    c->local = TRUE;
    SetUpClient(c, p, 'R');
    EXPECT_FALSE(c->local);
    EXPECT_TRUE(c->swapped);
}

TEST_F(ClientRecordTest, DestroyAllClientGoesAtOnce)
{
    int p;
    ClientPtr c = Connect(&p);
    ASSERT_TRUE(c);
    SetUpClient(c, p);
    Counted *obj = AddCounted(c, 1);
    CloseDownClient(c);
    EXPECT_EQ(obj->deletes, 1);
    EXPECT_EQ(clients[1], nullptr);
    EXPECT_EQ(currentMaxClients, 1);
    EXPECT_EQ(nextFreeClientID, 1);
    EXPECT_TRUE(PeerClosed(p));
    // The last client that completed set-up left: the default resets.
    EXPECT_EQ(dispatchException & EXCEPTION_RESET, EXCEPTION_RESET);
    EXPECT_EQ(nClients, 0);
}

TEST_F(ClientRecordTest, ClientThatNeverSetUpDoesNotReset)
{
    int p;
    Connect(&p);
    ASSERT_TRUE(clients[1]);
    CloseDownClient(clients[1]);
    EXPECT_EQ(clients[1], nullptr);
    EXPECT_EQ(dispatchException, 0);
    EXPECT_TRUE(PeerClosed(p));
}

TEST_F(ClientRecordTest, AtResetModeTerminateOrNothing)
{
    const int saved = dispatchExceptionAtReset;
    for (int mode : {EXCEPTION_TERMINATE, 0}) {
        dispatchExceptionAtReset = mode;
        dispatchException = 0;
        int p;
        ClientPtr c = Connect(&p);
        ASSERT_TRUE(c);
        SetUpClient(c, p);
        CloseDownClient(c);
        EXPECT_EQ(dispatchException, mode);
    }
    dispatchExceptionAtReset = saved;
}

TEST_F(ClientRecordTest, RetainedClientKeepsRecordAndResourcesUntilKilled)
{
    int p, kp;
    ClientPtr killer = Connect(&kp);
    ClientPtr c = Connect(&p);
    ASSERT_TRUE(killer && c);
    SetUpClient(killer, kp);
    SetUpClient(c, p);
    Counted *obj = AddCounted(c, 7);
    c->closeDownMode = RetainTemporary;
    CloseDownClient(c);
    EXPECT_TRUE(PeerClosed(p));
    EXPECT_EQ(clients[2], c);
    EXPECT_TRUE(c->clientGone);
    EXPECT_EQ(c->clientState, (unsigned)ClientStateRetained);
    EXPECT_EQ(obj->deletes, 0);
    EXPECT_EQ(nClients, 1);
    EXPECT_EQ(StatesOf(c),
              (std::vector<int>{ClientStateInitial, ClientStateRunning, ClientStateRetained}));

    // KillClient AllTemporary from the other client.
    WireWriter w(false);
    w.u8(X_KillClient).u8(0).u16(2).u32(AllTemporary);
    ASSERT_EQ(write(kp, w.take().data(), 8), 8);
    ASSERT_EQ(RunNextRequest(killer), Success);
    EXPECT_EQ(obj->deletes, 1);
    EXPECT_EQ(clients[2], nullptr);
    EXPECT_EQ(StatesOf(c).back(), ClientStateGone);
    // A retained client's destruction is not the last client leaving.
    EXPECT_EQ(dispatchException, 0);
}

TEST_F(ClientRecordTest, KillClientNamesTheOwnerOfAResource)
{
    int kp, vp, op;
    ClientPtr killer = Connect(&kp);
    ClientPtr victim = Connect(&vp);
    ClientPtr other = Connect(&op);
    ASSERT_TRUE(killer && victim && other);
    SetUpClient(killer, kp);
    SetUpClient(victim, vp);
    SetUpClient(other, op);
    Counted *vObj = AddCounted(victim, 3);
    Counted *oObj = AddCounted(other, 3);

    auto kill = [&](XID id) {
        WireWriter w(false);
        w.u8(X_KillClient).u8(0).u16(2).u32(id);
        Bytes b = w.take();
        EXPECT_EQ(write(kp, b.data(), b.size()), (ssize_t)b.size());
        return RunNextRequest(killer);
    };
    EXPECT_EQ(kill(victim->clientAsMask | 3), Success);
    EXPECT_EQ(vObj->deletes, 1);
    EXPECT_EQ(oObj->deletes, 0);
    EXPECT_EQ(clients[2], nullptr);
    EXPECT_TRUE(PeerClosed(vp));
    EXPECT_FALSE(PeerClosed(op));

    // Ids that name no resource are BadValue with the id as the value.
    for (XID id : {XID(2u << 21 | 3), XID(3u << 21 | 4), XID(1u << 21 | 0x40000003)}) {
        EXPECT_EQ(kill(id), BadValue) << std::hex << id;
        EXPECT_EQ(killer->errorValue, id);
    }
}

TEST_F(ClientRecordTest, KillingItselfYieldsAndFreesTheRecord)
{
    int p;
    ClientPtr c = Connect(&p);
    ASSERT_TRUE(c);
    SetUpClient(c, p);
    AddCounted(c, 9);
    isItTimeToYield = FALSE;
    WireWriter w(false);
    w.u8(X_KillClient).u8(0).u16(2).u32(c->clientAsMask | 9);
    Bytes b = w.take();
    ASSERT_EQ(write(p, b.data(), b.size()), (ssize_t)b.size());
    EXPECT_EQ(RunNextRequest(c), Success);
    EXPECT_TRUE(isItTimeToYield);
    EXPECT_EQ(clients[1], nullptr);
    EXPECT_TRUE(PeerClosed(p));
}

TEST_F(ClientRecordTest, CloseDownEndsTheServerGrabAndWaiting)
{
    int gp, wp;
    ClientPtr grabber = Connect(&gp);
    ClientPtr waiter = Connect(&wp);
    ASSERT_TRUE(grabber && waiter);
    SetUpClient(grabber, gp);
    SetUpClient(waiter, wp);
    grabState = SERVER_GRAB_ACTIVE;
    grabClient = grabber;
    grabWaiters[0] |= 1u << waiter->index;
    CloseDownClient(waiter);
    EXPECT_EQ(grabWaiters[0] & (1u << 2), 0u);
    CloseDownClient(grabber);
    EXPECT_EQ(grabState, SERVER_GRAB_NONE);
}

TEST_F(ClientRecordTest, BadByteOrderByteMarksTheClientFailed)
{
    int p;
    ClientPtr c = Connect(&p);
    ASSERT_TRUE(c);
    Bytes prefix = ClientPrefix('l');
    prefix[0] = 'x';
    ASSERT_EQ(write(p, prefix.data(), prefix.size()), (ssize_t)prefix.size());
    EXPECT_EQ(RunNextRequest(c), Success);
    EXPECT_NE(c->noClientException, 0);
    uint8_t buf[64];
    EXPECT_LT(recv(p, buf, sizeof(buf), MSG_DONTWAIT), 0);  // nothing sent
}

TEST_F(ClientRecordTest, SetCloseDownModeChecksLengthAndValue)
{
    int p;
    ClientPtr c = Connect(&p);
    ASSERT_TRUE(c);
    SetUpClient(c, p);
    struct {
        uint8_t mode;
        uint16_t length;
        int result;
        unsigned after;
    } cases[] = {{RetainPermanent, 1, Success, RetainPermanent},
                 {3, 1, BadValue, RetainPermanent},
                 {RetainTemporary, 2, BadLength, RetainPermanent},
                 {RetainTemporary, 1, Success, RetainTemporary},
                 {DestroyAll, 1, Success, DestroyAll}};
    for (auto &tc : cases) {
        WireWriter w(false);
        w.u8(X_SetCloseDownMode).u8(tc.mode).u16(tc.length);
        if (tc.length == 2)
            w.u32(0);
        Bytes b = w.take();
        ASSERT_EQ(write(p, b.data(), b.size()), (ssize_t)b.size());
        EXPECT_EQ(RunNextRequest(c), tc.result) << int(tc.mode);
        EXPECT_EQ(c->closeDownMode, tc.after) << int(tc.mode);
        if (tc.result == BadValue) {
            EXPECT_EQ(c->errorValue, tc.mode);
        }
    }
}

}  // namespace
