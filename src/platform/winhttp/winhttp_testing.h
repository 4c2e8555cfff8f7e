// Test-only additions to the WinHTTP stand-in. Product code never includes
// this header.
#pragma once

#include <string>

namespace pianzhou::winhttp {

// Trusts the CA certificates in this PEM file besides the system store, for
// every request sent from now on in this process. The file is read at once.
// Returns false when it cannot be read or holds no certificate.
bool trust_extra_ca_file(const std::string& pem_path);

}  // namespace pianzhou::winhttp
