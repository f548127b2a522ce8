/*
 * Converts stored authorisation records into Passwords-pane rows and back, and stores the rows
 * through `util::ReplaceAuthItems`.
 */
#include "app/prefs/models/password_items.h"

#include <string>

namespace prefs_window {
namespace {

std::string DefaultPort(int type) {
  // Any type other than FTP or HTTPS, an unknown one included, takes ":80".
  return type == util::kAuthItemTypeFTP ? ":21" : type == util::kAuthItemTypeHTTPS ? ":443" : ":80";
}

}  // namespace

std::vector<PasswordItem> passwordItemsArray(const std::vector<util::AuthItemRecord>& items) {
  std::vector<PasswordItem> rows;
  for (const util::AuthItemRecord& item : items) {
    PasswordItem row;
    row.server = item.domain;
    const std::string port = DefaultPort(item.type);
    // Only the default port is removed: with an FTP item, "host:21" becomes "host", while
    // "host:2121" is kept as it is.
    if (row.server.size() >= port.size() && row.server.ends_with(port))
      row.server.resize(row.server.size() - port.size());
    row.username = item.user;
    row.password = item.pass;
    row.path = item.path;
    row.neveruse = item.dontAsk;
    row.type = passwordTypeForType(item.type);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<util::AuthItemRecord> AuthItemsFromPasswordItems(const std::vector<PasswordItem>& rows) {
  std::vector<util::AuthItemRecord> items;
  for (const PasswordItem& row : rows) {
    // A row without a type is stored with type 0, and a row without a path is stored with "/".
    const int type = row.type ? row.type->type : 0;
    items.push_back(util::MakeAuthItem(type, row.server, row.username, row.password, row.path.value_or("/"),
                                       row.neveruse));
  }
  return items;
}

bool setupWithPasswordItemArray(const std::vector<PasswordItem>& rows) {
  return util::ReplaceAuthItems(AuthItemsFromPasswordItems(rows));
}

}  // namespace prefs_window
