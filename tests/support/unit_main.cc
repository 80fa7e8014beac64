// The main of the unit tests: every test runs in a run context of its own, made before the
// test's fixture and dropped after it, as a program run has one from its start to its end.  So
// no test sees what an earlier one left in the console, the open files or the text store, and
// none has to put anything back.
#include <gtest/gtest.h>

#include <memory>

#include "runtime/frame/run_context.h"

namespace {

class FreshRunContext : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    context_ = std::make_unique<rt::RunContext>();
  }
  void OnTestEnd(const ::testing::TestInfo&) override { context_.reset(); }

 private:
  std::unique_ptr<rt::RunContext> context_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRunContext);
  return RUN_ALL_TESTS();
}
