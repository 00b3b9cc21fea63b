#pragma once
// The tree-shaped twin of the folder browser model. The running application creates one and
// shows no view of it; so far only its initial state exists.
#include <QObject>
#include <QString>

namespace nuvexa {

class FileManagerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentPathFolder READ currentPathFolder NOTIFY currentPathFolderChanged)
    Q_PROPERTY(bool isLoadingGetFile READ isLoadingGetFile NOTIFY isLoadingGetFileChanged)
public:
    explicit FileManagerModel(QObject *parent = nullptr) : QObject(parent) {}

    QString currentPathFolder() const { return m_currentPathFolder; }
    bool isLoadingGetFile() const { return m_isLoadingGetFile; }

signals:
    void currentPathFolderChanged();
    void isLoadingGetFileChanged();

private:
    QString m_currentPathFolder;
    bool m_isLoadingGetFile = false;
};

}  // namespace nuvexa
