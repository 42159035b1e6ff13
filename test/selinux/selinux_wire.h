// Helpers of the SELinux protocol tests: a server run with the test build's
// stand-in policy (a rules file named by TARN_SELINUX_SEAM), and raw
// requests of the core and the SELinux extension in either byte order.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../Xext/wire_ext.h"
#include "server.h"

namespace tarn::test {

// A rules file for the stand-in policy (or any file a test writes),
// removed with the object.
class SeamPolicy {
  public:
    explicit SeamPolicy(const std::string &rules)
    {
        char tmpl[] = "/tmp/tarn-selinux-rules-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0)
            close(fd);
        path_ = tmpl;
        write(rules);
    }
    ~SeamPolicy() { unlink(path_.c_str()); }
    SeamPolicy(const SeamPolicy &) = delete;
    SeamPolicy &operator=(const SeamPolicy &) = delete;
    // Rewriting the file is a policy load for a running server.
    void write(const std::string &rules) const { std::ofstream(path_, std::ios::trunc) << rules; }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Starts server under the stand-in policy; the variable is set only while
// the child is made.
inline bool StartWithSeam(TarnServer &server, const SeamPolicy &policy,
                          const std::vector<std::string> &args = {})
{
    setenv("TARN_SELINUX_SEAM", policy.path().c_str(), 1);
    bool ok = server.startWithDisplayfd(args);
    unsetenv("TARN_SELINUX_SEAM");
    return ok;
}

// The context of a Get...Context reply (its NUL checked and dropped);
// "<none>" for an empty one, "<bad>" for a malformed reply.
inline std::string ContextOf(const ExtWire &w, const std::optional<Packet> &p)
{
    if (!p || p->type != 1)
        return "<bad>";
    uint32_t len = w.u32At(*p, 8);
    uint32_t words = w.u32At(*p, 4);
    if (len == 0)
        return words == 0 ? "<none>" : "<bad>";
    if (words != (len + 3) / 4 || p->bytes.size() < 32 + size_t(len) || p->bytes[31 + len] != 0)
        return "<bad>";
    return std::string(p->bytes.begin() + 32, p->bytes.begin() + 31 + len);
}

struct ListItem {
    uint32_t name;
    std::string object, data;
};

// The items of a ListProperties or ListSelections reply.
inline std::vector<ListItem> ItemsOf(const ExtWire &w, const Packet &p)
{
    std::vector<ListItem> items;
    uint32_t count = w.u32At(p, 8);
    size_t off = 32;
    // A context field holds the string, its NUL and the padding to a word,
    // nothing more: a missing NUL or a field of another size reads as bad.
    auto str = [&](size_t at, uint32_t bytes) -> std::string {
        std::string s(p.bytes.begin() + at, p.bytes.begin() + at + bytes);
        size_t nul = s.find('\0');
        if (nul == std::string::npos || bytes != (nul + 1 + 3) / 4 * 4)
            return "<bad>";
        return s.substr(0, nul);
    };
    for (uint32_t i = 0; i < count && off + 12 <= p.bytes.size(); i++) {
        ListItem it;
        it.name = w.u32At(p, off);
        uint32_t olen = w.u32At(p, off + 4), dlen = w.u32At(p, off + 8);
        off += 12;
        if (olen % 4 || dlen % 4 || off + olen + dlen > p.bytes.size())
            break;
        it.object = str(off, olen);
        it.data = str(off + olen, dlen);
        off += olen + dlen;
        items.push_back(it);
    }
    return items;
}

// Raw requests of one connection.
class SELinuxWire {
  public:
    explicit SELinuxWire(ExtWire &w) : w_(w) { op_ = w.queryExtension("SELinux"); }
    uint8_t op() const { return op_; }
    ExtWire &wire() { return w_; }

    std::optional<Packet> call(const Bytes &req)
    {
        if (!w_.send(req))
            return std::nullopt;
        return w_.read();
    }
    // A request that answers nothing: the error, or nothing once a round
    // trip shows none came.
    std::optional<Packet> check(const Bytes &req)
    {
        if (!w_.send(req))
            return std::nullopt;
        uint16_t seq = w_.sequence();
        if (!w_.send(w_.writer().u8(43).u8(0).u16(1).take()))
            return std::nullopt;
        std::optional<Packet> error;
        for (;;) {
            auto p = w_.read();
            if (!p)
                return std::nullopt;
            if (p->type == 0 && p->sequence == seq)
                error = p;
            if (p->type == 1 && p->sequence == w_.sequence())
                return error;
        }
    }
    // An error code for a request without a reply, -1 for success.
    int status(const Bytes &req)
    {
        auto p = check(req);
        return p ? p->code : -1;
    }

    Bytes setContext(uint8_t minor, const std::string &ctx)
    {
        return w_.writer()
            .u8(op_)
            .u8(minor)
            .u16(uint16_t(2 + (ctx.size() + 3) / 4))
            .u32(uint32_t(ctx.size()))
            .text(ctx)
            .take();
    }
    Bytes noArgs(uint8_t minor) { return w_.writer().u8(op_).u8(minor).u16(1).take(); }
    Bytes oneId(uint8_t minor, uint32_t id)
    {
        return w_.writer().u8(op_).u8(minor).u16(2).u32(id).take();
    }
    Bytes propertyContext(uint8_t minor, uint32_t window, uint32_t atom)
    {
        return w_.writer().u8(op_).u8(minor).u16(3).u32(window).u32(atom).take();
    }
    std::string context(const Bytes &req) { return ContextOf(w_, call(req)); }

    // ---- core requests ----
    uint32_t newId() { return w_.idBase() + ++ids_; }
    uint32_t atom(const std::string &name)
    {
        auto p = call(w_.writer()
                          .u8(16)
                          .u8(0)
                          .u16(uint16_t(2 + (name.size() + 3) / 4))
                          .u16(uint16_t(name.size()))
                          .u16(0)
                          .text(name)
                          .take());
        return p && p->type == 1 ? w_.u32At(*p, 8) : 0;
    }
    Bytes createWindow(uint32_t wid)
    {
        return w_.writer()
            .u8(1)
            .u8(0)
            .u16(8)
            .u32(wid)
            .u32(w_.root())
            .u16(0)
            .u16(0)
            .u16(10)
            .u16(10)
            .u16(0)
            .u16(1)
            .u32(0)
            .u32(0)
            .take();
    }
    Bytes createPixmap(uint32_t pid, uint8_t depth)
    {
        return w_.writer().u8(53).u8(depth).u16(4).u32(pid).u32(w_.root()).u16(4).u16(4).take();
    }
    Bytes changeProperty(uint32_t window, uint32_t prop, const std::string &value)
    {
        return w_.writer()
            .u8(18)
            .u8(0)
            .u16(uint16_t(6 + (value.size() + 3) / 4))
            .u32(window)
            .u32(prop)
            .u32(31)  // STRING
            .u8(8)
            .u8(0)
            .u16(0)
            .u32(uint32_t(value.size()))
            .text(value)
            .take();
    }
    Bytes deleteProperty(uint32_t window, uint32_t prop)
    {
        return w_.writer().u8(19).u8(0).u16(3).u32(window).u32(prop).take();
    }
    // The value of a STRING property, "<none>" when it does not exist.
    std::string getProperty(uint32_t window, uint32_t prop)
    {
        auto p = call(
            w_.writer().u8(20).u8(0).u16(6).u32(window).u32(prop).u32(0).u32(0).u32(1000).take());
        if (!p || p->type != 1)
            return "<error>";
        if (w_.u32At(*p, 8) == 0)
            return "<none>";
        uint32_t n = w_.u32At(*p, 16);
        return std::string(p->bytes.begin() + 32, p->bytes.begin() + 32 + n);
    }
    Bytes setSelectionOwner(uint32_t window, uint32_t selection)
    {
        return w_.writer().u8(22).u8(0).u16(4).u32(window).u32(selection).u32(0).take();
    }
    Bytes getGeometry(uint32_t drawable)
    {
        return w_.writer().u8(14).u8(0).u16(2).u32(drawable).take();
    }

  private:
    ExtWire &w_;
    uint8_t op_ = 0;
    uint32_t ids_ = 0;
};

}  // namespace tarn::test
