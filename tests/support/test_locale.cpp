// Runs a test program in the locale named by PIANZHOU_TEST_LOCALE, one of
// those the build makes into PIANZHOU_TEST_LOCALE_DIR, as the program runs in
// the user's: protocol code that leans on the C library's locale shows it
// there. Linked into the programs whose request and response tests run again
// under such a locale; without the variable it does nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

namespace {

class TestLocale : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv("PIANZHOU_TEST_LOCALE");
    if (name == nullptr || *name == '\0') return;
    setenv("LOCPATH", PIANZHOU_TEST_LOCALE_DIR, 1);
    ASSERT_NE(std::setlocale(LC_ALL, name), nullptr)
        << "the locale " << name << " is not in " PIANZHOU_TEST_LOCALE_DIR
        << "; the test make_test_locales makes it with localedef, from Debian's locales package";
    // A locale that folds 'I' as ASCII does would test nothing here.
    ASSERT_NE(std::tolower('I'), 'i')
        << "the locale " << name << " lowers 'I' to 'i'; the tests need one that does not";
  }

  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

const auto* const kTestLocale = ::testing::AddGlobalTestEnvironment(new TestLocale);

}  // namespace
