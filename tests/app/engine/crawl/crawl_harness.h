/*
 * Runs one crawl the way the program does and gathers what it reports. RunScan installs a handler
 * for the finished and results events on a new event target and hands the target to the request.
 * It then runs the FTP or site task on a worker thread while the calling thread turns its run loop
 * in 50 ms slices, until the finished event arrives or the limit passes. Each results event
 * becomes a ScanPage; the finished event fills in result, cuts and the file bound. ScanOutcome's
 * helpers flatten the pages into file and page lists.
 */
#pragma once
// Runs one scan on a thread of its own, as the scan task does, and collects its 'SEX_'
// events on the test's main thread, where the program's handler would get them. Bounded:
// a scan that does not end in time fails the test (and is aborted).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/crawl/crawl_cuts.h"
#include "app/engine/crawl/crawl_request.h"
#include "platform/runtime/events/event.h"
#include "platform/runtime/events/event_target.h"
#include "platform/runtime/loop/run_loop.h"

namespace engine {

// Lets gtest print a cut in failed expectations. It is found by argument-dependent lookup because
// it sits in CrawlCut's namespace.
inline void PrintTo(const CrawlCut& cut, std::ostream* os) {
  *os << "{kind " << static_cast<int>(cut.kind) << ", most " << cut.most << ", pages " << cut.pages << ", "
      << cut.url << "}";
}

}  // namespace engine

namespace engine::testing {

// hasSizes records whether the event carried a sizes parameter at all, so an absent one can be
// told from an empty map; hasPreserve records only whether the preserve parameter was present.
struct ScanPage {
  std::string url;
  std::vector<std::string> files;
  std::map<std::string, std::int64_t> sizes;
  bool hasSizes = false;
  bool hasPreserve = false;
};

struct ScanOutcome {
  bool finished = false;
  // Stays -1 until the finished event arrives, and also when that event has no result parameter.
  std::int32_t result = -1;
  std::int64_t fileBound = 0;  // the bound on files the scan stopped at; 0: none
  std::vector<CrawlCut> cuts;  // what the scan's bounds left out
  std::vector<ScanPage> pages;
  std::string id;

  // Files of all pages in page order, then in event order, with duplicates kept.
  std::vector<std::string> Files() const {
    std::vector<std::string> all;
    for (const auto& p : pages) all.insert(all.end(), p.files.begin(), p.files.end());
    return all;
  }
  std::vector<std::string> PageURLs() const {
    std::vector<std::string> all;
    for (const auto& p : pages) all.push_back(p.url);
    return all;
  }
  // The first page with that URL, or null when no page has it.
  const ScanPage* Page(const std::string& url) const {
    for (const auto& p : pages)
      if (p.url == url) return &p;
    return nullptr;
  }
};

inline ScanOutcome RunScan(const CrawlRequestRef& request, bool ftp,
                           std::chrono::seconds limit = std::chrono::seconds(60),
                           const std::function<void(const ScanOutcome&)>& onEvent = {}) {
  ScanOutcome outcome;
  auto target = runtime::EventTarget::Create(runtime::EventTarget::Kind::kObject);
  auto handler = target->InstallHandler(
      {{kEventClassLinkScan, kLinkScanEventFinished}, {kEventClassLinkScan, kLinkScanEventResults}},
      [&](runtime::HandlerCall&, runtime::Event& e) {
        // Each event overwrites the ID, so the last event's ID is the one kept.
        outcome.id = e.Get<std::string>(kLinkScanParamID).value_or("");
        if (e.kind() == kLinkScanEventFinished) {
          outcome.finished = true;
          outcome.result = e.Get<std::int32_t>(kLinkScanParamResult).value_or(-1);
          outcome.cuts = CrawlCutsFromValue(e.Find<values::Value>(kLinkScanParamCuts));
          // If several cuts are of kind kFiles, the last one wins; with none, fileBound stays 0.
          for (const CrawlCut& cut : outcome.cuts)
            if (cut.kind == CrawlCutKind::kFiles) outcome.fileBound = cut.most;
        } else {
          ScanPage page;
          page.url = e.Get<std::string>(kLinkScanParamPageURL).value_or("");
          if (const auto* list = e.Find<values::Value>(runtime::kParamDirectObject))
            if (const auto* array = list->AsArray())
              for (const auto& v : *array) page.files.push_back(v.StringOr(""));
          if (const auto* sizes = e.Find<values::Value>(kLinkScanParamSizes)) {
            page.hasSizes = true;
            if (const auto* dict = sizes->AsDictionary())
              for (const auto& [k, v] : *dict) page.sizes[k] = v.AsNumber() ? v.AsNumber()->AsInt64() : -1;
          }
          page.hasPreserve = e.Has(kLinkScanParamPreserve);
          outcome.pages.push_back(std::move(page));
        }
        // The callback sees the outcome so far, after each event, on this thread.
        if (onEvent) onEvent(outcome);
        return runtime::kNoErr;
      });
  // The target is set before the worker starts, so the task has it from its first event on. The
  // worker holds its own copy of the request reference.
  request->eventTarget = target;
  std::thread worker([request, ftp] {
    if (ftp)
      CrawlFTPTask(request);
    else
      CrawlSiteTask(request);
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto loop = runtime::RunLoop::Current();
  // Events are handled only while this loop runs, so the handler writes outcome on this thread
  // alone.
  while (!outcome.finished && std::chrono::steady_clock::now() < deadline)
    loop->RunFor(std::chrono::milliseconds(50));
  // On timeout the request is aborted so that the worker ends and the join below returns.
  if (!outcome.finished) {
    ADD_FAILURE() << "the scan did not end in time";
    request->Abort();
  }
  worker.join();
  // The handler is removed only after the join, so no event can write into the local outcome once
  // RunScan has returned.
  handler->Remove();
  return outcome;
}

}  // namespace engine::testing
