#include "framework/services/messages.h"

#include <algorithm>
#include <stdexcept>

#include "framework/services/services.h"

TMessages::TMessages(std::string name) : ui::Component(std::move(name)) {}

void TMessages::SetMessages(std::vector<std::string> lines) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& line : lines) {
        if (EmptyString(line)) {
            continue;
        }
        const auto bar = line.find('|');
        if (bar == std::string::npos) {
            throw std::invalid_argument("Linha sem \"|\" na tabela de mensagens " + Name() +
                                        ": \"" + line + "\"");
        }
        entries.emplace_back(line.substr(0, bar), line.substr(bar + 1));
    }
    m_lines = std::move(lines);
    m_entries = std::move(entries);
}

const std::string& TMessages::Msg(const std::string& key) const {
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    if (found == m_entries.end()) {
        throw std::logic_error("Mensagem \"" + key + "\" não existe na tabela de mensagens " +
                               Name() + ".");
    }
    return found->second;
}
