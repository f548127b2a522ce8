/*
 * Checks the confirmation alerts against a scripted presenter that records every alert shown and
 * answers with the button indexes queued in alert_answers. An alert's kind and its file-choice
 * flag pick the texts, the style and the buttons, and the pressed index is turned into a queue
 * confirmation code. The named variant puts a server name into the removal texts, the text table
 * is read directly, and holding Option may answer without showing anything. The last test swaps a
 * fake workspace into its slot to see which address OpenHomePage opens.
 */
#include "app/ui/small_windows/confirmation_alerts.h"

#include <gtest/gtest.h>

#include "app/util/text/english_texts.h"
#include "platform/toolbox/services/modifiers.h"
#include "tests/fakes/fake_workspace.h"
#include "tests/fakes/scripted_presenter.h"

namespace ui {
namespace {

// One presenter for each test, so alerts and queued answers never carry over between tests.
class ConfirmationAlertTest : public ::testing::Test {
 protected:
  fakes::ScopedScriptedPresenter presenter;
};

// The kind is passed through as a bare int; file_choice is what adds the Keep Files and Move To
// Trash buttons.
struct AnswerCase {
  int kind;
  bool file_choice;
  int button;  // index pressed
  int answer;
};

// Button order comes from file_choice, not from the kind: with files, 0 keeps, 1 trashes, 2
// cancels; without, 0 is OK and 1 is Cancel. Kind 99, outside the table, still maps button 1 to
// MoveToTrash.
TEST_F(ConfirmationAlertTest, EachButtonAnswersItsCode) {
  const AnswerCase cases[] = {
      {7, false, 0, queue::kConfirmationOK},          {7, false, 1, queue::kConfirmationCancel},
      {8, true, 0, queue::kConfirmationKeepFiles},    {8, true, 1, queue::kConfirmationMoveToTrash},
      {8, true, 2, queue::kConfirmationCancel},       {3, false, 0, queue::kConfirmationOK},
      {13, true, 1, queue::kConfirmationMoveToTrash}, {6, true, 0, queue::kConfirmationKeepFiles},
      {6, true, 2, queue::kConfirmationCancel},       {15, false, 0, queue::kConfirmationOK},
      {99, true, 1, queue::kConfirmationMoveToTrash},
  };
  for (const AnswerCase& c : cases) {
    // One answer is queued right before each call, so each alert takes its own answer.
    presenter->alert_answers.push_back(c.button);
    EXPECT_EQ(RunConfirmationAlert(c.kind, c.file_choice), c.answer)
        << "kind " << c.kind << " file choice " << c.file_choice << " button " << c.button;
  }
  // Zero here means no alert in the loop went without a queued answer.
  EXPECT_EQ(presenter->unscripted, 0);
}

// No answers are queued here; only the recorded alerts are checked, in call order.
TEST_F(ConfirmationAlertTest, ButtonsTextsAndStylePerKind) {
  RunConfirmationAlert(8, true);
  RunConfirmationAlert(4, false);
  RunConfirmationAlert(6, true);
  RunConfirmationAlert(16, false);
  ASSERT_EQ(presenter->alerts.size(), 4u);

  const auto& with_files = presenter->alerts[0];
  ASSERT_EQ(with_files.buttons.size(), 3u);
  // The first flag of AlertButton is is_default, as read below; Keep Files is the default for a
  // file choice, and Cancel alone has the second flag set.
  EXPECT_EQ(with_files.buttons[0], (toolbox::AlertButton{"Keep Files", true, false}));
  EXPECT_EQ(with_files.buttons[1], (toolbox::AlertButton{"Move To Trash", false, false}));
  EXPECT_EQ(with_files.buttons[2], (toolbox::AlertButton{"Cancel", false, true}));
  EXPECT_EQ(with_files.style, toolbox::AlertStyle::kWarning);
  EXPECT_EQ(
      with_files.message,
      "You are about to clear all of the currently listed items. Do you want to move the associated files to "
      "the trash?");
  // Kind 8 has a message but no informative text.
  EXPECT_EQ(with_files.informative, "");

  const auto& ftp = presenter->alerts[1];
  ASSERT_EQ(ftp.buttons.size(), 2u);
  EXPECT_EQ(ftp.buttons[0], (toolbox::AlertButton{"OK", true, false}));
  EXPECT_EQ(ftp.message, "Do you really want to remove the selected item(s) from the FTP server?");
  EXPECT_EQ(ftp.informative, "This cannot be undone");

  const auto& whole_queue = presenter->alerts[2];
  // Kind 6 is critical and has no default button, so pressing Return cannot answer it.
  EXPECT_EQ(whole_queue.style, toolbox::AlertStyle::kCritical);
  for (const auto& b : whole_queue.buttons)
    EXPECT_FALSE(b.is_default) << b.text << ": Return must not answer";
  EXPECT_EQ(whole_queue.informative, "This cannot be undone");

  // Kind 16 is past the table: the message is empty, but there are still two buttons because
  // file_choice is false.
  EXPECT_EQ(presenter->alerts[3].message, "") << "a kind outside the table has no text";
  EXPECT_EQ(presenter->alerts[3].buttons.size(), 2u);
}

// Removing items from a server that is neither an FTP server nor the online disk (a WebDAV
// server) names it; without a name the kinds keep their own words.
TEST_F(ConfirmationAlertTest, RemovingFromANamedServerNamesIt) {
  // English texts are registered first. The informative text then ends with a period, unlike the
  // table text for kind 5 checked later.
  util::RegisterEnglishTexts();
  RunNamedConfirmationAlert(5, false, "dav.example.org:8080");
  RunNamedConfirmationAlert(4, false, "files.example.org");
  // An empty name makes kind 5 use its own wording; kind 8 below ignores the name it is given.
  RunNamedConfirmationAlert(5, false, "");
  RunNamedConfirmationAlert(8, true, "ignored.example.org");
  ASSERT_EQ(presenter->alerts.size(), 4u);
  EXPECT_EQ(presenter->alerts[0].message,
            "Do you really want to remove the selected item(s) from dav.example.org:8080?");
  EXPECT_EQ(presenter->alerts[0].informative, "This cannot be undone.");
  EXPECT_EQ(presenter->alerts[0].buttons.size(), 2u);
  EXPECT_EQ(presenter->alerts[1].message,
            "Do you really want to remove the selected item(s) from files.example.org?");
  EXPECT_EQ(presenter->alerts[2].message,
            "Do you really want to remove the selected item(s) from the online disk?");
  EXPECT_EQ(
      presenter->alerts[3].message,
      "You are about to clear all of the currently listed items. Do you want to move the associated files to "
      "the trash?");
}

// Kinds 0 to 15 are in the table; 0 and 2 share a message, and 16 or -1 give an empty message.
TEST_F(ConfirmationAlertTest, TheTableHoldsSixteenKinds) {
  EXPECT_EQ(ConfirmationTextsForKind(0).message, ConfirmationTextsForKind(2).message);
  // For kind 15 the table gives back these identifiers as its texts, not English sentences.
  EXPECT_EQ(ConfirmationTextsForKind(15).message, "kConfirmClearupQueueString");
  EXPECT_EQ(ConfirmationTextsForKind(15).informative, "kConfirmClearupQueueInfoString");
  EXPECT_EQ(ConfirmationTextsForKind(5).informative, "This cannot be undone");
  EXPECT_EQ(ConfirmationTextsForKind(16).message, "");
  EXPECT_EQ(ConfirmationTextsForKind(-1).message, "");
}

// With Option held, kinds 13 and 7 return their button-0 answer (KeepFiles with files, OK without)
// and show nothing. Kind 6 still shows its alert and takes the queued answer 1, MoveToTrash.
TEST_F(ConfirmationAlertTest, OptionAnswersAtOnceExceptWhenClearingTheQueue) {
  EXPECT_EQ(RunConfirmationAlert(13, true, toolbox::kModifierOption), queue::kConfirmationKeepFiles);
  EXPECT_EQ(RunConfirmationAlert(7, false, toolbox::kModifierOption), queue::kConfirmationOK);
  EXPECT_TRUE(presenter->alerts.empty()) << "nothing shown with Option held";

  presenter->alert_answers.push_back(1);
  EXPECT_EQ(RunConfirmationAlert(6, true, toolbox::kModifierOption), queue::kConfirmationMoveToTrash);
  EXPECT_EQ(presenter->alerts.size(), 1u) << "clearing the queue still asks";
}

TEST(HomePage, OpensTheHomePageAddress) {
  auto workspace = std::make_unique<fakes::FakeWorkspace>();
  // The raw pointer is taken before ownership moves into the slot, so the test can still read what
  // was opened.
  fakes::FakeWorkspace* fake = workspace.get();
  auto previous = desktop::WorkspaceSlot::Set(std::move(workspace));
  OpenHomePage();
  // The list is copied out before the previous workspace is put back, since `fake` may not point
  // to a live object after that; restoring before the asserts also means a failed ASSERT leaves no
  // fake installed.
  const std::vector<std::string> opened = fake->opened;
  desktop::WorkspaceSlot::Set(std::move(previous));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], kHomePageURL);
}

}  // namespace
}  // namespace ui
