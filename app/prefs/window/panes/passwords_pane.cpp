#include "app/prefs/window/panes/passwords_pane.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/prefs/models/password_items.h"
#include "app/prefs/window/controls/pane_layout.h"
#include "app/prefs/window/controls/refusal.h"
#include "app/prefs/window/preferences_window.h"
#include "app/util/credentials/auth_items.h"
#include "app/util/credentials/keychain_worker.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/windows/window.h"
#include "platform/values/text/ascii.h"
#include "platform/values/text/localize.h"
#include "platform/values/text/text_encoding.h"

namespace prefs_window {
namespace {

constexpr const char kUnknownTypeMessage[] = "The kind must be http, ftp or https.";

// Stored text as the table shows it: a text that is not UTF-8 (an item migrated from an
// older store) is shown decoded, and kept as it is unless the user types another.
std::string Shown(const std::string& stored) {
  return values::DecodeUtf8OrLatin1(stored);
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool ByServer(const PasswordItem& a, const PasswordItem& b) {
  return values::AsciiLower(a.server) < values::AsciiLower(b.server);
}

class PasswordsPane : public PreferencesPane {
 public:
  explicit PasswordsPane(toolbox::Window& window) : window_(window) {
    AddColumn(kPasswordTypeColumn, "Kind", 64);
    AddColumn(kPasswordServerColumn, "Server", 186);
    AddColumn(kPasswordUserColumn, "User", 130);
    AddColumn(kPasswordColumn, "Password", 120);
    AddColumn(kPasswordPathColumn, "Path", 150);
    toolbox::ListCallbacks callbacks;
    callbacks.item_data = [this](toolbox::ListItemID item, toolbox::ListPropertyID property,
                                 toolbox::ListItemData& data,
                                 bool set) { return ItemData(item, property, data, set); };
    list_.SetCallbacks(std::move(callbacks));
    if (toolbox::Control* pane = window.FindControl(PaneControlID(kPasswordsListID))) list_.Embed(*pane);
    // A keychain that could not be read before may have been unlocked since.
    util::ReadAuthItemsAgainIfUnreadable();
    // Read before the copy: a list still being read from the keychain is not the stored one.
    const bool loadedBefore = util::AuthItemsLoaded();
    Fill(passwordItemsArray(util::CopyAuthItems()));
    shownStoredList_ = loadedBefore || (util::AuthItemsLoaded() && !util::MustNotWaitOnKeychain());
    shown_ = rows_;
    ShowStatus();
  }

  std::vector<int> Controls() const override {
    return {kPasswordsLabelID, kPasswordsListID, kAddPasswordID, kRemovePasswordID, kPasswordsStatusID};
  }

  // The read that was under way when the pane opened has ended.
  void StoredListRead() {
    if (!shownStoredList_ && util::AuthItemsLoaded()) {
      EndEditing();
      // Rows typed while the list was read join the stored ones; the stored rows are what
      // the pane now shows as stored, so that OK replaces the list as after any opening.
      std::vector<PasswordItem> typed;
      for (const PasswordItem& row : rows_)
        if (std::find(shown_.begin(), shown_.end(), row) == shown_.end()) typed.push_back(row);
      Fill(passwordItemsArray(util::CopyAuthItems()));
      shown_ = rows_;
      shownStoredList_ = true;
      if (!typed.empty()) {
        rows_.insert(rows_.end(), typed.begin(), typed.end());
        Sort();
        Reload();
      }
    }
    ShowStatus();
  }

  void Reset() override {
    Fill({});
    resetDefaults_ = true;
  }

  void Store() override {
    EndEditing();
    std::vector<PasswordItem> kept;
    for (const PasswordItem& row : rows_) {
      // A row never given a server names nothing a download could ask for.
      if (!Trimmed(row.server).empty()) kept.push_back(row);
    }
    // The keychain is touched only when a password changed: writing it may bring up the
    // keyring's own prompt.
    if (rows_ != shown_) {
      if (shownStoredList_) {
        setupWithPasswordItemArray(kept);
      } else {
        // The pane opened before the stored list was read: the rows added here join it,
        // and nothing the person never saw is replaced.
        std::vector<PasswordItem> added;
        for (const PasswordItem& row : kept)
          if (std::find(shown_.begin(), shown_.end(), row) == shown_.end()) added.push_back(row);
        for (const util::AuthItemRecord& item : AuthItemsFromPasswordItems(added))
          util::AddAuthItem(item.type, item.domain, item.path, item.user, item.pass, item.dontAsk);
      }
    }
    if (resetDefaults_) {
      const values::Dictionary defaults = util::trdefaults::defaultsForPasswordPane();
      auto flag = [&](const char* key) {
        const auto found = defaults.find(key);
        return found == defaults.end() || found->second.BoolOr(true);
      };
      util::ChangeSettings([&](util::Settings& s) {
        s.usePasswordData = flag("Use password data");
        s.savePasswordData = flag("Save password data");
      });
    }
  }

  bool HandleCommand(values::FourCharCode command) override {
    if (command == kAddPasswordCommand) {
      EndEditing();
      // A new row has no server yet, so it sorts first; its server cell opens for typing.
      rows_.insert(rows_.begin(), NewPasswordItem());
      Reload();
      list_.SetSelectedItems({1});
      list_.BeginEdit(1, kPasswordServerColumn);
      return true;
    }
    if (command == kRemovePasswordCommand) {
      EndEditing();
      std::vector<toolbox::ListItemID> selected = list_.SelectedItems();
      std::sort(selected.rbegin(), selected.rend());
      for (toolbox::ListItemID item : selected) {
        if (item >= 1 && item <= rows_.size())
          rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(item - 1));
      }
      Reload();
      return true;
    }
    return false;
  }

  toolbox::ListView& list() { return list_; }
  const std::vector<PasswordItem>& rows() const { return rows_; }

 private:
  void AddColumn(toolbox::ListPropertyID property, const char* title, double width) {
    list_.AddColumn({.property = property,
                     .flags = toolbox::kListColumnEditable | toolbox::kListColumnSelectable,
                     .title = values::Localized(title),
                     .min_width = 50,
                     .max_width = 600});
    list_.SetColumnWidth(property, width);
  }
  void EndEditing() {
    if (list_.IsEditing()) list_.EndEdit();
  }
  void Fill(std::vector<PasswordItem> rows) {
    rows_ = std::move(rows);
    Sort();
    Reload();
  }
  void Sort() { std::stable_sort(rows_.begin(), rows_.end(), ByServer); }
  void ShowStatus() {
    const char* text = !shownStoredList_             ? kReadingPasswordsText
                       : util::AuthItemsUnreadable() ? kUnreadablePasswordsText
                                                     : "";
    if (toolbox::Control* status = window_.FindControl(PaneControlID(kPasswordsStatusID)))
      status->SetText(*text ? values::Localized(text) : std::string());
  }
  void Reload() {
    EndEditing();
    list_.RemoveAllItems();
    std::vector<toolbox::ListItemID> ids;
    for (std::size_t i = 0; i < rows_.size(); ++i) ids.push_back(i + 1);
    list_.AddItems(0, ids);
  }

  static std::string Text(const PasswordItem& row, toolbox::ListPropertyID property) {
    if (property == kPasswordTypeColumn) return row.type ? row.type->title : std::string("http");
    if (property == kPasswordServerColumn) return Shown(row.server);
    if (property == kPasswordUserColumn) return Shown(row.username);
    if (property == kPasswordColumn) return row.password.empty() ? std::string() : std::string(kPasswordMask);
    return Shown(row.path.value_or(std::string()));
  }

  toolbox::Status ItemData(toolbox::ListItemID item, toolbox::ListPropertyID property,
                           toolbox::ListItemData& data, bool set) {
    if (item == 0 || item > rows_.size()) return toolbox::kListItemNotFound;
    PasswordItem& row = rows_[item - 1];
    if (property == toolbox::kListPropertyEditable) {
      data.SetBoolean(true);
      return toolbox::kListNoErr;
    }
    if (property != kPasswordTypeColumn && property != kPasswordServerColumn &&
        property != kPasswordUserColumn && property != kPasswordColumn && property != kPasswordPathColumn) {
      return toolbox::kListPropertyNotSupported;
    }
    if (!set) {
      data.SetText(Text(row, property));
      return toolbox::kListNoErr;
    }
    if (!data.text()) return toolbox::kListPropertyNotSupported;
    const std::string& typed = *data.text();
    // Left as shown: the stored bytes stay, so an unreadable password or name is not
    // replaced by the text it was shown as.
    if (typed == Text(row, property)) return toolbox::kListNoErr;
    if (property == kPasswordTypeColumn) {
      const std::string wanted = values::AsciiLower(Trimmed(typed));
      const PasswordType* found = nullptr;
      for (const PasswordType& t : allPasswordTypes()) {
        if (t.title == wanted) found = &t;
      }
      if (found == nullptr) {
        ShowRefusal(window_, values::Localized(kUnknownTypeMessage));
        return toolbox::kListNoErr;
      }
      row.type = found;
    } else if (property == kPasswordServerColumn) {
      row.server = Trimmed(typed);
      Sort();
      list_.UpdateItems({});
      return toolbox::kListNoErr;
    } else if (property == kPasswordUserColumn) {
      row.username = typed;
    } else if (property == kPasswordColumn) {
      row.password = typed;
    } else {
      row.path = ValidatePath(Trimmed(typed));
    }
    list_.UpdateItems({item});
    return toolbox::kListNoErr;
  }

  toolbox::Window& window_;
  toolbox::ListView list_;
  std::vector<PasswordItem> rows_;
  // The rows as the pane showed them first, and whether they were the stored list.
  std::vector<PasswordItem> shown_;
  bool shownStoredList_ = true;
  bool resetDefaults_ = false;
};

}  // namespace

std::unique_ptr<PreferencesPane> MakePasswordsPane(toolbox::Window& w, double top) {
  AddLabel(w, kPasswordsLabelID, 24, top, 672, "Passwords given to servers that ask for one:");
  w.AddControl({.kind = toolbox::ControlKind::kUserPane,
                .id = PaneControlID(kPasswordsListID),
                .bounds = {24, top + 28, 672, 290}});
  AddButton(w, kAddPasswordID, 24, top + 324, 80, "+", kAddPasswordCommand);
  AddButton(w, kRemovePasswordID, 110, top + 324, 80, "-", kRemovePasswordCommand);
  // Two lines: what the list waits on, or why it could not be read, takes a sentence.
  w.AddControl({.kind = toolbox::ControlKind::kStaticText,
                .id = PaneControlID(kPasswordsStatusID),
                .bounds = {200, top + 326, 496, 40}});
  return std::make_unique<PasswordsPane>(w);
}

toolbox::ListView* GetPasswordsPaneList() {
  auto* pane = dynamic_cast<PasswordsPane*>(GetPreferencesPane(kPasswordsPane));
  return pane ? &pane->list() : nullptr;
}

std::vector<PasswordItem> PasswordsPaneRows() {
  auto* pane = dynamic_cast<PasswordsPane*>(GetPreferencesPane(kPasswordsPane));
  return pane ? pane->rows() : std::vector<PasswordItem>{};
}

void StoredPasswordsRead() {
  if (auto* pane = dynamic_cast<PasswordsPane*>(GetPreferencesPane(kPasswordsPane))) pane->StoredListRead();
}

}  // namespace prefs_window
