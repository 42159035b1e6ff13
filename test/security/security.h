// Helpers for the SECURITY tests: GenerateAuthorization and
// RevokeAuthorization over a raw connection in either byte order, and
// clients that connect with a generated cookie.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <X11/X.h>
#include <xcb/xcb.h>

#include "../Xext/wire_ext.h"
#include "../access/access.h"
#include "../setup/xclients.h"
#include "server.h"

namespace tarn::test {

constexpr const char *kMitCookie = "MIT-MAGIC-COOKIE-1";

// SECURITY's value-mask bits and trust levels.
constexpr uint32_t kTimeout = 1, kTrustLevel = 2, kGroup = 4, kEventMask = 8;
constexpr uint32_t kTrusted = 0, kUntrusted = 1;

// A GenerateAuthorization request as laid out by a client: the fixed part,
// both strings padded, then the values. words: a length to send instead.
inline Bytes GenerateRequest(const ExtWire &w, uint8_t major, const std::string &proto,
                             const std::string &data, uint32_t mask,
                             const std::vector<uint32_t> &values,
                             std::optional<uint16_t> words = std::nullopt)
{
    size_t own = 3 + (proto.size() + 3) / 4 + (data.size() + 3) / 4 + values.size();
    WireWriter out = w.writer();
    out.u8(major).u8(1).u16(words ? *words : uint16_t(own));
    out.u16(uint16_t(proto.size())).u16(uint16_t(data.size())).u32(mask);
    out.text(proto).text(data);
    for (uint32_t v : values)
        out.u32(v);
    return out.take();
}

// The next reply or error, skipping events (kept in *events when given).
inline std::optional<Packet> Answer(ExtWire &w, std::vector<Packet> *events = nullptr)
{
    for (;;) {
        auto p = w.read();
        if (!p || p->type <= 1)
            return p;
        if (events)
            events->push_back(*p);
    }
}

struct Generated {
    bool ok = false;
    uint32_t id = 0;
    std::string cookie;
};

// Generates an MIT-MAGIC-COOKIE-1 authorization with the given values.
inline Generated Generate(ExtWire &w, uint8_t major, uint32_t mask,
                          const std::vector<uint32_t> &values)
{
    Generated g;
    if (!w.send(GenerateRequest(w, major, kMitCookie, "", mask, values)))
        return g;
    auto p = Answer(w);
    if (!p || p->type != 1 || p->bytes.size() < 32)
        return g;
    g.id = w.u32At(*p, 8);
    size_t n = w.u16At(*p, 12);
    if (p->bytes.size() < 32 + n)
        return g;
    g.cookie.assign(p->bytes.begin() + 32, p->bytes.begin() + 32 + long(n));
    g.ok = true;
    return g;
}

inline Bytes RevokeRequest(const ExtWire &w, uint8_t major, uint32_t id)
{
    return w.writer().u8(major).u8(2).u16(2).u32(id).take();
}

// An xcb client that offers cookie at set-up; check xcb_connection_has_error.
inline Xcb ConnectWithCookie(int display, const std::string &cookie)
{
    std::string name = ":" + std::to_string(display);
    xcb_auth_info_t auth;
    auth.namelen = 18;
    auth.name = const_cast<char *>(kMitCookie);
    auth.datalen = int(cookie.size());
    auth.data = const_cast<char *>(cookie.data());
    return Xcb(xcb_connect_to_display_with_auth_info(name.c_str(), &auth, nullptr));
}

inline std::vector<std::string> ExtensionsListedTo(xcb_connection_t *c)
{
    std::vector<std::string> names;
    xcb_list_extensions_reply_t *r = xcb_list_extensions_reply(c, xcb_list_extensions(c), nullptr);
    if (!r)
        return names;
    for (auto it = xcb_list_extensions_names_iterator(r); it.rem; xcb_str_next(&it))
        names.emplace_back(xcb_str_name(it.data), size_t(xcb_str_name_length(it.data)));
    free(r);
    return names;
}

// Whether the server answers a round trip on c.
inline bool Answers(xcb_connection_t *c)
{
    xcb_get_input_focus_reply_t *r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    free(r);
    return r != nullptr;
}

// A server that admits only clients with a cookie: the one of its -auth
// file (so trusted) or one it generated. Tests derive from it.
class SecureServerTest : public ::testing::Test {
  protected:
    static constexpr const char *kServerCookieHex = "00112233445566778899aabbccddeeff";

    // Starts the server with the -auth file and extra arguments.
    void StartServer(const std::vector<std::string> &extra = {})
    {
        const std::string file = dir_.file("server.auth");
        ASSERT_EQ(
            run("xauth -f " + file + " add " + server_.reservedDisplay() + " . " + kServerCookieHex)
                .status,
            0);
        std::vector<std::string> args = {"-auth", file};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(server_.startWithDisplayfd(args));
    }
    std::string ServerCookie() const { return fromHex(kServerCookieHex); }
    Xcb Trusted() { return ConnectWithCookie(server_.display(), ServerCookie()); }
    std::unique_ptr<ExtWire> TrustedWire(bool msb)
    {
        return std::make_unique<ExtWire>(server_.display(), msb, kMitCookie, ServerCookie());
    }
    bool Admitted(const std::string &cookie)
    {
        Xcb c = ConnectWithCookie(server_.display(), cookie);
        return !xcb_connection_has_error(c.get());
    }
    // Stops the server and checks that the sanitizers found nothing.
    void StopServer()
    {
        server_.stop();
        std::string err = server_.stderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }

    TempDir dir_;
    TarnServer server_;
};

}  // namespace tarn::test
