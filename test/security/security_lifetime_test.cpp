// How long a generated authorization lives: it expires once its timeout
// has passed with no client using it (counted from its generation, and
// again from the moment its last client leaves), and revocation closes
// every client that connected with it while other clients go on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "security.h"

namespace tarn::test {
namespace {

using Clock = std::chrono::steady_clock;

class SecurityLifetimeTest : public SecureServerTest {
  protected:
    void Start()
    {
        StartServer({"-audit", "4"});
        gen_ = TrustedWire(false);
        ASSERT_TRUE(gen_->ok());
        major_ = gen_->queryExtension("SECURITY", nullptr, &error_);
        ASSERT_NE(major_, 0);
    }
    void TearDown() override
    {
        gen_.reset();
        StopServer();
    }
    std::string RevokedLine(uint32_t id)
    {
        return "revoked authorization ID " + std::to_string(int(id)) + "\n";
    }

    std::unique_ptr<ExtWire> gen_;
    uint8_t major_ = 0, error_ = 0;
};

TEST_F(SecurityLifetimeTest, ATimeoutRunsOnlyWhileNoClientUsesTheAuthorization)
{
    Start();
    Generated unused = Generate(*gen_, major_, kTimeout, {2});
    Generated used = Generate(*gen_, major_, kTimeout, {2});
    ASSERT_TRUE(unused.ok && used.ok);
    Xcb first = ConnectWithCookie(server_.display(), used.cookie);
    ASSERT_FALSE(xcb_connection_has_error(first.get()));

    // The unused one goes two seconds after its generation.
    EXPECT_TRUE(server_.waitForStderr(RevokedLine(unused.id), 15s)) << server_.stderrText();
    EXPECT_FALSE(Admitted(unused.cookie));

    // The one in use outlives its timeout and admits further clients.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(Answers(first.get()));
    EXPECT_TRUE(Admitted(used.cookie));
    EXPECT_EQ(server_.stderrText().find(RevokedLine(used.id)), std::string::npos);

    // Two seconds after its last client left, it goes too.
    const auto left = Clock::now();
    first.reset();
    EXPECT_TRUE(server_.waitForStderr(RevokedLine(used.id), 15s)) << server_.stderrText();
    EXPECT_GE(Clock::now() - left, 1500ms);
    EXPECT_FALSE(Admitted(used.cookie));
    EXPECT_TRUE(gen_->roundTrip());
}

TEST_F(SecurityLifetimeTest, RevocationClosesTheClientsThatUsedIt)
{
    Start();
    Generated untrusted = Generate(*gen_, major_, kTimeout | kEventMask, {0, 1});
    Generated trusted = Generate(*gen_, major_, kTimeout | kTrustLevel, {0, kTrusted});
    ASSERT_TRUE(untrusted.ok && trusted.ok);
    Xcb u1 = ConnectWithCookie(server_.display(), untrusted.cookie);
    Xcb u2 = ConnectWithCookie(server_.display(), untrusted.cookie);
    Xcb t = ConnectWithCookie(server_.display(), trusted.cookie);
    Xcb bystander = Trusted();
    ASSERT_TRUE(bystander);
    for (xcb_connection_t *c : {u1.get(), u2.get(), t.get(), bystander.get()})
        ASSERT_TRUE(Answers(c));

    // The ids are the server's: an untrusted client may not revoke, even
    // its own authorization.
    ExtWire raw(server_.display(), false, kMitCookie, untrusted.cookie);
    ASSERT_TRUE(raw.ok());
    const uint8_t major = gen_->queryExtension("SECURITY");
    // (SECURITY is hidden from it, so its requests are unknown to it.)
    ASSERT_TRUE(raw.send(RevokeRequest(raw, major, untrusted.id)));
    ExpectError(raw.read(), raw, BadRequest, major, 2);

    ASSERT_TRUE(gen_->send(RevokeRequest(*gen_, major_, untrusted.id)));
    ASSERT_TRUE(gen_->roundTrip());
    EXPECT_TRUE(server_.waitForStderr(RevokedLine(untrusted.id), 15s));
    // Everyone who used it is gone; the others stay.
    EXPECT_FALSE(Answers(u1.get()));
    EXPECT_FALSE(Answers(u2.get()));
    EXPECT_FALSE(raw.roundTrip());
    EXPECT_TRUE(Answers(t.get()));
    EXPECT_TRUE(Answers(bystander.get()));
    EXPECT_FALSE(Admitted(untrusted.cookie));

    // A client that revokes the authorization it connected with closes
    // itself; the server goes on.
    ExtWire self(server_.display(), true, kMitCookie, trusted.cookie);
    ASSERT_TRUE(self.ok());
    ASSERT_TRUE(self.send(RevokeRequest(self, major_, trusted.id)));
    EXPECT_FALSE(self.roundTrip());
    EXPECT_FALSE(Answers(t.get()));
    EXPECT_TRUE(Answers(bystander.get()));
    EXPECT_TRUE(gen_->roundTrip());
}

TEST_F(SecurityLifetimeTest, ARetainedClientGoesWithItsAuthorization)
{
    Start();
    Generated g = Generate(*gen_, major_, kTimeout, {2});
    ASSERT_TRUE(g.ok);
    xcb_window_t kept;
    {
        Xcb u = ConnectWithCookie(server_.display(), g.cookie);
        ASSERT_FALSE(xcb_connection_has_error(u.get()));
        xcb_connection_t *c = u.get();
        kept = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, kept,
                          xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
        ASSERT_TRUE(Answers(c));
    }
    Xcb t = Trusted();
    auto exists = [&] {
        auto *r = xcb_get_window_attributes_reply(t.get(), xcb_get_window_attributes(t.get(), kept),
                                                  nullptr);
        free(r);
        return r != nullptr;
    };
    // Its resources outlive the connection; leaving counts as leaving, so
    // the timeout runs, and the expiry closes the retained client down.
    EXPECT_TRUE(exists());
    EXPECT_TRUE(server_.waitForStderr(RevokedLine(g.id), 15s)) << server_.stderrText();
    EXPECT_FALSE(exists());
    EXPECT_TRUE(Answers(t.get()));
}

}  // namespace
}  // namespace tarn::test
