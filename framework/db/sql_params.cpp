#include "framework/db/sql_params.h"

namespace lvx::db {
namespace {

bool StartsName(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool InName(char c) {
    return StartsName(c) || (c >= '0' && c <= '9');
}

// Index just past a run that ends with `close`, starting inside it at `from`; a doubled
// closing quote stays inside ('it''s').
std::size_t SkipQuoted(const std::string& sql, std::size_t from, char close) {
    std::size_t i = from;
    while (i < sql.size()) {
        if (sql[i] == close) {
            if (i + 1 < sql.size() && sql[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

}  // namespace

PositionalSql ToPositional(const std::string& sql) {
    PositionalSql out;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        std::size_t end = i + 1;
        if (c == '\'' || c == '"') {
            end = SkipQuoted(sql, i + 1, c);
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            end = sql.find('\n', i);
            end = end == std::string::npos ? sql.size() : end;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            end = sql.find("*/", i + 2);
            end = end == std::string::npos ? sql.size() : end + 2;
        } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
            end = i + 2;
        } else if (c == ':' && i + 1 < sql.size() && StartsName(sql[i + 1])) {
            end = i + 2;
            while (end < sql.size() && InName(sql[end])) {
                ++end;
            }
            out.markers.push_back(sql.substr(i + 1, end - i - 1));
            out.text += '?';
            i = end;
            continue;
        }
        out.text.append(sql, i, end - i);
        i = end;
    }
    return out;
}

}  // namespace lvx::db
