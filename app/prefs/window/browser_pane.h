#pragma once
// The preferences window's browser pane: whether the browser enhancer leaves downloads to
// the browser, and the sites whose downloads it always leaves there. A name with a leading
// "." covers the site's subdomains too.
//
// The list edits copies; OK stores them and the enhancer reads them at the notice the
// window posts after storing. A site typed twice (ignoring case) is refused with the
// list's message, keeping the row as it was; rows left without a name are dropped.

#include <memory>
#include <string>
#include <vector>

#include "app/prefs/window/preferences_pane.h"

#include "app/prefs/models/preference_models.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/values/fourcc.h"

namespace toolbox {
class Window;
}

namespace prefs_window {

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
  toolbox::ListView& list() { return *list_; }

  // The factory values: the enhancer on, no sites.
  void Reset() override;
  bool HandleCommand(values::FourCharCode command) override;
  void Store() override;

 private:
  void Fill(std::vector<DomainRow> rows);
  void Reload();
  toolbox::Status ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                           toolbox::ListItemData& data, bool set);

  toolbox::Window& window_;
  std::vector<DomainRow> rows_;
  std::unique_ptr<toolbox::ListView> list_;
};

std::unique_ptr<PreferencesPane> MakeBrowserPane(toolbox::Window& window, double top);

}  // namespace prefs_window
