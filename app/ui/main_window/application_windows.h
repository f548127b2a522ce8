#pragma once
// What the scripting suite asks of the windows, with a display: the add-URL window for
// addresses handed in with the modifier (Alt) held, coming to the front, reopening (the
// main window shown again when nothing else is in front), the save dialog of the "ask
// where to save" mode and the rate history's figures.

#include <optional>
#include <string>

#include "app/ui/services/application_windows_service.h"

namespace ui {

class WindowedApplicationWindows : public ApplicationWindowsService {
 public:
  void ReopenApplication() override;
  void BringApplicationToFront() override;
  bool IsOptionKeyDown() override;
  void ShowAddURLWindow(const values::Array& urlEntries) override;
  SaveDialogAnswer RunSaveDialog(const std::string& suggestedName) override;
  // The newest sample and the two averages of the rate history.
  std::optional<RateHistoryFigures> CopyRateHistory() override;
};

}  // namespace ui
