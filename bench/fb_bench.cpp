// The renderer's kernels on a 500x500 area at 32 bits per pixel, as bytes
// per second beside memset and memcpy of the same bytes in the same run:
// the solid fill (fbSolid, which fbFill uses, beside pixman's fill of the
// same pixels), the copy (pixman's blit, which copies between distinct
// pixmaps try first, and fbBlt), and the ZPixmap PutImage transfer
// (fbBltStip), plus a GXxor fill and copy that must read the destination.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <pixman.h>

#include "fb/fb.h"

namespace {

constexpr int kW = 500, kH = 500, kBpp = 32;
constexpr int kStride = kW;  // units per row at 32 bits per pixel
constexpr size_t kBytes = (size_t)kW * kH * 4;

struct Buffers {
    std::vector<FbBits> src = std::vector<FbBits>((size_t)kStride * kH, 0x12345678);
    std::vector<FbBits> dst = std::vector<FbBits>((size_t)kStride * kH, 0);
};

void Finish(benchmark::State &state, const Buffers &b)
{
    benchmark::DoNotOptimize(b.dst.data());
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}

void BM_Memset(benchmark::State &state)
{
    Buffers b;
    for (auto _ : state) {
        memset(b.dst.data(), 0x5a, kBytes);
        benchmark::ClobberMemory();
    }
    Finish(state, b);
}

void BM_SolidFillPixman(benchmark::State &state)
{
    Buffers b;
    for (auto _ : state) {
        pixman_fill(b.dst.data(), kStride, kBpp, 0, 0, kW, kH, 0x5a5a5a5a);
        benchmark::ClobberMemory();
    }
    Finish(state, b);
}

void BM_SolidFillFbSolid(benchmark::State &state)
{
    Buffers b;
    for (auto _ : state) {
        fbSolid(b.dst.data(), kStride, 0, kBpp, kW * kBpp, kH, 0, 0x5a5a5a5a);
        benchmark::ClobberMemory();
    }
    Finish(state, b);
}

void BM_XorFillFbSolid(benchmark::State &state)
{
    Buffers b;
    for (auto _ : state) {
        fbSolid(b.dst.data(), kStride, 0, kBpp, kW * kBpp, kH, ~0u, 0x5a5a5a5a);
        benchmark::ClobberMemory();
    }
    Finish(state, b);
}

void BM_Memcpy(benchmark::State &state)
{
    Buffers b;
    for (auto _ : state) {
        memcpy(b.dst.data(), b.src.data(), kBytes);
        benchmark::ClobberMemory();
    }
    Finish(state, b);
}

void BM_CopyPixmanBlt(benchmark::State &state)
{
    Buffers b;
    for (auto _ : state) {
        pixman_blt(b.src.data(), b.dst.data(), kStride, kStride, kBpp, kBpp, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    Finish(state, b);
}

void BM_CopyFbBlt(benchmark::State &state)
{
    Buffers b;
    for (auto _ : state) {
        fbBlt(b.src.data(), kStride, 0, b.dst.data(), kStride, 0, kW * kBpp, kH, GXcopy, ~0u, kBpp,
              FALSE, FALSE);
        benchmark::ClobberMemory();
    }
    Finish(state, b);
}

// An overlapping copy one pixel to the right within one buffer: the
// reverse word walk, no byte copy.
void BM_CopyFbBltOverlapping(benchmark::State &state)
{
    Buffers b;
    for (auto _ : state) {
        fbBlt(b.dst.data(), kStride, 0, b.dst.data(), kStride, kBpp, (kW - 1) * kBpp, kH, GXcopy,
              ~0u, kBpp, TRUE, FALSE);
        benchmark::ClobberMemory();
    }
    Finish(state, b);
}

void BM_XorCopyFbBlt(benchmark::State &state)
{
    Buffers b;
    for (auto _ : state) {
        fbBlt(b.src.data(), kStride, 0, b.dst.data(), kStride, 0, kW * kBpp, kH, GXxor, ~0u, kBpp,
              FALSE, FALSE);
        benchmark::ClobberMemory();
    }
    Finish(state, b);
}

// PutImage in ZPixmap: the client's rows (500 pixels, already padded) into
// the destination through fbBltStip, as fbPutZImage does per clip box.
void BM_PutImageFbBltStip(benchmark::State &state)
{
    Buffers b;
    for (auto _ : state) {
        fbBltStip(b.src.data(), kStride, 0, b.dst.data(), kStride, 0, kW * kBpp, kH, GXcopy, ~0u,
                  kBpp);
        benchmark::ClobberMemory();
    }
    Finish(state, b);
}

}  // namespace

BENCHMARK(BM_Memset);
BENCHMARK(BM_SolidFillPixman);
BENCHMARK(BM_SolidFillFbSolid);
BENCHMARK(BM_XorFillFbSolid);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_CopyPixmanBlt);
BENCHMARK(BM_CopyFbBlt);
BENCHMARK(BM_CopyFbBltOverlapping);
BENCHMARK(BM_XorCopyFbBlt);
BENCHMARK(BM_PutImageFbBltStip);
