#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <gtest/gtest.h>

namespace lvx::test {

// Names each row of a parameterized suite, for INSTANTIATE_TEST_SUITE_P: a case row by its
// `name` member, a text by itself, any other value as GoogleTest prints it (teach it a type
// with a PrintTo beside the type), and a combination by its parts joined with '_'.
// Blanks become '_'; other characters a test name may not hold are left out.
struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& row) const {
        std::string name;
        for (const char c : Of(row.param)) {
            if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_') {
                name += c;
            } else if (c == ' ') {
                name += '_';
            }
        }
        return name;
    }

private:
    template <class Part>
    static std::string Of(const Part& part) {
        if constexpr (requires { part.name; }) {
            return std::string(part.name);
        } else if constexpr (std::is_convertible_v<const Part&, std::string_view>) {
            return std::string(std::string_view(part));
        } else {
            return ::testing::PrintToString(part);
        }
    }

    template <class... Parts>
    static std::string Of(const std::tuple<Parts...>& parts) {
        return std::apply([](const auto& first,
                             const auto&... rest) { return (Of(first) + ... + ("_" + Of(rest))); },
                          parts);
    }
};

}  // namespace lvx::test
