#pragma once
// What the benchmarks count as written: the bytes the whole process has handed to write(2)
// so far (/proc/self/io), every thread's, so that a figure counts every file a change wrote.

#include <cstdint>
#include <fstream>
#include <string>

namespace bench {

inline std::uint64_t BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

}  // namespace bench
