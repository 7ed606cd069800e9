#pragma once
// A private certificate authority made at test time by tools/make-test-ca (the openssl
// command line), and server certificates it signs: nothing of it is trusted by the system.
#include <string>

struct TestCertificates {
    std::string caCertificate;  // PEM file of the authority, for ZEP_CA_FILE
    // For 127.0.0.1 (subjectAltName IP:127.0.0.1).
    std::string serverCertificate;
    std::string serverKey;
    // Signed by the same authority for another name only (DNS:elsewhere.invalid).
    std::string otherNameCertificate;
    std::string otherNameKey;
};

// Writes the files into `folder`; throws, with the tool's words, when it fails.
TestCertificates MakeTestCertificates(const std::string& folder);
