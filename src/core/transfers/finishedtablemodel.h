#pragma once
// The finished transfers of the history (downloads or uploads of the signed-in user) as a
// table for views: the full list as last fetched, and the rows shown, which are the records
// whose name holds the search text (case ignored). Rows follow the transfer-row contract
// (transfers/transferroles.h): KeyRole is the record's id; records carry no state (-1).
#include <QAbstractTableModel>
#include <QList>
#include <QUuid>

#include "core/store/persistencecontroller.h"

namespace nuvexa {

// One finished transfer as the lists show it.
struct FinishedRecord {
    QUuid id;
    QString name;
    QString size;  // display text, as recorded
    QString linkCode;
    QString location;  // the local folder of a download, the remote folder of an upload

    static FinishedRecord fromDownloaded(const DownloadedFileEntity &e);
    static FinishedRecord fromUploaded(const UploadedEntity &e);
    bool operator==(const FinishedRecord &) const = default;
};

class FinishedTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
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

    // Approximate bytes of a recorded size text ("1.5 MB" -> 1500000), for sorting; -1 when
    // it cannot be read.
    static qint64 bytesOfSizeText(const QString &text);

private:
    void refilter();

    QList<const char *> m_titles;
    QList<FinishedRecord> m_all;
    QList<FinishedRecord> m_shown;
    QString m_search;
    bool m_hidesNameless = false;
};

}  // namespace nuvexa
