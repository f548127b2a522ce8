/*
 * Builds the link-scan events and posts them to the main queue at standard priority. NewEvent
 * stamps each event with its target, the window and the scan's id, and the two posters add their
 * payloads. Two helpers pick the result for a start that failed and limit how many found files a
 * scan may report.
 */
#include "app/engine/crawl/crawl_events.h"

#include <algorithm>

#include "platform/runtime/events/event.h"
#include "platform/runtime/events/event_queue.h"

namespace engine {
namespace {

runtime::EventRef NewEvent(const CrawlRequest& request, std::uint32_t kind) {
  runtime::EventRef event = runtime::Event::Create(kEventClassLinkScan, kind);
  // Without a target in the request, the event goes to the application.
  event->SetPostTarget(request.eventTarget ? request.eventTarget : runtime::EventTarget::Application());
  event->Set(kLinkScanParamWindow, request.window);
  event->SetString(kLinkScanParamID, request.crawlID);
  return event;
}

}  // namespace

void CrawlPostResults(const CrawlRequest& request, const std::vector<std::string>& urls,
                      const std::string& pageURL, bool ftp,
                      const std::map<std::string, std::int64_t>* sizes) {
  runtime::EventRef event = NewEvent(request, kLinkScanEventResults);
  values::Array array;
  array.reserve(urls.size());
  for (const std::string& url : urls) array.emplace_back(url);
  event->SetValue(runtime::kParamDirectObject, values::Value(std::move(array)));
  event->SetString(kLinkScanParamPageURL, pageURL);
  event->SetInt32(kLinkScanParamConnections, request.connections);
  event->SetBool(kLinkScanParamPreserve, request.preserveHierarchy);
  if (request.destinationFolder) event->SetFileRef(kLinkScanParamFolder, *request.destinationFolder);
  // Sizes are attached only for an FTP scan that was given a size map.
  if (ftp && sizes) {
    values::Dictionary dict;
    for (const auto& [url, size] : *sizes) dict.emplace(url, values::Value(values::Number::Int64(size)));
    event->SetValue(kLinkScanParamSizes, values::Value(std::move(dict)));
  }
  runtime::EventQueue::Main()->Post(std::move(event), runtime::EventPriority::kStandard);
}

std::int32_t CrawlResultForFailedStart(const net::StreamError& error) {
  // An empty error means the start went silent; refusal is told apart from every other failure,
  // which all count as unreachable.
  if (!error) return kCrawlResultNoAnswer;
  if (error.domain == net::ErrorDomain::kPosix && error.code == net::posix_code::kConnectionRefused)
    return kCrawlResultRefused;
  return kCrawlResultUnreachable;
}

void CrawlPostFinished(const CrawlRequest& request, std::int32_t result, const std::vector<CrawlCut>& cuts,
                       std::int32_t startAttempts) {
  runtime::EventRef event = NewEvent(request, kLinkScanEventFinished);
  event->SetInt32(kLinkScanParamResult, result);
  event->SetString(kLinkScanParamStartURL, request.startURL);
  if (!cuts.empty()) event->SetValue(kLinkScanParamCuts, CrawlCutsToValue(cuts));
  // Attempts and the idle bound are added only for the three results of a start that could not be
  // reached.
  if (result == kCrawlResultNoAnswer || result == kCrawlResultRefused || result == kCrawlResultUnreachable) {
    event->SetInt32(kLinkScanParamAttempts, startAttempts);
    event->SetInt64(kLinkScanParamIdleSeconds, request.bounds.pageIdleTimeout.count());
  }
  runtime::EventQueue::Main()->Post(std::move(event), runtime::EventPriority::kStandard);
}

std::size_t CrawlFilesWithinBound(std::size_t found, std::size_t& taken, std::size_t most) {
  // Taking the room only while taken is below most keeps the unsigned subtraction from wrapping.
  // With most 100, taken 95 and found 10, the room is 5, 5 are kept and taken becomes 100; any
  // later call keeps 0.
  const std::size_t room = taken < most ? most - taken : 0;
  const std::size_t kept = std::min(found, room);
  taken += kept;
  return kept;
}

}  // namespace engine
