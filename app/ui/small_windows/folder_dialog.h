#pragma once
// The download-folder code's folder question with a display: the toolbox's choose-folder
// dialog, through the presenter.

#include <string>

#include "app/util/services/folder_dialog_service.h"

namespace ui {

class ToolboxFolderDialog : public util::FolderDialogService {
 public:
  util::ChooseFolderAnswer ChooseFolder(const std::string& startFolder,
                                        values::FourCharCode stateKey) override;
};

}  // namespace ui
