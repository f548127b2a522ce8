#include "app/ui/main_window/clipboard_downloads.h"

#include "app/queue/adding/add_download.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/services/desktop_services.h"

namespace ui {

std::size_t AddDownloadsFromClipboard() {
  // Without the application there is no clipboard to read (a headless tool, a test).
  if (!toolbox::Application::Exists()) return 0;
  const auto text = toolbox::GetClipboardText();
  return text ? queue::AddDownloadsFromPastedText(*text) : 0;
}

}  // namespace ui
