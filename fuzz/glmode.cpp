// tarn-fuzz --gl: GL-aware fuzzing of indirect GLX.
//
// Each connection queries the configurations, creates an indirect context, a
// GLX window and a pbuffer, makes the context current and then sends, with
// its tag, Render requests of 1-20 commands drawn from the generated decoder
// tables (lengths mostly right by each command's size rule, sometimes wrong;
// extreme enums and counts; pixel-store settings before pixel commands),
// RenderLarge series (in order, shuffled, with wrong totals), single and
// vendor-private commands (with and without replies, known and random vendor
// codes), interleaved with destroying the drawable or the context,
// MakeCurrent None and client exits, in the chosen byte order.
//
// Findings: the server dies or reports a sanitizer error; a request not
// answered within the hang bound; a round trip that takes more than 2 s; the
// server's resident memory growing by more than 256 MB, or its standard
// error by more than 10 MB. The requests of the connection that met it go to
// gl-finding-SEED.txt in the output directory.
//
//   tarn-fuzz --gl [--seed N] [--requests N] [--seconds S] [--order l|B]
//                  [--hang-seconds S] [--out DIR] [--no-lists] [-- server arguments]
//   tarn-fuzz --gl --replay FILE | --reduce FILE [-- server arguments]
// --no-lists leaves display-list compilation out (no NewList). --replay sends
// a finding file's requests, connection by connection, to a fresh server and
// tells whether the finding comes again; --reduce then removes requests and
// rendering commands while the same kind of report comes, and writes what is
// left to FILE.min (one fresh server per trial).
#include "glmode.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server.h"
#include "xwire.h"

namespace tarn::fuzz {

namespace {

using Clock = std::chrono::steady_clock;
using tarn::test::TarnServer;
using tarn::test::XPacket;
using tarn::test::XWire;

struct GlOptions {
    uint64_t seed = 1;
    uint64_t requests = 20000;
    double seconds = 3600;
    char order = 'l';
    int hangMs = 30000;
    std::string out = ".";
    bool noLists = false;  // no NewList: display-list compilation left out
    std::string replay;    // a finding file to replay (and reduce)
    bool reduce = false;
    // Processor seconds one batch may cost; the sanitizer build runs the
    // server's own code about three times slower, as the core mode counts.
#ifdef TARN_FUZZ_SANITIZED
    double costSeconds = 6.0;
#else
    double costSeconds = 2.0;
#endif
    std::vector<std::string> serverArgs;
};

// A rendering command of the decoder tables: opcode, fixed size (header
// included) and the name of its size rule ("-" for none).
struct RenderEntry {
    uint32_t opcode;
    uint32_t fixed;
    std::string sizeFn;
    std::string name;  // the decoder's name
};

struct Tables {
    std::vector<RenderEntry> render;
    std::vector<uint32_t> single, vendor;
};

bool LoadList(const std::string &path, std::vector<std::vector<std::string>> &rows)
{
    std::ifstream f(path);
    if (!f)
        return false;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        std::vector<std::string> row;
        for (std::string w; s >> w;)
            row.push_back(w);
        rows.push_back(row);
    }
    return true;
}

bool LoadTables(Tables &t)
{
    std::vector<std::vector<std::string>> rows;
    if (!LoadList(std::string(TARN_GLX_TABLES) + "/render_gl.txt", rows))
        return false;
    for (auto &r : rows)
        if (r.size() >= 5)
            t.render.push_back(
                {uint32_t(std::stoul(r[0])), uint32_t(std::stoul(r[3])), r[4], r[1]});
    rows.clear();
    if (!LoadList(std::string(TARN_GLX_TABLES) + "/single_gl.txt", rows))
        return false;
    for (auto &r : rows)
        t.single.push_back(uint32_t(std::stoul(r[0])));
    rows.clear();
    LoadList(std::string(TARN_GLX_TABLES) + "/vendorpriv_gl.txt", rows);
    LoadList(std::string(TARN_GLX_SOURCE_TABLES) + "/vendorpriv_glx.txt", rows);
    for (auto &r : rows)
        t.vendor.push_back(uint32_t(std::stoul(r[0])));
    return !t.render.empty();
}

// GL names worth sending: targets, formats, types, parameter names, modes.
const uint32_t kEnums[] = {
    0x0DE0, 0x0DE1, 0x806F, 0x8513, 0x8515, 0x84F5, 0x8C1A, 0x8064, 0x8070, 0x1900, 0x1901,
    0x1902, 0x1903, 0x1906, 0x1907, 0x1908, 0x1909, 0x190A, 0x80E0, 0x80E1, 0x8D94, 0x1400,
    0x1401, 0x1402, 0x1403, 0x1404, 0x1405, 0x1406, 0x140A, 0x140B, 0x1407, 0x1408, 0x1409,
    0x1A00, 0x8033, 0x8034, 0x8035, 0x8367, 0x8368, 0x84FA, 0x1B00, 0x1B01, 0x1B02, 0x1C00,
    0x1C01, 0x1C02, 0x1300, 0x1301, 0x0D90, 0x0D97, 0x0D98, 0x0DB0, 0x0DB7, 0x0DB8, 0x2300,
    0x2200, 0x2201, 0x8571, 0x8572, 0x8573, 0x0D1C, 0x8580, 0x8598, 0x8862, 0x8861, 0x8A48,
    0x1004, 0x2801, 0x8E46, 0x0B66, 0x0B65, 0x855A, 0x1200, 0x1203, 0x1204, 0x1205, 0x4000,
    0x4007, 0x0B53, 0x1601, 0x1603, 0x0C70, 0x0C79, 0x9127, 0x912A, 0x912B, 0x912E, 0x0CF2,
    0x0CF3, 0x0CF5, 0x0D02, 0x0D05, 0x806B, 0x806C, 0x83F0, 0x83F1, 0x83F3, 0x8D40, 0x8D41,
    0x8CE0, 0x8D00, 0x8620, 0x8875, 0x88B0, 0x8627, 0x0BA2, 0x0B21, 0x86A3, 0x0C10, 0x0BA3};
const uint32_t kExtremes[] = {0,          1,          2,          3,          4,
                              8,          16,         0xFFFFFFFF, 0x7FFFFFFF, 0x80000000,
                              0xFFFF,     0x10000,    0x40000000, 0x3FFFFFFF, 1000,
                              0x7FFFFFF0, 0xFFFFFFF0, 100000,     20000,      65535};
const uint32_t kPixelStoreNames[] = {0x0CF0, 0x0CF1, 0x0CF2, 0x0CF3, 0x0CF4, 0x0CF5, 0x806D,
                                     0x806E, 0x0D00, 0x0D01, 0x0D02, 0x0D03, 0x0D04, 0x0D05,
                                     0x806B, 0x806C, 0x9127, 0x9128, 0x9129, 0x912A, 0x912B,
                                     0x912C, 0x912D, 0x912E, 0x8B9D, 0x1234};
const uint32_t kCompressedFormats[] = {0x83F0, 0x83F1, 0x83F2, 0x83F3, 0x8D64, 0x1908};
const uint32_t kTexTargets[] = {0x0DE0, 0x0DE1, 0x806F, 0x8513, 0x8515, 0x84F5, 0x8C1A};
const float kFloats[] = {0.0f, 1.0f, 0.5f, -1.0f, 2.0f, 1e30f, -1e30f, 1e-30f, 3.0e38f};

// Values per parameter name of the parameter-array commands.
const std::pair<uint32_t, int> kPnames[] = {
    {0x0B66, 4}, {0x0B62, 1}, {0x0B65, 1}, {0x855A, 1}, {0x1200, 4}, {0x1203, 4},
    {0x1204, 3}, {0x1205, 1}, {0x0B53, 4}, {0x0B51, 1}, {0x1601, 1}, {0x1603, 3},
    {0x1602, 4}, {0x1004, 4}, {0x2801, 1}, {0x8E46, 4}, {0x8A48, 1}, {0x2201, 4},
    {0x2200, 1}, {0x8571, 1}, {0x8573, 1}, {0x8862, 1}, {0x2501, 4}, {0x2500, 1},
    {0x80D6, 4}, {0x8153, 4}, {0x8129, 3}, {0x8126, 1}, {0x1234, 1}, {0x0000, 0}};

// (format, type, bytes per pixel; 0 for a bitmap)
struct PixelType {
    uint32_t format, type, bpp;
};
const PixelType kPixelTypes[] = {{0x1908, 0x1401, 4},  {0x1907, 0x1401, 3}, {0x1909, 0x1401, 1},
                                 {0x1908, 0x1406, 16}, {0x1900, 0x1A00, 0}, {0x1901, 0x1A00, 0},
                                 {0x1902, 0x1406, 4},  {0x1901, 0x1401, 1}, {0x1908, 0x8033, 2},
                                 {0x80E1, 0x8367, 4},  {0x1900, 0x1401, 1}, {0x1903, 0x1402, 2}};

// Image commands: pixel-store block words, and the word offsets (after the
// block) of width, height, depth, format and type (-1: absent or constant).
struct ImageLayout {
    const char *name;
    int block, w, h, d, format, type;
};
const ImageLayout kImages[] = {
    {"Bitmap", 5, 0, 1, -1, -1, -1},
    {"PolygonStipple", 5, -1, -1, -1, -1, -1},
    {"DrawPixels", 5, 0, 1, -1, 2, 3},
    {"TexImage1D", 5, 3, -1, -1, 6, 7},
    {"TexImage2D", 5, 3, 4, -1, 6, 7},
    {"TexSubImage1D", 5, 4, -1, -1, 6, 7},
    {"TexSubImage2D", 5, 4, 5, -1, 6, 7},
    {"ColorTable", 5, 2, -1, -1, 3, 4},
    {"ColorSubTable", 5, 2, -1, -1, 3, 4},
    {"ConvolutionFilter1D", 5, 2, -1, -1, 4, 5},
    {"ConvolutionFilter2D", 5, 2, 3, -1, 4, 5},
    {"TexImage3D", 9, 3, 4, 5, 8, 9},
    {"TexSubImage3D", 9, 6, 7, 8, 10, 11},
};

class Fuzzer {
  public:
    Fuzzer(const GlOptions &o, const Tables &t) : o_(o), t_(t), rng_(o.seed) {}
    int Run();

  private:
    uint32_t R(uint32_t n) { return n ? uint32_t(rng_() % n) : 0; }
    bool P(int percent) { return R(100) < uint32_t(percent); }
    uint32_t Word()
    {
        switch (R(10)) {
        case 0:
        case 1:
        case 2:
            return R(17);
        case 3:
        case 4:
        case 5:
            return kEnums[R(std::size(kEnums))];
        case 6:
        case 7:
            return kExtremes[R(std::size(kExtremes))];
        case 8:
            return std::bit_cast<uint32_t>(kFloats[R(std::size(kFloats))]);
        default:
            return uint32_t(rng_());
        }
    }
    uint32_t Small() { return P(90) ? R(9) : Word(); }

    // Wire building in the connection's order.
    void Put32(std::vector<uint8_t> &b, uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            b.push_back(msb_ ? uint8_t(v >> (24 - 8 * i)) : uint8_t(v >> (8 * i)));
    }
    void Put16(std::vector<uint8_t> &b, uint32_t v)
    {
        b.push_back(msb_ ? uint8_t(v >> 8) : uint8_t(v));
        b.push_back(msb_ ? uint8_t(v) : uint8_t(v >> 8));
    }

    // One rendering command's parameters (after its header).
    std::vector<uint8_t> Command(const RenderEntry &e);
    // Sends minor with body (after the 4-byte header); its sequence number.
    uint16_t Send(uint8_t minor, const std::vector<uint8_t> &body, int lengthDelta = 0);
    uint16_t SendCore(uint8_t major, uint8_t data, const std::vector<uint8_t> &body);
    void Render();
    void RenderLarge();
    void SingleCommand();
    void VendorCommand();
    void Lifecycle();
    bool Setup();
    // A round trip: false (with a finding) on a hang or a slow answer.
    bool Sync(const char *what);
    bool ServerFinding();
    void Finding(const std::string &what);
    long RssKb() const;

    const GlOptions &o_;
    const Tables &t_;
    std::mt19937_64 rng_;
    TarnServer server_;
    std::unique_ptr<XWire> wire_ = std::make_unique<XWire>();
    bool msb_ = false;
    uint8_t op_ = 0;
    uint32_t screen_ = 0, screens_ = 1, visual_ = 0, fbconfig_ = 0, offconfig_ = 0;
    uint32_t ctx_ = 0, tag_ = 0, window_ = 0, glxWindow_ = 0, pbuffer_ = 0;
    uint64_t sent_ = 0, sessions_ = 0;
    bool found_ = false;
    std::vector<std::string> history_;
    long rssBase_ = -1;
    double cpuMark_ = 0;
    size_t stderrBase_ = 0;
    // Progress of the sending thread, for the watchdog that ends a server
    // which stops reading while a request is being written.
    std::atomic<int64_t> progressMs_{0};
    std::atomic<bool> stuck_{false}, done_{false};
    void Progress()
    {
        progressMs_ =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                .count();
    }
};

std::string Hex(uint8_t major, uint8_t minor, const std::vector<uint8_t> &b)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    char head[16];
    snprintf(head, sizeof head, "%u %u ", major, minor);
    s = head;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

uint16_t Fuzzer::SendCore(uint8_t major, uint8_t data, const std::vector<uint8_t> &body)
{
    Progress();
    sent_++;
    if (history_.size() > 6000)
        history_.erase(history_.begin(), history_.begin() + 1000);
    history_.push_back(Hex(major, data, body));
    return wire_->request(major, data).bytes(body.data(), body.size()).send();
}

uint16_t Fuzzer::Send(uint8_t minor, const std::vector<uint8_t> &body, int lengthDelta)
{
    Progress();
    sent_++;
    if (history_.size() > 6000)
        history_.erase(history_.begin(), history_.begin() + 1000);
    history_.push_back(Hex(op_, minor, body));
    auto r = wire_->request(op_, minor).bytes(body.data(), body.size());
    if (lengthDelta)
        r.lengthWords(uint16_t((4 + body.size() + 3) / 4 + lengthDelta));
    return r.send();
}

std::vector<uint8_t> Fuzzer::Command(const RenderEntry &e)
{
    std::vector<uint32_t> words((e.fixed - 4) / 4);
    for (auto &v : words)
        v = Word();
    std::vector<uint8_t> tail;
    const std::string &fn = e.sizeFn;
    auto name = [&](const char *n) { return fn == std::string("__glX") + n + "ReqSize"; };
    auto bytesTail = [&](int64_t n) {
        n = std::clamp<int64_t>(n, 0, 60000);
        for (int64_t i = 0; i < n; i++)
            tail.push_back(uint8_t(rng_()));
    };
    bool right = P(85);
    if (fn == "-") {
        // Fixed commands: their words as drawn.
    } else if (fn.find("Fog") != std::string::npos || fn.find("Light") != std::string::npos ||
               fn.find("Material") != std::string::npos ||
               fn.find("Parameter") != std::string::npos ||
               fn.find("TexEnv") != std::string::npos || fn.find("TexGen") != std::string::npos) {
        auto [pname, count] = kPnames[R(std::size(kPnames))];
        if (!words.empty())
            words.back() = pname;
        int n = right ? count : int(R(6));
        bytesTail(int64_t(n) * (name("TexGendv") ? 8 : 4));
    } else if (name("CallLists")) {
        static const std::pair<uint32_t, int> types[] = {
            {0x1400, 1}, {0x1401, 1}, {0x1402, 2}, {0x1403, 2}, {0x1404, 4}, {0x1405, 4},
            {0x1406, 4}, {0x1407, 2}, {0x1408, 3}, {0x1409, 4}, {0x1234, 0}};
        auto [type, size] = types[R(std::size(types))];
        words[0] = P(80) ? R(64) : Word();
        words[1] = type;
        bytesTail(int64_t(right ? words[0] : R(64)) * size);
        for (size_t i = 0; i + 4 <= tail.size() && P(50); i += 4)
            tail[i] = uint8_t(R(8));
    } else if (fn.find("PixelMap") != std::string::npos) {
        words[0] = 0x0C70 + R(10);
        words[1] = P(80) ? R(64) : Word();
        bytesTail(int64_t(words[1]) * (name("PixelMapusv") ? 2 : 4));
    } else if (name("DrawBuffers") || name("DeleteFramebuffers") || name("DeleteRenderbuffers") ||
               name("PrioritizeTextures")) {
        words[0] = P(80) ? R(20) : Word();
        bytesTail(int64_t(words[0]) * (name("PrioritizeTextures") ? 8 : 4));
    } else if (fn.find("VertexAttribs") != std::string::npos) {
        int comps = fn[18] - '0';
        int width = fn.find("ubv") != std::string::npos  ? 1
                    : fn.find("dv") != std::string::npos ? 8
                    : fn.find("sv") != std::string::npos ? 2
                                                         : 4;
        words[0] = P(70) ? R(20) : Word();
        words[1] = P(80) ? R(20) : Word();
        bytesTail(int64_t(words[1]) * comps * width);
    } else if (name("ProgramStringARB")) {
        words[0] = P(50) ? 0x8620 : Word();
        words[1] = 0x8875;
        words[2] = P(80) ? R(200) : Word();
        const char *prog = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
        for (size_t i = 0; i < words[2] && i < 60000; i++)
            tail.push_back(i < strlen(prog) ? uint8_t(prog[i]) : uint8_t(rng_()));
    } else if (fn.find("Compressed") != std::string::npos) {
        words[0] = P(80) ? 0x0DE1 : Word();
        words[2] = P(70) ? kCompressedFormats[R(std::size(kCompressedFormats))] : Word();
        words.back() = P(80) ? 8 * R(130) : Word();
        bytesTail(words.back());
    } else if (fn.find("Map") != std::string::npos) {
        static const int k1[] = {4, 1, 3, 1, 2, 3, 4, 3, 4};
        bool two = fn.find("Map2") != std::string::npos;
        bool dbl = name("Map1d") || name("Map2d");
        uint32_t target = (two ? 0x0DB0 : 0x0D90) + R(9);
        int k = k1[target & 0xF];
        uint32_t uo = P(85) ? 1 + R(8) : Word(), vo = P(85) ? 1 + R(8) : Word();
        int64_t points =
            std::min<int64_t>(uo, 1 << 16) * (two ? std::min<int64_t>(vo, 1 << 16) : 1) * k;
        if (dbl) {
            words[two ? 8 : 4] = target;
            words[two ? 9 : 5] = uo;
            if (two)
                words[10] = vo;
        } else {
            words[0] = target;
            words[3] = uo;
            if (two)
                words[6] = vo;
        }
        bytesTail(points * (dbl ? 8 : 4));
    } else if (name("DrawArrays")) {
        uint32_t vertices = P(85) ? R(30) : Word(), comps = 1 + R(3);
        words = {vertices, comps, R(10)};
        static const uint32_t kinds[] = {0x8074, 0x8076, 0x8078, 0x8075,
                                         0x8077, 0x8079, 0x8457, 0x845E};
        int64_t vsize = 0;
        for (uint32_t c = 0; c < comps; c++) {
            uint32_t kind = kinds[R(std::size(kinds))];
            uint32_t type = P(70) ? 0x1406 : 0x1400 + R(11);
            uint32_t n = kind == 0x8075 || kind == 0x845E                     ? 3
                         : kind == 0x8077 || kind == 0x8457 || kind == 0x8079 ? 1
                                                                              : 2 + R(3);
            if (!right)
                n = Word();
            words.push_back(type);
            words.push_back(n);
            words.push_back(kind);
            int ts = type == 0x140A ? 8 : type >= 0x1404 ? 4 : type >= 0x1402 ? 2 : 1;
            vsize += (std::min<int64_t>(n, 1 << 16) * ts + 3) & ~int64_t(3);
        }
        bytesTail(std::min<int64_t>(vsize * std::min<int64_t>(vertices, 1 << 16), 60000));
    } else {
        // An image: the pixel-store block mostly plain, small sizes.
        const ImageLayout *img = nullptr;
        for (const ImageLayout &l : kImages)
            if (name(l.name))
                img = &l;
        if (!img || words.size() < size_t(img->block)) {
            bytesTail(R(4) * 16);
        } else {
            PixelType pt = kPixelTypes[R(std::size(kPixelTypes))];
            uint32_t align = 1u << R(4);
            for (int i = 0; i < img->block; i++)
                words[i] = P(90) ? 0 : Word();
            words[0] &= 0x0101;
            words[img->block - 1] = P(95) ? align : Word();
            uint32_t w = P(90) ? 1 + R(16) : Word(), h = P(90) ? 1 + R(16) : Word(),
                     d = P(90) ? 1 + R(4) : Word();
            auto at = [&](int off) -> uint32_t & { return words[img->block + off]; };
            if (img->w >= 0)
                at(img->w) = w;
            else
                w = 32;
            if (img->h >= 0)
                at(img->h) = h;
            else
                h = img->w >= 0 ? 1 : 32;
            if (img->d >= 0)
                at(img->d) = d;
            else
                d = 1;
            if (img->format >= 0) {
                at(img->format) = pt.format;
                at(img->type) = pt.type;
                if (img->d >= 0 || strstr(img->name, "Tex"))
                    at(0) = P(80) ? (img->d >= 0 ? 0x806F : img->h >= 0 ? 0x0DE1 : 0x0DE0) : Word();
            } else {
                pt = {0x1900, 0x1A00, 0};
            }
            if (img->d >= 0 && strcmp(img->name, "TexImage3D") == 0)
                at(10) = P(90) ? 0 : 1;
            // Sizes past what a request carries need no exact count.
            const int64_t cw = std::min<int64_t>(w, 1 << 16), ch = std::min<int64_t>(h, 1 << 16),
                          cd = std::min<int64_t>(d, 1 << 16);
            int64_t row = pt.bpp ? cw * pt.bpp : (cw + 7) / 8;
            row = (row + align - 1) / align * align;
            int64_t size = std::min<int64_t>(row * ch, 1 << 20) * cd;
            bytesTail(right ? size : R(3) ? size - 1 - R(8) : size + R(64));
        }
    }
    std::vector<uint8_t> b;
    for (uint32_t v : words)
        Put32(b, v);
    b.insert(b.end(), tail.begin(), tail.end());
    while (b.size() % 4)
        b.push_back(0);
    return b;
}

void Fuzzer::Render()
{
    std::vector<uint8_t> body;
    Put32(body, P(95) ? tag_ : Word());
    int n = 1 + R(20);
    for (int i = 0; i < n && body.size() < 200000; i++) {
        // Pixel-store settings first, now and then, through the single form.
        const RenderEntry &e = t_.render[R(t_.render.size())];
        std::vector<uint8_t> cmd = Command(e);
        int len = int(cmd.size()) + 4;
        if (P(3))
            len += int(R(3)) * 4 - 4;
        Put16(body, uint32_t(len));
        Put16(body, P(98) ? e.opcode : R(8192));
        body.insert(body.end(), cmd.begin(), cmd.end());
    }
    if (body.size() + 4 > 0xFFFF * 4)
        return;
    Send(1, body);
}

void Fuzzer::RenderLarge()
{
    const RenderEntry &e = t_.render[R(t_.render.size())];
    std::vector<uint8_t> cmd = Command(e);
    if (P(50) && cmd.size() < 20000) {
        // Grow a counted command past one request: CallLists of many lists.
        std::vector<uint8_t> big;
        uint32_t n = 20000 + R(60000);
        Put32(big, n);
        Put32(big, 0x1401);
        for (uint32_t i = 0; i < n; i++)
            big.push_back(uint8_t(R(4)));
        while (big.size() % 4)
            big.push_back(0);
        cmd = big;
        std::vector<uint8_t> whole;
        Put32(whole, uint32_t(cmd.size() + 8));
        Put32(whole, 2);
        whole.insert(whole.end(), cmd.begin(), cmd.end());
        cmd = whole;
    } else {
        std::vector<uint8_t> whole;
        Put32(whole, uint32_t(cmd.size() + 8 + (P(5) ? 4 * R(4) : 0)));
        Put32(whole, e.opcode);
        whole.insert(whole.end(), cmd.begin(), cmd.end());
        cmd = whole;
    }
    size_t piece = 4 * (1 + R(P(50) ? 64 : 16000));
    uint32_t pieces = uint32_t((cmd.size() + piece - 1) / piece);
    std::vector<uint32_t> order(pieces);
    for (uint32_t i = 0; i < pieces; i++)
        order[i] = i;
    int mode = R(10);  // 0: shuffled, 1: wrong totals, else in order
    if (mode == 0)
        std::shuffle(order.begin(), order.end(), rng_);
    for (uint32_t k = 0; k < pieces; k++) {
        uint32_t i = order[k];
        size_t off = i * piece, len = std::min(piece, cmd.size() - off);
        std::vector<uint8_t> body;
        Put32(body, P(98) ? tag_ : Word());
        Put16(body, i + 1);
        Put16(body, mode == 1 && P(30) ? pieces + R(3) - 1 : pieces);
        Put32(body, mode == 1 && P(20) ? Word() : uint32_t(len));
        body.insert(body.end(), cmd.begin() + off, cmd.begin() + off + len);
        while (body.size() % 4)
            body.push_back(0);
        Send(2, body);
        // Each wrong piece gets an error: read them now and then, since the
        // server stops reading a client that does not read its answers.
        if (k % 32 == 31 && !Sync("a RenderLarge series"))
            return;
        if (P(1))
            break;  // a series left open
    }
}

void Fuzzer::SingleCommand()
{
    std::vector<uint8_t> body;
    Put32(body, P(95) ? tag_ : Word());
    uint32_t op = t_.single[R(t_.single.size())];
    if (op == 101 && o_.noLists)
        op = 102;  // display lists left out: EndList alone compiles nothing
    std::vector<uint32_t> words;
    switch (op) {
    case 109:
    case 110:  // PixelStore
        words = {kPixelStoreNames[R(std::size(kPixelStoreNames))], P(80) ? R(9) * 1000 : Word()};
        break;
    case 111:  // ReadPixels
    {
        PixelType pt = kPixelTypes[R(std::size(kPixelTypes))];
        words = {R(8),      R(8),    P(90) ? R(40) : Word(), P(90) ? R(40) : Word(),
                 pt.format, pt.type, R(2) | R(2) << 8};
        break;
    }
    case 135:  // GetTexImage
    {
        PixelType pt = kPixelTypes[R(std::size(kPixelTypes))];
        words = {kTexTargets[R(std::size(kTexTargets))], Small(), pt.format, pt.type, R(2)};
        break;
    }
    case 101:  // NewList
        words = {P(80) ? 1 + R(40) : Word(), 0x1300 + R(2)};
        break;
    case 103:  // DeleteLists
    case 104:  // GenLists
        words = {P(70) ? R(64) : Word(), P(70) ? R(64) : Word()};
        if (op == 104)
            words.pop_back();
        break;
    default: {
        int n = int(R(P(80) ? 5 : 10));
        for (int i = 0; i < n; i++)
            words.push_back(P(50) ? Small() : Word());
    }
    }
    if (P(10) && !words.empty())
        words.pop_back();  // a word short
    for (uint32_t v : words)
        Put32(body, v);
    Send(uint8_t(op), body);
}

void Fuzzer::VendorCommand()
{
    std::vector<uint8_t> body;
    uint32_t code = P(85) ? t_.vendor[R(t_.vendor.size())] : Word();
    Put32(body, code);
    Put32(body, P(95) ? tag_ : Word());
    int n = int(R(8));
    for (int i = 0; i < n; i++)
        Put32(body, P(50) ? Small() : Word());
    Send(P(50) ? 16 : 17, body);
}

void Fuzzer::Lifecycle()
{
    std::vector<uint8_t> b;
    switch (R(6)) {
    case 0:  // the X window under the GLX window
        Put32(b, window_);
        SendCore(4, 0, b);
        break;
    case 1:  // the GLX window
        Put32(b, glxWindow_);
        Send(32, b);
        break;
    case 2:
        Put32(b, ctx_);
        Send(4, b);
        break;
    case 3:  // MakeCurrent None
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, tag_);
        Send(5, b);
        break;
    case 4:
        Put32(b, pbuffer_);
        Send(28, b);
        break;
    default: {  // current again on the pbuffer
        Put32(b, tag_);
        Put32(b, pbuffer_);
        Put32(b, pbuffer_);
        Put32(b, ctx_);
        auto p = wire_->answer(Send(26, b), o_.hangMs);
        if (p && p->isReply())
            tag_ = p->u32(8);
    }
    }
}

bool Fuzzer::Setup()
{
    history_.push_back("# a new connection");
    wire_ = std::make_unique<XWire>();
    if (!wire_->open(server_.display(), o_.order))
        return false;
    msb_ = o_.order == 'B';
    {
        const std::string glx = "GLX";
        auto q = wire_->answer(wire_->request(98).u16(uint16_t(glx.size())).u16(0).text(glx).send(),
                               o_.hangMs);
        if (!q || !q->isReply() || !q->u8(8))
            return false;
        op_ = q->u8(9);
    }
    screen_ = R(screens_);
    // The screen's root and root visual from the set-up block.
    XPacket s = wire_->setupAsPacket();
    size_t off = 32 + ((s.u16(16) + 3) & ~size_t(3)) + 8 * size_t(s.u8(21));
    uint32_t root = 0;
    for (uint32_t i = 0; i <= screen_; i++) {
        root = s.u32(off);
        visual_ = s.u32(off + 32);
        size_t depths = s.u8(off + 39);
        off += 40;
        for (size_t d = 0; d < depths; d++) {
            size_t nv = s.u16(off + 2);
            off += 8 + 24 * nv;
        }
    }
    std::vector<uint8_t> b;
    Put32(b, screen_);
    auto p = wire_->answer(Send(21, b), o_.hangMs);
    if (!p || !p->isReply())
        return false;
    uint32_t n = p->u32(8), attribs = p->u32(12);
    fbconfig_ = offconfig_ = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t id = 0, vis = 0, type = 0;
        for (uint32_t a = 0; a < attribs; a++) {
            size_t o = 32 + 8 * (size_t(i) * attribs + a);
            uint32_t key = p->u32(o), value = p->u32(o + 4);
            if (key == 0x8013)
                id = value;
            else if (key == 0x800B)
                vis = value;
            else if (key == 0x8010)
                type = value;
        }
        if (vis == visual_ && (type & 5) == 5 && !fbconfig_)
            fbconfig_ = id;
        if ((type & 4) && (!offconfig_ || P(10)))
            offconfig_ = id;
    }
    if (!fbconfig_)
        return false;
    ctx_ = wire_->newId();
    b.clear();
    const bool byVisual = P(40);
    if (byVisual) {  // CreateContext by visual
        Put32(b, ctx_);
        Put32(b, visual_);
        Put32(b, screen_);
        Put32(b, 0);
        Put32(b, 0);
        Send(3, b);
    } else {  // CreateNewContext by configuration
        Put32(b, ctx_);
        Put32(b, fbconfig_);
        Put32(b, screen_);
        Put32(b, 0x8014);
        Put32(b, 0);
        Put32(b, 0);
        Send(24, b);
    }
    window_ = wire_->newId();
    b.clear();
    Put32(b, window_);
    Put32(b, root);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, uint32_t(1 + R(200)));
    Put16(b, uint32_t(1 + R(200)));
    Put16(b, 0);
    Put16(b, 1);
    Put32(b, 0);
    Put32(b, 0);
    SendCore(1, 0, b);
    // A GLX window of the configuration (MakeCurrent on the X window makes
    // its own for a context made by visual).
    glxWindow_ = wire_->newId();
    b.clear();
    Put32(b, screen_);
    Put32(b, fbconfig_);
    Put32(b, window_);
    Put32(b, glxWindow_);
    Put32(b, 0);
    if (!byVisual)
        Send(31, b);
    pbuffer_ = wire_->newId();
    b.clear();
    Put32(b, screen_);
    Put32(b, fbconfig_);
    Put32(b, pbuffer_);
    Put32(b, 2);
    Put32(b, 0x8041);
    Put32(b, P(95) ? 1 + R(64) : Word());
    Put32(b, 0x8040);
    Put32(b, P(95) ? 1 + R(64) : Word());
    Send(27, b);
    b.clear();
    if (byVisual) {  // MakeCurrent on the X window
        Put32(b, window_);
        Put32(b, ctx_);
        Put32(b, 0);
        p = wire_->answer(Send(5, b), o_.hangMs);
    } else {
        uint32_t draw = P(70) ? glxWindow_ : pbuffer_;
        Put32(b, 0);  // old tag, drawable, read drawable, context
        Put32(b, draw);
        Put32(b, draw);
        Put32(b, ctx_);
        p = wire_->answer(Send(26, b), o_.hangMs);
    }
    tag_ = p && p->isReply() ? p->u32(8) : ctx_;
    if (getenv("TARN_FUZZ_GL_DEBUG"))
        fprintf(stderr, "tarn-fuzz --gl: connection %llu (%s): %s (error %d)\n",
                (unsigned long long)sessions_, byVisual ? "visual" : "config",
                p && p->isReply() ? "current" : "not current",
                p && p->isError() ? p->errorCode() : -1);
    return true;
}

long Fuzzer::RssKb() const
{
    std::ifstream f("/proc/" + std::to_string(server_.pid()) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void Fuzzer::Finding(const std::string &what)
{
    found_ = true;
    fprintf(stderr, "tarn-fuzz --gl: finding after %llu requests: %s\n", (unsigned long long)sent_,
            what.c_str());
    mkdir(o_.out.c_str(), 0755);
    std::string path = o_.out + "/gl-finding-" + std::to_string(o_.seed) + ".txt";
    std::ofstream f(path);
    f << "# " << what << "\n# order " << o_.order << "\n";
    for (const std::string &h : history_)
        f << h << "\n";
    std::string err = server_.stderrText();
    if (err.size() > 20000)
        err = err.substr(err.size() - 20000);
    f << "# server stderr (tail):\n" << err << "\n";
    fprintf(stderr, "%s\n", err.c_str());
}

// CPU seconds the server has used.
double ServerCpu(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = s.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream in(s.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && in >> field; i++)
        if (i == 14 || i == 15)
            ticks += atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

bool Fuzzer::Sync(const char *what)
{
    Progress();
    auto start = Clock::now();
    auto p = wire_->answer(wire_->syncRequest(), o_.hangMs);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!p) {
        if (!server_.running())
            Finding(std::string("server ended during ") + what);
        else if (!wire_->broken()) {
            std::string cmd = "mkdir -p " + o_.out + "; gdb -p " + std::to_string(server_.pid()) +
                              " -batch -ex 'thread apply all bt' > " + o_.out + "/gl-stuck-" +
                              std::to_string(o_.seed) + ".txt 2>&1";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "tarn-fuzz --gl: no stack of the stuck server\n");
            Finding(std::string("no answer within the hang bound after ") + what);
        }
        return false;
    }
    // The server's own time for the requests since the last round trip: on
    // a loaded machine the wall clock says little.
    double cpu = ServerCpu(server_.pid());
    if (cpu - cpuMark_ > o_.costSeconds) {
        Finding(std::string("the server spent ") + std::to_string(int((cpu - cpuMark_) * 1000)) +
                " ms of processor time (round trip " + std::to_string(int(ms)) + " ms) on " + what);
        return false;
    }
    cpuMark_ = cpu;
    return true;
}

bool Fuzzer::ServerFinding()
{
    if (!server_.running()) {
        auto st = server_.wait(std::chrono::milliseconds(100));
        Finding(st ? "the server ended (" + std::string(st->exited ? "exit " : "signal ") +
                         std::to_string(st->exited ? st->code : st->signal) + ")"
                   : std::string("the server ended"));
        return true;
    }
    std::string err = server_.stderrText();
    if (err.find("Sanitizer") != std::string::npos ||
        err.find("runtime error") != std::string::npos) {
        Finding("a sanitizer report");
        return true;
    }
    if (err.size() > stderrBase_ + 10 * 1024 * 1024) {
        Finding("standard error grew by more than 10 MB");
        return true;
    }
    long rss = RssKb();
    if (rssBase_ > 0 && rss > rssBase_ + 256 * 1024) {
        Finding("resident memory grew by " + std::to_string((rss - rssBase_) / 1024) + " MB");
        return true;
    }
    return false;
}

int Fuzzer::Run()
{
    std::vector<std::string> args = o_.serverArgs;
    if (args.empty())
        args = {"-screen", "0", "320x240x24"};
    for (const std::string &a : args)
        if (a == "-screen")
            screens_++;
    screens_ = std::max(1u, screens_ - 1);
    if (!server_.startWithDisplayfd(args)) {
        fprintf(stderr, "tarn-fuzz --gl: the server did not start\n");
        return 2;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(int64_t(o_.seconds * 1000));
    stderrBase_ = server_.stderrText().size();
    Progress();
    std::thread watchdog([this] {
        while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              Clock::now().time_since_epoch())
                              .count();
            if (now - progressMs_ > int64_t(o_.hangMs) + 10000) {
                stuck_ = true;
                // Where the server is, for the finding.
                mkdir(o_.out.c_str(), 0755);
                std::string cmd = "gdb -p " + std::to_string(server_.pid()) +
                                  " -batch -ex 'thread apply all bt' > " + o_.out + "/gl-stuck-" +
                                  std::to_string(o_.seed) + ".txt 2>&1";
                cmd += "; gdb -p " + std::to_string(getpid()) +
                       " -batch -ex 'thread apply all bt' >> " + o_.out + "/gl-stuck-" +
                       std::to_string(o_.seed) + ".txt 2>&1";
                if (system(cmd.c_str()) != 0)
                    fprintf(stderr, "tarn-fuzz --gl: no stack of the stuck server\n");
                server_.signal(SIGKILL);
                return;
            }
        }
    });
    while (!found_ && !stuck_ && sent_ < o_.requests && Clock::now() < deadline) {
        sessions_++;
        if (!Setup()) {
            if (ServerFinding())
                break;
            if (sessions_ == 1) {
                fprintf(stderr, "tarn-fuzz --gl: no GLX context could be made\n");
                return 2;
            }
            wire_->close();
            continue;
        }
        cpuMark_ = ServerCpu(server_.pid());
        if (rssBase_ < 0) {
            Sync("set-up");
            rssBase_ = RssKb();
        }
        int actions = 20 + int(R(200));
        bool exitEarly = P(10);
        for (int a = 0; a < actions && !found_; a++) {
            uint32_t k = R(100);
            if (k < 45)
                Render();
            else if (k < 55)
                RenderLarge();
            else if (k < 80)
                SingleCommand();
            else if (k < 92)
                VendorCommand();
            else if (k < 96) {
                if (!getenv("TARN_FUZZ_GL_NO_LIFECYCLE"))
                    Lifecycle();
            } else if (exitEarly)
                break;  // the client leaves without waiting
            if (a % 10 == 9 && !Sync("a batch of GL requests"))
                break;
            if (wire_->broken())
                break;
        }
        if (!found_ && !exitEarly && !wire_->broken())
            Sync("the connection's last requests");
        wire_->close();
        if (!found_ && ServerFinding())
            break;
        if (sessions_ % 50 == 0)
            fprintf(stderr, "tarn-fuzz --gl: %llu requests, %llu connections\n",
                    (unsigned long long)sent_, (unsigned long long)sessions_);
    }
    done_ = true;
    watchdog.join();
    if (stuck_ && !found_)
        Finding("the server stopped reading a request being written");
    // A fresh client still gets an answer.
    if (!found_) {
        XWire probe;
        if (!probe.open(server_.display(), o_.order) ||
            !probe.answer(probe.syncRequest(), o_.hangMs))
            Finding("a fresh client got no answer at the end");
    }
    fprintf(stderr,
            "tarn-fuzz --gl: seed %llu, order %c, %u screen(s): %llu requests, %llu "
            "connections, %s\n",
            (unsigned long long)o_.seed, o_.order, screens_, (unsigned long long)sent_,
            (unsigned long long)sessions_, found_ ? "a finding" : "no finding");
    server_.stop();
    return found_ ? 1 : 0;
}

// Replaying a finding file: its requests, connection by connection, against a
// fresh server; reducing it to the requests and rendering commands that still
// give the same kind of finding.
struct WireRequest {
    uint8_t major, minor;
    std::vector<uint8_t> body;
};
using Connection = std::vector<WireRequest>;

struct Recording {
    char order = 'l';
    std::string what, kind;  // the finding's first line; the report kind
    std::vector<Connection> conns;
};

int HexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The kind of report a server's standard error names ("heap-buffer-overflow",
// "SEGV", "CHECK failed" ...), or empty.
std::string ReportKind(const std::string &err)
{
    static const char *marks[] = {"AddressSanitizer: ", "UndefinedBehaviorSanitizer: "};
    for (const char *m : marks) {
        size_t at = err.find(m);
        if (at == std::string::npos)
            continue;
        at += strlen(m);
        size_t end = err.find_first_of(" \n", at);
        return err.substr(at, end - at);
    }
    if (err.find("runtime error") != std::string::npos)
        return "runtime error";
    return "";
}

bool ReadRecording(const std::string &path, Recording &r)
{
    std::ifstream f(path);
    if (!f)
        return false;
    std::string line, err;
    bool inErr = false;
    r.conns.emplace_back();
    while (std::getline(f, line)) {
        if (inErr) {
            err += line + "\n";
            continue;
        }
        if (line.rfind("# order ", 0) == 0 && line.size() > 8) {
            r.order = line[8];
        } else if (line == "# a new connection") {
            if (!r.conns.back().empty())
                r.conns.emplace_back();
        } else if (line.rfind("# server stderr", 0) == 0) {
            inErr = true;
        } else if (line.rfind("# ", 0) == 0) {
            if (r.what.empty())
                r.what = line.substr(2);
        } else if (!line.empty()) {
            std::istringstream s(line);
            unsigned major = 0, minor = 0;
            std::string hex;
            if (!(s >> major >> minor))
                continue;
            s >> hex;
            WireRequest q{uint8_t(major), uint8_t(minor), {}};
            for (size_t i = 0; i + 1 < hex.size(); i += 2) {
                int a = HexDigit(hex[i]), b = HexDigit(hex[i + 1]);
                if (a < 0 || b < 0)
                    break;
                q.body.push_back(uint8_t(a << 4 | b));
            }
            r.conns.back().push_back(std::move(q));
        }
    }
    if (r.conns.back().empty())
        r.conns.pop_back();
    r.kind = ReportKind(err);
    return !r.conns.empty();
}

void WriteRecording(const std::string &path, const Recording &r, const std::string &err)
{
    std::ofstream f(path);
    f << "# " << r.what << "\n# order " << r.order << "\n";
    for (const Connection &c : r.conns) {
        f << "# a new connection\n";
        for (const WireRequest &q : c)
            f << Hex(q.major, q.minor, q.body) << "\n";
    }
    f << "# server stderr (tail):\n" << err << "\n";
}

class Replayer {
  public:
    Replayer(const GlOptions &o, const Tables &t) : o_(o), t_(t) {}

    // Runs r against a fresh server; the server's standard error when it
    // ended or reported (found), else what it wrote.
    bool Trial(const Recording &r, std::string &err, size_t *lastConn = nullptr)
    {
        TarnServer server;
        std::vector<std::string> args = o_.serverArgs;
        if (args.empty())
            args = {"-screen", "0", "320x240x24"};
        trials_++;
        if (!server.startWithDisplayfd(args)) {
            err = "the server did not start";
            return false;
        }
        // The recording's GLX opcode: the most common extension opcode.
        int counts[256] = {};
        for (const Connection &c : r.conns)
            for (const WireRequest &q : c)
                counts[q.major]++;
        int recorded = int(std::max_element(counts + 128, counts + 256) - counts);
        bool found = false;
        for (size_t ci = 0; ci < r.conns.size() && !found; ci++) {
            if (lastConn)
                *lastConn = ci;
            XWire w;
            if (!w.open(server.display(), r.order))
                break;
            const std::string glx = "GLX";
            auto q = w.answer(w.request(98).u16(uint16_t(glx.size())).u16(0).text(glx).send(),
                              o_.hangMs);
            uint8_t op = q && q->isReply() ? q->u8(9) : 0;
            size_t n = 0;
            for (const WireRequest &rq : r.conns[ci]) {
                uint8_t major = rq.major == recorded ? op : rq.major;
                w.request(major, rq.minor).bytes(rq.body.data(), rq.body.size()).send();
                if (++n % 10 == 0 && !w.answer(w.syncRequest(), o_.hangMs))
                    break;
            }
            w.answer(w.syncRequest(), o_.hangMs);
            w.close();
            std::string e = server.stderrText();
            found = !server.running() || !ReportKind(e).empty() ||
                    e.find("Sanitizer") != std::string::npos;
        }
        if (!found) {
            // The last client's requests are all handled once a new one is answered.
            XWire probe;
            found = !probe.open(server.display(), r.order) ||
                    !probe.answer(probe.syncRequest(), o_.hangMs);
        }
        server.stop();
        err = server.stderrText();
        found = found || !ReportKind(err).empty();
        return found;
    }

    // Whether r still gives a report of kind.
    bool Fails(const Recording &r, const std::string &kind, std::string *err = nullptr)
    {
        std::string e;
        bool f = Trial(r, e) && (kind.empty() || ReportKind(e) == kind);
        if (f && err)
            *err = e;
        return f;
    }

    // Removes the parts of items (chunks, then single ones) whose absence
    // keeps the finding; build(items) makes the recording to try.
    template <class T, class Build>
    void Minimize(std::vector<T> &items, const std::string &kind, Build build)
    {
        size_t n = 2;
        while (items.size() >= 2) {
            size_t chunk = (items.size() + n - 1) / n;
            bool removed = false;
            for (size_t start = 0; start < items.size(); start += chunk) {
                std::vector<T> rest(items.begin(), items.begin() + start);
                rest.insert(rest.end(), items.begin() + std::min(items.size(), start + chunk),
                            items.end());
                if (Fails(build(rest), kind)) {
                    items = rest;
                    removed = true;
                    n = std::max<size_t>(n - 1, 2);
                    break;
                }
            }
            if (!removed) {
                if (chunk == 1)
                    break;
                n = std::min(items.size(), n * 2);
            }
            fprintf(stderr, "tarn-fuzz --gl: %zu left after %d trials\n", items.size(), trials_);
        }
    }

    int trials_ = 0;

  private:
    const GlOptions &o_;
    const Tables &t_;
};

// The commands of a Render request body (after its context tag): each one
// [length, opcode, parameters]; what cannot be split stays one piece.
std::vector<std::vector<uint8_t>> SplitRender(const std::vector<uint8_t> &body, bool msb)
{
    std::vector<std::vector<uint8_t>> cmds;
    size_t off = 4;
    while (off + 4 <= body.size()) {
        size_t len =
            msb ? size_t(body[off]) << 8 | body[off + 1] : size_t(body[off + 1]) << 8 | body[off];
        if (len < 4 || off + len > body.size())
            len = body.size() - off;
        cmds.emplace_back(body.begin() + off, body.begin() + off + len);
        off += len;
    }
    if (off < body.size())
        cmds.emplace_back(body.begin() + off, body.end());
    return cmds;
}

std::string DescribeRecording(const Recording &r, const Tables &t)
{
    std::string s;
    for (const Connection &c : r.conns) {
        s += "connection:\n";
        for (const WireRequest &q : c) {
            char line[96];
            snprintf(line, sizeof line, "  request %u.%u, %zu bytes\n", q.major, q.minor,
                     q.body.size());
            s += line;
            if (q.major < 128 || q.minor != 1)
                continue;
            for (const auto &cmd : SplitRender(q.body, r.order == 'B')) {
                uint32_t opc = r.order == 'B' ? uint32_t(cmd[2]) << 8 | cmd[3]
                                              : uint32_t(cmd[3]) << 8 | cmd[2];
                std::string name = "?";
                for (const auto &e : t.render)
                    if (e.opcode == opc)
                        name = e.name;
                std::string hex;
                for (size_t i = 4; i < cmd.size() && i < 68; i++) {
                    snprintf(line, sizeof line, "%02x", cmd[i]);
                    hex += line;
                }
                snprintf(line, sizeof line, "    %u %s (%zu bytes) ", opc, name.c_str(),
                         cmd.size());
                s += line + hex + "\n";
            }
        }
    }
    return s;
}

int ReplayMain(const GlOptions &o, const Tables &t)
{
    Recording r;
    if (!ReadRecording(o.replay, r)) {
        fprintf(stderr, "tarn-fuzz --gl: no requests in %s\n", o.replay.c_str());
        return 2;
    }
    Replayer rp(o, t);
    std::string err;
    size_t last = 0;
    bool found = rp.Trial(r, err, &last);
    std::string kind = ReportKind(err);
    fprintf(stderr, "%s\ntarn-fuzz --gl: replay of %s (order %c, %zu connections): %s%s%s\n",
            err.size() > 20000 ? err.substr(err.size() - 20000).c_str() : err.c_str(),
            o.replay.c_str(), r.order, r.conns.size(), found ? "a finding" : "no finding",
            kind.empty() ? "" : ", ", kind.c_str());
    if (!o.reduce || !found)
        return found ? 1 : 0;
    if (!r.kind.empty() && r.kind != kind)
        fprintf(stderr, "tarn-fuzz --gl: the recording reported %s\n", r.kind.c_str());
    // The connections up to the one that met it; then the fewest of them.
    r.conns.resize(last + 1);
    Recording cut = r;
    cut.conns = {r.conns.back()};
    if (rp.Fails(cut, kind))
        r = cut;
    const bool msb = r.order == 'B';
    for (int round = 0; round < 2; round++) {
        for (size_t ci = 0; ci < r.conns.size(); ci++) {
            Connection c = r.conns[ci];
            rp.Minimize(c, kind, [&](const Connection &rest) {
                Recording x = r;
                x.conns[ci] = rest;
                return x;
            });
            r.conns[ci] = c;
            for (size_t qi = 0; qi < r.conns[ci].size(); qi++) {
                WireRequest &q = r.conns[ci][qi];
                if (q.major < 128 || q.minor != 1)
                    continue;
                auto cmds = SplitRender(q.body, msb);
                std::vector<uint8_t> tag(q.body.begin(), q.body.begin() + 4);
                auto join = [&](const std::vector<std::vector<uint8_t>> &cs) {
                    std::vector<uint8_t> b = tag;
                    for (const auto &cmd : cs)
                        b.insert(b.end(), cmd.begin(), cmd.end());
                    return b;
                };
                rp.Minimize(cmds, kind, [&](const std::vector<std::vector<uint8_t>> &cs) {
                    Recording x = r;
                    x.conns[ci][qi].body = join(cs);
                    return x;
                });
                q.body = join(cmds);
            }
        }
    }
    rp.Fails(r, kind, &err);
    std::string out = o.replay + ".min";
    WriteRecording(out, r, err.size() > 20000 ? err.substr(err.size() - 20000) : err);
    fprintf(stderr, "%starn-fuzz --gl: reduced in %d trials to %s\n",
            DescribeRecording(r, t).c_str(), rp.trials_, out.c_str());
    return 1;
}

}  // namespace

int GlModeMain(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    // The sanitizer's quarantine of freed memory would count as growth.
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS",
           (asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=16:detect_leaks=0").c_str(), 1);
    GlOptions o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--") {
            for (i++; i < argc; i++)
                o.serverArgs.push_back(argv[i]);
            break;
        }
        if (a == "--no-lists") {
            o.noLists = true;
            continue;
        }
        if (!v) {
            fprintf(stderr, "tarn-fuzz --gl: %s needs a value\n", a.c_str());
            return 2;
        }
        i++;
        if (a == "--seed")
            o.seed = strtoull(v, nullptr, 0);
        else if (a == "--requests")
            o.requests = strtoull(v, nullptr, 0);
        else if (a == "--seconds")
            o.seconds = atof(v);
        else if (a == "--order" && (v[0] == 'l' || v[0] == 'B'))
            o.order = v[0];
        else if (a == "--hang-seconds")
            o.hangMs = int(atof(v) * 1000);
        else if (a == "--cost-seconds")
            o.costSeconds = atof(v);
        else if (a == "--out")
            o.out = v;
        else if (a == "--replay" || a == "--reduce") {
            o.replay = v;
            o.reduce = a == "--reduce";
        } else {
            fprintf(stderr, "usage: tarn-fuzz --gl [--seed N] [--requests N] [--seconds S] "
                            "[--order l|B] [--hang-seconds S] [--cost-seconds S] [--out DIR] "
                            "[--no-lists] [--replay FILE | --reduce FILE] [-- server "
                            "arguments]\n");
            return 2;
        }
    }
    Tables t;
    if (!LoadTables(t)) {
        fprintf(stderr, "tarn-fuzz --gl: the GLX decoder tables are missing\n");
        return 2;
    }
    if (!o.replay.empty())
        return ReplayMain(o, t);
    Fuzzer f(o, t);
    return f.Run();
}

}  // namespace tarn::fuzz
