/*
 * Turns the crawler's two scan events into queued downloads and messages. LinkScanResultsEvent
 * runs for each page or folder a scan reports: it adds each usable URL as a download and gathers
 * them in that scan's undo grouping, kept in Batches() under the scan id. LinkScanFinishedEvent
 * runs at the end: it fills a LinkScanEndFacts, states each bound that cut the scan through
 * LinkScanCutMessage, and words the end through DescribeLinkScanEnd, which relies on
 * LinkScanResultMessage. It reports to the transfer log and the window, then erases the scan's
 * grouping. A scan's results events must come before its finished event, since a results event
 * after the erase would start a fresh grouping under the same id.
 */
#include "app/shell/scripting/link_scan_events.h"

#include <map>
#include <memory>

#include "app/engine/crawl/crawl_cuts.h"
#include "app/engine/crawl/crawl_events.h"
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
  // A function-local static, built on first use. Entries are created only by the results handler's
  // operator[] and removed only by the finished handler's erase; destroying the unique_ptr there
  // ends the grouping.
  static std::map<std::string, std::unique_ptr<queue::DownloadUndoGrouping>> batches;
  return batches;
}

// The controller can be empty, and both handlers test it before touching the window, so log lines
// and queue changes still happen when there is no window.
std::shared_ptr<ui::AddFilesController> ControllerOf(const runtime::Event& event) {
  return event.GetObject<ui::AddFilesController>(engine::kLinkScanParamWindow);
}

// "6 hours", "90 seconds": a time in the largest unit that says it exactly.
std::string DurationText(std::int64_t seconds) {
  // Picks the largest unit that divides exactly: 21600 gives "6 hours"; 5400 leaves 1800 over
  // whole hours but is "90 minutes"; 90 falls through to "90 seconds". Zero and negative values
  // fail both tests and are given in seconds.
  if (seconds > 0 && seconds % 3600 == 0)
    return values::Format(values::LocalizedCount("%ld hours", seconds / 3600), {seconds / 3600});
  if (seconds > 0 && seconds % 60 == 0)
    return values::Format(values::LocalizedCount("%ld minutes", seconds / 60), {seconds / 60});
  return values::Format(values::LocalizedCount("%ld seconds", seconds), {seconds});
}

// A bound that cut pages: the text for one page, or for many with the first of them.
std::string PagesCutText(const engine::CrawlCut& cut, const char* one, const char* many) {
  // The URL is shown with its password hidden because these texts reach the window and the
  // transfer log.
  const std::string url = util::HideURLPasswords(cut.url);
  // A count of 0 or 1 uses the one-page wording with (most, url). Above that, the plural wording
  // also takes the page count, so the two strings need different argument lists, e.g. most 500,
  // pages 3 gives "Only the first 500 links of each of 3 pages ...".
  if (cut.pages <= 1) return values::Format(values::Localized(one), {cut.most, url});
  return values::Format(values::Localized(many), {cut.most, cut.pages, url});
}

}  // namespace

// Each kind of cut gets its own sentence with the bound it stopped at, taken from cut.most. For
// the per-page kinds the wording also depends on cut.pages and names cut.url.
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
    // Here cut.most is a number of seconds, worded by DurationText, e.g. 7200 becomes "2 hours".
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
    // Unlike the other page kinds, this sentence puts the URL first and the attempt count in
    // cut.most, so it cannot share PagesCutText's argument order.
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
  // Reached only for a kind value the switch does not name. LinkScanFinishedEvent skips an empty
  // text, so such a cut is not stated.
  return {};
}

std::string LinkScanResultMessage(std::int32_t result) {
  // 200 and every value of 1 or below give no message, so DescribeLinkScanEnd falls through to its
  // cut and completion wordings for them.
  if (result == 200 || result <= 1) return {};
  if (result == 404) return values::Localized("An error of type 404 occurred: the file could not be found.");
  if (result == 530) return values::Localized("An error of type 530 occurred: authentication failed.");
  if (result == 403) return values::Localized("An error of type 403 occurred: access is forbidden.");
  // These three results are failures but return empty here, because DescribeLinkScanEnd words them
  // itself from kUnreachedEnds before it asks this function. Any other number, e.g. 500, becomes
  // "An error of type 500 occurred."
  if (result == engine::kCrawlResultNoAnswer || result == engine::kCrawlResultRefused ||
      result == engine::kCrawlResultUnreachable)
    return {};
  return values::Format(values::Localized("An error of type %ld occurred."),
                        {static_cast<std::int64_t>(result)});
}

namespace {

// The ends whose start page was never read: no server's answer to quote, only what the
// connection did. Each text takes the page, the attempts and (when it says so) the silence
// that ended each; the count of one has its own entry in the strings table.
struct UnreachedEnd {
  std::int32_t result;
  const char* text;
};
// Matched by result in DescribeLinkScanEnd before any other case. Only the no-answer entry takes a
// third argument, the silence text, so the formatting there must branch on which entry matched.
constexpr UnreachedEnd kUnreachedEnds[] = {
    {engine::kCrawlResultNoAnswer,
     "The scan of %@ ended: the server took the connection but gave no answer in %ld attempts, each given up "
     "after %@ of silence."},
    {engine::kCrawlResultRefused,
     "The scan of %@ ended: the server refused the connection in %ld attempts; nothing listens at that "
     "address."},
    {engine::kCrawlResultUnreachable,
     "The scan of %@ ended: the server could not be reached in %ld attempts."},
};

// The ends a server's answer gave, by its number; any other number is quoted as it is.
struct AnsweredEnd {
  std::int32_t result;
  const char* text;
};
// Log wordings for numbers a server answered. A number not listed keeps the generic "answered %ld"
// sentence, while its alert still comes from LinkScanResultMessage.
constexpr AnsweredEnd kAnsweredEnds[] = {
    {401, "The scan of %@ ended: the server answered 401, it asks for a user name and password."},
    {403, "The scan of %@ ended: the server answered 403, it forbids access."},
    {404, "The scan of %@ ended: the server answered 404, there is no such page."},
    {407, "The scan of %@ ended: the proxy answered 407, it asks for a user name and password."},
    {530, "The scan of %@ ended: the server answered 530, it did not accept the user name and password."},
    {550, "The scan of %@ ended: the server answered 550, the folder could not be listed."},
};

}  // namespace

// The cases are tried in a fixed order and the first that fits returns: unreached start, numbered
// failure, time bound, then the completion wordings. Text and alert are the same string for the
// unreached and time cases; only a numbered failure fills explanation.
LinkScanEnd DescribeLinkScanEnd(const LinkScanEndFacts& facts) {
  const std::string& page = facts.startURL;
  LinkScanEnd end;
  for (const UnreachedEnd& unreached : kUnreachedEnds) {
    if (unreached.result != facts.result) continue;
    const std::int64_t attempts = facts.attempts;
    // LocalizedCount picks the strings-table entry by the attempt count, so one attempt and
    // several can be worded differently.
    const std::string format = values::LocalizedCount(unreached.text, attempts);
    end.text = facts.result == engine::kCrawlResultNoAnswer
                   ? values::Format(format, {page, attempts, DurationText(facts.idleSeconds)})
                   : values::Format(format, {page, attempts});
    end.alert = end.text;
    return end;
  }
  // A non-empty message here marks the result as a failure. For example, 401 has no special alert,
  // so numbered is "An error of type 401 occurred.", while text becomes the kAnsweredEnds sentence
  // for 401.
  if (std::string numbered = LinkScanResultMessage(facts.result); !numbered.empty()) {
    // The generic sentence is written first and is replaced only when the number has an entry in
    // kAnsweredEnds.
    end.text = values::Format(values::Localized("The scan of %@ ended: the server answered %ld."),
                              {page, static_cast<std::int64_t>(facts.result)});
    for (const AnsweredEnd& answered : kAnsweredEnds)
      if (answered.result == facts.result)
        end.text = values::Format(values::Localized(answered.text), {page});
    // The short alert goes on top, and the sentence naming the page goes under it as the
    // explanation.
    end.alert = std::move(numbered);
    end.explanation = end.text;
    return end;
  }
  // A scan that ran out of time is not complete, whatever it found before.
  for (const engine::CrawlCut& cut : facts.cuts) {
    // Other kinds of cut are passed over here: they only change the completion wording below and
    // raise no alert.
    if (cut.kind != engine::CrawlCutKind::kDuration) continue;
    end.text =
        values::Format(values::Localized("The scan of %@ stopped after %@, the longest one scan runs."),
                       {page, DurationText(cut.most)});
    end.alert = end.text;
    return end;
  }
  // With no alert, the window's status log states the outcome instead. Any cut at all replaces
  // "complete" with "parts left out", and it is tested before the nothing-found result.
  if (!facts.cuts.empty())
    end.text = values::Format(values::Localized("The scan of %@ ended with parts left out."), {page});
  else if (facts.result == engine::kCrawlResultNothingFound)
    end.text = values::Format(values::Localized("The scan of %@ is complete: it found no files."), {page});
  else
    end.text = values::Format(values::Localized("The scan of %@ is complete."), {page});
  return end;
}

// The window is told the link count even when it is zero; each URL then becomes a download of its
// own.
runtime::Status LinkScanResultsEvent(const runtime::Event& event) {
  const std::string id = event.Get<std::string>(engine::kLinkScanParamID).value_or("");
  const std::string page = event.Get<std::string>(engine::kLinkScanParamPageURL).value_or("");
  const values::Array* urls = nullptr;
  // The links arrive as the event's direct object. A missing or non-array value leaves urls null,
  // and the count is then 0.
  if (const auto* list = event.Find<values::Value>(runtime::kParamDirectObject)) urls = list->AsArray();
  const values::Dictionary* sizes = nullptr;
  if (const auto* s = event.Find<values::Value>(engine::kLinkScanParamSizes)) sizes = s->AsDictionary();
  const std::int64_t count = urls ? static_cast<std::int64_t>(urls->size()) : 0;
  if (auto controller = ControllerOf(event))
    ui::AddFilesWindowAppendStatus(*controller,
                                   values::Format(values::LocalizedCount("URL: %@ %ld links found\n", count),
                                                  {util::HideURLPasswords(page), count}));
  // Returns before any grouping is created, so a results event with no links adds no entry to
  // Batches().
  if (!urls || urls->empty()) return runtime::kNoErr;

  // Missing parameters fall back to 0 connections, no preserved layout and no destination, and
  // these values are passed to AddDownload as they are.
  const std::int32_t connections = event.Get<std::int32_t>(engine::kLinkScanParamConnections).value_or(0);
  const bool preserve = event.Get<bool>(engine::kLinkScanParamPreserve).value_or(false);
  std::optional<values::Bytes> destination;
  if (const auto* folder = event.Find<runtime::FileRef>(engine::kLinkScanParamFolder))
    destination = queue::MakeAliasBytes(files::FileRef(folder->path));
  // The page's password never goes into the queue file: only a download's own URL and
  // credentials are enciphered there, and the referer needs no account.
  const std::optional<std::string> referer = util::RefererWithoutAccount(page);
  // operator[] creates an empty slot for a new scan id, which the next line fills; later results
  // events of the same scan reuse the grouping.
  auto& batch = Batches()[id];
  if (!batch) batch = std::make_unique<queue::DownloadUndoGrouping>("Add %d Downloads from URL");

  // The scan's end registers the undo step for all of them.
  queue::TruvaneUndoDisableRegistration();
  // No return lies between the disable call above and the enable call after the loop. Rejected
  // items leave only by continue, so registration is always turned back on.
  for (const values::Value& item : *urls) {
    const std::string text = item.StringOr("");
    const std::optional<values::Url> url = values::Url::Create(text);
    // Text that does not parse as a URL, or that has no host, is skipped without a message.
    if (!url || !url->Host()) continue;
    queue::AddDownloadRequest request;
    std::string plain = text;
    // A URL carrying both a user and a password is queued without them, and the account moves into
    // the request. If the stripped copy cannot be made, the link is dropped rather than queued
    // with its password. A URL with only a user keeps it in its text.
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
    if (referer) entry.emplace("referer", values::Value(*referer));
    request.urlEntries = values::Array{values::Value(std::move(entry))};
    request.connections = connections;
    request.destination = destination;
    request.updateList = true;
    request.saveCredentials = false;
    request.batchID = id;
    const queue::DownloadUID uid = queue::AddDownload(request);
    // A UID of 0 means the queue refused the link. That case, and a UID whose wrapper cannot be
    // found, are skipped and never join the grouping.
    if (uid == 0) continue;
    queue::WrapperRef wrapper = queue::LookUpDownloadWrapper(uid);
    if (!wrapper) continue;
    // With preserve set, the relative location is the host followed by the parent's path, or "/"
    // when there is no parent, so the files keep the server's folder layout.
    if (preserve) {
      const std::optional<values::Url> parent = url->DeletingLastPathComponent();
      wrapper->setRelativeLocation(url->Host().value_or("") + (parent ? parent->Path() : std::string("/")));
    }
    // Sizes are keyed by the URL text as the scan reported it, credentials included, not by the
    // stripped copy. A non-numeric size is ignored.
    if (sizes)
      if (auto it = sizes->find(text); it != sizes->end() && it->second.AsNumber())
        wrapper->setFileSize(it->second.AsNumber()->AsInt64());
    batch->addDownload(wrapper);
  }
  queue::TruvaneUndoEnableRegistration();
  // The queue is marked changed and the status bar refreshed once per event, not once per
  // download.
  queue::MarkQueueDirty();
  ui::RefreshStatusBar();
  return runtime::kNoErr;
}

// The log and grouping steps run whether or not the window still exists.
runtime::Status LinkScanFinishedEvent(const runtime::Event& event) {
  const std::string id = event.Get<std::string>(engine::kLinkScanParamID).value_or("");
  LinkScanEndFacts facts;
  // A missing result reads as 0, which LinkScanResultMessage treats as no failure; a missing
  // attempt count reads as 1.
  facts.result = event.Get<std::int32_t>(engine::kLinkScanParamResult).value_or(0);
  // Whatever a bound left out is said, in the window and in the log, with the number the
  // scan stopped at: a scan cut short must not pass for a complete one.
  facts.cuts = engine::CrawlCutsFromValue(event.Find<values::Value>(engine::kLinkScanParamCuts));
  // The start page loses its password once, here, so every log line and DescribeLinkScanEnd use
  // the hidden form.
  facts.startURL =
      util::HideURLPasswords(event.Get<std::string>(engine::kLinkScanParamStartURL).value_or(""));
  facts.attempts = event.Get<std::int32_t>(engine::kLinkScanParamAttempts).value_or(1);
  facts.idleSeconds = event.Get<std::int64_t>(engine::kLinkScanParamIdleSeconds).value_or(0);
  std::string said;
  for (const engine::CrawlCut& cut : facts.cuts) {
    // The time bound ends the scan: the end's own text says it.
    if (cut.kind == engine::CrawlCutKind::kDuration) continue;
    // Each cut with a message is logged on its own line, prefixed with the start page, and is also
    // collected, newline-ended, for the window.
    const std::string text = LinkScanCutMessage(cut);
    if (text.empty()) continue;
    engine::LogMessageToGlobalLog(
        false, "%@", {values::Format(values::Localized("Scan of %@: %@"), {facts.startURL, text})});
    said += text + "\n";
  }
  // Every end is said once in the transfer log, naming the start page, also when the
  // window is gone.
  const LinkScanEnd end = DescribeLinkScanEnd(facts);
  // The first argument is true exactly when DescribeLinkScanEnd produced an alert.
  engine::LogMessageToGlobalLog(!end.alert.empty(), "%@", {end.text});
  if (auto controller = ControllerOf(event)) {
    // The window is cleaned up for this scan id before anything is appended, and the cut lines go
    // in before the alert or the closing line.
    ui::AddFilesWindowCleanUp(*controller, id);
    if (!said.empty()) ui::AddFilesWindowAppendStatus(*controller, said);
    // Three outcomes: an alert for a failure or a time-out; the "complete" string when no cut was
    // stated; otherwise a closing line that points back to the cut lines.
    if (!end.alert.empty())
      ui::AddFilesWindowShowAlert(*controller, end.alert, end.explanation);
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
