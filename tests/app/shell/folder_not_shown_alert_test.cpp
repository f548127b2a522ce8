// A folder nothing could show is told to the person in an alert: what could not be shown,
// and why, in the words the log has.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "app/shell/running/user_messages.h"
#include "app/ui/views/toolbox_ui_services.h"
#include "tests/fakes/scripted_presenter.h"

namespace shell {
namespace {

TEST(FolderNotShownAlert, TheAlertNamesTheFolderAndGivesTheReason) {
  auto previous = util::StandardAlertSlot::Set(std::make_unique<ui::ToolboxAlerts>());
  fakes::ScopedScriptedPresenter presenter;
  TellNotShownInFileManager("/home/someone/Downloads",
                            "no file manager answers on the session bus (no owner) and the program set "
                            "to open folders (firefox.desktop) is a web browser");
  ASSERT_EQ(presenter->alerts.size(), 1u);
  EXPECT_EQ(presenter->alerts[0].message, "\u201cDownloads\u201d could not be shown in a file manager.");
  EXPECT_EQ(presenter->alerts[0].informative,
            "No file manager answers on the session bus (no owner) and the program set to open folders "
            "(firefox.desktop) is a web browser.");
  EXPECT_EQ(presenter->alerts[0].style, toolbox::AlertStyle::kWarning);
  util::StandardAlertSlot::Set(std::move(previous));
}

}  // namespace
}  // namespace shell
