#include "core/transfers/finishedtablemodel.h"

#include "core/app/localization.h"
#include "core/app/shownname.h"
#include "core/common/searchkey.h"
#include "core/transfers/transferroles.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QSet>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace nuvexa {

FinishedRecord FinishedRecord::fromDownloaded(const DownloadedFileEntity &e)
{
    return {e.id, e.name, e.size, e.linkCode, e.location, e.ofUser};
}

FinishedRecord FinishedRecord::fromUploaded(const UploadedEntity &e)
{
    return {e.id, e.name, e.size, e.linkCode, e.locationUpload, e.ofUser};
}

template <typename Entity>
static QList<FinishedRecord> finishedRecords(const QList<Entity> &records)
{
    QList<FinishedRecord> rows;
    rows.reserve(records.size());
    for (const Entity &e : records) {
        if constexpr (std::is_same_v<Entity, DownloadedFileEntity>)
            rows.append(FinishedRecord::fromDownloaded(e));
        else
            rows.append(FinishedRecord::fromUploaded(e));
    }
    return rows;
}

FinishedTableModel::FinishedTableModel(QList<const char *> titles, QObject *parent)
    : QAbstractTableModel(parent),
      m_titles(std::move(titles))
{}

QList<const char *> FinishedTableModel::downloadTitles()
{
    return {N_NOOP("Name"), N_NOOP("Size"), N_NOOP("Link"), N_NOOP("Location")};
}

QList<const char *> FinishedTableModel::uploadTitles()
{
    return {N_NOOP("Name"), N_NOOP("Size"), N_NOOP("Link Code"), N_NOOP("Upload location")};
}

int FinishedTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_shown.size()); }

int FinishedTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

qint64 FinishedTableModel::bytesOfSizeText(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return -1;
    if (parts[0] == QLatin1String("Zero"))
        return 0;
    bool ok = false;
    const double value = parts[0].toDouble(&ok);
    if (!ok || value < 0)
        return -1;
    static const QHash<QString, double> units{{"byte", 1}, {"bytes", 1}, {"KB", 1e3}, {"MB", 1e6},
                                              {"GB", 1e9}, {"TB", 1e12}, {"PB", 1e15}};
    const auto unit = units.constFind(parts[1]);
    return unit == units.cend() ? -1 : qint64(value * *unit + 0.5);
}

QVariant FinishedTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const FinishedRecord &r = m_shown.at(index.row());
    const auto text = [&]() -> QString {
        switch (index.column()) {
        case NameColumn: return r.name;
        case SizeColumn: return r.size;
        case LinkColumn: return r.linkCode;
        case LocationColumn: return r.location;
        }
        return {};
    };
    const bool hidden = m_hidesNameless && r.name.isEmpty();
    switch (role) {
    case Qt::DisplayRole: return hidden ? QString() : shownName(text());
    case Qt::EditRole:
    case Qt::ToolTipRole: return hidden ? QString() : text();
    case Qt::TextAlignmentRole:
        return index.column() == NameColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    case TransferRoles::KeyRole: return r.id.toString(QUuid::WithoutBraces);
    case TransferRoles::StateRole: return -1;
    case TransferRoles::ProgressRole: return 1.0;
    case TransferRoles::ErrorRole: return QString();
    case TransferRoles::SortRole:
        return index.column() == SizeColumn ? QVariant(bytesOfSizeText(r.size)) : QVariant(text());
    case TransferRoles::HiddenRole: return hidden;
    case TransferRoles::CancelActionRole:
    case TransferRoles::ProgressBarShownRole: return false;
    default: return {};
    }
}

QVariant FinishedTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_titles.size())
        return {};
    return QCoreApplication::translate(NUVEXA_TR_CONTEXT, m_titles.at(section));
}

QHash<int, QByteArray> FinishedTableModel::roleNames() const
{
    return transferRoleNames(QAbstractTableModel::roleNames());
}

void FinishedTableModel::follow(PersistenceController *store, PersistenceController::History table,
                                const QString &email)
{
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    m_table = table;
    m_email = email;
    m_inStep = false;
    m_following = false;
    setLoading(false);
    setDeleting(store && store->deletionsOut(table) > 0);
    if (!store)
        return;
    ++m_taking;
    m_handedOver = false;
    if (table == PersistenceController::History::Downloaded) {
        connect(store, &PersistenceController::downloadedAdded, this,
                [this](const QList<DownloadedFileEntity> &records) { added(finishedRecords(records)); });
        connect(store, &PersistenceController::downloadedLoaded, this,
                [this](const QString &email, const QSet<qint64> &owners, const QList<DownloadedFileEntity> &records) {
                    if (m_loading && !m_handedOver && email == m_email)
                        take(owners, records);
                });
    } else {
        connect(store, &PersistenceController::uploadedAdded, this,
                [this](const QList<UploadedEntity> &records) { added(finishedRecords(records)); });
        connect(store, &PersistenceController::uploadedLoaded, this,
                [this](const QString &email, const QSet<qint64> &owners, const QList<UploadedEntity> &records) {
                    if (m_loading && !m_handedOver && email == m_email)
                        take(owners, records);
                });
    }
    // Records deleted leave the rows at once, a read out or not (the store leaves them out of
    // what it brings): ids are unique, and a deletion asked from this list is told here alone.
    connect(store, &PersistenceController::historyRemoved, this,
            [this](PersistenceController::History t, const QList<QUuid> &ids) {
                if (t != m_table)
                    return;
                if (m_handedOver)
                    m_removedMeanwhile.append(ids);
                else
                    removeIds(ids);
            });
    // The account's row written after the rows were read (the sign-in could not write it): the
    // records of it that come from now on are the list's, shown as they come.
    connect(store, &PersistenceController::userAdded, this, [this](const QString &email, qint64 rowId) {
        if (email == m_email)
            m_owners.insert(rowId);
    });
    connect(store, &PersistenceController::historyReloaded, this, [this](PersistenceController::History t) {
        if (t != m_table)
            return;
        // Read again at the next refresh; this store's own writes are still shown as they come.
        m_inStep = false;
        if (m_handedOver)
            m_reloadedMeanwhile = true;
    });
    connect(store, &PersistenceController::deletionsChanged, this, [this](PersistenceController::History t) {
        if (t == m_table)
            setDeleting(m_store->deletionsOut(t) > 0);
    });
    connect(store, &PersistenceController::historyLoadFailed, this,
            [this](PersistenceController::History t, const QString &email, const QString &error) {
                if (!m_loading || t != m_table || email != m_email)
                    return;
                setLoading(false);
                emit readFailed(error);
            });
}

bool FinishedTableModel::refresh()
{
    if (!m_store)
        return false;
    m_store->lookForOthersWrites();
    // In step, nothing to read; a read out, or rows being made from one, brings them.
    if (m_inStep || m_loading)
        return true;
    setLoading(true);
    if (!m_store->read(m_table, m_email)) {
        setLoading(false);
        return false;
    }
    return true;
}

void FinishedTableModel::added(const QList<FinishedRecord> &records)
{
    if (!m_handedOver && (!m_following || m_loading))
        return;  // a read out, or the next one, brings them
    QList<FinishedRecord> ours;
    for (const FinishedRecord &r : records)
        if (r.ofUser && m_owners.contains(*r.ofUser))
            ours.append(r);
    if (ours.isEmpty())
        return;
    if (m_handedOver)
        m_addedMeanwhile.append(ours);
    else
        append(ours);
}

template <typename Entity>
void FinishedTableModel::take(const QSet<qint64> &owners, const QList<Entity> &records)
{
    m_owners = owners;
    ++m_taking;  // an earlier hand-over still under way is not taken
    // A large history is made into rows on a pool thread: copying a hundred thousand records
    // cost the window's thread up to a tenth of a second. The store's writes told meanwhile are
    // kept and applied to them.
    constexpr qsizetype kOffThread = 5000;
    if (records.size() < kOffThread) {
        setRecords(finishedRecords(records));
        m_inStep = m_following = true;
        setLoading(false);
        return;
    }
    setLoading(true);
    m_handedOver = true;
    m_addedMeanwhile.clear();
    m_removedMeanwhile.clear();
    m_reloadedMeanwhile = false;
    const quint64 taking = m_taking;
    auto promise = std::make_shared<QPromise<QList<FinishedRecord>>>();
    auto *watcher = new QFutureWatcher<QList<FinishedRecord>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, taking] {
        watcher->deleteLater();
        if (taking != m_taking || watcher->future().resultCount() == 0)
            return;
        m_handedOver = false;
        setRecords(watcher->future().resultAt(0));
        if (m_reloadedMeanwhile) {
            // What was handed over may no longer be what the history holds: read again.
            setLoading(false);
            refresh();
            return;
        }
        m_inStep = m_following = true;
        if (!m_removedMeanwhile.isEmpty())
            removeIds(std::exchange(m_removedMeanwhile, {}));
        if (!m_addedMeanwhile.isEmpty())
            append(std::exchange(m_addedMeanwhile, {}));
        setLoading(false);
    });
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, records] {
        promise->start();
        promise->addResult(finishedRecords(records));
        promise->finish();
    });
}

void FinishedTableModel::setLoading(bool on)
{
    const bool was = loading();
    m_loading = on;
    if (loading() != was)
        emit loadingChanged(loading());
}

void FinishedTableModel::setDeleting(bool on)
{
    const bool was = loading();
    m_deleting = on;
    if (loading() != was)
        emit loadingChanged(loading());
}

void FinishedTableModel::setRecords(const QList<FinishedRecord> &records)
{
    if (m_handedOver) {
        // Set from elsewhere: what is being made is not wanted any more.
        m_handedOver = false;
        ++m_taking;
        setLoading(false);
    }
    m_all = records;
    // The names' search forms are made at the first search: a large history shows sooner.
    m_allKeys.clear();
    m_keysMade = false;
    // Rows set from elsewhere are not the store's.
    m_inStep = m_following = false;
    refilter();
}

void FinishedTableModel::makeKeys()
{
    if (m_keysMade)
        return;
    m_allKeys.clear();
    m_allKeys.reserve(m_all.size());
    for (const FinishedRecord &r : std::as_const(m_all))
        m_allKeys.append(searchKey(r.name));
    m_keysMade = true;
}

void FinishedTableModel::append(const QList<FinishedRecord> &records)
{
    QList<FinishedRecord> shown;
    for (const FinishedRecord &r : records) {
        m_all.append(r);
        if (!m_keysMade) {
            shown.append(r);  // no search yet: every record shows
            continue;
        }
        m_allKeys.append(searchKey(r.name));
        if (matches(m_allKeys.last()))
            shown.append(r);
    }
    if (shown.isEmpty())
        return;
    beginInsertRows({}, int(m_shown.size()), int(m_shown.size() + shown.size() - 1));
    m_shown.append(shown);
    endInsertRows();
}

void FinishedTableModel::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    m_searchKey = searchKey(text);
    refilter();
}

bool FinishedTableModel::matches(const QString &nameKey) const
{
    return m_search.isEmpty() || nameKey.contains(m_searchKey);
}

void FinishedTableModel::refilter()
{
    beginResetModel();
    if (m_search.isEmpty()) {
        m_shown = m_all;
    } else {
        makeKeys();
        m_shown.clear();
        for (qsizetype i = 0; i < m_all.size(); ++i)
            if (matches(m_allKeys.at(i)))
                m_shown.append(m_all.at(i));
    }
    endResetModel();
}

void FinishedTableModel::removeIds(const QList<QUuid> &ids)
{
    if (ids.isEmpty() || m_all.isEmpty())
        return;
    QSet<QUuid> gone;
    gone.reserve(ids.size());
    for (const QUuid &id : ids)
        gone.insert(id);
    // One look-up per row: which shown rows go.
    std::vector<bool> dropShown(size_t(m_shown.size()));
    bool any = false;
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        const bool drop = gone.contains(m_shown.at(i).id);
        dropShown[size_t(i)] = drop;
        any = any || drop;
    }
    // Without a search the shown rows are every record, row for row: the full list and its
    // search forms follow the flags, with no second look-up and no copy of the records.
    if (m_search.isEmpty() && m_keysMade) {
        qsizetype kept = 0;
        for (qsizetype i = 0; i < m_allKeys.size(); ++i)
            if (!dropShown[size_t(i)])
                m_allKeys[kept++] = std::move(m_allKeys[i]);
        m_allKeys.resize(kept);
    }
    // Runs of neighbouring rows go together, from the end: deleting every row is one removal,
    // not thousands.
    for (int last = int(m_shown.size()) - 1; any && last >= 0; --last) {
        if (!dropShown[size_t(last)])
            continue;
        int first = last;
        while (first > 0 && dropShown[size_t(first - 1)])
            --first;
        beginRemoveRows({}, first, last);
        // Every row going: the rows shared with the full list are let go, not copied first.
        if (first == 0 && last == m_shown.size() - 1)
            m_shown.clear();
        else
            m_shown.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
    if (m_search.isEmpty()) {
        m_all = m_shown;
        return;
    }
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_all.size(); ++i) {
        if (gone.contains(m_all.at(i).id))
            continue;
        if (kept != i) {
            m_all[kept] = std::move(m_all[i]);
            if (m_keysMade)
                m_allKeys[kept] = std::move(m_allKeys[i]);
        }
        ++kept;
    }
    m_all.resize(kept);
    if (m_keysMade)
        m_allKeys.resize(kept);
}

QList<FinishedRecord> FinishedTableModel::recordsAt(const QModelIndexList &rows) const
{
    QList<FinishedRecord> out;
    out.reserve(rows.size());
    for (const QModelIndex &i : rows)
        if (i.isValid() && i.row() < m_shown.size())
            out.append(m_shown.at(i.row()));
    return out;
}

QList<QUuid> FinishedTableModel::idsAt(const QModelIndexList &rows, bool *withoutId) const
{
    QList<QUuid> out;
    out.reserve(rows.size());
    for (const QModelIndex &i : rows) {
        if (!i.isValid() || i.row() >= m_shown.size())
            continue;
        const QUuid &id = m_shown.at(i.row()).id;
        if (!id.isNull())
            out.append(id);
        else if (withoutId)
            *withoutId = true;
    }
    return out;
}

}  // namespace nuvexa
