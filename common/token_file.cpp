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

}  // namespace common
