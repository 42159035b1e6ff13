// Client life cycle through the real server: slot reuse, the reset or
// termination when the last client leaves, close-down modes, and the
// requests KillClient and SetCloseDownMode.
#include <string>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "server.h"
#include "wire.h"
#include "xclients.h"

namespace {

using namespace tarn::test;

constexpr uint32_t kAllTemporary = 0;

TEST(SlotTest, ReusedLowestFirst)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    Xcb c1 = XcbConnect(server.displayName());
    Xcb c2 = XcbConnect(server.displayName());
    Xcb c3 = XcbConnect(server.displayName());
    ASSERT_TRUE(c1 && c2 && c3);
    EXPECT_EQ(Slot(c1.get()), 1);
    EXPECT_EQ(Slot(c2.get()), 2);
    EXPECT_EQ(Slot(c3.get()), 3);

    ASSERT_TRUE(CloseKnown(std::move(c2), c1.get()));
    Xcb c4 = XcbConnect(server.displayName());
    ASSERT_TRUE(c4);
    EXPECT_EQ(Slot(c4.get()), 2);
    Xcb c5 = XcbConnect(server.displayName());
    ASSERT_TRUE(c5);
    EXPECT_EQ(Slot(c5.get()), 4);

    // With two holes the lower one goes first.
    ASSERT_TRUE(CloseKnown(std::move(c3), c1.get()));
    ASSERT_TRUE(CloseKnown(std::move(c4), c1.get()));
    Xcb c6 = XcbConnect(server.displayName());
    ASSERT_TRUE(c6);
    EXPECT_EQ(Slot(c6.get()), 2);
}

// A client that is refused still gave its slot back.
TEST(SlotTest, RefusedClientFreesItsSlot)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    Xcb c1 = XcbConnect(server.displayName());
    ASSERT_TRUE(c1);
    {
        RawClient raw(server.display());
        auto a = raw.setUp('l', 11, 1);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->success, 0);
        EXPECT_TRUE(raw.closedByServer());
    }
    RawClient raw(server.display());
    auto a = raw.setUp('l');
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ridBase, 2u << 21);
}

// ---- the last client leaving --------------------------------------------------------------

// Atoms belong to a generation: one interned before a reset is unknown after.
TEST(LastClientTest, ResetsTheServerByDefault)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    {
        Xcb c = XcbConnect(server.displayName());
        ASSERT_TRUE(c);
        ASSERT_GT(InternAtom(c.get(), "TARN_SETUP_MARK", false), 0);
        EXPECT_GT(InternAtom(c.get(), "TARN_SETUP_MARK", true), 0);
    }
    Xcb c = XcbConnect(server.displayName());
    ASSERT_TRUE(c) << server.stderrText();
    EXPECT_EQ(Slot(c.get()), 1);
    EXPECT_EQ(InternAtom(c.get(), "TARN_SETUP_MARK", true), 0);
    EXPECT_TRUE(server.running());

    // And again in the new generation.
    ASSERT_GT(InternAtom(c.get(), "TARN_SETUP_MARK", false), 0);
    c.reset();
    c = XcbConnect(server.displayName());
    ASSERT_TRUE(c);
    EXPECT_EQ(InternAtom(c.get(), "TARN_SETUP_MARK", true), 0);
}

TEST(LastClientTest, NoResetKeepsTheGeneration)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-noreset"}));
    long atom;
    {
        Xcb c = XcbConnect(server.displayName());
        ASSERT_TRUE(c);
        atom = InternAtom(c.get(), "TARN_SETUP_MARK", false);
        ASSERT_GT(atom, 0);
    }
    Xcb c = XcbConnect(server.displayName());
    ASSERT_TRUE(c);
    EXPECT_EQ(InternAtom(c.get(), "TARN_SETUP_MARK", true), atom);
}

// Only a client that had completed set-up counts: neither a client that
// closes during set-up nor a retained client's departure resets.
TEST(LastClientTest, RetainedOrUnfinishedClientsDoNotReset)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    long atom;
    {
        Xcb c = XcbConnect(server.displayName());
        ASSERT_TRUE(c);
        atom = InternAtom(c.get(), "TARN_SETUP_MARK", false);
        ASSERT_GT(atom, 0);
        ASSERT_EQ(ErrorOf(c.get(), xcb_set_close_down_mode_checked(
                                       c.get(), XCB_CLOSE_DOWN_RETAIN_PERMANENT)),
                  0);
    }
    for (int i = 0; i < 3; i++) {
        RawClient raw(server.display());
        ASSERT_TRUE(raw.connected());
        Bytes p = ClientPrefix('l');
        p.resize(7);
        ASSERT_TRUE(raw.send(p));
    }
    {
        // Refused during set-up.
        RawClient raw(server.display());
        auto a = raw.setUp('B', 11, 1);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->success, 0);
    }
    Xcb c = XcbConnect(server.displayName());
    ASSERT_TRUE(c);
    EXPECT_EQ(InternAtom(c.get(), "TARN_SETUP_MARK", true), atom);
    // The retained client still holds slot 1.
    EXPECT_EQ(Slot(c.get()), 2);
}

// Clients that close during set-up are not counted at all: after several
// of them the last client that had completed set-up leaving still resets.
TEST(LastClientTest, UnfinishedClientsDoNotStopTheReset)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    for (int i = 0; i < 3; i++) {
        RawClient raw(server.display());
        ASSERT_TRUE(raw.connected());
        Bytes p = ClientPrefix('l');
        p.resize(7);
        ASSERT_TRUE(raw.send(p));
    }
    {
        RawClient raw(server.display());
        auto a = raw.setUp('B', 11, 1);  // refused during set-up
        ASSERT_TRUE(a);
        EXPECT_EQ(a->success, 0);
    }
    {
        Xcb c = XcbConnect(server.displayName());
        ASSERT_TRUE(c);
        ASSERT_GT(InternAtom(c.get(), "TARN_SETUP_MARK", false), 0);
        // A round trip after the unfinished clients closed: their closes
        // are behind the server before this client leaves.
        ASSERT_GT(InternAtom(c.get(), "TARN_SETUP_MARK", true), 0);
    }
    Xcb c = XcbConnect(server.displayName());
    ASSERT_TRUE(c) << server.stderrText();
    EXPECT_EQ(InternAtom(c.get(), "TARN_SETUP_MARK", true), 0);
    EXPECT_EQ(Slot(c.get()), 1);
}

TEST(LastClientTest, TerminateEndsTheServer)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd({"-terminate"}));
    Xcb c1 = XcbConnect(server.displayName());
    Xcb c2 = XcbConnect(server.displayName());
    ASSERT_TRUE(c1 && c2);
    ASSERT_TRUE(CloseKnown(std::move(c1), c2.get()));
    EXPECT_TRUE(server.running());
    c2.reset();
    auto status = server.wait();
    ASSERT_TRUE(status) << "still running after the last client left";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
}

// ---- close-down modes and KillClient --------------------------------------------------------

TEST(CloseDownModeTest, BadModeIsBadValue)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    Xcb c = XcbConnect(server.displayName());
    ASSERT_TRUE(c);
    for (uint8_t mode : {3, 4, 255}) {
        uint32_t value = 0;
        EXPECT_EQ(ErrorOf(c.get(), xcb_set_close_down_mode_checked(c.get(), mode), &value),
                  XCB_VALUE)
            << int(mode);
        EXPECT_EQ(value, mode);
    }
    for (uint8_t mode : {0, 1, 2})
        EXPECT_EQ(ErrorOf(c.get(), xcb_set_close_down_mode_checked(c.get(), mode)), 0) << int(mode);
}

// Requests of the wrong length are Length errors naming their opcode.
TEST(CloseDownModeTest, WrongLengthsAreBadLength)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    RawClient raw(server.display());
    auto a = raw.setUp('l');
    ASSERT_TRUE(a);
    ASSERT_EQ(a->success, 1);
    struct {
        uint8_t opcode;
        uint16_t length;
    } cases[] = {{112, 2}, {113, 1}, {113, 3}};  // SetCloseDownMode, KillClient
    uint16_t seq = 0;
    for (auto &tc : cases) {
        WireWriter w(false);
        w.u8(tc.opcode).u8(0).u16(tc.length);
        for (int i = 1; i < tc.length; i++)
            w.u32(0);
        ASSERT_TRUE(raw.send(w.take()));
        seq++;
        Bytes err;
        ASSERT_TRUE(raw.read(32, err));
        WireReader r(err, false);
        EXPECT_EQ(r.u8(), 0) << int(tc.opcode);
        EXPECT_EQ(r.u8(), 16) << int(tc.opcode);  // Length
        EXPECT_EQ(r.u16(), seq);
        r.u32();
        EXPECT_EQ(r.u16(), 0);  // minor
        EXPECT_EQ(r.u8(), tc.opcode);
    }
}

TEST(KillClientTest, AllTemporaryClosesRetainTemporaryClientsOnly)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    Xcb keeper = XcbConnect(server.displayName());
    ASSERT_TRUE(keeper);
    EXPECT_EQ(Slot(keeper.get()), 1);

    Xcb permanent = XcbConnect(server.displayName());
    Xcb temporary = XcbConnect(server.displayName());
    ASSERT_TRUE(permanent && temporary);
    EXPECT_EQ(Slot(permanent.get()), 2);
    EXPECT_EQ(Slot(temporary.get()), 3);
    ASSERT_EQ(ErrorOf(permanent.get(), xcb_set_close_down_mode_checked(
                                           permanent.get(), XCB_CLOSE_DOWN_RETAIN_PERMANENT)),
              0);
    ASSERT_EQ(ErrorOf(temporary.get(), xcb_set_close_down_mode_checked(
                                           temporary.get(), XCB_CLOSE_DOWN_RETAIN_TEMPORARY)),
              0);
    ASSERT_TRUE(CloseKnown(std::move(permanent), keeper.get()));
    ASSERT_TRUE(CloseKnown(std::move(temporary), keeper.get()));

    // Both slots stay taken while the clients are retained.
    {
        Xcb probe = XcbConnect(server.displayName());
        ASSERT_TRUE(probe);
        EXPECT_EQ(Slot(probe.get()), 4);
        ASSERT_TRUE(CloseKnown(std::move(probe), keeper.get()));
    }

    EXPECT_EQ(ErrorOf(keeper.get(), xcb_kill_client_checked(keeper.get(), kAllTemporary)), 0);
    // The temporary client's slot is free again, the permanent one's is not.
    Xcb next = XcbConnect(server.displayName());
    ASSERT_TRUE(next);
    EXPECT_EQ(Slot(next.get()), 3);
    EXPECT_TRUE(RoundTrip(keeper.get()));
}

// Without any retained client AllTemporary does nothing to running clients,
// not even to the requester.
TEST(KillClientTest, AllTemporarySparesConnectedClients)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    Xcb a = XcbConnect(server.displayName());
    Xcb b = XcbConnect(server.displayName());
    ASSERT_TRUE(a && b);
    ASSERT_EQ(
        ErrorOf(b.get(), xcb_set_close_down_mode_checked(b.get(), XCB_CLOSE_DOWN_RETAIN_TEMPORARY)),
        0);
    ASSERT_EQ(
        ErrorOf(a.get(), xcb_set_close_down_mode_checked(a.get(), XCB_CLOSE_DOWN_RETAIN_TEMPORARY)),
        0);
    EXPECT_EQ(ErrorOf(a.get(), xcb_kill_client_checked(a.get(), kAllTemporary)), 0);
    EXPECT_TRUE(RoundTrip(a.get()));
    EXPECT_TRUE(RoundTrip(b.get()));
}

TEST(KillClientTest, IdsThatNameNoClientAreBadValue)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    Xcb c = XcbConnect(server.displayName());
    ASSERT_TRUE(c);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    uint32_t own = RidBase(c.get()) | 5;  // in its range, but nothing made
    for (uint32_t id :
         {own, uint32_t(7u << 21 | 1), screen->root, uint32_t(1u << 21 | 0x40000000)}) {
        uint32_t value = 0;
        EXPECT_EQ(ErrorOf(c.get(), xcb_kill_client_checked(c.get(), id), &value), XCB_VALUE)
            << std::hex << id;
        EXPECT_EQ(value, id);
    }
    EXPECT_TRUE(RoundTrip(c.get()));
}

// Needs a resource of the client's own: a pixmap on the root.
uint32_t MakePixmap(xcb_connection_t *c)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    uint32_t pid = xcb_generate_id(c);
    if (ErrorOf(c, xcb_create_pixmap_checked(c, screen->root_depth, pid, screen->root, 4, 4)))
        return 0;
    return pid;
}

TEST(KillClientTest, NamingAnotherClientsResourceClosesThatClient)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    Xcb killer = XcbConnect(server.displayName());
    Xcb victim = XcbConnect(server.displayName());
    Xcb bystander = XcbConnect(server.displayName());
    ASSERT_TRUE(killer && victim && bystander);
    uint32_t pixmap = MakePixmap(victim.get());
    ASSERT_NE(pixmap, 0u);

    EXPECT_EQ(ErrorOf(killer.get(), xcb_kill_client_checked(killer.get(), pixmap)), 0);
    // The victim's connection is gone; its resources went with it.
    EXPECT_EQ(InternAtom(victim.get(), "PRIMARY", true), -1);
    EXPECT_TRUE(xcb_connection_has_error(victim.get()));
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(killer.get(), xcb_kill_client_checked(killer.get(), pixmap), &value),
              XCB_VALUE);
    EXPECT_EQ(value, pixmap);
    EXPECT_TRUE(RoundTrip(killer.get()));
    EXPECT_TRUE(RoundTrip(bystander.get()));
    // Its slot is free again.
    Xcb next = XcbConnect(server.displayName());
    ASSERT_TRUE(next);
    EXPECT_EQ(Slot(next.get()), 2);
}

// Killing itself: no reply, no error, the connection just closes.
TEST(KillClientTest, ClientKillingItselfIsClosedWithoutAnswer)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    Xcb other = XcbConnect(server.displayName());
    ASSERT_TRUE(other);
    RawClient raw(server.display());
    auto a = raw.setUp('l');
    ASSERT_TRUE(a);
    ASSERT_EQ(a->success, 1);
    ASSERT_FALSE(a->roots.empty());
    uint32_t pixmap = a->ridBase | 1;

    WireWriter w(false);
    w.u8(53).u8(a->roots[0].rootDepth).u16(4).u32(pixmap).u32(a->roots[0].window).u16(4).u16(4);
    w.u8(113).u8(0).u16(2).u32(pixmap);                   // KillClient
    w.u8(16).u8(1).u16(4).u16(7).u16(0).text("PRIMARY");  // never run
    ASSERT_TRUE(raw.send(w.take()));
    Bytes rest;
    EXPECT_TRUE(raw.closedByServer(&rest));
    EXPECT_TRUE(rest.empty()) << rest.size() << " bytes, first " << int(rest.empty() ? 0 : rest[0]);

    EXPECT_TRUE(RoundTrip(other.get()));
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(other.get(), xcb_kill_client_checked(other.get(), pixmap), &value),
              XCB_VALUE);
}

// A retained client's resources outlive its connection until a KillClient
// names one of them (or AllTemporary, for RetainTemporary).
TEST(KillClientTest, RetainedResourcesLiveUntilKilled)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    Xcb keeper = XcbConnect(server.displayName());
    ASSERT_TRUE(keeper);

    Xcb temporary = XcbConnect(server.displayName());
    Xcb permanent = XcbConnect(server.displayName());
    Xcb destroyed = XcbConnect(server.displayName());
    ASSERT_TRUE(temporary && permanent && destroyed);
    uint32_t tPix = MakePixmap(temporary.get());
    uint32_t pPix = MakePixmap(permanent.get());
    uint32_t dPix = MakePixmap(destroyed.get());
    ASSERT_TRUE(tPix && pPix && dPix);
    ASSERT_EQ(ErrorOf(temporary.get(), xcb_set_close_down_mode_checked(
                                           temporary.get(), XCB_CLOSE_DOWN_RETAIN_TEMPORARY)),
              0);
    ASSERT_EQ(ErrorOf(permanent.get(), xcb_set_close_down_mode_checked(
                                           permanent.get(), XCB_CLOSE_DOWN_RETAIN_PERMANENT)),
              0);
    ASSERT_TRUE(CloseKnown(std::move(temporary), keeper.get()));
    ASSERT_TRUE(CloseKnown(std::move(permanent), keeper.get()));
    ASSERT_TRUE(CloseKnown(std::move(destroyed), keeper.get()));

    // The DestroyAll client's pixmap went with it.
    EXPECT_EQ(ErrorOf(keeper.get(), xcb_kill_client_checked(keeper.get(), dPix)), XCB_VALUE);
    EXPECT_EQ(ErrorOf(keeper.get(), xcb_kill_client_checked(keeper.get(), kAllTemporary)), 0);
    EXPECT_EQ(ErrorOf(keeper.get(), xcb_kill_client_checked(keeper.get(), tPix)), XCB_VALUE);
    // The permanent one is still there: naming its pixmap destroys it.
    EXPECT_EQ(ErrorOf(keeper.get(), xcb_kill_client_checked(keeper.get(), pPix)), 0);
    EXPECT_EQ(ErrorOf(keeper.get(), xcb_kill_client_checked(keeper.get(), pPix)), XCB_VALUE);
    EXPECT_TRUE(RoundTrip(keeper.get()));
}

}  // namespace
