#include "app/util/storage/framed_journal.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "platform/files/io/durable_replace.h"
#include "platform/files/io/file_handle.h"
#include "platform/values/text/utf16.h"

namespace util {
namespace {

// Pieces a file is read, summed and copied in: a damaged journal never costs more memory
// than one entry, whatever its size.
constexpr std::size_t kChunk = std::size_t{1} << 20;

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t Crc(std::uint32_t sum, std::span<const std::uint8_t> data) {
  // zlib takes at most a uInt at a time.
  while (!data.empty()) {
    const std::size_t piece = std::min<std::size_t>(data.size(), std::size_t{1} << 30);
    sum = static_cast<std::uint32_t>(crc32(sum, data.data(), static_cast<uInt>(piece)));
    data = data.subspan(piece);
  }
  return sum;
}

std::uint32_t InitialCrc() {
  return static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
}

// Where the frames are read from: bytes in memory, or a file read a piece at a time.
class Source {
 public:
  virtual ~Source() = default;
  // Up to `length` bytes at `offset` (fewer only at the end), valid until the next call.
  virtual files::Result<std::span<const std::uint8_t>> View(std::uint64_t offset, std::size_t length) = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  files::Result<std::span<const std::uint8_t>> View(std::uint64_t offset, std::size_t length) override {
    if (offset >= bytes_.size()) return std::span<const std::uint8_t>();
    const auto at = static_cast<std::size_t>(offset);
    return bytes_.subspan(at, std::min(length, bytes_.size() - at));
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

class FileSource final : public Source {
 public:
  explicit FileSource(const files::FileHandle& handle) : handle_(handle) {}
  files::Result<std::span<const std::uint8_t>> View(std::uint64_t offset, std::size_t length) override {
    buffer_.resize(length);
    auto n = handle_.ReadAt(offset, buffer_);
    if (!n.ok()) return n.status();
    return std::span<const std::uint8_t>(buffer_.data(), *n);
  }

 private:
  const files::FileHandle& handle_;
  std::vector<std::uint8_t> buffer_;
};

class Scanner {
 public:
  Scanner(Source& source, std::uint64_t size, const FrameFormat& format, const FrameVisitor& visit)
      : source_(source), size_(size), format_(format), visit_(visit) {
    // Summing what only looks like a frame is bounded by the file's own size (and some),
    // so that a file of false headers costs a few passes over it, not one per byte.
    budget_ = size + (std::uint64_t{64} << 20);
  }

  files::Status Run(FrameScan& scan) {
    scan.size = size_;
    std::uint64_t at = 0;
    std::optional<std::uint64_t> damagedFrom;
    while (at < size_) {
      auto frame = TryFrame(at);
      if (!frame.ok()) return frame.status();
      if (*frame > 0) {
        if (damagedFrom) scan.damaged.push_back({*damagedFrom, at - *damagedFrom});
        damagedFrom.reset();
        scan.entries.push_back({at, *frame});
        at += *frame;
        scan.end = at;
        continue;
      }
      if (!damagedFrom) damagedFrom = at;
      if (budget_ == 0) break;
      auto next = FindMagic(at + 1);
      if (!next.ok()) return next.status();
      at = *next;
    }
    if (damagedFrom) scan.damaged.push_back({*damagedFrom, size_ - *damagedFrom});
    return {};
  }

 private:
  // The whole frame's length when a good entry starts at `at`; 0 when none does.
  files::Result<std::uint64_t> TryFrame(std::uint64_t at) {
    if (size_ - at < kFrameHeaderSize) return std::uint64_t{0};
    auto head = source_.View(at, kFrameHeaderSize);
    if (!head.ok()) return head.status();
    if (head->size() < kFrameHeaderSize ||
        std::memcmp(head->data(), format_.magic.data(), format_.magic.size()) != 0) {
      return std::uint64_t{0};
    }
    const std::uint32_t length = GetU32(head->data() + 4);
    const std::uint32_t sum = GetU32(head->data() + 8);
    if (length > format_.maxEntry || length > size_ - at - kFrameHeaderSize) return std::uint64_t{0};
    const std::uint64_t content = at + kFrameHeaderSize;
    // Summed a piece at a time first: the content is held whole only once it is known good.
    std::uint32_t crc = InitialCrc();
    for (std::uint64_t done = 0; done < length;) {
      auto piece = source_.View(content + done,
                                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - done)));
      if (!piece.ok()) return piece.status();
      if (piece->empty()) return std::uint64_t{0};
      crc = Crc(crc, *piece);
      done += piece->size();
    }
    if (crc != sum) {
      budget_ -= std::min<std::uint64_t>(budget_, length);
      return std::uint64_t{0};
    }
    auto whole = source_.View(content, length);
    if (!whole.ok()) return whole.status();
    if (whole->size() != length) return std::uint64_t{0};
    if (format_.utf8Text &&
        !values::IsValidUtf8(std::string_view(reinterpret_cast<const char*>(whole->data()), whole->size())))
      return std::uint64_t{0};
    const ByteRange frame{at, kFrameHeaderSize + length};
    if (!visit_(frame, *whole)) return std::uint64_t{0};
    return frame.length;
  }

  // The next place at or after `from` where the magic stands; the end when there is none.
  // Searched in a window of the file kept here (the source's own view is reused by every
  // frame tried): a run of false magics is read once, not once per magic.
  files::Result<std::uint64_t> FindMagic(std::uint64_t from) {
    const std::size_t m = format_.magic.size();
    while (from + m <= size_) {
      if (from < windowAt_ || from + m > windowAt_ + window_.size()) {
        auto piece = source_.View(from, kChunk);
        if (!piece.ok()) return piece.status();
        window_.assign(piece->begin(), piece->end());
        windowAt_ = from;
        if (window_.size() < m) break;
      }
      const std::size_t skip = static_cast<std::size_t>(from - windowAt_);
      const void* found = ::memmem(window_.data() + skip, window_.size() - skip, format_.magic.data(), m);
      if (found != nullptr) {
        return windowAt_ +
               static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(found) - window_.data());
      }
      // The window reached the file's end: no magic after `from`.
      if (windowAt_ + window_.size() >= size_) break;
      // A magic across the window's end is looked for again from the next window.
      from = windowAt_ + window_.size() - (m - 1);
    }
    return size_;
  }

  Source& source_;
  std::uint64_t size_;
  const FrameFormat& format_;
  const FrameVisitor& visit_;
  std::uint64_t budget_ = 0;
  std::vector<std::uint8_t> window_;
  std::uint64_t windowAt_ = 0;
};

files::Status CopyRange(const files::FileHandle& from, const files::FileHandle& to, ByteRange range,
                        std::uint64_t& at, std::vector<std::uint8_t>& buffer) {
  for (std::uint64_t done = 0; done < range.length;) {
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, range.length - done)));
    auto n = from.ReadAt(range.offset + done, buffer);
    if (!n.ok()) return n.status();
    // The range was read before: a file that shrank since is not copied short.
    if (*n != buffer.size()) return files::Status(files::eofErr);
    if (files::Status s = to.WriteAt(at, buffer); !s.ok()) return s;
    at += *n;
    done += *n;
  }
  return {};
}

// Copies the file to a name of its own beside it, where nothing stood before.
files::Status CopyWhole(const files::FileRef& file, const files::FileRef& to) {
  auto from = files::FileHandle::Open(file, files::kOpenRead);
  if (!from.ok()) return from.status();
  auto size = from->Size();
  if (!size.ok()) return size.status();
  auto out =
      files::FileHandle::Open(to, files::kOpenWrite | files::kOpenCreate | files::kOpenExclusive, 0600);
  if (!out.ok()) return out.status();
  std::uint64_t at = 0;
  std::vector<std::uint8_t> buffer;
  files::Status s = CopyRange(*from, *out, {0, *size}, at, buffer);
  if (s.ok()) s = out->Sync();
  if (s.ok()) s = out->Close();
  if (!s.ok()) ::unlink(to.Path().c_str());
  return s;
}

}  // namespace

std::uint64_t FrameScan::DamagedBytes() const {
  std::uint64_t total = 0;
  for (const ByteRange& r : damaged) total += r.length;
  return total;
}

std::string FrameScan::DescribeDamage() const {
  std::string text = "bytes ";
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    if (i > 0) text += i + 1 == damaged.size() ? " and " : ", ";
    text += std::to_string(damaged[i].offset) + "-" + std::to_string(damaged[i].end());
  }
  return text;
}

std::string FrameHeader(const FrameFormat& format, std::string_view content) {
  std::string header(format.magic.data(), format.magic.size());
  PutU32(header, static_cast<std::uint32_t>(content.size()));
  PutU32(header,
         Crc(InitialCrc(), std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
  return header;
}

std::string FrameEntry(const FrameFormat& format, std::string_view content) {
  std::string entry;
  entry.reserve(kFrameHeaderSize + content.size());
  entry = FrameHeader(format, content);
  entry.append(content);
  return entry;
}

FrameScan ScanFrames(std::span<const std::uint8_t> bytes, const FrameFormat& format,
                     const FrameVisitor& visit) {
  MemorySource source(bytes);
  FrameScan scan;
  // Bytes in memory cannot fail to read.
  (void)Scanner(source, bytes.size(), format, visit).Run(scan);
  return scan;
}

FramedFile ScanFramedFile(const files::FileRef& file, const FrameFormat& format, const FrameVisitor& visit) {
  FramedFile framed;
  struct stat st {};
  if (::lstat(file.Path().c_str(), &st) != 0) {
    if (errno != ENOENT) {
      framed.exists = true;
      framed.status = files::Status::FromErrno(errno);
    }
    return framed;
  }
  framed.exists = true;
  // A link is not followed: what it points at is someone else's file.
  if (!S_ISREG(st.st_mode)) {
    framed.status = files::Status(files::notAFileErr);
    return framed;
  }
  auto handle = files::FileHandle::Open(file, files::kOpenRead);
  if (!handle.ok()) {
    framed.status = handle.status();
    return framed;
  }
  auto size = handle->Size();
  if (!size.ok()) {
    framed.status = size.status();
    return framed;
  }
  FileSource source(*handle);
  framed.status = Scanner(source, *size, format, visit).Run(framed.scan);
  return framed;
}

files::Status AppendFrame(const files::FileRef& file, std::uint64_t at, std::string_view entry) {
  struct stat st {};
  const bool made = ::lstat(file.Path().c_str(), &st) != 0;
  auto handle = files::FileHandle::Open(file, files::kOpenWrite | files::kOpenCreate, 0600);
  if (!handle.ok()) return handle.status();
  files::Status status =
      handle->WriteAt(at, std::span(reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size()));
  if (status.ok()) status = handle->Truncate(at + entry.size());
  if (status.ok()) status = handle->Sync();
  if (!status.ok()) {
    // A piece of an entry left behind would read as damage at every later start.
    handle->Truncate(at);
    handle->Sync();
    return status;
  }
  status = handle->Close();
  if (status.ok() && made) status = files::SyncFolder(file.Parent());
  return status;
}

files::Result<files::FileRef> KeepCopyAside(const files::FileRef& file, std::string_view suffix) {
  const std::string base = file.Name() + std::string(suffix);
  for (unsigned n = 0; n < 1000; ++n) {
    const files::FileRef candidate = file.Parent().Child(n == 0 ? base : base + "." + std::to_string(n));
    // A second name for the same bytes costs nothing, however large the file; where the
    // file system has no such names, a copy.
    files::Status kept;
    if (::link(file.Path().c_str(), candidate.Path().c_str()) != 0) {
      kept = errno == EEXIST ? files::Status(files::dupFNErr) : CopyWhole(file, candidate);
    }
    if (kept.ok()) {
      if (files::Status s = files::SyncFolder(file.Parent()); !s.ok()) return s;
      return candidate;
    }
    if (kept.code() != files::dupFNErr) return kept;
  }
  return files::Status(files::dupFNErr);
}

files::Result<files::FileRef> KeepDamageAside(const files::FileRef& file, const FrameScan& scan) {
  auto aside = KeepCopyAside(file, ".damaged");
  if (!aside.ok()) return aside.status();
  std::vector<FramedPiece> pieces;
  pieces.reserve(scan.entries.size());
  for (const ByteRange& entry : scan.entries) pieces.push_back({{}, &*aside, entry});
  if (files::Status s = WriteFramedFile(file, pieces); !s.ok()) return s;
  return *aside;
}

files::Result<std::size_t> CountInRanges(const files::FileRef& file, const std::vector<ByteRange>& ranges,
                                         std::string_view needle) {
  if (needle.empty()) return std::size_t{0};
  auto handle = files::FileHandle::Open(file, files::kOpenRead);
  if (!handle.ok()) return handle.status();
  std::vector<std::uint8_t> buffer;
  std::size_t count = 0;
  for (const ByteRange& range : ranges) {
    for (std::uint64_t at = range.offset; at + needle.size() <= range.end();) {
      buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, range.end() - at)));
      auto n = handle->ReadAt(at, buffer);
      if (!n.ok()) return n.status();
      if (*n < needle.size()) break;
      const std::string_view text(reinterpret_cast<const char*>(buffer.data()), *n);
      for (std::size_t found = text.find(needle); found != std::string_view::npos;
           found = text.find(needle, found + needle.size())) {
        ++count;
      }
      // A needle across the piece's end is looked for again from the next piece.
      at += *n - (needle.size() - 1);
    }
  }
  return count;
}

files::Status WriteFramedFile(const files::FileRef& target, const std::vector<FramedPiece>& pieces) {
  const files::ReplaceOutcome replaced = files::ReplaceFile(
      target,
      [&](const files::FileHandle& out) {
        std::map<const files::FileRef*, files::FileHandle> sources;
        std::vector<std::uint8_t> buffer;
        std::uint64_t at = 0;
        for (const FramedPiece& piece : pieces) {
          if (piece.source == nullptr) {
            files::Status s = out.WriteAt(
                at, std::span(reinterpret_cast<const std::uint8_t*>(piece.bytes.data()), piece.bytes.size()));
            if (!s.ok()) return s;
            at += piece.bytes.size();
            continue;
          }
          auto source = sources.find(piece.source);
          if (source == sources.end()) {
            auto opened = files::FileHandle::Open(*piece.source, files::kOpenRead);
            if (!opened.ok()) return opened.status();
            source = sources.emplace(piece.source, std::move(*opened)).first;
          }
          if (files::Status s = CopyRange(source->second, out, piece.range, at, buffer); !s.ok()) return s;
        }
        return files::Status();
      },
      {.mode = 0600});
  return replaced.status;
}

}  // namespace util
