// The tests' own main: each test runs within a memory of the platform layer
// of its own, made before it begins and ended after it, so that none
// inherits what another left (an open listing, a name moved in, a reader).

#include <gtest/gtest.h>

#include <memory>

#include "platform/platform.h"

namespace {

class LayerMemoryForEachTest : public testing::EmptyTestEventListener {
 public:
  // Before the test's fixture is made, and after it is gone.
  void OnTestStart(const testing::TestInfo&) override { pMemory_ = std::make_unique<LayerMemory>(); }
  void OnTestEnd(const testing::TestInfo&) override { pMemory_.reset(); }

 private:
  std::unique_ptr<LayerMemory> pMemory_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new LayerMemoryForEachTest);
  return RUN_ALL_TESTS();
}
