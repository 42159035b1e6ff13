// The fuzzer's request builder: a deterministic random source, and requests
// built from the generated tables with valid headers and a mix of valid and
// mutated counts, lengths, ids and values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rawclient.h"
#include "requesttables.h"

namespace tarn::fuzz {

// splitmix64: small, fast and the same sequence on every machine.
class Rng {
  public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t next()
    {
        uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return n ? (uint32_t)(next() % n) : 0; }
    bool chance(unsigned percent) { return below(100) < percent; }

  private:
    uint64_t s_;
};

// An extension the server lists, with the numbers QueryExtension gave.
struct LiveExtension {
    const FuzzExtension *table = nullptr;  // the core when major == 0
    uint8_t major = 0;
    uint8_t firstEvent = 0;
    uint8_t firstError = 0;
};

struct Pools;

// What the builder may name: the connection's own ids (made up, or live
// ones from its pools), other clients' ids and the screens.
struct IdContext {
    const RawClient *self = nullptr;
    std::vector<uint32_t> otherBases;  // resource-id bases of the other clients
    std::vector<uint8_t> eventBases;   // first events of the live extensions
    const Pools *pools = nullptr;      // live objects of this connection
    std::vector<const Pools *> otherPools;
    std::vector<uint32_t> formats;  // RENDER's picture formats
    unsigned pooledPercent = 75;    // how often a typed field names a live object
};

struct BuiltRequest {
    std::string name;  // "EXT:Request"
    std::vector<uint8_t> bytes;
};

// Builds one request of ext's table entry req in self's byte order.
BuiltRequest buildRequest(Rng &rng, const LiveExtension &ext, const FuzzRequest &req,
                          const IdContext &ctx);

// A set-up message of random shape for a connection that will be dropped.
std::vector<uint8_t> brokenSetup(Rng &rng);

}  // namespace tarn::fuzz
