// Keyboard-extension events over the wire: clients of both byte orders
// select ControlsNotify, another client's auto-reset controls are restored
// when it disconnects, and the event reaches exactly the selecting clients.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/XKB.h>

#include "rawconn.h"
#include "server.h"

namespace tarn::test {
namespace {

// A raw client of either byte order whose reads give up after a few seconds.
class Client : public RawConnection {
  public:
    Client(int display, char order) : RawConnection(display, order, 10) {}

    // A request of 16-bit fields after the 4-byte header.
    std::vector<uint8_t> Request(uint8_t major, uint8_t minor, const std::vector<uint16_t> &fields)
    {
        std::vector<uint8_t> req = {major, minor};
        Put16(req, (uint16_t)(1 + (fields.size() + 1) / 2));
        for (uint16_t f : fields)
            Put16(req, f);
        if (fields.size() % 2)
            Put16(req, 0);
        return req;
    }

    // The extension's major opcode and event base, after UseExtension 1.0.
    bool UseXkb(int *major, int *eventBase)
    {
        std::vector<uint8_t> q = {X_QueryExtension, 0};
        Put16(q, 2 + 3);
        Put16(q, 9);
        Put16(q, 0);
        for (char ch : std::string("XKEYBOARD\0\0\0", 12))
            q.push_back((uint8_t)ch);
        std::vector<uint8_t> rep;
        if (!Send(q) || !Read(32, rep) || rep[0] != X_Reply || !rep[8])
            return false;
        *major = rep[9];
        *eventBase = rep[10];
        if (!Send(Request((uint8_t)*major, X_kbUseExtension, {1, 0})) || !Read(32, rep))
            return false;
        return rep[0] == X_Reply && rep[1] == 1;
    }
};

TEST(XkbEventsWire, AutoResetControlsOfAGoneClientNotifySelectingClientsInTheirOrder)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    int d = server.display();
    Client lsb(d, 'l'), msb(d, 'B'), unselected(d, 'l'), leaver(d, 'l');
    ASSERT_TRUE(lsb.ok() && msb.ok() && unselected.ok() && leaver.ok());
    int major = 0, base = 0;
    for (Client *c : {&lsb, &msb, &unselected, &leaver})
        ASSERT_TRUE(c->UseXkb(&major, &base));

    // ControlsNotify, every detail, on the core keyboard.
    for (Client *c : {&lsb, &msb})
        ASSERT_TRUE(c->Send(
            c->Request((uint8_t)major, X_kbSelectEvents,
                       {XkbUseCoreKbd, XkbControlsNotifyMask, 0, XkbControlsNotifyMask, 0, 0})));
    // A round trip makes sure the selections are in place.
    std::vector<uint8_t> rep;
    for (Client *c : {&lsb, &msb}) {
        ASSERT_TRUE(c->Send(c->Request(X_GetInputFocus, 0, {})) && c->Read(32, rep));
        ASSERT_EQ(rep[0], X_Reply);
    }

    // The leaver has AudibleBell (on by default) reset to off when it goes.
    std::vector<uint8_t> pcf = {(uint8_t)major, X_kbPerClientFlags};
    leaver.Put16(pcf, 7);
    leaver.Put16(pcf, XkbUseCoreKbd);
    leaver.Put16(pcf, 0);
    for (uint32_t v :
         {(uint32_t)XkbPCF_AutoResetControlsMask, (uint32_t)XkbPCF_AutoResetControlsMask,
          (uint32_t)XkbAudibleBellMask, (uint32_t)XkbAudibleBellMask, 0u})
        leaver.Put32(pcf, v);
    ASSERT_TRUE(leaver.Send(pcf) && leaver.Read(32, rep));
    ASSERT_EQ(rep[0], X_Reply);
    EXPECT_EQ(leaver.Get32(rep, 16), (uint32_t)XkbAudibleBellMask) << "autoCtrls";
    leaver.Close();

    std::vector<uint8_t> evl, evb;
    ASSERT_TRUE(lsb.Read(32, evl)) << server.stderrText();
    ASSERT_TRUE(msb.Read(32, evb)) << server.stderrText();
    for (auto [c, ev] : {std::pair{&lsb, &evl}, std::pair{&msb, &evb}}) {
        const std::vector<uint8_t> &e = *ev;
        EXPECT_EQ(e[0], base);
        EXPECT_EQ(e[1], XkbControlsNotify);
        EXPECT_EQ(c->Get32(e, 12), (uint32_t)XkbControlsEnabledMask) << "changedControls";
        EXPECT_EQ(c->Get32(e, 16) & XkbAudibleBellMask, 0u) << "enabledControls";
        EXPECT_EQ(c->Get32(e, 20), (uint32_t)XkbAudibleBellMask) << "enabledControlChanges";
        EXPECT_EQ(e[26], major);
        EXPECT_EQ(e[27], X_kbPerClientFlags);
    }
    EXPECT_EQ(evl[8], evb[8]) << "the same device";
    EXPECT_EQ(lsb.Get32(evl, 4), msb.Get32(evb, 4)) << "the same time";
    EXPECT_EQ(lsb.Get32(evl, 16), msb.Get32(evb, 16));

    // The client that selected nothing got nothing before its reply.
    ASSERT_TRUE(unselected.Send(unselected.Request(X_GetInputFocus, 0, {})));
    ASSERT_TRUE(unselected.Read(32, rep));
    EXPECT_EQ(rep[0], X_Reply);

    ASSERT_TRUE(server.stop());
    const std::string err = server.stderrText();
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

// Locking Lock through LatchLockState: StateNotify and the Caps Lock LED's
// IndicatorStateNotify reach both clients in their byte order; unlocking
// puts the LED out again.
TEST(XkbEventsWire, LockingLockLightsItsLedForSelectingClients)
{
    TarnServer server;
    ASSERT_TRUE(server.startWithDisplayfd());
    int d = server.display();
    Client lsb(d, 'l'), msb(d, 'B'), locker(d, 'l');
    ASSERT_TRUE(lsb.ok() && msb.ok() && locker.ok());
    int major = 0, base = 0;
    for (Client *c : {&lsb, &msb, &locker})
        ASSERT_TRUE(c->UseXkb(&major, &base));
    const uint16_t kinds = XkbStateNotifyMask | XkbIndicatorStateNotifyMask;
    std::vector<uint8_t> rep;
    for (Client *c : {&lsb, &msb}) {
        ASSERT_TRUE(c->Send(
            c->Request((uint8_t)major, X_kbSelectEvents, {XkbUseCoreKbd, kinds, 0, kinds, 0, 0})));
        ASSERT_TRUE(c->Send(c->Request(X_GetInputFocus, 0, {})) && c->Read(32, rep));
        ASSERT_EQ(rep[0], X_Reply);
    }
    auto lock = [&](bool on) {
        std::vector<uint8_t> req = {(uint8_t)major, X_kbLatchLockState};
        locker.Put16(req, 4);
        locker.Put16(req, XkbUseCoreKbd);
        for (uint8_t b : {(uint8_t)LockMask, (uint8_t)(on ? LockMask : 0), (uint8_t)0, (uint8_t)0,
                          (uint8_t)0, (uint8_t)0, (uint8_t)0, (uint8_t)0})
            req.push_back(b);
        locker.Put16(req, 0);
        ASSERT_TRUE(locker.Send(req));
        ASSERT_TRUE(locker.Send(locker.Request(X_GetInputFocus, 0, {})) && locker.Read(32, rep));
        ASSERT_EQ(rep[0], X_Reply) << "LatchLockState succeeded";
    };

    uint32_t capsLed = 0;
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "lock" : "unlock");
        lock(on);
        for (Client *c : {&lsb, &msb}) {
            std::vector<uint8_t> sn, in;
            ASSERT_TRUE(c->Read(32, sn) && c->Read(32, in));
            EXPECT_EQ(sn[0], base);
            EXPECT_EQ(sn[1], XkbStateNotify);
            EXPECT_EQ(sn[12], on ? LockMask : 0) << "lockedMods";
            EXPECT_TRUE(c->Get16(sn, 26) & XkbModifierLockMask) << "changed";
            EXPECT_EQ(sn[30], major);
            EXPECT_EQ(sn[31], X_kbLatchLockState);
            EXPECT_EQ(in[0], base);
            EXPECT_EQ(in[1], XkbIndicatorStateNotify);
            uint32_t changed = c->Get32(in, 16), state = c->Get32(in, 12);
            ASSERT_NE(changed, 0u);
            EXPECT_EQ(changed & (changed - 1), 0u) << "one LED changes";
            if (!capsLed)
                capsLed = changed;
            EXPECT_EQ(changed, capsLed);
            EXPECT_EQ((state & capsLed) != 0, on);
        }
    }

    ASSERT_TRUE(server.stop());
    const std::string err = server.stderrText();
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

}  // namespace
}  // namespace tarn::test
