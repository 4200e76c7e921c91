#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/token_file.h"
#include "tests/support/case_name.h"

namespace {

using Fault = common::TokenFile::Fault;

struct ContentCase {
    const char* name;
    std::string content;
    std::string token;
    Fault fault;
};

class TokenRule : public ::testing::TestWithParam<ContentCase> {};

TEST_P(TokenRule, KeepsOneWordOfVisibleAscii) {
    const common::TokenFile read = common::TokenFromContent(GetParam().content);
    EXPECT_EQ(read.fault, GetParam().fault);
    EXPECT_EQ(read.token, GetParam().token);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, TokenRule,
    ::testing::Values(
        ContentCase{"Plain", "s3cr3t-Token_0", "s3cr3t-Token_0", Fault::None},
        ContentCase{"FinalLineEnd", "s3cr3t\n", "s3cr3t", Fault::None},
        ContentCase{"WindowsLineEnd", "s3cr3t\r\n", "s3cr3t", Fault::None},
        ContentCase{"BlanksAroundIt", " \t\ns3cr3t \t\r\n\n", "s3cr3t", Fault::None},
        ContentCase{"Base64Padding", "YWJj+/==", "YWJj+/==", Fault::None},
        ContentCase{"Empty", "", "", Fault::Empty},
        ContentCase{"OnlyBlanks", " \t\r\n", "", Fault::Empty},
        ContentCase{"SpaceInside", "s3cr3t token", "", Fault::InvalidCharacter},
        ContentCase{"TabInside", "s3cr3t\ttoken", "", Fault::InvalidCharacter},
        ContentCase{"TwoLines", "s3cr3t\nother", "", Fault::InvalidCharacter},
        ContentCase{"NulInside", std::string("s3cr3t\0x", 8), "", Fault::InvalidCharacter},
        ContentCase{"NulAtTheEnd", std::string("s3cr3t\0", 7), "", Fault::InvalidCharacter},
        ContentCase{"Delete", "s3cr3t\x7F", "", Fault::InvalidCharacter},
        ContentCase{"NonAscii", "s\xC3\xA9nha", "", Fault::InvalidCharacter},
        ContentCase{"FormFeed", "s3cr3t\f", "", Fault::InvalidCharacter}),
    lvx::test::CaseName());

class TokenFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("lvx-token-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Write(const std::string& content) {
        const std::filesystem::path file = m_dir / "token";
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

    std::filesystem::path m_dir;
};

TEST_F(TokenFileOnDisk, IsReadByTheRule) {
    const common::TokenFile read = common::ReadTokenFile(Write("s3cr3t\n"));
    EXPECT_EQ(read.fault, Fault::None);
    EXPECT_EQ(read.token, "s3cr3t");
    EXPECT_EQ(common::ReadTokenFile(Write("a b\n")).fault, Fault::InvalidCharacter);
    EXPECT_EQ(common::ReadTokenFile(Write("")).fault, Fault::Empty);
}

TEST_F(TokenFileOnDisk, ThatCannotBeReadIsSaidSo) {
    EXPECT_EQ(common::ReadTokenFile((m_dir / "missing").string()).fault, Fault::Unreadable);
    EXPECT_EQ(common::ReadTokenFile(m_dir.string()).fault, Fault::Unreadable);
}

TEST_F(TokenFileOnDisk, TokenOfNamesTheFileInEitherLanguageButNeverItsContent) {
    EXPECT_EQ(common::TokenOf(Write("s3cr3t\n"), common::Language::Portuguese), "s3cr3t");
    const std::string missing = (m_dir / "missing").string();
    for (const auto language : {common::Language::Portuguese, common::Language::English}) {
        // No content: no file.
        for (const auto& [content, fault] :
             {std::pair<const char*, Fault>{"s3cr3t token", Fault::InvalidCharacter},
              {" \n", Fault::Empty},
              {nullptr, Fault::Unreadable}}) {
            const std::string path = content != nullptr ? Write(content) : missing;
            try {
                common::TokenOf(path, language);
                ADD_FAILURE() << path;
            } catch (const common::TokenFileError& e) {
                EXPECT_EQ(e.Fault(), fault);
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
                EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
            }
        }
    }
}

}  // namespace
