// The fixed message texts of CRDT documents.
#pragma once

namespace ww::crdt::reducer {

// kRootRemoved comes from materialize_node when the root yields nothing. kIncompatibleState is
// returned when a node's kind differs from its policy's, during materialisation or merging.
inline constexpr const char* kBadReplica = "replica identifier must be non-empty and cannot be reserved $init";
inline constexpr const char* kRootRemoved = "root value is removed";
inline constexpr const char* kIncompatibleState = "CRDT policy has incompatible reducer state";
// Merging returns these when the plain value's kind does not suit the policy at that point.
inline constexpr const char* kMapRequiresMap = "map policy requires a map value";
inline constexpr const char* kSetRequiresList = "set policy requires a list value";
inline constexpr const char* kListSequenceRequiresList = "list sequence policy requires a list value";
inline constexpr const char* kStringSequenceRequiresString = "string sequence policy requires a string value";
// Returned by merging when a list or string would need an element index of 2^32 or more.
inline constexpr const char* kTooManyInitialElements = "sequence contains too many initial elements";
// Both string-element texts come from materialisation and check_string_element: the first when an
// element is not a Str, the second when its scalar count is not exactly one.
inline constexpr const char* kStringElementNotString = "string sequence element did not materialize as a string";
inline constexpr const char* kStringElementNotOneScalar = "string sequence element must contain one Unicode scalar value";

inline constexpr const char* kFingerprintsMismatch = "CRDT state fingerprints do not match its uncompacted causal dots";
inline constexpr const char* kBadFingerprint = "CRDT state contains an invalid operation fingerprint";

inline constexpr const char* kSegmentPolicyMismatch = "CRDT path segment does not match its policy";
inline constexpr const char* kSegmentStateMismatch = "CRDT path segment does not match reducer state";
inline constexpr const char* kIdentityImmutable = "set identity fields are immutable; remove and add the member instead";
// The *NotX texts mean the policy at the operation's path has the wrong kind. The *StateMismatch
// texts mean the policy fits but the stored node does not.
inline constexpr const char* kRegisterSetNotRegister = "register_set path does not address a register";
inline constexpr const char* kSetAddNotSet = "set_add path does not address a set";
inline constexpr const char* kSetRemoveNotSet = "set_remove path does not address a set";
inline constexpr const char* kMapRemoveNotMap = "map_remove path does not address a map";
inline constexpr const char* kInsertNotSequence = "sequence_insert path does not address a sequence";
inline constexpr const char* kDeleteNotSequence = "sequence_delete path does not address a sequence";
inline constexpr const char* kSpliceNotSequence = "sequence_splice path does not address a sequence";
inline constexpr const char* kMapStateMismatch = "map policy has incompatible reducer state";
inline constexpr const char* kSetStateMismatch = "set policy has incompatible reducer state";
inline constexpr const char* kSequenceStateMismatch = "sequence policy has incompatible reducer state";
inline constexpr const char* kRegisterStateMismatch = "register policy has incompatible reducer state";
// Returned by insert_values when an insert carries 2^32 values or more.
inline constexpr const char* kInsertTooMany = "sequence insert contains too many elements";
inline constexpr const char* kNotSetPolicy = "path does not address a set policy";
inline constexpr const char* kCounterExhausted =
    "operation counter exhausted: the next counter would exceed 18446744073709551615";

}  // namespace ww::crdt::reducer
