/*
 * Builds the file manager's upload command. UploadCommandTitle decides from a selection whether
 * the command applies and what it is called, and Command_AddToAEDescList adds it to the menu's
 * command list as a record of title and id. CreateUploadAppleEvent wraps a chosen selection as the
 * event's direct object.
 */
#include "plugins/finder_menu/menu_command.h"

#include "platform/appleevents/coercion.h"
#include "platform/files/refs/catalog_info.h"
#include "platform/values/text/localize.h"

namespace findermenu {
namespace {

using appleevents::Descriptor;

// Only the first occurrence of the marker is replaced; a format without it comes back unchanged.
std::string Fill(std::string format, std::string_view marker, const std::string& value) {
  const std::size_t at = format.find(marker);
  if (at != std::string::npos) format.replace(at, marker.size(), value);
  return format;
}

// A localised text when one is registered, else our English default.
std::string Text(const char* key, const char* english) {
  const std::string localized = values::Localized(key);
  // A lookup that returns the key itself is taken as no translation.
  return localized == key ? english : localized;
}

}  // namespace

std::string UploadTitleForName(const std::string& name) {
  return Fill(Text("kUploadNamedToRapidShare", "Upload \xE2\x80\x9C%@\xE2\x80\x9D to the File Host"), "%@",
              name);
}

std::string UploadTitleForCount(std::size_t count) {
  // A count of 3 gives "Upload 3 Items to the File Host" in English.
  return Fill(Text("kUploadMultipleToRapidShare", "Upload %d Items to the File Host"), "%d",
              std::to_string(count));
}

std::optional<std::string> UploadCommandTitle(const AEDesc& context) {
  if (!context.IsList()) return std::nullopt;
  const std::size_t count = context.Count();
  bool eligible = false;
  std::string firstPath;
  // Scanning stops at the first item that coerces to a file reference and is a file or folder;
  // items that do not coerce are skipped.
  for (std::size_t i = 0; i < count && !eligible; ++i) {
    Descriptor ref;
    if (appleevents::Coerce(context.Items()[i], appleevents::types::kFSRef, ref) != appleevents::kNoErr)
      continue;
    const std::string path = ref.data();
    // Only item 0 sets firstPath, which the single-item title below uses; an empty name there
    // gives no command.
    if (i == 0) firstPath = path;
    auto info = files::GetCatalogInfo(files::FileRef(path));
    eligible = info.ok() && (info.value().IsFile() || info.value().IsFolder());
  }
  if (!eligible) return std::nullopt;
  if (count == 1) {
    const std::string name = files::FileRef(firstPath).Name();
    if (name.empty()) return std::nullopt;
    return UploadTitleForName(name);
  }
  // The count includes every item, eligible or not.
  return UploadTitleForCount(count);
}

OSStatus Command_AddToAEDescList(const std::string& title, std::int32_t commandID, AEDescList& commands) {
  if (!commands.IsList()) return appleevents::kNotAEDesc;
  Descriptor record = Descriptor::Record();
  record.Put(kCommandNameKey, Descriptor::FromData(kCFStringType, title));
  record.Put(kCommandIDKey, Descriptor::SInt32(commandID));
  commands.Append(std::move(record));
  return noErr;
}

appleevents::AppleEvent CreateUploadAppleEvent(const AEDesc& selection) {
  appleevents::AppleEvent event(values::FourCC("TrES"), values::FourCC("STRa"));
  event.PutParam(appleevents::keys::kDirectObject, selection);
  return event;
}

}  // namespace findermenu
