#pragma once
// The process-wide settings store: QSettings for plain keys, the secret store for the
// three secret keys (served from memory, written through). Every key is read at each use.
// The session id and token read back only as session values (isSessionValue): anything else
// reads as empty, and a stored one that fails when the secrets are loaded signs the user out.
// The secret store may answer its start-up load late; a secret written meanwhile (a sign-in at
// the login screen) is newer than what the store held, and the load never replaces it.
// The secrets are kept under the address of this run's session (sessionUserEmail()): the load
// reads that account's entries only, and none of anyone's with no address. A secret set under
// an address is written to its entries even when memory holds the same value for another one.
#include "core/fs/fileidentity.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace nuvexa {

class SecretStore;

namespace keys {
inline constexpr auto ApiUrl = "log_ApiUrl";
inline constexpr auto WebClientUrl = "log_WebClientUrl";
inline constexpr auto SessionId = "log_SessionId";
inline constexpr auto Token = "log_Token";
inline constexpr auto IsLogin = "log_IsLogin";
inline constexpr auto KeepLogin = "log_KeepLogin";
inline constexpr auto IsRemember = "log_IsRemember";
inline constexpr auto UserEmail = "log_UserEmail";
inline constexpr auto UserPass = "log_UserPass";
inline constexpr auto IsAppTerminate = "log_IsAppTerminate";
inline constexpr auto Status = "log_Status";
inline constexpr auto DefaultSaveLocation = "log_DefaultSaveLocation";
inline constexpr auto Language = "language";
// Deployment values kept as settings so that a deployment can change them.
inline constexpr auto AppKey = "log_AppKey";
inline constexpr auto TrafficUrl = "log_TrafficUrl";
inline constexpr auto TrafficVerifyCode = "log_TrafficVerifyCode";
}  // namespace keys

class Settings : public QObject {
    Q_OBJECT
public:
    // The instance used by the whole process. Created on first use.
    static Settings &instance();

    // Replaces the secret store (tests pass an in-memory one; main passes the keychain).
    void setSecretStore(std::shared_ptr<SecretStore> store);
    SecretStore *secretStore() const { return m_secrets.get(); }
    // Loads the secret keys once from the secret store, waiting at most `limit`; a key written
    // since the load began (or was marked pending) keeps its value.
    // Returns false when the store did not answer in time or failed.
    bool loadSecrets(std::chrono::milliseconds limit = std::chrono::seconds(4));
    // The same without waiting: `done(ok)` runs once the store answered or `limit` passed;
    // until then secretsLoading() is true.
    void loadSecretsLater(std::chrono::milliseconds limit, std::function<void(bool ok)> done);
    bool secretsLoading() const { return m_secretsLoading; }
    // A load will start soon: whenSecretsLoaded() waits for it from now on, and secrets written
    // from now on are newer than what it will read.
    void markSecretsPending() { beginLoadWindow(); }
    // The store did not answer the load in time or failed: secrets are kept for this run only,
    // in memory, from now on; those written since the load began stay, nothing it read does.
    void keepSecretsForRunOnly();
    // Whether the secret `key` was written while the last load ran (from when it was marked
    // pending or began until it ended).
    bool writtenDuringLoad(const QString &key) const { return m_writtenDuringLoad.contains(key); }
    // Runs `f` now when no secret load is running, else once it has ended (not at all when
    // `context` is gone by then).
    void whenSecretsLoaded(QObject *context, std::function<void()> f);
    bool secretsPersistent() const;

    // The generation of the signed-in session: every sign-in that is applied begins a new one.
    // An answer that writes the session (a sign-in, a refresh, a sign-out, the start-up secret
    // load) is applied only in the generation it was sent in, so that a late answer for one
    // account never lands in the session of the account signed in after it.
    quint64 sessionGeneration() const { return m_sessionGeneration; }
    void beginSessionGeneration() { ++m_sessionGeneration; }

    static bool isSecretKey(const QString &key);
    static QVariant defaultValue(const QString &key);

    QVariant value(const QString &key) const;
    QString text(const QString &key) const { return value(key).toString(); }
    bool flag(const QString &key) const { return value(key).toBool(); }
    bool contains(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void setText(const QString &key, const QString &v) { setValue(key, v); }
    void setFlag(const QString &key, bool v) { setValue(key, v); }
    void flip(const QString &key) { setFlag(key, !flag(key)); }

    // Writes pending changes to disk (done once the event loop runs again otherwise). A save that
    // fails (a read-only mount, a full disk, anything but a regular file at the file's place) leaves
    // the settings as an unopened file does from then on, kept in memory, and is told once
    // (leftUnopened()). Each save is judged by what it left at the file's place: a new file.
    // The file is read before Qt reads it, at the start and at a save that finds it changed on
    // disk: one with lines that are no section, key with its value, comment or blank line, or that
    // Qt reads with a format error, is damaged. It is moved aside whole under a dated name beside
    // it and the run goes on with what could be read from it (at the start: the client's keys on
    // its sound lines; later: the run's own settings), saved in a new file; told once
    // (takeMovedAside(), movedAside() once the start is over). One that cannot be moved aside (a
    // link, a file replaced meanwhile) is left as it is: the settings are left unopened (Damaged).
    void sync();
    QString fileName() const;
    // Whether the settings file is in use. Anything but a regular file, or a link to one, at its
    // place (a FIFO, a device, a folder, a dangling link), a file over 1 MiB, or one the client
    // may not both read and write, one owned by another user, a settings folder that is or would
    // be made in another user's folder, one that cannot be made or written, or one that Qt names
    // beside the user's own (fs::misnamedBy()) leaves it unopened for the run, neither read nor
    // written: the settings start at their defaults and what is set is kept in memory only. So
    // does a damaged file that cannot be moved aside (see sync()).
    bool isOpened() const;
    // True once, when the settings file was left unopened: the user is told once.
    bool takeNotOpened();
    enum class Unopened {
        NotAFile,
        TooLarge,
        NoAccess,
        OtherOwner,
        OtherOwnersFolder,
        NoPlace,
        Misnamed,
        SaveFailed,
        Damaged
    };
    // Why it was left unopened.
    Unopened whyNotOpened() const;
    // Where the damaged settings file was moved, once; empty when none was or it was told already.
    QString takeMovedAside();

    // Typed accessors, one pair per key, named like the members that mirror the keys. A write
    // of the value already stored changes nothing and announces nothing, but for "log_IsLogin",
    // which another start on the profile may have written already: every write of it is told;
    // and a secret held for another address is stored under the session's (told as unchanged).
    QString logApiUrl() const { return text(keys::ApiUrl); }
    void setLogApiUrl(const QString &v) { setText(keys::ApiUrl, v); }
    QString logWebClientUrl() const { return text(keys::WebClientUrl); }
    void setLogWebClientUrl(const QString &v) { setText(keys::WebClientUrl, v); }
    QString logSessionId() const { return text(keys::SessionId); }
    void setLogSessionId(const QString &v) { setText(keys::SessionId, v); }
    QString logToken() const { return text(keys::Token); }
    void setLogToken(const QString &v) { setText(keys::Token, v); }
    bool logIsLogin() const { return flag(keys::IsLogin); }
    void setLogIsLogin(bool v) { setFlag(keys::IsLogin, v); }
    bool logIsKeepLogin() const { return flag(keys::KeepLogin); }
    void setLogIsKeepLogin(bool v) { setFlag(keys::KeepLogin, v); }
    bool logIsRemember() const { return flag(keys::IsRemember); }
    void setLogIsRemember(bool v) { setFlag(keys::IsRemember, v); }
    QString logUserEmail() const { return text(keys::UserEmail); }
    void setLogUserEmail(const QString &v) { setText(keys::UserEmail, v); }
    // The account of this run's session: the address this run last wrote as "log_UserEmail"
    // (its sign-in), or, for a session taken on from an earlier run, the one the key held when
    // this run first read its settings. Another start on the same profile writing the key
    // meanwhile changes the key, never this: what this run records, and the password its refresh
    // sends, belong to this account.
    QString sessionUserEmail() const;
    QString logUserPass() const { return text(keys::UserPass); }
    void setLogUserPass(const QString &v) { setText(keys::UserPass, v); }
    bool logIsAppTerminate() const { return flag(keys::IsAppTerminate); }
    void setLogIsAppTerminate(bool v) { setFlag(keys::IsAppTerminate, v); }
    bool logStatus() const { return flag(keys::Status); }
    void setLogStatus(bool v) { setFlag(keys::Status, v); }
    QString logDefaultSaveLocation() const { return text(keys::DefaultSaveLocation); }
    void setLogDefaultSaveLocation(const QString &v) { setText(keys::DefaultSaveLocation, v); }
    // The stored language's raw value ("en", "vi"); whether one is stored at all.
    QString language() const { return text(keys::Language); }
    void setLanguage(const QString &raw) { setText(keys::Language, raw); }
    bool hasLanguage() const { return contains(keys::Language); }
    // Deployment values.
    QString appKey() const { return text(keys::AppKey); }
    QString trafficUrl() const { return text(keys::TrafficUrl); }
    void setTrafficUrl(const QString &v) { setText(keys::TrafficUrl, v); }
    QString trafficVerifyCode() const { return text(keys::TrafficVerifyCode); }

signals:
    void changed(const QString &key);
    void secretsLoaded(bool ok);
    // A save failed during the run, or a damaged file could not be moved aside: the settings are
    // kept in memory from now on.
    void leftUnopened();
    // A save found the file damaged and moved it aside (takeMovedAside()).
    void movedAside();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Settings();
    ~Settings() override;
    // The settings file, opened at the first use; null when left unopened.
    QSettings *store() const;
    // Reads and judges the file at the start, and opens it, or leaves it unopened.
    void openFile() const;
    // Takes `s` as the store, the file having been read as `seen`.
    void adopt(std::unique_ptr<QSettings> s, const fs::FileIdentity &seen) const;
    // A new QSettings object in place of one whose status shows an error.
    void renewStore() const;
    // Moves the damaged file `found` aside; the path it went to, empty when it stays.
    QString moveAside(const fs::FileIdentity &found) const;
    // From now on the run's settings are kept in memory, for `why`, told once. `synced`: Qt holds
    // no change pending.
    void keepForRun(Unopened why, bool synced);
    void dropBadSession();
    void beginLoadWindow();

    mutable std::unique_ptr<QSettings> m_settings;
    mutable bool m_storeLooked = false;
    mutable bool m_notOpened = false;  // not told yet
    mutable Unopened m_unopened = Unopened::NotAFile;
    mutable QString m_path;
    // The file as this run last read or wrote it: Qt reads it again at a save once it changed.
    mutable fs::FileIdentity m_seen;
    // Changes handed to Qt that no save has written yet.
    bool m_unsaved = false;
    mutable QString m_movedAside;  // not told yet
    mutable std::optional<QString> m_sessionEmail;  // see sessionUserEmail()
    bool m_saveQueued = false;
    QHash<QString, QVariant> m_forRun;  // the settings of a run whose file was left unopened
    std::shared_ptr<SecretStore> m_secrets;
    QHash<QString, QString> m_secretValues;
    // The address whose entry of the store each secret held was read from or written to.
    QHash<QString, QString> m_secretHeldFor;
    bool m_secretsLoading = false;
    QSet<QString> m_writtenDuringLoad;
    quint64 m_sessionGeneration = 0;
    quint64 m_loadSessionGeneration = 0;  // the generation the running load was begun in
};

}  // namespace nuvexa
