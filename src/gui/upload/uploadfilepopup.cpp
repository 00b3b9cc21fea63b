#include "gui/upload/uploadfilepopup.h"

#include "core/app/localization.h"
#include "core/browser/listfiletablemodel.h"
#include "core/uploads/uploadmodel.h"
#include "core/uploads/uploadpicker.h"
#include "gui/components/elidedlabel.h"
#include "gui/components/fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace nuvexa::gui {

UploadFilePopup::UploadFilePopup(UploadModel *uploader, ListFileTableModel *table, const QString &folderUpload,
                                 const QList<QUrl> &droppedUrls, QWidget *parent, PersistenceController *context)
    : UploadDialogBase(uploader, context, 220, true, 2.5, parent),
      m_table(table ? table : new ListFileTableModel(this)),
      m_folderUpload(folderUpload),
      m_folderCaption(new QLabel(this)),
      m_folderValue(new ElidedLabel(this, Qt::ElideLeft)),
      m_walkLine(new QLabel(this)),
      m_walkTick(new QTimer(this))
{
    setObjectName(QStringLiteral("UploadFilePopup"));
    applyStyle(m_folderCaption, TextStyle::Title);
    m_folderValue->setObjectName(QStringLiteral("folderUpload"));
    // A folder path as the service named it, cut at the front when long (its last part
    // matters most; the whole path is in the tooltip): a long name must not widen the dialog.
    m_folderValue->setWholeText(folderUpload);
    auto *row = new QHBoxLayout;
    row->addWidget(m_folderCaption);
    row->addWidget(m_folderValue, 1);
    middleLayout()->addLayout(row);
    m_walkLine->setObjectName(QStringLiteral("walkLine"));
    m_walkLine->setTextFormat(Qt::PlainText);  // local paths, as they are
    m_walkLine->setWordWrap(true);
    m_walkLine->hide();
    middleLayout()->addWidget(m_walkLine);
    middleLayout()->addStretch(1);
    // The count is shown a few times a second, not once per item.
    m_walkTick->setSingleShot(true);
    m_walkTick->setInterval(100);
    connect(m_walkTick, &QTimer::timeout, this, &UploadFilePopup::showWalkProgress);

    // Each opening: no picks (see the base), no target, and only this opening's dropped items.
    if (uploader) {
        uploader->setSelectedFileUploadLocation(QString());
        uploader->setSelectedFileUploadLocationLinkCode(QString());
    }
    // The drop walk belongs to this opening alone: a dialog opened without a drop takes
    // nothing from the table, and this one's walk ends when it closes.
    if (!droppedUrls.isEmpty()) {
        // Every table of dropped items replaces the picks whole, once the walk has ended.
        connect(m_table, &ListFileTableModel::selectedFileFolderToUploadChanged, this,
                &UploadFilePopup::droppedItemsChanged);
        connect(m_table, &ListFileTableModel::dropItemSkipped, this, [this](const QString &path) {
            if (m_walking)
                m_skipped.append(path);
        });
        connect(m_table, &ListFileTableModel::dropWalkFinished, this, &UploadFilePopup::walkEnded);
        m_walking = true;
        m_table->getDropFile(droppedUrls);
        showWalkProgress();
    }
    retranslate();
    updateUploadEnabled();
}

QPointer<UploadFilePopup> UploadFilePopup::present(QWidget *parent, UploadModel *uploader, ListFileTableModel *table,
                                                   const QString &folderUpload, const QList<QUrl> &droppedUrls,
                                                   PersistenceController *context)
{
    auto *dlg = new UploadFilePopup(uploader, table, folderUpload, droppedUrls, parent, context);
    dlg->open();
    return dlg;
}

void UploadFilePopup::takeDroppedItems()
{
    if (!m_table)
        return;
    // Shared, not copied: the table's next drop starts a map of its own.
    picks()->setSelection(m_table->selectedFileFolderToUpload());
}

void UploadFilePopup::droppedItemsChanged()
{
    // While the walk runs only the count moves: copying the whole table per item would make
    // the listing quadratic.
    if (m_walking) {
        if (!m_walkTick->isActive())
            m_walkTick->start();
        return;
    }
    takeDroppedItems();
}

void UploadFilePopup::showWalkProgress()
{
    if (!m_walking || !m_table)
        return;
    m_walkLine->setText(NTR("Reading %1 items…").arg(m_table->selectedFileFolderToUpload().size()));
    m_walkLine->show();
}

void UploadFilePopup::walkEnded()
{
    if (!m_walking)
        return;
    m_walking = false;
    m_walkTick->stop();
    takeDroppedItems();
    showSkipped(m_walkLine, m_skipped);
    updateUploadEnabled();
}

void UploadFilePopup::done(int result)
{
    stopWalk();
    UploadDialogBase::done(result);
}

UploadFilePopup::~UploadFilePopup() { stopWalk(); }

void UploadFilePopup::stopWalk()
{
    if (!m_walking)
        return;
    m_walking = false;
    m_walkTick->stop();
    if (m_table)
        m_table->cancelDropWalk();
}

bool UploadFilePopup::canUpload() const { return !m_walking && UploadDialogBase::canUpload(); }

void UploadFilePopup::upload()
{
    // The target, published as the engine's, goes with the call.
    uploader()->setSelectedFileUploadLocation(m_folderUpload);
    startUpload(m_folderUpload);
}

void UploadFilePopup::retranslate()
{
    UploadDialogBase::retranslate();
    m_folderCaption->setText(NTR("Nuvexa Folder: "));
}

}  // namespace nuvexa::gui
