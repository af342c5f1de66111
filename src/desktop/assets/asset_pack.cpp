/*
 * Build-time support that turns a page build folder into C++ source embedding it. read_page_files
 * collects every regular file as a URL path and its bytes, sorted by path. embedded_table_source
 * then emits a constant array pairing each path with its brotli-compressed bytes, a list of
 * SHA-256 content-security-policy sources for the scripts, and a function building an AssetTable
 * from both. Literals are written byte by byte, so any content, binary included, becomes valid
 * source.
 */
#include "desktop/assets/asset_pack.h"

#include "base/base64.h"
#include "base/fs.h"

#include <algorithm>
#include <brotli/encode.h>
#include <cstdio>
#include <cstdlib>
#include <openssl/sha.h>

namespace velmora::desktop {

namespace {

bool is_script(std::string_view path)
{
    return path.ends_with(".js") || path.ends_with(".mjs");
}

// Printable bytes stay as they are and every other byte becomes a three-digit octal escape,
// which cannot swallow a following digit the way a hex escape would.
void append_literal(std::string& out, std::string_view bytes)
{
    out += "        \"";
    size_t column = 0;
    for (unsigned char c : bytes) {
        // Splits the literal every 96 columns into adjacent strings, which the compiler joins,
        // keeping generated lines short.
        if (column >= 96) {
            out += "\"\n        \"";
            column = 0;
        }
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out.push_back(char(c));
            column += 1;
        } else {
            char escape[5];
            // Always three octal digits, e.g. byte 10 becomes \012; five chars hold the backslash,
            // three digits and the terminator, and 255 is \377.
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
            column += 4;
        }
    }
    out += "\"";
}

std::string cpp_literal(std::string_view text)
{
    std::string out;
    append_literal(out, text);
    // append_literal always begins with eight spaces before the quote, so dropping eight
    // characters starts the result at the quote.
    return out.substr(8); // without the indentation
}

} // namespace

Result<std::vector<PageFile>> read_page_files(std::filesystem::path const& dist)
{
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(dist, error);
    if (error)
        return make_error(dist.string() + ": " + error.message());

    std::vector<PageFile> files;
    for (auto const& entry : it) {
        if (!entry.is_regular_file())
            continue;
        auto bytes = TRY(read_file(entry.path()));
        // generic_string uses forward slashes whatever the platform, so dist/js/app.js becomes
        // "/js/app.js".
        auto relative = entry.path().lexically_relative(dist).generic_string();
        files.push_back({ "/" + relative, std::move(bytes) });
    }
    // Sorting makes the generated source identical across runs, whatever order the directory walk
    // yields.
    std::sort(files.begin(), files.end(), [](auto const& a, auto const& b) { return a.path < b.path; });
    return files;
}

std::string brotli_compress(std::string_view bytes)
{
    size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    // A zero bound means the encoder could not size the input; the fallback allows the input size
    // plus 1024.
    if (size == 0)
        size = bytes.size() + 1024;
    std::string out(size, '\0');
    // On success size is updated to the bytes actually written, which the resize below keeps.
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
            reinterpret_cast<uint8_t const*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()))) {
        std::fprintf(stderr, "brotli compression failed\n");
        std::abort();
    }
    out.resize(size);
    return out;
}

std::string script_hash(std::string_view bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), digest);
    // The single quotes are part of the returned text, as a content-security-policy source
    // requires.
    return "'sha256-" + encode_base64({ reinterpret_cast<char const*>(digest), sizeof digest }) + "'";
}

std::string embedded_table_source(std::vector<PageFile> const& files)
{
    std::string out;
    out += "// Written by velmora_pack_assets from the page build.\n";
    out += "#include \"desktop/assets/embedded_assets.h\"\n\n";
    out += "#include \"desktop/assets/asset_table.h\"\n\n";
    out += "#include <array>\n#include <string_view>\n\n";
    out += "namespace velmora::desktop {\n\nnamespace {\n\n";
    out += "using namespace std::string_view_literals;\n\n";

    std::vector<std::string> hashes;
    out += "constexpr std::array<AssetEntry, " + std::to_string(files.size()) + "> entries { {\n";
    for (auto const& file : files) {
        // Only .js and .mjs files are hashed, in sorted path order.
        if (is_script(file.path))
            hashes.push_back(script_hash(file.bytes));
        out += "    { " + cpp_literal(file.path) + "sv,\n";
        // The sv suffix makes the view's length include any zero bytes inside the compressed data.
        append_literal(out, brotli_compress(file.bytes));
        out += "sv },\n";
    }
    out += "} };\n\n";

    out += "constexpr std::array<std::string_view, " + std::to_string(hashes.size()) + "> script_hashes { {\n";
    for (auto const& hash : hashes)
        out += "    " + cpp_literal(hash) + "sv,\n";
    out += "} };\n\n";

    out += "} // namespace\n\n";
    out += "AssetTable const& embedded_asset_table()\n{\n";
    out += "    static AssetTable const table(entries, script_hashes);\n    return table;\n}\n\n";
    out += "} // namespace velmora::desktop\n";
    return out;
}

} // namespace velmora::desktop
