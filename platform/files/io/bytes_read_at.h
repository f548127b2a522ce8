#pragma once
// Bytes already in memory read as a file is read, at an offset into a buffer: what a reader
// that takes its input piece by piece is given in place of an open file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/files/os_error.h"

namespace files {

using ReadAt = std::function<Result<std::size_t>(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

// Reads `bytes`, which must outlive the reader; 0 at and past their end.
inline ReadAt ReadAtFromBytes(std::span<const std::uint8_t> bytes) {
  return [bytes](std::uint64_t offset, std::span<std::uint8_t> buffer) -> Result<std::size_t> {
    if (offset >= bytes.size()) return std::size_t{0};
    const std::span<const std::uint8_t> rest = bytes.subspan(offset);
    const std::size_t n = std::min(rest.size(), buffer.size());
    std::copy_n(rest.begin(), n, buffer.begin());
    return n;
  };
}

}  // namespace files
