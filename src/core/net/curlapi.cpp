#include "core/net/curlapi.h"

#include <QDebug>

#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <optional>

namespace nuvexa::curlapi {

namespace {

// The version a test has the library report (0: its own).
unsigned g_testVersion = 0;
const char *g_testVersionText = nullptr;

// The option a test has libcurl refuse, and libcurl's own setopt behind the one that refuses it.
std::optional<CURLoption> g_refusedOption;
decltype(&::curl_easy_setopt) g_realSetopt = nullptr;

CURLcode refusingSetopt(CURL *handle, CURLoption option, ...)
{
    va_list args;
    va_start(args, option);
    CURLcode rc;
    // The argument's type follows from the option's number, as libcurl reads it.
    if (option == g_refusedOption)
        rc = CURLE_UNKNOWN_OPTION;
    else if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = g_realSetopt(handle, option, va_arg(args, long));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        rc = g_realSetopt(handle, option, va_arg(args, curl_off_t));
    else
        rc = g_realSetopt(handle, option, va_arg(args, void *));
    va_end(args);
    return rc;
}

struct Loaded {
    Api api{};
    bool ok = false;
    QString error;
};

template <typename Fn>
bool resolve(void *lib, const char *name, Fn &into, QString &error)
{
    if (resolveSymbol(lib, name, into))
        return true;
    if (error.isEmpty())
        error = QStringLiteral("libcurl lacks %1").arg(QLatin1String(name));
    return false;
}

Loaded loadOnce()
{
    Loaded l;
    // The soname of the ABI the headers describe; never a path taken from the environment.
    void *lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        l.error = QStringLiteral("libcurl could not be loaded: %1").arg(QString::fromLocal8Bit(::dlerror()));
        return l;
    }
    Api &a = l.api;
    a.library = lib;
    bool ok = true;
    ok &= resolve(lib, "curl_global_init", a.global_init, l.error);
    ok &= resolve(lib, "curl_easy_init", a.easy_init, l.error);
    ok &= resolve(lib, "curl_easy_setopt", a.easy_setopt, l.error);
    ok &= resolve(lib, "curl_easy_getinfo", a.easy_getinfo, l.error);
    ok &= resolve(lib, "curl_easy_pause", a.easy_pause, l.error);
    ok &= resolve(lib, "curl_easy_cleanup", a.easy_cleanup, l.error);
    ok &= resolve(lib, "curl_easy_reset", a.easy_reset, l.error);
    ok &= resolve(lib, "curl_easy_strerror", a.easy_strerror, l.error);
    ok &= resolve(lib, "curl_slist_append", a.slist_append, l.error);
    ok &= resolve(lib, "curl_slist_free_all", a.slist_free_all, l.error);
    ok &= resolve(lib, "curl_multi_init", a.multi_init, l.error);
    ok &= resolve(lib, "curl_multi_add_handle", a.multi_add_handle, l.error);
    ok &= resolve(lib, "curl_multi_remove_handle", a.multi_remove_handle, l.error);
    ok &= resolve(lib, "curl_multi_setopt", a.multi_setopt, l.error);
    ok &= resolve(lib, "curl_multi_socket_action", a.multi_socket_action, l.error);
    ok &= resolve(lib, "curl_multi_assign", a.multi_assign, l.error);
    ok &= resolve(lib, "curl_multi_info_read", a.multi_info_read, l.error);
    ok &= resolve(lib, "curl_multi_cleanup", a.multi_cleanup, l.error);
    ok &= resolve(lib, "curl_share_init", a.share_init, l.error);
    ok &= resolve(lib, "curl_share_setopt", a.share_setopt, l.error);
    ok &= resolve(lib, "curl_share_cleanup", a.share_cleanup, l.error);
    ok &= resolve(lib, "curl_version_info", a.version_info, l.error);
    if (!ok)
        return l;  // the library stays loaded: unloading libcurl is not safe once it ran
    // Older ones lack options the transfers rest on (and would drop them without a word): the
    // engine stays off, and the rest of the client runs without it.
    const curl_version_info_data *info = a.version_info(CURLVERSION_NOW);
    const unsigned version = g_testVersion ? g_testVersion : info ? info->version_num : 0;
    const char *versionText = g_testVersion ? g_testVersionText : info ? info->version : nullptr;
    if (version < kOldestVersion) {
        l.error = QStringLiteral("libcurl %1 is older than %2: downloads, uploads and batches of requests cannot run")
                      .arg(QString::fromLatin1(versionText ? versionText : "of an unknown version"),
                           QLatin1String(kOldestVersionText));
        return l;
    }
    if (g_refusedOption) {
        g_realSetopt = a.easy_setopt;
        a.easy_setopt = &refusingSetopt;
    }
    if (const CURLcode rc = a.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
        l.error = QStringLiteral("libcurl set-up failed (%1)").arg(int(rc));
        return l;
    }
    l.ok = true;
    return l;
}

}  // namespace

const Api *load(QString *error)
{
    static const Loaded loaded = [] {
        Loaded l = loadOnce();
        if (!l.ok)
            qWarning().noquote() << l.error;
        return l;
    }();
    if (!loaded.ok) {
        if (error)
            *error = loaded.error;
        return nullptr;
    }
    return &loaded.api;
}

void reportVersionForTests(unsigned number, const char *text)
{
    g_testVersion = number;
    g_testVersionText = text;
}

void refuseOptionForTests(CURLoption option) { g_refusedOption = option; }

}  // namespace nuvexa::curlapi
