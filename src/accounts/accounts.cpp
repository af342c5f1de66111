#include "accounts/accounts.h"

#include "base/fs.h"
#include "base/text.h"
#include "base/uuid.h"
#include "lib/app_state.h"
#include "runner/persist_config.h"

#include <algorithm>
#include <filesystem>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Whether deleting `home` stays inside the accounts folder. Both sides are resolved first, so
// neither ".." nor a linked folder on the way can lead the deletion elsewhere; the last
// component is kept as it is, so a home that is itself a link is removed as a link.
bool lies_inside(fs::path const& home, fs::path const& accounts)
{
    std::error_code error;
    auto root = fs::weakly_canonical(accounts, error);
    if (error)
        return false;
    auto leaf = home.lexically_normal();
    if (!leaf.has_filename())
        leaf = leaf.parent_path();
    auto name = leaf.filename();
    if (name.empty() || name == "." || name == "..")
        return false;
    auto parent = fs::weakly_canonical(leaf.parent_path(), error);
    if (error)
        return false;
    auto resolved = parent / name;
    auto inside = resolved.begin();
    for (auto part = root.begin(); part != root.end(); ++part, ++inside) {
        if (inside == resolved.end() || *inside != *part)
            return false;
    }
    return inside != resolved.end();
}

} // namespace

Result<Account> add_account(AppState& state, std::string const& provider, std::string const& name)
{
    // The provider names the account's folder, so it must be one of the two.
    if (provider != "claude" && provider != "codex")
        return make_error("unknown provider");
    Account account;
    account.id = uuid_v4_simple().substr(0, 8);
    account.provider = provider;
    account.name = trim_unicode_whitespace(name);
    auto home = state.data_dir / "accounts" / (provider + "-" + account.id);
    account.home = decode_utf8_lossy(home.native());
    // The folder holds the login's credentials, and may be the first to create the data folder.
    (void)create_private_folders(home);
    state.config.lock()->settings.accounts.push_back(account);
    persist_config(state);
    return account;
}

void remove_account(AppState& state, std::string const& id)
{
    std::optional<Account> removed;
    {
        auto config = state.config.lock();
        auto& settings = config->settings;
        auto& accounts = settings.accounts;
        auto found = std::find_if(accounts.begin(), accounts.end(), [&](Account const& each) { return each.id == id; });
        if (found != accounts.end())
            removed = *found;
        std::erase_if(accounts, [&](Account const& each) { return each.id == id; });
        if (settings.active_claude == id)
            settings.active_claude.clear();
        if (settings.active_codex == id)
            settings.active_codex.clear();
    }
    if (removed && !removed->home.empty() && lies_inside(removed->home, state.data_dir / "accounts")) {
        std::error_code ignored;
        fs::remove_all(removed->home, ignored);
    }
    persist_config(state);
}

} // namespace velmora
