#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/descendants.h"
#include "tests/support/temp_home.h"

namespace testsupport {
void RegisterCleanup();
}

namespace {

// Nothing a test started may outlive the program: a server, a display or a daemon that
// inherited ctest's output pipe keeps ctest waiting for its end until the time bound, long
// after the last test passed. The program is the reaper of every orphan it leaves (a
// daemon that detached itself included), so each can be found and ended here.
void EndWhatTheTestsLeft() {
  for (const testsupport::Descendant& left : testsupport::EndDescendants())
    std::fprintf(stderr, "test program: ended process %d (%s), left running by the tests\n",
                 static_cast<int>(left.pid), left.name.c_str());
}

// An exit that does not come (a thread joined at exit that never ends) would hold ctest in
// the same way: the result is given once the exit has had ample time.
void BoundTheExit(int result) {
  std::thread([result] {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::fprintf(stderr, "test program: still running 30 s after its last test; ended\n");
    std::fflush(nullptr);
    ::_exit(result);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  // A test its time bound ends is killed: what it printed so far must be out already.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ::testing::InitGoogleTest(&argc, argv);
  // ctest lists the tests of each program first; a listing needs no home of its own.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  testsupport::TempHome();  // before any test can read the environment
  testsupport::RegisterCleanup();
  const int result = RUN_ALL_TESTS();
  EndWhatTheTestsLeft();
  BoundTheExit(result);
  return result;
}
