// The module's sixteen functions in registration order. Each entry is
// defined beside its body (module_functions.h names the files); a function
// without a body yet is `pending<spec>()` there and stays out of the module.
#include "bridge/module_functions.h"

namespace ww::bridge {

const FunctionTable& module_functions() {
  static const FunctionTable table{
      kDiffEntry,
      kApplyEntry,
      kNormalizeCrdtSpecEntry,
      kCrdtSpecHashEntry,
      kRequireCrdtSpecHashEntry,
      kEncodeEntry,
      kDecodeEntry,
      kEncodeAsEntry,
      kDecodeAsEntry,
      kJsonToMsgpackEntry,
      kMsgpackToJsonEntry,
      kJsonToCborEntry,
      kCborToJsonEntry,
      kNormalizeMessageEntry,
      kEncodeMessageEntry,
      kDecodeMessageEntry,
  };
  return table;
}

}  // namespace ww::bridge
