// The fuzzer's live objects and their recipes (see objects.h).
#include "objects.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace tarn::fuzz {

const Obj *Pools::pick(Rng &rng, Kind k) const
{
    const auto &v = of[(size_t)k];
    return v.empty() ? nullptr : &v[rng.below((uint32_t)v.size())];
}

void Pools::drop(Kind k, uint32_t id)
{
    auto &v = of[(size_t)k];
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Obj &o) { return o.id == id; }), v.end());
}

const LiveExtension *Protocol::ext(const char *name) const
{
    for (const auto &e : live)
        if (strcmp(e.table->name, name) == 0)
            return &e;
    return nullptr;
}

bool Protocol::find(const char *extName, const char *request, uint8_t &major, uint8_t &minor) const
{
    const LiveExtension *e = ext(extName);
    if (!e)
        return false;
    for (size_t r = 0; r < e->table->count; r++) {
        if (strcmp(e->table->requests[r].name, request) == 0) {
            if (e->major == 0) {
                major = e->table->requests[r].opcode;
                minor = 0;
            } else {
                major = e->major;
                minor = e->table->requests[r].opcode;
            }
            return true;
        }
    }
    return false;
}

uint32_t Protocol::formatOfVisual(uint32_t visual) const
{
    for (const auto &vf : visualFormat)
        if (vf.first == visual)
            return vf.second;
    return 0;
}

uint32_t Protocol::formatOfDepth(uint8_t depth, bool alpha) const
{
    uint32_t any = 0;
    for (const auto &f : formats) {
        if (f.depth != depth || !f.direct)
            continue;
        if (f.alpha == alpha)
            return f.id;
        if (!any)
            any = f.id;
    }
    return any;
}

void Protocol::learnFormats(RawClient &c)
{
    const LiveExtension *render = ext("RENDER");
    if (!render)
        return;
    const Wire &w = c.wire();
    std::vector<uint8_t> req;
    w.put8(req, render->major);
    w.put8(req, 0);  // QueryVersion 0.11: some servers want it first
    w.put16(req, 3);
    w.put32(req, 0);
    w.put32(req, 11);
    c.request(req, 10000);
    req.clear();
    w.put8(req, render->major);
    w.put8(req, 1);  // QueryPictFormats
    w.put16(req, 1);
    std::vector<uint8_t> rep = c.request(req, 10000);
    if (rep.size() < 32)
        return;
    uint32_t nformats = w.get32(&rep[8]), nscreens = w.get32(&rep[12]);
    size_t o = 32;
    for (uint32_t i = 0; i < nformats && o + 28 <= rep.size(); i++, o += 28) {
        PictFormat f;
        f.id = w.get32(&rep[o]);
        f.direct = rep[o + 4] == 1;
        f.depth = rep[o + 5];
        f.alpha = w.get16(&rep[o + 8 + 14]) != 0;  // alpha mask
        formats.push_back(f);
    }
    for (uint32_t s = 0; s < nscreens && o + 8 <= rep.size(); s++) {
        uint32_t ndepths = w.get32(&rep[o]);
        o += 8;
        for (uint32_t d = 0; d < ndepths && o + 8 <= rep.size(); d++) {
            size_t nvis = w.get16(&rep[o + 2]);
            o += 8;
            for (size_t v = 0; v < nvis && o + 8 <= rep.size(); v++, o += 8)
                visualFormat.push_back({w.get32(&rep[o]), w.get32(&rep[o + 4])});
        }
    }
}

// A request under construction: header, fields, and the length at the end.
struct Recipes::Builder {
    const Wire &w;
    std::vector<uint8_t> b;
    bool ok = true;
    Builder(const Protocol &p, const RawClient &c, const char *ext, const char *req) : w(c.wire())
    {
        uint8_t major = 0, minor = 0;
        ok = p.find(ext, req, major, minor);
        b = {major, minor, 0, 0};
    }
    Builder &u8(uint32_t v)
    {
        b.push_back((uint8_t)v);
        return *this;
    }
    Builder &u16(uint32_t v)
    {
        w.put16(b, v);
        return *this;
    }
    Builder &u32(uint32_t v)
    {
        w.put32(b, v);
        return *this;
    }
    Builder &pad(size_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Builder &str(const std::string &s)
    {
        b.insert(b.end(), s.begin(), s.end());
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
    // The core's one-byte field that sits in the header.
    Builder &header(uint8_t v)
    {
        b[1] = v;
        return *this;
    }
    // Sets the length (a big request's form past 65535 words) and sends.
    void emit(const RawClient &c, const Emit &out, const std::string &name)
    {
        if (!ok)
            return;
        while (b.size() % 4)
            b.push_back(0);
        size_t words = b.size() / 4;
        const size_t limit = c.maxRequestWords() ? c.maxRequestWords() : 65535;
        if (words > limit) {
            if (!c.bigRequests)
                return;
            std::vector<uint8_t> len;
            w.put32(len, (uint32_t)(words + 1));
            b.insert(b.begin() + 4, len.begin(), len.end());
            w.set16(b, 2, 0);
        } else {
            w.set16(b, 2, (uint32_t)words);
        }
        out(name, std::move(b));
    }
};

uint32_t Recipes::newId(RawClient &c, Pools &pools)
{
    uint32_t mask = c.ridMask() ? c.ridMask() : 0x1fffff;
    uint32_t id = c.ridBase() | (pools.next & mask);
    pools.next++;
    if ((pools.next & mask) == 0)
        pools.next = 0x1000;
    return id;
}

namespace {

// Interesting 16.16 numbers: the limits of the type, of what pixman's
// rasterizer holds, and ordinary ones.
int32_t fixedValue(Rng &rng)
{
    static const int32_t values[] = {INT_MIN,    INT_MAX,     0,           1,
                                     -1,         0x7fff0000,  -0x7fff0000, 0x10000,
                                     0x3fff0000, -0x40000000, 0x00640000,  0x7fffffff - 0xffff};
    if (rng.chance(40))
        return (int32_t)(rng.below(400) << 16) - (100 << 16);
    if (rng.chance(15))
        return (int32_t)rng.next();
    return values[rng.below(sizeof values / sizeof values[0])];
}

int16_t coord(Rng &rng)
{
    static const int16_t values[] = {0, 1, -1, 32767, -32768, 10000, -10000, 16000, 30000, -30000};
    if (rng.chance(60))
        return (int16_t)(rng.below(400) - 100);
    return values[rng.below(sizeof values / sizeof values[0])];
}

const ScreenInfo &screenOf(const RawClient &c, unsigned s)
{
    return c.screens()[s < c.screens().size() ? s : 0];
}

}  // namespace

bool Recipes::make(Kind k, RawClient &c, Pools &pools, const Emit &emit)
{
    const unsigned scr = rng_.below((uint32_t)c.screens().size());
    const ScreenInfo &si = screenOf(c, scr);
    Obj o;
    o.screen = (uint8_t)scr;
    switch (k) {
    case Kind::Window: {
        o.id = newId(c, pools);
        bool inputOnly = rng_.chance(8);
        VisualInfo vis{si.visual, si.depth, 4};
        if (!si.visuals.empty() && rng_.chance(50))
            vis = si.visuals[rng_.below((uint32_t)si.visuals.size())];
        uint32_t parent = si.root;
        o.drawable = si.root;
        if (rng_.chance(35)) {
            if (const Obj *p = pools.pick(rng_, Kind::Window); p && p->screen == scr && p->depth) {
                parent = p->id;
                o.drawable = p->id;
            }
        }
        uint32_t cmap = 0;
        if (!inputOnly && vis.id != si.visual) {
            for (const Obj &m : pools[Kind::Colormap])
                if (m.format == vis.id)
                    cmap = m.id;
            if (!cmap) {
                Obj m;
                m.id = newId(c, pools);
                m.format = vis.id;
                m.screen = (uint8_t)scr;
                Builder(proto_, c, "X11", "CreateColormap")
                    .header(0)
                    .u32(m.id)
                    .u32(si.root)
                    .u32(vis.id)
                    .emit(c, emit, "X11:CreateColormap");
                pools[Kind::Colormap].push_back(m);
                cmap = m.id;
            }
        }
        static const uint16_t sizes[] = {1, 2, 16, 64, 100, 300, 1000, 2000, 32767};
        uint16_t w = sizes[rng_.below(rng_.chance(96) ? 6 : 9)],
                 h = sizes[rng_.below(rng_.chance(96) ? 6 : 9)];
        Builder b(proto_, c, "X11", "CreateWindow");
        b.header(inputOnly ? 0 : vis.depth)
            .u32(o.id)
            .u32(parent)
            .u16((uint16_t)coord(rng_))
            .u16((uint16_t)coord(rng_));
        b.u16(w)
            .u16(h)
            .u16(inputOnly ? 0 : rng_.below(3))
            .u16(inputOnly ? 2 : 1)
            .u32(inputOnly ? 0 : vis.id);
        if (inputOnly) {
            b.u32(0x800).u32(0x20000);  // event mask: StructureNotify
        } else if (cmap) {
            b.u32(0x2 | 0x8 | 0x800 | 0x2000)
                .u32((uint32_t)rng_.next())
                .u32(0)
                .u32(0x28000)
                .u32(cmap);
        } else {
            b.u32(0x2 | 0x8 | 0x800).u32((uint32_t)rng_.next()).u32(0).u32(0x28000);
        }
        b.emit(c, emit, "X11:CreateWindow");
        o.depth = inputOnly ? 0 : vis.depth;
        o.format = inputOnly ? 0 : vis.id;
        pools[Kind::Window].push_back(o);
        if (rng_.chance(70))
            Builder(proto_, c, "X11", "MapWindow").u32(o.id).emit(c, emit, "X11:MapWindow");
        return true;
    }
    case Kind::Pixmap: {
        if (c.pixmapDepths().empty())
            return false;
        o.id = newId(c, pools);
        o.depth = c.pixmapDepths()[rng_.below((uint32_t)c.pixmapDepths().size())];
        static const uint16_t sizes[] = {1, 3, 16, 64, 100, 256, 1024, 4000};
        uint16_t w = sizes[rng_.below(rng_.chance(96) ? 6 : 8)],
                 h = sizes[rng_.below(rng_.chance(96) ? 6 : 8)];
        Builder(proto_, c, "X11", "CreatePixmap")
            .header(o.depth)
            .u32(o.id)
            .u32(si.root)
            .u16(w)
            .u16(h)
            .emit(c, emit, "X11:CreatePixmap");
        pools[Kind::Pixmap].push_back(o);
        return true;
    }
    case Kind::Gc: {
        const Obj *d =
            rng_.chance(50) ? pools.pick(rng_, Kind::Pixmap) : pools.pick(rng_, Kind::Window);
        if (!d || !d->depth)
            return false;
        o.id = newId(c, pools);
        o.depth = d->depth;
        o.screen = d->screen;
        // foreground, background, graphics-exposures off
        Builder(proto_, c, "X11", "CreateGC")
            .u32(o.id)
            .u32(d->id)
            .u32(0x4 | 0x8 | 0x10000)
            .u32((uint32_t)rng_.next())
            .u32((uint32_t)rng_.next())
            .u32(0)
            .emit(c, emit, "X11:CreateGC");
        pools[Kind::Gc].push_back(o);
        return true;
    }
    case Kind::Font: {
        o.id = newId(c, pools);
        o.mode = rng_.chance(50) ? 1 : 0;
        std::string name = o.mode ? "cursor" : "fixed";
        Builder(proto_, c, "X11", "OpenFont")
            .u32(o.id)
            .u16((uint32_t)name.size())
            .pad(2)
            .str(name)
            .emit(c, emit, "X11:OpenFont");
        pools[Kind::Font].push_back(o);
        return true;
    }
    case Kind::Colormap: {
        if (si.visuals.empty())
            return false;
        const VisualInfo &v = si.visuals[rng_.below((uint32_t)si.visuals.size())];
        o.id = newId(c, pools);
        o.format = v.id;
        Builder(proto_, c, "X11", "CreateColormap")
            .header(0)
            .u32(o.id)
            .u32(si.root)
            .u32(v.id)
            .emit(c, emit, "X11:CreateColormap");
        pools[Kind::Colormap].push_back(o);
        return true;
    }
    case Kind::Cursor: {
        uint32_t r = rng_.below(100);
        o.id = newId(c, pools);
        if (r < 35) {
            const Obj *f = nullptr;
            for (const Obj &x : pools[Kind::Font])
                if (x.mode == 1)
                    f = &x;
            if (!f)
                return false;
            uint32_t ch = 2 * rng_.below(77);
            Builder(proto_, c, "X11", "CreateGlyphCursor")
                .u32(o.id)
                .u32(f->id)
                .u32(f->id)
                .u16(ch)
                .u16(ch + 1)
                .u16(0xffff)
                .u16(0)
                .u16(0x8000)
                .u16(0)
                .u16(0)
                .u16(0)
                .emit(c, emit, "X11:CreateGlyphCursor");
        } else if (r < 75) {
            const Obj *p = pools.pick(rng_, Kind::Picture);
            if (!p)
                return false;
            Builder(proto_, c, "RENDER", "CreateCursor")
                .u32(o.id)
                .u32(p->id)
                .u16(rng_.below(40))
                .u16(rng_.below(40))
                .emit(c, emit, "RENDER:CreateCursor");
        } else {
            std::vector<uint32_t> frames;
            for (const Obj &x : pools[Kind::Cursor])
                if (frames.size() < 6)
                    frames.push_back(x.id);
            if (frames.empty())
                return false;
            Builder b(proto_, c, "RENDER", "CreateAnimCursor");
            b.u32(o.id);
            unsigned n = 1 + rng_.below(6);
            for (unsigned i = 0; i < n; i++)
                b.u32(frames[rng_.below((uint32_t)frames.size())])
                    .u32(rng_.chance(70) ? 1 + rng_.below(50) : 0);
            b.emit(c, emit, "RENDER:CreateAnimCursor");
            o.flag = true;
        }
        pools[Kind::Cursor].push_back(o);
        return true;
    }
    case Kind::Picture: {
        if (rng_.chance(15)) {
            o.id = newId(c, pools);
            Builder(proto_, c, "RENDER", "CreateSolidFill")
                .u32(o.id)
                .u16((uint32_t)rng_.next())
                .u16((uint32_t)rng_.next())
                .u16((uint32_t)rng_.next())
                .u16((uint32_t)rng_.next())
                .emit(c, emit, "RENDER:CreateSolidFill");
            o.format = 0;
            pools[Kind::Picture].push_back(o);
            return true;
        }
        bool onWindow = rng_.chance(45);
        const Obj *d = onWindow ? pools.pick(rng_, Kind::Window) : pools.pick(rng_, Kind::Pixmap);
        if (!d)
            return false;
        uint32_t format = onWindow ? proto_.formatOfVisual(d->format)
                                   : proto_.formatOfDepth(d->depth, d->depth == 32 || d->depth < 9);
        if (!format && !proto_.formats.empty() && rng_.chance(30))
            format = proto_.formats[rng_.below((uint32_t)proto_.formats.size())].id;
        if (!format)
            return false;
        o.id = newId(c, pools);
        o.depth = d->depth;
        o.format = format;
        o.drawable = d->id;
        o.screen = d->screen;
        Builder b(proto_, c, "RENDER", "CreatePicture");
        b.u32(o.id).u32(d->id).u32(format);
        if (rng_.chance(30))
            b.u32(0x1).u32(rng_.below(4));  // repeat
        else
            b.u32(0);
        b.emit(c, emit, "RENDER:CreatePicture");
        pools[Kind::Picture].push_back(o);
        return true;
    }
    case Kind::GlyphSet: {
        static const uint8_t depths[] = {1, 4, 8, 32};
        uint8_t depth = depths[rng_.below(4)];
        uint32_t format = proto_.formatOfDepth(depth, true);
        if (!format)
            return false;
        o.id = newId(c, pools);
        o.format = format;
        o.depth = depth;
        Builder(proto_, c, "RENDER", "CreateGlyphSet")
            .u32(o.id)
            .u32(format)
            .emit(c, emit, "RENDER:CreateGlyphSet");
        // A few glyphs: mostly small, sometimes large or with far advances.
        unsigned n = 1 + rng_.below(8);
        Builder g(proto_, c, "RENDER", "AddGlyphs");
        g.u32(o.id).u32(n);
        std::vector<uint32_t> ids;
        for (unsigned i = 0; i < n; i++) {
            uint32_t gid = rng_.chance(80) ? rng_.below(256) : (uint32_t)rng_.next();
            ids.push_back(gid);
            g.u32(gid);
        }
        size_t data = 0;
        for (unsigned i = 0; i < n; i++) {
            uint16_t w = (uint16_t)(rng_.chance(90) ? 1 + rng_.below(24) : 1 + rng_.below(200));
            uint16_t h = (uint16_t)(rng_.chance(90) ? 1 + rng_.below(24) : 1 + rng_.below(200));
            size_t stride = depth == 1   ? (w + 31) / 32 * 4
                            : depth == 4 ? (w + 7) / 8 * 4
                            : depth == 8 ? (w + 3) & ~3u
                                         : w * 4u;
            data += stride * h;
            g.u16(w).u16(h).u16((uint16_t)coord(rng_)).u16((uint16_t)coord(rng_));
            g.u16(rng_.chance(70) ? w : (uint16_t)coord(rng_))
                .u16(rng_.chance(70) ? 0 : (uint16_t)coord(rng_));
        }
        for (size_t i = 0; i < data; i++)
            g.u8(rng_.chance(50) ? 0xff : (uint8_t)rng_.next());
        g.emit(c, emit, "RENDER:AddGlyphs");
        o.glyphs = ids;
        pools[Kind::GlyphSet].push_back(o);
        return true;
    }
    case Kind::Region: {
        o.id = newId(c, pools);
        Builder b(proto_, c, "XFIXES", "CreateRegion");
        b.u32(o.id);
        unsigned n = rng_.below(8);
        for (unsigned i = 0; i < n; i++)
            b.u16((uint16_t)coord(rng_))
                .u16((uint16_t)coord(rng_))
                .u16(rng_.below(500))
                .u16(rng_.below(500));
        b.emit(c, emit, "XFIXES:CreateRegion");
        pools[Kind::Region].push_back(o);
        return true;
    }
    case Kind::Damage: {
        const Obj *d =
            rng_.chance(60) ? pools.pick(rng_, Kind::Window) : pools.pick(rng_, Kind::Pixmap);
        if (!d)
            return false;
        o.id = newId(c, pools);
        o.drawable = d->id;
        Builder(proto_, c, "DAMAGE", "Create")
            .u32(o.id)
            .u32(d->id)
            .u8(rng_.below(4))
            .pad(3)
            .emit(c, emit, "DAMAGE:Create");
        pools[Kind::Damage].push_back(o);
        return true;
    }
    case Kind::Counter: {
        o.id = newId(c, pools);
        Builder(proto_, c, "SYNC", "CreateCounter")
            .u32(o.id)
            .u32(rng_.chance(80) ? 0 : (uint32_t)rng_.next())
            .u32(rng_.below(100))
            .emit(c, emit, "SYNC:CreateCounter");
        pools[Kind::Counter].push_back(o);
        return true;
    }
    case Kind::Alarm: {
        const Obj *ctr = pools.pick(rng_, Kind::Counter);
        o.id = newId(c, pools);
        Builder b(proto_, c, "SYNC", "CreateAlarm");
        b.u32(o.id);
        if (ctr)  // counter, value, test type, delta, events
            b.u32(0x1 | 0x4 | 0x8 | 0x10 | 0x20)
                .u32(ctr->id)
                .u32(0)
                .u32(rng_.below(200))
                .u32(rng_.below(4))
                .u32(0)
                .u32(rng_.below(3))
                .u32(1);
        else
            b.u32(0);
        b.emit(c, emit, "SYNC:CreateAlarm");
        pools[Kind::Alarm].push_back(o);
        return true;
    }
    case Kind::Fence: {
        o.id = newId(c, pools);
        Builder(proto_, c, "SYNC", "CreateFence")
            .u32(si.root)
            .u32(o.id)
            .u8(rng_.below(2))
            .pad(3)
            .emit(c, emit, "SYNC:CreateFence");
        pools[Kind::Fence].push_back(o);
        return true;
    }
    default:
        return false;
    }
}

void Recipes::populate(RawClient &c, Pools &pools, const Emit &emit)
{
    pools.clear();
    Builder(proto_, c, "RENDER", "QueryVersion")
        .u32(0)
        .u32(11)
        .emit(c, emit, "RENDER:QueryVersion");
    Builder(proto_, c, "XFIXES", "QueryVersion").u32(6).u32(0).emit(c, emit, "XFIXES:QueryVersion");
    Builder(proto_, c, "DAMAGE", "QueryVersion").u32(1).u32(1).emit(c, emit, "DAMAGE:QueryVersion");
    Builder(proto_, c, "SYNC", "Initialize").u8(3).u8(1).pad(2).emit(c, emit, "SYNC:Initialize");
    Builder(proto_, c, "Composite", "QueryVersion")
        .u32(0)
        .u32(4)
        .emit(c, emit, "Composite:QueryVersion");
    Builder(proto_, c, "DOUBLE-BUFFER", "QueryVersion")
        .u8(1)
        .u8(0)
        .pad(2)
        .emit(c, emit, "DOUBLE-BUFFER:QueryVersion");
    // Fonts first (the cursor font makes glyph cursors), then drawables,
    // then what lives on them.
    static const std::pair<Kind, unsigned> plan[] = {
        {Kind::Font, 2},    {Kind::Window, 6},   {Kind::Pixmap, 5}, {Kind::Gc, 3},
        {Kind::Picture, 6}, {Kind::GlyphSet, 3}, {Kind::Cursor, 5}, {Kind::Region, 3},
        {Kind::Damage, 2},  {Kind::Counter, 2},  {Kind::Alarm, 2},  {Kind::Fence, 2},
    };
    for (const auto &[k, n] : plan)
        for (unsigned i = 0; i < n; i++)
            make(k, c, pools, emit);
    // The cursor font and one of each kind of cursor, for certain.
    bool haveCursorFont = false;
    for (const Obj &f : pools[Kind::Font])
        haveCursorFont = haveCursorFont || f.mode == 1;
    if (!haveCursorFont) {
        Obj f;
        f.id = newId(c, pools);
        f.mode = 1;
        Builder(proto_, c, "X11", "OpenFont")
            .u32(f.id)
            .u16(6)
            .pad(2)
            .str("cursor")
            .emit(c, emit, "X11:OpenFont");
        pools[Kind::Font].push_back(f);
    }
    // Redirect a window or two (some windows become Composite's).
    for (unsigned i = 0; i < 2; i++)
        lifecycle(c, pools, emit);
}

void Recipes::lifecycle(RawClient &c, Pools &pools, const Emit &emit)
{
    uint32_t r = rng_.below(100);
    const ScreenInfo &si = screenOf(c, rng_.below((uint32_t)c.screens().size()));
    if (r < 30) {
        // Redirect or unredirect a window, its subwindows, or name its pixmap.
        Obj *w = nullptr;
        auto &wins = pools[Kind::Window];
        if (!wins.empty())
            w = &wins[rng_.below((uint32_t)wins.size())];
        uint32_t target = w ? w->id : si.root;
        uint8_t mode = rng_.chance(70) ? 0 : 1;
        if (w && w->flag) {
            if (rng_.chance(40)) {
                Obj p;
                p.id = newId(c, pools);
                p.depth = w->depth;
                p.screen = w->screen;
                Builder(proto_, c, "Composite", "NameWindowPixmap")
                    .u32(w->id)
                    .u32(p.id)
                    .emit(c, emit, "Composite:NameWindowPixmap");
                pools[Kind::Pixmap].push_back(p);
            } else {
                Builder(proto_, c, "Composite",
                        rng_.chance(80) ? "UnredirectWindow" : "UnredirectSubwindows")
                    .u32(w->id)
                    .u8(w->mode)
                    .pad(3)
                    .emit(c, emit, "Composite:Unredirect");
                w->flag = false;
            }
        } else {
            bool sub = rng_.chance(30);
            Builder(proto_, c, "Composite", sub ? "RedirectSubwindows" : "RedirectWindow")
                .u32(target)
                .u8(mode)
                .pad(3)
                .emit(c, emit, sub ? "Composite:RedirectSubwindows" : "Composite:RedirectWindow");
            if (w && !sub) {
                w->flag = true;
                w->mode = mode;
            }
        }
        return;
    }
    if (r < 45) {
        // The cursor: defined on a window or the root, hidden or shown, the
        // pointer moved into a window.
        uint32_t s = rng_.below(4);
        const Obj *w = pools.pick(rng_, Kind::Window);
        uint32_t win = w && rng_.chance(60) ? w->id : si.root;
        if (s == 0) {
            const Obj *cur = pools.pick(rng_, Kind::Cursor);
            Builder(proto_, c, "X11", "ChangeWindowAttributes")
                .u32(win)
                .u32(0x4000)
                .u32(cur && rng_.chance(85) ? cur->id : 0)
                .emit(c, emit, "X11:ChangeWindowAttributes");
        } else if (s == 1 || s == 2) {
            Builder(proto_, c, "XFIXES", s == 1 ? "HideCursor" : "ShowCursor")
                .u32(win)
                .emit(c, emit, s == 1 ? "XFIXES:HideCursor" : "XFIXES:ShowCursor");
        } else {
            Builder(proto_, c, "X11", "WarpPointer")
                .u32(0)
                .u32(win)
                .u16(0)
                .u16(0)
                .u16(0)
                .u16(0)
                .u16(rng_.below(100))
                .u16(rng_.below(100))
                .emit(c, emit, "X11:WarpPointer");
        }
        return;
    }
    if (r < 55) {
        // Map, unmap or raise a window.
        const Obj *w = pools.pick(rng_, Kind::Window);
        if (!w)
            return;
        static const char *reqs[] = {"MapWindow", "UnmapWindow", "MapSubwindows"};
        const char *q = reqs[rng_.below(3)];
        Builder(proto_, c, "X11", q).u32(w->id).emit(c, emit, std::string("X11:") + q);
        return;
    }
    if (r < 62) {
        // SYNC: counters move (alarms fire), fences trigger and reset.
        const Obj *ctr = pools.pick(rng_, Kind::Counter);
        const Obj *f = pools.pick(rng_, Kind::Fence);
        if (ctr && rng_.chance(60)) {
            bool set = rng_.chance(50);
            Builder(proto_, c, "SYNC", set ? "SetCounter" : "ChangeCounter")
                .u32(ctr->id)
                .u32(rng_.chance(80) ? 0 : (uint32_t)rng_.next())
                .u32(rng_.below(300))
                .emit(c, emit, set ? "SYNC:SetCounter" : "SYNC:ChangeCounter");
        } else if (f) {
            bool trig = rng_.chance(50);
            Builder(proto_, c, "SYNC", trig ? "TriggerFence" : "ResetFence")
                .u32(f->id)
                .emit(c, emit, trig ? "SYNC:TriggerFence" : "SYNC:ResetFence");
        }
        return;
    }
    if (r < 82) {
        // Something new.
        make((Kind)rng_.below((uint32_t)kKinds), c, pools, emit);
        return;
    }
    // Something freed.
    Kind k = (Kind)rng_.below((uint32_t)kKinds);
    const Obj *o = pools.pick(rng_, k);
    if (!o)
        return;
    uint32_t id = o->id;
    static const char *const freers[kKinds][2] = {
        {"X11", "DestroyWindow"},  {"X11", "FreePixmap"},      {"X11", "FreeGC"},
        {"X11", "CloseFont"},      {"X11", "FreeCursor"},      {"X11", "FreeColormap"},
        {"RENDER", "FreePicture"}, {"RENDER", "FreeGlyphSet"}, {"XFIXES", "DestroyRegion"},
        {"DAMAGE", "Destroy"},     {"SYNC", "DestroyCounter"}, {"SYNC", "DestroyAlarm"},
        {"SYNC", "DestroyFence"},
    };
    if (k == Kind::GlyphSet && rng_.chance(30) && !o->glyphs.empty()) {
        // Only some of its glyphs.
        Builder(proto_, c, "RENDER", "FreeGlyphs")
            .u32(id)
            .u32(o->glyphs[0])
            .emit(c, emit, "RENDER:FreeGlyphs");
        return;
    }
    if (k == Kind::Window && rng_.chance(30)) {
        Builder(proto_, c, "X11", "DestroySubwindows")
            .u32(id)
            .emit(c, emit, "X11:DestroySubwindows");
        return;
    }
    Builder(proto_, c, freers[(size_t)k][0], freers[(size_t)k][1])
        .u32(id)
        .emit(c, emit, std::string(freers[(size_t)k][0]) + ":" + freers[(size_t)k][1]);
    pools.drop(k, id);
}

void Recipes::hostile(RawClient &c, Pools &pools, const Emit &emit)
{
    const ScreenInfo &si = screenOf(c, rng_.below((uint32_t)c.screens().size()));
    const Obj *src = pools.pick(rng_, Kind::Picture);
    const Obj *dst = pools.pick(rng_, Kind::Picture);
    auto anyFormat = [&]() -> uint32_t {
        if (proto_.formats.empty() || rng_.chance(25))
            return 0;
        return proto_.formats[rng_.below((uint32_t)proto_.formats.size())].id;
    };
    auto picId = [&](const Obj *p) { return p ? p->id : 0; };
    uint32_t r = rng_.below(100);
    if (r < 22) {
        // Glyphs: valid sets and ids, placed at the coordinate limits, with
        // advances that add up past 16 bits, through any mask format.
        const Obj *gs = pools.pick(rng_, Kind::GlyphSet);
        if (!gs || gs->glyphs.empty())
            return;
        static const char *names[] = {"CompositeGlyphs8", "CompositeGlyphs16", "CompositeGlyphs32"};
        unsigned width = rng_.below(3);
        Builder b(proto_, c, "RENDER", names[width]);
        b.u8(rng_.chance(70) ? 3 : rng_.below(14))
            .pad(3)
            .u32(picId(src))
            .u32(picId(dst))
            .u32(anyFormat())
            .u32(gs->id);
        b.u16((uint16_t)coord(rng_)).u16((uint16_t)coord(rng_));
        unsigned items = 1 + rng_.below(rng_.chance(80) ? 8 : 200);
        const unsigned gsize = 1u << width;
        for (unsigned i = 0; i < items && b.b.size() < 60000; i++) {
            if (i > 0 && rng_.chance(5)) {
                // A change of glyph set: count 255, then the set.
                const Obj *other = pools.pick(rng_, Kind::GlyphSet);
                b.u8(255).pad(3).u16(0).u16(0).u32(other ? other->id : gs->id);
                continue;
            }
            unsigned n = 1 + rng_.below(rng_.chance(80) ? 8 : 254);
            b.u8(n).pad(3).u16((uint16_t)coord(rng_)).u16((uint16_t)coord(rng_));
            for (unsigned g = 0; g < n; g++) {
                uint32_t id = gs->glyphs[rng_.below((uint32_t)gs->glyphs.size())];
                if (gsize == 1)
                    b.u8(id);
                else if (gsize == 2)
                    b.u16(id);
                else
                    b.u32(id);
            }
            while (b.b.size() % 4)
                b.u8(0);
        }
        b.emit(c, emit, std::string("RENDER:") + names[width]);
        return;
    }
    if (r < 40) {
        // Edges at the limits of 16.16: trapezoids, triangles, strips, fans
        // and AddTraps, through an a8 (or any) mask.
        static const char *names[] = {"Trapezoids", "Triangles", "TriStrip", "TriFan", "AddTraps"};
        unsigned which = rng_.below(5);
        Builder b(proto_, c, "RENDER", names[which]);
        unsigned n = 1 + rng_.below(rng_.chance(80) ? 4 : 300);
        if (which == 4) {
            b.u32(picId(dst)).u16((uint16_t)coord(rng_)).u16((uint16_t)coord(rng_));
            for (unsigned i = 0; i < n * 6; i++)
                b.u32((uint32_t)fixedValue(rng_));
        } else {
            uint32_t mask = rng_.chance(60) ? proto_.formatOfDepth(8, true) : anyFormat();
            b.u8(rng_.chance(70) ? 3 : rng_.below(14))
                .pad(3)
                .u32(picId(src))
                .u32(picId(dst))
                .u32(mask);
            b.u16((uint16_t)coord(rng_)).u16((uint16_t)coord(rng_));
            unsigned words = which == 0 ? 10 : which == 1 ? 6 : 2;
            if (which >= 2)
                n += 2;
            for (unsigned i = 0; i < n * words; i++)
                b.u32((uint32_t)fixedValue(rng_));
        }
        b.emit(c, emit, std::string("RENDER:") + names[which]);
        return;
    }
    if (r < 52) {
        // A filter with a kernel of any size, then a composite through it.
        if (!src)
            return;
        static const char *filters[] = {"convolution", "nearest",  "bilinear",
                                        "good",        "best",     "fast",
                                        "binomial",    "gaussian", "separable-convolution"};
        const char *f = filters[rng_.chance(60) ? 0 : rng_.below(9)];
        static const int32_t sizes[] = {-1, 0, 1, 2, 3, 7, 32, 33, 100, 255, 1000, 65535, 0x7fff};
        int32_t kw = sizes[rng_.below(13)], kh = sizes[rng_.below(13)];
        Builder b(proto_, c, "RENDER", "SetPictureFilter");
        b.u32(src->id).u16((uint32_t)strlen(f)).pad(2).str(f);
        b.u32((uint32_t)(kw << 16)).u32((uint32_t)(kh << 16));
        int64_t area = (int64_t)kw * kh;
        uint32_t values =
            area > 0 && area < 40000 && rng_.chance(80) ? (uint32_t)area : rng_.below(16);
        for (uint32_t i = 0; i < values; i++)
            b.u32(rng_.chance(50) ? 0x10000 : (uint32_t)fixedValue(rng_));
        b.emit(c, emit, "RENDER:SetPictureFilter");
        Builder(proto_, c, "RENDER", "Composite")
            .u8(3)
            .pad(3)
            .u32(src->id)
            .u32(0)
            .u32(picId(dst))
            .u16(0)
            .u16(0)
            .u16(0)
            .u16(0)
            .u16(0)
            .u16(0)
            .u16(rng_.chance(50) ? rng_.below(2000) : 65535)
            .u16(rng_.chance(50) ? rng_.below(2000) : 65535)
            .emit(c, emit, "RENDER:Composite");
        return;
    }
    if (r < 72) {
        // A grid of bars (n/2 vertical, n/2 horizontal: (n/2)^2 boxes) as a
        // region, a picture's clip, a window's shape or a GC's clip; then
        // the region grown, fetched or added as damage.
        unsigned n = 2 * (1 + rng_.below(rng_.chance(70) ? 64 : 4000));
        std::vector<std::array<uint16_t, 4>> rects;
        for (unsigned i = 0; i < n / 2; i++)
            rects.push_back({(uint16_t)(i * 3), 0, 1, 30000});  // x y w h
        for (unsigned i = 0; i < n / 2; i++)
            rects.push_back({0, (uint16_t)(i * 3), 30000, 1});
        uint32_t which = rng_.below(5);
        const Obj *reg = pools.pick(rng_, Kind::Region);
        Builder b = which == 0   ? Builder(proto_, c, "XFIXES", "SetRegion")
                    : which == 1 ? Builder(proto_, c, "RENDER", "SetPictureClipRectangles")
                    : which == 2 ? Builder(proto_, c, "SHAPE", "Rectangles")
                    : which == 3 ? Builder(proto_, c, "X11", "SetClipRectangles")
                                 : Builder(proto_, c, "XFIXES", "CreateRegion");
        std::string name;
        Obj fresh;
        if (which == 0) {
            if (!reg)
                return;
            b.u32(reg->id);
            name = "XFIXES:SetRegion";
        } else if (which == 1) {
            b.u32(picId(dst)).u16(0).u16(0);
            name = "RENDER:SetPictureClipRectangles";
        } else if (which == 2) {
            const Obj *w = pools.pick(rng_, Kind::Window);
            b.u8(0).u8(rng_.below(3)).u8(0).pad(1).u32(w ? w->id : si.root).u16(0).u16(0);
            name = "SHAPE:Rectangles";
        } else if (which == 3) {
            const Obj *gc = pools.pick(rng_, Kind::Gc);
            if (!gc)
                return;
            b.header(0).u32(gc->id).u16(0).u16(0);
            name = "X11:SetClipRectangles";
        } else {
            fresh.id = newId(c, pools);
            b.u32(fresh.id);
            name = "XFIXES:CreateRegion";
        }
        for (const auto &rc : rects)
            b.u16(rc[0]).u16(rc[1]).u16(rc[2]).u16(rc[3]);
        b.emit(c, emit, name);
        if (which == 4)
            pools[Kind::Region].push_back(fresh);
        const Obj *rg = which == 4 ? &pools[Kind::Region].back() : reg;
        if (!rg)
            return;
        uint32_t then = rng_.below(4);
        if (then == 0) {
            const Obj *into = pools.pick(rng_, Kind::Region);
            Builder(proto_, c, "XFIXES", "ExpandRegion")
                .u32(rg->id)
                .u32(into ? into->id : rg->id)
                .u16(rng_.below(5))
                .u16(rng_.below(5))
                .u16(rng_.below(5))
                .u16(rng_.below(5))
                .emit(c, emit, "XFIXES:ExpandRegion");
        } else if (then == 1) {
            Builder(proto_, c, "XFIXES", "FetchRegion")
                .u32(rg->id)
                .emit(c, emit, "XFIXES:FetchRegion");
        } else if (then == 2) {
            const Obj *w = pools.pick(rng_, Kind::Window);
            Builder(proto_, c, "DAMAGE", "Add")
                .u32(w ? w->id : si.root)
                .u32(rg->id)
                .emit(c, emit, "DAMAGE:Add");
        } else if (dst) {
            Builder(proto_, c, "XFIXES", "SetPictureClipRegion")
                .u32(dst->id)
                .u32(rg->id)
                .u16(0)
                .u16(0)
                .emit(c, emit, "XFIXES:SetPictureClipRegion");
        }
        return;
    }
    if (r < 78) {
        // DOUBLE-BUFFER visual information for many drawables, repeated.
        unsigned n = 1 + rng_.below(rng_.chance(70) ? 16 : 16000);
        Builder b(proto_, c, "DOUBLE-BUFFER", "GetVisualInfo");
        b.u32(n);
        for (unsigned i = 0; i < n; i++)
            b.u32(si.root);
        b.emit(c, emit, "DOUBLE-BUFFER:GetVisualInfo");
        return;
    }
    if (r < 92) {
        // Images of windows that live in other pixmaps: redirected, unmapped,
        // InputOnly, on the other screen; and cursors made of them.
        const Obj *w = pools.pick(rng_, Kind::Window);
        const Obj *p = pools.pick(rng_, Kind::Pixmap);
        const Obj *gc = pools.pick(rng_, Kind::Gc);
        uint32_t s = rng_.below(4);
        uint32_t from = w ? w->id : si.root;
        if (s == 0) {
            Builder(proto_, c, "X11", "GetImage")
                .header(rng_.chance(80) ? 2 : 1)
                .u32(from)
                .u16((uint16_t)(rng_.chance(70) ? 0 : coord(rng_)))
                .u16((uint16_t)(rng_.chance(70) ? 0 : coord(rng_)))
                .u16(1 + rng_.below(600))
                .u16(1 + rng_.below(600))
                .u32(0xffffffff)
                .emit(c, emit, "X11:GetImage");
        } else if (s == 1 && gc) {
            Builder(proto_, c, "X11", "CopyArea")
                .u32(from)
                .u32(p ? p->id : si.root)
                .u32(gc->id)
                .u16((uint16_t)coord(rng_))
                .u16((uint16_t)coord(rng_))
                .u16(0)
                .u16(0)
                .u16(1 + rng_.below(1000))
                .u16(1 + rng_.below(1000))
                .emit(c, emit, "X11:CopyArea");
        } else if (s == 2) {
            make(Kind::Cursor, c, pools, emit);
            Builder(proto_, c, "XFIXES", "GetCursorImage").emit(c, emit, "XFIXES:GetCursorImage");
        } else {
            Builder(proto_, c, "RENDER", "FillRectangles")
                .u8(rng_.below(14))
                .pad(3)
                .u32(picId(dst))
                .u16(0xffff)
                .u16(0)
                .u16(0)
                .u16(0xffff)
                .u16((uint16_t)coord(rng_))
                .u16((uint16_t)coord(rng_))
                .u16(65535)
                .u16(65535)
                .emit(c, emit, "RENDER:FillRectangles");
        }
        return;
    }
    // A plain composite between pooled pictures, any operator and size.
    Builder(proto_, c, "RENDER", "Composite")
        .u8(rng_.below(14))
        .pad(3)
        .u32(picId(src))
        .u32(rng_.chance(30) ? picId(pools.pick(rng_, Kind::Picture)) : 0)
        .u32(picId(dst))
        .u16((uint16_t)coord(rng_))
        .u16((uint16_t)coord(rng_))
        .u16((uint16_t)coord(rng_))
        .u16((uint16_t)coord(rng_))
        .u16((uint16_t)coord(rng_))
        .u16((uint16_t)coord(rng_))
        .u16(rng_.below(2000))
        .u16(rng_.below(2000))
        .emit(c, emit, "RENDER:Composite");
}

void Recipes::step(RawClient &c, Pools &pools, const std::vector<const Pools *> &others,
                   const Emit &emit)
{
    (void)others;
    if (rng_.chance(55))
        lifecycle(c, pools, emit);
    else
        hostile(c, pools, emit);
}

namespace {

Kind kindOf(FuzzHint h, Rng &rng)
{
    switch (h) {
    case FuzzHint::Window:
        return Kind::Window;
    case FuzzHint::Drawable:
        return rng.chance(55) ? Kind::Window : Kind::Pixmap;
    case FuzzHint::Pixmap:
        return Kind::Pixmap;
    case FuzzHint::Gc:
        return Kind::Gc;
    case FuzzHint::Font:
        return Kind::Font;
    case FuzzHint::Cursor:
        return Kind::Cursor;
    case FuzzHint::Colormap:
        return Kind::Colormap;
    case FuzzHint::Picture:
        return Kind::Picture;
    case FuzzHint::Glyphset:
        return Kind::GlyphSet;
    case FuzzHint::Region:
        return Kind::Region;
    case FuzzHint::Damage:
        return Kind::Damage;
    case FuzzHint::Counter:
        return Kind::Counter;
    case FuzzHint::Alarm:
        return Kind::Alarm;
    case FuzzHint::Fence:
        return Kind::Fence;
    default:  // an id of no stated type: any kind
        return (Kind)rng.below((uint32_t)kKinds);
    }
}

}  // namespace

uint32_t pooledId(Rng &rng, FuzzHint hint, const Pools &self,
                  const std::vector<const Pools *> &others)
{
    if (hint == FuzzHint::Glyph) {
        const Obj *gs = self.pick(rng, Kind::GlyphSet);
        return gs && !gs->glyphs.empty() ? gs->glyphs[rng.below((uint32_t)gs->glyphs.size())] : 0;
    }
    Kind k = kindOf(hint, rng);
    const Pools *from = &self;
    if (!others.empty() && rng.chance(10))
        from = others[rng.below((uint32_t)others.size())];
    const Obj *o = from->pick(rng, k);
    return o ? o->id : 0;
}

}  // namespace tarn::fuzz
