// The static check run on a small repository: one clean file, one with a use after a move,
// and each case a short history on top. The check must look at exactly the files the last
// change touches (a header through its source file, a merge only where it resolved
// something) and fail on a finding or on a file that does not compile.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "tests/support/temp_home.h"

namespace {

struct Result {
  int status = -1;
  std::string output;
};

// Runs `script` with bash in `root`, bounded (clang-tidy parses the standard library once
// per file, which takes a few seconds on a loaded machine). The test's home has no git
// identity, so commits get one here.
Result RunIn(const std::string& root, const std::string& script) {
  const std::string command = "cd '" + root +
                              "' && GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t "
                              "GIT_COMMITTER_EMAIL=t@t timeout 100 bash -euc '" +
                              script + "' 2>&1";
  Result r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) r.output += buffer.data();
  const int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

const char* const kClean = R"(#include <string>
#include "clean.h"
std::size_t Length(const std::string& s) { return s.size(); }
)";

const char* const kFaulty = R"(#include <string>
#include <utility>
#include "faulty.h"
std::string Take(std::string s) { return s; }
std::size_t Moved(std::string s) {
  const std::string t = Take(std::move(s));
  return s.size() + t.size();
}
)";

// A repository whose first commit holds both files, with a build folder that compiles them
// (and not unlisted.cpp, which the build does not know).
std::string MakeRepository() {
  const char* source = std::getenv("TRUVANE_SOURCE_DIR");
  const std::string from = source != nullptr ? source : ".";
  const std::string root = testsupport::MakeTempDir("tidy");
  testsupport::WriteFile(root + "/scripts/check_tidy.sh",
                         testsupport::ReadFile(from + "/scripts/check_tidy.sh"));
  testsupport::WriteFile(root + "/.clang-tidy", testsupport::ReadFile(from + "/.clang-tidy"));
  testsupport::WriteFile(root + "/clean.cpp", kClean);
  testsupport::WriteFile(root + "/clean.h", "#pragma once\n");
  testsupport::WriteFile(root + "/faulty.cpp", kFaulty);
  testsupport::WriteFile(root + "/faulty.h", "#pragma once\n");
  testsupport::WriteFile(root + "/unlisted.cpp", "int Unlisted() { return 0; }\n");
  std::string commands = "[";
  for (const char* file : {"clean.cpp", "faulty.cpp"}) {
    if (commands.size() > 1) commands += ",";
    commands += std::string(R"({"directory": ")") + root + R"(", "file": ")" + file +
                R"(", "command": "c++ -std=c++20 -I. -c )" + file + R"("})";
  }
  testsupport::WriteFile(root + "/build/compile_commands.json", commands + "]\n");
  testsupport::WriteFile(root + "/.gitignore", "build/\n");
  const Result init = RunIn(root, "git init -q && git add -A && git commit -qm base");
  EXPECT_EQ(init.status, 0) << init.output;
  return root;
}

struct Case {
  const char* name;
  const char* history;  // bash run in the repository before the check
  int status;
  const char* said;  // text the check's output must hold
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class CheckTidyTest : public ::testing::TestWithParam<Case> {};

TEST_P(CheckTidyTest, LooksAtWhatTheLastChangeTouches) {
  const Case& c = GetParam();
  const std::string root = MakeRepository();
  const Result history = RunIn(root, c.history);
  ASSERT_EQ(history.status, 0) << history.output;
  const Result r = RunIn(root, "TRUVANE_JOBS=1 TRUVANE_BUILD_DIR=build bash scripts/check_tidy.sh");
  EXPECT_EQ(r.status, c.status) << r.output;
  EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
}

// Edits append a comment line, which changes a file without changing what clang-tidy sees.
const Case kCases[] = {
    {"ACleanFileCommittedPasses", "echo // x >> clean.cpp; git commit -qam c", 0, "check_tidy: 1 file(s)"},
    {"AFindingInTheLastCommitFailsNamingIt", "echo // x >> faulty.cpp; git commit -qam c", 1,
     "faulty.cpp:7:10: warning: 's' used after it was moved [bugprone-use-after-move]"},
    {"AFindingInAnUncommittedChangeFails",
     "echo // x >> clean.cpp; git commit -qam c; echo // y >> faulty.cpp", 1, "[bugprone-use-after-move]"},
    {"AChangedHeaderChecksItsSourceFile", "echo // x >> faulty.h; git commit -qam c", 1,
     "[bugprone-use-after-move]"},
    {"FilesTheBuildDoesNotCompileAreLeftAlone",
     "echo // x >> unlisted.cpp; echo note > notes.txt; git add -A; git commit -qm c", 0,
     "check_tidy: no compiled C++ file changed"},
    {"AFileThatDoesNotCompileFails",
     "echo \"int Broken() { return missing; }\" >> clean.cpp; git commit -qam c", 1,
     "use of undeclared identifier"},
    // The merged branch's own change to faulty.cpp was checked there.
    {"AMergeLeavesAloneWhatItDidNotResolve",
     "git checkout -qb other; echo // o >> faulty.cpp; git commit -qam o; git checkout -q -; "
     "echo // m >> clean.cpp; git commit -qam m; git merge -q --no-edit other",
     0, "check_tidy: no compiled C++ file changed"},
    {"AMergeChecksWhatItResolved",
     "git checkout -qb other; echo // o >> faulty.cpp; git commit -qam o; git checkout -q -; "
     "echo // m >> clean.cpp; git commit -qam m; git merge -q --no-commit other; "
     "echo // r >> faulty.cpp; git commit -qam merged",
     1, "[bugprone-use-after-move]"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CheckTidyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
