#include "engine/core/vdb_handle_objects.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vdb::core {
namespace {

// Counts its destructions; optionally unregisters itself when freed.
class TCounted : public TVDBHandleObject {
 public:
  explicit TCounted(int& Freed, TVDBHandleObjects* Owner = nullptr) : FFreed(Freed), FOwner(Owner) {}
  ~TCounted() override {
    if (FOwner != nullptr) FOwner->RemoveObject(this, true);
    ++FFreed;
  }

 private:
  int& FFreed;
  TVDBHandleObjects* FOwner;
};

TEST(HandleObjectsTest, HandlesAreTheLowestFreeNumbers) {
  int freed = 0;
  TVDBHandleObjects table(512, false);
  std::vector<TCounted*> objects;
  for (int i = 1; i <= 5; ++i) {
    objects.push_back(new TCounted(freed));
    EXPECT_EQ(table.AddObject(objects.back(), false), i);
    EXPECT_EQ(objects.back()->Handle(), i);
  }
  TCounted* third = objects[2];
  EXPECT_TRUE(table.RemoveObject(third, false));
  EXPECT_EQ(third->Handle(), 0);
  EXPECT_FALSE(table.ObjectExists(3));
  EXPECT_EQ(table.FindObject(3), nullptr);
  EXPECT_FALSE(table.RemoveObject(third, false));  // no longer registered
  EXPECT_EQ(table.AddObject(third, false), 3);
  EXPECT_EQ(table.FindObject(3), third);
  EXPECT_EQ(table.FindObject(0), nullptr);
  EXPECT_EQ(table.FindObject(513), nullptr);

  EXPECT_TRUE(table.RemoveObject(objects[1], false));
  delete objects[1];
  std::vector<Integer> visited;
  Integer handle = 0;
  TVDBHandleObject* object = nullptr;
  while (table.NextObject(handle, object)) {
    EXPECT_EQ(object, table.FindObject(handle));
    visited.push_back(handle);
  }
  EXPECT_EQ(visited, (std::vector<Integer>{1, 3, 4, 5}));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(freed, 1);
  table.FreeObjects();
  EXPECT_EQ(freed, 5);
  EXPECT_FALSE(table.ObjectExists(1));
}

TEST(HandleObjectsTest, CapacityExceeded) {
  int freed = 0;
  {
    TVDBHandleObjects table(512, false);
    for (int i = 0; i < 512; ++i) table.AddObject(new TCounted(freed), false);
    TCounted extra(freed);
    try {
      table.AddObject(&extra, false);
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Handle objects container capacity (512) exceeded");
    }
    EXPECT_EQ(extra.Handle(), 0);
  }
  EXPECT_EQ(freed, 513);  // the table freed its 512, the extra one its own scope
}

TEST(HandleObjectsTest, ObjectsFreeingThemselvesFromTheTable) {
  int freed = 0;
  {
    TVDBHandleObjects table(3, true);  // smaller than the growth step
    for (int i = 0; i < 3; ++i) table.AddObject(new TCounted(freed, &table), true);
    EXPECT_EQ(table.FindObject(3)->Handle(), 3);
  }
  EXPECT_EQ(freed, 3);
}

TEST(HandleObjectsTest, ObjectLocks) {
  int freed = 0;
  TVDBHandleObjects plain(16, false);
  TCounted* a = new TCounted(freed);
  plain.AddObject(a, true);
  EXPECT_FALSE(plain.LockObject(a, 1));
  EXPECT_FALSE(plain.UnlockObject(a));

  TVDBHandleObjects table(16, true);
  TCounted* b = new TCounted(freed);
  EXPECT_EQ(table.AddObject(b, true), 1);
  EXPECT_FALSE(table.LockObject(b, 1));  // write-locked when added
  EXPECT_TRUE(table.UnlockObject(b));
  EXPECT_TRUE(table.LockObject(b, 1));
  // Removed without releasing: the next object at that handle cannot be
  // locked.
  EXPECT_TRUE(table.RemoveObject(b, false));
  delete b;
  TCounted* c = new TCounted(freed);
  try {
    table.AddObject(c, true);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot lock new handle object (1)");
  }
  EXPECT_EQ(table.FindObject(1), c);  // still registered; the table frees it
  EXPECT_TRUE(table.UnlockObject(c));
  EXPECT_TRUE(table.RemoveObject(c, false));
  EXPECT_TRUE(table.LockObject(c, 1) == false);  // no handle any more
  delete c;
  TCounted* d = new TCounted(freed);
  table.AddObject(d, true);
  EXPECT_TRUE(table.RemoveObject(d, true));  // releases the lock
  table.AddObject(d, true);
}

}  // namespace
}  // namespace vdb::core
