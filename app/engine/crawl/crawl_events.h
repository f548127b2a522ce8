#pragma once
// The 'SEX_' events a scan posts to the main queue, addressed to the request's target.
//
// Kind 2 (results): the found file URL strings ('----', an array; a URL may carry a user
// and password in its user part), the page or folder read ('URL*'), the connections of
// each download ('Conn'), the destination folder when there is one ('Pare'), the
// preserve-hierarchy switch ('Pres') and, for folders, the sizes ('Siz@': URL string ->
// 64-bit size). Kind 1 (finished): the result ('Resu') and what the scan's bounds left
// out ('Cuts', crawl_cuts.h). Both carry the window
// ('WIND') and the scan's id ('UUID').
//
// Results: the start page's HTTP status (401 or 407 when its request could not be sent
// for lack of credentials), 1 when a scan that succeeded found nothing, and one of the
// kCrawlResult... below when the start page or folder could not be reached at all. An FTP
// scan whose start folder was refused reports the server's reply code.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/crawl/crawl_cuts.h"
#include "app/engine/crawl/crawl_request.h"
#include "platform/net/streams/stream_error.h"

namespace engine {

inline constexpr std::int32_t kCrawlResultNothingFound = 1;
// The start page or folder took the connection and then sent nothing.
inline constexpr std::int32_t kCrawlResultNoAnswer = 2;
// Its server refused the connection: nothing listens there.
inline constexpr std::int32_t kCrawlResultRefused = 3;
// Its server could not be reached: no such host, no route, a connection that broke or a
// secure connection that could not be set up.
inline constexpr std::int32_t kCrawlResultUnreachable = 4;

// The result for a start page or folder whose every attempt failed, the last with
// `error` (none: it went silent).
std::int32_t CrawlResultForFailedStart(const net::StreamError& error);

void CrawlPostResults(const CrawlRequest& request, const std::vector<std::string>& urls,
                      const std::string& pageURL, bool ftp,
                      const std::map<std::string, std::int64_t>* sizes = nullptr);
// Kind 1 with the result, the start URL ('Strt') and what the bounds left out ('Cuts',
// absent when nothing was); for a start that could not be reached, the attempts made at
// it ('Atts') and the silence that ended each ('Idle', the request's bound).
void CrawlPostFinished(const CrawlRequest& request, std::int32_t result,
                       const std::vector<CrawlCut>& cuts = {}, std::int32_t startAttempts = 1);

// How many of `found` new files still fit under `most`, `taken` counting the files the
// scan reported before (and then these). Fewer than `found`: the scan stops.
std::size_t CrawlFilesWithinBound(std::size_t found, std::size_t& taken, std::size_t most = kCrawlMaxFiles);

}  // namespace engine
