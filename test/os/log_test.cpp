// Logging: verbosity and markers, line assembly and cut-off, the
// signal-safe formatter, broken-invariant reports, formatted allocation,
// audit lines and the fatal-error path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <ctime>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>

#include "os.h"
#include "opaque.h"
#include "oscapture.h"

using oscore_test::captureStderr;
using oscore_test::runInChild;

namespace {

class Log : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // Ends start-up buffering, as the first OsInit does.
        LogInit(nullptr, nullptr);
    }
};

std::string pn(int size, const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = pnprintf(buf, size, fmt, ap);
    va_end(ap);
    EXPECT_EQ(size_t(n), strlen(buf));
    return std::string(buf, size_t(n));
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Strips "AUDIT: <ctime date>: <pid>: " from an audit line; false when the
// line does not start with such a prefix.
bool stripAuditPrefix(std::string &line)
{
    const std::string head = "AUDIT: ";
    if (line.rfind(head, 0) != 0)
        return false;
    struct tm tm = {};
    const char *date = line.c_str() + head.size();
    const char *end = strptime(date, "%a %b %e %H:%M:%S %Y", &tm);
    if (!end || end - date != 24)
        return false;
    std::string rest = end;
    std::string pid = ": " + std::to_string(getpid()) + ": ";
    if (rest.rfind(pid, 0) != 0)
        return false;
    line = rest.substr(pid.size());
    return true;
}

}  // namespace

TEST_F(Log, VerbosityAndMarkers)
{
    struct Case {
        const char *name;
        std::function<void()> call;
        const char *expected;
    } cases[] = {
        {"LogMessage error drops", [] { LogMessage(X_ERROR, "e\n"); }, ""},
        {"LogMessage info drops", [] { LogMessage(X_INFO, "i\n"); }, ""},
        {"info at 0", [] { LogMessageVerb(X_INFO, 0, "hello %d\n", 3); }, "(II) hello 3\n"},
        {"error at 1 drops", [] { LogMessageVerb(X_ERROR, 1, "x\n"); }, ""},
        {"warning at -1", [] { LogMessageVerb(X_WARNING, -1, "w\n"); }, "(WW) w\n"},
        {"none has no marker", [] { LogMessageVerb(X_NONE, 0, "plain\n"); }, "plain\n"},
        {"unknown", [] { LogMessageVerb(X_UNKNOWN, 0, "u\n"); }, "(?\?) u\n"},
        {"verbosity 2 drops", [] { LogMessageVerb(X_NOTICE, 2, "n\n"); }, ""},
        {"LogWrite 0", [] { LogWrite(0, "lw %s", "x"); }, "lw x"},
        {"LogWrite 1 drops", [] { LogWrite(1, "lw"); }, ""},
        {"ErrorF", [] { ErrorF("%d\n", 42); }, "42\n"},
        {"ErrorFSigSafe", [] { ErrorFSigSafe("%d\n", 42); }, "(EE) 42\n"},
        {"sigsafe info at 0", [] { LogMessageVerbSigSafe(X_INFO, 0, "s%u\n", 7u); }, "(II) s7\n"},
        {"sigsafe info at 1 drops", [] { LogMessageVerbSigSafe(X_INFO, 1, "s\n"); }, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(captureStderr(c.call), c.expected) << c.name;
}

TEST_F(Log, MarkerStrings)
{
    struct {
        MessageType type;
        const char *marker;
    } cases[] = {
        {X_PROBED, "(--)"},          {X_CONFIG, "(**)"}, {X_DEFAULT, "(==)"},
        {X_CMDLINE, "(++)"},         {X_NOTICE, "(!!)"}, {X_ERROR, "(EE)"},
        {X_WARNING, "(WW)"},         {X_INFO, "(II)"},   {X_NONE, ""},
        {X_NOT_IMPLEMENTED, "(NI)"}, {X_DEBUG, "(DB)"},  {X_UNKNOWN, "(?\?)"},
        {MessageType(12), "(?\?)"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(LogMessageTypeVerbString(c.type, 0), c.marker) << int(c.type);
}

TEST_F(Log, HeaderMessage)
{
    std::string out = captureStderr([] {
        va_list none{};
        LogHdrMessageVerb(X_WARNING, 0, "body\n", none, "[%s] ", "hdr");
    });
    EXPECT_EQ(out, "(WW) [hdr] body\n");
}

TEST_F(Log, PrintMarkers)
{
    std::string out = captureStderr([] { LogPrintMarkers(); });
    EXPECT_EQ(out, "Markers: (--) probed, (**) from config file, (==) default setting,\n\t"
                   "(++) from command line, (!!) notice, (II) informational,\n\t"
                   "(WW) warning, (EE) error, (NI) not implemented, (?\?) unknown.\n");
}

TEST_F(Log, LongLinesAreCutWithNewline)
{
    std::string longText(2000, 'a');
    struct {
        const char *name;
        std::function<void()> call;
        const char *prefix;
    } cases[] = {
        {"ErrorF", [&] { ErrorF("%s", longText.c_str()); }, ""},
        {"marker", [&] { LogMessageVerb(X_INFO, 0, "%s", longText.c_str()); }, "(II) "},
        {"sigsafe", [&] { ErrorFSigSafe("%s", longText.c_str()); }, "(EE) "},
    };
    for (const auto &c : cases) {
        std::string out = captureStderr(c.call);
        std::string prefix = c.prefix;
        // The signal-safe form writes the marker separately, before 1023 characters.
        size_t body = std::string(c.name) == "sigsafe" ? out.size() - prefix.size() : out.size();
        EXPECT_EQ(body, 1023u) << c.name;
        EXPECT_EQ(out.substr(0, prefix.size()), prefix) << c.name;
        EXPECT_EQ(out.back(), '\n') << c.name;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << c.name;
    }
}

TEST_F(Log, SignalSafeConversions)
{
    struct {
        std::string got;
        const char *expected;
    } cases[] = {
        {pn(1024, "%d", -5), "-5"},
        {pn(1024, "%5.2d|", 42), "42|"},
        {pn(1024, "%i", INT_MIN), "-2147483648"},
        {pn(1024, "%u", 4294967295u), "4294967295"},
        {pn(1024, "%lu", (unsigned long)18446744073709551615ul), "18446744073709551615"},
        {pn(1024, "%lld", (long long)LLONG_MIN), "-9223372036854775808"},
        {pn(1024, "%zu", size_t(123456789012)), "123456789012"},
        {pn(1024, "%hd", 12), "12"},
        {pn(1024, "%x", 255u), "ff"},
        {pn(1024, "%x", 0u), "0"},
        {pn(1024, "%lx", 0xdeadbeefcafeul), "deadbeefcafe"},
        {pn(1024, "%p", (void *)0x1234), "0x1234"},
        {pn(1024, "%f", 3.14159), "3.14"},
        {pn(1024, "%f", -0.5), "-0.50"},
        {pn(1024, "%c%c", 'o', 'k'), "ok"},
        {pn(1024, "100%%"), "100%"},
        {pn(1024, "[%s]", "str"), "[str]"},
        {pn(1024, "[%s]", (const char *)nullptr), "[(null)]"},
        {pn(1024, "end%"), "end"},
        {pn(8, "%s", "abcdefghij"), "abcdefg"},
        {pn(4, "%d", 123456), "123"},
        {pn(1, "abc"), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST_F(Log, SignalSafeUnsupportedDirective)
{
    std::string out = captureStderr([] { ErrorFSigSafe("a%qb\n", (void *)nullptr); });
    EXPECT_NE(out.find("(EE) BUG: triggered 'if (f[f_idx])'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n(EE) Unsupported printf directive 'q'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(EE) Backtrace:\n"), std::string::npos) << out;
    // The marker goes out before the message is formatted, the report comes
    // while it is, and the message itself keeps the percent sign and letter.
    EXPECT_EQ(out.rfind("(EE) (EE) BUG: ", 0), 0u) << out;
    EXPECT_TRUE(out.size() >= 6 && out.substr(out.size() - 6) == "\na%qb\n") << out;
}

TEST_F(Log, SignalSafeMixedModifiers)
{
    struct {
        const char *format;
        const char *condition;
        const char *tail;
    } cases[] = {
        {"%hld\n", "length_modifier & LMOD_SHORT", "\n%hld\n"},
        {"%lhd\n", "length_modifier & (LMOD_LONG|LMOD_LONGLONG)", "\n%lhd\n"},
    };
    for (const auto &c : cases) {
        std::string out = captureStderr([&] { ErrorFSigSafe(c.format, (void *)nullptr); });
        EXPECT_NE(out.find(std::string("BUG: triggered 'if (") + c.condition + ")'"),
                  std::string::npos)
            << out;
        std::string tail = c.tail;
        EXPECT_TRUE(out.size() >= tail.size() && out.substr(out.size() - tail.size()) == tail)
            << out;
    }
}

TEST_F(Log, BrokenInvariantReport)
{
    int value = 3;
    std::string out = captureStderr([&] { BUG_WARN_MSG(value > 2, "value was %d\n", value); });
    std::string where = std::string("(EE) BUG: ") + __FILE__ + ":";
    EXPECT_EQ(out.rfind("(EE) BUG: triggered 'if (value > 2)'\n", 0), 0u) << out;
    EXPECT_NE(out.find(where), std::string::npos) << out;
    EXPECT_NE(out.find("(EE) value was 3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(EE) \n(EE) Backtrace:\n(EE) 0: "), std::string::npos) << out;

    // A false condition reports nothing.
    EXPECT_EQ(captureStderr([&] { BUG_WARN(value > 5); }), "");
}

TEST_F(Log, BacktraceNamesFrames)
{
    std::string out = captureStderr([] { corvid_backtrace(); });
    EXPECT_EQ(out.rfind("(EE) \n(EE) Backtrace:\n", 0), 0u) << out;
    EXPECT_EQ(out.substr(out.size() - 6), "(EE) \n");
    auto all = lines(out);
    ASSERT_GE(all.size(), 4u) << out;
    bool libcSymbol = false;
    // Every frame line is "(EE) <index>: <object> (...) [<address>]".
    for (size_t i = 2; i + 1 < all.size(); i++) {
        const std::string &l = all[i];
        std::string index = "(EE) " + std::to_string(i - 2) + ": ";
        EXPECT_EQ(l.rfind(index, 0), 0u) << l;
        EXPECT_NE(l.find(" [0x"), std::string::npos) << l;
        EXPECT_EQ(l.back(), ']') << l;
        // Frames in the C library resolve to its file and a symbol.
        size_t at = l.find("libc.so.6 (");
        if (at != std::string::npos && (isalpha((unsigned char)l[at + 11]) || l[at + 11] == '_') &&
            l.find("+0x", at) != std::string::npos)
            libcSymbol = true;
    }
    EXPECT_TRUE(libcSymbol) << out;
}

TEST_F(Log, Scnprintf)
{
    char buf[8];
    EXPECT_EQ(Xscnprintf(buf, 0, "abc"), 0);
    EXPECT_EQ(Xscnprintf(buf, 8, "abc"), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(Xscnprintf(buf, 8, "%s", "abcdefghijk"), 7);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(Xscnprintf(buf, 1, "abc"), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(Xscnprintf(buf, 8, "%d", 1234567), 7);
    EXPECT_STREQ(buf, "1234567");
}

TEST_F(Log, FormattedAllocation)
{
    char *s = nullptr;
    EXPECT_EQ(Xasprintf(&s, "%s-%d", "ab", 12), 5);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "ab-12");
    free(s);
    s = Xprintf("x%cy", 'Q');
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "xQy");
    free(s);
    EXPECT_EQ(XNFasprintf(&s, "%05d", 42), 5);
    EXPECT_STREQ(s, "00042");
    free(s);
    s = XNFprintf("%s", "");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    free(s);
}

TEST_F(Log, AuditSuppressesRepeats)
{
    auto audit = [](const std::function<void()> &fn) {
        std::vector<std::string> out;
        for (std::string l : lines(captureStderr(fn))) {
            EXPECT_TRUE(stripAuditPrefix(l)) << l;
            out.push_back(l);
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(
        audit([] {
            AuditF("first %d\n", 1);
            AuditF("first %d\n", 1);
            AuditF("first %d\n", 1);
            AuditF("second\n");
            AuditF("second\n");
            FreeAuditTimer();
        }),
        (V{"first 1", "last message repeated 2 times", "second", "last message repeated 1 times"}));

    // After a flush with no repeats pending, an identical message is
    // written again.
    EXPECT_EQ(audit([] {
                  AuditF("again\n");
                  FreeAuditTimer();
                  AuditF("again\n");
                  FreeAuditTimer();
              }),
              (V{"again", "again"}));
}

TEST_F(Log, FatalErrorExitsWithStatusOne)
{
    auto r = runInChild([] { FatalError("boom %d\n", 7); });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("(EE) \nFatal server error:\n(EE) boom 7\n(EE) \n"), std::string::npos)
        << r.err;
}

TEST_F(Log, FatalErrorReenteredAborts)
{
    // A fatal error raised while the fatal path runs (here from an exit
    // handler) prints the re-entry line and aborts.
    auto r = runInChild([] {
        atexit([] { FatalError("second\n"); });
        FatalError("first\n");
    });
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("(EE) \nFatal server error:\n(EE) first\n(EE) \n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("(EE) \nFatalError re-entered, aborting\n(EE) second\n(EE) \n"),
              std::string::npos)
        << r.err;
}

TEST_F(Log, NoFailFormattingFailureIsFatal)
{
    // A field width beyond what vasprintf can produce makes it fail; the
    // reporting forms return -1 or none, the NF form ends the server.
    std::string format = "%2147483648d";
    char *s = reinterpret_cast<char *>(1);
    EXPECT_EQ(Xasprintf(&s, format.c_str(), 1), -1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Xprintf(format.c_str(), 1), nullptr);
    auto r = runInChild([&] {
        char *t = nullptr;
        XNFasprintf(&t, format.c_str(), 1);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("(EE) XNFvasprintf failed: "), std::string::npos) << r.err;
}

TEST(LogFile, WritesStampedLinesAndKeepsBackup)
{
    // The server itself never opens a log file; the interface still can.
    char dir[] = "/tmp/oscore-logdir-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string base = std::string(dir) + "/log." + display;
    {
        std::ofstream old(base);
        old << "previous run\n";
    }
    auto r = runInChild([&] {
        // Drop what earlier tests in this process left in the start-up buffer.
        LogInit(nullptr, nullptr);
        std::string fmt = std::string(dir) + "/log.%s";
        const char *name = LogInit(fmt.c_str(), ".old");
        if (!name || base != name)
            _exit(3);
        LogMessage(X_INFO, "informational %d\n", 1);  // file only
        LogMessageVerb(X_INFO, 4, "too verbose\n");   // nobody
        ErrorF("both\n");
        LogClose(EXIT_NO_ERROR);
        _exit(0);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("informational"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("both\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Server terminated successfully (0). Closing log file.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(tarn::test::readFile(base + ".old"), "previous run\n");
    auto logged = lines(tarn::test::readFile(base));
    ASSERT_EQ(logged.size(), 3u);
    const char *expected[] = {"(II) informational 1", "both",
                              "Server terminated successfully (0). Closing log file."};
    for (size_t i = 0; i < 3; i++) {
        // "[<seconds>.<ms>] " then the message.
        const std::string &l = logged[i];
        size_t close = l.find("] ");
        ASSERT_TRUE(close != std::string::npos && close >= 11) << l;
        EXPECT_EQ(l[0], '[') << l;
        EXPECT_EQ(l[close - 4], '.') << l;
        EXPECT_EQ(l.substr(close + 2), expected[i]);
    }
    unlink((base + ".old").c_str());
    unlink(base.c_str());
    rmdir(dir);
}
