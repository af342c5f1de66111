#pragma once

#include "base/json.h"
#include "desktop/app.h"

#include <cstdint>
#include <string>

namespace velmora {

/// The page's own invoke function, through which its command wrapper reaches native commands;
/// the page publishes it on `window` when it runs in the desktop window.
inline constexpr char const page_invoke_function[] = "window.__VELMORA_INVOKE__";

/// The expression that calls the page command `cmd` with `args` from inside the page and turns
/// a failure into "ERR " and its text.
std::string page_call_expression(Json const& cmd, Json const& args);

/// The script that awaits `expression` in the page and reports its value (a text as it is,
/// anything else as JSON text, a thrown error as "ERR " and the error) through the page
/// command `selftest_report`.
std::string page_report_script(std::string const& expression);

/// Evaluates `expression` in the page of the window "main" and waits up to `wait_s` seconds
/// for its report: the reported text, "no window", "eval failed: <why>" or "no answer from
/// window".
std::string run_page_expression(desktop::App const& app, std::string const& expression, uint64_t wait_s);

} // namespace velmora
