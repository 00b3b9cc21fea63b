#pragma once
// A secret store that answers its load only when the test releases it, as a keyring that is
// slow at start: the answer is what the store held when the load was asked. Writes go through
// at once, as the keychain's do, and values() shows them.
#include "core/app/secretstore.h"

#include <utility>

namespace nuvexa::test {

class HeldSecretStore : public MemorySecretStore {
public:
    void load(const QStringList &keys, std::function<void(bool, QHash<QString, QString>)> done) override
    {
        MemorySecretStore::load(keys, [this](bool, QHash<QString, QString> read) { m_read = std::move(read); });
        m_done = std::move(done);
    }
    bool loadAsked() const { return bool(m_done); }
    // Answers the load (once; nothing when none was asked).
    void release()
    {
        if (auto done = std::exchange(m_done, {}))
            done(true, m_read);
    }

private:
    QHash<QString, QString> m_read;
    std::function<void(bool, QHash<QString, QString>)> m_done;
};

}  // namespace nuvexa::test
