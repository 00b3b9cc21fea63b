/*
 * Makes the TLS credentials for one emulator start: it settles on an authority, then has it sign a
 * fresh server certificate. makeCredentials() looks in the data folder first; a kept authority is
 * checked by readAuthority(), and an empty folder gets the process's shared one, made by
 * makeCert() if there is none yet and written out as PEM. The shared authority sits behind a
 * mutex, and each Credentials holds its own counted references to the certificate and key.
 * Failures come back as false or an empty result, with OpenSSL's reason added where its error
 * queue has one.
 */
#include "tls.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace nuvexa::emu {

namespace {

// Reports the earliest queued error and then empties the queue, so that leftovers are not blamed
// for a later failure.
std::string opensslError(const char *what)
{
    std::string out = what;
    const unsigned long e = ERR_get_error();
    if (e) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        out += ": ";
        out += buf;
    }
    ERR_clear_error();
    return out;
}

PkeyPtr makeKey() { return PkeyPtr(EVP_EC_gen("P-256")); }

// The context lets OpenSSL work out values that depend on the certificates: "hash" needs the
// subject's public key and "keyid" the issuer's key identifier, so both must be set beforehand.
// X509_add_ext stores a copy, hence the free on either outcome.
bool addExt(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// An authority kept in a data folder outlives many starts; a server certificate is made anew
// at each.
constexpr long kAuthorityDays = 3650;

// With a null `issuer` and `issuerKey` the certificate is signed by its own key, as the authority
// is. Returns null on failure, leaving the reason in OpenSSL's queue for opensslError().
X509Ptr makeCert(EVP_PKEY *key, const char *cn, const std::string &extraName, X509 *issuer, EVP_PKEY *issuerKey,
                 bool ca, long days)
{
    X509Ptr cert(X509_new());
    if (!cert)
        return nullptr;
    X509_set_version(cert.get(), 2);  // v3
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return nullptr;
    // The top bit of the first byte is the sign in the DER encoding; clearing it leaves 127 random
    // bits.
    serial[0] &= 0x7f;  // a positive serial number
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    if (!bn)
        return nullptr;
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // An hour of slack before now for clocks that differ a little.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Counted from now, not from the start date: 2 days gives 172800 seconds ahead, and a total
    // validity one hour longer.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    // This points into the certificate itself, so the entries below change it in place. They must
    // be there before the issuer name is copied, because a self-signed certificate copies its own
    // subject.
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Nuvexa emulator"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = true;
    if (ca) {
        // A path length of 0 lets this authority sign server certificates but no further
        // authorities.
        ok = ok && addExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        ok = ok && addExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        ok = ok && addExt(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        ok = ok && addExt(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && addExt(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        ok = ok && addExt(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        std::string names = "IP:127.0.0.1,DNS:localhost";
        if (!extraName.empty())
            names += ",DNS:" + extraName;
        ok = ok && addExt(cert.get(), signer, NID_subject_alt_name, names.c_str());
        ok = ok && addExt(cert.get(), signer, NID_subject_key_identifier, "hash");
        ok = ok && addExt(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    // X509_sign returns the signature's length, so 0 or less is a failure.
    if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

}  // namespace

std::string authorityCertPath(const std::string &dataDir) { return dataDir + "/ca.pem"; }
std::string authorityKeyPath(const std::string &dataDir) { return dataDir + "/ca-key.pem"; }

namespace {

// No cipher is passed, so the PEM text holds the key unencrypted; that is why its file gets mode
// 0600. Empty on failure.
std::string keyToPem(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    std::string out;
    if (PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char *data = nullptr;
        // `data` points into the BIO's own memory, so it is copied out before the BIO is freed.
        const long len = BIO_get_mem_data(bio, &data);
        out.assign(data, static_cast<size_t>(len));
    }
    BIO_free(bio);
    return out;
}

// Reads the authority kept in `dataDir`; false with a message when it cannot be used.
bool readAuthority(const std::string &dataDir, X509Ptr &cert, PkeyPtr &key, std::string *error)
{
    const auto fail = [error](const std::string &message) {
        if (error)
            *error = message;
        ERR_clear_error();
        return false;
    };
    const std::string certPath = authorityCertPath(dataDir);
    const std::string keyPath = authorityKeyPath(dataDir);
    const std::string advice = " (remove " + certPath + " and " + keyPath + " to make a new authority)";
    if (FILE *f = std::fopen(keyPath.c_str(), "rb")) {
        key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
        std::fclose(f);
    }
    if (!key)
        return fail("cannot read the authority's key " + keyPath + advice);
    if (FILE *f = std::fopen(certPath.c_str(), "rb")) {
        cert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
        std::fclose(f);
    }
    if (!cert)
        return fail("cannot read the authority's certificate " + certPath + advice);
    if (X509_check_private_key(cert.get(), key.get()) != 1)
        return fail("the authority's certificate and key do not match" + advice);
    // X509_check_ca gives several non-zero values for different kinds of authority; only 0 means
    // it is none.
    if (X509_check_ca(cert.get()) == 0)
        return fail(certPath + " is not a certificate authority" + advice);
    // Made on a machine whose clock ran ahead: clients would refuse every connection.
    if (X509_cmp_current_time(X509_get0_notBefore(cert.get())) >= 0)
        return fail("the authority in " + certPath + " is not valid yet" + advice);
    // The comparison returns 0 when the time cannot be read, so both date checks count 0 as a
    // refusal.
    if (X509_cmp_current_time(X509_get0_notAfter(cert.get())) <= 0)
        return fail("the authority in " + certPath + " has expired" + advice);
    return true;
}

// Whether `path` names anything at all (a dangling link too); false with the reason in `err`.
bool present(const std::string &path, int &err)
{
    // lstat does not follow links, so a dangling one still counts as present. On success `err` is
    // left alone, and the caller relies on the 0 it put there.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        return true;
    err = errno;
    return false;
}

}  // namespace

bool makeCredentials(const std::string &dataDir, const std::string &extraName, Credentials &out, std::string *error)
{
    // One authority per process unless a data folder brings its own: a client that read the CA
    // file once (Qt caches its TLS configuration) keeps trusting every emulator started later
    // in the same process.
    static std::mutex mutex;
    // Both are set together or not at all, and are touched only under the mutex.
    static X509Ptr caCert;
    static PkeyPtr caKey;
    {
        std::lock_guard lock(mutex);
        const std::string certPath = authorityCertPath(dataDir);
        const std::string keyPath = authorityKeyPath(dataDir);
        // Either file there (a dangling link too) means a kept authority; anything but "no such
        // file" when looking is a folder that cannot be judged.
        int keyErrno = 0;
        int certErrno = 0;
        const bool hasKey = present(keyPath, keyErrno);
        const bool hasCert = present(certPath, certErrno);
        // ENOENT just means the file is absent, which the cases below handle. Another error, such
        // as a folder that may not be searched, stops here, before a new authority could be
        // written over one that was not seen.
        for (const auto &[err, path] : {std::pair{keyErrno, &keyPath}, std::pair{certErrno, &certPath}}) {
            if (err != 0 && err != ENOENT) {
                if (error)
                    *error = "cannot look at " + *path + ": " + std::strerror(err);
                return false;
            }
        }
        if (!hasKey && hasCert) {
            // Clients may trust this authority: a new one in its place would lock them out, so
            // the folder is left for its owner to mend.
            if (error)
                *error = "the authority in " + certPath + " has lost its key " + keyPath
                    + " (bring the key back, or remove " + certPath + " to make a new authority)";
            return false;
        }
        if (hasKey) {
            // The references are filled as the files are read, so after a failure `out` may hold a
            // key or certificate that was refused.
            if (!readAuthority(dataDir, out.caCert, out.caKey, error))
                return false;
            // The first kept authority read also becomes the process's own if there is none yet,
            // so a later start on an empty folder shares it. Raising the count gives each smart
            // pointer a reference of its own to free.
            if (!caCert) {
                X509_up_ref(out.caCert.get());
                caCert.reset(out.caCert.get());
                EVP_PKEY_up_ref(out.caKey.get());
                caKey.reset(out.caKey.get());
            }
        } else {
            if (!caCert) {
                PkeyPtr key = makeKey();
                if (!key) {
                    if (error)
                        *error = opensslError("cannot make an EC key");
                    return false;
                }
                X509Ptr cert = makeCert(key.get(), "Nuvexa emulator CA", {}, nullptr, nullptr, true, kAuthorityDays);
                if (!cert) {
                    if (error)
                        *error = opensslError("cannot make the CA certificate");
                    return false;
                }
                caKey = std::move(key);
                caCert = std::move(cert);
            }
            // The key first: a certificate without its key is no authority to keep.
            const std::string keyPem = keyToPem(caKey.get());
            if (keyPem.empty()) {
                if (error)
                    *error = opensslError("cannot write the authority's key");
                return false;
            }
            if (!writeFileAtomically(authorityKeyPath(dataDir), keyPem, 0600, error)
                || !writeFileAtomically(authorityCertPath(dataDir), toPem(caCert.get()), 0644, error))
                return false;
            X509_up_ref(caCert.get());
            out.caCert.reset(caCert.get());
            EVP_PKEY_up_ref(caKey.get());
            out.caKey.reset(caKey.get());
        }
    }
    // From here on only `out` is used, with its own references, so the lock is no longer needed.
    out.serverKey = makeKey();
    if (!out.serverKey) {
        if (error)
            *error = opensslError("cannot make an EC key");
        return false;
    }
    out.serverCert = makeCert(out.serverKey.get(), "127.0.0.1", extraName, out.caCert.get(), out.caKey.get(), false, 2);
    if (!out.serverCert) {
        if (error)
            *error = opensslError("cannot make the server certificate");
        return false;
    }
    return true;
}

std::string toPem(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    if (!bio)
        return {};
    std::string out;
    if (PEM_write_bio_X509(bio, cert) == 1) {
        char *data = nullptr;
        const long len = BIO_get_mem_data(bio, &data);
        out.assign(data, static_cast<size_t>(len));
    }
    BIO_free(bio);
    return out;
}

bool writeFileAtomically(const std::string &path, const std::string &text, unsigned mode, std::string *error)
{
    // The temporary file sits beside the target because rename replaces a file in one step only
    // within a file system. A leftover from an interrupted run is removed first, or O_EXCL would
    // refuse to create it.
    const std::string tmp = path + ".tmp";
    ::unlink(tmp.c_str());
    // The process's umask can take bits away from `mode` here: 0644 under umask 077 becomes 0600.
    // The fchmod after writing sets the exact bits, still before the file appears under its final
    // name.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        if (error)
            *error = "cannot write " + tmp;
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text: if 512 of 700 bytes go out, the next round sends
        // the 188 left from offset 512.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            if (error)
                *error = "cannot write " + tmp;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::fchmod(fd, mode);
    ::close(fd);
    // Until this succeeds the old file stays whole at `path`, so a reader finds either the old
    // text or the new, never a part.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace nuvexa::emu
