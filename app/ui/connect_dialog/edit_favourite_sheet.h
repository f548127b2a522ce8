#pragma once
// A favourite's edit window: its name, protocol, server, login, remote path and local
// folder, written back into the favourite with OK (an open connection follows a new name).
// The form's rules are browser/favourites/favourite_editing.h; this is the window.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "app/browser/favourites/favourite_editing.h"
#include "platform/toolbox/windows/window.h"

namespace ui {

// Controls (signature 'Truv').
inline constexpr std::int32_t kEditFavouriteNameBox = 1;
inline constexpr std::int32_t kEditFavouriteProtocolPopup = 2;  // item n = protocol tag n
inline constexpr std::int32_t kEditFavouriteHostBox = 3;
inline constexpr std::int32_t kEditFavouriteUserBox = 4;
inline constexpr std::int32_t kEditFavouritePasswordField = 5;
inline constexpr std::int32_t kEditFavouritePathBox = 6;
inline constexpr std::int32_t kEditFavouriteLocalPathBox = 7;
inline constexpr std::int32_t kEditFavouriteChooseButton = 8;
inline constexpr std::int32_t kEditFavouriteCancelButton = 9;
inline constexpr std::int32_t kEditFavouriteOKButton = 10;
inline constexpr std::int32_t kEditFavouriteServerLabel = 11;
inline constexpr std::int32_t kEditFavouriteUserLabel = 12;
inline constexpr std::int32_t kEditFavouritePathLabel = 13;

class EditFavouriteController : public std::enable_shared_from_this<EditFavouriteController> {
 public:
  toolbox::Window* window() const { return window_.get(); }
  const browser::FavouriteRef& favourite() const { return favourite_; }
  // The protocol image's resource name for the tag shown.
  const std::string& imageName() const { return imageName_; }
  // The boxes as they stand.
  browser::FavouriteEditForm Form() const;

  // The messages of the window, as its controls send them.
  void ok();
  void cancel();
  void protocolTypeChanged();
  void adjustForProtocolType(int tag);
  void chooseLocalPath();

 private:
  friend toolbox::Window* ShowEditFavouriteSheet(const browser::FavouriteRef& favourite);
  EditFavouriteController() = default;
  void MakeWindow();
  void AwakeFromNib();

  std::shared_ptr<toolbox::Window> window_;
  browser::FavouriteRef favourite_;
  std::string imageName_;
};

// Opens the favourite's edit window (one per favourite: an open one comes to the front);
// the window, or nullptr for no favourite.
toolbox::Window* ShowEditFavouriteSheet(const browser::FavouriteRef& favourite);

// The controller of an open edit window, else null.
std::shared_ptr<EditFavouriteController> EditFavouriteControllerFor(const toolbox::Window& window);

// The favourite a source-list host row's connection was opened from, while it still exists.
browser::FavouriteRef FavouriteOfHostRow(std::uint32_t viewID);

}  // namespace ui
