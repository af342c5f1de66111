/*
 * Turns a turn's inbox messages into the text of a member's prompt, filling the fixed texts of
 * prompt_texts through fill_text. batch_message_text picks a block per sender and uses
 * owner_message_text for the owner's messages. join_prompt then puts the notices ahead of that
 * text.
 */
#include "runner/turn/prompt_text.h"

#include "runner/member_run.h"
#include "runner/turn/prompt_texts.h"

#include <filesystem>

namespace velmora {

std::string owner_message_text(std::string const& work_folder, Inbox const& message)
{
    if (message.attachments.empty())
        return message.text.str();
    std::string lines;
    for (auto const& attachment : message.attachments) {
        if (!lines.empty())
            lines += '\n';
        // With the path / operator an absolute attachment replaces work_folder and a relative one
        // is joined: "/w" and "a.png" give "- /w/a.png".
        lines += "- " + (std::filesystem::path(work_folder) / attachment).string();
    }
    return fill_text(prompt_texts::attachments_text, { message.text.str(), lines });
}

std::string batch_message_text(std::string const& work_folder, std::vector<Inbox> const& batch)
{
    // A lone owner message goes without the owner_block heading.
    if (batch.size() == 1 && batch.front().from == "you")
        return owner_message_text(work_folder, batch.front());
    std::string text;
    for (auto const& message : batch) {
        if (!text.empty())
            text += "\n\n";
        if (message.from == "system")
            text += fill_text(prompt_texts::system_piece, { message.text.str() });
        else if (message.from == "you")
            text += fill_text(prompt_texts::owner_block, { owner_message_text(work_folder, message) });
        else if (message.from.starts_with("CC:"))
            text += fill_text(prompt_texts::copy_block, { message.from, message.text.str() });
        else
            text += fill_text(prompt_texts::member_block, { message.from, message.text.str() });
    }
    return text;
}

std::string join_prompt(std::vector<std::string> const& pieces, std::string const& message_text)
{
    std::string prompt;
    for (auto const& piece : pieces)
        prompt += piece + "\n\n";
    // Each piece ends with a blank line; with no pieces the prompt is the message text alone.
    return prompt + message_text;
}

} // namespace velmora
