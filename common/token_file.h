#pragma once

#include <string>

namespace common {

// What reading a bearer token file found. The client sends the token in an HTTP header and
// the server compares that header with it, so both hold the file to one rule: the content
// without blanks (spaces, tabs, line ends) at either end, one word of visible ASCII
// characters.
struct TokenFile {
    enum class Fault { None, Unreadable, Empty, InvalidCharacter };

    std::string token;  // empty unless fault is None
    Fault fault = Fault::None;
};

TokenFile ReadTokenFile(const std::string& path);

// The rule applied to a file's content.
TokenFile TokenFromContent(std::string content);

}  // namespace common
