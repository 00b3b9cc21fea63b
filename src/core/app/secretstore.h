#pragma once
// Where the password, session id and token live. Asynchronous, like the keychain.
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace nuvexa {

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

// Keeps values for the run only; used by tests and when no keychain answers.
class MemorySecretStore : public SecretStore {
public:
    void load(const QStringList &keys, std::function<void(bool, QHash<QString, QString>)> done) override;
    void write(const QString &key, const QString &value) override { m_values[key] = value; }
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
