// Client sleep against the connection layer and the wait loop: a sleeping
// client's requests stay unread while others are served and are read once
// it is woken through the work queue; a client that goes while asleep
// (killed, or closing its end, which the wait loop notices although it does
// not read the sleeper) runs its sleep function once more as a zombie and
// leaves nothing behind. No
// request puts a client to sleep yet, so the sleep is started here as a
// request handler would start it, over real socket connections.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "../setup/wire.h"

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

// What a sleeping request keeps: the function ends the sleep when the
// awaited event came, or when the client is gone.
struct Sleeper {
    int runs = 0;
    int runsGone = 0;
};

Bool Resume(ClientPtr client, void *closure)
{
    auto *s = static_cast<Sleeper *>(closure);
    s->runs++;
    if (client->clientGone)
        s->runsGone++;
    ClientWakeup(client);
    return TRUE;
}

class ClientSleepTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        savedSmartSchedule_ = SmartScheduleDisable;
        SmartScheduleDisable = TRUE;  // no scheduler timer signal in this process
        InitConnectionLimits();
        for (fd_set *s : {&AllSockets, &AllClients, &ClientsWithInput, &IgnoredClientsWithInput,
                          &ClientsWriteBlocked, &OutputPending, &LastSelectMask})
            FD_ZERO(s);
        ASSERT_TRUE(installServerClient(server_));
        nClients = 0;
        dispatchException = 0;
        counted_ = CreateNewResourceType(CountedDelete, "COUNTED");
        ASSERT_NE(counted_, 0u);
        screensBefore_ = screenInfo.numScreens;
        screenInfo.numScreens = 0;
        ASSERT_TRUE(CreateConnectionBlock());
    }

    void TearDown() override
    {
        closeDownAllClients();
        for (int fd : peers_)
            close(fd);
        free(ConnectionInfo);
        ConnectionInfo = nullptr;
        screenInfo.numScreens = screensBefore_;
        dispatchException = 0;
        nClients = 0;
        ResetOsBuffers();
        SmartScheduleDisable = savedSmartSchedule_;
    }

    // A client over a new socket pair, through both set-up steps; *peer is
    // the client's end.
    ClientPtr Connect(int *peer)
    {
        ClientPtr client = connectPairClient(peers_, peer);
        if (!client)
            return nullptr;
        fcntl(*peer, F_SETFL, O_NONBLOCK);

        Bytes prefix = ClientPrefix('l');
        EXPECT_EQ(write(*peer, prefix.data(), prefix.size()), (ssize_t)prefix.size());
        EXPECT_EQ(RunNextRequest(client), Success);
        EXPECT_EQ(RunNextRequest(client), Success);
        EXPECT_EQ(client->clientState, (unsigned)ClientStateRunning);
        // The set-up answer is of no interest here.
        char buf[4096];
        while (recv(*peer, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
        }
        return client;
    }

    // Reads the client's next request and runs it, as the dispatcher does;
    // -1 when the connection has nothing or is gone.
    static int RunNextRequest(ClientPtr client)
    {
        int size = ReadRequestFromClient(client);
        if (size <= 0)
            return -1;
        client->majorOp = static_cast<uint8_t *>(client->requestBuffer)[0];
        ProcFunctionPtr proc = client->requestVector[client->majorOp];
        return proc ? proc(client) : BadRequest;
    }

    static void SendNoOperation(int peer)
    {
        const uint8_t req[4] = {X_NoOperation, 0, 1, 0};
        ASSERT_EQ(write(peer, req, sizeof(req)), 4);
    }

    // The clients the wait loop reports ready.
    static std::vector<int> Ready()
    {
        int ready[MAXCLIENTS];
        int n = WaitForSomething(ready);
        return std::vector<int>(ready, ready + n);
    }

    static bool Has(const std::vector<int> &v, int index)
    {
        return std::find(v.begin(), v.end(), index) != v.end();
    }

    // Closed with unread requests in it, the server's end resets the
    // connection rather than ending it.
    static bool PeerClosed(int peer)
    {
        char buf[4096];
        for (;;) {
            ssize_t n = recv(peer, buf, sizeof(buf), MSG_DONTWAIT);
            if (n == 0)
                return true;
            if (n < 0)
                return errno == ECONNRESET;
        }
    }

    ClientRec server_;
    RESTYPE counted_ = 0;
    std::vector<int> peers_;
    int screensBefore_ = 0;
    Bool savedSmartSchedule_ = FALSE;
};

TEST_F(ClientSleepTest, SleepingClientIsNotReadUntilWoken)
{
    int pa, pb;
    ClientPtr a = Connect(&pa);
    ClientPtr b = Connect(&pb);
    ASSERT_TRUE(a && b);
    const int ia = a->index, ib = b->index;
    int fdA = ((OsCommPtr)a->osPrivate)->fd;

    Sleeper sleeper;
    ASSERT_TRUE(ClientSleep(a, Resume, &sleeper));
    SendNoOperation(pa);
    SendNoOperation(pb);

    // Only the other client is served; the sleeper's bytes stay in its socket.
    std::vector<int> ready = Ready();
    EXPECT_EQ(ready, std::vector<int>{ib});
    ASSERT_EQ(RunNextRequest(b), Success);
    uint8_t peek[8];
    EXPECT_EQ(recv(fdA, peek, sizeof(peek), MSG_PEEK | MSG_DONTWAIT), 4);
    EXPECT_EQ(sleeper.runs, 0);

    // The awaited event arrives: the sleep function runs from the wait loop's
    // work queue and wakes the client, whose request is read at last. The
    // other client has input too, so the wait returns whatever happens.
    ASSERT_TRUE(ClientSignal(a));
    SendNoOperation(pb);
    ready = Ready();
    EXPECT_EQ(sleeper.runs, 1);
    EXPECT_FALSE(ClientIsAsleep(a));
    ASSERT_TRUE(Has(ready, ia));
    ASSERT_EQ(RunNextRequest(a), Success);
    EXPECT_EQ(static_cast<uint8_t *>(a->requestBuffer)[0], X_NoOperation);
    EXPECT_EQ(recv(fdA, peek, sizeof(peek), MSG_PEEK | MSG_DONTWAIT), -1);
    EXPECT_FALSE(WorkQueuePending());
}

TEST_F(ClientSleepTest, ClientClosedWhileAsleepLeavesNothingBehind)
{
    int pa, pb;
    ClientPtr a = Connect(&pa);
    ClientPtr b = Connect(&pb);
    ASSERT_TRUE(a && b);
    const int ia = a->index;
    Counted obj;
    ASSERT_TRUE(AddResource(a->clientAsMask | 5, counted_, &obj));

    Sleeper sleeper;
    ASSERT_TRUE(ClientSleep(a, Resume, &sleeper));
    SendNoOperation(pa);

    // Another client kills the sleeper: its sleep function runs once with
    // the client gone, then the record, its resources and its connection go.
    xResourceReq kill{X_KillClient, 0, 2, a->clientAsMask | 5};
    ASSERT_EQ(write(pb, &kill, sizeof(kill)), (ssize_t)sizeof(kill));
    ASSERT_EQ(RunNextRequest(b), Success);
    EXPECT_EQ(sleeper.runs, 1);
    EXPECT_EQ(sleeper.runsGone, 1);
    EXPECT_EQ(clients[ia], nullptr);
    EXPECT_EQ(obj.deletes, 1);
    EXPECT_TRUE(PeerClosed(pa));
    EXPECT_FALSE(WorkQueuePending());
    // The wait loop goes on with the other client alone.
    SendNoOperation(pb);
    EXPECT_EQ(Ready(), std::vector<int>{b->index});
}

TEST_F(ClientSleepTest, ClientThatHangsUpWhileAsleepIsClosedAtOnce)
{
    int pa, pb;
    ClientPtr a = Connect(&pa);
    ClientPtr b = Connect(&pb);
    ASSERT_TRUE(a && b);
    const int ia = a->index;
    Counted obj;
    ASSERT_TRUE(AddResource(a->clientAsMask | 5, counted_, &obj));

    Sleeper sleeper;
    ASSERT_TRUE(ClientSleep(a, Resume, &sleeper));
    SendNoOperation(pa);
    // Data alone does not count as a hang-up: the sleeper stays.
    SendNoOperation(pb);
    EXPECT_EQ(Ready(), std::vector<int>{b->index});
    ASSERT_EQ(RunNextRequest(b), Success);
    EXPECT_EQ(clients[ia], a);

    close(pa);
    peers_.erase(std::find(peers_.begin(), peers_.end(), pa));

    // The wait loop sees the hang-up although the sleeper is not read: the
    // client is closed down as a killed sleeper is, its unread request
    // dropped, and the other client is served.
    SendNoOperation(pb);
    EXPECT_EQ(Ready(), std::vector<int>{b->index});
    EXPECT_EQ(clients[ia], nullptr);
    EXPECT_EQ(sleeper.runs, 1);
    EXPECT_EQ(sleeper.runsGone, 1);
    EXPECT_EQ(obj.deletes, 1);
    EXPECT_FALSE(WorkQueuePending());
    ASSERT_EQ(RunNextRequest(b), Success);
}

}  // namespace
