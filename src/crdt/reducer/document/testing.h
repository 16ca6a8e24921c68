// What tests and fuzz targets see inside a CrdtDocument beyond its calls:
// its saved-state records, and the plain form of its calls to check the
// incremental one against. Production code does not include this header.
#pragma once

#include "crdt/reducer/document/body.h"
#include "crdt/reducer/document/document.h"
#include "crdt/reducer/json/tree_wire.h"
#include "crdt/reducer/model/causal_context.h"
#include "crdt/reducer/model/node_state.h"
#include "crdt/reducer/model/state.h"

namespace ww::crdt::reducer {

struct CrdtDocumentTesting {
  // The saved-state records of the document, made afresh.
  static CausalContext context(const CrdtDocument& doc) {
    return context_to_wire(doc.body_->log, doc.body_->replicas);
  }
  static FingerprintTable fingerprints(const CrdtDocument& doc) {
    return fingerprints_to_wire(doc.body_->log, doc.body_->replicas);
  }
  static NodeState root(const CrdtDocument& doc) { return node_to_wire(doc.body_->root, doc.body_->replicas); }

  // Makes mutate and apply materialise the whole document after every
  // operation (walking the anchors of every sequence afresh) and diff the
  // whole values, the plain form of what they do incrementally.
  static void set_whole_materialization(CrdtDocument& doc, bool on) {
    doc.whole_materialization_ = on;
    doc.forget_live();
  }
};

}  // namespace ww::crdt::reducer
