#pragma once
// The finished transfers of the history (downloads or uploads of the signed-in user) as a
// table for views: the full list as last fetched, and the rows shown, which are the records
// whose name holds the search text (case ignored, both in the composed form). Rows follow the
// transfer-row contract (transfers/transferroles.h): KeyRole is the record's id; records carry
// no state (-1).
//
// Following a store, the model owns the user's rows: it reads them at the first refresh() and
// then takes the store's own writes as they come (the records of a row of the user's written
// since included), rows inserted and removed as they are: a refresh with nothing changed since
// costs nothing, and a large history is not laid out again at each showing.
#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <optional>

#include "core/app/localization.h"
#include "core/store/persistencecontroller.h"

namespace nuvexa {

// One finished transfer as the lists show it.
struct FinishedRecord {
    QUuid id;
    QString name;
    QString size;  // display text, as recorded
    QString linkCode;
    QString location;  // the local folder of a download, the remote folder of an upload
    std::optional<qint64> ofUser = std::nullopt;  // the owner's rowid in the history

    DownloadedFileEntity toDownloaded() const { return {id, linkCode, location, name, size, ofUser}; }

    static FinishedRecord fromDownloaded(const DownloadedFileEntity &e);
    static FinishedRecord fromUploaded(const UploadedEntity &e);
    bool operator==(const FinishedRecord &) const = default;
};

class FinishedTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // What both lists tell when a deletion fails; the history's own words go to the log only.
    static constexpr const char *kDeletionFailed =
        N_NOOP("Nothing was deleted: the history is locked by another program or cannot be written.");
    // What both lists tell when a read of their records fails; the rows stay as they were.
    static constexpr const char *kReadFailed = N_NOOP("The history could not be read, so this list may be incomplete. "
                                                      "It is read again the next time the list is shown.");

    enum Column { NameColumn, SizeColumn, LinkColumn, LocationColumn, ColumnCount };

    // `titles`: the four English header texts, translated when asked for.
    explicit FinishedTableModel(QList<const char *> titles, QObject *parent = nullptr);
    // The downloads' titles ("Name", "Size", "Link", "Location").
    static QList<const char *> downloadTitles();
    // The uploads' titles ("Name", "Size", "Link Code", "Upload location").
    static QList<const char *> uploadTitles();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rows of records with an empty name show no content (HiddenRole); the uploads' list asks
    // for it, the downloads' shows empty cells.
    void setHidesNameless(bool on) { m_hidesNameless = on; }

    // Follows `table` of `store` for the records of `email` (the signed-in user): nothing is read
    // before refresh().
    void follow(PersistenceController *store, PersistenceController::History table, const QString &email);
    // Reads the records followed when the rows are not yet theirs, or may no longer be what the
    // history holds (another start wrote, a write failed): false when the store cannot read,
    // the rows left as they were. Nothing is read, and no row changes, when nothing changed. A
    // store on disk reads off the window's thread: loading() holds until the rows come, or
    // readFailed() tells why not.
    bool refresh();
    QString followedEmail() const { return m_email; }
    // A read asked by refresh() is out, or a deletion of the table followed is under way: what
    // the rows show is not yet what the history holds.
    bool loading() const { return m_loading || m_deleting; }

    // Replaces the full list; the search stays and is applied.
    void setRecords(const QList<FinishedRecord> &records);
    const QList<FinishedRecord> &records() const { return m_all; }
    // Empty text: every record. Otherwise the records whose lower-cased name contains the
    // lower-cased text (spaces count like any character).
    void setSearch(const QString &text);
    QString search() const { return m_search; }
    // Takes the records with these ids out of both lists.
    void removeIds(const QList<QUuid> &ids);

    const FinishedRecord &recordAt(int row) const { return m_shown.at(row); }
    QList<FinishedRecord> recordsAt(const QModelIndexList &rows) const;
    // The ids of the records of these rows (a selection of thousands costs no copy of them);
    // `withoutId` is set when one of them has none.
    QList<QUuid> idsAt(const QModelIndexList &rows, bool *withoutId = nullptr) const;

    // Approximate bytes of a recorded size text ("1.5 MB" -> 1500000), for sorting; -1 when
    // it cannot be read.
    static qint64 bytesOfSizeText(const QString &text);

signals:
    void loadingChanged(bool loading);
    // A read started by refresh() failed: the rows stay as they were.
    void readFailed(const QString &error);

private:
    void setLoading(bool on);
    void setDeleting(bool on);
    // The store's records of the user followed, as read.
    template <typename Entity>
    void take(const QSet<qint64> &owners, const QList<Entity> &records);
    // Records the store added, of the user followed: appended now (rows that another start's
    // write left behind included, until they are read again), after the rows being made, or not
    // at all while a read is out (it brings them).
    void added(const QList<FinishedRecord> &records);
    void refilter();
    void makeKeys();
    bool matches(const QString &nameKey) const;
    // Records the store added after every other: appended, and shown when they match.
    void append(const QList<FinishedRecord> &records);

    QList<const char *> m_titles;
    QList<FinishedRecord> m_all;
    QList<QString> m_allKeys;  // the search form of each name of m_all, once made
    bool m_keysMade = false;  // m_allKeys is made: at the first search, then kept with m_all
    QList<FinishedRecord> m_shown;
    QString m_search;
    QString m_searchKey;
    bool m_hidesNameless = false;

    QPointer<PersistenceController> m_store;
    PersistenceController::History m_table = PersistenceController::History::Downloaded;
    QString m_email;
    bool m_inStep = false;  // the rows are a read of m_email's records, with the writes since
    // The rows are a read of m_email's records with this store's writes since, though maybe no
    // longer all the history holds (another start wrote): they still take this store's writes.
    bool m_following = false;
    QSet<qint64> m_owners;  // the rowids of the users with m_email, as read, and those the store wrote since
    bool m_loading = false;  // a read asked by refresh() is out, or its rows are being made
    bool m_deleting = false;  // the store deletes from the table followed
    // The records taken last are being made into rows on a pool thread; the store's writes told
    // meanwhile (after the read) wait here.
    quint64 m_taking = 0;
    bool m_handedOver = false;
    QList<FinishedRecord> m_addedMeanwhile;
    QList<QUuid> m_removedMeanwhile;
    bool m_reloadedMeanwhile = false;
};

}  // namespace nuvexa
