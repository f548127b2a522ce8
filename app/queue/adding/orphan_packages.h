#pragma once
// Partial packages whose record never heard of them. A download's package is made, and
// its "properties.plist" written, a moment before the record that names it is saved; a
// program killed in that moment leaves a package that the next start of the download
// would not find, and it would make "<name>.1.partial" beside it for ever.
//
// A new package is therefore made whole first, under a hidden name of its own in the
// download folder (PackageBeingMadeName), and renamed to "<name>.partial" only with its
// data file, ranges file and properties in it, after its record is on the disk: a program
// killed meanwhile leaves that hidden folder, which start-up removes.
//
// At start-up, once the queue is loaded, the ".partial" folders of the download folders
// the queue uses are looked at: one whose "properties.plist" names a download of the
// queue (its UID and first URL) is that download's. An unfinished download without a
// package of its own takes it back and resumes from it; once the download is filed, the
// package is bookkeeping of nothing and is deleted. Packages of no download of the queue
// are the user's (to reopen) and stay as they are.

#include <string>

#include "app/queue/record/download_queue_element.h"

namespace queue {

// The hidden name a new package of the download is made under by this process:
// ".truvane-new-package-<process id>-<UID>".
std::string PackageBeingMadeName(DownloadUID uid);

// Main thread, at start-up after the queue file is loaded. Also removes the packages
// left half made by a process that is gone.
void TakeBackOrphanPackages();

}  // namespace queue
