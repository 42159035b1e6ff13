// The class map handed to the policy library: the classes in their order
// and, per access-mode bit, the permission it asks for.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "xselinuxint.h"

namespace {

struct ClassRow {
    const char *name;
    std::map<int, std::string> perms;  // access-mode bit -> permission
};

const std::map<int, std::string> kDevicePerms = {
    {0, "read"},         {1, "write"},    {2, "destroy"},       {3, "create"},
    {4, "getattr"},      {5, "setattr"},  {6, "list_property"}, {7, "get_property"},
    {8, "set_property"}, {9, "getfocus"}, {10, "setfocus"},     {12, "add"},
    {13, "remove"},      {17, "grab"},    {18, "freeze"},       {19, "force_cursor"},
    {24, "use"},         {25, "manage"},  {27, "bell"},
};

const std::vector<ClassRow> kClasses = {
    {"x_drawable",
     {{0, "read"},
      {1, "write"},
      {2, "destroy"},
      {3, "create"},
      {4, "getattr"},
      {5, "setattr"},
      {6, "list_property"},
      {7, "get_property"},
      {8, "set_property"},
      {11, "list_child"},
      {12, "add_child"},
      {13, "remove_child"},
      {14, "hide"},
      {15, "show"},
      {16, "blend"},
      {17, "override"},
      {22, "send"},
      {23, "receive"},
      {25, "manage"}}},
    {"x_screen",
     {{4, "getattr"},
      {5, "setattr"},
      {6, "saver_getattr"},
      {7, "saver_setattr"},
      {14, "hide_cursor"},
      {15, "show_cursor"},
      {16, "saver_hide"},
      {17, "saver_show"}}},
    {"x_gc", {{2, "destroy"}, {3, "create"}, {4, "getattr"}, {5, "setattr"}, {24, "use"}}},
    {"x_font",
     {{2, "destroy"},
      {3, "create"},
      {4, "getattr"},
      {12, "add_glyph"},
      {13, "remove_glyph"},
      {24, "use"}}},
    {"x_colormap",
     {{0, "read"},
      {1, "write"},
      {2, "destroy"},
      {3, "create"},
      {4, "getattr"},
      {12, "add_color"},
      {13, "remove_color"},
      {20, "install"},
      {21, "uninstall"},
      {24, "use"}}},
    {"x_property",
     {{0, "read"},
      {1, "write"},
      {2, "destroy"},
      {3, "create"},
      {4, "getattr"},
      {5, "setattr"},
      {16, "write"}}},
    {"x_selection", {{0, "read"}, {3, "setattr"}, {4, "getattr"}, {5, "setattr"}}},
    {"x_cursor",
     {{0, "read"},
      {1, "write"},
      {2, "destroy"},
      {3, "create"},
      {4, "getattr"},
      {5, "setattr"},
      {24, "use"}}},
    {"x_client", {{2, "destroy"}, {4, "getattr"}, {5, "setattr"}, {25, "manage"}}},
    {"x_pointer", kDevicePerms},
    {"x_keyboard", kDevicePerms},
    {"x_server",
     {{0, "record"}, {4, "getattr"}, {5, "setattr"}, {17, "grab"}, {25, "manage"}, {26, "debug"}}},
    {"x_extension", {{4, "query"}, {24, "use"}}},
    {"x_event", {{22, "send"}, {23, "receive"}}},
    {"x_synthetic_event", {{22, "send"}, {23, "receive"}}},
    {"x_resource", {}},
};

TEST(SELinuxClassMapTest, ClassesAndPermissionsByAccessBit)
{
    ASSERT_EQ(kClasses.size(), size_t(kSELinuxClassCount));
    for (size_t c = 0; c < kClasses.size(); c++) {
        const ClassRow &row = kClasses[c];
        auto cls = security_class_t(c + 1);
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(selinuxClassMap[c].name, row.name);
        // The library reads permissions up to the first null.
        int count = 0;
        while (count < 33 && selinuxClassMap[c].perms[count])
            count++;
        EXPECT_LE(count, 32);
        for (int bit = 0; bit < 32; bit++) {
            const char *perm = SELinuxPermissionName(cls, bit);
            std::string want;
            if (std::string(row.name) == "x_resource")
                want = bit < 28 ? (bit % 2 ? "write" : "read") : "";
            else if (auto it = row.perms.find(bit); it != row.perms.end())
                want = it->second;
            EXPECT_EQ(perm ? std::string(perm) : std::string(), want) << "bit " << bit;
        }
    }
    // The map ends in a row without a name.
    EXPECT_EQ(selinuxClassMap[kSELinuxClassCount].name, nullptr);
    EXPECT_EQ(SELinuxPermissionName(0, 0), nullptr);
    EXPECT_EQ(SELinuxPermissionName(kSELinuxClassCount + 1, 0), nullptr);
    // The class numbers the hooks use are the map's positions.
    EXPECT_STREQ(selinuxClassMap[SECCLASS_X_FAKEEVENT - 1].name, "x_synthetic_event");
    EXPECT_STREQ(selinuxClassMap[SECCLASS_X_RESOURCE - 1].name, "x_resource");
}

}  // namespace
