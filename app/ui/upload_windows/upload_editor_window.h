#pragma once
// The upload editor: the destination of an upload that is not running (protocol, server or
// online-disk member name, user, password, remote folder), typed or taken from a saved
// server. Save writes it back to the upload; Start saves and starts the upload.
//
// Beside it, an upload's destination shown in the connect dialog.
//
// One controller per open editor; it goes with its window. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/favourites/connect_form.h"
#include "app/ui/upload_windows/upload_editor_form.h"
#include "app/upload/queue/upload_item.h"
#include "platform/toolbox/windows/window.h"

namespace ui {

// Controls of the editor (signature 'Truv').
inline constexpr std::int32_t kEditUploadImage = 1;
inline constexpr std::int32_t kEditUploadProtocolPopup = 2;  // item n = protocol tag n
inline constexpr std::int32_t kEditUploadFavouriteMenu = 3;  // item 1 = none
inline constexpr std::int32_t kEditUploadServerLabel = 4;
inline constexpr std::int32_t kEditUploadHostBox = 5;
inline constexpr std::int32_t kEditUploadUserLabel = 6;
inline constexpr std::int32_t kEditUploadUserBox = 7;
inline constexpr std::int32_t kEditUploadPasswordLabel = 8;
inline constexpr std::int32_t kEditUploadPasswordField = 9;
inline constexpr std::int32_t kEditUploadPathLabel = 10;
inline constexpr std::int32_t kEditUploadPathBox = 11;
inline constexpr std::int32_t kEditUploadOKButton = 12;  // Save
inline constexpr std::int32_t kEditUploadStartButton = 13;
inline constexpr std::int32_t kEditUploadCancelButton = 14;
inline constexpr std::int32_t kEditUploadFavouriteLabel = 15;
inline constexpr std::int32_t kEditUploadProtocolLabel = 16;

// The start button's command.
inline constexpr values::FourCharCode kEditUploadStartCommand = values::FourCC("UpSt");

class EditUploadController : public std::enable_shared_from_this<EditUploadController> {
 public:
  ~EditUploadController();

  toolbox::Window* window() const { return window_.get(); }
  const upload::UploadItemRef& editedItem() const { return editedItem_; }
  const std::vector<browser::ConnectFavourite>& favourites() const { return favourites_; }
  const std::optional<browser::ConnectFavourite>& selectedFavourite() const { return selectedFavourite_; }
  // The protocol picture's resource name shown.
  const std::string& imageName() const { return imageName_; }
  UploadEditorForm Form() const;

  // The messages of the window.
  void adjustForProtocolType(int tag);
  void protocolTypeChanged();
  void favouriteChanged();
  // False (the window stays open) when nothing could be saved.
  bool save();
  void start();
  void cancel();

 private:
  friend toolbox::Window* ShowEditUploadWindow(const upload::UploadItemRef& item);
  EditUploadController() = default;
  void MakeWindow();
  void AwakeFromNib();
  void Close();

  std::shared_ptr<toolbox::Window> window_;
  upload::UploadItemRef editedItem_;
  std::vector<browser::ConnectFavourite> favourites_;
  std::optional<browser::ConnectFavourite> selectedFavourite_;
  std::string imageName_;
  int previousProtocol_ = 0;
  bool closing_ = false;
};

// Opens the editor for the upload; nothing while it is uploading.
toolbox::Window* ShowEditUploadWindow(const upload::UploadItemRef& item);
// The controller of an open editor's window, else null.
std::shared_ptr<EditUploadController> EditUploadControllerFor(const toolbox::Window& window);
// My Uploads' 'Edit': an editor for each selected upload that is not running.
void EditSelectedUploads();

// Opens the connect dialog on the upload's destination.
void ShowUploadDestination(const upload::UploadItemRef& item);

}  // namespace ui
