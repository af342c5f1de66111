#pragma once

#include "base/result.h"
#include "db/call_end.h"

#include <chrono>
#include <optional>
#include <string>

namespace velmora {

/// One of the `member_readers_at_once` places for a member reader process of this desktop,
/// across all connections and projects, the spare reader's included; freed when dropped.
class MemberReaderPlace {
public:
    MemberReaderPlace(MemberReaderPlace&& other) noexcept;
    MemberReaderPlace& operator=(MemberReaderPlace&& other) noexcept;
    MemberReaderPlace(MemberReaderPlace const&) = delete;
    ~MemberReaderPlace();

private:
    void release();

    friend Result<MemberReaderPlace> wait_for_member_reader_place(CallEnd*, std::chrono::steady_clock::time_point);
    friend std::optional<MemberReaderPlace> member_reader_place_for_a_spare();
    MemberReaderPlace() = default;

    bool m_held { true };
};

/// Waits in arrival order for a free place, until `deadline` and only while `call` (when given)
/// has not ended: the place, or a Thai text that says why there is none. When every place is
/// taken and the spare holds one, the spare is dropped: a read that waits comes before a reader
/// kept in advance.
Result<MemberReaderPlace> wait_for_member_reader_place(CallEnd* call, std::chrono::steady_clock::time_point deadline);

/// A place for the spare reader, only when one is free and no read waits for one.
std::optional<MemberReaderPlace> member_reader_place_for_a_spare();

/// How many places are held now (by reads, their readers still exiting and the spare).
size_t member_reader_places_held();

/// Whether a read waits for a place now.
bool reads_wait_for_a_member_reader_place();

/// The text of a read that found no place within its time.
std::string member_reader_places_full_text();

} // namespace velmora
