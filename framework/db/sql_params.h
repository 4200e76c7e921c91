#pragma once

#include <string>
#include <vector>

namespace lvx::db {

// SQL text with its ":NAME" parameters replaced by positional "?" markers, and the name of
// each marker in order. A name used twice gets two markers, so every driver can bind it
// (named placeholders may not repeat). Quoted texts and identifiers, comments and "::" casts
// are left alone.
struct PositionalSql {
    std::string text;
    std::vector<std::string> markers;
};

PositionalSql ToPositional(const std::string& sql);

}  // namespace lvx::db
