// The self-check executable: hands the table of checks to GoogleTest and lets
// it run and report them.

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

// Reports each check under its exact name, beside GoogleTest's own output
// (which cannot carry "::" in a test name).
class ExactNamePrinter final : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& info) override {
    if (std::string_view(info.test_suite_name()) != "tests") return;
    std::cout << "test tests::" << info.name() << " ... " << (info.result()->Passed() ? "ok" : "FAILED") << '\n'
              << std::flush;
  }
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
  testing::UnitTest::GetInstance()->listeners().Append(new ExactNamePrinter);
  return RUN_ALL_TESTS();
}
