// The self-check executable: hands the table of checks to GoogleTest, which
// runs them, and reports each check once, under its exact name, in place of
// GoogleTest's own report.

#include "table.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace {

class CheckTest final : public testing::Test {
 public:
  explicit CheckTest(void (*function)()) : function_(function) {}
  void TestBody() override { function_(); }

 private:
  void (*function_)();
};

// One line per check, `tests::NAME ... ok` or `... FAILED` followed by the
// failure's messages, then a summary. GoogleTest cannot carry "::" in a test
// name, so the suite and the name are joined here.
class CheckPrinter final : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.failed()) return;
    failures_ += "  ";
    if (result.file_name() != nullptr)
      failures_ += std::string(result.file_name()) + ":" + std::to_string(result.line_number()) + ": ";
    failures_ += std::string(result.message()) + "\n";
  }

  void OnTestEnd(const testing::TestInfo& info) override {
    const bool passed = info.result()->Passed();
    ++(passed ? passed_ : failed_);
    std::cout << info.test_suite_name() << "::" << info.name() << " ... " << (passed ? "ok" : "FAILED") << '\n';
    if (!passed) std::cout << failures_;
    std::cout << std::flush;
    failures_.clear();
  }

  void OnTestProgramEnd(const testing::UnitTest&) override {
    std::cout << "checks: " << passed_ << " passed, " << failed_ << " failed\n" << std::flush;
  }

  std::string failures_;
  int passed_ = 0;
  int failed_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (const tests::Check& check : tests::CHECKS) {
    const auto separator = check.name.find("::");
    const std::string suite(check.name.substr(0, separator));
    std::string name(check.name.substr(separator + 2));
    if (check.ignored) name.insert(0, "DISABLED_");
    testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [function = check.function]() -> testing::Test* { return new CheckTest(function); });
  }
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  delete listeners.Release(listeners.default_result_printer());
  listeners.Append(new CheckPrinter);
  return RUN_ALL_TESTS();
}
