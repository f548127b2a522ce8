/*
 * Lists an FTP folder tree level by level on the task's thread. Run keeps a frontier of folder
 * URLs for each level and lists each through List, which reads the listing on the task's run loop,
 * parses entries as their bytes arrive and hands each to CrawlFTPEntry. That step queues new
 * subfolders for the next level and adds qualifying files to the folder's result, which List trims
 * to the file bound and posts. CrawlFTPTask runs the scan, then posts its end with the bounds met.
 */
#include "app/engine/crawl/ftp_folder_crawler.h"

#include <algorithm>
#include <chrono>

#include "app/engine/crawl/crawl_cuts.h"
#include "app/engine/crawl/crawl_events.h"
#include "app/engine/crawl/crawl_request.h"
#include "app/engine/crawl/page_crawl_links.h"
#include "app/engine/ftp/ftp_read_stream.h"
#include "app/engine/ftp/ftp_transport.h"
#include "app/util/text/url_utilities.h"
#include "platform/values/url/url_escape.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

bool ExtensionWanted(const std::vector<std::string>& list, const std::optional<std::string>& extension) {
  // A file without an extension is never wanted, even when the list holds "*"; otherwise the
  // entry's extension is lowered before the lookup, so "A.ZIP" matches a list holding "zip".
  if (!extension || extension->empty()) return false;
  if (std::find(list.begin(), list.end(), "*") != list.end()) return true;
  return std::find(list.begin(), list.end(), LowerAscii(*extension)) != list.end();
}

// Run records the current run loop and the deadline that List and ShouldStop read, so it is called
// first, on the thread whose loop the listings use.
class FTPCrawl {
 public:
  explicit FTPCrawl(CrawlRequestRef request) : request_(std::move(request)), bounds_(request_->bounds) {}
  std::int32_t Run();
  const std::vector<CrawlCut>& Cuts() const { return cuts_.All(); }

 private:
  enum class ListOutcome { kListed, kFailed, kAborted };
  bool ShouldStop() const { return request_->aborted || Clock::now() >= deadline_; }
  ListOutcome List(const std::string& folder_text, net::StreamError& error);

  CrawlRequestRef request_;
  const CrawlBounds bounds_;
  std::shared_ptr<runtime::RunLoop> loop_;
  Clock::time_point deadline_;
  CrawlCuts cuts_;
  CrawlFTPRules rules_;
  std::optional<util::CompiledRegex> regex_;
  CrawlFTPTables tables_;
  std::size_t filesTaken_ = 0;
  bool stoppedAtFileBound_ = false;
};

FTPCrawl::ListOutcome FTPCrawl::List(const std::string& folder_text, net::StreamError& error) {
  tables_.visited.insert(folder_text);
  const std::optional<values::Url> folder = values::Url::Create(folder_text);
  if (!folder || !folder->Host()) return ListOutcome::kFailed;

  FTPReadStream stream(*folder);
  stream.SetAttemptPersistentConnection(true);
  if (LowerAscii(folder->Scheme()) == "ftps") stream.SetTlsRequired(true);
  // Logged in as the downloads it finds will be: the window's account, else the one in
  // the URL, else a stored one, else anonymous.
  DownloadFacts account;
  account.user = request_->user;
  account.password = request_->password;
  const FTPCredentials login = ResolveFTPCredentials(*folder, account);
  stream.SetUser(login.user);
  stream.SetPassword(login.password);

  enum class State { kReading, kEnded, kFailed } state = State::kReading;
  std::string data;
  std::size_t total = 0;
  std::size_t entries = 0;
  bool entries_cut = false;
  std::vector<char> buffer(kCrawlReadBufferSize);
  CrawlFTPFolderResult result;
  Clock::time_point last_activity = Clock::now();

  // Entries are parsed as their bytes arrive; only an unfinished line stays in `data`.
  // False when the listing cannot be read further, or goes on past as many entries as one
  // listing may give (like the links of a page): what came before is kept.
  auto parse = [&](bool at_end) {
    // The parser reports bytes used: below 0 ends the listing, 0 leaves the rest in `data` for the
    // next chunk, and a line used without an entry is passed over uncounted. With an entry bound
    // of 2, two entries followed only by "\r\n" are no cut; followed by another line they are.
    std::size_t pos = 0;
    while (pos < data.size()) {
      if (entries >= bounds_.maxLinksPerPage) {
        // Only line ends left are no entry left out.
        if (data.find_first_not_of("\r\n", pos) != std::string::npos) entries_cut = true;
        data.clear();
        return !entries_cut;
      }
      std::optional<FTPResource> entry;
      const std::int64_t used = ParseFTPResourceListing(std::string_view(data).substr(pos), at_end, entry);
      if (used < 0) return false;
      if (used == 0) break;
      pos += static_cast<std::size_t>(used);
      if (!entry) continue;
      ++entries;
      CrawlFTPEntry(*entry, *folder, rules_, tables_, result);
    }
    data.erase(0, pos);
    return true;
  };

  // Runs inside loop_->RunFor; every change of state also stops the loop so the wait below notices
  // it at once, and events after the first change are ignored.
  stream.SetClient(net::kEventHasBytes | net::kEventEnd | net::kEventError, [&](net::StreamEvent event) {
    if (state != State::kReading) return;
    last_activity = Clock::now();
    if (event == net::kEventHasBytes) {
      const std::ptrdiff_t n = stream.Read(buffer.data(), buffer.size());
      if (n > 0) {
        data.append(buffer.data(), static_cast<std::size_t>(n));
        total += static_cast<std::size_t>(n);
        // An endless or unparsable listing ends the folder with what it gave so far.
        if (!parse(false)) {
          state = State::kEnded;
        } else if (total >= bounds_.maxPageBytes) {
          cuts_.NotePage(CrawlCutKind::kListingBytes, static_cast<std::int64_t>(bounds_.maxPageBytes),
                         folder_text);
          state = State::kEnded;
        }
      } else if (n == net::kStreamAtEnd || n == net::kStreamFailed) {
        state = State::kEnded;
      }
      if (state == State::kReading) return;
    } else if (event == net::kEventEnd) {
      state = State::kEnded;
    } else if (event == net::kEventError) {
      error = stream.Error();
      // An error after some bytes keeps what arrived; an error before any byte fails the folder.
      state = total > 0 ? State::kEnded : State::kFailed;
    }
    loop_->Stop();
  });

  ListOutcome outcome = ListOutcome::kListed;
  if (!stream.Open(loop_)) {
    error = stream.Error();
    return ListOutcome::kFailed;
  }
  // Runs the loop in slices so abort, the scan's deadline and the idle timeout are checked between
  // them; a signal of the cancel source ends a slice early.
  while (state == State::kReading) {
    if (ShouldStop()) {
      outcome = ListOutcome::kAborted;
      break;
    }
    // A listing that falls silent fails, and what it gave before is not posted.
    if (Clock::now() - last_activity > bounds_.pageIdleTimeout) {
      state = State::kFailed;
      break;
    }
    loop_->RunFor(runtime::DurationToNanoseconds(1000), false);
  }
  stream.Close();
  // An aborted folder posts nothing; subfolders it already queued stay queued, but Run stops at
  // once.
  if (outcome == ListOutcome::kAborted) return outcome;
  if (state == State::kFailed) return ListOutcome::kFailed;
  // Parses the last line, which may lack its end; its return is not needed, since entries_cut
  // alone records the entry bound.
  parse(true);
  if (entries_cut)
    cuts_.NotePage(CrawlCutKind::kListingEntries, static_cast<std::int64_t>(bounds_.maxLinksPerPage),
                   folder_text);
  // Files past the scan's file bound are dropped together with their sizes, so the posted list and
  // size map agree.
  if (const std::size_t kept = CrawlFilesWithinBound(result.found.size(), filesTaken_, bounds_.maxFiles);
      kept < result.found.size()) {
    stoppedAtFileBound_ = true;
    cuts_.NoteStop(CrawlCutKind::kFiles, static_cast<std::int64_t>(bounds_.maxFiles));
    for (std::size_t i = kept; i < result.found.size(); ++i) result.sizes.erase(result.found[i]);
    result.found.resize(kept);
  }
  CrawlPostResults(*request_, result.found, folder_text, true, &result.sizes);
  return ListOutcome::kListed;
}

std::int32_t FTPCrawl::Run() {
  loop_ = runtime::RunLoop::Current();
  deadline_ = Clock::now() + bounds_.maxDuration;
  regex_ = CompileCrawlRegex(request_->regex);
  rules_.extensionList = request_->extensionList;
  rules_.regex = regex_ ? &*regex_ : nullptr;
  rules_.negateRegex = request_->negateRegex;
  rules_.minimumSize = request_->minimumSize;
  rules_.user = request_->user;
  rules_.password = request_->password;

  std::string start = request_->startURL;
  if (!start.ends_with('/')) start += '/';
  tables_.frontier.insert(start);
  const std::shared_ptr<runtime::Source> cancel = request_->cancelSource;
  if (cancel) loop_->AddSource(cancel);

  std::int32_t result = 0;
  std::size_t listed = 0;
  bool stop = false;
  // Level 0 is the start folder, so `levels` 1 lists only it and 2 also its subfolders; the
  // frontier is a sorted set, so one level's folders are listed in URL order.
  for (std::int32_t level = 0; level < request_->levels && !tables_.frontier.empty() && !stop; ++level) {
    while (!tables_.frontier.empty()) {
      if (ShouldStop() || stoppedAtFileBound_) {
        stop = true;
        break;
      }
      if (listed >= bounds_.maxPages) {
        cuts_.NoteStop(CrawlCutKind::kFolders, static_cast<std::int64_t>(bounds_.maxPages));
        stop = true;
        break;
      }
      const std::string folder = *tables_.frontier.begin();
      tables_.frontier.erase(tables_.frontier.begin());
      const bool is_start = listed == 0;
      ++listed;
      net::StreamError error;
      const ListOutcome outcome = List(folder, error);
      if (outcome == ListOutcome::kAborted) {
        stop = true;
        break;
      }
      // The start folder's failure is the scan's: it found nothing, and says why.
      if (is_start && outcome == ListOutcome::kFailed) {
        result = error.domain == net::ErrorDomain::kFtp && error.code > 0 ? error.code
                                                                          : CrawlResultForFailedStart(error);
        stop = true;
        break;
      }
    }
    tables_.frontier.swap(tables_.nextLevel);
    tables_.nextLevel.clear();
  }
  if (cancel) loop_->RemoveSource(cancel);
  // The duration bound is noted only when the deadline passed and the scan was not aborted; it is
  // given in seconds, 21600 for six hours.
  if (!request_->aborted && Clock::now() >= deadline_)
    cuts_.NoteStop(CrawlCutKind::kDuration, static_cast<std::int64_t>(bounds_.maxDuration.count()));
  return result;
}

// A listed entry's URL below `folder`, escaping the bytes the server named it by: a name
// that was not UTF-8 goes back in ISO Latin 1, as it was listed.
std::optional<values::Url> EntryURL(const values::Url& folder, const FTPResource& entry, bool isDirectory) {
  if (!entry.name_latin1) return folder.AppendingPathComponent(entry.name, isDirectory);
  const auto escaped = values::PercentEscape(entry.name, {}, ";?#/", values::EscapeEncoding::kIsoLatin1);
  if (!escaped) return std::nullopt;
  std::string text = folder.AbsoluteString();
  if (!text.ends_with('/')) text += '/';
  return values::Url::Create(text + *escaped + (isDirectory ? "/" : ""));
}

}  // namespace

void CrawlFTPEntry(const FTPResource& entry, const values::Url& folder, const CrawlFTPRules& rules,
                   CrawlFTPTables& tables, CrawlFTPFolderResult& result) {
  if (entry.name.empty() || entry.type == 0) return;
  // The folder itself and its parent, whatever type the line gives them: never a file
  // of this folder, never a folder below it.
  if (entry.name == "." || entry.name == "..") return;
  if (entry.type == kFTPResourceFolder) {
    if (entry.name.front() == '.') return;
    const std::optional<values::Url> sub = EntryURL(folder, entry, true);
    if (!sub) return;
    const std::string text = sub->AbsoluteString();
    // A folder already queued for either level, or already listed, is not queued again.
    if (tables.nextLevel.contains(text) || tables.frontier.contains(text) || tables.visited.contains(text))
      return;
    tables.nextLevel.insert(text);
    return;
  }
  if (entry.type != kFTPResourceFile) return;
  const std::optional<values::Url> file = EntryURL(folder, entry, false);
  if (!file) return;
  const std::string plain = file->AbsoluteString();
  // With a user in the scan's rules, the file URL carries the scan's credentials; that text is
  // also the key that keeps each file to one result.
  const std::string text =
      (rules.user && !rules.user->empty())
          ? util::CopyURLStringWithCredentials(plain, rules.user, rules.password).value_or(plain)
          : plain;
  if (tables.resultsTaken.contains(text)) return;
  if (rules.extensionList) {
    if (!ExtensionWanted(*rules.extensionList, file->PathExtension())) return;
    // Marked taken before the filter and size tests, so a file rejected once is not judged again
    // if it is listed again.
    tables.resultsTaken.insert(text);
    // The filter runs on the entry's name, not the URL: a match is rejected when negated, a miss
    // when not.
    if (rules.regex && util::RegexMatchesCFString(entry.name, *rules.regex) == rules.negateRegex) return;
    if (entry.size) {
      // A known size must pass the minimum; an unknown one cannot be judged and is taken.
      if (*entry.size <= 0 || *entry.size <= rules.minimumSize) return;
      result.sizes[text] = *entry.size;
    }
    result.found.push_back(text);
    return;
  }
  tables.resultsTaken.insert(text);
  result.found.push_back(text);
  if (entry.size && *entry.size > 0) result.sizes[text] = *entry.size;
}

void CrawlFTPTask(const CrawlRequestRef& request) {
  // The end event is posted after Run returns, whether the scan ended, was aborted or its start
  // folder failed.
  FTPCrawl crawl(request);
  const std::int32_t result = crawl.Run();
  CrawlPostFinished(*request, result, crawl.Cuts());
}

}  // namespace engine
