#include "upload/uploadfilepopup.h"

#include "app/localization.h"
#include "browser/listfiletablemodel.h"
#include "components/fonts.h"
#include "transfers/uploadmodel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

UploadFilePopup::UploadFilePopup(UploadModel *uploader, ListFileTableModel *table,
                                 const QString &folderUpload, const QList<QUrl> &droppedUrls,
                                 QWidget *parent, PersistenceController *context)
    : UploadDialogBase(uploader, context, 220, true, 2.5, parent),
      m_table(table ? table : new ListFileTableModel(this)), m_folderUpload(folderUpload),
      m_folderCaption(new QLabel(this)), m_folderValue(new QLabel(this))
{
    setObjectName(QStringLiteral("UploadFilePopup"));
    applyStyle(m_folderCaption, TextStyle::Title);
    m_folderValue->setObjectName(QStringLiteral("folderUpload"));
    m_folderValue->setTextFormat(Qt::PlainText);  // a folder path as the service named it
    m_folderValue->setText(folderUpload);
    auto *row = new QHBoxLayout;
    row->addWidget(m_folderCaption);
    row->addWidget(m_folderValue, 1);
    middleLayout()->addLayout(row);
    middleLayout()->addStretch(1);

    // Each opening: no picks, no target, and only this opening's dropped items.
    if (uploader) {
        uploader->clearSelectedFileToUpload();
        uploader->setSelectedFileUploadLocation(QString());
        uploader->setSelectedFileUploadLocationLinkCode(QString());
    }
    m_table->setSelectedFileFolderToUpload({});
    // Every table of dropped items replaces the picks whole.
    connect(m_table, &ListFileTableModel::selectedFileFolderToUploadChanged, this,
            &UploadFilePopup::takeDroppedItems);
    if (!droppedUrls.isEmpty())
        m_table->getDropFile(droppedUrls);
    retranslate();
    updateUploadEnabled();
}

QPointer<UploadFilePopup> UploadFilePopup::present(QWidget *parent, UploadModel *uploader,
                                                   ListFileTableModel *table,
                                                   const QString &folderUpload,
                                                   const QList<QUrl> &droppedUrls,
                                                   PersistenceController *context)
{
    auto *dlg = new UploadFilePopup(uploader, table, folderUpload, droppedUrls, parent, context);
    dlg->open();
    return dlg;
}

void UploadFilePopup::takeDroppedItems()
{
    if (!uploader() || !m_table)
        return;
    const FileUploadMap &dropped = m_table->selectedFileFolderToUpload();
    QMap<QString, FileUpload> picks;
    for (auto it = dropped.cbegin(); it != dropped.cend(); ++it)
        picks.insert(it.key(), it.value());
    uploader()->setSelectedFileToUpload(picks);
}

void UploadFilePopup::showEvent(QShowEvent *event)
{
    UploadDialogBase::showEvent(event);
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        followAlert();
    }
}

void UploadFilePopup::upload()
{
    uploader()->setSelectedFileUploadLocation(m_folderUpload);
    uploader()->getUploadUrl(context());
}

void UploadFilePopup::retranslate()
{
    UploadDialogBase::retranslate();
    m_folderCaption->setText(NTR("Nuvexa Folder: "));
}

}  // namespace nuvexa::gui
