// Resource database costs per resource: adding, looking up (with the access
// hook list empty, as without a security policy) and freeing, for clients
// holding 10^3 and 10^5 resources (and 8192, the most a table holds at its
// mean chain length of 4 before the bucket array stops growing at 2048).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dix.h"
#include "dixstruct.h"
#include "resource.h"

namespace {

ClientRec serverRec, clientRec;
RESTYPE benchType;

int NoDelete(void *, XID) { return Success; }

void SetUpClients()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    serverRec.index = 0;
    clientRec.index = 1;
    clientRec.clientAsMask = 1u << CLIENTOFFSET;
    clients[0] = serverClient = &serverRec;
    clients[1] = &clientRec;
    currentMaxClients = 2;
    InitClientResources(&serverRec);
    benchType = CreateNewResourceType(NoDelete, "BENCH");
}

// A fresh table for client 1 holding n resources with scattered ids.
std::vector<XID> Fill(int n)
{
    FreeClientResources(&clientRec);
    InitClientResources(&clientRec);
    std::vector<XID> ids(n);
    for (int i = 0; i < n; i++)
        ids[i] = clientRec.clientAsMask | (XID)(((unsigned)i * 2654435761u) & RESOURCE_ID_MASK);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (XID id : ids)
        AddResource(id, benchType, &clientRec);
    return ids;
}

void BM_AddThenFreeClient(benchmark::State &state)
{
    SetUpClients();
    int n = (int)state.range(0);
    for (auto _ : state) {
        InitClientResources(&clientRec);
        for (int i = 0; i < n; i++)
            AddResource(clientRec.clientAsMask | (XID)(i + 1), benchType, &clientRec);
        FreeClientResources(&clientRec);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Lookup(benchmark::State &state)
{
    SetUpClients();
    std::vector<XID> ids = Fill((int)state.range(0));
    std::shuffle(ids.begin(), ids.end(), std::mt19937(1));
    size_t i = 0;
    for (auto _ : state) {
        void *res;
        benchmark::DoNotOptimize(
            dixLookupResourceByType(&res, ids[i], benchType, &clientRec, ACCESS_READ));
        if (++i == ids.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    FreeClientResources(&clientRec);
}

void BM_LookupMissing(benchmark::State &state)
{
    SetUpClients();
    std::vector<XID> ids = Fill((int)state.range(0));
    XID id = clientRec.clientAsMask | 0x1ffffe;
    for (auto _ : state) {
        void *res;
        benchmark::DoNotOptimize(
            dixLookupResourceByType(&res, id, benchType, &clientRec, ACCESS_READ));
    }
    state.SetItemsProcessed(state.iterations());
    FreeClientResources(&clientRec);
}

void BM_FreeOneByOne(benchmark::State &state)
{
    SetUpClients();
    int n = (int)state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<XID> ids = Fill(n);
        std::shuffle(ids.begin(), ids.end(), std::mt19937(2));
        state.ResumeTiming();
        for (XID id : ids)
            FreeResource(id, RESTYPE_NONE);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_AddThenFreeClient)->Arg(1000)->Arg(8192)->Arg(100000);
BENCHMARK(BM_Lookup)->Arg(1000)->Arg(8192)->Arg(100000);
BENCHMARK(BM_LookupMissing)->Arg(1000)->Arg(8192)->Arg(100000);
BENCHMARK(BM_FreeOneByOne)->Arg(1000)->Arg(8192)->Arg(100000);
