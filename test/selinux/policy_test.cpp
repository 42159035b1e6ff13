// The class map against the policy of Debian's selinux-policy-default: every
// class and permission the map names is one the policy defines, so that a
// host running that policy accepts the map.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sepol/policydb.h>
#include <sepol/policydb/hashtab.h>
#include <sepol/policydb/policydb.h>

#include "xselinuxint.h"

namespace {

constexpr const char *kPolicy = "/etc/selinux/default/policy/policy.33";

struct Policy {
    sepol_policy_file_t *file = nullptr;
    sepol_policydb_t *db = nullptr;
    FILE *fp = nullptr;
    bool ok = false;
    Policy()
    {
        fp = fopen(kPolicy, "re");
        ok = fp && sepol_policy_file_create(&file) == 0 && sepol_policydb_create(&db) == 0;
        if (ok) {
            sepol_policy_file_set_fp(file, fp);
            ok = sepol_policydb_read(db, file) == 0;
        }
    }
    ~Policy()
    {
        if (db)
            sepol_policydb_free(db);
        if (file)
            sepol_policy_file_free(file);
        if (fp)
            fclose(fp);
    }
};

bool HasPermission(const class_datum_t *cls, const char *perm)
{
    auto key = const_cast<char *>(perm);
    if (hashtab_search(cls->permissions.table, key))
        return true;
    return cls->comdatum && hashtab_search(cls->comdatum->permissions.table, key);
}

TEST(SELinuxPolicyTest, TheDebianPolicyDefinesEveryMappedPermission)
{
    Policy policy;
    ASSERT_TRUE(policy.ok) << kPolicy;
    policydb_t *db = &policy.db->p;
    for (int c = 0; c < kSELinuxClassCount; c++) {
        const security_class_mapping &row = selinuxClassMap[c];
        SCOPED_TRACE(row.name);
        auto *cls = static_cast<class_datum_t *>(
            hashtab_search(db->p_classes.table, const_cast<char *>(row.name)));
        ASSERT_NE(cls, nullptr);
        for (int i = 0; row.perms[i]; i++) {
            if (*row.perms[i]) {
                EXPECT_TRUE(HasPermission(cls, row.perms[i])) << row.perms[i];
            }
        }
    }
    // The boolean that lets the server manage objects.
    EXPECT_NE(hashtab_search(db->p_bools.table, const_cast<char *>("xserver_object_manager")),
              nullptr);
}

}  // namespace
