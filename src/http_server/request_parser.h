#pragma once

#include "http_server/http_request.h"

#include <boost/beast/http/basic_parser.hpp>

namespace velmora {

/// Reads one request with Boost.Beast's parser, within the bounds of `http_limits.h`: the head's
/// bytes (Beast's own header limit), what its fields cost, the target and each field's length,
/// the methods this server answers, and the body's bytes, set once the head has been judged.
class RequestParser final : public boost::beast::http::basic_parser<true> {
public:
    RequestParser();

    HttpHead& head() { return m_request.head; }
    HttpRequest take() { return std::move(m_request); }

    /// The status a head that could not be read is answered with: 431 for one past its bound,
    /// 414 for a target past its bound, 400 for anything else.
    unsigned refusal_status(boost::beast::error_code const& error) const;

    /// Whether the head's announced length could not be read as a number of this size.
    static bool length_beyond_any_size(boost::beast::error_code const& error);

    /// Takes a body of at most `limit` bytes; room for an announced length is taken at once.
    void take_body_within(size_t limit);

private:
    void on_request_impl(boost::beast::http::verb method, boost::beast::string_view method_text,
        boost::beast::string_view target, int version, boost::beast::error_code& error) override;
    void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override { }
    void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_text, boost::beast::string_view value,
        boost::beast::error_code& error) override;
    void on_header_impl(boost::beast::error_code& error) override;
    void on_body_init_impl(boost::optional<std::uint64_t> const& length, boost::beast::error_code& error) override;
    size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code& error) override;
    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::beast::error_code&) override { }
    size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, boost::beast::error_code& error) override;
    void on_finish_impl(boost::beast::error_code&) override { }

    size_t append_body(boost::beast::string_view piece, boost::beast::error_code& error);

    HttpRequest m_request;
    unsigned m_refusal { 0 };
    size_t m_body_limit { 0 };
};

} // namespace velmora
