// A message read straight from JSON text, without first building the
// generic JSON value: a known one into its members, an unknown one into
// its compact text.
#pragma once

#include <optional>
#include <string_view>

#include "message/message.h"

namespace ww {

// The message the generic road (parse whole, then classify, then only
// whitespace after) gives for `text`, when `text` is a message this reader
// takes: a known one with "t" its first member and no repeated or unknown
// members, or one that names no known kind, and no error anywhere (also
// in every message of a batch). Otherwise nullopt, and the caller takes
// the generic road, which words every error; so this reader only has to be
// right when it succeeds. `validate_utf8`: strings must hold UTF-8 (raw
// bytes).
std::optional<Message> read_message_text(std::string_view text, bool validate_utf8);

}  // namespace ww
