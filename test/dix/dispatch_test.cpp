// The smart scheduler's choice, the error packet, the server grab and the
// server's current time, on client records without connections; and the
// dispatcher's request loop itself, over socket pairs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/Xproto.h>

#include "dixstruct.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "os/osdep.h"
#include "os/xstrans.h"
#include "pairclient.h"
#include "resource.h"
#include "scrnintstr.h"
#include "wireclient.h"
#include "xace.h"

namespace {

class SchedulerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (int i = 0; i < 8; i++) {
            recs[i] = ClientRec{};
            recs[i].index = (short)i;
        }
        for (int &v : SmartLastIndex)
            v = 0;
        SmartLastClient = nullptr;
        SmartScheduleInterval = 5;
        SmartScheduleMaxSlice = 15;
        SmartScheduleSlice = 5;
        SmartScheduleLatencyLimited = 0;
        SmartScheduleTime = 0;
    }
    void TearDown() override
    {
        for (int i = 1; i < 8; i++)
            clients[i] = nullptr;
        SmartLastClient = nullptr;
        SmartScheduleLatencyLimited = 0;
    }
    ClientPtr Ready(int index, int smartPriority = 0)
    {
        recs[index].smart_priority = (signed char)smartPriority;
        clients[index] = &recs[index];
        return &recs[index];
    }
    int Choose(std::vector<int> ready)
    {
        return SmartScheduleClient(ready.data(), (int)ready.size());
    }
    ClientRec recs[8];
};

TEST_F(SchedulerTest, EqualPrioritiesAlternate)
{
    Ready(1);
    Ready(2);
    std::vector<int> chosen;
    for (int i = 0; i < 4; i++)
        chosen.push_back(Choose({1, 2}));
    EXPECT_EQ(chosen, (std::vector<int>{2, 1, 2, 1}));
}

TEST_F(SchedulerTest, ChoiceTable)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> ready;  // index, dynamic priority
        int lastAtZero;                          // SmartLastIndex for priority 0
        int expected;
    };
    const Case cases[] = {
        {"higher dynamic priority wins", {{1, -1}, {2, 0}, {3, -3}}, 0, 2},
        {"equal priority: larger round-robin distance", {{1, 0}, {3, 0}}, 2, 1},
        {"distance wraps modulo 256", {{5, 0}, {6, 0}}, 6, 5},
        {"the first candidate is taken at the lowest priority", {{4, -20}}, 0, 4},
    };
    for (const Case &c : cases) {
        SetUp();
        std::vector<int> ready;
        for (auto [index, prio] : c.ready) {
            Ready(index, prio);
            ready.push_back(index);
        }
        SmartLastIndex[20] = c.lastAtZero;
        EXPECT_EQ(Choose(ready), c.expected) << c.what;
        TearDown();
    }
}

TEST_F(SchedulerTest, ChosenClientIsRememberedPerPriority)
{
    ClientPtr a = Ready(3, -2);
    a->smart_check_tick = 35;  // considered recently: not praised
    SmartScheduleTime = 40;
    EXPECT_EQ(Choose({3}), 3);
    EXPECT_EQ(SmartLastIndex[18], 3);
    EXPECT_EQ(SmartLastClient, a);
    EXPECT_EQ(a->smart_start_tick, 40);
    EXPECT_EQ(a->smart_check_tick, 40);

    // Chosen again: the start tick stays.
    SmartScheduleTime = 45;
    Choose({3});
    EXPECT_EQ(a->smart_start_tick, 40);
    EXPECT_EQ(a->smart_check_tick, 45);
}

TEST_F(SchedulerTest, IdleClientIsPraisedUpToZero)
{
    ClientPtr a = Ready(1, -2);
    ClientPtr b = Ready(2, 0);
    a->smart_check_tick = b->smart_check_tick = 0;
    SmartScheduleTime = 9;  // less than two slices since last considered
    Choose({1, 2});
    EXPECT_EQ(a->smart_priority, -2);
    SmartScheduleTime = 19;  // two slices (10 ms) since tick 9
    Choose({1, 2});
    EXPECT_EQ(a->smart_priority, -1);
    SmartScheduleTime = 29;
    Choose({1, 2});
    EXPECT_EQ(a->smart_priority, 0);
    SmartScheduleTime = 39;
    Choose({1, 2});
    EXPECT_EQ(a->smart_priority, 0);  // never above 0
    EXPECT_EQ(b->smart_priority, 0);
}

TEST_F(SchedulerTest, LoneBusyClientEarnsLongerSlices)
{
    Ready(1);
    Ready(2);
    SmartScheduleTime = 0;
    Choose({1});
    std::vector<long> slices;
    for (long t : {500L, 1001L, 1100L, 1200L, 1300L}) {
        SmartScheduleTime = t;
        Choose({1});
        slices.push_back(SmartScheduleSlice);
    }
    EXPECT_EQ(slices, (std::vector<long>{5, 10, 15, 15, 15}));

    // Competition returns the slice to the interval.
    SmartScheduleTime = 1400;
    Choose({1, 2});
    EXPECT_EQ(SmartScheduleSlice, 5);

    // So does limited latency, even for a lone client.
    SmartScheduleSlice = 15;
    EnableLimitedSchedulingLatency();
    EXPECT_EQ(SmartScheduleSlice, 5);
    SmartScheduleSlice = 10;
    Choose({1});
    EXPECT_EQ(SmartScheduleSlice, 5);
    DisableLimitedSchedulingLatency();
    DisableLimitedSchedulingLatency();  // not below zero
    EXPECT_EQ(SmartScheduleLatencyLimited, 0);
}

// ---- error packet ----------------------------------------------------------------------

std::vector<xError> written;
void CaptureEvents(CallbackListPtr *, void *, void *callData)
{
    auto *info = static_cast<EventInfoRec *>(callData);
    for (int i = 0; i < info->count; i++) {
        xError e;
        memcpy(&e, &info->events[i], sizeof(e));
        written.push_back(e);
    }
}

class ErrorPacketTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        written.clear();
        ASSERT_TRUE(AddCallback(&EventCallback, CaptureEvents, nullptr));
    }
    void TearDown() override { DeleteCallbackManager(); }
};

TEST_F(ErrorPacketTest, PacketLayout)
{
    ClientRec client{};
    client.index = 3;
    client.sequence = 0x12345;
    SendErrorToClient(&client, 140, 7, 0xdeadbeef, BadValue);
    ASSERT_EQ(written.size(), 1u);
    const xError &e = written[0];
    EXPECT_EQ(e.type, X_Error);
    EXPECT_EQ(e.errorCode, BadValue);
    EXPECT_EQ(e.sequenceNumber, 0x2345);
    EXPECT_EQ(e.resourceID, 0xdeadbeefu);
    EXPECT_EQ(e.minorCode, 7);
    EXPECT_EQ(e.majorCode, 140);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&e);
    for (size_t i = 11; i < sizeof(xError); i++)
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(ErrorPacketTest, NothingForServerOrGoneClients)
{
    ClientRec gone{};
    gone.clientGone = TRUE;
    SendErrorToClient(&gone, 1, 0, 0, BadRequest);
    SendErrorToClient(nullptr, 1, 0, 0, BadRequest);
    ClientRec server{};
    ClientPtr saved = serverClient;
    serverClient = &server;
    SendErrorToClient(&server, 1, 0, 0, BadRequest);
    serverClient = saved;
    EXPECT_TRUE(written.empty());
}

// ---- server grab ---------------------------------------------------------------------

class GrabTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (int i : {1, 3, 40, 70}) {
            recs[i] = ClientRec{};
            recs[i].index = (short)i;
            recs[i].req_len = 1;
            clients[i] = &recs[i];
        }
    }
    void TearDown() override
    {
        for (int i : {1, 3, 40, 70})
            clients[i] = nullptr;
        grabState = SERVER_GRAB_NONE;
        grabClient = nullptr;
        for (CARD32 &w : grabWaiters)
            w = 0;
    }
    ClientRec recs[71];
};

TEST_F(GrabTest, WaitersWakeOneAtATimeHighestGroupFirst)
{
    ClientPtr holder = &recs[1];
    ASSERT_EQ(ProcGrabServer(holder), Success);
    EXPECT_EQ(grabState, SERVER_GRAB_PENDING);
    EXPECT_EQ(grabClient, holder);

    for (int i : {3, 40, 70}) {
        recs[i].sequence = 10;
        EXPECT_EQ(ProcGrabServer(&recs[i]), Success);
        EXPECT_EQ(recs[i].sequence, 9);  // the request will be read again
        EXPECT_EQ(recs[i].ignoreCount, 1);
    }
    // The holder renews its grab without waiting.
    EXPECT_EQ(ProcGrabServer(holder), Success);
    EXPECT_EQ(holder->ignoreCount, 0);

    UngrabServer(holder);
    EXPECT_EQ(grabState, SERVER_GRAB_NONE);
    EXPECT_EQ(recs[70].ignoreCount, 0);
    EXPECT_EQ(recs[40].ignoreCount, 1);
    EXPECT_EQ(recs[3].ignoreCount, 1);

    UngrabServer(holder);
    EXPECT_EQ(recs[40].ignoreCount, 0);
    EXPECT_EQ(recs[3].ignoreCount, 1);
    UngrabServer(holder);
    EXPECT_EQ(recs[3].ignoreCount, 0);
}

TEST_F(GrabTest, LengthIsChecked)
{
    recs[1].req_len = 2;
    EXPECT_EQ(ProcGrabServer(&recs[1]), BadLength);
    EXPECT_EQ(ProcUngrabServer(&recs[1]), BadLength);
    EXPECT_EQ(grabState, SERVER_GRAB_NONE);
    recs[1].req_len = 1;
    ASSERT_EQ(ProcGrabServer(&recs[1]), Success);
    EXPECT_EQ(ProcUngrabServer(&recs[1]), Success);
    EXPECT_EQ(grabState, SERVER_GRAB_NONE);
}

std::vector<int> grabStates;
void RecordGrab(CallbackListPtr *, void *, void *callData)
{
    grabStates.push_back(static_cast<ServerGrabInfoRec *>(callData)->grabstate);
}

TEST_F(GrabTest, GrabCallbackSeesGrabAndUngrab)
{
    grabStates.clear();
    AddCallback(&ServerGrabCallback, RecordGrab, nullptr);
    ProcGrabServer(&recs[1]);
    ProcUngrabServer(&recs[1]);
    EXPECT_EQ(grabStates, (std::vector<int>{SERVER_GRABBED, SERVER_UNGRABBED}));
    DeleteCallbackManager();
}

// ---- server time ----------------------------------------------------------------------

TEST(CurrentTimeTest, MonthsAdvanceWhenTheClockWraps)
{
    int same[2] = {0, 0};
    SetInputCheck(&same[0], &same[1]);
    currentTime = {4, 0xFFFFFFFFu};
    UpdateCurrentTimeIf();
    EXPECT_EQ(currentTime.months, 5u);
    EXPECT_NE(currentTime.milliseconds, 0xFFFFFFFFu);

    // Without a wrap the month stays and the time only moves forward.
    currentTime = {4, 0};
    UpdateCurrentTime();
    EXPECT_EQ(currentTime.months, 4u);
    CARD32 ms = currentTime.milliseconds;
    UpdateCurrentTime();
    EXPECT_GE(currentTime.milliseconds, ms);
    SetInputCheck(nullptr, nullptr);
}

// ---- the request loop --------------------------------------------------------------------

// Requests of the loop test use opcodes no core request has.
constexpr int kPlain = 120;       // Success
constexpr int kFails = 121;       // BadValue with a bad value
constexpr int kClosesSelf = 122;  // closes its own client, then Success
constexpr int kBreaks = 123;      // the connection failed while it ran; Success
constexpr int kLast = 124;        // ends the loop once the others are done
constexpr int kOverLong = 125;    // sent longer than the big-request limit

struct Seen {
    int index;
    int major;
    int result;
};
std::vector<Seen> auditBegins, auditEnds;
std::vector<Seen> handled;  // index, major, sequence
int overLongRuns = 0;

void RecordAuditBegin(CallbackListPtr *, void *, void *callData)
{
    auto *rec = static_cast<XaceAuditRec *>(callData);
    auditBegins.push_back({rec->client->index, rec->client->majorOp, 0});
}
void RecordAuditEnd(CallbackListPtr *, void *, void *callData)
{
    auto *rec = static_cast<XaceAuditRec *>(callData);
    auditEnds.push_back({rec->client->index, rec->client->majorOp, rec->requestResult});
}

int ProcPlain(ClientPtr client)
{
    handled.push_back({client->index, kPlain, client->sequence});
    return Success;
}
int ProcFails(ClientPtr client)
{
    handled.push_back({client->index, kFails, client->sequence});
    client->errorValue = 0xdeadbeef;
    return BadValue;
}
int ProcClosesSelf(ClientPtr client)
{
    handled.push_back({client->index, kClosesSelf, client->sequence});
    CloseDownClient(client);
    return Success;
}
int ProcBreaks(ClientPtr client)
{
    handled.push_back({client->index, kBreaks, client->sequence});
    MarkClientException(client);
    return Success;
}
int ProcOverLong(ClientPtr)
{
    overLongRuns++;
    return Success;
}
int ProcLast(ClientPtr client)
{
    // Until the other clients are gone the request is put back to be read
    // again, as a server grab's waiters are.
    bool othersGone = true;
    for (int i = 1; i < currentMaxClients; i++)
        if (clients[i] && clients[i] != client)
            othersGone = false;
    if (!othersGone) {
        ResetCurrentRequest(client);
        client->sequence--;
        return Success;
    }
    handled.push_back({client->index, kLast, client->sequence});
    dispatchException |= EXCEPTION_TERMINATE;
    return Success;
}

// Ends a loop that would otherwise wait for ever.
CARD32 Deadline(OsTimerPtr, CARD32, void *)
{
    dispatchException |= EXCEPTION_TERMINATE;
    return 0;
}

class DispatchLoopTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        signal(SIGPIPE, SIG_IGN);
        InitConnectionLimits();
        for (fd_set *s : {&AllSockets, &AllClients, &ClientsWithInput, &ClientsWriteBlocked,
                          &OutputPending, &LastSelectMask})
            FD_ZERO(s);
        ASSERT_TRUE(tarn::test::installServerClient(server_));
        dispatchException = 0;
        savedAtReset_ = dispatchExceptionAtReset;
        dispatchExceptionAtReset = 0;  // the last client leaving ends nothing
        screensBefore_ = screenInfo.numScreens;
        screenInfo.numScreens = 0;  // a block without screens will do
        ASSERT_TRUE(CreateConnectionBlock());
        SetInputCheck(nullptr, nullptr);

        savedMaxBig_ = maxBigRequestSize;
        maxBigRequestSize = 64;
        const int ops[] = {kPlain, kFails, kClosesSelf, kBreaks, kLast, kOverLong};
        const ProcFunctionPtr procs[] = {ProcPlain,  ProcFails, ProcClosesSelf,
                                         ProcBreaks, ProcLast,  ProcOverLong};
        for (int i = 0; i < 6; i++) {
            savedProcs_[i] = ProcVector[ops[i]];
            ProcVector[ops[i]] = procs[i];
        }
        auditBegins.clear();
        auditEnds.clear();
        handled.clear();
        overLongRuns = 0;
        ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_AUDIT_BEGIN], RecordAuditBegin, nullptr));
        ASSERT_TRUE(AddCallback(&XaceHooks[XACE_HOOK_AUDIT_END], RecordAuditEnd, nullptr));

        savedDisable_ = SmartScheduleDisable;
        SmartScheduleDisable = FALSE;
        SmartScheduleInit();  // the tick's handler
        deadline_ = TimerSet(nullptr, 0, 60000, Deadline, nullptr);
    }

    void TearDown() override
    {
        TimerFree(deadline_);
        SmartScheduleStopTimer();
        signal(SIGALRM, SIG_DFL);
        SmartScheduleDisable = savedDisable_;
        const int ops[] = {kPlain, kFails, kClosesSelf, kBreaks, kLast, kOverLong};
        for (int i = 0; i < 6; i++)
            ProcVector[ops[i]] = savedProcs_[i];
        maxBigRequestSize = savedMaxBig_;
        tarn::test::closeDownAllClients();
        for (int fd : peers_)
            close(fd);
        free(ConnectionInfo);
        ConnectionInfo = nullptr;
        screenInfo.numScreens = screensBefore_;
        dispatchException = 0;
        dispatchExceptionAtReset = savedAtReset_;
        nClients = 0;
        ResetOsBuffers();
    }

    // A client on a new socket pair whose end (*peer) has already sent the
    // connection prefix followed by bytes.
    ClientPtr Connect(int *peer, const std::vector<uint8_t> &bytes)
    {
        ClientPtr client = tarn::test::connectPairClient(peers_, peer, "d");
        if (!client)
            return nullptr;

        tarn::test::Bytes out(false);
        out.u8('l').u8(0).u16(11).u16(0).u16(0).u16(0).u16(0);  // prefix, no authorization
        out.raw(bytes.data(), bytes.size());
        EXPECT_EQ(write(*peer, out.get().data(), out.size()), (ssize_t)out.size());
        return client;
    }

    // Everything the peer got until the server closed the connection; the
    // set-up answer is checked and left out.
    static std::vector<uint8_t> AfterSetUp(int peer, bool *closed)
    {
        std::vector<uint8_t> all;
        uint8_t buf[4096];
        *closed = false;
        for (;;) {
            ssize_t n = recv(peer, buf, sizeof(buf), MSG_DONTWAIT);
            if (n == 0)
                *closed = true;
            if (n <= 0)
                break;
            all.insert(all.end(), buf, buf + n);
        }
        EXPECT_GE(all.size(), 8u);
        if (all.size() < 8)
            return {};
        EXPECT_EQ(all[0], 1) << "set-up succeeded";
        size_t answer = 8 + 4 * size_t(all[6] | all[7] << 8);
        EXPECT_GE(all.size(), answer);
        return std::vector<uint8_t>(all.begin() + std::min(answer, all.size()), all.end());
    }

    static std::vector<uint8_t> Request(int major, int words = 1)
    {
        tarn::test::Bytes b(false);
        b.u8(major).u8(0).u16(words).pad(4 * words - 4);
        return b.get();
    }

    ClientRec server_;
    std::vector<int> peers_;
    int screensBefore_ = 0;
    int savedAtReset_ = 0;
    unsigned long savedMaxBig_ = 0;
    ProcFunctionPtr savedProcs_[6] = {};
    Bool savedDisable_ = FALSE;
    OsTimerPtr deadline_ = nullptr;
};

TEST_F(DispatchLoopTest, RequestsErrorsAndClosingClients)
{
    // A: a plain request, a failing one, one longer than the limit (a big
    // request of 100 words, limit 64) and the last one.
    std::vector<uint8_t> a;
    for (auto r : {Request(kPlain), Request(kFails)})
        a.insert(a.end(), r.begin(), r.end());
    tarn::test::Bytes big(false);
    big.u8(kOverLong).u8(9).u16(0).u32(100).pad(400 - 8);
    a.insert(a.end(), big.get().begin(), big.get().end());
    auto last = Request(kLast);
    a.insert(a.end(), last.begin(), last.end());
    // B closes itself, C fails while its request runs; what they send after
    // that is never run.
    std::vector<uint8_t> b = Request(kClosesSelf), c = Request(kBreaks);
    for (auto *v : {&b, &c}) {
        auto more = Request(kPlain);
        v->insert(v->end(), more.begin(), more.end());
    }

    int pa, pb, pc;
    ClientPtr ca = Connect(&pa, a);
    ClientPtr cb = Connect(&pb, b);
    ClientPtr cc = Connect(&pc, c);
    ASSERT_TRUE(ca && cb && cc);
    ca->big_requests = 1;
    const int ia = ca->index, ib = cb->index, ic = cc->index;

    Dispatch();

    // The loop ended from inside a request; the tick does not outlive it.
    struct itimerval it;
    getitimer(ITIMER_REAL, &it);
    EXPECT_EQ(it.it_value.tv_sec, 0);
    EXPECT_EQ(it.it_value.tv_usec, 0);
    EXPECT_EQ(int(dispatchException), EXCEPTION_TERMINATE);

    // Every handler ran once, in order, but for the over-long request.
    auto sequenceOf = [&](int index, int major) {
        for (const Seen &s : handled)
            if (s.index == index && s.major == major)
                return s.result;
        return -1;
    };
    EXPECT_EQ(sequenceOf(ia, kPlain), 1);
    EXPECT_EQ(sequenceOf(ia, kFails), 2);
    EXPECT_EQ(sequenceOf(ia, kLast), 4);  // the stream stayed in step
    EXPECT_EQ(sequenceOf(ib, kClosesSelf), 1);
    EXPECT_EQ(sequenceOf(ib, kPlain), -1);
    EXPECT_EQ(sequenceOf(ic, kBreaks), 1);
    EXPECT_EQ(sequenceOf(ic, kPlain), -1);
    EXPECT_EQ(overLongRuns, 0);

    // A got two errors: the handler's and the Length error carrying the
    // over-long request's opcode; then the loop's end closed it.
    bool closed = false;
    std::vector<uint8_t> got = AfterSetUp(pa, &closed);
    EXPECT_TRUE(closed);
    ASSERT_EQ(got.size(), 64u);
    xError e1, e2;
    memcpy(&e1, got.data(), 32);
    memcpy(&e2, got.data() + 32, 32);
    EXPECT_EQ(e1.type, X_Error);
    EXPECT_EQ(e1.errorCode, BadValue);
    EXPECT_EQ(e1.sequenceNumber, 2);
    EXPECT_EQ(e1.resourceID, 0xdeadbeefu);
    EXPECT_EQ(e1.majorCode, kFails);
    EXPECT_EQ(e2.type, X_Error);
    EXPECT_EQ(e2.errorCode, BadLength);
    EXPECT_EQ(e2.sequenceNumber, 3);
    EXPECT_EQ(e2.majorCode, kOverLong);
    EXPECT_EQ(e2.minorCode, 0);

    // B and C were closed without a word.
    for (int peer : {pb, pc}) {
        got = AfterSetUp(peer, &closed);
        EXPECT_TRUE(closed);
        EXPECT_TRUE(got.empty()) << got.size() << " bytes";
    }
    EXPECT_EQ(clients[ib], nullptr);
    EXPECT_EQ(clients[ic], nullptr);

    // The audit hooks pair up: none for the over-long request, no end for
    // the request that closed its own client, an end for the one whose
    // connection failed.
    auto count = [](const std::vector<Seen> &v, int index, int major) {
        int n = 0;
        for (const Seen &s : v)
            n += s.index == index && s.major == major;
        return n;
    };
    EXPECT_EQ(count(auditBegins, ia, kOverLong), 0);
    EXPECT_EQ(count(auditEnds, ia, kOverLong), 0);
    EXPECT_EQ(count(auditBegins, ia, kFails), 1);
    EXPECT_EQ(count(auditEnds, ia, kFails), 1);
    EXPECT_EQ(count(auditBegins, ib, kClosesSelf), 1);
    EXPECT_EQ(count(auditEnds, ib, kClosesSelf), 0);
    EXPECT_EQ(count(auditBegins, ic, kBreaks), 1);
    EXPECT_EQ(count(auditEnds, ic, kBreaks), 1);
    for (const Seen &s : auditEnds) {
        if (s.index == ia && s.major == kFails) {
            EXPECT_EQ(s.result, BadValue);
        }
    }
}

}  // namespace
