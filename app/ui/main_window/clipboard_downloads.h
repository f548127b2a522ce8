#pragma once
// Paste in the windows: each line of the clipboard's text that holds an address becomes a
// download, all in one batch.
//
// Main thread only.

#include <cstddef>

namespace ui {

// The number of downloads added; none when the clipboard holds no text.
std::size_t AddDownloadsFromClipboard();

}  // namespace ui
