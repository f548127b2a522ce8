#pragma once
// The preferences window's file-hosting pane: the account uploads to the file-hosting
// service go to (its kind, login and password) and whether the file manager's menu offers
// the upload. OK stores them; the next upload and the file manager's next menu read them.

#include <memory>
#include <string>
#include <vector>

#include "app/prefs/window/preferences_pane.h"

namespace toolbox {
class Window;
}

namespace prefs_window {

inline constexpr int kFileHostPane = 19;

enum FileHostControl : int {
  kFileHostAccountLabelID = 1901,
  kFileHostAccountTypeID = 1902,
  kFileHostLoginLabelID = 1903,
  kFileHostLoginID = 1904,
  kFileHostPasswordLabelID = 1905,
  kFileHostPasswordID = 1906,
  kFileHostUploadMenuID = 1907,
};

class FileHostPane : public PreferencesPane {
 public:
  FileHostPane(toolbox::Window& window, double top);
  std::vector<int> Controls() const override;
  // The factory values: a free account without login or password, the menu offered.
  void Reset() override;
  void Store() override;

 private:
  toolbox::Window& window_;
  // The password as the pane showed it: only a changed one is stored (which may bring up
  // the keyring's prompt), and one not readable yet is never stored over.
  std::string shownPassword_;
};

std::unique_ptr<PreferencesPane> MakeFileHostPane(toolbox::Window& window, double top);

}  // namespace prefs_window
