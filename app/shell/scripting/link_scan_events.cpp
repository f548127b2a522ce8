#include "app/shell/scripting/link_scan_events.h"

#include <map>
#include <memory>

#include "app/engine/crawl/crawl_cuts.h"
#include "app/engine/crawl/crawl_request.h"
#include "app/engine/log/transfer_log.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/operations/undo_actions.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/ui/add_files/add_files_window.h"
#include "app/ui/main_window/status_line.h"
#include "app/util/text/url_passwords_hidden.h"
#include "app/util/text/url_utilities.h"
#include "platform/values/text/counted_text.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/url/url.h"

namespace shell {
namespace {

// The downloads each running scan added, by scan id: one undo step when it ends.
std::map<std::string, std::unique_ptr<queue::DownloadUndoGrouping>>& Batches() {
  static std::map<std::string, std::unique_ptr<queue::DownloadUndoGrouping>> batches;
  return batches;
}

std::shared_ptr<ui::AddFilesController> ControllerOf(const runtime::Event& event) {
  return event.GetObject<ui::AddFilesController>(engine::kLinkScanParamWindow);
}

// "6 hours", "90 seconds": a time in the largest unit that says it exactly.
std::string DurationText(std::int64_t seconds) {
  if (seconds > 0 && seconds % 3600 == 0)
    return values::Format(values::LocalizedCount("%ld hours", seconds / 3600), {seconds / 3600});
  if (seconds > 0 && seconds % 60 == 0)
    return values::Format(values::LocalizedCount("%ld minutes", seconds / 60), {seconds / 60});
  return values::Format(values::LocalizedCount("%ld seconds", seconds), {seconds});
}

// A bound that cut pages: the text for one page, or for many with the first of them.
std::string PagesCutText(const engine::CrawlCut& cut, const char* one, const char* many) {
  const std::string url = util::HideURLPasswords(cut.url);
  if (cut.pages <= 1) return values::Format(values::Localized(one), {cut.most, url});
  return values::Format(values::Localized(many), {cut.most, cut.pages, url});
}

}  // namespace

std::string LinkScanCutMessage(const engine::CrawlCut& cut) {
  using engine::CrawlCutKind;
  switch (cut.kind) {
    case CrawlCutKind::kFiles:
      return values::Format(values::Localized("The scan stopped after %ld files, the most one scan adds."),
                            {cut.most});
    case CrawlCutKind::kPages:
      return values::Format(values::Localized("The scan stopped after %ld pages, the most one scan reads."),
                            {cut.most});
    case CrawlCutKind::kFolders:
      return values::Format(values::Localized("The scan stopped after %ld folders, the most one scan lists."),
                            {cut.most});
    case CrawlCutKind::kDuration:
      return values::Format(values::Localized("The scan stopped after %@, the longest one scan runs."),
                            {DurationText(cut.most)});
    case CrawlCutKind::kPageLinks:
      return PagesCutText(cut, "Only the first %ld links of %@ were read, the most one page gives.",
                          "Only the first %ld links of each of %ld pages were read, the most one page "
                          "gives (the first: %@).");
    case CrawlCutKind::kListingEntries:
      return PagesCutText(cut,
                          "Only the first %ld entries of the listing of %@ were read, the most one listing "
                          "gives.",
                          "Only the first %ld entries of each of %ld listings were read, the most one "
                          "listing gives (the first: %@).");
    case CrawlCutKind::kPageBytes:
      return PagesCutText(cut, "Only the first %ld bytes of %@ were read, the most one page gives.",
                          "Only the first %ld bytes of each of %ld pages were read, the most one page "
                          "gives (the first: %@).");
    case CrawlCutKind::kListingBytes:
      return PagesCutText(cut,
                          "Only the first %ld bytes of the listing of %@ were read, the most one listing "
                          "gives.",
                          "Only the first %ld bytes of each of %ld listings were read, the most one "
                          "listing gives (the first: %@).");
    case CrawlCutKind::kPageAttempts: {
      const std::string url = util::HideURLPasswords(cut.url);
      if (cut.pages <= 1)
        return values::Format(values::Localized("%@ was left out: it gave no answer in %ld attempts."),
                              {url, cut.most});
      return values::Format(
          values::Localized("%ld pages were left out: none gave an answer in %ld attempts (the first: %@)."),
          {cut.pages, cut.most, url});
    }
  }
  return {};
}

std::string LinkScanResultMessage(std::int32_t result) {
  if (result == 200 || result <= 1) return {};
  if (result == 404) return values::Localized("An error of type 404 occurred: the file could not be found.");
  if (result == 530) return values::Localized("An error of type 530 occurred: authentication failed.");
  if (result == 403) return values::Localized("An error of type 403 occurred: access is forbidden.");
  return values::Format(values::Localized("An error of type %ld occurred."),
                        {static_cast<std::int64_t>(result)});
}

runtime::Status LinkScanResultsEvent(const runtime::Event& event) {
  const std::string id = event.Get<std::string>(engine::kLinkScanParamID).value_or("");
  const std::string page = event.Get<std::string>(engine::kLinkScanParamPageURL).value_or("");
  const values::Array* urls = nullptr;
  if (const auto* list = event.Find<values::Value>(runtime::kParamDirectObject)) urls = list->AsArray();
  const values::Dictionary* sizes = nullptr;
  if (const auto* s = event.Find<values::Value>(engine::kLinkScanParamSizes)) sizes = s->AsDictionary();
  const std::int64_t count = urls ? static_cast<std::int64_t>(urls->size()) : 0;
  if (auto controller = ControllerOf(event))
    ui::AddFilesWindowAppendStatus(*controller,
                                   values::Format(values::LocalizedCount("URL: %@ %ld links found\n", count),
                                                  {util::HideURLPasswords(page), count}));
  if (!urls || urls->empty()) return runtime::kNoErr;

  const std::int32_t connections = event.Get<std::int32_t>(engine::kLinkScanParamConnections).value_or(0);
  const bool preserve = event.Get<bool>(engine::kLinkScanParamPreserve).value_or(false);
  std::optional<values::Bytes> destination;
  if (const auto* folder = event.Find<runtime::FileRef>(engine::kLinkScanParamFolder))
    destination = queue::MakeAliasBytes(files::FileRef(folder->path));
  auto& batch = Batches()[id];
  if (!batch) batch = std::make_unique<queue::DownloadUndoGrouping>("Add %d Downloads from URL");

  // The scan's end registers the undo step for all of them.
  queue::TruvaneUndoDisableRegistration();
  for (const values::Value& item : *urls) {
    const std::string text = item.StringOr("");
    const std::optional<values::Url> url = values::Url::Create(text);
    if (!url || !url->Host()) continue;
    queue::AddDownloadRequest request;
    std::string plain = text;
    if (url->User() && url->Password()) {
      const std::optional<std::string> without = util::CopyURLStringWithoutUserInfo(*url);
      if (!without) continue;
      plain = *without;
      request.useAuth = true;
      request.user = url->User();
      request.password = url->Password();
    }
    values::Dictionary entry;
    entry.emplace("url", values::Value(plain));
    entry.emplace("referer", values::Value(page));
    request.urlEntries = values::Array{values::Value(std::move(entry))};
    request.connections = connections;
    request.destination = destination;
    request.updateList = true;
    request.saveCredentials = false;
    request.batchID = id;
    const queue::DownloadUID uid = queue::AddDownload(request);
    if (uid == 0) continue;
    queue::WrapperRef wrapper = queue::LookUpDownloadWrapper(uid);
    if (!wrapper) continue;
    if (preserve) {
      const std::optional<values::Url> parent = url->DeletingLastPathComponent();
      wrapper->setRelativeLocation(url->Host().value_or("") + (parent ? parent->Path() : std::string("/")));
    }
    if (sizes)
      if (auto it = sizes->find(text); it != sizes->end() && it->second.AsNumber())
        wrapper->setFileSize(it->second.AsNumber()->AsInt64());
    batch->addDownload(wrapper);
  }
  queue::TruvaneUndoEnableRegistration();
  queue::MarkQueueDirty();
  ui::RefreshStatusBar();
  return runtime::kNoErr;
}

runtime::Status LinkScanFinishedEvent(const runtime::Event& event) {
  const std::string id = event.Get<std::string>(engine::kLinkScanParamID).value_or("");
  const std::int32_t result = event.Get<std::int32_t>(engine::kLinkScanParamResult).value_or(0);
  // Whatever a bound left out is said, in the window and in the log, with the number the
  // scan stopped at: a scan cut short must not pass for a complete one.
  const std::vector<engine::CrawlCut> cuts =
      engine::CrawlCutsFromValue(event.Find<values::Value>(engine::kLinkScanParamCuts));
  const std::string start =
      util::HideURLPasswords(event.Get<std::string>(engine::kLinkScanParamStartURL).value_or(""));
  std::string said;
  for (const engine::CrawlCut& cut : cuts) {
    const std::string text = LinkScanCutMessage(cut);
    if (text.empty()) continue;
    engine::LogMessageToGlobalLog(false, "%@",
                                  {values::Format(values::Localized("Scan of %@: %@"), {start, text})});
    said += text + "\n";
  }
  if (auto controller = ControllerOf(event)) {
    ui::AddFilesWindowCleanUp(*controller, id);
    if (!said.empty()) ui::AddFilesWindowAppendStatus(*controller, said);
    const std::string message = LinkScanResultMessage(result);
    if (!message.empty())
      ui::AddFilesWindowShowAlert(*controller, message);
    else if (said.empty())
      ui::AddFilesWindowAppendStatus(*controller, values::Localized("kScanForURLsComplete"));
    else
      ui::AddFilesWindowAppendStatus(*controller,
                                     values::Localized("Scan ended with parts left out, as said above.\n"));
  }
  // Ending the grouping registers the still queued downloads as one undoable step.
  Batches().erase(id);
  return runtime::kNoErr;
}

}  // namespace shell
