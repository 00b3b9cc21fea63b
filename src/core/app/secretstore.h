#pragma once
// Where the password, session id and token live. Asynchronous, like the keychain.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace nuvexa {

// The store's name for the secret `key` ("log_UserPass", "log_SessionId", "log_Token") of the
// account `address`. Each account has entries of its own, shared by every profile signed in to
// it; a profile never reads another account's. Earlier versions kept one entry per key for every
// profile of the desktop user, named by the key alone.
QString secretEntryName(const QString &address, const QString &key);

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Reads the given keys; `done` gets the values found (missing keys are absent) and
    // whether the store answered. Called on the main thread.
    virtual void load(const QStringList &keys, std::function<void(bool ok, QHash<QString, QString>)> done) = 0;
    virtual void write(const QString &key, const QString &value) = 0;
    // Whether values outlive the process.
    virtual bool persistent() const = 0;
};

// Removes from `store` the entries earlier versions kept, named by the key alone. They are never
// read: another profile may have written them for its own account. A sign-in or sign-out of the
// profile removes them.
void forgetUnaddressedSecrets(SecretStore &store);

// Keeps values for the run only; used by tests and when no keychain answers.
class MemorySecretStore : public SecretStore {
public:
    void load(const QStringList &keys, std::function<void(bool, QHash<QString, QString>)> done) override;
    // An empty value removes the entry, as in the keychain.
    void write(const QString &key, const QString &value) override;
    bool persistent() const override { return false; }
    QHash<QString, QString> values() const { return m_values; }

private:
    QHash<QString, QString> m_values;
};

// The desktop's Secret Service through QtKeychain. A job still running when the store goes (a
// start-up load that hit its time limit) finishes on its own and reaches nothing of the store:
// its completion is tied to `m_context`, which goes with the store.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("nuvexa"));
    ~KeychainSecretStore() override;
    void load(const QStringList &keys, std::function<void(bool, QHash<QString, QString>)> done) override;
    void write(const QString &key, const QString &value) override;
    bool persistent() const override { return m_available; }

private:
    QString m_service;
    bool m_available = true;
    std::unique_ptr<QObject> m_context;
};

}  // namespace nuvexa
