#pragma once
// The upload page: a switch between the running uploads and the signed-in user's finished
// uploads, the search field of the finished ones, and the button that opens the upload dialog.
// Each time the page is shown it asks the engine for the upload-location tree again.
#include <QPointer>
#include <QWidget>

class QFrame;
class QPushButton;
class QVBoxLayout;

namespace nuvexa {
class DownloadModel;
class PersistenceController;
class UploadModel;
}  // namespace nuvexa

namespace nuvexa::gui {

class ListSearchBar;
class PopupUpload;
class TabUploaded;
class TabUploading;

class TabUpload : public QWidget {
    Q_OBJECT
public:
    // `store`: the local store (nullptr: the application's).
    TabUpload(UploadModel *uploadModel, DownloadModel *downloadModel, QWidget *parent = nullptr,
              PersistenceController *store = nullptr);

    // "uploading" or "uploaded".
    QString currentTab() const { return m_currentTab; }
    void setCurrentTab(const QString &tab);

    QPushButton *uploadedButton() const { return m_uploadedButton; }
    QPushButton *uploadingButton() const { return m_uploadingButton; }
    QPushButton *uploadButton() const { return m_uploadButton; }
    ListSearchBar *searchBar() const { return m_search; }
    TabUploading *uploadingList() const;
    TabUploaded *uploadedList() const;
    PopupUpload *uploadDialog() const;

    // The Upload button: opens the upload dialog with nothing dropped.
    void openUploadDialog();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void styleTabButtons();

    QPointer<UploadModel> m_uploadModel;
    QPointer<DownloadModel> m_downloadModel;
    PersistenceController *m_store;
    QString m_currentTab;
    QFrame *m_switch;
    QPushButton *m_uploadedButton;
    QPushButton *m_uploadingButton;
    ListSearchBar *m_search;
    QPushButton *m_uploadButton;
    QVBoxLayout *m_body;
    QPointer<TabUploading> m_uploading;
    QPointer<TabUploaded> m_uploaded;  // while shown
    // The finished list, kept while the running one is shown: it follows the history between
    // showings, so that coming back to it lays out nothing again.
    QPointer<TabUploaded> m_finished;
    QPointer<PopupUpload> m_dialog;
};

}  // namespace nuvexa::gui
