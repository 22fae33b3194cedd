// tarnis-tool switches: the switch table as the programs read a given command line.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "support/test_support.h"

namespace {

// Runs the tool with the word switches followed by args and turns its name=value output into a
// map. Each line is cut at its first '=', so a later '=' stays in the value. A line without '='
// fails the test and is skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> switches(const std::vector<std::string>& args) {
  std::vector<std::string> argv{testsupport::binPath("tarnis-tool"), "switches"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = testsupport::run(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

TEST(SwitchesTool, PrintsEveryFlagOfTheTable) {
  auto s = switches({"-M", "/deallDir", "\\l", "--f", "-fm", "\\nudp", "/NAU", "-i", "-t"});
  EXPECT_EQ(s.size(), 23u);
  std::map<std::string, std::string> esperado{
      {"m", "1"},   {"f", "0"}, {"nudp", "0"}, {"de", "0"}, {"deAllDir", "1"}, {"l", "1"},
      {"nau", "1"}, {"i", "1"}, {"t", "1"},    {"lm", "0"}, {"openssl", "0"}};
  // A name the tool did not print reads as an empty string here, which matches neither 0 nor 1.
  for (const auto& [k, v] : esperado) EXPECT_EQ(s[k], v) << k;
}

TEST(SwitchesTool, NoArgumentsSetsNothing) {
  for (const auto& [k, v] : switches({})) EXPECT_EQ(v, "0") << k;
}

}  // namespace
