/*
 * Keeps one journal's bookkeeping for its owner: ReadForLoad reads it at a load, End finds or
 * recalls where the next entry goes, Append writes there, and each of them moves a non-file aside
 * or keeps damage aside and says so through the owner's reporter. End's answer is cached in end_.
 * ReadForLoad leaves it alone, so a load that appends sets it with SetEnd. A failed append forgets
 * it, so the next End reads the file again. failureTold_ makes an unusable journal be said once
 * until End or SetEnd succeeds. The file identity an entry names is read from, and written to, a
 * values dictionary.
 */
#include "app/util/storage/journal_keeping.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/files/io/durable_replace.h"

namespace util {
namespace {

// Upper-cases only an ASCII lowercase first letter, so that a fragment such as wholeInstead can
// open a sentence; an empty or already capitalized text comes back unchanged.
std::string Capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The visitor End uses when none is given: every frame whose magic, length and sum hold counts as
// an entry.
bool AcceptAll(const ByteRange&, std::span<const std::uint8_t>) {
  return true;
}

}  // namespace

// lstat describes what stands at the path itself, never a link's target; a failing lstat reads as
// "not a file", and any other kind (socket, device) as "not a regular file".
std::string WhatStandsThere(const files::FileRef& file) {
  struct stat st {};
  if (::lstat(file.Path().c_str(), &st) != 0) return "not a file";
  if (S_ISDIR(st.st_mode)) return "a folder, not a file";
  if (S_ISFIFO(st.st_mode)) return "a FIFO, not a file";
  if (S_ISLNK(st.st_mode)) return "a link, not a file";
  return "not a regular file";
}

// Each damaged range is judged alone. A range holding three record marks costs 3, a range with no
// mark but two magics costs 1, and one with neither costs 0; a count that fails adds nothing for
// its range.
std::size_t CountLostRecords(const files::FileRef& file, const FrameScan& scan, const FrameFormat& format,
                             std::string_view recordMark) {
  const std::string_view magic(format.magic.data(), format.magic.size());
  std::size_t lost = 0;
  for (const ByteRange& range : scan.damaged) {
    auto records = CountInRanges(file, {range}, recordMark);
    if (records.ok() && *records > 0) {
      lost += *records;
      continue;
    }
    // An entry cut before its first record still cost one; false marks of it cost nothing more.
    auto marks = CountInRanges(file, {range}, magic);
    if (marks.ok() && *marks > 0) ++lost;
  }
  return lost;
}

// Any key missing or of the wrong kind gives nullopt rather than a partial identity.
std::optional<FileIdentity> FileIdentityFromValue(const values::Value& base) {
  FileIdentity identity;
  std::int64_t device = 0, inode = 0, size = 0, exists = 0;
  // Written as a Boolean by some journals and as 0 or 1 by others.
  if (base.GetBool("exists", identity.exists) != values::Lookup::kOk) {
    if (base.GetInt64("exists", exists) != values::Lookup::kOk) return std::nullopt;
    identity.exists = exists != 0;
  }
  if (base.GetInt64("device", device) != values::Lookup::kOk ||
      base.GetInt64("inode", inode) != values::Lookup::kOk ||
      base.GetInt64("size", size) != values::Lookup::kOk ||
      base.GetInt64("modified", identity.modified) != values::Lookup::kOk) {
    return std::nullopt;
  }
  // The signed values are cast back bit for bit, the inverse of FileIdentityValue's casts, so a
  // round trip keeps values above INT64_MAX.
  identity.device = static_cast<std::uint64_t>(device);
  identity.inode = static_cast<std::uint64_t>(inode);
  identity.size = static_cast<std::uint64_t>(size);
  return identity;
}

values::Value FileIdentityValue(const FileIdentity& identity) {
  return values::Value(values::Dictionary{
      {"exists", values::Value(identity.exists)},
      {"device", values::Value(values::Number::Int64(static_cast<std::int64_t>(identity.device)))},
      {"inode", values::Value(values::Number::Int64(static_cast<std::int64_t>(identity.inode)))},
      {"size", values::Value(values::Number::Int64(static_cast<std::int64_t>(identity.size)))},
      {"modified", values::Value(values::Number::Int64(identity.modified))}});
}

JournalKeeper::JournalKeeper(const FrameFormat& format, JournalWords words, JournalReporter report)
    : format_(format), words_(std::move(words)), report_(std::move(report)) {}

// std::exchange reports only on the first call; later calls stay silent until End succeeds or
// SetEnd gets a value.
void JournalKeeper::TellUnusable(const files::FileRef& file, const std::string& why) {
  if (std::exchange(failureTold_, true)) return;
  report_("Couldn't use the " + words_.title + " \"" + file.Path() + "\": " + why + ". " +
          Capitalized(words_.wholeInstead) + " for each change until it can be used.");
}

bool JournalKeeper::KeepDamage(const files::FileRef& file, const FrameScan& scan) {
  // Counted before KeepDamageAside, because the rewrite leaves only the good entries and the
  // damaged bytes are no longer at the scan's offsets.
  const std::size_t lost = CountLostRecords(file, scan, format_, words_.recordMark);
  // For one lost record: "up to 1 download it held could not be read, the others were".
  const std::string cost = lost == 0 ? "every " + words_.record + " it held was read"
                                     : "up to " + std::to_string(lost) + " " +
                                           (lost == 1 ? words_.record : words_.records) +
                                           " it held could not be read, the others were";
  auto kept = KeepDamageAside(file, scan);
  report_("The " + words_.title + " \"" + file.Path() + "\" was damaged in " + scan.DescribeDamage() + ": " +
          cost +
          (kept.ok() ? ". The damaged journal was kept as \"" + kept->Path() + "\"."
                     : ". It could not be kept aside: error " + std::to_string(kept.status().code()) + "."));
  return kept.ok();
}

// An absent journal is readable and appendable at 0. A non-file is readable with no entries, and
// appendable only once moved. Any other read error leaves every flag false.
JournalKeeper::Read JournalKeeper::ReadForLoad(const files::FileRef& file, const FrameVisitor& visit) {
  Read read;
  FramedFile framed = ScanFramedFile(file, format_, visit);
  read.exists = framed.exists;
  if (!framed.exists) {
    read.readable = read.appendable = true;
    return read;
  }
  if (framed.status.code() == files::notAFileErr) {
    const std::string what = WhatStandsThere(file);
    // Moved, never followed or opened: a link is moved itself, and what it points at stays.
    auto aside = files::SetAside(file, ".unreadable");
    report_("The " + words_.title + " \"" + file.Path() + "\" is " + what +
            (aside.ok() ? ". It was moved to \"" + aside->Path() + "\"; changes are journaled anew."
                        : ". It could not be moved aside (error " + std::to_string(aside.status().code()) +
                              "); " + words_.wholeInstead + " for each change until it is removed."));
    read.readable = true;
    read.appendable = aside.ok();
    // The failure was just said, so End's TellUnusable stays silent about it.
    if (!aside.ok()) failureTold_ = true;
    return read;
  }
  if (!framed.status.ok()) {
    report_("The " + words_.title + " \"" + file.Path() + "\" could not be read: error " +
            std::to_string(framed.status.code()) + ".");
    return read;
  }
  read.readable = true;
  read.appendable = true;
  read.scan = std::move(framed.scan);
  read.end = read.scan.end;
  if (read.scan.Damaged()) {
    read.appendable = KeepDamage(file, read.scan);
    if (read.appendable) {
      // The rewritten file holds the good entries back to back: entries of 40 and 60 bytes around
      // damage end at 100, not at scan.end.
      std::uint64_t length = 0;
      for (const ByteRange& entry : read.scan.entries) length += entry.length;
      read.end = length;
    }
  }
  return read;
}

std::optional<std::uint64_t> JournalKeeper::End(const files::FileRef& file, const FrameVisitor& accept) {
  if (end_) return end_;
  // A cached end is trusted without reading the file again.
  FramedFile framed = ScanFramedFile(file, format_, accept ? accept : FrameVisitor(AcceptAll));
  if (framed.status.code() == files::notAFileErr) {
    // Made since the load: moved aside as a load would, said once.
    const std::string what = WhatStandsThere(file);
    auto aside = files::SetAside(file, ".unreadable");
    if (!aside.ok()) {
      TellUnusable(file, "it is " + what);
      return std::nullopt;
    }
    report_("The " + words_.title + " \"" + file.Path() + "\" is " + what + ". It was moved to \"" +
            aside->Path() + "\"; changes are journaled anew.");
    // The journal was moved away, so the next entry starts a new file at 0.
    framed = FramedFile{};
  } else if (!framed.status.ok()) {
    TellUnusable(file, "error " + std::to_string(framed.status.code()));
    return std::nullopt;
  }
  if (framed.scan.Damaged()) {
    // end_ stays unknown, so the next call scans and tries to keep the damage again.
    if (!KeepDamage(file, framed.scan)) return std::nullopt;
    std::uint64_t length = 0;
    for (const ByteRange& entry : framed.scan.entries) length += entry.length;
    end_ = length;
  } else {
    end_ = framed.scan.end;
  }
  // A working journal clears the flag, so a later failure is said again.
  failureTold_ = false;
  return end_;
}

// A value clears the told flag; nullopt only forgets the end, so the next End reads the file.
void JournalKeeper::SetEnd(std::optional<std::uint64_t> end) {
  end_ = end;
  if (end) failureTold_ = false;
}

files::Status JournalKeeper::Append(const files::FileRef& file, std::uint64_t at, std::string_view entry) {
  const files::Status written = AppendFrame(file, at, entry);
  if (!written.ok()) {
    report_("Couldn't write the " + words_.title + " \"" + file.Path() + "\": error " +
            std::to_string(written.code()) + ". " + Capitalized(words_.wholeInstead) + " instead.");
    // Forgetting the end makes the next End read what actually reached the disk instead of
    // trusting `at`.
    end_.reset();
    return written;
  }
  end_ = at + entry.size();
  return written;
}

}  // namespace util
