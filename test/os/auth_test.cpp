// Authorization entries in-process: cookies the server generates, and
// XDM-AUTHORIZATION-1 tokens with their checks (key, padding, clock and
// replay) and the removal of entries.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "os.h"
#include "os/auth.h"
#include "os/xdmcp.h"

namespace {

constexpr XID kRefused = (XID)~0L;

XID check(const std::string &name, const std::string &data, const char **reason)
{
    *reason = nullptr;
    return CheckAuthorization((unsigned)name.size(), name.data(), (unsigned)data.size(),
                              data.data(), nullptr, reason);
}

class AuthTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedFile = authorization_file;
        InitAuthorization(nullptr);
        ResetAuthorization();
    }
    void TearDown() override
    {
        ResetAuthorization();
        InitAuthorization(savedFile);
    }
    const char *savedFile = nullptr;
};

TEST_F(AuthTest, GeneratedCookiesAdmitUntilRemoved)
{
    const std::string mit = "MIT-MAGIC-COOKIE-1";
    unsigned len = 0;
    char *data = nullptr;
    XID id = GenerateAuthorization((unsigned)mit.size(), mit.data(), 3, "abc", &len, &data);
    ASSERT_NE(id, kRefused);
    ASSERT_EQ(len, 16u);
    std::string cookie(data, len);
    XID id2 = GenerateAuthorization((unsigned)mit.size(), mit.data(), 0, "", &len, &data);
    ASSERT_NE(id2, kRefused);
    EXPECT_NE(std::string(data, len), cookie);

    const char *reason;
    EXPECT_EQ(check(mit, cookie, &reason), id);
    unsigned short nlen, dlen;
    const char *name;
    char *stored;
    ASSERT_TRUE(AuthorizationFromID(id, &nlen, &name, &dlen, &stored));
    EXPECT_EQ(std::string(name, nlen), mit);
    EXPECT_EQ(std::string(stored, dlen), cookie);

    EXPECT_TRUE(RemoveAuthorization((unsigned short)mit.size(), mit.data(), 16, cookie.data()));
    EXPECT_FALSE(RemoveAuthorization((unsigned short)mit.size(), mit.data(), 16, cookie.data()));
    EXPECT_EQ(check(mit, cookie, &reason), kRefused);
    EXPECT_STREQ(reason, "Invalid MIT-MAGIC-COOKIE-1 key");
    EXPECT_FALSE(AuthorizationFromID(id, &nlen, &name, &dlen, &stored));

    // Only MIT-MAGIC-COOKIE-1 generates entries.
    EXPECT_EQ(GenerateAuthorization(19, "XDM-AUTHORIZATION-1", 0, "", &len, &data), kRefused);
    EXPECT_EQ(GenerateAuthorization(4, "NONE", 0, "", &len, &data), kRefused);
}

// A 24-byte token: rho, IPv4 address, port, time (big-endian), six zeros.
std::string token(const std::string &rho, uint16_t port, long when, const std::string &key,
                  uint8_t tail = 0)
{
    unsigned char plain[24] = {};
    memcpy(plain, rho.data(), 8);
    plain[8] = 127;
    plain[11] = 1;
    plain[12] = uint8_t(port >> 8);
    plain[13] = uint8_t(port);
    plain[14] = uint8_t(when >> 24);
    plain[15] = uint8_t(when >> 16);
    plain[16] = uint8_t(when >> 8);
    plain[17] = uint8_t(when);
    plain[23] = tail;
    unsigned char wrapped[24];
    XdmcpWrap(plain, (unsigned char *)key.data(), wrapped, 24);
    return std::string((char *)wrapped, 24);
}

TEST_F(AuthTest, XdmAuthorizationTokens)
{
    const std::string xdm = "XDM-AUTHORIZATION-1";
    const std::string rho = "RHO-abcd", key = std::string("\0KEY1234", 8);
    std::string entry = rho + key;
    EXPECT_TRUE(AddAuthorization((unsigned)xdm.size(), xdm.data(), 16, entry.data()));
    // A key whose first byte is not zero, or another length, is ignored.
    std::string badKey = rho + "XKEY1234";
    EXPECT_FALSE(AddAuthorization((unsigned)xdm.size(), xdm.data(), 16, badKey.data()));
    EXPECT_FALSE(AddAuthorization((unsigned)xdm.size(), xdm.data(), 12, entry.data()));

    long now = (long)time(nullptr);
    const char *reason;
    XID id = check(xdm, token(rho, 1, now, key), &reason);
    ASSERT_NE(id, kRefused) << (reason ? reason : "");
    struct Case {
        const char *what;
        std::string data;
        bool admitted;
        const char *reason;
    } cases[] = {
        {"the same token again", token(rho, 1, now, key), false,
         "XDM authorization key matches an existing client!"},
        {"another port", token(rho, 2, now, key), true, nullptr},
        {"a wrong rho", token("RHO-zzzz", 3, now, key), false,
         "Invalid XDM-AUTHORIZATION-1 key (failed key comparison)"},
        {"non-zero padding", token(rho, 4, now, key, 1), false,
         "Invalid XDM-AUTHORIZATION-1 key (failed NULL check)"},
        {"1201 s ahead", token(rho, 5, now + 1201, key), false,
         "Excessive XDM-AUTHORIZATION-1 time offset"},
        {"1201 s behind", token(rho, 6, now - 1201, key), false,
         "Excessive XDM-AUTHORIZATION-1 time offset"},
        {"1199 s ahead", token(rho, 7, now + 1199, key), true, nullptr},
        {"16 bytes", token(rho, 8, now, key).substr(0, 16), false,
         "Bad XDM authorization key length"},
        {"7 bytes", std::string(7, 'x'), false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XID got = check(xdm, c.data, &reason);
        EXPECT_EQ(got == id, c.admitted);
        if (!c.admitted) {
            EXPECT_EQ(got, kRefused);
            if (c.reason) {
                EXPECT_STREQ(reason, c.reason);
            } else {
                EXPECT_EQ(reason, nullptr);
            }
        }
    }

    unsigned short nlen, dlen;
    const char *name;
    char *stored;
    ASSERT_TRUE(AuthorizationFromID(id, &nlen, &name, &dlen, &stored));
    EXPECT_EQ(std::string(name, nlen), xdm);
    EXPECT_EQ(std::string(stored, dlen), entry);

    // Removing one of three entries leaves the other two.
    const std::string key2 = std::string("\0KEY2222", 8), key3 = std::string("\0KEY3333", 8);
    std::string e2 = rho + key2, e3 = rho + key3;
    ASSERT_TRUE(AddAuthorization((unsigned)xdm.size(), xdm.data(), 16, e2.data()));
    ASSERT_TRUE(AddAuthorization((unsigned)xdm.size(), xdm.data(), 16, e3.data()));
    EXPECT_TRUE(RemoveAuthorization((unsigned short)xdm.size(), xdm.data(), 16, entry.data()));
    EXPECT_EQ(check(xdm, token(rho, 20, now, key), &reason), kRefused);
    EXPECT_NE(check(xdm, token(rho, 21, now, key2), &reason), kRefused);
    EXPECT_NE(check(xdm, token(rho, 22, now, key3), &reason), kRefused);
}

}  // namespace

namespace {

// XDR of one opaque_auth: flavour, length, body padded to 4 bytes.
void putOpaque(std::string &out, uint32_t flavour, const std::string &body)
{
    auto u32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(char(v >> s));
    };
    u32(flavour);
    u32((uint32_t)body.size());
    out += body;
    while (out.size() % 4)
        out.push_back(0);
}

TEST_F(AuthTest, SecureRpcCredentialsThatDoNotAuthenticateAreRefused)
{
    const std::string des = "SUN-DES-1";
    const char *reason;
    EXPECT_EQ(check(des, "anything", &reason), kRefused);
    EXPECT_STREQ(reason, "Secure RPC authorization not initialized");

    std::string netname = "unix.0@example.invalid";
    ASSERT_TRUE(AddAuthorization((unsigned)des.size(), des.data(), (unsigned)netname.size(),
                                 netname.data()));
    // DES credentials naming that principal with a made-up conversation key:
    // the RPC library cannot authenticate them.
    std::string body = std::string("\0\0\0\0", 4);
    body.push_back(0);
    body.push_back(0);
    body.push_back(0);
    body.push_back((char)netname.size());
    body += netname;
    while (body.size() % 4)
        body.push_back(0);
    body += std::string(8, 'k') + std::string("\0\0\0\x3c", 4);
    std::string data;
    putOpaque(data, 3 /* AUTH_DES */, body);
    putOpaque(data, 3, std::string(12, 'v'));
    EXPECT_EQ(check(des, data, &reason), kRefused);
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(std::string(reason).rfind("Unable to authenticate secure RPC client (why=", 0), 0u)
        << reason;
    // A weaker flavour and rubbish are refused too.
    std::string weak;
    putOpaque(weak, 1 /* AUTH_UNIX */, std::string(20, 'u'));
    putOpaque(weak, 0, "");
    EXPECT_EQ(check(des, weak, &reason), kRefused);
    EXPECT_STREQ(reason, "Unable to authenticate secure RPC client (why=5)");
    EXPECT_EQ(check(des, std::string(3, 'x'), &reason), kRefused);
    EXPECT_STREQ(reason, "Unable to authenticate secure RPC client (why=7)");
    ResetHosts("0");  // drop the net name from the host list
}

}  // namespace
