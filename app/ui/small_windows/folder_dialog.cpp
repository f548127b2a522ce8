/*
 * Answers the folder-choice service with the presenter's folder dialog, titled and opened at the
 * given start folder, and reports either a cancelled choice or the chosen path.
 */
#include "app/ui/small_windows/folder_dialog.h"

#include "platform/toolbox/app/presenter.h"
#include "platform/values/text/localize.h"

namespace ui {

util::ChooseFolderAnswer ToolboxFolderDialog::ChooseFolder(const std::string& startFolder,
                                                           values::FourCharCode) {
  toolbox::FileDialogRequest request;
  request.title = values::Localized("Choose a Folder");
  request.directory = startFolder;
  const std::optional<std::string> path = toolbox::GetPresenter().ChooseFolder(request);
  // No path means the dialog was dismissed without a choice.
  if (!path) return {.kind = util::ChooseFolderAnswer::Kind::kCancelled, .folder = {}};
  return {.kind = util::ChooseFolderAnswer::Kind::kChosen, .folder = *path};
}

}  // namespace ui
