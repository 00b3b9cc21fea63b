#pragma once
// What the two upload dialogs share: the title, the picks section ("Choose file: " with the
// picker and the list of picked items), the secure-storage and terms checkboxes, Upload and
// Cancel, the busy overlay and the message sheet. The picks are the dialog's own (an
// UploadPicker, which mirrors them into the engine's published selection); the checkboxes are
// bound to the engine's members. Upload hands the picks and the target to a start of uploads,
// a call the dialog follows (FollowedCalls::follow): the overlay shows while a call of its own
// runs, and the sheet shows "Uploading", then its own call's refusals, and the refusals of its
// own picks. A dialog that closes abandons its calls: what they answer later goes to the
// engine's late-outcome presenter (the window's box), never to this dialog or another one. The
// dialog is window-modal, shown with open() and deleted when it closes.
#include "core/operations/followedcalls.h"
#include "core/uploads/refusallines.h"
#include "gui/components/dialogparts.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace nuvexa {
class OperationCall;
class PersistenceController;
class UploadModel;
class UploadPicker;
}  // namespace nuvexa

namespace nuvexa::gui {

class LoadingScreen;
class SheetAlertPopupUploadView;
class UploadItemPicker;

// The picked items for the list: one row per local path, in the picker's order.
class PickedItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    PickedItemsModel(UploadPicker *picks, bool withIcons, QObject *parent);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void reload();
    QPointer<UploadPicker> m_picks;
    QStringList m_paths;
    bool m_withIcons;
};

class UploadDialogBase : public QDialog {
    Q_OBJECT
public:
    UploadModel *uploader() const { return m_uploader; }
    QPushButton *uploadButton() const { return m_upload; }
    QPushButton *cancelButton() const { return m_cancel; }
    QToolButton *chooseButton() const { return m_choose; }
    QCheckBox *secureCheckBox() const { return m_secure; }
    QCheckBox *termsCheckBox() const { return m_terms; }
    QListView *pickedList() const { return m_picked; }
    LoadingScreen *loadingScreen() const { return m_loading; }
    // The items this dialog picked (files and folders, by local path).
    UploadPicker *picks() const { return m_picks; }
    // The picked or dropped items that could not be taken ("Skipped (N):"), hidden when none.
    QLabel *skippedLine() const { return m_skippedLine; }
    SheetAlertPopupUploadView *messageSheet() const;
    // True while a start of uploads made in this dialog runs.
    bool busy() const;
    // The picker behind "Choose file: " (one of the dialog's own by default).
    UploadItemPicker *picker() const;
    void setPicker(UploadItemPicker *picker);

    // The size for a screen `width` points wide (`heightDivisor`: 2 for the upload page's
    // dialog, 2.5 for the file table's); a fallback when no screen is known.
    static QSize sizeForScreen(int width, double heightDivisor);

public slots:
    // Cancel and Escape close the dialog and leave everything in the engine.
    void reject() override;

protected:
    UploadDialogBase(UploadModel *uploader, PersistenceController *context, int listHeight, bool iconsInList,
                     double heightDivisor, QWidget *parent);
    ~UploadDialogBase() override;

    // Whose language the sheet's "Message" and "OK" are in (the interface language unless set).
    void setSheetLanguage(FrameLanguage language) { m_sheetLanguage = language; }
    // The layout between the terms row and the picks section is the subclass's.
    QVBoxLayout *middleLayout() const { return m_middle; }
    PersistenceController *context() const { return m_context; }
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    virtual void retranslate();
    // Whether Upload may be pressed, apart from the busy state.
    virtual bool canUpload() const;
    virtual void upload() = 0;
    // Starts the uploads of the picks into the remote folder `location` and follows that call.
    void startUpload(const QString &location);
    void updateUploadEnabled();
    // Shows "Skipped (N):" and the first few paths on `line` (all of them in its tool tip);
    // hides it when `paths` is empty.
    static void showSkipped(QLabel *line, const QStringList &paths);

private:
    void abandonCalls();
    void pickRefused(const QString &message);
    // Shows `text` in the sheet, opening it when it is closed.
    void showMessage(const QString &text);

    QPointer<UploadModel> m_uploader;
    PersistenceController *m_context;
    UploadPicker *m_picks;
    QPointer<UploadItemPicker> m_picker;
    QLabel *m_title;
    QLabel *m_fileHeading;
    QLabel *m_chooseLabel;
    QToolButton *m_choose;
    QListView *m_picked;
    QCheckBox *m_secure;
    QCheckBox *m_terms;
    QLabel *m_skippedLine;
    QVBoxLayout *m_middle;
    QScrollArea *m_sections;  // everything between the title and the buttons
    QPushButton *m_upload;
    QPushButton *m_cancel;
    LoadingScreen *m_loading;
    QPointer<SheetAlertPopupUploadView> m_sheet;
    FollowedCalls m_calls;  // this dialog's starts of uploads still running
    RefusalLines m_refusals;  // the refused files of its start, as the sheet names them
    bool m_started = false;  // uploads were started here: the sheet's OK closes the dialog
    QString m_waiting;  // a message raised before the dialog was shown (a refused drop)
    bool m_shown = false;
    FrameLanguage m_sheetLanguage = FrameLanguage::Interface;
};

}  // namespace nuvexa::gui
