/*
 * Keeps the shared undo manager's stacks. Actions registered in the normal state join the open
 * group, which EndGrouping, run by the run-loop observer, moves onto the undo stack. Undo and Redo
 * pop a group, run its inverses last first, and gather what those inverses register in pending_;
 * that becomes the group pushed on the other stack. Removals first move actions out of the members
 * into locals, so they are let go only once the stacks are consistent again. The free functions at
 * the end forward to Shared() for the rest of the program.
 */
#include "app/queue/undo/truvane_undo.h"

#include <algorithm>

#include "app/queue/services/queue_change_notices.h"
#include "app/queue/undo/undoable_action.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/values/text/localize.h"

namespace queue {

// A function-local static: built on the first call, and one instance for the whole program.
TruvaneUndo& TruvaneUndo::Shared() {
  static TruvaneUndo manager;
  return manager;
}

void TruvaneUndo::addUndoableAction(UndoableActionRef action) {
  if (!action || !IsRegistrationEnabled()) return;
  // While an undo or redo runs, Perform has set up pending_, so what the inverses register becomes
  // the opposite step, and the redo stack is kept.
  if (state_ != State::kNormal) {
    pending_->actions.push_back(std::move(action));
    return;
  }
  // Something new was done: what was undone before can no longer be redone. The groups
  // are let go only after the stack is consistent again, because letting go of an action
  // may end its object, which may ask this manager to forget actions.
  std::vector<Group> dropped;
  dropped.swap(redo_);
  if (!open_) open_.emplace();
  open_->actions.push_back(std::move(action));
}

void TruvaneUndo::EndGrouping() {
  // It does nothing during an undo or redo, so a loop pass cannot split an inverse group. An empty
  // open group is dropped rather than pushed.
  if (!open_ || state_ != State::kNormal) return;
  Group group = std::move(*open_);
  open_.reset();
  if (!group.actions.empty()) undo_.push_back(std::move(group));
}

void TruvaneUndo::Perform(std::vector<Group>& from, std::vector<Group>& to, State state) {
  // The open group is closed first, so Undo takes the latest edits, still open, as one step.
  EndGrouping();
  // The state check stops an inverse that calls Undo or Redo from nesting a second Perform.
  if (from.empty() || state_ != State::kNormal) return;
  Group group = std::move(from.back());
  from.pop_back();
  state_ = state;
  pending_.emplace();
  // The inverse keeps the step's name, so "Undo Remove 3 Downloads" turns into "Redo Remove 3
  // Downloads".
  pending_->name = group.name;
  for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it) (*it)->undo();
  Group inverse = std::move(*pending_);
  pending_.reset();
  state_ = State::kNormal;
  // When the inverses registered nothing, the step leaves both stacks.
  if (!inverse.actions.empty()) to.push_back(std::move(inverse));
}

void TruvaneUndo::Undo() {
  Perform(undo_, redo_, State::kUndoing);
}

void TruvaneUndo::Redo() {
  // A redo's inverse is an ordinary undo step; it must not forget the other redo steps.
  Perform(redo_, undo_, State::kRedoing);
}

std::string TruvaneUndo::Title(const char* verb, const std::vector<Group>& stack) {
  std::string title = values::Localized(verb);
  if (!stack.empty() && !stack.back().name.empty()) title += " " + stack.back().name;
  return title;
}

std::string TruvaneUndo::UndoMenuItemTitle() const {
  // Undo would take an open group with actions first, because Perform closes it before popping, so
  // its name comes first here.
  if (open_ && !open_->actions.empty()) {
    std::string title = values::Localized("Undo");
    if (!open_->name.empty()) title += " " + open_->name;
    return title;
  }
  return Title("Undo", undo_);
}

std::string TruvaneUndo::RedoMenuItemTitle() const {
  return Title("Redo", redo_);
}

void TruvaneUndo::SetActionName(const std::string& name) {
  // While undoing or redoing, the inverse being gathered is named; otherwise the open group;
  // otherwise the last closed step.
  if (pending_) {
    pending_->name = name;
  } else if (open_) {
    open_->name = name;
  } else if (!undo_.empty()) {
    undo_.back().name = name;
  }
}

void TruvaneUndo::RemoveAllActions() {
  std::vector<Group> undo, redo;
  std::optional<Group> open;
  undo.swap(undo_);
  redo.swap(redo_);
  open.swap(open_);
  // pending_ is emptied but not reset, because Perform still moves out of it after the inverses
  // return.
  if (pending_) pending_->actions.clear();
}

void TruvaneUndo::RemoveActionsForTarget(const void* target) {
  std::vector<UndoableActionRef> dropped;
  auto sift = [&](Group& group) {
    auto keep =
        std::stable_partition(group.actions.begin(), group.actions.end(),
                              [&](const UndoableActionRef& a) { return a->object().get() != target; });
    std::move(keep, group.actions.end(), std::back_inserter(dropped));
    group.actions.erase(keep, group.actions.end());
  };
  for (auto* stack : {&undo_, &redo_}) {
    for (Group& group : *stack) sift(group);
    // Emptied closed steps are removed; the open and pending groups stay even when empty, because
    // EndGrouping and Perform drop empty ones.
    std::erase_if(*stack, [](const Group& g) { return g.actions.empty(); });
  }
  if (open_) sift(*open_);
  if (pending_) sift(*pending_);
}

void TruvaneUndoAddAction(UndoableActionRef action) {
  TruvaneUndo::Shared().addUndoableAction(std::move(action));
}
bool TruvaneUndoCanUndo() {
  return TruvaneUndo::Shared().CanUndo();
}
bool TruvaneUndoCanRedo() {
  return TruvaneUndo::Shared().CanRedo();
}
void TruvaneUndoPerformUndo() {
  TruvaneUndo::Shared().Undo();
  QueueChangeNoticesSlot::Get().TotalsChanged();
}
void TruvaneUndoPerformRedo() {
  TruvaneUndo::Shared().Redo();
  QueueChangeNoticesSlot::Get().TotalsChanged();
}

namespace {
std::string WithoutAmpersands(std::string title) {
  std::erase(title, '&');
  return title;
}
}  // namespace

std::string TruvaneUndoCopyUndoTitle() {
  return WithoutAmpersands(TruvaneUndo::Shared().UndoMenuItemTitle());
}
std::string TruvaneUndoCopyRedoTitle() {
  return WithoutAmpersands(TruvaneUndo::Shared().RedoMenuItemTitle());
}
void TruvaneUndoSetActionName(const std::string& name) {
  // The key is localized here, so the menu titles show the translated name.
  TruvaneUndo::Shared().SetActionName(values::Localized(name));
}
void TruvaneUndoDisableRegistration() {
  TruvaneUndo::Shared().DisableRegistration();
}
void TruvaneUndoEnableRegistration() {
  TruvaneUndo::Shared().EnableRegistration();
}
void TruvaneUndoRemoveAllActions() {
  TruvaneUndo::Shared().RemoveAllActions();
}
void TruvaneUndoRemoveActionsForTarget(const void* target) {
  TruvaneUndo::Shared().RemoveActionsForTarget(target);
}

std::shared_ptr<runtime::Observer> InstallUndoGroupingObserver(runtime::RunLoop& loop) {
  // The group is closed before timers fire and before the loop sleeps, so the edits of one pass
  // end in one step.
  return loop.AddObserver(runtime::kActivityBeforeTimers | runtime::kActivityBeforeWaiting,
                          [](runtime::RunLoopActivity) { TruvaneUndo::Shared().EndGrouping(); });
}

}  // namespace queue
