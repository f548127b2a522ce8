// The undo layer knows no edit of its own: an action is undone by the closure it was
// registered with, and what that closure registers while it runs is the step that redoes it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/queue/undo/truvane_undo.h"
#include "app/queue/undo/undoable_action.h"

namespace queue {
namespace {

class UndoableActionTest : public ::testing::Test {
 public:
  void SetUp() override { TruvaneUndoRemoveAllActions(); }
  void TearDown() override { TruvaneUndoRemoveAllActions(); }

  // Sets the value undoably: the action keeps the old value, its inverse sets it back.
  void Set(int to) {
    const int from = *value;
    *value = to;
    RegisterUndoableAction(value, kUndoFolderRenamed, {{kUndoOldNameKey, std::to_string(from)}},
                           [this](const TruvaneUndoableAction& action) {
                             EXPECT_EQ(action.object(), value);
                             Set(std::stoi(action.infoString(kUndoOldNameKey).value_or("-1")));
                           });
  }

  std::shared_ptr<int> value = std::make_shared<int>(0);
};

TEST_F(UndoableActionTest, TheRegisteredInverseUndoesLastFirstAndItsRegistrationsRedo) {
  Set(1);
  Set(2);
  TruvaneUndo::Shared().EndGrouping();
  ASSERT_EQ(TruvaneUndo::Shared().UndoCount(), 1u);

  TruvaneUndoPerformUndo();
  EXPECT_EQ(*value, 0);
  EXPECT_FALSE(TruvaneUndoCanUndo());
  ASSERT_TRUE(TruvaneUndoCanRedo());

  TruvaneUndoPerformRedo();
  EXPECT_EQ(*value, 2);
  EXPECT_FALSE(TruvaneUndoCanRedo());
  TruvaneUndoPerformUndo();
  EXPECT_EQ(*value, 0);
}

TEST_F(UndoableActionTest, NothingIsRegisteredWithoutAnObjectOrWhileRegistrationIsOff) {
  bool ran = false;
  RegisterUndoableAction(nullptr, kUndoDownloadAdded, {},
                         [&ran](const TruvaneUndoableAction&) { ran = true; });
  TruvaneUndoDisableRegistration();
  Set(5);
  TruvaneUndoEnableRegistration();
  EXPECT_FALSE(TruvaneUndoCanUndo());
  TruvaneUndoPerformUndo();
  EXPECT_FALSE(ran);
  EXPECT_EQ(*value, 5);
}

TEST_F(UndoableActionTest, TheInfoReadersAnswerNothingForMissingOrOtherKinds) {
  const TruvaneUndoableAction action(
      value, kUndoFolderRemoved,
      {{kUndoOldNameKey, "name"}, {kUndoItemsDeletedKey, true}, {kUndoOldIndexKey, values::Number::Int64(7)}},
      nullptr);
  EXPECT_EQ(action.infoString(kUndoOldNameKey), "name");
  EXPECT_EQ(action.infoString(kUndoOldIndexKey), std::nullopt);
  EXPECT_TRUE(action.infoBool(kUndoItemsDeletedKey));
  EXPECT_FALSE(action.infoBool(kUndoOldNameKey));
  EXPECT_FALSE(action.infoBool(kUndoShouldTrashKey));
  EXPECT_EQ(action.infoInteger(kUndoOldIndexKey), 7);
  EXPECT_EQ(action.infoInteger(kUndoOldNameKey), std::nullopt);
  EXPECT_EQ(action.objectAs<int>(), value);
  action.undo();  // no inverse: nothing happens
}

}  // namespace
}  // namespace queue
