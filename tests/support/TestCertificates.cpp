#include "support/TestCertificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace {
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary);
    file << content;
    if (!file) throw std::runtime_error("cannot write " + path);
}

void Openssl(const std::string& arguments) {
    const std::string command = "openssl " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A key and a certificate signed by the authority, for `subjectAltName`.
void SignedLeaf(const std::string& folder, const std::string& name, const std::string& subjectAltName,
                int serial) {
    const std::string base = folder + "/" + name;
    WriteFile(base + ".cnf",
              "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = " + name + "\n");
    WriteFile(base + ".ext",
              "basicConstraints = CA:FALSE\n"
              "keyUsage = critical,digitalSignature\n"
              "extendedKeyUsage = serverAuth\n"
              "authorityKeyIdentifier = keyid\n"
              "subjectAltName = " + subjectAltName + "\n");
    Openssl("req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -config " + base +
            ".cnf -keyout " + base + ".key -out " + base + ".csr");
    Openssl("x509 -req -in " + base + ".csr -CA " + folder + "/ca.pem -CAkey " + folder + "/ca.key -set_serial " +
            std::to_string(serial) + " -days 2 -extfile " + base + ".ext -out " + base + ".pem");
}
}  // namespace

TestCertificates MakeTestCertificates(const std::string& folder) {
    WriteFile(folder + "/ca.cnf",
              "[req]\ndistinguished_name = dn\nx509_extensions = v3_ca\nprompt = no\n"
              "[dn]\nCN = Gateway Test CA\n"
              "[v3_ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
              "subjectKeyIdentifier = hash\n");
    Openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -config " + folder +
            "/ca.cnf -keyout " + folder + "/ca.key -out " + folder + "/ca.pem");
    SignedLeaf(folder, "server", "IP:127.0.0.1", 2);
    SignedLeaf(folder, "elsewhere", "DNS:elsewhere.invalid", 3);
    return TestCertificates{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key",
                            folder + "/elsewhere.pem", folder + "/elsewhere.key"};
}
