#pragma once
// The bookkeeping around an appendable framed journal (framed_journal.h), the same for every
// journal the program keeps beside a file it saves whole (the queue's, the uploads'):
//
// - where the next entry goes: just past the last good entry, once the journal was read;
//   unknown after a failure, so that nothing is appended blindly;
// - whatever stands in a journal's place that is no regular file (a folder, a FIFO, a link)
//   is moved aside ("<name>.unreadable", ".1"...), never followed or opened, and said; a
//   journal that cannot be used is said once until it works again, not at every change;
// - damage is kept aside whole ("<name>.damaged") with the journal rewritten from its good
//   entries, and said with what it cost, counted in the owner's records (a run of false
//   entry marks costs what it held, not one record per mark);
// - the identity of the file a journal's entries apply over, as an entry names it.
//
// What is said goes to the owner's reporter (the transfer log): this layer writes no log.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/util/storage/file_identity.h"
#include "app/util/storage/framed_journal.h"
#include "platform/files/os_error.h"
#include "platform/files/refs/file_ref.h"
#include "platform/values/value.h"

namespace util {

// How the owner's journal is named in what is said, and what stands for one record.
struct JournalWords {
  std::string title;         // "queue journal"
  std::string record;        // "download"
  std::string records;       // "downloads"
  std::string recordMark;    // what each record of an entry holds once ("<key>UID</key>")
  std::string wholeInstead;  // "the queue file is written whole for each change"
};
using JournalReporter = std::function<void(const std::string&)>;

// "a folder, not a file", "a FIFO, not a file", "a link, not a file"...
std::string WhatStandsThere(const files::FileRef& file);

// Of a damaged journal's records, how many its damaged bytes took: in each damaged range
// the records whose mark still stands there, or one when an entry began there and no mark
// is left of it.
std::size_t CountLostRecords(const files::FileRef& file, const FrameScan& scan, const FrameFormat& format,
                             std::string_view recordMark);

// The file identity an entry names (its "Base" dictionary), and the dictionary to write.
std::optional<FileIdentity> FileIdentityFromValue(const values::Value& base);
values::Value FileIdentityValue(const FileIdentity& identity);

class JournalKeeper {
 public:
  JournalKeeper(const FrameFormat& format, JournalWords words, JournalReporter report);

  struct Read {
    bool exists = false;      // anything stood at the path
    bool readable = false;    // its entries were read (an absent journal reads as empty)
    bool appendable = false;  // the next entry may go at `end`
    FrameScan scan;           // of the good entries, once the damage is kept aside
    std::uint64_t end = 0;
  };
  // Reads a journal for a load: a non-file moved aside and said, damage kept aside and said.
  // `visit` takes each good entry as ScanFramedFile's visitor does. Does not touch End's
  // answer: a load that reads a journal it appends to sets it with SetEnd.
  Read ReadForLoad(const files::FileRef& file, const FrameVisitor& visit);

  // Where the next entry goes in `file`; none when it cannot be used, which is said once
  // until it works again. Reads the journal (its entries judged by `accept`, when given)
  // only when not known yet.
  std::optional<std::uint64_t> End(const files::FileRef& file, const FrameVisitor& accept = {});
  void SetEnd(std::optional<std::uint64_t> end);
  // Appends `entry` at End's answer and flushes it; on failure the end is forgotten and the
  // failure said (with the owner's fallback).
  files::Status Append(const files::FileRef& file, std::uint64_t at, std::string_view entry);

  // Keeps the damage aside and says what it cost; false when it could not be kept.
  bool KeepDamage(const files::FileRef& file, const FrameScan& scan);

 private:
  void TellUnusable(const files::FileRef& file, const std::string& why);

  FrameFormat format_;
  JournalWords words_;
  JournalReporter report_;
  std::optional<std::uint64_t> end_;
  bool failureTold_ = false;
};

}  // namespace util
