#pragma once
// The preferences window's browser pane: whether the browser enhancer leaves downloads to
// the browser, and the sites whose downloads it always leaves there. A name with a leading
// "." covers the site's subdomains too.
//
// The list (domain_list.h) edits copies; OK stores them and the enhancer reads them at the
// notice the window posts after storing. Rows left without a name are dropped.

#include <memory>
#include <string>
#include <vector>

#include "app/prefs/window/preferences_pane.h"

#include "platform/toolbox/lists/list_view.h"
#include "platform/values/fourcc.h"

namespace toolbox {
class Window;
}

namespace prefs_window {

class DomainList;

inline constexpr int kBrowserPane = 15;

enum BrowserControl : int {
  kLeaveDownloadsToBrowserID = 1501,
  kSpecialHostsLabelID = 1502,
  kSpecialHostsListID = 1503,
  kAddSpecialHostID = 1504,
  kRemoveSpecialHostID = 1505,
  kSpecialHostsNoteID = 1506,
};

inline constexpr toolbox::ListPropertyID kSpecialHostColumn = values::FourCC("Host");
inline constexpr values::FourCharCode kAddSpecialHostCommand = values::FourCC("Sit+");
inline constexpr values::FourCharCode kRemoveSpecialHostCommand = values::FourCC("Sit-");

class BrowserPane : public PreferencesPane {
 public:
  BrowserPane(toolbox::Window& window, double top);
  ~BrowserPane() override;
  BrowserPane(const BrowserPane&) = delete;
  BrowserPane& operator=(const BrowserPane&) = delete;

  std::vector<int> Controls() const override;

  // The sites as the window holds them, in their order.
  std::vector<std::string> hosts() const;
  toolbox::ListView& list();

  // The factory values: the enhancer on, no sites.
  void Reset() override;
  bool HandleCommand(values::FourCharCode command) override;
  void Store() override;

 private:
  toolbox::Window& window_;
  std::unique_ptr<DomainList> sites_;
};

std::unique_ptr<PreferencesPane> MakeBrowserPane(toolbox::Window& window, double top);

}  // namespace prefs_window
