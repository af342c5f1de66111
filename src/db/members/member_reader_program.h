#pragma once

#include <filesystem>

namespace velmora {

/// The member reader executable, `velmora-member-read`, which runs every member's database
/// work in a process of its own: the one beside this process's executable (the installed
/// application is one folder, and the build puts both in `src`), unless a test program, whose
/// executable lives elsewhere, named another with `set_member_reader_program`.
std::filesystem::path member_reader_program();

/// Names the member reader for the rest of this process's life; for test programs, at start.
void set_member_reader_program(std::filesystem::path program);

} // namespace velmora
