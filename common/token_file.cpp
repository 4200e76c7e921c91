#include "common/token_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace common {

TokenFile ReadTokenFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    // A folder opens on Linux, and then reads as if it were empty.
    if (!in || std::filesystem::is_directory(path, error)) {
        return {{}, TokenFile::Fault::Unreadable};
    }
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return {{}, TokenFile::Fault::Unreadable};
    }
    return TokenFromContent(std::move(content));
}

TokenFileMode ModeOfTokenFile(const std::string& path) {
    using std::filesystem::perms;
    std::error_code error;
    const perms mode = std::filesystem::status(path, error).permissions();
    if (error || mode == perms::unknown) {
        return {};
    }
    TokenFileMode found;
    found.permissions = static_cast<unsigned>(mode & perms::mask);
    if ((mode & (perms::group_write | perms::others_write)) != perms::none) {
        found.exposure = TokenFileMode::Exposure::WritableByOthers;
    } else if ((mode & perms::others_read) != perms::none) {
        found.exposure = TokenFileMode::Exposure::ReadableByAll;
    }
    return found;
}

TokenFile TokenFromContent(std::string content) {
    constexpr const char* kBlanks = " \t\r\n";
    const auto last = content.find_last_not_of(kBlanks);
    if (last == std::string::npos) {
        return {{}, TokenFile::Fault::Empty};
    }
    content.erase(last + 1);
    content.erase(0, content.find_first_not_of(kBlanks));
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E) {
            return {{}, TokenFile::Fault::InvalidCharacter};
        }
    }
    return {std::move(content), TokenFile::Fault::None};
}

std::string TokenOf(const std::string& path, Language language) {
    TokenFile read = ReadTokenFile(path);
    const bool pt = language == Language::Portuguese;
    switch (read.fault) {
        case TokenFile::Fault::None:
            break;
        case TokenFile::Fault::Unreadable:
            throw TokenFileError(
                read.fault,
                pt ? "Não foi possível ler o arquivo do token do servidor de aplicação: " + path +
                         "."
                   : "cannot read the token file " + path);
        case TokenFile::Fault::Empty:
            throw TokenFileError(
                read.fault,
                pt ? "O arquivo do token do servidor de aplicação está vazio: " + path + "."
                   : "the token file " + path + " is empty");
        case TokenFile::Fault::InvalidCharacter:
            throw TokenFileError(
                read.fault,
                pt ? "O arquivo do token do servidor de aplicação contém caracteres inválidos: " +
                         path + "."
                   : "the token file " + path +
                         " holds characters a token may not have (blanks, control characters or "
                         "characters outside ASCII)");
    }
    return std::move(read.token);
}

}  // namespace common
