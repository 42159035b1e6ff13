// The fuzzer's request builder (see requestgen.h).
#include "requestgen.h"

#include <bit>

#include "objects.h"

namespace tarn::fuzz {

namespace {

// Largest request the builder makes, in bytes (big requests included).
constexpr size_t kMaxRequestBytes = 1u << 18;

uint32_t boundary(Rng &rng, unsigned size)
{
    static const uint32_t values[] = {0,          1,           2,           0x7f,       0x80,
                                      0xff,       0x7fff,      0x8000,      0xffff,     0x10000,
                                      0x7fffffff, 0x80000000u, 0xffffffffu, 0xfffffffeu};
    uint32_t v = values[rng.below(sizeof values / sizeof values[0])];
    if (size == 1)
        return v & 0xff;
    if (size == 2)
        return v & 0xffff;
    return v;
}

uint32_t plain(Rng &rng, unsigned size)
{
    uint32_t r = rng.below(100);
    uint32_t v;
    if (r < 45)
        v = rng.below(r < 20 ? 4 : 65);
    else if (r < 65)
        v = boundary(rng, size);
    else if (r < 75)
        v = (uint32_t) - (int32_t)rng.below(65);  // small negative numbers
    else
        v = (uint32_t)rng.next();
    if (size == 1)
        return v & 0xff;
    if (size == 2)
        return v & 0xffff;
    return v;
}

uint32_t ownId(Rng &rng, const RawClient &c) { return c.ridBase() | (rng.below(24) + 1); }

uint32_t resourceId(Rng &rng, const IdContext &ctx)
{
    uint32_t r = rng.below(100);
    if (r < 60)
        return ownId(rng, *ctx.self);
    if (r < 72 && !ctx.otherBases.empty())
        return ctx.otherBases[rng.below((uint32_t)ctx.otherBases.size())] | (rng.below(24) + 1);
    if (r < 80)
        return 0;
    if (r < 88) {
        const auto &s = ctx.self->screens();
        return s[rng.below((uint32_t)s.size())].root;
    }
    return (uint32_t)rng.next();
}

const ScreenInfo &someScreen(Rng &rng, const IdContext &ctx)
{
    const auto &s = ctx.self->screens();
    return s[rng.below((uint32_t)s.size())];
}

uint32_t enumValue(Rng &rng, const FuzzEnum &e, bool asMask)
{
    if (!asMask || rng.chance(50))
        return kEnumValues[e.first + rng.below(e.count)];
    uint32_t v = 0;
    unsigned n = rng.below(4) + 1;
    for (unsigned i = 0; i < n; i++)
        v |= kEnumValues[e.first + rng.below(e.count)];
    return v;
}

// A typed field names a live object of its type most of the time.
bool fromPool(Rng &rng, FuzzHint hint, const IdContext &ctx, uint32_t &v)
{
    if (!ctx.pools || !rng.chance(ctx.pooledPercent))
        return false;
    switch (hint) {
    case FuzzHint::Window:
    case FuzzHint::Drawable:
    case FuzzHint::Pixmap:
    case FuzzHint::Gc:
    case FuzzHint::Font:
    case FuzzHint::Cursor:
    case FuzzHint::Colormap:
    case FuzzHint::Picture:
    case FuzzHint::Glyphset:
    case FuzzHint::Glyph:
    case FuzzHint::Region:
    case FuzzHint::Damage:
    case FuzzHint::Counter:
    case FuzzHint::Alarm:
    case FuzzHint::Fence:
        v = pooledId(rng, hint, *ctx.pools, ctx.otherPools);
        return v != 0;
    case FuzzHint::Xid:
        if (!rng.chance(50))
            return false;
        v = pooledId(rng, hint, *ctx.pools, ctx.otherPools);
        return v != 0;
    case FuzzHint::Pictformat:
        if (ctx.formats.empty())
            return false;
        v = ctx.formats[rng.below((uint32_t)ctx.formats.size())];
        return true;
    default:
        return false;
    }
}

uint32_t fieldValue(Rng &rng, const FuzzOp &op, const IdContext &ctx)
{
    if (op.enm >= 0 && rng.chance(55))
        return enumValue(rng, kEnums[op.enm], op.size == 4 || op.size == 2);
    if (rng.chance(8))
        return plain(rng, op.size);
    if (uint32_t v = 0; op.size == 4 && fromPool(rng, op.hint, ctx, v))
        return v;
    switch (op.hint) {
    case FuzzHint::Window:
    case FuzzHint::Drawable: {
        uint32_t r = rng.below(100);
        if (r < 30)
            return someScreen(rng, ctx).root;
        if (r < 35)
            return 1;  // PointerRoot
        return resourceId(rng, ctx);
    }
    case FuzzHint::Colormap:
        if (rng.chance(30))
            return someScreen(rng, ctx).colormap;
        return resourceId(rng, ctx);
    case FuzzHint::Pixmap:
    case FuzzHint::Gc:
    case FuzzHint::Font:
    case FuzzHint::Cursor:
    case FuzzHint::Xid:
    case FuzzHint::Picture:
    case FuzzHint::Glyphset:
    case FuzzHint::Pictformat:
    case FuzzHint::Region:
    case FuzzHint::Damage:
    case FuzzHint::Counter:
    case FuzzHint::Alarm:
    case FuzzHint::Fence:
        return resourceId(rng, ctx);
    case FuzzHint::Glyph:
        return rng.chance(60) ? rng.below(256) : plain(rng, 4);
    case FuzzHint::Atom:
        if (rng.chance(60))
            return rng.below(69);  // None and the predefined atoms
        return rng.chance(50) ? rng.below(400) : (uint32_t)rng.next();
    case FuzzHint::Visual:
        return rng.chance(70) ? someScreen(rng, ctx).visual : plain(rng, 4);
    case FuzzHint::Time:
        return rng.chance(70) ? 0 : plain(rng, 4);
    case FuzzHint::Keycode:
        return rng.chance(70) ? 8 + rng.below(248) : plain(rng, 1);
    case FuzzHint::Device: {
        static const uint32_t devices[] = {0, 1, 2,  3,     4,     5,     6,   7,
                                           8, 9, 10, 0x100, 0x200, 0x300, 0xff};
        return rng.chance(85) ? devices[rng.below(sizeof devices / sizeof devices[0])]
                              : plain(rng, op.size);
    }
    default:
        return plain(rng, op.size);
    }
}

void putValue(std::vector<uint8_t> &b, const Wire &w, unsigned size, uint64_t v)
{
    switch (size) {
    case 1:
        w.put8(b, (uint32_t)v);
        break;
    case 2:
        w.put16(b, (uint32_t)v);
        break;
    case 4:
        w.put32(b, (uint32_t)v);
        break;
    default:
        for (unsigned i = 0; i < size; i++)
            b.push_back((uint8_t)(v >> (8 * (i % 8))));
    }
}

void setValue(std::vector<uint8_t> &b, const Wire &w, size_t off, unsigned size, uint32_t v)
{
    if (size == 1)
        b[off] = (uint8_t)v;
    else if (size == 2)
        w.set16(b, off, v);
    else if (size == 4)
        w.set32(b, off, v);
}

void randomBytes(Rng &rng, std::vector<uint8_t> &b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        b.push_back(rng.chance(30) ? 0 : (uint8_t)rng.next());
}

// A 32-byte event as a client would send it: a core, extension or generic
// event type (sometimes with the sent flag), the rest mostly ids and small
// numbers.
void event32(Rng &rng, std::vector<uint8_t> &b, const IdContext &ctx)
{
    const Wire &w = ctx.self->wire();
    uint32_t r = rng.below(100);
    uint8_t type;
    if (r < 50)
        type = (uint8_t)(2 + rng.below(34));
    else if (r < 65)
        type = 35;  // GenericEvent
    else if (r < 85 && !ctx.eventBases.empty())
        type =
            (uint8_t)(ctx.eventBases[rng.below((uint32_t)ctx.eventBases.size())] + rng.below(20));
    else
        type = (uint8_t)rng.next();
    if (rng.chance(10))
        type |= 0x80;
    size_t start = b.size();
    b.push_back(type);
    b.push_back((uint8_t)rng.below(256));
    w.put16(b, rng.below(65536));
    if (type == 35 && rng.chance(70))
        w.put32(b, rng.chance(50) ? rng.below(8) : (uint32_t)rng.next());
    else
        w.put32(b, rng.chance(40) ? 0 : (uint32_t)rng.next());
    for (int i = 0; i < 3; i++)
        w.put32(b, resourceId(rng, ctx));
    while (b.size() - start < 32)
        b.push_back(rng.chance(50) ? 0 : (uint8_t)rng.next());
}

unsigned listCount(Rng &rng)
{
    uint32_t r = rng.below(100);
    if (r < 55)
        return rng.below(5);
    if (r < 85)
        return 5 + rng.below(28);
    if (r < 97)
        return 33 + rng.below(300);
    return 333 + rng.below(3000);
}

}  // namespace

BuiltRequest buildRequest(Rng &rng, const LiveExtension &ext, const FuzzRequest &req,
                          const IdContext &ctx)
{
    const Wire &w = ctx.self->wire();
    const bool core = ext.major == 0;
    const FuzzOp *ops = kOps + req.firstOp;
    const unsigned nops = req.opCount;
    BuiltRequest out;
    out.name = std::string(ext.table->name) + ":" + req.name;
    std::vector<uint8_t> &b = out.bytes;
    std::vector<int32_t> offsetOf(nops, -1);
    std::vector<uint32_t> valueOf(nops, 0);

    unsigned i = 0;
    b.push_back(core ? req.opcode : ext.major);
    if (!core) {
        b.push_back(req.opcode);
    } else if (nops > 0 && ops[0].size == 1 &&
               (ops[0].kind == FuzzKind::Scalar || ops[0].kind == FuzzKind::Pad)) {
        // The core's first one-byte field sits in the header.
        uint32_t v = ops[0].kind == FuzzKind::Scalar ? fieldValue(rng, ops[0], ctx) & 0xff : 0;
        offsetOf[0] = 1;
        valueOf[0] = v;
        b.push_back((uint8_t)v);
        i = 1;
    } else {
        b.push_back(0);
    }
    w.put16(b, 0);  // the length, set at the end

    // Walks ops[from, to) once; lists recurse into their element operations.
    auto walk = [&](auto &self, unsigned from, unsigned to, bool top) -> void {
        for (unsigned k = from; k < to && b.size() < kMaxRequestBytes; k++) {
            const FuzzOp &op = ops[k];
            switch (op.kind) {
            case FuzzKind::Scalar: {
                uint32_t v = op.hint == FuzzHint::None && op.size == 8 ? (uint32_t)rng.next()
                                                                       : fieldValue(rng, op, ctx);
                if (top) {
                    offsetOf[k] = (int32_t)b.size();
                    valueOf[k] = v;
                }
                putValue(b, w, op.size, op.size == 8 ? rng.next() : v);
                break;
            }
            case FuzzKind::Pad:
                for (unsigned n = 0; n < op.size; n++)
                    b.push_back(rng.chance(2) ? (uint8_t)rng.next() : 0);
                break;
            case FuzzKind::Align:
                while (op.size && b.size() % op.size)
                    b.push_back(0);
                break;
            case FuzzKind::Bytes:
                if (op.hint == FuzzHint::Event && op.size == 32)
                    event32(rng, b, ctx);
                else
                    randomBytes(rng, b, op.size);
                break;
            case FuzzKind::List: {
                unsigned count = listCount(rng);
                unsigned elemEnd = std::min(nops, k + 1 + op.size);
                if (op.ref >= 0 && (unsigned)op.ref < nops && offsetOf[op.ref] >= 0 && top) {
                    // Mostly the count matches the list; sometimes it lies.
                    uint32_t said = rng.chance(90) ? count : plain(rng, ops[op.ref].size);
                    setValue(b, w, (size_t)offsetOf[op.ref], ops[op.ref].size, said);
                    valueOf[op.ref] = said;
                }
                for (unsigned n = 0; n < count && b.size() < kMaxRequestBytes; n++)
                    self(self, k + 1, elemEnd, false);
                k = elemEnd - 1;
                break;
            }
            case FuzzKind::Values: {
                uint32_t mask = op.ref >= 0 && (unsigned)op.ref < nops ? valueOf[op.ref] : 0;
                int n = std::popcount(mask);
                if (rng.chance(5))
                    n += rng.chance(50) ? 1 : -1;
                for (int v = 0; v < n; v++) {
                    uint32_t id = 0;
                    w.put32(
                        b, rng.chance(40)
                               ? (fromPool(rng, FuzzHint::Xid, ctx, id) ? id : resourceId(rng, ctx))
                               : plain(rng, 4));
                }
                break;
            }
            case FuzzKind::Tail: {
                uint32_t r = rng.below(100);
                size_t n = r < 60 ? rng.below(64) : r < 95 ? rng.below(1024) : rng.below(16384);
                // Mostly numbers of the shapes a client would send.
                for (size_t m = 0; m < n; m += 4) {
                    uint32_t id = 0;
                    w.put32(b, rng.chance(50) ? plain(rng, rng.chance(50) ? 2 : 4)
                               : fromPool(rng, FuzzHint::Xid, ctx, id) ? id
                                                                       : resourceId(rng, ctx));
                }
                break;
            }
            }
        }
    };
    walk(walk, i, nops, true);

    while (b.size() % 4)
        b.push_back(0);
    if (b.size() > kMaxRequestBytes)
        b.resize(kMaxRequestBytes);
    size_t words = b.size() / 4;
    const size_t limit = ctx.self->maxRequestWords() ? ctx.self->maxRequestWords() : 65535;
    bool big = ctx.self->bigRequests && (words > limit || rng.chance(3));
    if (!big && words > limit) {
        b.resize(limit * 4);
        words = limit;
    }
    if (big) {
        // Length 0, then the length in words (counting the extra word).
        std::vector<uint8_t> ext4;
        w.put32(ext4, (uint32_t)(words + 1));
        b.insert(b.begin() + 4, ext4.begin(), ext4.end());
        w.set16(b, 2, 0);
    } else {
        // Sometimes the length disagrees with the fields: one word short or
        // long, or any length. The bytes sent follow the length (cut, or
        // filled up), so that the next request starts where the server
        // expects it.
        size_t len = words;
        if (rng.chance(4)) {
            uint32_t r = rng.below(4);
            len = r == 0   ? (len > 1 ? len - 1 : 1)
                  : r == 1 ? len + 1
                  : r == 2 ? 1 + rng.below(64)
                           : 1 + rng.below((uint32_t)limit);
            if (len > limit)
                len = limit;
            size_t old = b.size();
            b.resize(len * 4);
            for (size_t o = old; o < b.size(); o++)
                b[o] = rng.chance(50) ? 0 : (uint8_t)rng.next();
        }
        w.set16(b, 2, (uint32_t)len);
    }
    return out;
}

std::vector<uint8_t> brokenSetup(Rng &rng)
{
    std::vector<uint8_t> b;
    static const uint8_t orders[] = {'l', 'B', 0, 'x'};
    Wire w;
    uint8_t order = orders[rng.below(4)];
    w.msb = order == 'B';
    b.push_back(order);
    b.push_back(0);
    w.put16(b, rng.chance(70) ? 11 : plain(rng, 2));
    w.put16(b, rng.chance(70) ? 0 : plain(rng, 2));
    uint32_t nameLen = rng.chance(50) ? rng.below(32) : plain(rng, 2);
    uint32_t dataLen = rng.chance(50) ? rng.below(32) : plain(rng, 2);
    w.put16(b, nameLen);
    w.put16(b, dataLen);
    w.put16(b, 0);
    static const char *names[] = {"MIT-MAGIC-COOKIE-1", "XDM-AUTHORIZATION-1", "SUN-DES-1", "x"};
    if (rng.chance(50)) {
        std::string n = names[rng.below(4)];
        b.insert(b.end(), n.begin(), n.end());
    }
    size_t extra = rng.below(rng.chance(80) ? 64 : 4096);
    randomBytes(rng, b, extra);
    if (rng.chance(30))
        b.resize(rng.below((uint32_t)b.size() + 1));
    return b;
}

}  // namespace tarn::fuzz
