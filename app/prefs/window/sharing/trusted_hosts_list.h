#pragma once
// The File Sharing pane's list of other copies' keys this copy trusts (the host-key store:
// keys accepted for a host, for good or for this session; hosts whose changed keys are
// accepted; keys accepted for any host; hosts used without enciphering). Rows can be
// removed; at OK the removed ones leave the store, which is written at once. Trust granted
// while the window is open is kept: only the rows removed here are taken out.

#include <memory>
#include <vector>

#include "platform/toolbox/lists/list_view.h"
#include "platform/values/fourcc.h"
#include "platform/values/value.h"

namespace toolbox {
class Window;
}

namespace prefs_window {

inline constexpr toolbox::ListPropertyID kTrustedHostColumn = values::FourCC("ThHo");
inline constexpr toolbox::ListPropertyID kTrustedKeyColumn = values::FourCC("ThKy");
inline constexpr toolbox::ListPropertyID kTrustedSessionColumn = values::FourCC("ThSo");

class TrustedHostsList {
 public:
  // The list goes into the user pane `listPane`; the static text `keyLabel` shows the
  // chosen row's key whole.
  TrustedHostsList(toolbox::Window& window, int listPane, int keyLabel);

  toolbox::ListView& list() { return list_; }
  const values::Array& rows() const { return rows_; }

  void RemoveSelected();
  // No trusted key at all.
  void Reset();
  void Store();

 private:
  void Reload();
  void ShowChosenKey();
  toolbox::Status ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                           toolbox::ListItemData& data, bool set);

  toolbox::Window& window_;
  int keyLabel_;
  values::Array shown_;  // the rows as the window opened
  values::Array rows_;   // what is left of them
  toolbox::ListView list_;
};

}  // namespace prefs_window
