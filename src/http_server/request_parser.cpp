#include "http_server/request_parser.h"

#include "http_server/http_limits.h"

#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <array>
#include <limits>

namespace velmora {
namespace {

namespace http = boost::beast::http;

// The methods a request may use; any other is answered 400.
constexpr std::array<std::string_view, 7> known_methods { "GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS" };

std::string_view view(boost::beast::string_view text)
{
    return { text.data(), text.size() };
}

} // namespace

RequestParser::RequestParser()
{
    header_limit(static_cast<std::uint32_t>(request_head_limit));
    // The body's bound is this class's own, set once the head has been judged. (Beast 1.74
    // compares a length with an unset limit as greater, so the limit is set to the largest.)
    body_limit(std::numeric_limits<std::uint64_t>::max());
    // Bytes past this request stay in the buffer for the next one on the connection.
    eager(false);
}

unsigned RequestParser::refusal_status(boost::beast::error_code const& error) const
{
    if (m_refusal != 0)
        return m_refusal;
    if (error == http::error::header_limit)
        return 431;
    return 400;
}

bool RequestParser::length_beyond_any_size(boost::beast::error_code const& error)
{
    return error == http::error::bad_content_length;
}

void RequestParser::take_body_within(size_t limit)
{
    m_body_limit = limit;
    if (auto length = m_request.head.content_length; length && *length <= limit)
        m_request.body.reserve(static_cast<size_t>(*length));
}

void RequestParser::on_request_impl(http::verb, boost::beast::string_view method_text, boost::beast::string_view target,
    int version, boost::beast::error_code& error)
{
    auto method = view(method_text);
    if (std::find(known_methods.begin(), known_methods.end(), method) == known_methods.end()) {
        m_refusal = 400;
        error = http::error::bad_method;
        return;
    }
    if (target.size() > request_target_limit) {
        m_refusal = 414;
        error = http::error::bad_target;
        return;
    }
    m_request.head.method = method;
    m_request.head.target = view(target);
    m_request.head.version = static_cast<unsigned>(version);
}

void RequestParser::on_field_impl(http::field, boost::beast::string_view name, boost::beast::string_view value,
    boost::beast::error_code& error)
{
    if (name.size() + value.size() > header_field_limit) {
        m_refusal = 400;
        error = http::error::bad_field;
        return;
    }
    // Many tiny fields cost more than their bytes: they count against the head's bound too.
    if (!m_request.head.fields.add(view(name), view(value), request_head_limit)) {
        m_refusal = 431;
        error = http::error::header_limit;
    }
}

void RequestParser::on_header_impl(boost::beast::error_code&)
{
    auto& head = m_request.head;
    head.keep_alive = keep_alive();
    head.chunked = chunked();
    if (auto length = content_length())
        head.content_length = *length;
}

void RequestParser::on_body_init_impl(boost::optional<std::uint64_t> const&, boost::beast::error_code&)
{
}

size_t RequestParser::append_body(boost::beast::string_view piece, boost::beast::error_code& error)
{
    if (piece.size() > m_body_limit - m_request.body.size()) {
        error = http::error::body_limit;
        return 0;
    }
    m_request.body.append(piece.data(), piece.size());
    return piece.size();
}

size_t RequestParser::on_body_impl(boost::beast::string_view body, boost::beast::error_code& error)
{
    return append_body(body, error);
}

size_t RequestParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, boost::beast::error_code& error)
{
    return append_body(body, error);
}

} // namespace velmora
