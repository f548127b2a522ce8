/*
 * Holds the question texts of every confirmation kind and runs the warning alert that asks them.
 * RunNamedConfirmationAlert is the single path. It may answer at once when Option is held;
 * otherwise it builds the buttons, picks the message (a server-named one for kinds 4 and 5), runs
 * the alert through the presenter and maps the pressed button to a queue confirmation code.
 * RunConfirmationAlert and the AlertConfirmations adapter from MakeAlertConfirmations both forward
 * to it.
 */
#include "app/ui/small_windows/confirmation_alerts.h"

#include <array>

#include "platform/desktop/workspace.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/services/modifiers.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

// Shared by the first three kinds, which ask the same question.
constexpr const char* kDeleteSelectedEntries =
    "You are about to delete the selected entries from Truvane. Do you want to move the related files to the "
    "Trash as well?";
constexpr const char* kCannotBeUndone = "This cannot be undone";

// Index = kind.
constexpr std::array<std::pair<const char*, const char*>, 16> kTexts = {{
    {kDeleteSelectedEntries, ""},
    {kDeleteSelectedEntries, ""},
    {kDeleteSelectedEntries, ""},
    {"Do you really want to remove the currently selected servers?", ""},
    {"Do you really want to remove the selected item(s) from the FTP server?", kCannotBeUndone},
    {"Do you really want to remove the selected item(s) from the iDisk?", kCannotBeUndone},
    {"You are about to delete all downloads. Do you want to move the associated files to the trash?",
     kCannotBeUndone},
    {"Do you want to really want to clear all of the currently listed items?", ""},
    {"You are about to clear all of the currently listed items. Do you want to move the associated files to "
     "the "
     "trash?",
     ""},
    {"You are about to delete the selected folder(s). Do you want to move the associated files to the trash?",
     ""},
    {"You are about to delete all completed uploads. Do you want to move the associated files to the trash?",
     ""},
    {"You are about to delete all cancelled uploads. Do you want to move the associated files to the trash?",
     ""},
    {"You are about to delete all cancelled downloads. Do you want to move the associated files to the "
     "trash?",
     ""},
    {"You are about to delete all completed downloads. Do you want to move the associated files to the "
     "trash?",
     ""},
    {"You are about to delete all items from the selected folder(s). Do you want to move the associated "
     "files to "
     "the trash?",
     ""},
    {"kConfirmClearupQueueString", "kConfirmClearupQueueInfoString"},
}};

// Kinds 4 and 5 (removing from an FTP server, from the online disk) when the server is
// named: a WebDAV server is neither.
constexpr const char* kRemoveFromNamedServer = "Do you really want to remove the selected item(s) from %@?";
constexpr int kRemoveFromFTPServerKind = 4;
constexpr int kRemoveFromOnlineDiskKind = 5;

}  // namespace

ConfirmationTexts ConfirmationTextsForKind(int kind) {
  // Checked against the table size, so a negative or too-large kind yields empty texts instead of
  // reading past the array.
  if (kind < 0 || kind >= static_cast<int>(kTexts.size())) return {};
  return {kTexts[kind].first, kTexts[kind].second};
}

namespace {

// Adapts the queue's confirmation interface to the free functions. The modifiers argument keeps
// its default, so the keys held at the moment of the call decide the Option shortcut.
class AlertConfirmations : public queue::ConfirmationService {
 public:
  int RunConfirmationAlert(int kind, bool fileChoice) override {
    return ui::RunConfirmationAlert(kind, fileChoice);
  }
  int RunNamedConfirmationAlert(int kind, bool fileChoice, const std::string& name) override {
    return ui::RunNamedConfirmationAlert(kind, fileChoice, name);
  }
};

}  // namespace

std::unique_ptr<queue::ConfirmationService> MakeAlertConfirmations() {
  return std::make_unique<AlertConfirmations>();
}

int RunConfirmationAlert(int kind, bool fileChoice, unsigned modifiers) {
  return RunNamedConfirmationAlert(kind, fileChoice, {}, modifiers);
}

int RunNamedConfirmationAlert(int kind, bool fileChoice, const std::string& name, unsigned modifiers) {
  // Option skips the alert for every kind except clearing the queue. The returned code is the one
  // the first button would give.
  if (kind != kConfirmClearQueueKind && (modifiers & toolbox::kModifierOption) != 0)
    return fileChoice ? queue::kConfirmationKeepFiles : queue::kConfirmationOK;

  toolbox::AlertRequest alert;
  // The critical kind gets no default button, so Return cannot confirm it.
  const bool critical = kind == kConfirmClearQueueKind;
  alert.style = critical ? toolbox::AlertStyle::kCritical : toolbox::AlertStyle::kWarning;
  if (fileChoice) {
    alert.buttons.push_back({values::Localized("Keep Files"), !critical, false});
    alert.buttons.push_back({values::Localized("Move To Trash"), false, false});
  } else {
    alert.buttons.push_back({values::Localized("OK"), !critical, false});
  }
  // Cancel is always last and is the Escape button, so its index is 2 with a file choice and 1
  // without.
  alert.buttons.push_back({values::Localized("Cancel"), false, true});

  const ConfirmationTexts texts = ConfirmationTextsForKind(kind);
  // A name replaces the message only for the two server-removal kinds. For other kinds, or an
  // empty name, the table's text is used.
  const bool named = !name.empty() && (kind == kRemoveFromFTPServerKind || kind == kRemoveFromOnlineDiskKind);
  if (named) {
    alert.message = values::Format(values::Localized(kRemoveFromNamedServer), {name});
  } else if (!texts.message.empty()) {
    alert.message = values::Localized(texts.message);
  }
  if (!texts.informative.empty()) alert.informative = values::Localized(texts.informative);

  // The presenter returns the index of the pressed button. Without a file choice, index 1 is
  // Cancel, so it maps to cancelled. With a file choice, index 1 is Move To Trash and index 2
  // falls to the default case.
  switch (toolbox::GetPresenter().RunAlert(alert)) {
    case 0:
      return fileChoice ? queue::kConfirmationKeepFiles : queue::kConfirmationOK;
    case 1:
      return fileChoice ? queue::kConfirmationMoveToTrash : queue::kConfirmationCancel;
    default:
      return queue::kConfirmationCancel;
  }
}

void OpenHomePage() {
  // Hands the home-page address to the desktop workspace, which opens it outside the program.
  desktop::WorkspaceSlot::Get().OpenURL(kHomePageURL);
}

}  // namespace ui
