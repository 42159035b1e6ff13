// SECURITY over raw connections in both byte orders: the replies of
// QueryVersion and GenerateAuthorization, the values a generated
// authorization carries into the clients that use it, AuthorizationRevoked,
// and every malformed request answered with its exact error while the
// server goes on serving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "security.h"

namespace tarn::test {
namespace {

class SecurityWireTest : public SecureServerTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override
    {
        StartServer();
        w_ = TrustedWire(GetParam());
        ASSERT_TRUE(w_->ok());
        major_ = w_->queryExtension("SECURITY", &event_, &error_);
        ASSERT_NE(major_, 0);
    }
    void TearDown() override
    {
        w_.reset();
        StopServer();
    }
    WireWriter W() { return w_->writer(); }
    // Trusted clients see every extension; untrusted ones these two.
    size_t ListedToCookie(const std::string &cookie)
    {
        Xcb c = ConnectWithCookie(server_.display(), cookie);
        EXPECT_FALSE(xcb_connection_has_error(c.get()));
        return ExtensionsListedTo(c.get()).size();
    }

    std::unique_ptr<ExtWire> w_;
    uint8_t major_ = 0, event_ = 0, error_ = 0;
};

TEST_P(SecurityWireTest, QueryVersionAndGenerateReplies)
{
    ASSERT_TRUE(w_->send(W().u8(major_).u8(0).u16(2).u16(9).u16(9).take()));
    auto p = w_->read();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, 1);
    EXPECT_EQ(p->sequence, w_->sequence());
    EXPECT_EQ(w_->u32At(*p, 4), 0u);
    EXPECT_EQ(w_->u16At(*p, 8), 1);
    EXPECT_EQ(w_->u16At(*p, 10), 0);

    // Client data of an odd length is taken and mixed in.
    ASSERT_TRUE(w_->send(GenerateRequest(*w_, major_, kMitCookie, "abcde", 0, {})));
    p = w_->read();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 1);
    EXPECT_EQ(p->sequence, w_->sequence());
    EXPECT_EQ(w_->u32At(*p, 4), 4u);
    EXPECT_NE(w_->u32At(*p, 8), 0u);
    EXPECT_EQ(w_->u16At(*p, 12), 16);
    ASSERT_EQ(p->bytes.size(), 48u);
    const std::string first(p->bytes.begin() + 32, p->bytes.end());

    // Each authorization has an id and a cookie of its own.
    Generated second = Generate(*w_, major_, 0, {});
    ASSERT_TRUE(second.ok);
    EXPECT_NE(second.id, w_->u32At(*p, 8));
    EXPECT_NE(second.cookie, first);
}

TEST_P(SecurityWireTest, TheValuesReachTheClientsThatUseTheAuthorization)
{
    struct Case {
        const char *what;
        uint32_t mask;
        std::vector<uint32_t> values;
        size_t listed;
    } cases[] = {
        {"defaults: untrusted", 0, {}, 2},
        {"trusted", kTrustLevel, {kTrusted}, 0},
        {"untrusted named", kTrustLevel, {kUntrusted}, 2},
        // Values follow in mask-bit order, whatever the order of the bits.
        {"all four", kEventMask | kGroup | kTrustLevel | kTimeout, {0, kTrusted, 0x1234, 1}, 0},
        {"timeout and untrusted", kTimeout | kTrustLevel, {3600, kUntrusted}, 2},
    };
    Xcb holder = Trusted();
    ASSERT_TRUE(holder);
    const size_t all = ExtensionsListedTo(holder.get()).size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Generated g = Generate(*w_, major_, c.mask, c.values);
        ASSERT_TRUE(g.ok);
        EXPECT_EQ(ListedToCookie(g.cookie), c.listed ? c.listed : all);
    }
    EXPECT_TRUE(w_->roundTrip());
}

TEST_P(SecurityWireTest, RevocationTellsTheSelectingClient)
{
    Generated watched = Generate(*w_, major_, kEventMask | kTimeout, {0, 1});
    Generated quiet = Generate(*w_, major_, kTimeout, {0});
    ASSERT_TRUE(watched.ok && quiet.ok);

    // A ClientMessage full of ones to a window of its own first, so that
    // the event before the revocation leaves its bytes behind.
    const uint32_t win = w_->idBase() | 1;
    WireWriter create = W();
    create.u8(1).u8(0).u16(8).u32(win).u32(w_->root());
    create.u16(0).u16(0).u16(1).u16(1).u16(0).u16(1).u32(0).u32(0);
    ASSERT_TRUE(w_->send(create.take()));
    WireWriter send = W();
    send.u8(25).u8(0).u16(11).u32(win).u32(0).u8(33).u8(8).u16(0).u32(win).u32(1);
    for (int i = 0; i < 5; i++)
        send.u32(0xffffffff);
    ASSERT_TRUE(w_->send(send.take()));
    auto p = w_->read();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->type, 33 | 0x80);

    ASSERT_TRUE(w_->send(RevokeRequest(*w_, major_, quiet.id)));
    ASSERT_TRUE(w_->send(RevokeRequest(*w_, major_, watched.id)));
    const uint16_t revokeSeq = w_->sequence();
    p = w_->read();
    ASSERT_TRUE(p);
    // One event, for the authorization that asked for it, with nothing but
    // its id after the sequence number.
    EXPECT_EQ(p->type, event_);
    EXPECT_EQ(p->sequence, revokeSeq);
    EXPECT_EQ(w_->u32At(*p, 4), watched.id);
    EXPECT_EQ(p->bytes[1], 0);
    EXPECT_EQ(Bytes(p->bytes.begin() + 8, p->bytes.end()), Bytes(24, 0));
    EXPECT_TRUE(w_->roundTrip());

    // Both are gone: their cookies no longer admit anyone, and revoking
    // again names an unknown authorization.
    for (const Generated *g : {&watched, &quiet}) {
        EXPECT_FALSE(Admitted(g->cookie));
        ASSERT_TRUE(w_->send(RevokeRequest(*w_, major_, g->id)));
        p = w_->read();
        ExpectError(p, *w_, error_ + 0, major_, 2);
        EXPECT_EQ(w_->u32At(*p, 4), g->id);
    }
}

TEST_P(SecurityWireTest, MalformedRequestsGetTheirErrors)
{
    const std::string mit = kMitCookie;
    struct Case {
        const char *what;
        Bytes request;
        uint8_t minor;
        uint8_t error;
        std::optional<uint32_t> badValue;
    };
    auto gen = [&](const std::string &proto, const std::string &data, uint32_t mask,
                   std::vector<uint32_t> values, std::optional<uint16_t> words = std::nullopt) {
        return GenerateRequest(*w_, major_, proto, data, mask, values, words);
    };
    const uint8_t badAuth = error_ + 0, badProto = error_ + 1;
    const Case cases[] = {
        {"unknown minor opcode", W().u8(major_).u8(3).u16(1).take(), 3, BadRequest, {}},
        {"QueryVersion a word short", W().u8(major_).u8(0).u16(1).take(), 0, BadLength, {}},
        {"QueryVersion a word long",
         W().u8(major_).u8(0).u16(3).u32(0).u32(0).take(),
         0,
         BadLength,
         {}},
        {"Revoke a word short", W().u8(major_).u8(2).u16(1).take(), 2, BadLength, {}},
        {"Revoke a word long", W().u8(major_).u8(2).u16(3).u32(0).u32(0).take(), 2, BadLength, {}},
        {"Revoke of an unknown id", RevokeRequest(*w_, major_, 0x00c0ffee), 2, badAuth, 0x00c0ffee},
        {"Generate shorter than its fixed part",
         W().u8(major_).u8(1).u16(2).u32(0).take(),
         1,
         BadLength,
         {}},
        {"Generate a value short", gen(mit, "", kTimeout | kTrustLevel, {0}), 1, BadLength, {}},
        {"Generate a value long", gen(mit, "", kTimeout, {0, 0}), 1, BadLength, {}},
        {"Generate a name word short",
         W().u8(major_).u8(1).u16(7).u16(18).u16(0).u32(0).text(mit.substr(0, 16)).take(),
         1,
         BadLength,
         {}},
        {"Generate of a huge data length",
         W().u8(major_).u8(1).u16(8).u16(18).u16(0xffff).u32(0).text(mit).take(),
         1,
         BadLength,
         {}},
        {"Generate of a huge name length",
         W().u8(major_).u8(1).u16(3).u16(0xffff).u16(0).u32(0).take(),
         1,
         BadLength,
         {}},
        // The length counts one value per mask bit before the bits are checked.
        {"Generate with an unknown mask bit", gen(mit, "", 0x10, {0}), 1, BadValue, 0x10},
        {"Generate with an unknown mask bit, no value", gen(mit, "", 0x10, {}), 1, BadLength, {}},
        {"Generate with the top mask bit", gen(mit, "", 0x80000001, {0, 0}), 1, BadValue,
         0x80000001},
        {"trust level 2", gen(mit, "", kTrustLevel, {2}), 1, BadValue, 2},
        {"trust level ~0", gen(mit, "", kTrustLevel, {0xffffffff}), 1, BadValue, 0xffffffff},
        {"event mask 2", gen(mit, "", kEventMask, {3}), 1, BadValue, 3},
        {"an unknown protocol", gen("NO-SUCH-PROTOCOL-1", "", 0, {}), 1, badProto, {}},
        {"a protocol that cannot be generated",
         gen("XDM-AUTHORIZATION-1", "", 0, {}),
         1,
         badProto,
         {}},
        {"no protocol name", gen("", "", 0, {}), 1, badProto, {}},
        {"the name a byte short", gen("MIT-MAGIC-COOKIE-", "", 0, {}), 1, badProto, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(w_->send(c.request));
        auto p = w_->read();
        ExpectError(p, *w_, c.error, major_, c.minor);
        if (c.badValue) {
            EXPECT_EQ(w_->u32At(*p, 4), *c.badValue);
        }
        ASSERT_TRUE(w_->roundTrip());
    }
    // The last valid values of each field are taken.
    for (const Bytes &ok : {gen(mit, "", kTrustLevel | kEventMask, {kUntrusted, 1}),
                            gen(mit, std::string(0xffff, 'x'), kTimeout, {0xffffffff})}) {
        ASSERT_TRUE(w_->send(ok));
        auto p = Answer(*w_);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SecurityWireTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MSBFirst" : "LSBFirst"; });

}  // namespace
}  // namespace tarn::test
