#pragma once
// The upload editor's form without its window: what an upload puts in the boxes, what a
// chosen saved server puts there, and what saving writes back to the upload.
//
// Protocol tags: 1 copy of the program, 2 FTP, 3 FTPS, 4 online disk, 5 its public folder,
// 6 WebDAV, 7 secure WebDAV, 8 the file-hosting service. A copy reached by address is typed
// and shown with its sharing port, as in the connect dialog and the send-files window
// (send_destinations.h); the upload keeps the file-transfer port, the next one.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "app/browser/favourites/connect_form.h"
#include "app/browser/favourites/favourite_editing.h"

namespace ui {

struct UploadEditorForm {
  int tag = 0;  // 0: the upload's type has no tag; the window stays as it was made
  std::string host{};
  std::string user{};
  std::string password{};
  std::string path{};
  bool operator==(const UploadEditorForm&) const = default;
};

// The destination as the upload holds it.
struct UploadDestinationFields {
  std::string host{};
  std::string user{};
  std::string password{};
  std::string uploadPath{};
  std::int32_t hostType = 0;
  bool operator==(const UploadDestinationFields&) const = default;
};

// How the window shows a tag: as every server form (browser::AdjustForProtocolTag), and for
// the file-hosting service with neither server nor path to type.
std::optional<browser::ProtocolLayout> UploadEditorLayoutFor(int tag);

// The boxes for an upload of this destination.
UploadEditorForm UploadEditorFormFor(const UploadDestinationFields& upload);

// The boxes for a chosen saved server (the password always, the user except for the online
// disk); `current` gives what the favourite does not set.
UploadEditorForm UploadEditorFormForFavourite(const browser::ConnectFavourite& favourite,
                                              const UploadEditorForm& current);

// What saving writes to an upload of type `previousType`; nothing when the server box is
// empty (or a copy's address is not usable). `onlineDiskService` and `fileHostService` are
// the services' addresses.
std::optional<UploadDestinationFields> SaveUploadEditorForm(const UploadEditorForm& form,
                                                            std::int32_t previousType,
                                                            const std::string& onlineDiskService,
                                                            const std::string& fileHostService);

}  // namespace ui
