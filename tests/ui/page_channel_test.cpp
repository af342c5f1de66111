/*
 * Checks the page channel's gatekeeping without a window. read_window_message must turn only
 * well-formed, correctly keyed JSON objects into a PageCommand or a FrameworkCall. The capability
 * of manifest::app_context() must allow exactly the listed framework operations, and only mailto,
 * tel, http and https links for opener.open_url.
 */
#include "desktop/channel/framework_op.h"
#include "desktop/channel/window_message.h"
#include "manifest/app_manifest.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::desktop;

TEST(WindowMessage, OnlyMessagesCarryingThePagesKeyGetThrough)
{
    std::string const key = "3f2a9c";
    struct Case {
        std::string text;
        std::string outcome; // "cmd <name>", "op <name>" or "refused"
    };
    // The key must equal the page's key exactly: one changed, added or missing character, an empty
    // string or a number is refused. Arrays, non-JSON text, a missing or negative id and a message
    // with neither cmd nor op are refused too. dialog.open is refused here with array args even
    // though the capability test below allows that operation.
    std::vector<Case> const cases {
        { R"({"key":"3f2a9c","id":1,"cmd":"get_state","args":{}})", "cmd get_state" },
        { R"({"id":1,"cmd":"get_state","args":{}})", "refused" },
        { R"({"key":"3f2a9d","id":1,"cmd":"get_state"})", "refused" },
        { R"({"key":"3f2a9c0","id":1,"cmd":"get_state"})", "refused" },
        { R"({"key":"3f2a9","id":1,"cmd":"get_state"})", "refused" },
        { R"({"key":"","id":1,"cmd":"get_state"})", "refused" },
        { R"({"key":3,"id":1,"cmd":"get_state"})", "refused" },
        { R"(["3f2a9c",1,"get_state"])", "refused" },
        { R"(get_state)", "refused" },
        { R"({"key":"3f2a9c","id":2,"op":"app.version"})", "op app.version" },
        { R"({"key":"3f2a9c","id":3,"op":"dialog.open","args":["/tmp"]})", "refused" },
        { R"({"key":"3f2a9c","cmd":"get_state"})", "refused" },
        { R"({"key":"3f2a9c","id":-4,"cmd":"get_state"})", "refused" },
        { R"({"key":"3f2a9c","id":5})", "refused" },
    };
    for (auto const& expected : cases) {
        SCOPED_TRACE(expected.text);
        auto read = read_window_message(expected.text, key);
        // A failed read keeps refused; a successful one must hold a PageCommand or a
        // FrameworkCall, since std::get throws on anything else.
        std::string outcome = "refused";
        if (read.ok()) {
            if (auto* command = std::get_if<PageCommand>(&*read))
                outcome = "cmd " + command->cmd;
            else
                outcome = "op " + std::get<FrameworkCall>(*read).op;
        }
        EXPECT_EQ(outcome, expected.outcome);
    }
}

TEST(MainWindowCapability, GrantsTheFrameworkOperationsThePageUsesAndNothingElse)
{
    auto const context = manifest::app_context();
    struct Case {
        std::string op;
        bool allowed;
    };
    // Names match whole: the prefixes opener and app and the empty name are denied, as are
    // operations outside the list such as window.set_size.
    std::vector<Case> const cases {
        { "app.name", true },
        { "app.version", true },
        { "events.listen", true },
        { "window.destroy", true },
        { "window.request_attention", true },
        { "window.set_badge", true },
        { "dialog.message", true },
        { "dialog.open", true },
        { "opener.open_url", true },
        { "window.set_size", false },
        { "window.set_position", false },
        { "updater.check", false },
        { "opener", false },
        { "app", false },
        { "", false },
    };
    for (auto const& expected : cases) {
        SCOPED_TRACE(expected.op);
        EXPECT_EQ(operation_allowed(context, expected.op), expected.allowed);
    }
}

TEST(MainWindowCapability, OpensOnlyMailtoTelHttpAndHttpsLinks)
{
    auto const context = manifest::app_context();
    struct Case {
        std::string url;
        bool allowed;
    };
    // Only the scheme decides: httpsx is refused, so the scheme is compared whole rather than by
    // prefix. The application's own velmora scheme, file, javascript and ftp are refused too.
    std::vector<Case> const cases {
        { "https://example.com/a?b=c", true },
        { "http://127.0.0.1:3000/", true },
        { "mailto:owner@example.com", true },
        { "tel:+6621234567", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "velmora://localhost/index.html", false },
        { "ftp://example.com", false },
        { "httpsx://example.com", false },
        { "", false },
    };
    for (auto const& expected : cases) {
        SCOPED_TRACE(expected.url);
        EXPECT_EQ(operation_allowed_for(context, framework_op::opener_open_url, expected.url), expected.allowed);
    }
}
