// The module's sixteen functions. Each entry is defined beside its body and
// its FunctionSpec, in the *_functions.cpp file of its group;
// module_functions() lists them in registration order.
#pragma once

#include "bridge/function_table.h"

namespace ww::bridge {

// patch_functions.cpp
extern const FunctionEntry kDiffEntry;
extern const FunctionEntry kApplyEntry;
// crdt_spec_functions.cpp
extern const FunctionEntry kNormalizeCrdtSpecEntry;
extern const FunctionEntry kCrdtSpecHashEntry;
extern const FunctionEntry kRequireCrdtSpecHashEntry;
// value_functions.cpp
extern const FunctionEntry kEncodeEntry;
extern const FunctionEntry kDecodeEntry;
// codec_functions.cpp
extern const FunctionEntry kEncodeAsEntry;
extern const FunctionEntry kDecodeAsEntry;
extern const FunctionEntry kJsonToMsgpackEntry;
extern const FunctionEntry kMsgpackToJsonEntry;
// cbor_functions.cpp
extern const FunctionEntry kJsonToCborEntry;
extern const FunctionEntry kCborToJsonEntry;
// message_functions.cpp
extern const FunctionEntry kNormalizeMessageEntry;
extern const FunctionEntry kEncodeMessageEntry;
extern const FunctionEntry kDecodeMessageEntry;

// The sixteen functions of `wirewright`, in registration order.
const FunctionTable& module_functions();

}  // namespace ww::bridge
