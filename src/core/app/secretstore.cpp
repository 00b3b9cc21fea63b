/*
 * Keeps secrets as named text entries, either in a hash for the run or in the keychain through
 * QtKeychain. In both stores writing an empty value removes the entry, which is how
 * forgetUnaddressedSecrets() clears its names. The keychain store starts one job per key, and a
 * load gathers the answers in a shared record that the last job to finish hands over. A job error
 * other than a missing entry clears m_available, and later writes then do nothing.
 */
#include "core/app/secretstore.h"

#include <qt6keychain/keychain.h>

#include <QPointer>
#include <memory>

namespace nuvexa {

// With address "x", key "log_Token" gives "log_Token:x".
QString secretEntryName(const QString &address, const QString &key) { return key + QLatin1Char(':') + address; }

void forgetUnaddressedSecrets(SecretStore &store)
{
    for (const char *key : {"log_UserPass", "log_SessionId", "log_Token"})
        store.write(QLatin1String(key), QString());
}

void MemorySecretStore::write(const QString &key, const QString &value)
{
    if (value.isEmpty())
        m_values.remove(key);
    else
        m_values[key] = value;
}

void MemorySecretStore::load(const QStringList &keys, std::function<void(bool, QHash<QString, QString>)> done)
{
    QHash<QString, QString> out;
    for (const QString &k : keys)
        if (m_values.contains(k))
            out.insert(k, m_values.value(k));
    // Runs before load() returns, so the caller must be ready for it.
    done(true, out);
}

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service)),
      m_context(std::make_unique<QObject>())
{}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::load(const QStringList &keys, std::function<void(bool, QHash<QString, QString>)> done)
{
    struct Pending {
        int left = 0;
        bool ok = true;
        QHash<QString, QString> values;
        std::function<void(bool, QHash<QString, QString>)> done;
    };
    auto pending = std::make_shared<Pending>();
    // Set in full before a job starts, so an early finish cannot end the load: with three keys,
    // `done` runs at the third.
    pending->left = int(keys.size());
    pending->done = std::move(done);
    // With no job to finish, nothing else would call `done`.
    if (keys.isEmpty()) {
        pending->done(true, {});
        return;
    }
    for (const QString &key : keys) {
        auto *job = new QKeychain::ReadPasswordJob(m_service);
        job->setAutoDelete(true);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, m_context.get(), [this, pending, key](QKeychain::Job *j) {
            auto *rj = static_cast<QKeychain::ReadPasswordJob *>(j);
            if (j->error() == QKeychain::NoError)
                pending->values.insert(key, rj->textData());
            else if (j->error() != QKeychain::EntryNotFound) {
                // No secret service (or it refused): keep secrets for this run only.
                pending->ok = false;
                m_available = false;
            }
            if (--pending->left == 0)
                pending->done(pending->ok, pending->values);
        });
        job->start();
    }
}

void KeychainSecretStore::write(const QString &key, const QString &value)
{
    // Nothing sets m_available back to true; load() does not check it.
    if (!m_available)
        return;
    QKeychain::Job *job;
    if (value.isEmpty()) {
        auto *d = new QKeychain::DeletePasswordJob(m_service);
        d->setKey(key);
        job = d;
    } else {
        auto *w = new QKeychain::WritePasswordJob(m_service);
        w->setKey(key);
        w->setTextData(value);
        job = w;
    }
    job->setAutoDelete(true);
    // The result comes after write() has returned, so a failure shows only in persistent().
    QObject::connect(job, &QKeychain::Job::finished, m_context.get(), [this](QKeychain::Job *j) {
        if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound)
            m_available = false;
    });
    job->start();
}

}  // namespace nuvexa
