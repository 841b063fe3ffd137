#pragma once
#include <string>
#include <vector>

namespace pagepop::test {

// A fresh certificate authority and one server certificate it issued (EC P-256, valid from an
// hour ago for two days), all as PEM text.
struct TestCertificates {
    std::string caPem;
    std::string certificatePem;
    std::string privateKeyPem;

    // `names` go into the server certificate's subject alternative names: IPv4 addresses as
    // IP entries, anything else as DNS entries. Throws std::runtime_error when OpenSSL fails.
    static TestCertificates make(const std::vector<std::string>& names);
};

}  // namespace pagepop::test
