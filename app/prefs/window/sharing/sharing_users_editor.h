#pragma once
// The File Sharing pane's users: who may log in from other copies, with which password,
// which folders each may see and download from, and whether each may send files.
//
// The rows are read from the sharing users' table when the pane is made and written back
// as a whole at OK, so the servers see the new users at once and the settings store saves
// them. A password is kept as the stored (scrambled) bytes and replaced only when the user
// sets a new one, so a stored password that does not read back as text is never lost. A
// user's name is fixed once added: it is the scrambling key and the name of the folder
// that user's files arrive in. "Guest" always exists and cannot be removed.
//
// A user row lists every folder that can be shared (the user folders of the source list and
// Received Files); access the row does not show (a folder shared some other way) is kept
// as it was.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/prefs/models/preference_models.h"
#include "app/util/settings/sharing/sharing_users.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/fourcc.h"

namespace prefs_window {

inline constexpr toolbox::ListPropertyID kUserNameColumn = values::FourCC("UsNm");
inline constexpr toolbox::ListPropertyID kUserCanSendColumn = values::FourCC("UsUp");
inline constexpr toolbox::ListPropertyID kUserFolderNameColumn = values::FourCC("UfNm");
inline constexpr toolbox::ListPropertyID kUserFolderViewColumn = values::FourCC("UfVw");
inline constexpr toolbox::ListPropertyID kUserFolderDownloadColumn = values::FourCC("UfDl");

// The add-user and password sheets' controls ('Truv', n).
enum SharingUserSheetControl : int {
  kUserSheetNameLabelID = 2330,
  kUserSheetNameID = 2331,
  kUserSheetPasswordLabelID = 2332,
  kUserSheetPasswordID = 2333,
  kUserSheetCancelID = 2334,
  kUserSheetOKID = 2335,
};

// The folders a user can be given: the source list's user folders, then Received Files.
std::vector<Folder> SharableFolders();

// The window's rows of a users' table, sorted by name; `sharable` gives each row's folders.
std::vector<SharingUserRow> RowsFromSharingUsers(const util::SharingUsersTable& users,
                                                 const std::vector<Folder>& sharable);
// The table the rows stand for. `before` is the table the rows were read from: access to
// folders the rows do not list is kept from it.
util::SharingUsersTable SharingUsersFromRows(const std::vector<SharingUserRow>& rows,
                                             const util::SharingUsersTable& before);

class SharingUsersEditor {
 public:
  // The two lists go into the user panes `usersPane` and `foldersPane` of `window`.
  SharingUsersEditor(toolbox::Window& window, int usersPane, int foldersPane, int removeButton);
  ~SharingUsersEditor();
  SharingUsersEditor(const SharingUsersEditor&) = delete;
  SharingUsersEditor& operator=(const SharingUsersEditor&) = delete;

  const std::vector<SharingUserRow>& rows() const { return rows_; }
  toolbox::ListView& users() { return users_; }
  toolbox::ListView& folders() { return folders_; }
  // The open add-user or password sheet, or nullptr.
  toolbox::Window* sheet() const { return sheet_ && !sheet_->IsReleased() ? sheet_.get() : nullptr; }

  // Only "Guest", who sees nothing.
  void Reset();
  // Puts the rows into the users' table the servers read; the settings store saves it.
  void Store();

  void ShowAddUserSheet();
  void ShowPasswordSheet();
  void RemoveSelected();

 private:
  void Fill(std::vector<SharingUserRow> rows);
  void Reload(std::size_t select);
  SharingUserRow* Selected();
  void SelectionChanged();
  void ShowSheet(bool newUser);
  bool SheetOK();
  void CloseSheet();
  toolbox::Status UserData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                           toolbox::ListItemData& data, bool set);
  toolbox::Status FolderData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                             toolbox::ListItemData& data, bool set);

  toolbox::Window& window_;
  int removeButton_;
  std::vector<Folder> sharable_;
  util::SharingUsersTable before_;
  std::vector<SharingUserRow> rows_;
  toolbox::ListView users_;
  toolbox::ListView folders_;
  std::shared_ptr<toolbox::Window> sheet_;
  std::shared_ptr<toolbox::Window> retired_;
  bool sheetForNewUser_ = false;
};

}  // namespace prefs_window
