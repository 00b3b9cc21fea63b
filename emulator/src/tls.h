#pragma once
// The emulator's own certificate authority and server certificate, made in process with
// OpenSSL (EC P-256, valid for two days). Clients trust the CA through its PEM file; the
// private keys never leave memory.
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
    X509Ptr serverCert;  // CN 127.0.0.1, subjectAltName IP:127.0.0.1 and DNS:localhost
    PkeyPtr serverKey;
};

// Makes a fresh server certificate signed by the process's CA (made on first use, then the
// same for every emulator of the process). False with a message on failure.
bool makeCredentials(Credentials &out, std::string *error);
std::string toPem(X509 *cert);
// Writes `text` to `path` (replacing it atomically), with the given permission bits.
bool writeFileAtomically(const std::string &path, const std::string &text, unsigned mode, std::string *error);

}  // namespace nuvexa::emu
