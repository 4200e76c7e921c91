#pragma once

#include <stdexcept>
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

// Who besides its owner may use a token file. A server refuses one that every user may read
// or that others than its owner may change, as ssh refuses such a key; its group may read
// it, so that the users of one group can call a server on their own machine.
struct TokenFileMode {
    enum class Exposure { None, ReadableByAll, WritableByOthers };

    Exposure exposure = Exposure::None;
    unsigned permissions = 0;  // the file's mode bits, 0644 say; 0 when it cannot be seen
};

TokenFileMode ModeOfTokenFile(const std::string& path);

// The rule applied to a file's content.
TokenFile TokenFromContent(std::string content);

// Who reads what is wrong with a token file: the client's user reads Portuguese, the server's
// operator English.
enum class Language { Portuguese, English };

// A token file that breaks the rule. The message names the file and says what is wrong; it
// never shows the file's content.
class TokenFileError : public std::runtime_error {
public:
    TokenFileError(TokenFile::Fault fault, const std::string& message)
        : std::runtime_error(message), m_fault(fault) {}
    TokenFile::Fault Fault() const { return m_fault; }

private:
    TokenFile::Fault m_fault;
};

// The token of the file, or a TokenFileError in `language`.
std::string TokenOf(const std::string& path, Language language);

}  // namespace common
