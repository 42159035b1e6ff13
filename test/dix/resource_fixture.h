// Shared set-up for the resource, lookup and hook tests: a server client and
// a few ordinary client records made by hand, each with a resource table,
// and a counting resource type whose objects record their deletion.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "dix.h"
#include "dixstruct.h"
#include "resource.h"
#include "xace.h"

namespace tarn::test {

// An object whose delete function counts how often it ran.
struct Counted {
    int deletes = 0;
    XID deletedAs = 0;
};

inline int CountedDelete(void *value, XID id)
{
    auto *obj = static_cast<Counted *>(value);
    obj->deletes++;
    obj->deletedAs = id;
    return Success;
}

class ResourceFixture : public ::testing::Test {
  protected:
    static constexpr int kClients = 4;  // slot 0 the server, then 1..3

    void SetUp() override
    {
        for (int i = 0; i < kClients; i++) {
            recs_[i] = ClientRec{};
            recs_[i].index = (short)i;
            recs_[i].clientAsMask = (Mask)i << CLIENTOFFSET;
            recs_[i].closeDownMode = i ? DestroyAll : RetainPermanent;
            clients[i] = &recs_[i];
        }
        serverClient = &recs_[0];
        currentMaxClients = kClients;
        for (int i = 0; i < kClients; i++)
            ASSERT_TRUE(InitClientResources(&recs_[i]));
        counted_ = CreateNewResourceType(CountedDelete, "COUNTED");
        ASSERT_NE(counted_, 0u);
    }

    void TearDown() override
    {
        // The objects of a test may be gone with its body: entries left are
        // dropped without their delete functions before the tables go.
        for (int i = 0; i < kClients; i++) {
            std::vector<std::pair<XID, RESTYPE>> left;
            FindAllClientResources(
                &recs_[i],
                [](void *, XID id, RESTYPE type, void *cdata) {
                    static_cast<std::vector<std::pair<XID, RESTYPE>> *>(cdata)->push_back(
                        {id, type});
                },
                &left);
            for (auto [id, type] : left)
                FreeResourceByType(id, type, TRUE);
        }
        FreeAllResources();
        for (int i = 0; i < kClients; i++)
            clients[i] = nullptr;
        serverClient = nullptr;
        currentMaxClients = 0;
        DeleteCallbackManager();
    }

    ClientPtr client(int i) { return &recs_[i]; }
    static XID idOf(int client, XID n) { return ((XID)client << CLIENTOFFSET) | n; }

    std::array<ClientRec, kClients> recs_{};
    RESTYPE counted_ = 0;
};

}  // namespace tarn::test
