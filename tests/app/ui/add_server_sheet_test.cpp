// The sheet that names a new server of My Servers, on its own: Add lights only for a name
// with more than blanks, a name is given back trimmed, and a name My Servers holds is
// refused with a note.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/browser/favourites/favourites.h"
#include "app/ui/forms/add_server_sheet.h"
#include "platform/toolbox/controls/control.h"
#include "tests/fakes/fake_ui_services.h"

namespace ui {
namespace {

using toolbox::kApplicationSignature;

class AddServerSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser::ClearFavourites();
    browser::AddFavourite("Taken", "elsewhere/", "u", "", browser::kHostFTP, "");
    parent_ = toolbox::Window::Create({.title = "Form", .content = {0, 0, 480, 200}});
    sheet_ = MakeAddServerSheet(*parent_);
    ShowAddServerSheet(*sheet_);
  }
  void TearDown() override {
    sheet_->Release();
    parent_->Release();
    browser::ClearFavourites();
  }
  toolbox::Control& Field() { return *sheet_->FindControl(kApplicationSignature, kAddServerSheetField); }
  bool AddLit() { return sheet_->FindControl(kApplicationSignature, kAddServerSheetOKButton)->IsEnabled(); }
  void Type(const std::string& text) {
    Field().SetText(text);
    AddServerSheetNameChanged(Field());
  }

  fakes::ScopedFakeUi ui_;
  std::shared_ptr<toolbox::Window> parent_;
  std::shared_ptr<toolbox::Window> sheet_;
};

TEST_F(AddServerSheetTest, AddLightsOnlyForANameWithMoreThanBlanks) {
  EXPECT_EQ(sheet_->Title(), "Add to My Servers");
  EXPECT_EQ(Field().Text(), "");
  EXPECT_FALSE(AddLit()) << "a new sheet";
  const struct {
    const char* typed;
    bool lit;
  } cases[] = {{"   ", false}, {"Files", true}, {"", false}, {" a ", true}};
  for (const auto& c : cases) {
    Type(c.typed);
    EXPECT_EQ(AddLit(), c.lit) << '"' << c.typed << '"';
  }
}

TEST_F(AddServerSheetTest, TheNameComesBackTrimmedUnlessItIsEmptyOrTaken) {
  const struct {
    const char* typed;
    std::optional<std::string> name;
    std::size_t alerts;  // the notes said so far
  } cases[] = {{"  ", std::nullopt, 0}, {"Taken", std::nullopt, 1}, {" Files ", "Files", 1}};
  for (const auto& c : cases) {
    Type(c.typed);
    EXPECT_EQ(AddServerSheetName(*sheet_), c.name) << '"' << c.typed << '"';
    ASSERT_EQ(ui_->alerts.size(), c.alerts) << '"' << c.typed << '"';
  }
  EXPECT_EQ(ui_->alerts[0].message, "There is already a favourite with that name.");
}

}  // namespace
}  // namespace ui
