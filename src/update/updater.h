#pragma once

#include "base/result.h"
#include "update/installation.h"
#include "update/release_manifest.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

/// What a build was configured with: where to ask for releases and the key they are signed with.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    /// Base64 of the minisign public key file; empty in a build without update settings.
    std::string pubkey;
    bool require_signed_version { true };
};

/// The running application and the machine, as releases are told apart.
struct UpdateTarget {
    std::string current_version;
    std::string target;
    std::string arch;
    std::string bundle_type;

    /// The platform keys a release may list this machine under, most specific first.
    std::vector<std::string> platform_keys() const;
};

/// A newer release this machine can install.
struct Release {
    std::string version;
    std::string version_written;
    std::string notes;
    std::optional<int64_t> date_ms;
    ReleaseArchive archive;
};

struct NothingNewer {};
struct UpdatesSwitchedOff {};
using CheckOutcome = std::variant<NothingNewer, UpdatesSwitchedOff, Release>;

/// This machine: target "linux", its architecture, bundle type "app"; none on an architecture
/// no release is built for.
Result<UpdateTarget> this_machine(std::string current_version);

/// Asks the endpoints, in order, for the newest release. A build without a key contacts
/// nothing and fails with its Thai text; one without endpoints has updates switched off.
/// Failures are the owner's update texts.
Result<CheckOutcome> check_for_update(UpdaterSettings const& settings, UpdateTarget const& target,
    std::chrono::seconds timeout = std::chrono::seconds(20));

/// What the installation reports while it runs.
struct InstallProgress {
    /// Bytes of the latest chunk of the archive, and its announced length.
    std::function<void(size_t chunk, std::optional<uint64_t> total)> on_chunk;
    /// Once, when the whole archive is in.
    std::function<void()> on_downloaded;
};

/// Downloads the release's archive, checks its signature and signed version in full, and only
/// then installs it over `installation`. Failures are the owner's update texts; the
/// installation is untouched by any failure but the swap's own.
Status download_and_install(Release const& release, UpdaterSettings const& settings, Installation const& installation,
    InstallProgress const& progress, std::chrono::seconds timeout = std::chrono::seconds(900));

/// Checks the version a release was signed for (the trusted comment's first "version:" field)
/// against the version the server announced. Failures are the owner's update texts.
Status check_signed_version(std::string const& trusted_comment, std::string const& announced, bool require_signed_version);

} // namespace velmora
