#pragma once
// An editable list of server names in a preferences pane, with an optional column of a
// number per server: the browser's sites that keep their downloads, the servers never
// downloaded from, the servers with a limit of their own.
//
// The list edits copies of its rows, sorted by name. "+" puts a row without a name first
// and opens its name for typing; "-" removes the selected rows. A typed name is trimmed and
// refused with the list's message when the same list already holds it in any letter case
// (each list is independent of the others), the row keeping its old name. The number
// takes digits only; anything else leaves it as it was. Rows left without a name are for
// the pane to drop when it stores the list.

#include <string>
#include <vector>

#include "app/prefs/models/preference_models.h"
#include "platform/toolbox/lists/list_view.h"

namespace toolbox {
class Window;
}

namespace prefs_window {

struct DomainListColumns {
  toolbox::ListPropertyID name = 0;
  const char* nameTitle = "";  // English, shown localised
  double nameWidth = 0;
  // The number column ("limit" in the rows); none when `number` is 0.
  toolbox::ListPropertyID number = 0;
  const char* numberTitle = "";
  double numberWidth = 0;
};

class DomainList {
 public:
  // Shown in the user pane ('Truv', `paneID`) of `window`.
  DomainList(toolbox::Window& window, int paneID, DomainListColumns columns);
  DomainList(const DomainList&) = delete;
  DomainList& operator=(const DomainList&) = delete;

  void Fill(std::vector<DomainRow> rows);
  // The rows as the list holds them, in their order (a name being typed not yet in).
  const std::vector<DomainRow>& rows() const { return rows_; }
  // Takes in a name being typed, then answers the names of the rows that have one, in
  // their order: what the pane stores.
  std::vector<std::string> NamesToStore();
  toolbox::ListView& list() { return list_; }

  void Add();
  void RemoveSelected();
  void EndEditing();

 private:
  void Sort();
  void Reload();
  toolbox::Status ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                           toolbox::ListItemData& data, bool set);

  toolbox::Window& window_;
  DomainListColumns columns_;
  std::vector<DomainRow> rows_;
  toolbox::ListView list_;
};

}  // namespace prefs_window
