#pragma once
// The processes a test program started and left running. The program makes itself the
// reaper of its orphans (PR_SET_CHILD_SUBREAPER), so every process it started, and every
// process those started and left, is its child or becomes one when its parent ends.

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

struct Descendant {
  pid_t pid;
  std::string name;
};

// The program's children now, with their names.
std::vector<Descendant> Children();

// Kills and reaps every child, then every orphan that their end handed to this program,
// until none is left (bounded); what it ended.
std::vector<Descendant> EndDescendants();

}  // namespace testsupport
