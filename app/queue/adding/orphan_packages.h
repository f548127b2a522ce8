#pragma once
// Partial packages whose record never heard of them. A download's package is made, and
// its "properties.plist" written, a moment before the record that names it is saved; a
// program killed in that moment leaves a package that the next start of the download
// would not find, and it would make "<name>.1.partial" beside it for ever.
//
// At start-up, once the queue is loaded, the ".partial" folders of the download folders
// the queue uses are looked at: one whose "properties.plist" names a download of the
// queue (its UID and first URL) is that download's. An unfinished download without a
// package of its own takes it back and resumes from it; once the download is filed, the
// package is bookkeeping of nothing and is deleted. Packages of no download of the queue
// are the user's (to reopen) and stay as they are.

namespace queue {

// Main thread, at start-up after the queue file is loaded.
void TakeBackOrphanPackages();

}  // namespace queue
