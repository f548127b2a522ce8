/*
 * Makes scan requests and starts each scan on its own task, where the start URL's scheme, lowered
 * in ASCII, picks the FTP folder crawler (ftp, ftps) or the page crawler.
 */
#include <algorithm>

#include "app/engine/crawl/crawl_request.h"
#include "platform/runtime/tasks/task.h"

namespace engine {

CrawlRequestRef CreateCrawlRequest() {
  auto request = std::make_shared<CrawlRequest>();
  // The perform stops whatever run loop is current where it fires, which is the task's loop once
  // the crawler has added the source to it.
  request->cancelSource = runtime::Source::Create([] {
    if (auto loop = runtime::RunLoop::Current()) loop->Stop();
  });
  return request;
}

bool StartCrawlTask(const CrawlRequestRef& request) {
  std::string scheme = request->startURL.substr(0, request->startURL.find(':'));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  const bool ftp = scheme == "ftp" || scheme == "ftps";
  runtime::TaskOptions options;
  options.name = ftp ? "ftp crawl" : "page crawl";
  options.stack_size = 64 * 1024;
  auto task = runtime::Task::Start(std::move(options), [request, ftp] {
    if (ftp)
      CrawlFTPTask(request);
    else
      CrawlSiteTask(request);
    return runtime::kNoErr;
  });
  return task != nullptr;
}

}  // namespace engine
