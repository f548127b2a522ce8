#pragma once
// The stored authorisations as the Passwords pane shows them, and back.
//
// A stored item names its server with the port ("host:21"); the pane shows the port only
// when it is not the default of the item's kind (":21" FTP, ":443" HTTPS, ":80" the
// others), and an item made from a row without a port gets that default again.

#include <vector>

#include "app/prefs/models/preference_models.h"
#include "app/util/credentials/auth_items.h"

namespace prefs_window {

// One row per stored item, in the list's order.
std::vector<PasswordItem> passwordItemsArray(const std::vector<util::AuthItemRecord>& items);
// The items the rows stand for, in the rows' order.
std::vector<util::AuthItemRecord> AuthItemsFromPasswordItems(const std::vector<PasswordItem>& rows);
// Replaces the stored authorisations by the rows and saves them to the keychain; false
// when the keychain was not written.
bool setupWithPasswordItemArray(const std::vector<PasswordItem>& rows);

}  // namespace prefs_window
