#pragma once
// The emulator's own certificate authority and server certificate, made with OpenSSL (EC
// P-256). The authority is kept in the data folder ("ca.pem", and "ca-key.pem" readable by its
// owner only) so that a client trusting it still reaches the emulator after a restart on that
// folder; the server certificate is made anew at every start (valid for two days) and its key
// never leaves memory.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace nuvexa::emu {

struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct Credentials {
    X509Ptr caCert;
    PkeyPtr caKey;
    X509Ptr serverCert;  // CN 127.0.0.1, subjectAltName IP:127.0.0.1, DNS:localhost and the extra name
    PkeyPtr serverKey;
};

// The authority's files in a data folder.
std::string authorityCertPath(const std::string &dataDir);
std::string authorityKeyPath(const std::string &dataDir);

// The authority kept in `dataDir` when it holds one (its certificate and key must both be
// there, match and be current, else false with a message naming the file and nothing is
// replaced); otherwise the process's
// (made on first use, then the same for every emulator of the process), written there first.
// Then a fresh server certificate signed by it, naming `extraName` too when not empty. False
// with a message on failure.
bool makeCredentials(const std::string &dataDir, const std::string &extraName, Credentials &out, std::string *error);
std::string toPem(X509 *cert);
// Writes `text` to `path` (replacing it atomically), with the given permission bits.
bool writeFileAtomically(const std::string &path, const std::string &text, unsigned mode, std::string *error);

}  // namespace nuvexa::emu
