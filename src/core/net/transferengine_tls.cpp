// The lanes' TLS: which TLS library libcurl runs on, the OpenSSL tuning used when it is the
// OpenSSL known here, and the trusted authorities (the system's and any extra CA files).
#include "core/net/transferengine_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace nuvexa {

using namespace transfer;

// The OpenSSL that libcurl loaded, reached in its libraries (never loaded here).
// Its read-ahead: a read takes what the socket holds, up to the buffer's size, instead of a
// record's header and then its body; the records it buffered are handed to curl by `drainTls`,
// since curl asks only the socket whether there is more to read.
// Its certificate store: parsed once for the process (`trustFor`), where libcurl would parse the
// system's bundle again for every lane's multi handle, tens of milliseconds each.
struct transfer::OpenSsl {
    decltype(&::SSL_CTX_ctrl) ctxCtrl = nullptr;
    decltype(&::SSL_CTX_set_default_read_buffer_len) setReadBufferLen = nullptr;
    decltype(&::SSL_has_pending) hasPending = nullptr;
    decltype(&::SSL_CTX_set1_cert_store) ctxSetStore = nullptr;
    decltype(&::X509_STORE_new) storeNew = nullptr;
    decltype(&::X509_STORE_free) storeFree = nullptr;
    decltype(&::X509_STORE_load_file) storeLoadFile = nullptr;
    decltype(&::X509_STORE_load_path) storeLoadPath = nullptr;
    decltype(&::X509_STORE_set_flags) storeSetFlags = nullptr;
    decltype(&::ERR_clear_error) clearErrors = nullptr;
};

// A set of trusted authorities: the parsed store, and the name libcurl knows it by. libcurl
// reuses a connection or resumes a TLS session only for the same certificate folder, so the
// folder named carries the set's identity: what was verified under one set never serves
// another. The store itself replaces libcurl's in `onSslContext`; libcurl's own folder, when it
// has one, is the first the name lists.
struct transfer::TrustSet {
    const OpenSsl *ssl = nullptr;
    X509_STORE *store = nullptr;
    QByteArray name;
    ~TrustSet() { ssl->storeFree(store); }
};

namespace {

// Large enough for the records that arrive between two rounds of a busy lane, small enough to
// keep per connection.
constexpr size_t kTlsReadBuffer = 128 * 1024;
// Copies of the bundle a lane keeps for sets of extra files it may meet again.
constexpr size_t kKeptCaCopies = 4;
// Records handed over per round before the lane looks at its line and its sockets again.
constexpr int kDrainPasses = 64;

// libcurl's own authorities, as it was built: a bundle file, a folder, or both (null when not).
const char *builtInBundle(const curlapi::Api *curl)
{
    const curl_version_info_data *info = curl->version_info(CURLVERSION_NOW);
    return info && info->age >= CURLVERSION_NINTH && info->cainfo && *info->cainfo ? info->cainfo : nullptr;
}

const char *builtInFolder(const curlapi::Api *curl)
{
    const curl_version_info_data *info = curl->version_info(CURLVERSION_NOW);
    return info && info->age >= CURLVERSION_NINTH && info->capath && *info->capath ? info->capath : nullptr;
}

// The OpenSSL 3 whose functions are looked up here, only when it is the one libcurl itself runs
// on: libcurl may be built on another TLS library while an OpenSSL is loaded for something else
// in the process, or reach another OpenSSL than the one loaded under the name looked up.
const OpenSsl *loadOpenSsl(const curlapi::Api *curl)
{
    if (const QByteArray off = qgetenv("NUVEXA_PLAIN_TLS"); !off.isEmpty() && off != "0")
        return nullptr;
    const curl_version_info_data *info = curl->version_info(CURLVERSION_NOW);
    if (!info || !info->ssl_version || std::strncmp(info->ssl_version, "OpenSSL/3.", 10) != 0)
        return nullptr;
    void *ssl = ::dlopen("libssl.so.3", RTLD_NOLOAD | RTLD_LAZY);
    void *crypto = ::dlopen("libcrypto.so.3", RTLD_NOLOAD | RTLD_LAZY);
    if (!ssl || !crypto || !curl->library)
        return nullptr;
    // The handles stay open: libcurl holds the libraries for the process's life anyway.
    static transfer::OpenSsl o;
    using curlapi::resolveSymbol;
    const bool ok = resolveSymbol(ssl, "SSL_CTX_ctrl", o.ctxCtrl)
        && resolveSymbol(ssl, "SSL_CTX_set_default_read_buffer_len", o.setReadBufferLen)
        && resolveSymbol(ssl, "SSL_has_pending", o.hasPending)
        && resolveSymbol(ssl, "SSL_CTX_set1_cert_store", o.ctxSetStore)
        && resolveSymbol(crypto, "X509_STORE_new", o.storeNew) && resolveSymbol(crypto, "X509_STORE_free", o.storeFree)
        && resolveSymbol(crypto, "X509_STORE_load_file", o.storeLoadFile)
        && resolveSymbol(crypto, "X509_STORE_load_path", o.storeLoadPath)
        && resolveSymbol(crypto, "X509_STORE_set_flags", o.storeSetFlags)
        && resolveSymbol(crypto, "ERR_clear_error", o.clearErrors);
    if (!ok)
        return nullptr;
    // By address: libcurl, looking the same names up through its own dependencies, must reach
    // these very functions, in both libraries.
    const std::pair<const char *, const void *> same[] = {
        {"SSL_CTX_ctrl", reinterpret_cast<const void *>(o.ctxCtrl)},
        {"SSL_has_pending", reinterpret_cast<const void *>(o.hasPending)},
        {"X509_STORE_new", reinterpret_cast<const void *>(o.storeNew)}};
    for (const auto &[name, address] : same) {
        if (::dlsym(curl->library, name) != address) {
            qCDebug(lcTransfer) << "libcurl's TLS is not the OpenSSL found here";
            return nullptr;
        }
    }
    return &o;
}

// The process's store for the last set of authorities asked for, shared by every lane.
struct SharedTrust {
    std::mutex mutex;
    QByteArray key;
    std::shared_ptr<transfer::TrustSet> set;
};

SharedTrust &sharedTrust()
{
    static SharedTrust *shared = new SharedTrust;  // kept to the end: a lane may end after statics
    return *shared;
}

QByteArray readWholeFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

}  // namespace

const OpenSsl *transfer::openSslTuning(const curlapi::Api *curl)
{
    static const OpenSsl *const loaded = [curl] {
        const OpenSsl *o = loadOpenSsl(curl);
        qCDebug(lcTransfer) << "OpenSSL tuning" << (o ? "on" : "off");
        return o;
    }();
    return loaded;
}

// The certificate authorities: libcurl's own (the bundle and folder it was built with) and any
// extra ones (PEM files separated by ':', as for the API's requests). With the OpenSSL that
// libcurl runs on, every lane of the process verifies against one store parsed once
// (`trustFor`); otherwise libcurl reads them itself: its own, or with extra files a private
// copy of its bundle with them appended, kept for as long as it is used.
void TransferEngine::Lane::useTrust(Transfer &t, const QByteArray &extraFiles)
{
    // The same files are looked at again at most once a second (each start would cost a stat
    // of each).
    const auto now = Clock::now();
    if (!caKey || extraFiles != caFiles || now >= caCheckDue) {
        caFiles = extraFiles;
        caCheckDue = now + kCaCheckInterval;
        const QList<QByteArray> files = extraFiles.split(':');
        QByteArray key;
        for (const QByteArray &file : files) {
            if (file.isEmpty())
                continue;
            // A plain stat (a file time in local time would read the time zone each time).
            struct stat st {};
            if (::stat(file.constData(), &st) == 0)
                key += file + '|' + QByteArray::number(qint64(st.st_ino)) + '|' + QByteArray::number(qint64(st.st_size))
                    + '|' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
                    + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + '\n';
            else
                key += file + "|-\n";
        }
        // Made once for a state of the files, whatever came of it: a store or a copy that
        // cannot be made is not tried again, and warned about, at every start.
        if (key != caKey) {
            caKey = key;
            trust = tls ? trustFor(key, files) : nullptr;
            caPath.clear();
            if (!trust)
                useCaBundle(key, key.isEmpty() ? QList<QByteArray>{} : files);
        }
    }
    t.trust = trust;
    if (trust || caPath.isEmpty())
        return;  // the store is set with the TLS context (`useOpenSsl`), or libcurl's own serve
    need(t, curl->easy_setopt(t.easy, CURLOPT_CAINFO, caPath.constData()), "CURLOPT_CAINFO");
    if (!builtInBundle(curl))
        return;  // libcurl's own folder serves beside the file
    // No certificate folder besides the file: the parsed store is cached only for a file alone
    // (the file holds libcurl's own bundle already).
    need(t, curl->easy_setopt(t.easy, CURLOPT_CAPATH, static_cast<char *>(nullptr)), "CURLOPT_CAPATH");
    // Only a saving (7.87 and later): without it each connection parses the bundle again.
    if (curl->easy_setopt(t.easy, CURLOPT_CA_CACHE_TIMEOUT, kCaCacheSeconds) != CURLE_OK && !caCacheRefusalTold) {
        caCacheRefusalTold = true;
        qCDebug(lcTransfer) << "libcurl keeps no parsed CA store between connections";
    }
}

void TransferEngine::Lane::useCaBundle(const QByteArray &key, const QList<QByteArray> &files)
{
    const char *system = builtInBundle(curl);
    if (files.isEmpty()) {
        // libcurl's own bundle alone, named so that its parsed store is cached; without one,
        // its own folder serves as it was built.
        if (system)
            caPath = system;
        return;
    }
    for (auto it = caCopies.begin(); it != caCopies.end(); ++it) {
        if (it->first == key) {
            caPath = QFile::encodeName(it->second->fileName());
            std::rotate(it, it + 1, caCopies.end());
            return;
        }
    }
    // Without a bundle of its own, libcurl's folder (if any) serves beside the extra ones.
    if (!system && !builtInFolder(curl))
        qCWarning(lcTransfer) << "libcurl has no CA certificates of its own";
    QByteArray bundle = system ? readWholeFile(QFile::decodeName(system)) + '\n' : QByteArray();
    for (const QByteArray &file : files) {
        if (file.isEmpty())
            continue;
        const QByteArray extra = readWholeFile(QString::fromLocal8Bit(file));
        if (extra.isEmpty())
            qCWarning(lcTransfer) << "cannot read the extra CA certificates" << file;
        bundle += extra + '\n';
    }
    auto copy = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/nuvexa-ca-XXXXXX.pem"));
    if (!copy->open()) {
        qCWarning(lcTransfer) << "cannot write the CA bundle:" << copy->errorString();
        return;
    }
    copy->write(bundle);
    if (!copy->flush()) {
        qCWarning(lcTransfer) << "cannot write the CA bundle:" << copy->errorString();
        return;
    }
    copy->close();
    caPath = QFile::encodeName(copy->fileName());
    caCopies.emplace_back(key, std::move(copy));
    if (caCopies.size() > kKeptCaCopies)
        caCopies.pop_front();
}

CURLcode TransferEngine::Lane::onSslContext(CURL *, void *context, void *transfer)
{
    const auto *t = static_cast<Transfer *>(transfer);
    const transfer::OpenSsl *ssl = t->lane->tls;
    auto *ctx = static_cast<SSL_CTX *>(context);
    ssl->ctxCtrl(ctx, SSL_CTRL_SET_READ_AHEAD, 1, nullptr);
    // A read that meets a session ticket or another handshake message goes on to the records
    // after it, so a read that gives nothing means the buffer ends inside a record.
    ssl->ctxCtrl(ctx, SSL_CTRL_MODE, SSL_MODE_AUTO_RETRY, nullptr);
    ssl->setReadBufferLen(ctx, kTlsReadBuffer);
    if (t->trust)
        ssl->ctxSetStore(ctx, t->trust->store);  // one more reference, the context's own
    return CURLE_OK;
}

void TransferEngine::Lane::useOpenSsl(Transfer &t)
{
    if (!tls)
        return;
    // Without the context hook the store of extra authorities would not be set: required.
    need(t, curl->easy_setopt(t.easy, CURLOPT_SSL_CTX_FUNCTION, &Lane::onSslContext), "CURLOPT_SSL_CTX_FUNCTION");
    need(t, curl->easy_setopt(t.easy, CURLOPT_SSL_CTX_DATA, &t), "CURLOPT_SSL_CTX_DATA");
    if (!t.trust)
        return;  // libcurl's own store, from the bundle `useTrust` named
    need(t, curl->easy_setopt(t.easy, CURLOPT_CAINFO, static_cast<char *>(nullptr)), "CURLOPT_CAINFO");
    need(t, curl->easy_setopt(t.easy, CURLOPT_CAPATH, t.trust->name.constData()), "CURLOPT_CAPATH");
}

std::shared_ptr<transfer::TrustSet> TransferEngine::Lane::trustFor(const QByteArray &key,
                                                                   const QList<QByteArray> &files)
{
    SharedTrust &shared = sharedTrust();
    std::lock_guard lock(shared.mutex);
    if (shared.set && shared.key == key)
        return shared.set;
    auto set = std::make_shared<transfer::TrustSet>();
    set->ssl = tls;
    set->store = tls->storeNew();
    const char *bundle = builtInBundle(curl);
    const char *folder = builtInFolder(curl);
    // libcurl's own authorities, as it would read them: its bundle, or its folder (looked in
    // as certificates are needed).
    if (!set->store || (bundle && tls->storeLoadFile(set->store, bundle) != 1)
        || (!bundle && folder && tls->storeLoadPath(set->store, folder) != 1)) {
        tls->clearErrors();
        qCWarning(lcTransfer) << "cannot read libcurl's CA certificates" << (bundle ? bundle : folder);
        return nullptr;
    }
    if (!bundle && !folder)
        qCWarning(lcTransfer) << "libcurl has no CA certificates of its own";
    for (const QByteArray &file : files) {
        if (!file.isEmpty() && tls->storeLoadFile(set->store, file.constData()) != 1)
            qCWarning(lcTransfer) << "cannot read the extra CA certificates" << file;
    }
    tls->clearErrors();  // the thread's error queue is libcurl's to read
    // As libcurl sets up its own: an authority in the store is trusted even when it is not a
    // root.
    tls->storeSetFlags(set->store, X509_V_FLAG_PARTIAL_CHAIN);
    const QByteArray base =
        folder ? QByteArray(folder) : QFile::encodeName(QFileInfo(QFile::decodeName(bundle ? bundle : "/")).path());
    set->name = base;
    if (!key.isEmpty())
        set->name +=
            ':' + base + "/nuvexa-trust-" + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    shared.key = key;
    shared.set = set;
    return set;
}

std::chrono::steady_clock::time_point TransferEngine::Lane::drainTls()
{
    using std::chrono::steady_clock;
    if (!tls)
        return steady_clock::time_point::max();
    const auto now = steady_clock::now();
    int running = 0;
    for (int pass = 0; pass < kDrainPasses; ++pass) {
        bool moved = false;
        // Only the callbacks run inside curl here, and they add or remove no transfer.
        for (auto &[id, t] : transfers) {
            if (t->paused || t->socket == CURL_SOCKET_BAD || now < t->tlsRetryAt)
                continue;
            curl_tlssessioninfo *info = nullptr;
            if (curl->easy_getinfo(t->easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info
                || info->backend != CURLSSLBACKEND_OPENSSL || !info->internals
                || !tls->hasPending(static_cast<const SSL *>(info->internals)))
                continue;
            const unsigned before = t->delivered;
            curl->multi_socket_action(multi, t->socket, CURL_CSELECT_IN, &running);
            if (t->delivered != before) {
                moved = true;
                t->tlsBackoffMs = 1;
                continue;
            }
            // Nothing came out: most likely the start of a record, whose rest the socket
            // brings. A handshake step consumes records without any, so ask again later.
            t->tlsRetryAt = now + std::chrono::milliseconds(t->tlsBackoffMs);
            t->tlsBackoffMs = std::min(t->tlsBackoffMs * 2, transfer::kPollMs);
        }
        if (!moved)
            break;
        if (pass + 1 == kDrainPasses)
            return now;  // records may be left: the next round comes at once
    }
    auto next = steady_clock::time_point::max();
    for (const auto &[id, t] : transfers)
        if (t->tlsRetryAt > now)
            next = std::min(next, t->tlsRetryAt);
    return next;
}

}  // namespace nuvexa
