#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/component.h"

// The screen's message table: every user-facing text, held as "key|text" lines and fetched
// by key at each use.
class TMessages final : public ui::Component {
public:
    explicit TMessages(std::string name);

    const std::vector<std::string>& Messages() const { return m_lines; }
    // Replaces the table. A line without "|" is a std::invalid_argument naming it; blank
    // lines are skipped; the text is everything after the first "|".
    void SetMessages(std::vector<std::string> lines);

    // The text under `key` (the first line that has it). A key that the table does not hold
    // is a programming error: std::logic_error naming the key.
    const std::string& Msg(const std::string& key) const;

private:
    std::vector<std::string> m_lines;
    std::vector<std::pair<std::string, std::string>> m_entries;
};
