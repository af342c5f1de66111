#pragma once

#include <chrono>
#include <cstddef>

namespace velmora {

/// The most a request's head (its request line and header fields) may take, in bytes on the
/// wire and in what its fields cost once read.
inline constexpr size_t request_head_limit = size_t(64) << 10;

/// The longest request target and the longest header field (name and value) read; longer ones
/// are answered 414 and 400.
inline constexpr size_t request_target_limit = 8192;
inline constexpr size_t header_field_limit = 8192;

/// A connection's time to send the first byte of a request (a new one, or the next on a kept
/// connection), and then to send that request's head whole.
inline constexpr std::chrono::seconds request_idle_limit { 5 };
inline constexpr std::chrono::seconds request_head_time { 10 };

/// A body arrives at this rate at least, after a grace that covers a slow start: by any moment
/// `grace` or more after the head, at least `rate` bytes a second of the time past the grace.
inline constexpr std::chrono::seconds body_grace { 10 };
inline constexpr size_t body_least_rate = size_t(64) << 10;

/// How long one write of an answer may wait for the caller to take bytes.
inline constexpr std::chrono::seconds answer_write_time { 5 };

/// The bytes of request bodies one server holds at once, from the moment a body starts to be
/// read until its handler lets go of it: a body that does not fit waits, unread, for bodies
/// before it to be let go. A body larger than this is read only while no other is held. Callers
/// that have not proven who they are in their head hold half of it at most.
inline constexpr size_t request_bodies_held_limit = size_t(32) << 20;

/// Beside that room, each caller that proved who it is in its head may hold one small body: a
/// short request of theirs is read at once, whatever large bodies others hold.
inline constexpr size_t small_request_body = size_t(64) << 10;

/// How long a body waits, unread, for room before its caller is told the server is busy (503).
inline constexpr std::chrono::seconds body_room_wait { 3 };

/// How many requests one connection carries before it is closed.
inline constexpr size_t requests_per_connection = 5;

} // namespace velmora
