#pragma once

#include <string>

namespace velmora {

/// An answer that is already JSON text. Big answers (query rows, documents, table pages) are
/// written straight into text once instead of being built as a tree of values first, which
/// cost more than the database work itself and held the whole result twice.
struct JsonText {
    std::string text;
};

} // namespace velmora
