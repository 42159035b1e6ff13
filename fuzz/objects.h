// The fuzzer's live objects: per connection, pools of the ids it made with
// well-formed requests (windows of each depth, pixmaps, GCs, pictures with
// their formats, glyph sets with their glyphs, cursors, regions, damage
// objects, SYNC counters, alarms and fences, redirected windows), and the
// recipes that make, use and free them. The request builder draws ids for
// typed fields from these pools most of the time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rawclient.h"
#include "requestgen.h"
#include "requesttables.h"

namespace tarn::fuzz {

enum class Kind : uint8_t {
    Window,
    Pixmap,
    Gc,
    Font,
    Cursor,
    Colormap,
    Picture,
    GlyphSet,
    Region,
    Damage,
    Counter,
    Alarm,
    Fence,
    Count
};
constexpr size_t kKinds = (size_t)Kind::Count;

struct Obj {
    uint32_t id = 0;
    uint8_t screen = 0;
    uint8_t depth = 0;    // windows, pixmaps, GCs, pictures
    uint32_t format = 0;  // pictures, glyph sets: their PICTFORMAT; windows, colormaps: the visual
    uint32_t drawable = 0;         // pictures, damage: what they are on
    bool flag = false;             // windows: redirected (mode: its update); cursors: animated
    uint8_t mode = 0;              // windows: Composite update mode; fonts: 1 for the cursor font
    std::vector<uint32_t> glyphs;  // glyph sets: the glyph ids added
};

// One connection's live ids by kind.
struct Pools {
    std::vector<Obj> of[kKinds];
    uint32_t next = 0x1000;  // next id below the connection's mask

    void clear()
    {
        for (auto &v : of)
            v.clear();
        next = 0x1000;
    }
    std::vector<Obj> &operator[](Kind k) { return of[(size_t)k]; }
    const std::vector<Obj> &operator[](Kind k) const { return of[(size_t)k]; }
    // Some live object of kind k, or null.
    const Obj *pick(Rng &rng, Kind k) const;
    void drop(Kind k, uint32_t id);
};

// A RENDER picture format as the server listed it.
struct PictFormat {
    uint32_t id = 0;
    uint8_t depth = 0;
    bool direct = false;
    bool alpha = false;
};

// What the server offers, learnt once: extension numbers and the request
// numbers by name, and RENDER's formats with the format of each visual.
struct Protocol {
    std::vector<LiveExtension> live;
    std::vector<PictFormat> formats;
    std::vector<std::pair<uint32_t, uint32_t>> visualFormat;  // visual -> format

    const LiveExtension *ext(const char *name) const;
    // Major and minor (or core opcode and 0) of a request; false when the
    // server lacks it.
    bool find(const char *ext, const char *request, uint8_t &major, uint8_t &minor) const;
    uint32_t formatOfVisual(uint32_t visual) const;
    uint32_t formatOfDepth(uint8_t depth, bool alpha) const;
    // Asks the server for RENDER's formats on c (a reply awaited).
    void learnFormats(RawClient &c);
};

// Where recipes put their requests: the fuzzer records, sends and times
// each one.
using Emit = std::function<void(const std::string &name, std::vector<uint8_t> bytes)>;

// Makes, uses and frees the pooled objects of one connection.
class Recipes {
  public:
    Recipes(const Protocol &p, Rng &rng) : proto_(p), rng_(rng) {}

    // Well-formed requests that give a fresh connection objects of every
    // kind the server supports.
    void populate(RawClient &c, Pools &pools, const Emit &emit);
    // One step of the objects' lives: a new object, a free, a cursor hidden
    // or shown, a redirect or unredirect, a mapping, or a well-formed request
    // with hostile arguments that uses the pools (glyphs far away, edges at
    // the limits, large kernels, rectangle grids, long drawable lists).
    void step(RawClient &c, Pools &pools, const std::vector<const Pools *> &others,
              const Emit &emit);

  private:
    struct Builder;
    bool make(Kind k, RawClient &c, Pools &pools, const Emit &emit);
    void hostile(RawClient &c, Pools &pools, const Emit &emit);
    void lifecycle(RawClient &c, Pools &pools, const Emit &emit);
    uint32_t newId(RawClient &c, Pools &pools);

    const Protocol &proto_;
    Rng &rng_;
};

// The pool id for a field of the given hint, or 0 when none fits (the
// builder then makes up an id as before).
uint32_t pooledId(Rng &rng, FuzzHint hint, const Pools &self,
                  const std::vector<const Pools *> &others);

}  // namespace tarn::fuzz
