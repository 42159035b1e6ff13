// Command-line tests: the settings each option produces, the usage text,
// the messages for missing, bad and unknown words (through the real
// binary), the keyboard and XDMCP option parsers, the set-user-id vetting
// and the font-server authorization data.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dix.h"
#include "input.h"
#include "opaque.h"
#include "os.h"
#include "os/cmdline.h"
#include "os/osdep.h"
#include "os/xdmcp.h"
#include "os/xstrans.h"
#include "oscapture.h"
#include "server.h"
#include "xkbsrv.h"

namespace {

using oscore_test::captureStderr;
using oscore_test::runInChild;

// A mutable argument vector with the program name in front.
class Argv {
  public:
    Argv(std::vector<std::string> words)
    {
        words_.push_back("Tarn");
        for (auto &w : words)
            words_.push_back(w);
        for (auto &w : words_)
            ptrs_.push_back(w.data());
        ptrs_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words_.size()); }
    char **argv() { return ptrs_.data(); }
    const char *word(int i) const { return ptrs_[i]; }

  private:
    std::vector<std::string> words_;
    std::vector<char *> ptrs_;
};

// Every setting the command line may change, saved and put back.
struct Settings {
    const char *textFont = defaultTextFont, *cursorFont = defaultCursorFont,
               *fontPath = defaultFontPath;
    CARD32 ssTime = defaultScreenSaverTime, ssInterval = defaultScreenSaverInterval;
    int ssBlanking = defaultScreenSaverBlanking, ssExposures = defaultScreenSaverAllowExposures;
    int atReset = dispatchExceptionAtReset;
    const char *disp = display;
    int dfd = displayfd;
    Bool noLock = nolock, partial = PartialNetwork;
    int timeout = TimeOutValue;
    Bool sigstop = RunFromSigStopParent, noAccess = defeatAccessControl;
    unsigned long bigreq = maxBigRequestSize;
    int ld = limitDataSpace, lf = limitNoFile, ls = limitStackSpace;
    Bool core = CoreDump;
    int audit = auditTrailLevel, dpi = monitorResolution, cc = defaultColorVisualClass;
    Bool retro = party_like_its_1989, white = whiteRoot, bgNone = bgNoneRoot, cursor = EnableCursor,
         bsOn = enableBackingStore, bsOff = disableBackingStore;
    int bs = defaultBackingStore;
    Bool dpms = DPMSDisabledSwitch;
    const char *seat = SeatId;
    Bool noXinerama = noPanoramiXExtension, xineramaHack = PanoramiXExtensionDisabledHack,
         noTest = noTestExtensions;
    KeybdCtrl kbd = defaultKeyboardControl;
    PtrCtrl ptr = defaultPointerControl;
    const char *authFile = authorization_file;
    Bool dumb = SmartScheduleDisable;
    long interval = SmartScheduleInterval, slice = SmartScheduleSlice,
         maxSlice = SmartScheduleMaxSlice;
    CARD8 exception = dispatchException;
    int xkbAccessX = XkbWantAccessX;
    CARD16 axTimeout = XkbDfltAccessXTimeout, axOptions = XkbDfltAccessXOptions;
    CARD32 axMask = XkbDfltAccessXTimeoutMask, axFeedback = XkbDfltAccessXFeedback;
    int repeatDelay = XkbDfltRepeatDelay, repeatInterval = XkbDfltRepeatInterval;
    const char *xkbDir = XkbBaseDirectory;
    xdmcp_states xdmState = XDM_INIT_STATE;
    int udpPort = xdm_udp_port;
    struct addrinfo *mgrFirst = mgrAddrFirst, *mgr = mgrAddr;
    int mgrLen = ManagerAddressLen, fromLen = FromAddressLen;
    const char *from = xdm_from;
    Bool once = OneSession;
    const char *dispClass = defaultDisplayClass, *cookie = xdmAuthCookie;
    ARRAY8 displayID = ManufacturerDisplayID;
    struct multicastinfo *mcastTail = lastGroup();
    // The XDMCP host options switch the access layer over to XDMCP.
    Bool usingXdmcp = UsingXdmcp, localEnabled = LocalHostEnabled,
         localRequested = LocalHostRequested;

    static struct multicastinfo *lastGroup()
    {
        struct multicastinfo *e = mcastlist;
        while (e != nullptr && e->next != nullptr)
            e = e->next;
        return e;
    }

    void restore()
    {
        defaultTextFont = textFont;
        defaultCursorFont = cursorFont;
        defaultFontPath = fontPath;
        defaultScreenSaverTime = ssTime;
        defaultScreenSaverInterval = ssInterval;
        defaultScreenSaverBlanking = ssBlanking;
        defaultScreenSaverAllowExposures = ssExposures;
        dispatchExceptionAtReset = atReset;
        display = disp;
        displayfd = dfd;
        nolock = noLock;
        PartialNetwork = partial;
        TimeOutValue = timeout;
        RunFromSigStopParent = sigstop;
        defeatAccessControl = noAccess;
        maxBigRequestSize = bigreq;
        limitDataSpace = ld;
        limitNoFile = lf;
        limitStackSpace = ls;
        CoreDump = core;
        auditTrailLevel = audit;
        monitorResolution = dpi;
        defaultColorVisualClass = cc;
        party_like_its_1989 = retro;
        whiteRoot = white;
        bgNoneRoot = bgNone;
        EnableCursor = cursor;
        enableBackingStore = bsOn;
        disableBackingStore = bsOff;
        defaultBackingStore = bs;
        DPMSDisabledSwitch = dpms;
        SeatId = seat;
        noPanoramiXExtension = noXinerama;
        PanoramiXExtensionDisabledHack = xineramaHack;
        noTestExtensions = noTest;
        defaultKeyboardControl = kbd;
        defaultPointerControl = ptr;
        authorization_file = authFile;
        SmartScheduleDisable = dumb;
        SmartScheduleInterval = interval;
        SmartScheduleSlice = slice;
        SmartScheduleMaxSlice = maxSlice;
        dispatchException = exception;
        XkbWantAccessX = xkbAccessX;
        XkbDfltAccessXTimeout = axTimeout;
        XkbDfltAccessXOptions = axOptions;
        XkbDfltAccessXTimeoutMask = axMask;
        XkbDfltAccessXFeedback = axFeedback;
        XkbDfltRepeatDelay = repeatDelay;
        XkbDfltRepeatInterval = repeatInterval;
        XkbBaseDirectory = xkbDir;
        XDM_INIT_STATE = xdmState;
        xdm_udp_port = udpPort;
        if (mgrAddrFirst != mgrFirst && mgrAddrFirst != nullptr)
            freeaddrinfo(mgrAddrFirst);
        mgrAddrFirst = mgrFirst;
        mgrAddr = mgr;
        ManagerAddressLen = mgrLen;
        FromAddressLen = fromLen;
        xdm_from = from;
        OneSession = once;
        defaultDisplayClass = dispClass;
        if (xdmAuthCookie != cookie)
            free(const_cast<char *>(xdmAuthCookie));
        xdmAuthCookie = cookie;
        ManufacturerDisplayID = displayID;
        UsingXdmcp = usingXdmcp;
        LocalHostEnabled = localEnabled;
        LocalHostRequested = localRequested;
        // Groups are only ever appended: free the ones after the saved tail.
        struct multicastinfo **link = mcastTail ? &mcastTail->next : &mcastlist;
        while (*link != nullptr) {
            struct multicastinfo *e = *link;
            *link = e->next;
            freeaddrinfo(e->ai);
            free(e);
        }
    }
};

class CommandLine : public ::testing::Test {
  protected:
    void TearDown() override { saved_.restore(); }

    // Parses words in-process and returns what was written to stderr.
    std::string parse(Argv &args)
    {
        return captureStderr([&] { ProcessCommandLine(args.argc(), args.argv()); });
    }
    // The words stay alive until the test ends: settings may point into them.
    std::string parse(std::vector<std::string> words)
    {
        kept_.push_back(std::make_unique<Argv>(std::move(words)));
        return parse(*kept_.back());
    }

    Settings saved_;
    std::vector<std::unique_ptr<Argv>> kept_;
};

std::string usageCoreLines()
{
    return "use: X [:<display>] [option]\n"
           "-a #                   default pointer acceleration (factor)\n"
           "-ac                    disable access control restrictions\n"
           "-audit int             set audit trail level\n"
           "-auth file             select authorization file\n"
           "-br                    create root window with black background\n"
           "+bs                    enable any backing store support\n"
           "-bs                    disable any backing store support\n"
           "-c                     turns off key-click\n"
           "c #                    key-click volume (0-100)\n"
           "-cc int                default color visual class\n"
           "-nocursor              disable the cursor\n"
           "-core                  generate core dump on fatal error\n"
           "-dpi int               screen resolution in dots per inch\n"
           "-dpms                  disables VESA DPMS monitor control\n"
           "-deferglyphs [none|all|16] defer loading of [no|all|16-bit] glyphs\n"
           "-f #                   bell base (0-100)\n"
           "-fc string             cursor font\n"
           "-fn string             default font name\n"
           "-fp string             default font path\n"
           "-help                  prints message with these options\n"
           "-I                     ignore all remaining arguments\n"
           "-ld int                limit data space to N Kb\n"
           "-lf int                limit number of open files to N\n"
           "-ls int                limit stack space to N Kb\n"
           "-nolock                disable the locking mechanism\n"
           "-nolisten string       don't listen on protocol\n"
           "-noreset               don't reset after last client exists\n"
           "-background [none]     create root window with no background\n"
           "-reset                 reset after last client exists\n"
           "-p #                   screen-saver pattern duration (minutes)\n"
           "-pn                    accept failure to listen on all ports\n"
           "-nopn                  reject failure to listen on all ports\n"
           "-r                     turns off auto-repeat\n"
           "r                      turns on auto-repeat \n"
           "-render [default|mono|gray|color] set render color alloc policy\n"
           "-retro                 start with classic stipple and cursor\n"
           "-s #                   screen-saver timeout (minutes)\n"
           "-seat string           seat to run on\n"
           "-t #                   default pointer threshold (pixels/t)\n"
           "-terminate             terminate at server reset\n"
           "-to #                  connection time out\n"
           "-tst                   disable testing extensions\n"
           "ttyxx                  server started from init on /dev/ttyxx\n"
           "v                      video blanking for screen-saver\n"
           "-v                     screen-saver without video blanking\n"
           "-wm                    WhenMapped default backing-store\n"
           "-wr                    create root window with white background\n"
           "-maxbigreqsize         set maximal bigrequest size \n"
           "+xinerama              Enable XINERAMA extension\n"
           "-xinerama              Disable XINERAMA extension\n"
           "-dumbSched             Disable smart scheduling, enable old behavior\n"
           "-schedInterval int     Set scheduler interval in msec\n"
           "-sigstop               Enable SIGSTOP based startup\n"
           "+extension name        Enable extension\n"
           "-extension name        Disable extension\n"
           // XDMCP
           "-query host-name       contact named host for XDMCP\n"
           "-broadcast             broadcast for XDMCP\n"
           "-multicast [addr [hops]] IPv6 multicast for XDMCP\n"
           "-indirect host-name    contact named host for indirect XDMCP\n"
           "-port port-num         UDP port number to send messages to\n"
           "-from local-address    specify the local address to connect from\n"
           "-once                  Terminate server after one session\n"
           "-class display-class   specify display class to send in manage\n"
           "-cookie xdm-auth-bits  specify the magic cookie for XDMCP\n"
           "-displayID display-id  manufacturer display ID for request\n"
           // keyboard
           "[+-]accessx [ timeout [ timeout_mask [ feedback [ options_mask] ] ] ]\n"
           "                       enable/disable accessx key sequences\n"
           "-ardelay               set XKB autorepeat delay\n"
           "-arinterval            set XKB autorepeat interval\n";
}

// The whole usage text: the lines above, then the device layer's.
std::string usageText()
{
    return usageCoreLines() + captureStderr([] { ddxUseMsg(); });
}

const std::string kUsageFirstLine = "use: X [:<display>] [option]\n";

TEST_F(CommandLine, UsageTextIsExactAndInOrder)
{
    EXPECT_EQ(captureStderr([] { UseMsg(); }), usageText());
}

// Each case: the words given and what they must leave behind. None of them
// prints anything.
struct SettingCase {
    std::vector<std::string> words;
    std::function<void()> check;
};

TEST_F(CommandLine, OptionsSetTheirSettings)
{
    const Settings d;  // the defaults, to show what must stay unchanged
    const std::vector<SettingCase> cases = {
        {{"-a", "7"}, [] { EXPECT_EQ(defaultPointerControl.num, 7); }},
        {{"-a", "junk"}, [] { EXPECT_EQ(defaultPointerControl.num, 0); }},
        {{"-ac"}, [] { EXPECT_TRUE(defeatAccessControl); }},
        {{"-audit", "4"}, [] { EXPECT_EQ(auditTrailLevel, 4); }},
        {{"-auth", "/tmp/some-auth"},
         [] {
             ASSERT_NE(authorization_file, nullptr);
             EXPECT_STREQ(authorization_file, "/tmp/some-auth");
         }},
        {{"-br"},
         [&] {
             EXPECT_FALSE(whiteRoot);
             EXPECT_FALSE(bgNoneRoot);
         }},
        {{"+bs"},
         [] {
             EXPECT_TRUE(enableBackingStore);
             EXPECT_FALSE(disableBackingStore);
         }},
        {{"-bs"},
         [] {
             EXPECT_TRUE(disableBackingStore);
             EXPECT_FALSE(enableBackingStore);
         }},
        {{"c", "33"}, [] { EXPECT_EQ(defaultKeyboardControl.click, 33); }},
        {{"c", "33", "-c"}, [] { EXPECT_EQ(defaultKeyboardControl.click, 0); }},
        {{"-cc", "4"}, [] { EXPECT_EQ(defaultColorVisualClass, 4); }},
        {{"-nocursor"}, [] { EXPECT_FALSE(EnableCursor); }},
        {{"-dpi", "96"}, [] { EXPECT_EQ(monitorResolution, 96); }},
        {{"-displayfd", "7"},
         [] {
             EXPECT_EQ(displayfd, 7);
             EXPECT_EQ(display, nullptr);
             EXPECT_TRUE(nolock);
         }},
        {{"dpms"}, [&] { EXPECT_EQ(DPMSDisabledSwitch, d.dpms); }},
        {{"-dpms"}, [] { EXPECT_TRUE(DPMSDisabledSwitch); }},
        {{"-deferglyphs", "16"}, [] {}},
        {{"-deferglyphs", "none"}, [] {}},
        {{"-f", "80"}, [] { EXPECT_EQ(defaultKeyboardControl.bell, 80); }},
        {{"-fc", "mycursor"}, [] { EXPECT_STREQ(defaultCursorFont, "mycursor"); }},
        {{"-fn", "6x13"}, [] { EXPECT_STREQ(defaultTextFont, "6x13"); }},
        {{"-fp", "/a,/b"}, [] { EXPECT_STREQ(defaultFontPath, "/a,/b"); }},
        {{"-ld", "10"}, [] { EXPECT_EQ(limitDataSpace, 10240); }},
        {{"-ld", "0"}, [] { EXPECT_EQ(limitDataSpace, 0); }},
        {{"-ld", "-5"}, [] { EXPECT_EQ(limitDataSpace, -5); }},
        {{"-ld", "3000000"}, [] { EXPECT_EQ(limitDataSpace, INT_MAX); }},
        {{"-lf", "64"}, [] { EXPECT_EQ(limitNoFile, 64); }},
        {{"-ls", "8"}, [] { EXPECT_EQ(limitStackSpace, 8192); }},
        {{"-noreset"}, [] { EXPECT_EQ(dispatchExceptionAtReset, 0); }},
        {{"-terminate"}, [] { EXPECT_EQ(dispatchExceptionAtReset, EXCEPTION_TERMINATE); }},
        {{"-terminate", "-reset"}, [] { EXPECT_EQ(dispatchExceptionAtReset, EXCEPTION_RESET); }},
        {{"-p", "3"}, [] { EXPECT_EQ(defaultScreenSaverInterval, 180000u); }},
        {{"-pogo"},
         [] { EXPECT_EQ(dispatchException & EXCEPTION_TERMINATE, EXCEPTION_TERMINATE); }},
        {{"-nopn"}, [] { EXPECT_FALSE(PartialNetwork); }},
        {{"-nopn", "-pn"}, [] { EXPECT_TRUE(PartialNetwork); }},
        {{"-r"}, [] { EXPECT_FALSE(defaultKeyboardControl.autoRepeat); }},
        {{"-r", "r"}, [] { EXPECT_TRUE(defaultKeyboardControl.autoRepeat); }},
        {{"-retro"}, [] { EXPECT_TRUE(party_like_its_1989); }},
        {{"-s", "5"}, [] { EXPECT_EQ(defaultScreenSaverTime, 300000u); }},
        {{"-s", "0"}, [] { EXPECT_EQ(defaultScreenSaverTime, 0u); }},
        // Too many minutes for 32 bits of milliseconds: the longest time,
        // not a wrapped short one.
        {{"-s", "100000"}, [] { EXPECT_EQ(defaultScreenSaverTime, 0xffffffffu); }},
        {{"-seat", "seat1"}, [] { EXPECT_STREQ(SeatId, "seat1"); }},
        {{"-t", "9"}, [] { EXPECT_EQ(defaultPointerControl.threshold, 9); }},
        {{"-to", "30"}, [] { EXPECT_EQ(TimeOutValue, 30000); }},
        {{"-to", "5000000"}, [] { EXPECT_EQ(TimeOutValue, INT_MAX); }},
        {{"-tst"}, [] { EXPECT_TRUE(noTestExtensions); }},
        {{"-v"}, [] { EXPECT_EQ(defaultScreenSaverBlanking, DontPreferBlanking); }},
        {{"-v", "v"}, [] { EXPECT_EQ(defaultScreenSaverBlanking, PreferBlanking); }},
        {{"-wm"}, [] { EXPECT_EQ(defaultBackingStore, WhenMapped); }},
        {{"-wr"}, [] { EXPECT_TRUE(whiteRoot); }},
        {{"-background", "none"}, [] { EXPECT_TRUE(bgNoneRoot); }},
        {{"-background"}, [] { EXPECT_FALSE(bgNoneRoot); }},
        {{"-maxbigreqsize", "1"}, [] { EXPECT_EQ(maxBigRequestSize, 1048575ul); }},
        {{"-maxbigreqsize", "127"}, [] { EXPECT_EQ(maxBigRequestSize, 127ul * 1048576 - 1); }},
        {{"+xinerama"}, [] { EXPECT_FALSE(noPanoramiXExtension); }},
        {{"+xinerama", "-xinerama"}, [] { EXPECT_TRUE(noPanoramiXExtension); }},
        {{"-disablexineramaextension"}, [] { EXPECT_TRUE(PanoramiXExtensionDisabledHack); }},
        // Everything after -I is ignored, unknown words included.
        {{"-I", "-no-such-option", "-ac"}, [] { EXPECT_FALSE(defeatAccessControl); }},
        {{"tty07", "ttyS1", "-tst"}, [] { EXPECT_TRUE(noTestExtensions); }},
        {{"-dumbSched"}, [] { EXPECT_TRUE(SmartScheduleDisable); }},
        {{"-schedInterval", "20"},
         [] {
             EXPECT_EQ(SmartScheduleInterval, 20);
             EXPECT_EQ(SmartScheduleSlice, 20);
         }},
        {{"-schedMax", "30"}, [] { EXPECT_EQ(SmartScheduleMaxSlice, 30); }},
        {{"-sigstop"}, [] { EXPECT_TRUE(RunFromSigStopParent); }},
        {{"-extension", "XTEST"}, [] { EXPECT_TRUE(noTestExtensions); }},
        {{"-tst", "+extension", "XTEST"}, [] { EXPECT_FALSE(noTestExtensions); }},
        {{"-extension", "XINERAMA", "+extension", "XKEYBOARD"},
         [] { EXPECT_TRUE(noPanoramiXExtension); }},
        {{":5"}, [] { EXPECT_STREQ(display, "5"); }},
        {{":0.0"}, [] { EXPECT_STREQ(display, "0.0"); }},
        {{":12"}, [] { EXPECT_STREQ(display, "12"); }},
        {{":1.25"}, [] { EXPECT_STREQ(display, "1.25"); }},
        {{":2147483647"}, [] { EXPECT_STREQ(display, "2147483647"); }},
        {{"-displayfd", "3", ":7"},
         [] {
             EXPECT_STREQ(display, "7");
             EXPECT_EQ(displayfd, 3);
         }},
        // Keyboard options.
        {{"-ardelay", "200", "-ar2", "25"},
         [] {
             EXPECT_EQ(XkbDfltRepeatDelay, 200);
             EXPECT_EQ(XkbDfltRepeatInterval, 25);
         }},
        {{"-ar1", "300", "-arinterval", "15"},
         [] {
             EXPECT_EQ(XkbDfltRepeatDelay, 300);
             EXPECT_EQ(XkbDfltRepeatInterval, 15);
         }},
        {{"+accessx", "300", "0ff", "1", "7f", "-tst"},
         [] {
             EXPECT_EQ(XkbWantAccessX, 1);
             EXPECT_EQ(XkbDfltAccessXTimeout, 300);
             EXPECT_EQ(XkbDfltAccessXTimeoutMask, 0xffu);
             EXPECT_EQ(XkbDfltAccessXFeedback, 0x100u);
             EXPECT_EQ(XkbDfltAccessXOptions, 0x7f);
             EXPECT_TRUE(noTestExtensions);
         }},
        {{"-xkbdir", "/opt/xkb"}, [] { EXPECT_STREQ(XkbBaseDirectory, "/opt/xkb"); }},
        // XDMCP options that resolve nothing.
        {{"-once"}, [] { EXPECT_TRUE(OneSession); }},
        {{"-class", "MyClass"}, [] { EXPECT_STREQ(defaultDisplayClass, "MyClass"); }},
        {{"-displayID", "abc"},
         [] {
             ASSERT_EQ(ManufacturerDisplayID.length, 3);
             EXPECT_EQ(memcmp(ManufacturerDisplayID.data, "abc", 3), 0);
         }},
        {{"-broadcast"}, [] { EXPECT_EQ(XDM_INIT_STATE, XDM_BROADCAST); }},
        {{"-port", "1234"}, [] { EXPECT_EQ(xdm_udp_port, 1234); }},
    };
    for (const auto &c : cases) {
        std::string joined;
        for (auto &w : c.words)
            joined += w + " ";
        SCOPED_TRACE(joined);
        Argv args(c.words);  // settings may point into the words
        EXPECT_EQ(parse(args), "");
        c.check();
        saved_.restore();
    }
}

TEST_F(CommandLine, ExtensionThatCannotBeSwitchedIsReportedAndParsingGoesOn)
{
    std::string err = parse({"-extension", "NoSuchExtension", "-extension", "XKEYBOARD", "-tst"});
    EXPECT_NE(err.find("[mi] Extension \"NoSuchExtension\" is not recognized\n"),
              std::string::npos);
    EXPECT_NE(err.find("[mi] Extension \"XKEYBOARD\" can not be disabled\n"), std::string::npos);
    EXPECT_NE(err.find("[mi] Only the following extensions can be run-time disabled:\n"),
              std::string::npos);
    EXPECT_EQ(err.find(kUsageFirstLine), std::string::npos);
    EXPECT_TRUE(noTestExtensions);
}

TEST_F(CommandLine, NolistenTurnsATransportOffAndReportsAnUnknownOne)
{
    ASSERT_TRUE(_XSERVTransIsListening("inet6"));
    EXPECT_EQ(parse({"-nolisten", "inet6"}), "");
    EXPECT_FALSE(_XSERVTransIsListening("inet6"));
    _XSERVTransListen("inet6");

    // The message has no newline of its own.
    std::string err = parse({"-nolisten", "no-such-transport"});
    const std::string tail = "Failed to disable listen for no-such-transport transport";
    ASSERT_GE(err.size(), tail.size());
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

TEST_F(CommandLine, CoreRaisesTheCoreDumpLimit)
{
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &before), 0);
    struct rlimit low = {0, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &low), 0);
    EXPECT_EQ(parse({"-core"}), "");
    struct rlimit after;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_TRUE(CoreDump);
    setrlimit(RLIMIT_CORE, &before);
}

TEST_F(CommandLine, AutoRepeatAndPartialNetworkAreForcedOnWithoutArguments)
{
    defaultKeyboardControl.autoRepeat = FALSE;
    PartialNetwork = FALSE;
    EXPECT_EQ(parse(std::vector<std::string>{}), "");
    EXPECT_TRUE(defaultKeyboardControl.autoRepeat);
    EXPECT_TRUE(PartialNetwork);
}

TEST_F(CommandLine, DefaultsMatchTheDocumentedValues)
{
    EXPECT_STREQ(defaultTextFont, "fixed");
    EXPECT_STREQ(defaultCursorFont, "cursor");
    EXPECT_STREQ(defaultFontPath,
                 "/usr/share/fonts/X11/misc,/usr/share/fonts/X11/cyrillic,"
                 "/usr/share/fonts/X11/100dpi/:unscaled,/usr/share/fonts/X11/75dpi/:unscaled,"
                 "/usr/share/fonts/X11/Type1,/usr/share/fonts/X11/100dpi,"
                 "/usr/share/fonts/X11/75dpi,built-ins");
    EXPECT_EQ(defaultScreenSaverTime, 600000u);
    EXPECT_EQ(defaultScreenSaverInterval, 600000u);
    EXPECT_EQ(defaultScreenSaverBlanking, PreferBlanking);
    EXPECT_EQ(defaultScreenSaverAllowExposures, AllowExposures);
    EXPECT_EQ(dispatchExceptionAtReset, EXCEPTION_RESET);
    EXPECT_EQ(TimeOutValue, 60000);
    EXPECT_EQ(maxBigRequestSize, 4194303ul);
    EXPECT_EQ(auditTrailLevel, 1);
    EXPECT_EQ(defaultColorVisualClass, -1);
    EXPECT_EQ(limitDataSpace, -1);
    EXPECT_EQ(limitNoFile, -1);
    EXPECT_EQ(limitStackSpace, -1);
    EXPECT_TRUE(noPanoramiXExtension);
    EXPECT_TRUE(EnableCursor);
    EXPECT_EQ(defaultBackingStore, NotUseful);
    EXPECT_EQ(defaultPointerControl.num, 2);
    EXPECT_EQ(defaultPointerControl.den, 1);
    EXPECT_EQ(defaultPointerControl.threshold, 4);
    EXPECT_EQ(defaultKeyboardControl.click, 0);
    EXPECT_EQ(defaultKeyboardControl.bell, 50);
    EXPECT_EQ(defaultKeyboardControl.bell_pitch, 400);
    EXPECT_EQ(defaultKeyboardControl.bell_duration, 100);
    // Keycodes 8 to 135 repeat.
    for (int key = 0; key < 256; key++) {
        bool repeats = defaultKeyboardControl.autoRepeats[key / 8] & (1 << (key % 8));
        EXPECT_EQ(repeats, key >= 8 && key <= 135) << key;
    }
    EXPECT_EQ(XkbDfltRepeatDelay, 660);
    EXPECT_EQ(XkbDfltRepeatInterval, 40);
    EXPECT_EQ(xdm_udp_port, 177);
    EXPECT_EQ(XDM_INIT_STATE, XDM_OFF);
    EXPECT_STREQ(defaultDisplayClass, "MIT-unspecified");
}

// A value missing at the end, or refused, prints the usage text and leaves
// the setting as it was.
TEST_F(CommandLine, MissingOrRefusedValuesPrintTheUsageText)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-a"},
        {"-audit"},
        {"-auth"},
        {"c"},
        {"-cc"},
        {"-dpi"},
        {"-displayfd"},
        {"-deferglyphs"},
        {"-deferglyphs", "some"},
        {"-f"},
        {"-fc"},
        {"-fn"},
        {"-fp"},
        {"-ld"},
        {"-lf"},
        {"-ls"},
        {"-nolisten"},
        {"-p"},
        {"-s"},
        {"-seat"},
        {"-t"},
        {"-to"},
        {"-background", "red"},
        {"-maxbigreqsize"},
        {"-maxbigreqsize", "128"},
        {"-maxbigreqsize", "0"},
        {"-schedInterval"},
        {"-schedMax"},
        {"+extension"},
        {"-extension"},
        {"-xkbdir"},
        {"-ardelay"},
        {"-arinterval"},
    };
    const std::string usage = usageText();
    for (const auto &words : cases) {
        SCOPED_TRACE(words[0] + (words.size() > 1 ? " " + words[1] : ""));
        Settings before;
        std::string err = parse(words);
        EXPECT_EQ(err, usage);
        EXPECT_EQ(defaultScreenSaverTime, before.ssTime);
        EXPECT_EQ(maxBigRequestSize, before.bigreq);
        EXPECT_EQ(bgNoneRoot, before.bgNone);
        EXPECT_EQ(displayfd, before.dfd);
        EXPECT_EQ(display, before.disp);
        EXPECT_EQ(XkbBaseDirectory, before.xkbDir);
        EXPECT_EQ(XkbDfltRepeatDelay, before.repeatDelay);
        saved_.restore();
    }
}

// A scheduler interval of 0 ms or less is refused: every turn would end
// before its first request.
TEST_F(CommandLine, SchedIntervalMustBePositive)
{
    const std::string usage = usageText();
    for (const char *ms : {"0", "-5", "junk"}) {
        SCOPED_TRACE(ms);
        long interval = SmartScheduleInterval, slice = SmartScheduleSlice;
        EXPECT_EQ(parse({"-schedInterval", ms}), usage);
        EXPECT_EQ(SmartScheduleInterval, interval);
        EXPECT_EQ(SmartScheduleSlice, slice);
        saved_.restore();
    }
}

// ---- keyboard options --------------------------------------------------------

struct KeyboardCase {
    std::vector<std::string> words;
    int result;
    std::function<void()> check;
};

TEST_F(CommandLine, KeyboardParserTakesItsWordsAndReportsTheCount)
{
    const std::vector<KeyboardCase> cases = {
        {{"+accessx", "300", "0ff", "1", "7f"},
         5,
         [] {
             EXPECT_EQ(XkbWantAccessX, 1);
             EXPECT_EQ(XkbDfltAccessXTimeout, 300);
             EXPECT_EQ(XkbDfltAccessXTimeoutMask, 0xffu);
             EXPECT_EQ(XkbDfltAccessXFeedback, 0x100u);
             EXPECT_EQ(XkbDfltAccessXOptions, 0x007f);
         }},
        // "ff" does not start with a digit: neither mask nor feedback takes it.
        {{"+accessx", "300", "ff"},
         2,
         [] {
             EXPECT_EQ(XkbDfltAccessXTimeout, 300);
             EXPECT_EQ(XkbDfltAccessXTimeoutMask, 0x1eu);
         }},
        {{"+accessx", "300", "x"}, 2, [] {}},
        {{"+accessx"},
         1,
         [] {
             EXPECT_EQ(XkbWantAccessX, 1);
             EXPECT_EQ(XkbDfltAccessXTimeout, 120);
         }},
        {{"+accessx", "60", "3", "0"},
         4,
         [] {
             EXPECT_EQ(XkbDfltAccessXTimeout, 60);
             EXPECT_EQ(XkbDfltAccessXTimeoutMask, 3u);
             EXPECT_EQ(XkbDfltAccessXFeedback, 0u);
             EXPECT_EQ(XkbDfltAccessXOptions, 0x0cef);
         }},
        // The timeout is kept in 16 bits.
        {{"+accessx", "65537"}, 2, [] { EXPECT_EQ(XkbDfltAccessXTimeout, 1); }},
        {{"-accessx", "5"}, 1, [] { EXPECT_EQ(XkbWantAccessX, 0); }},
        {{"+accessxyz"}, 1, [] { EXPECT_EQ(XkbWantAccessX, 1); }},  // prefix match
        {{"-xkbdirectory", "/d"}, 2, [] { EXPECT_STREQ(XkbBaseDirectory, "/d"); }},
        {{"-xkbdir", std::string(4095, 'd')},
         2,
         [] { EXPECT_EQ(strlen(XkbBaseDirectory), 4095u); }},
        {{"-ardelayx", "5"}, 0, [] { EXPECT_EQ(XkbDfltRepeatDelay, 660); }},
        {{"-ar1", "250"}, 2, [] { EXPECT_EQ(XkbDfltRepeatDelay, 250); }},
        {{"-ar2", "30"}, 2, [] { EXPECT_EQ(XkbDfltRepeatInterval, 30); }},
        {{"-tst"}, 0, [] {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words[0]);
        Argv args(c.words);
        int result = -2;
        std::string err =
            captureStderr([&] { result = XkbProcessArguments(args.argc(), args.argv(), 1); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(err, "");
        c.check();
        saved_.restore();
    }
}

TEST_F(CommandLine, KeyboardParserRefusesAMissingOrTooLongDirectory)
{
    Argv last({"-xkbdir"});
    EXPECT_EQ(XkbProcessArguments(last.argc(), last.argv(), 1), -1);

    Argv tooLong({"-xkbdir", std::string(4096, 'd')});
    int result = 0;
    std::string err =
        captureStderr([&] { result = XkbProcessArguments(tooLong.argc(), tooLong.argv(), 1); });
    EXPECT_EQ(result, -1);
    EXPECT_STREQ(XkbBaseDirectory, saved_.xkbDir);

    // A repeat option standing last prints the usage text and counts two.
    Argv delay({"-ardelay"});
    err = captureStderr([&] { result = XkbProcessArguments(delay.argc(), delay.argv(), 1); });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(err, usageText());
}

TEST_F(CommandLine, KeyboardDirectoryIsRefusedWhenRealAndEffectiveUsersDiffer)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to take another real user id";
    auto r = runInChild([] {
        if (setresuid(65534, 0, 0) != 0)
            _exit(3);
        Argv args({"-xkbdir", "/d"});
        int result = XkbProcessArguments(args.argc(), args.argv(), 1);
        _exit(result == -1 && strcmp(XkbBaseDirectory, "/d") != 0 ? 0 : 1);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0);
}

// ---- XDMCP options -----------------------------------------------------------

int portOf(const sockaddr_storage &a)
{
    if (a.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port);
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port);
    return -1;
}

TEST_F(CommandLine, XdmcpQueryResolvesTheManagerWithTheCurrentPort)
{
    EXPECT_EQ(parse({"-port", "1234", "-query", "127.0.0.1"}), "");
    EXPECT_EQ(XDM_INIT_STATE, XDM_QUERY);
    ASSERT_NE(mgrAddr, nullptr);
    EXPECT_EQ(ManagerAddress.ss_family, AF_INET);
    EXPECT_EQ(ManagerAddressLen, static_cast<int>(sizeof(sockaddr_in)));
    EXPECT_EQ(portOf(ManagerAddress), 1234);
    EXPECT_EQ(reinterpret_cast<sockaddr_in &>(ManagerAddress).sin_addr.s_addr,
              htonl(INADDR_LOOPBACK));
    saved_.restore();

    // -port after the host does not change the manager's address.
    EXPECT_EQ(parse({"-query", "127.0.0.1", "-port", "1234"}), "");
    EXPECT_EQ(portOf(ManagerAddress), 177);
    EXPECT_EQ(xdm_udp_port, 1234);
    saved_.restore();

    // A second host replaces the first.
    EXPECT_EQ(parse({"-query", "127.0.0.1", "-indirect", "::1"}), "");
    EXPECT_EQ(XDM_INIT_STATE, XDM_INDIRECT);
    EXPECT_EQ(ManagerAddress.ss_family, AF_INET6);
    EXPECT_EQ(portOf(ManagerAddress), 177);
}

TEST_F(CommandLine, XdmcpFromResolvesTheLocalAddress)
{
    EXPECT_EQ(parse({"-from", "127.0.0.1"}), "");
    EXPECT_EQ(FromAddress.ss_family, AF_INET);
    EXPECT_EQ(FromAddressLen, static_cast<int>(sizeof(sockaddr_in)));
    ASSERT_NE(xdm_from, nullptr);
    EXPECT_STREQ(xdm_from, "127.0.0.1");
    EXPECT_EQ(XDM_INIT_STATE, XDM_OFF);  // -from alone starts nothing
}

TEST_F(CommandLine, XdmcpMulticastTakesOptionalGroupAndHops)
{
    EXPECT_EQ(parse({"-multicast", "-once"}), "");
    EXPECT_EQ(XDM_INIT_STATE, XDM_MULTICAST);
    EXPECT_TRUE(OneSession);  // the next word is an option of its own
    ASSERT_NE(mcastlist, nullptr);
    EXPECT_EQ(mcastlist->hops, 1);
    ASSERT_NE(mcastlist->ai, nullptr);
    EXPECT_EQ(mcastlist->ai->ai_family, AF_INET6);
    auto *group = reinterpret_cast<sockaddr_in6 *>(mcastlist->ai->ai_addr);
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &group->sin6_addr, text, sizeof(text));
    EXPECT_STREQ(text, "ff02::12b");
    EXPECT_EQ(ntohs(group->sin6_port), 177);
    EXPECT_EQ(mcastlist->next, nullptr);

    // A second group is appended, with its hop count.
    EXPECT_EQ(parse({"-multicast", "239.1.2.3", "5", "-tst"}), "");
    ASSERT_NE(mcastlist->next, nullptr);
    EXPECT_EQ(mcastlist->next->hops, 5);
    EXPECT_EQ(mcastlist->next->ai->ai_family, AF_INET);
    EXPECT_TRUE(noTestExtensions);
}

TEST_F(CommandLine, XdmcpCookieIsKeptButNotLeftInTheArguments)
{
    Argv args({"-cookie", "s3cret", "-once"});
    EXPECT_EQ(parse(args), "");
    ASSERT_NE(xdmAuthCookie, nullptr);
    EXPECT_STREQ(xdmAuthCookie, "s3cret");
    EXPECT_STREQ(args.word(2), "");
    EXPECT_TRUE(OneSession);
}

// ---- -nolock -----------------------------------------------------------------

TEST_F(CommandLine, NolockIsForRootOnly)
{
    if (getuid() == 0) {
        EXPECT_EQ(parse({"-nolock"}), "");
        EXPECT_TRUE(nolock);
        saved_.restore();
        if (geteuid() != 0)
            return;
    }
    auto r = runInChild([] {
        if (getuid() == 0 && setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        Argv args({"-nolock"});
        ProcessCommandLine(args.argc(), args.argv());
        _exit(nolock ? 1 : 0);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Warning: the -nolock option can only be used by root\n");
}

// ---- set-user-id vetting -----------------------------------------------------

TEST(CheckUserParameters, AcceptsSafeArgumentsAndCleansTheEnvironment)
{
    std::string path(300, 'p');  // a long font path is fine
    Argv args({std::string(128, 'a'), "-fp", path, "caf\xc3\xa9", ":1"});
    std::string big = "BIG=" + std::string(253, 'x');    // 257 characters
    std::string edge = "EDGE=" + std::string(251, 'x');  // 256 characters
    std::vector<std::string> env = {"LD_PRELOAD=/x.so",   "LDFLAGS=1", "HOME=/root", big,
                                    "LD_LIBRARY_PATH=/y", "PATH=/bin", edge,         "XLD=1"};
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    auto r = runInChild([&] { VetSetuidParameters(args.argc(), args.argv(), envp.data()); });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0) << r.err;

    VetSetuidParameters(args.argc(), args.argv(), envp.data());
    std::vector<std::string> left;
    for (char **e = envp.data(); *e; e++)
        left.push_back(*e);
    EXPECT_EQ(left, (std::vector<std::string>{"HOME=/root", "PATH=/bin", edge, "XLD=1"}));
}

TEST(CheckUserParameters, EndsTheServerOnAnUnsafeArgument)
{
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-ac", std::string(129, 'a')}, "Command line argument number 2 is too long\n"},
        {{"bad\x01word"}, "Command line argument number 1 contains unprintable characters\n"},
        {{"-ac", "del\x7f"}, "Command line argument number 2 contains unprintable characters\n"},
        // Only the low seven bits count: 0x9b is an escape in disguise.
        {{"esc\x9b"}, "Command line argument number 1 contains unprintable characters\n"},
        {{"-fp", "/fonts\n"}, "Command line argument number 2 contains unprintable characters\n"},
        // After -fp's value the checks resume.
        {{"-fp", std::string(200, 'f'), std::string(129, 'a')},
         "Command line argument number 3 is too long\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        Argv args(c.words);
        auto r = runInChild([&] { VetSetuidParameters(args.argc(), args.argv(), nullptr); });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("X server aborted because of unsafe environment"), std::string::npos)
            << r.err;
    }
}

TEST(CheckUserParameters, VetsOnlyASetUserIdRootServer)
{
    Argv args({std::string(129, 'a')});
    std::string ld = "LD_PRELOAD=/x.so";
    char *envp[] = {ld.data(), nullptr};
    if (geteuid() == 0 && getuid() != 0)
        GTEST_SKIP() << "running set-user-id";
    // Not set-user-id: nothing is checked or removed.
    CheckUserParameters(args.argc(), args.argv(), envp);
    EXPECT_EQ(envp[0], ld.data());

    if (geteuid() != 0)
        return;
    // Root with another real user: the real condition.
    auto r = runInChild([&] {
        if (setresuid(65534, 0, 0) != 0)
            _exit(3);
        CheckUserParameters(args.argc(), args.argv(), envp);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Command line argument number 1 is too long\n"), std::string::npos);
}

// ---- font-server authorization data -----------------------------------------

TEST(FontAuthorizations, HostNameRecordIsBuiltOnceAndReused)
{
    char *data = nullptr;
    int length = -1;
    EXPECT_TRUE(set_font_authorizations(&data, &length, nullptr));
    ASSERT_NE(data, nullptr);
    ASSERT_GE(length, 4 + 14 + 1);
    auto *b = reinterpret_cast<unsigned char *>(data);
    EXPECT_EQ((b[0] << 8) | b[1], 14);
    int hostLength = (b[2] << 8) | b[3];
    EXPECT_EQ(length, 4 + 14 + hostLength);
    EXPECT_EQ(memcmp(data + 4, "hp-hostname-1", 14), 0);
    std::string host(data + 18, static_cast<size_t>(hostLength));
    EXPECT_EQ(host.back(), '\0');
    host.pop_back();
    EXPECT_EQ(host.find('\0'), std::string::npos);

    char hostname[1025] = {};
    gethostname(hostname, 1024);
    struct addrinfo hints = {}, *ai = nullptr;
    hints.ai_flags = AI_CANONNAME;
    std::string expected = hostname;
    if (getaddrinfo(hostname, nullptr, &hints, &ai) == 0 && ai->ai_canonname)
        expected = ai->ai_canonname;
    if (ai)
        freeaddrinfo(ai);
    EXPECT_EQ(host, expected);

    char *again = nullptr;
    int againLength = 0;
    EXPECT_TRUE(set_font_authorizations(&again, &againLength, nullptr));
    EXPECT_EQ(again, data);
    EXPECT_EQ(againLength, length);
}

// ---- the real binary -----------------------------------------------------------

using tarn::test::runTarn;

TEST(CommandLineBinary, HelpPrintsTheUsageTextAndExitsZero)
{
    auto r = runTarn({"-help"});
    ASSERT_TRUE(r.status);
    EXPECT_TRUE(r.status->exited);
    EXPECT_EQ(r.status->code, 0);
    EXPECT_EQ(r.stderrText, usageText());
}

TEST(CommandLineBinary, UnknownWordPrintsUsageAndEndsTheServer)
{
    for (std::vector<std::string> args : {std::vector<std::string>{"-no-such-option"},
                                          {"-pogo", "mono"},
                                          {"-ar1", "5", "-ardelayx"}}) {
        const std::string &word = args.back();
        SCOPED_TRACE(word);
        auto r = runTarn(args);
        ASSERT_TRUE(r.status);
        EXPECT_TRUE(r.status->exited);
        EXPECT_EQ(r.status->code, 1);
        std::string head = "Unrecognized option: " + word + "\n" + usageText();
        EXPECT_EQ(r.stderrText.substr(0, head.size()), head);
        EXPECT_NE(r.stderrText.find("Fatal server error:"), std::string::npos);
        EXPECT_NE(r.stderrText.find("Unrecognized option: " + word, head.size()),
                  std::string::npos);
    }
}

TEST(CommandLineBinary, BadDisplayNamesEndTheServer)
{
    for (const char *name : {":", ":-1", ":.1", ":1.", ":1.2.3", ":1.234", ":a", ":1/2",
                             ":4294967296", ":2147483648"}) {
        SCOPED_TRACE(name);
        auto r = runTarn({name});
        ASSERT_TRUE(r.status);
        EXPECT_TRUE(r.status->exited);
        EXPECT_EQ(r.status->code, 1);
        std::string shown = name + 1;
        std::string head = "Bad display name: " + shown + "\n" + usageText();
        EXPECT_EQ(r.stderrText.substr(0, head.size()), head);
        EXPECT_NE(r.stderrText.find("Bad display name, exiting: " + shown), std::string::npos);
    }
}

TEST(CommandLineBinary, MissingOrRefusedValuesOnlyPrintTheUsageText)
{
    // -pogo makes the server initialise and end at once; it still listens,
    // so each run takes a display of its own.
    for (std::vector<std::string> args : {std::vector<std::string>{"-pogo", "-s"},
                                          {"-pogo", "-maxbigreqsize", "128"},
                                          {"-pogo", "-background", "red"},
                                          {"-pogo", "-deferglyphs", "some"},
                                          {"-pogo", "-xkbdir"},
                                          {"-I", "-pogo"}}) {
        SCOPED_TRACE(args[1]);
        tarn::test::DisplayReservation display;
        bool ignored = args[0] == "-I";
        if (ignored)
            args = {"-pogo", "-I", "-bogus"};
        args.insert(args.begin(), display.name());
        auto r = runTarn(args);
        ASSERT_TRUE(r.status);
        EXPECT_TRUE(r.status->exited);
        EXPECT_EQ(r.status->code, 0) << r.stderrText;
        if (ignored)
            EXPECT_EQ(r.stderrText.find("Unrecognized"), std::string::npos);
        else
            EXPECT_NE(r.stderrText.find(usageText()), std::string::npos) << r.stderrText;
    }
}

TEST(CommandLineBinary, MalformedKeyboardOptionGoesOnWithTheNextWord)
{
    // The refused directory is then parsed as a word of its own.
    std::string dir(4096, 'd');
    auto r = runTarn({"-pogo", "-xkbdir", dir});
    ASSERT_TRUE(r.status);
    EXPECT_EQ(r.status->code, 1);
    EXPECT_EQ(r.stderrText.substr(0, kUsageFirstLine.size()), kUsageFirstLine);
    // Log lines are cut at 1023 characters: look for the start of the word.
    EXPECT_NE(r.stderrText.find("Unrecognized option: " + dir.substr(0, 900)), std::string::npos);
}

TEST(CommandLineBinary, XdmcpOptionErrorsAreFatal)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-query"}, "Xserver: missing -query host name in command line\n"},
        {{"-indirect"}, "Xserver: missing -indirect host name in command line\n"},
        {{"-from"}, "Xserver: missing -from host name in command line\n"},
        {{"-port"}, "Xserver: missing port number in command line\n"},
        {{"-class"}, "Xserver: missing class name in command line\n"},
        {{"-cookie"}, "Xserver: missing cookie data in command line\n"},
        {{"-displayID"}, "Xserver: missing displayID in command line\n"},
        {{"-port", "0", "-query", "127.0.0.1"}, "Xserver: port out of range: 0\n"},
        {{"-port", "65535", "-indirect", "127.0.0.1"}, "Xserver: port out of range: 65535\n"},
        {{"-port", "70000", "-multicast"}, "Xserver: port out of range: 70000\n"},
        {{"-multicast", "ff02::1", "0"}, "Xserver: multicast hop count out of range: 0\n"},
        {{"-multicast", "ff02::1", "256"}, "Xserver: multicast hop count out of range: 256\n"},
        {{"-multicast", "127.0.0.1"}, "Xserver: address not supported multicast type 127.0.0.1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        auto r = runTarn(c.args);
        ASSERT_TRUE(r.status);
        EXPECT_TRUE(r.status->exited);
        EXPECT_EQ(r.status->code, 1);
        EXPECT_NE(r.stderrText.find("Fatal server error:"), std::string::npos) << r.stderrText;
        // FatalError marks each line of the message.
        std::string text = c.message.substr(0, c.message.size() - 1);
        EXPECT_NE(r.stderrText.find(text), std::string::npos) << r.stderrText;
    }
}
}  // namespace
