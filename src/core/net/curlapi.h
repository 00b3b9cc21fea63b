#pragma once
// libcurl, loaded at the first transfer instead of at start-up: loading it pulls in its TLS,
// Kerberos, LDAP and PKCS#11 dependencies, which cost more than building the whole login window.
#include <curl/curl.h>

#include <QString>

#include <dlfcn.h>

namespace nuvexa::curlapi {

// The entry points the transfer engine uses, with libcurl's own signatures.
struct Api {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_pause) easy_pause;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_socket_action) multi_socket_action;
    decltype(&::curl_multi_assign) multi_assign;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_share_init) share_init;
    decltype(&::curl_share_setopt) share_setopt;
    decltype(&::curl_share_cleanup) share_cleanup;
    decltype(&::curl_version_info) version_info;
    void *library = nullptr;  // libcurl's handle: what it resolves, through its own dependencies
};

// An entry point of a library already opened, by name; false when it lacks it.
template <typename Fn>
bool resolveSymbol(void *lib, const char *name, Fn &into)
{
    into = reinterpret_cast<Fn>(::dlsym(lib, name));
    return into != nullptr;
}

// The oldest libcurl the engine runs on: CURLOPT_PROTOCOLS_STR, which keeps every transfer on
// https, came with 7.85.0. An older one is refused as it is loaded.
inline constexpr unsigned kOldestVersion = 0x075500;
inline constexpr const char *kOldestVersionText = "7.85.0";

// Loads the library and runs its global set-up, once per process; thread-safe. Returns null
// when the library or one of its entry points is missing, or it is older than kOldestVersion,
// with the reason in `error`; the reason is also told once, as a warning, when it is found.
const Api *load(QString *error = nullptr);

// For tests, before the first load: the library reports this version (number as libcurl's
// version_num, and text) instead of its own.
void reportVersionForTests(unsigned number, const char *text);
// For tests, before the first load: `easy_setopt` refuses this option, as a libcurl that is
// older or built without it does.
void refuseOptionForTests(CURLoption option);

}  // namespace nuvexa::curlapi
