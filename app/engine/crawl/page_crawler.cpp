// The page crawler: reads a web page and the pages it links to, level by level, one page
// at a time, on the task's own run loop, and reports the files it finds.
//
// A level is the frontier of pages found on the level before (frames join the level they
// were found on). Each page is read over HTTP with redirects followed; its head decides
// whether the page itself is a file (by its extension or type), a document to parse, or
// nothing. The start page's status is the scan's result.
//
// Authentication is kept per server (scheme, host and port): a 401 from one server
// says nothing about another. The scan's user name and password go only to the start
// URL's server, and only once that server asked for them; a page that answers 401
// without credentials fails alone, and the pages beside it are still read.
//
// A page is read once: it is not parsed again when its final URL was parsed before, or
// when its body is byte for byte one parsed before (the same document under two URLs).
// Entity tags are no such proof: nginx's is the time and size of the file, which two
// different pages written in the same second may share.
//
// The loop runs in one-second slices, so the cancel source, the idle bound of a page and
// the bound of the whole scan are all served within about a second. The scan stops at the
// first file past the bound on files (kCrawlMaxFiles). Every bound met is noted for the
// end event (crawl_cuts.h): what a bound left out is always said.
//
// Pages are asked for as they are ("identity"), as downloads are; a server that sends one
// compressed anyway (gzip or deflate) has it decoded before it is parsed, and the bound on
// a page's bytes holds for the decoded text, so a small body that unpacks to gigabytes
// costs no more than any page cut at the bound.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "app/engine/crawl/crawl_cuts.h"
#include "app/engine/crawl/crawl_events.h"
#include "app/engine/crawl/crawl_request.h"
#include "app/engine/crawl/page_crawl_links.h"
#include "app/engine/http/cookies_and_proxy_credentials.h"
#include "app/engine/http/http_content_decoding.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/text/url_utilities.h"
#include "platform/net/http/http_authentication.h"
#include "platform/net/http/http_read_stream.h"
#include "platform/runtime/loop/clock.h"
#include "platform/values/digest.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// The extension a response names for its file: Content-Disposition's filename, else the
// final URL's path extension.
std::optional<std::string> ResponseExtension(const net::HttpResponseHead& head,
                                             const values::Url& final_url) {
  if (auto disposition = head.Header("Content-Disposition")) {
    const std::string lower = LowerAscii(*disposition);
    const std::size_t at = lower.find("filename=");
    if (at != std::string::npos) {
      std::string name = disposition->substr(at + 9);
      if (const std::size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
      const std::size_t dot = name.rfind('.');
      if (dot == std::string::npos) return std::nullopt;
      std::string ext = name.substr(dot + 1);
      while (!ext.empty() && (ext.back() == '"' || ext.back() == ' ')) ext.pop_back();
      return ext;
    }
  }
  return final_url.PathExtension();
}

bool IsParsedType(const std::string& lower_type) {
  for (const char* type : {"text/html", "text/xml", "application/xhtml+xml", "application/xml",
                           "application/atom+xml", "application/rss+xml"})
    if (lower_type.find(type) != std::string::npos) return true;
  return false;
}

enum class PageOutcome {
  kParsed,    // read (parsed or not), nothing more to do
  kNoAnswer,  // the connection failed or went idle: may be asked again
  kNotSent,   // credentials were missing: the status says which (401, 407)
  kAborted,
};

class PageCrawl {
 public:
  explicit PageCrawl(CrawlRequestRef request) : request_(std::move(request)), bounds_(request_->bounds) {}

  std::int32_t Run();
  const std::vector<CrawlCut>& Cuts() const { return cuts_.All(); }

 private:
  struct Page {
    std::string url;
    std::string referer;
    std::int32_t level = 0;
    int status = 0;
    net::StreamError error;  // of the last attempt that failed; none when it went silent
  };

  bool ShouldStop() const { return request_->aborted || Clock::now() >= deadline_ || stoppedAtFileBound_; }
  // After the scan: the bound on its time stopped it (not the person's abort).
  void NoteWhetherTimeRanOut();
  PageOutcome Fetch(Page& page);
  // Reads the page until it ends, fails or goes idle; the stream's head handled on the way.
  PageOutcome Read(Page& page, net::HttpReadStream& stream, bool& retry_with_credentials);
  // The head is in: false when the body is not wanted.
  bool HandleHead(Page& page, net::HttpReadStream& stream, bool& retry_with_credentials);
  // Adds what arrived of the page's body to `data` (decoded when it came compressed), up
  // to the bound on a page's bytes (`cut` then set). False when the page ends here: its
  // bound was met, or its compressed body ended or is damaged.
  bool Keep(std::string_view got, std::string& data, std::vector<char>& scratch, bool& cut);
  void Finish(Page& page, const std::string& data);
  void TakeFile(const Page& page, const std::string& url_text);
  std::string WithScanCredentials(const values::Url& url) const;
  // The scan's user name and password when `url` is on the start URL's server and both
  // were given.
  bool HasCredentialsFor(const values::Url& url) const;

  CrawlRequestRef request_;
  const CrawlBounds bounds_;
  std::shared_ptr<runtime::RunLoop> loop_;
  Clock::time_point deadline_;
  CrawlCuts cuts_;
  CrawlTables tables_;
  CrawlLinkRules rules_;
  std::optional<util::CompiledRegex> regex_;
  std::optional<values::Url> startURL_;
  std::optional<values::Url> startFolder_;
  // By CrawlServerKey: what each server's 401 asked for.
  std::map<std::string, std::shared_ptr<net::HttpAuthentication>> serverAuths_;
  std::shared_ptr<net::HttpAuthentication> proxyAuth_;
  // Final URLs and body digests of the pages parsed so far.
  std::set<std::string> parsedURLs_;
  std::set<std::string> parsedDigests_;
  std::size_t pagesRead_ = 0;
  bool nothingFound_ = true;
  std::size_t filesTaken_ = 0;
  bool stoppedAtFileBound_ = false;
  // Set while a page's body is wanted.
  values::TextEncoding encoding_ = values::TextEncoding::IsoLatin1();
  std::optional<values::Url> finalURL_;
  // The wanted page's body came compressed.
  std::unique_ptr<GzipInflater> inflater_;
};

std::string PageCrawl::WithScanCredentials(const values::Url& url) const {
  const std::string plain = util::CopyURLStringWithoutUserInfo(url).value_or(url.String());
  if (!rules_.user || rules_.user->empty() || !startURL_ || !CrawlSameServer(url, *startURL_)) return plain;
  return util::CopyURLStringWithCredentials(plain, rules_.user, rules_.password).value_or(plain);
}

bool PageCrawl::HasCredentialsFor(const values::Url& url) const {
  return rules_.user && rules_.password && startURL_ && CrawlSameServer(url, *startURL_);
}

void PageCrawl::TakeFile(const Page& page, const std::string& url_text) {
  if (CrawlFilesWithinBound(1, filesTaken_, bounds_.maxFiles) == 0) {
    stoppedAtFileBound_ = true;
    cuts_.NoteStop(CrawlCutKind::kFiles, static_cast<std::int64_t>(bounds_.maxFiles));
    return;
  }
  nothingFound_ = false;
  CrawlPostResults(*request_, {url_text}, page.url, false);
}

PageOutcome PageCrawl::Fetch(Page& page) {
  tables_.visited[page.url] = page.level;
  encoding_ = values::TextEncoding::IsoLatin1();
  finalURL_.reset();
  const std::optional<values::Url> url = values::Url::Create(page.url);
  if (!url || !url->Host()) return PageOutcome::kParsed;

  int attempts_left = bounds_.pageRetries + 1;
  // A 401 or 407 asks once more with credentials; an authentication refused again turns
  // invalid, which ends the page.
  int auth_rounds = 0;
  while (true) {
    if (ShouldStop()) return PageOutcome::kAborted;
    net::HttpRequest http("GET", *url);
    if (page.referer.size() >= 3) http.SetHeader("Referer", page.referer);
    if (HasCredentialsFor(*url)) {
      if (const auto auth = serverAuths_.find(CrawlServerKey(*url));
          auth != serverAuths_.end() && auth->second)
        auth->second->ApplyCredentials(http, *rules_.user, *rules_.password);
    }
    http.SetHeader("User-Agent", util::CurrentSettings()->userAgent);
    http.SetHeader("Accept-Encoding", "identity");
    if (proxyAuth_) {
      const ProxyCredentials proxy = CopyHTTPProxyCredentials();
      if (!proxy.user || !proxy.password) {
        page.status = 407;
        return PageOutcome::kNotSent;
      }
      proxyAuth_->ApplyCredentials(http, *proxy.user, *proxy.password);
    }
    net::HttpReadStream stream(std::move(http));
    stream.SetAutoRedirect(true);
    stream.SetKeepAlive(true);
    bool retry_with_credentials = false;
    const PageOutcome outcome = Read(page, stream, retry_with_credentials);
    stream.Close();
    if (outcome == PageOutcome::kAborted) return outcome;
    if (retry_with_credentials && ++auth_rounds <= 2) continue;
    if (outcome != PageOutcome::kNoAnswer) return outcome;
    // A page that cannot be read is asked again a few times, a little apart, then dropped.
    if (--attempts_left <= 0) return PageOutcome::kNoAnswer;
    const Clock::time_point resume = Clock::now() + kCrawlRetryDelay;
    while (Clock::now() < resume && !ShouldStop()) loop_->RunFor(runtime::DurationToNanoseconds(100), false);
  }
}

bool PageCrawl::HandleHead(Page& page, net::HttpReadStream& stream, bool& retry_with_credentials) {
  const net::HttpResponseHead& head = *stream.ResponseHead();
  finalURL_ = stream.FinalUrl();
  inflater_.reset();
  tables_.visited[finalURL_->String()] = page.level;
  page.status = head.StatusCode();
  if (page.status == 401 || page.status == 407) {
    // Asking again helps only with credentials for the server that asked, sent with a
    // request to that same server (a redirect elsewhere would drop them).
    const std::optional<values::Url> asked = values::Url::Create(page.url);
    const bool answerable =
        page.status == 407 || (asked && CrawlSameServer(*asked, *finalURL_) && HasCredentialsFor(*finalURL_));
    auto& slot = page.status == 401 ? serverAuths_[CrawlServerKey(*finalURL_)] : proxyAuth_;
    if (!slot) {
      slot = net::HttpAuthentication::CreateFromResponse(head);
      retry_with_credentials = answerable && slot != nullptr;
    } else {
      retry_with_credentials = answerable && slot->IsValid();
    }
    return false;
  }
  if (page.status < 200 || page.status > 299) return false;

  const values::Url& final_url = *finalURL_;
  const std::optional<std::string> content_type = head.Header("Content-Type");
  const std::string lower_type = LowerAscii(content_type.value_or(""));
  const std::optional<std::string> ext = ResponseExtension(head, final_url);
  auto take_self = [&]() -> bool {
    const std::string text = WithScanCredentials(final_url);
    if (!tables_.resultsTaken.insert(text).second) return false;
    if (!CrawlFilterPasses(text, rules_)) return false;
    TakeFile(page, text);
    return true;
  };
  if (rules_.extensionList && ext && !ext->empty()) {
    const std::string lower = LowerAscii(*ext);
    const auto& list = *rules_.extensionList;
    if (std::find(list.begin(), list.end(), "*") != list.end() ||
        std::find(list.begin(), list.end(), lower) != list.end()) {
      if (take_self()) return false;
    }
  } else if (!rules_.extensionList && lower_type.find("application/") != std::string::npos &&
             !IsParsedType(lower_type)) {
    if (take_self()) return false;
  }
  if (!content_type || !IsParsedType(lower_type)) return false;
  if (const std::size_t at = lower_type.find("charset="); at != std::string::npos) {
    std::string name = content_type->substr(at + 8);
    if (const std::size_t end = name.find_first_of("; \t"); end != std::string::npos) name.resize(end);
    while (!name.empty() && (name.front() == '"' || name.front() == '\'')) name.erase(0, 1);
    while (!name.empty() && (name.back() == '"' || name.back() == '\'')) name.pop_back();
    encoding_ = values::TextEncoding::FromName(name).value_or(values::TextEncoding::IsoLatin1());
  }
  // A redirect may lead to a page read before.
  if (parsedURLs_.contains(util::CopyURLStringWithoutUserInfo(final_url).value_or(final_url.String())))
    return false;
  if (const std::optional<std::string> coding = head.Header("Content-Encoding")) {
    if (ContentEncodingIsGzip(*coding)) {
      inflater_ = std::make_unique<GzipInflater>(GzipInflater::Coding::kGzip);
    } else if (ContentEncodingIsDeflate(*coding)) {
      inflater_ = std::make_unique<GzipInflater>(GzipInflater::Coding::kDeflate);
    }
    if (inflater_ && !inflater_->ok()) return false;
  }
  return true;
}

PageOutcome PageCrawl::Read(Page& page, net::HttpReadStream& stream, bool& retry_with_credentials) {
  enum class State { kReading, kEnded, kFailed, kSkip } state = State::kReading;
  bool head_seen = false;
  bool wanted = false;
  bool bytes_cut = false;
  std::string data;
  std::vector<char> buffer(kCrawlReadBufferSize);
  std::vector<char> decoded;
  Clock::time_point last_activity = Clock::now();

  stream.SetClient(net::kEventHasBytes | net::kEventEnd | net::kEventError | net::kEventOpenCompleted,
                   [&](net::StreamEvent event) {
                     if (state != State::kReading) return;
                     last_activity = Clock::now();
                     if (event == net::kEventError) {
                       state = head_seen ? State::kEnded : State::kFailed;
                     } else if (event == net::kEventEnd) {
                       if (!head_seen && stream.ResponseHead()) {
                         head_seen = true;
                         wanted = HandleHead(page, stream, retry_with_credentials);
                       }
                       state = head_seen ? State::kEnded : State::kFailed;
                     } else if (event == net::kEventHasBytes) {
                       if (!head_seen) {
                         head_seen = true;
                         wanted = HandleHead(page, stream, retry_with_credentials);
                         if (!wanted) {
                           state = State::kSkip;
                           loop_->Stop();
                           return;
                         }
                       }
                       const std::ptrdiff_t n = stream.Read(buffer.data(), buffer.size());
                       if (n > 0) {
                         const std::string_view got(buffer.data(), static_cast<std::size_t>(n));
                         // A page past the bound is parsed as far as it came.
                         if (!Keep(got, data, decoded, bytes_cut)) state = State::kEnded;
                       } else if (n == net::kStreamAtEnd || n == net::kStreamFailed) {
                         state = State::kEnded;
                       }
                       if (state == State::kReading) return;
                     } else {
                       return;
                     }
                     loop_->Stop();
                   });
  page.error = {};
  if (!stream.Open(loop_)) {
    page.error = stream.Error();
    return PageOutcome::kNoAnswer;
  }
  while (state == State::kReading) {
    if (ShouldStop()) return PageOutcome::kAborted;
    if (Clock::now() - last_activity > bounds_.pageIdleTimeout) return PageOutcome::kNoAnswer;
    loop_->RunFor(runtime::DurationToNanoseconds(1000), false);
  }
  if (state == State::kFailed) {
    page.error = stream.Error();
    return PageOutcome::kNoAnswer;
  }
  if (retry_with_credentials) return PageOutcome::kParsed;
  if (state == State::kEnded && wanted) {
    Finish(page, data);
    if (bytes_cut)
      cuts_.NotePage(CrawlCutKind::kPageBytes, static_cast<std::int64_t>(bounds_.maxPageBytes), page.url);
  }
  return PageOutcome::kParsed;
}

bool PageCrawl::Keep(std::string_view got, std::string& data, std::vector<char>& scratch, bool& cut) {
  const auto append = [&](const char* bytes, std::size_t size) {
    const std::size_t room = bounds_.maxPageBytes - data.size();
    data.append(bytes, std::min(size, room));
    if (size > room) cut = true;
    return !cut;
  };
  if (!inflater_) return append(got.data(), got.size());
  if (scratch.empty()) scratch.resize(kCrawlReadBufferSize);
  // A body that does not decode is parsed as far as it did.
  const GzipInflater::Result result = inflater_->Feed(got, scratch.data(), scratch.size(), append);
  return result == GzipInflater::Result::kOk;
}

void PageCrawl::Finish(Page& page, const std::string& data) {
  if (finalURL_) {
    page.url = finalURL_->String();
    tables_.visited[page.url] = page.level;
  }
  const std::optional<values::Url> url = values::Url::Create(page.url);
  if (!url) return;
  // The same document under another URL gives nothing new.
  if (!parsedDigests_.insert(values::Sha256Hex(data)).second) return;
  parsedURLs_.insert(util::CopyURLStringWithoutUserInfo(*url).value_or(page.url));
  // The start page's folder (after its redirects) bounds what the scan follows.
  if (pagesRead_ == 1 && !startFolder_) startFolder_ = CopyBaseDirectoryURL(*url);
  CrawlPageContext context;
  context.base = CopyBaseDirectoryURL(*url);
  context.startFolder = startFolder_;
  context.startURL = startURL_;
  context.referer = util::RefererWithoutAccount(page.url).value_or("");
  context.encoding = encoding_;
  bool links_cut = false;
  std::vector<std::string> files = CrawlParsePage(data, request_->followImages, context, rules_, tables_,
                                                  bounds_.maxLinksPerPage, &links_cut);
  if (links_cut)
    cuts_.NotePage(CrawlCutKind::kPageLinks, static_cast<std::int64_t>(bounds_.maxLinksPerPage),
                   context.referer);
  if (const std::size_t kept = CrawlFilesWithinBound(files.size(), filesTaken_, bounds_.maxFiles);
      kept < files.size()) {
    stoppedAtFileBound_ = true;
    cuts_.NoteStop(CrawlCutKind::kFiles, static_cast<std::int64_t>(bounds_.maxFiles));
    files.resize(kept);
  }
  if (!files.empty()) nothingFound_ = false;
  CrawlPostResults(*request_, files, context.referer, false);
}

void PageCrawl::NoteWhetherTimeRanOut() {
  if (!request_->aborted && Clock::now() >= deadline_)
    cuts_.NoteStop(CrawlCutKind::kDuration, static_cast<std::int64_t>(bounds_.maxDuration.count()));
}

std::int32_t PageCrawl::Run() {
  loop_ = runtime::RunLoop::Current();
  deadline_ = Clock::now() + bounds_.maxDuration;
  regex_ = CompileCrawlRegex(request_->regex);
  rules_.extensionList = request_->extensionList;
  rules_.followOtherHosts = request_->followOtherHosts;
  rules_.user = request_->user;
  rules_.password = request_->password;
  rules_.regex = regex_ ? &*regex_ : nullptr;
  rules_.negateRegex = request_->negateRegex;

  std::string start = request_->startURL;
  if (const std::size_t cut = start.find("%23"); cut != std::string::npos) start.resize(cut);
  startURL_ = values::Url::Create(start);
  // The start page's referer is typed into the window; what the scan sends and hands on
  // never carries an account.
  tables_.frontier.emplace(start, util::RefererWithoutAccount(request_->referer.value_or("")).value_or(""));

  // The cancel source stops the loop it is on; the slices then see the aborted flag.
  const std::shared_ptr<runtime::Source> cancel = request_->cancelSource;
  if (cancel) loop_->AddSource(cancel);

  std::int32_t result = 0;
  bool start_failed = false;
  net::StreamError start_error;
  for (std::int32_t level = 0; level < request_->levels && !tables_.frontier.empty(); ++level) {
    while (!tables_.frontier.empty() && !ShouldStop() && pagesRead_ < bounds_.maxPages) {
      auto first = tables_.frontier.begin();
      Page page{first->first, first->second, level, 0, {}};
      tables_.frontier.erase(first);
      const bool is_start = pagesRead_ == 0;
      ++pagesRead_;
      const PageOutcome outcome = Fetch(page);
      if (is_start) {
        if (!startFolder_)
          if (const std::optional<values::Url> url = values::Url::Create(page.url))
            startFolder_ = CopyBaseDirectoryURL(*url);
        result = page.status;
        if (outcome == PageOutcome::kNoAnswer) {
          start_failed = true;
          start_error = page.error;
        }
        // A start page that failed ends the scan after its level.
        if (page.status < 200 || page.status > 299) tables_.nextLevel.clear();
      } else if (outcome == PageOutcome::kNoAnswer) {
        cuts_.NotePage(CrawlCutKind::kPageAttempts, bounds_.pageRetries + 1, page.url);
      }
      if (outcome == PageOutcome::kAborted) break;
    }
    if (ShouldStop()) break;
    if (pagesRead_ >= bounds_.maxPages) {
      // Pages were left to read, on this level or the next.
      if (!tables_.frontier.empty() || (level + 1 < request_->levels && !tables_.nextLevel.empty()))
        cuts_.NoteStop(CrawlCutKind::kPages, static_cast<std::int64_t>(bounds_.maxPages));
      break;
    }
    tables_.frontier.swap(tables_.nextLevel);
    tables_.nextLevel.clear();
  }
  if (cancel) loop_->RemoveSource(cancel);
  NoteWhetherTimeRanOut();

  if (start_failed && result == 0) return CrawlResultForFailedStart(start_error);
  if ((result == 0 || result == 200) && nothingFound_) return kCrawlResultNothingFound;
  return result;
}

}  // namespace

void CrawlSiteTask(const CrawlRequestRef& request) {
  PageCrawl crawl(request);
  const std::int32_t result = crawl.Run();
  CrawlPostFinished(*request, result, crawl.Cuts(), request->bounds.pageRetries + 1);
}

}  // namespace engine
