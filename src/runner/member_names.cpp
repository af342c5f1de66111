/*
 * Validates a configuration's project ids and member names. Each project id must pass the
 * safe-name check. Within one project, every member name must slug to something non-empty, and no
 * two names may share a slug. Only the first problem found is returned.
 */
#include "runner/member_names.h"

#include "config/records.h"
#include "runner/safe_name.h"
#include "tools/slugify.h"

#include <map>

namespace velmora {

Status check_config_names(Config const& config)
{
    for (auto const& team : config.teams) {
        if (auto safe = check_safe_name(team.id); !safe.ok())
            return make_error("รหัสทีม: " + safe.error().message);
        // The map is rebuilt for each project, so two members in different projects may share a
        // slug.
        std::map<std::string, std::string> names_by_slug;
        for (auto const& agent : team.agents) {
            auto slug = slugify(agent.name);
            if (slug.empty())
                return make_error("สมาชิกในทีม \"" + team.name + "\" ต้องมีชื่อ (ชื่อใช้ตั้งชื่อ branch โฟลเดอร์งาน และไฟล์บันทึกของสมาชิก)");
            // emplace keeps the first name stored for a slug. On a clash, `existing->second` is
            // the earlier member, and the error names both members.
            auto [existing, inserted] = names_by_slug.emplace(slug, agent.name);
            if (!inserted)
                return make_error("สมาชิก \"" + existing->second + "\" กับ \"" + agent.name + "\" ในทีม \"" + team.name
                    + "\" มีชื่อที่ใช้ร่วม branch โฟลเดอร์งาน และไฟล์บันทึกเดียวกัน (" + slug
                    + ") เปลี่ยนชื่อคนใดคนหนึ่งก่อนบันทึก");
        }
    }
    return Ok {};
}

} // namespace velmora
