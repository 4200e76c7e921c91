#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lvx::test {

// A throw-away certificate authority, made at test time with the openssl command line in a
// temporary folder that is removed with it.
class TestCa final {
public:
    // Nothing, with the reason in `why`, when the openssl program is not installed. A program
    // that fails is a std::runtime_error naming its log.
    static std::unique_ptr<TestCa> Create(std::string& why);
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // The authority's certificate (PEM): what a client trusts.
    std::string CertificateFile() const { return (m_dir / "ca.pem").string(); }

    struct Issued {
        std::string certificate;
        std::string key;
        std::string bundle;  // the certificate and its key in one file, as HAProxy takes them
    };
    // A server certificate for `names` (host names and IP addresses), issued by this authority
    // and valid from now for `days` (a negative count: expired already). The files are named
    // after `name`.
    Issued Issue(const std::string& name, const std::vector<std::string>& names,
                 int days = 2) const;

private:
    TestCa() = default;
    void Run(const std::string& command) const;

    std::filesystem::path m_dir;
};

}  // namespace lvx::test
