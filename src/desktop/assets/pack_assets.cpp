// Build tool: turns the page build's folder into the C++ source of the embedded asset table.
#include "base/fs.h"
#include "desktop/assets/asset_pack.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Exactly two arguments are needed. Exit code 2 marks wrong usage, and 1 marks a failure while
    // reading or writing.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <page build folder> <output .cpp>\n", argv[0]);
        return 2;
    }
    auto files = velmora::desktop::read_page_files(argv[1]);
    if (!files) {
        std::fprintf(stderr, "velmora_pack_assets: %s\n", files.error().message.c_str());
        return 1;
    }
    // An empty folder is refused, so a page build that produced nothing never becomes an empty
    // table in the program.
    if (files->empty()) {
        std::fprintf(stderr, "velmora_pack_assets: %s holds no files\n", argv[1]);
        return 1;
    }
    auto written = velmora::write_file_atomic(argv[2], velmora::desktop::embedded_table_source(*files), 0644);
    if (!written) {
        std::fprintf(stderr, "velmora_pack_assets: %s\n", written.error().message.c_str());
        return 1;
    }
    return 0;
}
