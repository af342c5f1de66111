// A stand-in for the desktop in the test of readers that outlive it: runs one member's SQLite
// read in a reader and waits for it, until the test kills this process.
//
// Arguments: the member reader program, the project folder holding app.db, the read's text.

#include "db/members/member_read_child.h"
#include "db/members/member_reader_program.h"
#include "db/members/member_db_query.h"

#include <chrono>

int main(int argc, char** argv)
{
    using namespace velmora;
    if (argc != 4)
        return 2;
    set_member_reader_program(argv[1]);
    DbTarget target;
    target.conn.id = "lite";
    target.conn.kind = "sqlite";
    target.conn.path = "app.db";
    target.project_dir = argv[2];
    // Far past the test's patience: only the reader's death ends this read.
    MemberReadRequest request { .target = target, .text = argv[3], .access = DbAccess::ReadOnly,
        .time_limit = std::chrono::hours(1), .max_chars = member_result_max_chars };
    (void)run_in_member_reader(request, nullptr);
    return 0;
}
