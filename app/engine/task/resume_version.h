#pragma once
// The version of the server's file that a download's received bytes belong to, between
// the mirrors' entries (where the transports keep and compare it: "ETag", "dateString")
// and the package's version file (version_file.h), which keeps it beside the bytes.
//
// The version file is written before any byte of a version reaches the data file, so on a
// resume its version is the one the bytes on disk belong to, whatever the queue file last
// heard: it replaces the entries' validators for every mirror it names. Mirrors it does
// not name, and packages without a version file (made by older builds), keep what the
// entries hold.

#include <cstdint>

#include "app/engine/task/version_file.h"
#include "platform/values/value.h"

namespace engine {

// The version the entries hold now; `totalSize` negative when the size is not known.
ResumeVersion VersionOfEntries(const values::Array& entries, std::int64_t totalSize);

// Puts the validators `version` names into the entries of the mirrors it names. True when
// an entry changed.
bool TakeVersionIntoEntries(const ResumeVersion& version, values::Array& entries);

}  // namespace engine
