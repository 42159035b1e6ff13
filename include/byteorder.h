// Byte order: the host's order, and the swaps of 16- and 32-bit values that
// turn a value of one order into the other. Every layer that reads or writes
// numbers in a client's (or a file's) order goes through these.
#pragma once

#include <bit>
#include <cstdint>

// The host stores the most significant byte first.
constexpr bool HostIsMSBFirst = std::endian::native == std::endian::big;

constexpr uint16_t ByteSwap16(uint16_t v) { return uint16_t((v << 8) | (v >> 8)); }

constexpr uint32_t ByteSwap32(uint32_t v)
{
    return (v << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
}

// v swapped when swap is set: a value in the host's order turned into the
// other order, or back.
constexpr uint16_t SwapIf16(bool swap, uint16_t v) { return swap ? ByteSwap16(v) : v; }
constexpr uint32_t SwapIf32(bool swap, uint32_t v) { return swap ? ByteSwap32(v) : v; }
