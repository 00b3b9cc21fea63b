#pragma once
// The multi-link download dialog: downloads the links its opener hands in (not shown, not
// editable) into the chosen save folder. The model's message shows in the message sheet,
// whose OK closes the sheet and the dialog together.
#include <QDialog>
#include <QPointer>
#include "download/downloadmessagesheet.h"
#include <QStringList>

class QLabel;
class QPushButton;

namespace nuvexa {
class DownloadModel;
class PersistenceController;
}  // namespace nuvexa

namespace nuvexa::gui {

class DownloadMessageSheet;
class LoadingScreen;
class SaveFolderRow;

class PopupDownloadMultiLink : public QDialog {
    Q_OBJECT
public:
    PopupDownloadMultiLink(DownloadModel *downloader, const QStringList &multiLinkcode, QWidget *parent,
                           PersistenceController *viewContext = nullptr);
    ~PopupDownloadMultiLink() override;

    SaveFolderRow *saveFolderRow() const { return m_folderRow; }
    QPushButton *downloadButton() const { return m_download; }
    QPushButton *cancelButton() const { return m_cancel; }
    LoadingScreen *loadingScreen() const { return m_loading; }
    DownloadMessageSheet *messageSheet() const { return m_sheet; }

public slots:
    void download();
    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void updateEnabled();
    void onAlertFlag(bool shown);
    void disappear();

    QPointer<DownloadModel> m_downloader;
    PersistenceController *m_viewContext;
    QStringList m_links;
    QLabel *m_title;
    SaveFolderRow *m_folderRow;
    QPushButton *m_download;
    QPushButton *m_cancel;
    LoadingScreen *m_loading;
    QPointer<DownloadMessageSheet> m_sheet;
    bool m_appeared = false;
    bool m_gone = false;
};

}  // namespace nuvexa::gui
