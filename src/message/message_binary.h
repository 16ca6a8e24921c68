// Messages in MessagePack and CBOR.
//
// Written straight from the message, in the shape of its JSON form with
// every object's keys in ascending byte order: the bytes that writing its
// generic JSON value would give, without building it.
//
// Read without first building the generic JSON value, when the bytes are
// a message that this reader takes: a known one straight into its members
// (in any order, none repeated or unknown), or one that names no known
// kind into its compact text, and no error anywhere. Otherwise nullopt,
// and the caller takes the generic road (read the whole item as a
// JsonValue, then classify it), which words every error; so this reader
// only has to be right when it succeeds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ww {

class Message;

void write_message_msgpack(const Message& m, std::string& out);
void write_message_cbor(const Message& m, std::string& out);

std::optional<Message> read_message_msgpack(std::string_view bytes);
std::optional<Message> read_message_cbor(std::string_view bytes);

}  // namespace ww
