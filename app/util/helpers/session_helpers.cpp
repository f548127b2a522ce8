/*
 * Keeps per-session state: a session id made lazily from a random upper-case UUID, a flag for
 * whether the download folder was asked for, and a map from batch ids to their action.
 * ResetSessionState drops the id and the flag, so the next GetSessionUUIDString makes a new id.
 * The batch map is kept across a reset.
 */
#include "app/util/helpers/session_helpers.h"

#include <uuid/uuid.h>

#include <map>

#include "app/util/services/view_notifications.h"

namespace util {

bool gSessionDownloadFolderAsked = false;

namespace {

std::optional<std::string>& SessionId() {
  static std::optional<std::string> id;
  return id;
}

std::map<std::string, BatchAction>& BatchRegistry() {
  static std::map<std::string, BatchAction> registry;
  return registry;
}

}  // namespace

std::string CreateUUIDString() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // 36 characters of UUID text plus the terminating NUL.
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

const std::string& GetSessionUUIDString() {
  std::optional<std::string>& id = SessionId();
  if (!id) id = CreateUUIDString();
  return *id;
}

void ResetSessionState() {
  SessionId().reset();
  gSessionDownloadFolderAsked = false;
}

std::optional<BatchAction> LookupBatchAction(const std::string& batch_id) {
  if (batch_id.empty()) return std::nullopt;
  const auto& registry = BatchRegistry();
  auto it = registry.find(batch_id);
  if (it == registry.end()) return std::nullopt;
  return it->second;
}

void SetBatchAction(const std::string& batch_id, BatchAction action) {
  if (batch_id.empty()) return;
  // Replaces any earlier action for the id before the change is posted.
  BatchRegistry()[batch_id] = action;
  PostBatchActionChange(batch_id);
}

}  // namespace util
