#pragma once
// Text keys in the order they were added, each once. Every key gets a rising serial number when
// it is added, so the serials stay in ascending order: a key's place is found by a binary search
// of its serial, and removing keys renumbers nothing (lists of thousands of transfers lose rows
// all the time).
#include <QHash>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace nuvexa {

class OrderedKeys {
public:
    qsizetype size() const { return m_keys.size(); }
    const QStringList &keys() const { return m_keys; }
    // The key at `i`; empty for none.
    QString at(qsizetype i) const { return m_keys.value(i); }
    bool contains(const QString &key) const { return m_serialOf.contains(key); }
    // The place of `key`; -1 for none.
    int indexOf(const QString &key) const
    {
        const auto it = m_serialOf.constFind(key);
        if (it == m_serialOf.constEnd())
            return -1;
        const auto at = std::lower_bound(m_serials.begin(), m_serials.end(), *it);
        return at != m_serials.end() && *at == *it ? int(at - m_serials.begin()) : -1;
    }
    // Adds `key` at the end; a key listed already stays where it is.
    void append(const QString &key)
    {
        if (contains(key))
            return;
        m_keys.append(key);
        m_serials.push_back(m_nextSerial);
        m_serialOf.insert(key, m_nextSerial++);
    }
    void remove(qsizetype first, qsizetype count = 1)
    {
        for (qsizetype i = first; i < first + count; ++i)
            m_serialOf.remove(m_keys.at(i));
        m_keys.remove(first, count);
        m_serials.erase(m_serials.begin() + first, m_serials.begin() + first + count);
    }
    void clear()
    {
        m_keys.clear();
        m_serials.clear();
        m_serialOf.clear();
    }

private:
    QStringList m_keys;
    std::vector<quint64> m_serials;  // per key, ascending
    QHash<QString, quint64> m_serialOf;  // per key
    quint64 m_nextSerial = 0;
};

}  // namespace nuvexa
