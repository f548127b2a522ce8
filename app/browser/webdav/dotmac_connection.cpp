/*
 * Tracks one online-disk or WebDAV connection's pending transactions, keyed by transaction id, and
 * mirrors whether any are pending onto its host-list row and its root node. addTransactionInfo
 * registers a record. The three transaction callbacks go through dispatch, which tells the record
 * the outcome, drops the record unless it was replaced meanwhile, and refreshes the busy state.
 * Each connection takes its host id from one counter shared by the whole process.
 */
#include "app/browser/webdav/dotmac_connection.h"

#include "app/browser/hosts/host_list.h"
#include "app/browser/services/remote_list_notices.h"
#include "app/browser/webdav/dotmac_node.h"

namespace browser {

namespace {

std::uint32_t& NextHostID() {
  static std::uint32_t next = kFirstDotMacHostID;
  return next;
}

}  // namespace

// Host ids rise from kFirstDotMacHostID and are not handed out twice until ResetHostIDsForTesting
// restarts the count.
TRDotMacNodeConnection::TRDotMacNodeConnection() : hostID_(NextHostID()++) {}

void TRDotMacNodeConnection::ResetHostIDsForTesting() {
  NextHostID() = kFirstDotMacHostID;
}

void TRDotMacNodeConnection::addTransactionInfo(TRDMTransactionInfoRef record) {
  // A record without a transaction is ignored, and a record with the same id replaces the earlier
  // one.
  if (!record || !record->transaction()) return;
  transactions_[record->transaction()->transactionID()] = std::move(record);
  updateProgressIndicator();
}

void TRDotMacNodeConnection::updateProgressIndicator() {
  const bool busy = !transactions_.empty();
  // The row is looked up by host id on every call because its index shifts as other hosts go. The
  // notice is sent only when the busy state actually changes.
  const int index = FindDotMacHostIndex(hostID_);
  if (index >= 0) {
    if (HostRef host = GetHostAtIndex(static_cast<std::size_t>(index)); host && host->busy != busy) {
      host->busy = busy;
      RemoteListNoticesSlot::Get().HostRowBusy(kFirstHostViewID + static_cast<std::uint32_t>(index), busy);
    }
  }
  if (DotMacNodeRef root = DotMacNode::dotMacNodeForDotMacHostID(hostID_)) root->setBusy(busy);
}

void TRDotMacNodeConnection::cancelAllTransactions() {
  // Each abort ends its operation at once, which removes it from the table: walk a copy.
  std::vector<TRDMTransactionInfoRef> pending;
  for (const auto& [id, record] : transactions_) pending.push_back(record);
  for (const auto& record : pending) record->abort();
}

void TRDotMacNodeConnection::dispatch(TRDotMacTransaction& transaction, Outcome outcome) {
  const std::string id = transaction.transactionID();
  auto it = transactions_.find(id);
  if (it != transactions_.end()) {
    // Held here: the node told may start another operation or cancel this table.
    TRDMTransactionInfoRef record = it->second;
    switch (outcome) {
      case Outcome::kSuccess:
        record->succeeded();
        break;
      case Outcome::kFailure:
        record->failed();
        break;
      case Outcome::kAborted:
        record->aborted();
        break;
    }
    // The record's handler may erase or replace the entry under this id, so the entry is removed
    // only if it still holds the same record.
    auto again = transactions_.find(id);
    if (again != transactions_.end() && again->second == record) transactions_.erase(again);
  }
  // This runs even for an id the table never held, so the busy marks are refreshed on every
  // callback.
  updateProgressIndicator();
}

void TRDotMacNodeConnection::transactionSuccessful(TRDotMacTransaction& transaction) {
  dispatch(transaction, Outcome::kSuccess);
}

void TRDotMacNodeConnection::transactionHadError(TRDotMacTransaction& transaction) {
  dispatch(transaction, Outcome::kFailure);
}

void TRDotMacNodeConnection::transactionAborted(TRDotMacTransaction& transaction) {
  dispatch(transaction, Outcome::kAborted);
}

}  // namespace browser
