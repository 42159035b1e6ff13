// The SELinux object manager over the wire, run under the test build's
// stand-in policy (these hosts run no SELinux): when the layer starts, the
// extension's requests and replies in both byte orders, labels from the
// X-contexts file, polyinstantiation, the policy's refusals with their
// audit lines, policy reloads, and malformed requests.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <set>
#include <string>

#include <X11/X.h>

#include "selinux_wire.h"
#include "server.h"

namespace {

using tarn::test::ContextOf;
using tarn::test::ExpectError;
using tarn::test::ExtWire;
using tarn::test::ItemsOf;
using tarn::test::SeamPolicy;
using tarn::test::SELinuxWire;
using tarn::test::StartWithSeam;
using tarn::test::TarnServer;

constexpr const char *kServerCtx = "system_u:system_r:xserver_t:s0";
constexpr const char *kRemoteCtx = "system_u:object_r:remote_t:s0";
// 20 characters.
constexpr const char *kCtx20 = "sy_u:object_r:x_t:s0";

// An error (of a request sent with SELinuxWire::check) with its code and
// opcodes.
void ExpectErrorOf(const std::optional<tarn::test::Packet> &p, const ExtWire &w, int code,
                   int major, int minor)
{
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->type, 0);
    EXPECT_EQ(p->code, code);
    EXPECT_EQ(w.u16At(*p, 8), minor);
    EXPECT_EQ(p->bytes[10], major);
}

bool Lists(TarnServer &server, const std::string &name)
{
    ExtWire w(server.display(), false);
    return w.ok() && w.queryExtension(name) != 0;
}

TEST(SELinuxStartTest, StartsOnlyWhenThePolicyAllows)
{
    const struct {
        const char *rules;
        bool listed;
        const char *stderrText;
    } cases[] = {
        {"", true, nullptr},
        {"boolean 1\n", true, nullptr},
        // A boolean the policy lacks does not stop the start.
        {"boolean missing\n", true, nullptr},
        {"boolean 0\n", false, nullptr},
        {"mapping invalid\n", false,
         "SELinux: Invalid object class mapping, disabling SELinux support.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rules);
        SeamPolicy policy(c.rules);
        TarnServer server;
        ASSERT_TRUE(StartWithSeam(server, policy));
        EXPECT_EQ(Lists(server, "SELinux"), c.listed);
        EXPECT_EQ(Lists(server, "Flask"), c.listed);
        server.stop();
        if (c.stderrText) {
            EXPECT_NE(server.stderrText().find(c.stderrText), std::string::npos)
                << server.stderrText();
        }
        EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
    }
    // The command line switches it off like the others.
    {
        SeamPolicy policy("");
        TarnServer server;
        ASSERT_TRUE(StartWithSeam(server, policy, {"-extension", "SELinux"}));
        EXPECT_FALSE(Lists(server, "SELinux"));
    }
    // Without the stand-in this host has no SELinux: no extension.
    TarnServer plain;
    ASSERT_TRUE(plain.startWithDisplayfd());
    EXPECT_FALSE(Lists(plain, "SELinux"));
    EXPECT_FALSE(Lists(plain, "Flask"));
}

// A reset tears the layer down and starts it afresh: the new generation
// labels its clients and answers again.
TEST(SELinuxStartTest, EveryGenerationStartsAfresh)
{
    SeamPolicy policy("");
    TarnServer server;
    ASSERT_TRUE(StartWithSeam(server, policy));
    for (int generation = 0; generation < 2; generation++) {
        SCOPED_TRACE(generation);
        ExtWire w(server.display(), generation == 1);
        ASSERT_TRUE(w.ok());
        SELinuxWire se(w);
        ASSERT_NE(se.op(), 0);
        uint32_t win = se.newId();
        ASSERT_EQ(se.status(se.createWindow(win)), -1);
        EXPECT_EQ(se.context(se.oneId(22, win)), kRemoteCtx);
        EXPECT_EQ(se.getProperty(win, se.atom("_SELINUX_CONTEXT")), kServerCtx);
        if (generation == 0) {
            ASSERT_TRUE(server.signal(SIGHUP));
            ASSERT_TRUE(server.waitUntil([&] { return !w.roundTrip(); }));
        }
    }
    server.stop();
    EXPECT_EQ(server.stderrText().find("Sanitizer"), std::string::npos) << server.stderrText();
}

class SELinuxWireTest : public ::testing::Test {
  protected:
    void start(const std::string &rules = "")
    {
        policy_ = std::make_unique<SeamPolicy>(rules);
        ASSERT_TRUE(StartWithSeam(server_, *policy_));
    }
    void TearDown() override
    {
        server_.stop();
        EXPECT_EQ(server_.stderrText().find("Sanitizer"), std::string::npos)
            << server_.stderrText();
    }
    // A file the server reads, kept until the server has stopped: the last
    // client leaving resets it, and the reset reads the file again.
    const SeamPolicy &keep(const std::string &text)
    {
        files_.push_back(std::make_unique<SeamPolicy>(text));
        return *files_.back();
    }
    // Declared first, so that they go after the server.
    std::vector<std::unique_ptr<SeamPolicy>> files_;
    TarnServer server_;
    std::unique_ptr<SeamPolicy> policy_;
};

TEST_F(SELinuxWireTest, CreateContextsAndObjectLabelsInBothByteOrders)
{
    start();
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        ExtWire w(server_.display(), msb);
        ASSERT_TRUE(w.ok());
        SELinuxWire se(w);
        ASSERT_NE(se.op(), 0);

        auto v = se.call(w.writer().u8(se.op()).u8(0).u16(2).u8(1).u8(0).u16(0).take());
        ASSERT_TRUE(v && v->type == 1);
        EXPECT_EQ(w.u32At(*v, 4), 0u);
        EXPECT_EQ(w.u16At(*v, 8), 1);
        EXPECT_EQ(w.u16At(*v, 10), 1);

        // Drawable create context: a 20-character context answers 21
        // bytes (the NUL) in 6 words; windows and pixmaps take it.
        EXPECT_EQ(se.status(se.setContext(5, kCtx20)), -1);
        auto g = se.call(se.noArgs(6));
        ASSERT_TRUE(g && g->type == 1);
        EXPECT_EQ(w.u32At(*g, 4), 6u);
        EXPECT_EQ(w.u32At(*g, 8), 21u);
        EXPECT_EQ(ContextOf(w, g), kCtx20);
        uint32_t win = se.newId(), pix = se.newId();
        ASSERT_EQ(se.status(se.createWindow(win)), -1);
        ASSERT_EQ(se.status(se.createPixmap(pix, 8)), -1);
        EXPECT_EQ(se.context(se.oneId(7, win)), kCtx20);
        EXPECT_EQ(se.context(se.oneId(7, pix)), kCtx20);
        // The window's label properties, set as it became a resource.
        EXPECT_EQ(se.getProperty(win, se.atom("_SELINUX_CONTEXT")), kCtx20);
        EXPECT_EQ(se.getProperty(win, se.atom("_SELINUX_CLIENT_CONTEXT")), kRemoteCtx);

        // An empty context clears the slot: new windows derive their label
        // (from the root's, the server's own) again.
        EXPECT_EQ(se.status(se.setContext(5, "")), -1);
        EXPECT_EQ(se.context(se.noArgs(6)), "<none>");
        uint32_t derived = se.newId();
        ASSERT_EQ(se.status(se.createWindow(derived)), -1);
        EXPECT_EQ(se.context(se.oneId(7, derived)), kServerCtx);
        EXPECT_EQ(se.context(se.oneId(7, w.root())), kServerCtx);

        // An invalid context is refused and leaves the slot cleared.
        EXPECT_EQ(se.status(se.setContext(5, kCtx20)), -1);
        EXPECT_EQ(se.status(se.setContext(5, "no context")), BadValue);
        EXPECT_EQ(se.context(se.noArgs(6)), "<none>");

        // Every other slot round-trips but the device create context, which
        // is read from the server's record.
        for (uint8_t set : {8, 10, 15, 17}) {
            SCOPED_TRACE(int(set));
            EXPECT_EQ(se.status(se.setContext(set, kCtx20)), -1);
            EXPECT_EQ(se.context(se.noArgs(uint8_t(set + 1))), kCtx20);
            EXPECT_EQ(se.status(se.setContext(set, "")), -1);
            EXPECT_EQ(se.context(se.noArgs(uint8_t(set + 1))), "<none>");
        }
        EXPECT_EQ(se.status(se.setContext(1, kCtx20)), -1);
        EXPECT_EQ(se.context(se.noArgs(2)), "<none>");

        // Clients: the peer context is unknown here, so the remote one.
        EXPECT_EQ(se.context(se.oneId(22, win)), kRemoteCtx);
        // Devices carry the server's context (they were made by it).
        EXPECT_EQ(se.context(se.oneId(4, 2)), kServerCtx);
        EXPECT_EQ(se.status(se.setContext(1, "")), -1);
        ASSERT_TRUE(w.roundTrip());
    }
}

TEST_F(SELinuxWireTest, SetDeviceContextRelabelsTheDevice)
{
    start();
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        ExtWire w(server_.display(), msb);
        SELinuxWire se(w);
        ASSERT_NE(se.op(), 0);
        std::string ctx = msb ? "dev_u:object_r:b_t:s0" : "dev_u:object_r:l_t:s0";
        auto req = w.writer()
                       .u8(se.op())
                       .u8(3)
                       .u16(uint16_t(3 + (ctx.size() + 3) / 4))
                       .u32(3)
                       .u32(uint32_t(ctx.size()))
                       .text(ctx)
                       .take();
        EXPECT_EQ(se.status(req), -1);
        EXPECT_EQ(se.context(se.oneId(4, 3)), ctx);
        // An unknown device is the lookup's error (the input extension's
        // BadDevice).
        auto p = se.call(se.oneId(4, 200));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->type, 0);
        EXPECT_GE(p->code, 128);
    }
}

TEST_F(SELinuxWireTest, LabelsComeFromTheXContextsFile)
{
    // No x_contexts line: the host's file of Debian's policy package.
    start();
    ExtWire w(server_.display(), false);
    SELinuxWire se(w);
    ASSERT_NE(se.op(), 0);
    uint32_t win = se.newId();
    ASSERT_EQ(se.status(se.createWindow(win)), -1);
    const struct {
        const char *name;
        const char *context;
    } properties[] = {
        {"WM_NAME", "system_u:object_r:xproperty_t:s0"},
        {"CUT_BUFFER0", "system_u:object_r:clipboard_xproperty_t:s0"},
        {"_SELINUX_CONTEXT", "system_u:object_r:seclabel_xproperty_t:s0"},
    };
    for (const auto &p : properties) {
        SCOPED_TRACE(p.name);
        uint32_t atom = se.atom(p.name);
        ASSERT_EQ(se.status(se.changeProperty(win, atom, "v")), -1);
        EXPECT_EQ(se.context(se.propertyContext(12, win, atom)), p.context);
        EXPECT_EQ(se.context(se.propertyContext(13, win, atom)), p.context);
    }
    // The data label follows the writer's property create context.
    uint32_t wmName = se.atom("WM_NAME");
    ASSERT_EQ(se.status(se.setContext(8, kCtx20)), -1);
    ASSERT_EQ(se.status(se.changeProperty(win, wmName, "w")), -1);
    EXPECT_EQ(se.context(se.propertyContext(13, win, wmName)), kCtx20);
    EXPECT_EQ(se.context(se.propertyContext(12, win, wmName)), "system_u:object_r:xproperty_t:s0");
    // A property that is not there.
    ExpectError(se.call(se.propertyContext(12, win, se.atom("NOT_SET"))), w, BadMatch, se.op(), 12);

    // ListProperties: every property in the window's order, newest first.
    auto list = se.call(se.oneId(14, win));
    ASSERT_TRUE(list && list->type == 1);
    auto items = ItemsOf(w, *list);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, se.atom("CUT_BUFFER0"));
    EXPECT_EQ(items[0].object, "system_u:object_r:clipboard_xproperty_t:s0");
    EXPECT_EQ(items[1].name, wmName);
    EXPECT_EQ(items[1].data, kCtx20);
    EXPECT_EQ(items[2].name, se.atom("_SELINUX_CONTEXT"));
    EXPECT_EQ(items[3].name, se.atom("_SELINUX_CLIENT_CONTEXT"));
    EXPECT_EQ(items[3].object, "system_u:object_r:seclabel_xproperty_t:s0");
    EXPECT_EQ(w.u32At(*list, 4), uint32_t(list->bytes.size() - 32) / 4);
    // Without properties: no items, no data.
    for (const auto &it : items)
        ASSERT_EQ(se.status(se.deleteProperty(win, it.name)), -1);
    list = se.call(se.oneId(14, win));
    ASSERT_TRUE(list && list->type == 1);
    EXPECT_EQ(w.u32At(*list, 4), 0u);
    EXPECT_EQ(w.u32At(*list, 8), 0u);

    // Selections.
    uint32_t primary = se.atom("PRIMARY"), other = se.atom("TARN_OTHER");
    ASSERT_EQ(se.status(se.setContext(15, kCtx20)), -1);
    ASSERT_EQ(se.status(se.setSelectionOwner(win, primary)), -1);
    ASSERT_EQ(se.status(se.setContext(15, "")), -1);
    ASSERT_EQ(se.status(se.setSelectionOwner(win, other)), -1);
    EXPECT_EQ(se.context(se.oneId(19, primary)), "system_u:object_r:clipboard_xselection_t:s0");
    EXPECT_EQ(se.context(se.oneId(20, primary)), kCtx20);
    EXPECT_EQ(se.context(se.oneId(19, other)), "system_u:object_r:xselection_t:s0");
    EXPECT_EQ(se.context(se.oneId(20, other)), "system_u:object_r:xselection_t:s0");
    list = se.call(se.noArgs(21));
    ASSERT_TRUE(list && list->type == 1);
    items = ItemsOf(w, *list);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, other);
    EXPECT_EQ(items[1].name, primary);
    EXPECT_EQ(items[1].data, kCtx20);
    EXPECT_EQ(w.u32At(*list, 4), uint32_t(list->bytes.size() - 32) / 4);
}

TEST_F(SELinuxWireTest, PolyinstantiatedNamesHaveOneInstancePerLabel)
{
    const SeamPolicy &contexts =
        keep("client * system_u:object_r:remote_t:s0\n"
             "property _SELINUX_* system_u:object_r:seclabel_xproperty_t:s0\n"
             "poly_property SECRET system_u:object_r:secret_t:s0\n"
             "selection PRIMARY system_u:object_r:clipboard_xselection_t:s0\n"
             "poly_selection SHARED system_u:object_r:shared_t:s0\n"
             "extension * system_u:object_r:xextension_t:s0\n"
             "event * system_u:object_r:xevent_t:s0\n");
    start("x_contexts " + contexts.path() + "\n" +
          "member remote_t secret_t x_property system_u:object_r:secret_remote_t:s0\n");
    ExtWire a(server_.display(), false), b(server_.display(), true);
    SELinuxWire sa(a), sb(b);
    ASSERT_NE(sa.op(), 0);
    uint32_t win = sa.newId();
    ASSERT_EQ(sa.status(sa.createWindow(win)), -1);
    uint32_t secret = sa.atom("SECRET");

    // Without a use context the instance is the policy's member label.
    ASSERT_EQ(sa.status(sa.changeProperty(win, secret, "derived")), -1);
    EXPECT_EQ(sa.context(sa.propertyContext(12, win, secret)),
              "system_u:object_r:secret_remote_t:s0");

    // Each use context sees and makes its own instance.
    ASSERT_EQ(sa.status(sa.setContext(10, "u:object_r:inst_a_t:s0")), -1);
    ASSERT_EQ(sb.status(sb.setContext(10, "u:object_r:inst_b_t:s0")), -1);
    ASSERT_EQ(sa.status(sa.changeProperty(win, secret, "from a")), -1);
    ASSERT_EQ(sb.status(sb.changeProperty(win, secret, "from b")), -1);
    EXPECT_EQ(sa.getProperty(win, secret), "from a");
    EXPECT_EQ(sb.getProperty(win, secret), "from b");
    EXPECT_EQ(sa.context(sa.propertyContext(12, win, secret)), "u:object_r:inst_a_t:s0");
    EXPECT_EQ(sb.context(sb.propertyContext(12, win, secret)), "u:object_r:inst_b_t:s0");
    // An instance that does not exist for the label is no match.
    ASSERT_EQ(sb.status(sb.setContext(10, "u:object_r:inst_c_t:s0")), -1);
    ExpectError(sb.call(sb.propertyContext(12, win, secret)), b, BadMatch, sb.op(), 12);
    EXPECT_EQ(sb.getProperty(win, secret), "<none>");
    EXPECT_EQ(sa.getProperty(win, secret), "from a");

    // Selections likewise.
    uint32_t shared = sa.atom("SHARED");
    ASSERT_EQ(sa.status(sa.setContext(17, "u:object_r:sel_a_t:s0")), -1);
    ASSERT_EQ(sb.status(sb.setContext(17, "u:object_r:sel_b_t:s0")), -1);
    ASSERT_EQ(sa.status(sa.setSelectionOwner(win, shared)), -1);
    EXPECT_EQ(sa.context(sa.oneId(19, shared)), "u:object_r:sel_a_t:s0");
    ExpectError(sb.call(sb.oneId(19, shared)), b, BadMatch, sb.op(), 19);

    // A name in neither list has no label: whoever needs it gets Value.
    ExpectErrorOf(sa.check(sa.changeProperty(win, sa.atom("UNLISTED"), "x")), a, BadValue, 18, 0);
    ASSERT_TRUE(a.roundTrip());
    ASSERT_TRUE(b.roundTrip());
}

TEST_F(SELinuxWireTest, RefusalsAuditAndPolicyReload)
{
    start("deny remote_t secret_t x_drawable getattr\n"
          "deny remote_t odd_t x_property read 22\n"
          "deny remote_t * x_synthetic_event send\n");
    ExtWire w(server_.display(), false);
    SELinuxWire se(w);
    ASSERT_NE(se.op(), 0);
    uint32_t secret = se.newId(), odd = se.newId(), plain = se.newId();
    ASSERT_EQ(se.status(se.setContext(5, "system_u:object_r:secret_t:s0")), -1);
    ASSERT_EQ(se.status(se.createWindow(secret)), -1);
    ASSERT_EQ(se.status(se.setContext(5, "system_u:object_r:odd_t:s0")), -1);
    ASSERT_EQ(se.status(se.createWindow(odd)), -1);
    ASSERT_EQ(se.status(se.setContext(5, "")), -1);
    ASSERT_EQ(se.status(se.createWindow(plain)), -1);

    ExpectError(se.call(se.getGeometry(secret)), w, BadAccess, 14, 0);
    auto ok = se.call(se.getGeometry(plain));
    ASSERT_TRUE(ok && ok->type == 1);

    // A refusal with an errno other than EACCES is Value (the property
    // lookup hands the hook's answer on as it is).
    uint32_t prop = se.atom("TARN_ODD");
    ASSERT_EQ(se.status(se.setContext(10, "system_u:object_r:odd_t:s0")), -1);
    ASSERT_EQ(se.status(se.changeProperty(odd, prop, "v")), -1);
    ExpectError(
        se.call(w.writer().u8(20).u8(0).u16(6).u32(odd).u32(prop).u32(0).u32(0).u32(9).take()), w,
        BadValue, 20, 0);

    // A synthetic KeyPress is checked as x_synthetic_event; the refused
    // event is dropped without an error.
    auto sendEvent = w.writer().u8(25).u8(0).u16(11).u32(plain).u32(0).u8(0x02);
    for (int i = 0; i < 31; i++)
        sendEvent.u8(0);
    EXPECT_EQ(se.status(sendEvent.take()), -1);

    ASSERT_TRUE(server_.waitForStderr("tclass=x_synthetic_event"));
    std::string err = server_.stderrText();
    char resid[32];
    snprintf(resid, sizeof resid, " resid=%x restype=WINDOW", secret);
    EXPECT_NE(err.find("avc:  denied  { getattr } for request=X11:GetGeometry comm="),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(resid), std::string::npos) << err;
    EXPECT_NE(err.find("audit(1107): avc:  denied  { getattr }"), std::string::npos) << err;
    EXPECT_NE(err.find("request=X11:SendEvent comm="), std::string::npos) << err;
    EXPECT_NE(err.find(" event=X11:KeyPress scontext="), std::string::npos) << err;
    EXPECT_NE(err.find("{ read } for request=X11:GetProperty comm="), std::string::npos) << err;
    EXPECT_NE(err.find(" property=TARN_ODD scontext=system_u:object_r:remote_t:s0 "
                       "tcontext=system_u:object_r:odd_t:s0 tclass=x_property"),
              std::string::npos)
        << err;
    // The command name is the client's own (at most 63 characters of it).
    EXPECT_NE(err.find("comm=" + std::string(program_invocation_name).substr(0, 63)),
              std::string::npos)
        << err;

    // A new policy arrives through the notice descriptor between requests.
    policy_->write("deny remote_t plain_t x_drawable getattr\n");
    ASSERT_TRUE(server_.waitForStderr("op=load_policy lsm=selinux seqno=1"));
    // The library's notices other than access messages are audited as
    // user-space SELinux errors.
    EXPECT_NE(server_.stderrText().find("audit(1122): avc:  op=load_policy"), std::string::npos)
        << server_.stderrText();
    ok = se.call(se.getGeometry(secret));
    ASSERT_TRUE(ok && ok->type == 1);
    ASSERT_TRUE(w.roundTrip());
}

TEST_F(SELinuxWireTest, MalformedRequestsInBothByteOrders)
{
    start();
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        ExtWire w(server_.display(), msb);
        SELinuxWire se(w);
        ASSERT_NE(se.op(), 0);
        uint8_t op = se.op();
        auto req = [&] { return w.writer().u8(op); };
        // 20 bytes of context: the request is exactly 7 words.
        std::string ctx = kCtx20;
        const struct {
            const char *what;
            tarn::test::Bytes bytes;
            int minor;
            int error;  // -1: accepted
        } cases[] = {
            {"exact, without a terminator", req().u8(5).u16(7).u32(20).text(ctx).take(), 5, -1},
            {"one word short", req().u8(5).u16(6).u32(20).text(ctx.substr(0, 16)).take(), 5,
             BadLength},
            {"one word long", req().u8(5).u16(8).u32(20).text(ctx).u32(0).take(), 5, BadLength},
            {"context longer than the request", req().u8(5).u16(2).u32(100).take(), 5, BadLength},
            // Lengths whose sum with the fixed part wraps to the request's
            // length in 32 bits.
            {"context length that wraps", req().u8(5).u16(2).u32(0xFFFFFFFD).take(), 5, BadLength},
            {"device context length that wraps", req().u8(3).u16(3).u32(2).u32(0xFFFFFFFD).take(),
             3, BadLength},
            {"no context length", req().u8(8).u16(1).take(), 8, BadLength},
            {"use context one word long", req().u8(17).u16(3).u32(0).u32(0).take(), 17, BadLength},
            {"device context empty", req().u8(3).u16(3).u32(2).u32(0).take(), 3, BadLength},
            {"device context without context length", req().u8(3).u16(2).u32(2).take(), 3,
             BadLength},
            {"device context longer than the request",
             req().u8(3).u16(4).u32(2).u32(5).text("abcd").take(), 3, BadLength},
            {"get create context with a word", req().u8(6).u16(2).u32(0).take(), 6, BadLength},
            {"list selections with a word", req().u8(21).u16(2).u32(0).take(), 21, BadLength},
            {"drawable context without its id", req().u8(7).u16(1).take(), 7, BadLength},
            {"client context with an extra word", req().u8(22).u16(3).u32(0).u32(0).take(), 22,
             BadLength},
            {"property context one word short", req().u8(12).u16(2).u32(w.root()).take(), 12,
             BadLength},
            {"property context one word long",
             req().u8(13).u16(4).u32(w.root()).u32(1).u32(0).take(), 13, BadLength},
            {"unknown minor opcode", req().u8(23).u16(1).take(), 23, BadRequest},
            {"invalid context", req().u8(10).u16(4).u32(7).text("garbage").take(), 10, BadValue},
            {"drawable that does not exist", req().u8(7).u16(2).u32(w.idBase() + 999).take(), 7,
             BadDrawable},
            {"client of no resource", req().u8(22).u16(2).u32(w.idBase() + 999).take(), 22,
             BadValue},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            auto p = se.check(c.bytes);
            if (c.error < 0) {
                EXPECT_FALSE(p.has_value());
            } else {
                ExpectErrorOf(p, w, c.error, op, c.minor);
            }
            ASSERT_TRUE(w.roundTrip());
        }
        // The unterminated context was taken as it was.
        EXPECT_EQ(se.context(se.noArgs(6)), kCtx20);
    }
}

}  // namespace

namespace {

// Each hook asks its class and permission: one rule per hook, each aimed
// at one request, all in one policy.
TEST_F(SELinuxWireTest, EachHookAsksItsClassAndPermission)
{
    start("deny remote_t xserver_t x_server getattr\n"
          "deny remote_t xserver_t x_screen saver_setattr\n"
          "deny remote_t remote_t x_client destroy\n"
          "deny remote_t remote_t x_resource read\n"
          "deny remote_t xextension_t x_extension query\n"
          "deny remote_t blend_t x_drawable blend\n");
    ExtWire w(server_.display(), false), other(server_.display(), true);
    SELinuxWire se(w), so(other);
    ASSERT_NE(se.op(), 0);

    // GetFontPath: x_server getattr.
    ExpectError(se.call(w.writer().u8(52).u8(0).u16(1).take()), w, BadAccess, 52, 0);
    // SetScreenSaver: the saver's setattr is saver_setattr; the screen's
    // own setattr stays allowed.
    EXPECT_EQ(se.status(w.writer().u8(107).u8(0).u16(3).u16(0).u16(0).u8(2).u8(2).u16(0).take()),
              BadAccess);
    // KillClient of another client: x_client destroy.
    uint32_t theirs = so.newId();
    ASSERT_EQ(so.status(so.createWindow(theirs)), -1);
    EXPECT_EQ(se.status(w.writer().u8(113).u8(0).u16(2).u32(theirs).take()), BadAccess);
    ASSERT_TRUE(other.roundTrip());
    // A font carries no label of its own: it is an x_resource of its owner,
    // whose QueryFont reads and whose CloseFont writes.
    uint32_t font = se.newId();
    ASSERT_EQ(
        se.status(w.writer().u8(45).u8(0).u16(5).u32(font).u16(5).u16(0).text("fixed").take()), -1);
    auto q = se.call(w.writer().u8(47).u8(0).u16(2).u32(font).take());
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->type, 0);
    EXPECT_EQ(q->code, BadAccess);
    EXPECT_EQ(se.status(w.writer().u8(46).u8(0).u16(2).u32(font).take()), -1);
    // QueryExtension: a refused extension is absent; SELinux has a label of
    // its own and stays.
    EXPECT_EQ(w.queryExtension("XFIXES"), 0);
    EXPECT_NE(w.queryExtension("SELinux"), 0);

    // A window whose creator may not blend is made, with its background
    // painted, where a window with background None shows what lay beneath.
    uint32_t gc = se.newId();
    ASSERT_EQ(
        se.status(w.writer().u8(55).u8(0).u16(5).u32(gc).u32(w.root()).u32(4).u32(0x37).take()),
        -1);
    ASSERT_EQ(se.status(w.writer()
                            .u8(70)
                            .u8(0)
                            .u16(5)
                            .u32(w.root())
                            .u32(gc)
                            .u16(0)
                            .u16(0)
                            .u16(10)
                            .u16(10)
                            .take()),
              -1);
    uint32_t forced = se.newId(), plain = se.newId();
    ASSERT_EQ(se.status(se.setContext(5, "system_u:object_r:blend_t:s0")), -1);
    ASSERT_EQ(se.status(se.createWindow(forced)), -1);
    ASSERT_EQ(se.status(se.setContext(5, "")), -1);
    ASSERT_EQ(se.status(se.createWindow(plain)), -1);
    auto pixels = [&](uint32_t win) {
        EXPECT_EQ(se.status(w.writer().u8(8).u8(0).u16(2).u32(win).take()), -1);  // MapWindow
        auto img = se.call(
            w.writer().u8(73).u8(2).u16(5).u32(win).u16(0).u16(0).u16(10).u16(10).u32(~0u).take());
        std::set<uint8_t> seen;
        if (img && img->type == 1)
            for (int row = 0; row < 10; row++)
                for (int col = 0; col < 10; col++)
                    seen.insert(img->bytes[32 + row * 12 + col]);
        EXPECT_EQ(se.status(w.writer().u8(10).u8(0).u16(2).u32(win).take()), -1);  // UnmapWindow
        return seen;
    };
    EXPECT_EQ(pixels(plain), std::set<uint8_t>{0x37});
    auto painted = pixels(forced);
    EXPECT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted.count(0x37), 0u);

    ASSERT_TRUE(server_.waitForStderr("tclass=x_drawable"));
    std::string err = server_.stderrText();
    for (const char *line : {"{ getattr } for request=X11:GetFontPath", "tclass=x_server",
                             "{ saver_setattr } for request=X11:SetScreenSaver",
                             "{ destroy } for request=X11:KillClient", "tclass=x_client",
                             "{ read } for request=X11:QueryFont", "restype=FONT",
                             "{ query } for request=X11:QueryExtension", "extension=XFIXES",
                             "{ blend } for request=X11:CreateWindow"})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
}

}  // namespace

namespace {

// Events that a device generates are sent with the device as the subject,
// on class x_event.
TEST_F(SELinuxWireTest, DeviceEventsAreSentAsTheDevice)
{
    start("deny dev_t * x_event send\n");
    ExtWire w(server_.display(), false);
    SELinuxWire se(w);
    ASSERT_NE(se.op(), 0);
    uint8_t xtest = w.queryExtension("XTEST");
    ASSERT_NE(xtest, 0);
    // KeyPress and KeyRelease on the root, where the pointer is.
    ASSERT_EQ(se.status(w.writer().u8(2).u8(0).u16(4).u32(w.root()).u32(0x800).u32(3).take()), -1);
    auto keyEvents = [&] {
        for (uint8_t type : {2, 3}) {
            EXPECT_TRUE(w.send(w.writer()
                                   .u8(xtest)
                                   .u8(2)
                                   .u16(9)
                                   .u8(type)
                                   .u8(38)
                                   .u16(0)
                                   .u32(0)
                                   .u32(0)
                                   .u32(0)
                                   .u32(0)
                                   .u16(0)
                                   .u16(0)
                                   .u32(0)
                                   .u16(0)
                                   .u8(0)
                                   .u8(0)
                                   .take()));
        }
        EXPECT_TRUE(w.send(w.writer().u8(43).u8(0).u16(1).take()));
        int presses = 0;
        for (;;) {
            auto p = w.read();
            if (!p || p->type == 1)
                return presses;
            if (p->type == 2)
                presses++;
        }
    };
    EXPECT_EQ(keyEvents(), 1);
    // The keyboards take a label the policy refuses to send from.
    for (uint32_t dev = 2; dev < 8; dev++) {
        std::string ctx = "system_u:object_r:dev_t:s0";
        se.status(w.writer()
                      .u8(se.op())
                      .u8(3)
                      .u16(uint16_t(3 + (ctx.size() + 3) / 4))
                      .u32(dev)
                      .u32(uint32_t(ctx.size()))
                      .text(ctx)
                      .take());
    }
    EXPECT_EQ(keyEvents(), 0);
    ASSERT_TRUE(server_.waitForStderr("tclass=x_event"));
    std::string err = server_.stderrText();
    EXPECT_NE(err.find("{ send } for  xdevice=\""), std::string::npos) << err;
    EXPECT_NE(err.find("event=X11:KeyPress scontext=system_u:object_r:dev_t:s0 "
                       "tcontext=system_u:object_r:input_xevent_t:s0"),
              std::string::npos)
        << err;
}

}  // namespace

namespace {

// XFIXES asks about selections that were never owned with a record of the
// name alone, which carries no labels: it is checked as the selection of
// that name would be.
TEST_F(SELinuxWireTest, SelectionsWithoutARecordAreCheckedByName)
{
    start("deny remote_t clipboard_xselection_t x_selection getattr\n");
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        ExtWire w(server_.display(), msb);
        SELinuxWire se(w);
        uint8_t xfixes = w.queryExtension("XFIXES");
        ASSERT_NE(xfixes, 0);
        auto v = se.call(w.writer().u8(xfixes).u8(0).u16(3).u32(5).u32(0).take());
        ASSERT_TRUE(v && v->type == 1);
        auto select = [&](const std::string &name) {
            return se.status(
                w.writer().u8(xfixes).u8(2).u16(4).u32(w.root()).u32(se.atom(name)).u32(1).take());
        };
        EXPECT_EQ(select("TARN_NEVER_OWNED"), -1);
        EXPECT_EQ(select("CLIPBOARD"), BadAccess);
        // XFIXES hands on atoms it has not checked: the newest atom has a
        // name and a label, one past it and one far beyond it (whose label
        // cache slot lies gigabytes away) have neither.
        uint32_t newest = se.atom(msb ? "TARN_NEWEST_B" : "TARN_NEWEST_L");
        for (uint32_t atom : {newest, newest + 1, 0xA2000000u}) {
            SCOPED_TRACE(atom);
            EXPECT_EQ(
                se.status(w.writer().u8(xfixes).u8(2).u16(4).u32(w.root()).u32(atom).u32(1).take()),
                atom == newest ? -1 : BadValue);
        }
        ASSERT_TRUE(w.roundTrip());
    }
    ASSERT_TRUE(server_.waitForStderr("tclass=x_selection"));
    EXPECT_NE(
        server_.stderrText().find("{ getattr } for request=XFIXES:SelectSelectionInput comm="),
        std::string::npos)
        << server_.stderrText();
    EXPECT_NE(server_.stderrText().find(" selection=CLIPBOARD scontext="), std::string::npos)
        << server_.stderrText();
}

}  // namespace

namespace {

// The device create context is the client's own: GetDeviceCreateContext
// reads the server's (always empty), yet devices the client makes take it.
TEST_F(SELinuxWireTest, DevicesACreatorMakesTakeItsCreateContext)
{
    start();
    ExtWire w(server_.display(), false);
    SELinuxWire se(w);
    ASSERT_NE(se.op(), 0);
    uint8_t xi = w.queryExtension("XInputExtension");
    ASSERT_NE(xi, 0);
    auto v = se.call(w.writer().u8(xi).u8(47).u16(2).u16(2).u16(2).take());
    ASSERT_TRUE(v && v->type == 1);

    const std::string ctx = "system_u:object_r:made_t:s0";
    ASSERT_EQ(se.status(se.setContext(1, ctx)), -1);
    EXPECT_EQ(se.context(se.noArgs(2)), "<none>");
    auto labelled = [&] {
        int n = 0;
        for (uint32_t dev = 2; dev < 40; dev++) {
            auto p = se.call(se.oneId(4, dev));
            if (p && p->type == 1 && ContextOf(w, p) == ctx)
                n++;
        }
        return n;
    };
    EXPECT_EQ(labelled(), 0);
    // XIChangeHierarchy: AddMaster "sel".
    ASSERT_EQ(se.status(w.writer()
                            .u8(xi)
                            .u8(43)
                            .u16(5)
                            .u8(1)
                            .u8(0)
                            .u16(0)
                            .u16(1)
                            .u16(3)
                            .u16(3)
                            .u8(1)
                            .u8(1)
                            .text("sel")
                            .take()),
              -1);
    EXPECT_GE(labelled(), 2);
}

}  // namespace

namespace {

// The devices that stand for all devices and all master devices carry no
// labels: grabs on them are checked against the server's label.
TEST_F(SELinuxWireTest, GrabsOnAllDevicesAreCheckedAsTheServers)
{
    start("deny remote_t xserver_t x_keyboard freeze\n");
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "MSB first" : "LSB first");
        ExtWire w(server_.display(), msb);
        SELinuxWire se(w);
        uint8_t xi = w.queryExtension("XInputExtension");
        ASSERT_NE(xi, 0);
        auto v = se.call(w.writer().u8(xi).u8(47).u16(2).u16(2).u16(2).take());
        ASSERT_TRUE(v && v->type == 1);
        // XIPassiveGrabDevice of button 1 for XIAllDevices (0) and
        // XIAllMasterDevices (1), any modifier; synchronous asks freeze too.
        for (uint16_t device : {0, 1}) {
            for (uint8_t mode : {1, 0}) {
                SCOPED_TRACE(device * 10 + mode);
                auto p = se.call(w.writer()
                                     .u8(xi)
                                     .u8(54)
                                     .u16(10)
                                     .u32(0)
                                     .u32(w.root())
                                     .u32(0)
                                     .u32(1)
                                     .u16(device)
                                     .u16(1)
                                     .u16(1)
                                     .u8(0)
                                     .u8(mode)
                                     .u8(1)
                                     .u8(0)
                                     .u16(0)
                                     .u8(1u << 4)  // the mask's bytes: ButtonPress
                                     .u8(0)
                                     .u8(0)
                                     .u8(0)
                                     .u32(1u << 31)
                                     .take());
                // The reply lists the modifiers whose grab failed.
                ASSERT_TRUE(p && p->type == 1);
                if (mode == 1) {
                    EXPECT_EQ(w.u16At(*p, 8), 0);
                } else {
                    ASSERT_EQ(w.u16At(*p, 8), 1);
                    EXPECT_EQ(p->bytes.at(36), BadAccess);
                }
            }
        }
        ASSERT_TRUE(w.roundTrip());
    }
}

}  // namespace
