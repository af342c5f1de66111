#pragma once

// The bare Redis anchor of the database benchmarks: a blocking loopback socket, commands written
// in RESP, replies read whole and walked once, the JSON written by hand. Only what the
// benchmarks' replies hold is understood: simple strings, errors, integers, bulk strings, nil
// and arrays of those.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::bench {

class BareRedis {
public:
    /// Connects, then AUTH and SELECT.
    BareRedis(uint16_t port, std::string const& password, std::string const& database);
    ~BareRedis();
    BareRedis(BareRedis const&) = delete;
    BareRedis& operator=(BareRedis const&) = delete;

    /// Sends the command and writes its reply, an array of bulk strings, as {"reply":[...]}.
    size_t array_to_json(std::vector<std::string> const& arguments);

    /// One page of the data view's key listing from `cursor`, as it writes it: SCAN steps of
    /// 300 until one finds keys or the iteration ends, the keys asked TYPE and TTL in one
    /// pipelined round trip, {"cursor","keys":[{"key","type","ttl"}]} in byte order of the
    /// names appended to `pages`. The cursor reached.
    std::string list_keys(std::string cursor, std::vector<std::string>& pages);

private:
    void send(std::vector<std::vector<std::string>> const& commands);
    void simple(std::vector<std::string> const& arguments);
    void fill(size_t needed);
    std::string_view read_line();
    size_t read_number(char kind);
    std::string_view read_bulk();
    int64_t read_integer();
    void drop_read();

    int m_socket { -1 };
    std::string m_buffer;
    size_t m_at { 0 };
};

} // namespace velmora::bench
