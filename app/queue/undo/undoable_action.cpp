/*
 * Reads the details an undo action was registered with and runs its inverse;
 * RegisterUndoableAction builds an action and hands it to the shared manager.
 */
#include "app/queue/undo/undoable_action.h"

namespace queue {

const values::Value* TruvaneUndoableAction::info(const char* key) const {
  auto it = info_.find(key);
  return it == info_.end() ? nullptr : &it->second;
}

std::optional<std::string> TruvaneUndoableAction::infoString(const char* key) const {
  const values::Value* v = info(key);
  // A missing key and a value of another type both give nullopt.
  if (v == nullptr || !v->IsString()) return std::nullopt;
  return *v->AsString();
}

bool TruvaneUndoableAction::infoBool(const char* key) const {
  const values::Value* v = info(key);
  // False when the key is missing or its value is not a boolean.
  return v != nullptr && v->AsBool() != nullptr && *v->AsBool();
}

std::optional<std::int64_t> TruvaneUndoableAction::infoInteger(const char* key) const {
  const values::Value* v = info(key);
  if (v == nullptr || v->AsNumber() == nullptr) return std::nullopt;
  return v->AsNumber()->AsInt64();
}

void TruvaneUndoableAction::undo() const {
  // An action without an inverse registers nothing, so undoing it leaves no redo step.
  if (inverse_) inverse_(*this);
}

void RegisterUndoableAction(std::shared_ptr<void> object, UndoActionType type, values::Dictionary info,
                            TruvaneUndoableAction::Inverse inverse) {
  // Checking here avoids building an action while registration is off; a null object is never
  // registered.
  if (!object || !TruvaneUndo::Shared().IsRegistrationEnabled()) return;
  TruvaneUndoAddAction(
      std::make_shared<TruvaneUndoableAction>(std::move(object), type, std::move(info), std::move(inverse)));
}

}  // namespace queue
