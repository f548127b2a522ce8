#pragma once
// The scan events of "add files from URL" applied on the main thread:
//   'SEX_' 2  the files one page or folder gave become downloads of the queue (with the
//             scan's connections, destination, credentials and batch id), and the
//             window's status log says how many were found;
//   'SEX_' 1  the scan ended: the window is idle again and shows the result (an alert for
//             a failure or a scan out of time, "complete" in the log otherwise), the end
//             is said once in the transfer log with the start page, every bound that
//             stopped or cut the scan is said in the window and the transfer log (and then
//             the scan is not "complete"), and the downloads the scan added that are still
//             queued become one undoable step.

#include <cstdint>
#include <string>
#include <vector>

#include "app/engine/crawl/crawl_cuts.h"
#include "platform/runtime/events/event.h"
#include "platform/runtime/status.h"

namespace shell {

runtime::Status LinkScanResultsEvent(const runtime::Event& event);
runtime::Status LinkScanFinishedEvent(const runtime::Event& event);

// The alert text a scan's result has by its number ("An error of type 404 occurred: ...");
// empty when the scan counts as complete, and for the ends that have words of their own
// (the start never answered, was refused or could not be reached).
std::string LinkScanResultMessage(std::int32_t result);

// What the end event says of how a scan ended.
struct LinkScanEndFacts {
  std::int32_t result = 0;
  std::string startURL;  // as shown: without its password
  std::vector<engine::CrawlCut> cuts;
  std::int32_t attempts = 1;     // at an unreachable start
  std::int64_t idleSeconds = 0;  // the silence after which an attempt was given up
};

// Every way a scan ends, in words that name its start page and what happened. `text` goes
// to the transfer log; `alert` (with `explanation` under it) is shown on the window when
// the scan failed or ran out of time, and is empty when the scan counts as complete (the
// window's status log then says so).
struct LinkScanEnd {
  std::string text;
  std::string alert;
  std::string explanation;
};
LinkScanEnd DescribeLinkScanEnd(const LinkScanEndFacts& facts);

// What one bound left out of a scan, with the number it stopped at (a URL in it shown
// without its password).
std::string LinkScanCutMessage(const engine::CrawlCut& cut);

}  // namespace shell
