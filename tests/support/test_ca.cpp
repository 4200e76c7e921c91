/*
 * Runs the openssl program through the shell to make a self-signed authority and the server
 * certificates it signs. The files in m_dir are the only state: Create leaves ca.key and ca.pem
 * there, and each Issue signs with them. The destructor removes the folder, so the paths in an
 * Issued are good only while its TestCa lives.
 */
#include "tests/support/test_ca.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace lvx::test {
namespace {

bool IsAddress(const std::string& name) {
    // An in6_addr has room for the result of either family; only the return value matters.
    in6_addr address{};
    return ::inet_pton(AF_INET, name.c_str(), &address) == 1 ||
           ::inet_pton(AF_INET6, name.c_str(), &address) == 1;
}

// The certificate request of one subject, and the extensions of what is signed for it.
void WriteConfig(const std::filesystem::path& file, const std::string& subject,
                 const std::string& extensions) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // openssl reads it.
    std::ofstream(file) << "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = " << subject
                        << "\n[signed]\n"
                        << extensions;
}

}  // namespace

std::unique_ptr<TestCa> TestCa::Create(std::string& why) {
    // The shell also returns a nonzero status when it cannot find the program.
    if (std::system("openssl version >/dev/null 2>&1") != 0) {
        why = "the openssl program is not installed";
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<TestCa> ca(new TestCa);
    std::string pattern = (std::filesystem::temp_directory_path() / "lvx-ca-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a string it can change.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a folder for the test authority");
    }
    ca->m_dir = pattern;
    WriteConfig(ca->m_dir / "ca.cnf", "Lvx test authority",
                "basicConstraints = critical, CA:TRUE\n"
                "keyUsage = critical, keyCertSign, cRLSign\n"
                "subjectKeyIdentifier = hash\n");
    ca->Run(
        "req -x509 -config ca.cnf -extensions signed -newkey ec -pkeyopt "
        "ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 2");
    return ca;
}

TestCa::~TestCa() {
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal, as suits a destructor.
    std::filesystem::remove_all(m_dir, ignored);
}

void TestCa::Run(const std::string& command) const {
    // Commands run inside the folder, so they can use bare file names; their output is appended to
    // one log.
    const std::string line = "cd " + m_dir.string() + " && openssl " + command + " >>" +
                             (m_dir / "openssl.log").string() + " 2>&1";
    if (std::system(line.c_str()) != 0) {
        throw std::runtime_error("openssl failed; see " + (m_dir / "openssl.log").string());
    }
}

TestCa::Issued TestCa::Issue(const std::string& name, const std::vector<std::string>& names,
                             int days) const {
    std::string alternatives;
    for (const std::string& each : names) {
        alternatives += (alternatives.empty() ? "" : ", ") +
                        std::string(IsAddress(each) ? "IP:" : "DNS:") + each;
    }
    // The first name is also the subject, so `names` must not be empty.
    WriteConfig(m_dir / (name + ".cnf"), names.front(),
                "basicConstraints = CA:FALSE\n"
                "keyUsage = critical, digitalSignature\n"
                "extendedKeyUsage = serverAuth\n"
                "subjectAltName = " +
                    alternatives +
                    "\n"
                    "authorityKeyIdentifier = keyid\n");
    Run("req -new -config " + name + ".cnf -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 " +
        "-nodes -keyout " + name + ".key -out " + name + ".csr");
    // The serial number comes from the name, and the shift keeps it below the top bit. The
    // extensions are read from the [signed] section of the same config file that made the request.
    Run("x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -set_serial " +
        std::to_string(std::hash<std::string>{}(name) >> 1) + " -days " + std::to_string(days) +
        " -extfile " + name + ".cnf -extensions signed -out " + name + ".pem");
    Issued issued{(m_dir / (name + ".pem")).string(), (m_dir / (name + ".key")).string(),
                  (m_dir / (name + ".bundle.pem")).string()};
    // The certificate goes first, then the key.
    std::ofstream(issued.bundle) << std::ifstream(issued.certificate).rdbuf()
                                 << std::ifstream(issued.key).rdbuf();
    return issued;
}

}  // namespace lvx::test
