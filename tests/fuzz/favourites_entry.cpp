// Stored favourites as the preferences file gives them: any property list, its entries
// loaded into the favourites and written back. Nothing may crash, and an entry written
// back loads as the same favourite.

#include "app/browser/favourites/favourites.h"
#include "app/util/credentials/stored_password_cipher.h"
#include "platform/values/plist/plist.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

// Each writing enciphers a password under a fresh IV, so two writings of one favourite
// differ in their bytes: they are the same favourite when their passwords read the same.
values::Dictionary WithPasswordsRead(values::Dictionary entries) {
  for (auto& [name, entry] : entries) {
    values::Dictionary* fields = entry.AsDictionary();
    if (!fields) continue;
    auto edata = fields->find("edata");
    if (edata == fields->end() || !edata->second.AsData()) continue;
    if (auto plain = util::DecryptStoredPassword(edata->second.AsData()->bytes))
      edata->second = values::Value(values::Data{std::move(*plain)});
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = values::ReadPropertyList(values::Bytes(data, data + size));
  if (!value.ok() || !value->AsDictionary()) return 0;
  browser::ClearFavourites();
  for (const auto& [name, entry] : *value->AsDictionary()) browser::AddFavouriteFromPreference(name, entry);
  const values::Dictionary stored = browser::CopyFavouritesPreferenceDictionary();
  browser::ClearFavourites();
  for (const auto& [name, entry] : stored) browser::AddFavouriteFromPreference(name, entry);
  TRUVANE_FUZZ_CHECK(WithPasswordsRead(browser::CopyFavouritesPreferenceDictionary()) ==
                     WithPasswordsRead(stored));
  browser::ClearFavourites();
  return 0;
}
