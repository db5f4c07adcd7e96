#include "core/db/Transaction.h"

#include "core/common/Stop.h"
#include "core/db/FbGuard.h"
#include "core/db/FirebirdClient.h"
#include "core/db/Session.h"

namespace kalvix {
using namespace Firebird;

Transaction::Transaction(Session& session, TransactionOptions options)
    : session_(session), options_(options) {
  if (session_.readOnly()) {
    options_.readOnly = true;
    options_.wait = false;
  }
  raw_ = session_.startRaw(options_);
}

Transaction::~Transaction() { rollback(); }

void Transaction::commit() {
  if (!raw_) return;
  fb::Status status(session_.client().master());
  try {
    raw_->commit(&status);  // releases the interface on success
    raw_ = nullptr;
  } catch (const FbException& e) {
    const std::string text = session_.client().formatStatus(e.getStatus());
    const bool cancelled = fb::wasCancelled(e.getStatus());
    rollback();
    // A stop during the commit (an index built at the commit of its
    // activation) is the job's stop, not a failure.
    if (cancelled) throw stoppedError();
    throw session_.databaseError(text);
  }
}

void Transaction::commitRetaining() {
  if (!raw_) return;
  fb::Status status(session_.client().master());
  try {
    // A refusal leaves raw_ set: the transaction stays open until the caller or the destructor
    // ends it.
    raw_->commitRetaining(&status);
  } catch (const FbException&) {
    session_.rethrowDatabaseError();
  }
}

void Transaction::rollback() noexcept {
  if (!raw_) return;
  ITransaction* transaction = raw_;
  // Cleared before the engine is asked, so the object counts as ended even if the rollback fails.
  raw_ = nullptr;
  fb::Status status(session_.client().master());
  try {
    transaction->rollback(&status);  // releases the interface on success
  } catch (...) {
    // The attachment is gone or broken: the engine drops the transaction
    // with it.
    transaction->release();
  }
}

}  // namespace kalvix
