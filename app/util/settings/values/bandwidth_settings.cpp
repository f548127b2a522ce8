/*
 * Reads stored limit dictionaries, picks between a pair's two keys at start-up, and merges a limit
 * back into a stored dictionary; a missing or non-dictionary entry always counts as absent.
 */
#include "app/util/settings/values/bandwidth_settings.h"

#include <optional>

#include "platform/prefs/value_conversions.h"

namespace util {

namespace {

const values::Value* FindDictionary(const values::Dictionary& domain, std::string_view key) {
  auto it = domain.find(key);
  if (it == domain.end() || !it->second.IsDictionary()) return nullptr;
  return &it->second;
}

std::optional<BandwidthLimit> ReadIfPresent(const values::Dictionary& domain, std::string_view key,
                                            const BandwidthKey& row) {
  // Nullopt only when the dictionary is missing, so ChooseBandwidthLimit can tell an absent key
  // from one holding defaults.
  if (FindDictionary(domain, key) == nullptr) return std::nullopt;
  return ReadBandwidthLimit(domain, key, row);
}

}  // namespace

BandwidthLimit ReadBandwidthLimit(const values::Dictionary& domain, const BandwidthKey& row) {
  return ReadBandwidthLimit(domain, row.key, row);
}

BandwidthLimit ReadBandwidthLimit(const values::Dictionary& domain, std::string_view key,
                                  const BandwidthKey& row) {
  const values::Value* stored = FindDictionary(domain, key);
  if (stored == nullptr) return row.absent;
  // Example: a receive-limit dictionary with no status gives {16384, true}; no dictionary at all
  // gives {16384, false}.
  BandwidthLimit out = row.present;
  if (const values::Value* limit = stored->Find("limit")) {
    const std::optional<std::int64_t> v = prefs::IntegerFromValue(*limit);
    // A value such as 5000000000 fails the range check and leaves the present limit.
    if (v && *v >= INT32_MIN && *v <= INT32_MAX) out.limit = static_cast<std::int32_t>(*v);
  }
  if (const values::Value* status = stored->Find("status"))
    out.status = prefs::BoolFromValue(*status).value_or(out.status);
  return out;
}

BandwidthLimit ChooseBandwidthLimit(const values::Dictionary& domain, const BandwidthKeyPair& pair) {
  const std::optional<BandwidthLimit> store = ReadIfPresent(domain, pair.store.key, pair.store);
  // Read with the store row, whose values the live key shares.
  const std::optional<BandwidthLimit> live = ReadIfPresent(domain, pair.liveKey, pair.store);
  if (live) return *live;
  if (store) return *store;
  return pair.store.absent;
}

values::Dictionary MergeBandwidthDictionary(const values::Dictionary& domain, std::string_view key,
                                            const BandwidthLimit& limit) {
  values::Dictionary out;
  // Copying the stored dictionary keeps entries such as total and connection type.
  if (const values::Value* stored = FindDictionary(domain, key)) out = *stored->AsDictionary();
  out.insert_or_assign("limit", values::Number::Int32(limit.limit));
  out.insert_or_assign("status", limit.status);
  return out;
}

}  // namespace util
