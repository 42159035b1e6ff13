// Callback lists, block and wakeup handlers, the work queue and client
// sleep, including edits made from inside running callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dixstruct.h"
#include "scrnintstr.h"

namespace {

std::vector<std::string> calls;

// ---- callbacks ------------------------------------------------------------------------

CallbackListPtr testList = nullptr;

struct Entry;
void EntryProc(CallbackListPtr *, void *data, void *callData);

// A registration whose action runs when it is called.
struct Entry {
    std::string name;
    std::function<void()> action = {};
    void add() { ASSERT_TRUE(AddCallback(&testList, EntryProc, this)); }
    bool remove() { return DeleteCallback(&testList, EntryProc, this); }
};

void EntryProc(CallbackListPtr *pcbl, void *data, void *callData)
{
    auto *e = static_cast<Entry *>(data);
    EXPECT_EQ(pcbl, &testList);
    calls.push_back(e->name + (callData ? ":" + *static_cast<std::string *>(callData) : ""));
    if (e->action)
        e->action();
}

class CallbackTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        calls.clear();
        InitCallbackManager();
    }
    void TearDown() override
    {
        DeleteCallbackManager();
        EXPECT_EQ(testList, nullptr);
    }
};

TEST_F(CallbackTest, NewestRegistrationRunsFirst)
{
    Entry a{"A"}, b{"B"}, c{"C"};
    a.add();
    b.add();
    c.add();
    std::string arg = "x";
    CallCallbacks(&testList, &arg);
    EXPECT_EQ(calls, (std::vector<std::string>{"C:x", "B:x", "A:x"}));
}

TEST_F(CallbackTest, DeletedDuringRunStillRunsThenIsGone)
{
    Entry a{"A"}, b{"B"};
    b.action = [&] {
        b.action = nullptr;
        EXPECT_TRUE(a.remove());
        EXPECT_FALSE(a.remove());  // already removed
    };
    a.add();
    b.add();
    CallCallbacks(&testList, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"B", "A"}));

    calls.clear();
    CallCallbacks(&testList, nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"B"});
    EXPECT_FALSE(a.remove());
}

TEST_F(CallbackTest, AddedDuringRunWaitsForTheNextRun)
{
    Entry a{"A"}, late{"late"};
    bool added = false;
    a.action = [&] {
        if (!added) {
            late.add();
            added = true;
        }
    };
    a.add();
    CallCallbacks(&testList, nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"A"});
    calls.clear();
    CallCallbacks(&testList, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"late", "A"}));
}

TEST_F(CallbackTest, NestedRunsFreeOnlyAtTheOutermostEnd)
{
    Entry a{"A"}, b{"B"};
    int depth = 0;
    b.action = [&] {
        if (depth++ == 0) {
            CallCallbacks(&testList, nullptr);  // B, A again inside
            EXPECT_TRUE(a.remove());
        }
    };
    a.add();
    b.add();
    CallCallbacks(&testList, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"B", "B", "A", "A"}));
    calls.clear();
    CallCallbacks(&testList, nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"B"});
}

TEST_F(CallbackTest, ListDeletedWhileRunningGoesAfterTheRun)
{
    Entry a{"A"}, b{"B"};
    b.action = [&] {
        DeleteCallbackList(&testList);
        EXPECT_NE(testList, nullptr);  // still running
    };
    a.add();
    b.add();
    CallCallbacks(&testList, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(testList, nullptr);
    CallCallbacks(&testList, nullptr);  // no list: nothing
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(CallbackTest, BadArgumentsAndManagerReset)
{
    EXPECT_FALSE(AddCallback(nullptr, EntryProc, nullptr));
    EXPECT_FALSE(DeleteCallback(&testList, EntryProc, nullptr));
    CallCallbacks(&testList, nullptr);

    CallbackListPtr other = nullptr;
    ASSERT_TRUE(CreateCallbackList(&other));
    Entry a{"A"};
    a.add();
    DeleteCallbackList(&other);
    EXPECT_EQ(other, nullptr);
    DeleteCallbackManager();  // frees testList too
    EXPECT_EQ(testList, nullptr);
}

// ---- block and wakeup handlers -----------------------------------------------------------

struct Handler {
    std::string name;
    std::function<void()> onBlock = {};
};

void HBlock(void *data, struct timeval **, fd_set *)
{
    auto *h = static_cast<Handler *>(data);
    calls.push_back("block " + h->name);
    if (h->onBlock)
        h->onBlock();
}

void HWakeup(void *data, int result, fd_set *)
{
    calls.push_back("wakeup " + static_cast<Handler *>(data)->name + " " + std::to_string(result));
}

void ScreenBlock(ScreenPtr s, struct timeval **, fd_set *)
{
    calls.push_back("block screen" + std::to_string(s->myNum));
}

void ScreenWakeup(ScreenPtr s, int, fd_set *)
{
    calls.push_back("wakeup screen" + std::to_string(s->myNum));
}

class HandlerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        calls.clear();
        InitBlockAndWakeupHandlers();
        for (int i = 0; i < 2; i++) {
            screens[i] = ScreenRec{};
            screens[i].myNum = i;
            screens[i].BlockHandler = ScreenBlock;
            screens[i].WakeupHandler = ScreenWakeup;
            screenInfo.screens[i] = &screens[i];
        }
        screenInfo.numScreens = 2;
    }
    void TearDown() override
    {
        InitBlockAndWakeupHandlers();
        screenInfo.numScreens = 0;
        screenInfo.screens[0] = screenInfo.screens[1] = nullptr;
    }
    void Run()
    {
        struct timeval *timeout = nullptr;
        fd_set mask;
        FD_ZERO(&mask);
        BlockHandler(&timeout, &mask);
        WakeupHandler(7, &mask);
    }
    ScreenRec screens[2];
};

TEST_F(HandlerTest, ScreensFirstOnBlockAndLastOnWakeup)
{
    Handler a{"a"}, b{"b"};
    ASSERT_TRUE(RegisterBlockAndWakeupHandlers(HBlock, HWakeup, &a));
    ASSERT_TRUE(RegisterBlockAndWakeupHandlers(HBlock, HWakeup, &b));
    Run();
    EXPECT_EQ(calls, (std::vector<std::string>{"block screen0", "block screen1", "block a",
                                               "block b", "wakeup b 7", "wakeup a 7",
                                               "wakeup screen0", "wakeup screen1"}));
}

TEST_F(HandlerTest, RemovedDuringBlockPassIsSkippedAndGoneBeforeWakeup)
{
    Handler a{"a"}, b{"b"}, c{"c"};
    a.onBlock = [&] { RemoveBlockAndWakeupHandlers(HBlock, HWakeup, &b); };
    RegisterBlockAndWakeupHandlers(HBlock, HWakeup, &a);
    RegisterBlockAndWakeupHandlers(HBlock, HWakeup, &b);
    RegisterBlockAndWakeupHandlers(HBlock, HWakeup, &c);
    screenInfo.numScreens = 0;
    Run();
    EXPECT_EQ(calls, (std::vector<std::string>{"block a", "block c", "wakeup c 7", "wakeup a 7"}));

    // Removed outside a run; a second removal finds nothing.
    calls.clear();
    a.onBlock = nullptr;
    RemoveBlockAndWakeupHandlers(HBlock, HWakeup, &a);
    RemoveBlockAndWakeupHandlers(HBlock, HWakeup, &a);
    Run();
    EXPECT_EQ(calls, (std::vector<std::string>{"block c", "wakeup c 7"}));
}

TEST_F(HandlerTest, RegisteredDuringBlockPassRunsInThatPass)
{
    Handler a{"a"}, late{"late"};
    a.onBlock = [&] {
        a.onBlock = nullptr;
        RegisterBlockAndWakeupHandlers(HBlock, HWakeup, &late);
    };
    RegisterBlockAndWakeupHandlers(HBlock, HWakeup, &a);
    screenInfo.numScreens = 0;
    Run();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"block a", "block late", "wakeup late 7", "wakeup a 7"}));
}

// ---- work queue ----------------------------------------------------------------------

struct Work {
    std::string name;
    int passesLeft;  // returns TRUE on the pass where this reaches 0
    std::function<void()> action = {};
};

Bool WorkProc(ClientPtr client, void *closure)
{
    auto *w = static_cast<Work *>(closure);
    calls.push_back(w->name + (client && client->clientGone ? " gone" : ""));
    if (w->action)
        w->action();
    return --w->passesLeft <= 0;
}

class WorkQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { calls.clear(); }
};

TEST_F(WorkQueueTest, FalseMeansRunAgainOnTheNextPass)
{
    Work a{"a", 3}, b{"b", 1};
    ASSERT_TRUE(QueueWorkProc(WorkProc, nullptr, &a));
    ASSERT_TRUE(QueueWorkProc(WorkProc, nullptr, &b));
    ProcessWorkQueue();
    ProcessWorkQueue();
    ProcessWorkQueue();
    EXPECT_FALSE(WorkQueuePending());
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a", "a"}));
}

TEST_F(WorkQueueTest, AppendedDuringWalkRunsInTheSameWalk)
{
    Work late{"late", 1};
    Work a{"a", 1};
    a.action = [&] { QueueWorkProc(WorkProc, nullptr, &late); };
    QueueWorkProc(WorkProc, nullptr, &a);
    ProcessWorkQueue();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "late"}));
    EXPECT_FALSE(WorkQueuePending());

    // The tail link is right after entries were removed: a new entry runs.
    Work again{"again", 1};
    QueueWorkProc(WorkProc, nullptr, &again);
    ProcessWorkQueue();
    EXPECT_EQ(calls.back(), "again");
}

TEST_F(WorkQueueTest, ZombiesRunOnceAndGoWhateverTheyReturn)
{
    ClientRec gone{}, alive{};
    gone.clientGone = TRUE;
    Work z{"z", 5}, l{"l", 5};
    QueueWorkProc(WorkProc, &gone, &z);
    QueueWorkProc(WorkProc, &alive, &l);
    ProcessWorkQueueZombies();
    EXPECT_EQ(calls, std::vector<std::string>{"z gone"});
    calls.clear();
    ProcessWorkQueue();
    EXPECT_EQ(calls, std::vector<std::string>{"l"});
    l.passesLeft = 1;
    ProcessWorkQueue();
    EXPECT_FALSE(WorkQueuePending());
}

TEST_F(WorkQueueTest, ZombiesFoundFromInsideAWorkProcAreRemovedSafely)
{
    ClientRec victim{};
    Work z{"z", 5}, closer{"closer", 1};
    // The first entry's client goes away while the queue is being walked.
    closer.action = [&] {
        victim.clientGone = TRUE;
        ProcessWorkQueueZombies();
    };
    QueueWorkProc(WorkProc, &victim, &z);
    QueueWorkProc(WorkProc, nullptr, &closer);
    ProcessWorkQueue();
    EXPECT_EQ(calls, (std::vector<std::string>{"z", "closer", "z gone"}));
    // The walk had passed the zombie's entry: the next walk drops it unrun.
    ProcessWorkQueue();
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_FALSE(WorkQueuePending());
}

// ---- client sleep ------------------------------------------------------------------------

TEST_F(WorkQueueTest, SleepSignalWakeup)
{
    ClientRec client{};
    client.index = 5;
    Work w{"resume", 1};
    EXPECT_FALSE(ClientSignal(&client));  // not asleep: nothing queued
    EXPECT_FALSE(WorkQueuePending());

    ASSERT_TRUE(ClientSleep(&client, WorkProc, &w));
    EXPECT_TRUE(ClientIsAsleep(&client));
    EXPECT_EQ(client.ignoreCount, 1);

    EXPECT_TRUE(ClientSignal(&client));
    EXPECT_TRUE(ClientIsAsleep(&client));  // signalling does not wake
    ProcessWorkQueue();
    EXPECT_EQ(calls, std::vector<std::string>{"resume"});

    ClientWakeup(&client);
    EXPECT_FALSE(ClientIsAsleep(&client));
    EXPECT_EQ(client.ignoreCount, 0);
    ClientWakeup(&client);  // not asleep: nothing
    EXPECT_EQ(client.ignoreCount, 0);
}

TEST_F(WorkQueueTest, GoneClientIsNotAttendedOnWakeup)
{
    ClientRec client{};
    Work w{"w", 1};
    ClientSleep(&client, WorkProc, &w);
    client.clientGone = TRUE;
    ClientWakeup(&client);
    EXPECT_FALSE(ClientIsAsleep(&client));
    EXPECT_EQ(client.ignoreCount, 1);
}

}  // namespace
