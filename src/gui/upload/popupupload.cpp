#include "gui/upload/popupupload.h"

#include "core/app/localization.h"
#include "core/folders/foldertreemodel.h"
#include "core/uploads/uploadmodel.h"
#include "core/uploads/uploadpicker.h"
#include "gui/components/fonts.h"
#include "gui/upload/uploadlocationtree.h"

#include <QLabel>
#include <QVBoxLayout>

namespace nuvexa::gui {

PopupUpload::PopupUpload(UploadModel *uploader, const QList<QUrl> &droppedUrls, QWidget *parent,
                         PersistenceController *context)
    : UploadDialogBase(uploader, context, 180, false, 2.0, parent),
      m_folderHeading(new QLabel(this)),
      m_tree(new UploadLocationTree(uploader, this))
{
    setObjectName(QStringLiteral("PopupUpload"));
    // This dialog's sheet names itself in the system's language, whatever language is chosen.
    setSheetLanguage(FrameLanguage::System);
    applyStyle(m_folderHeading, TextStyle::Title);
    m_tree->setFixedHeight(170);
    middleLayout()->addWidget(m_folderHeading);
    middleLayout()->addWidget(m_tree);
    middleLayout()->addStretch(1);

    // Each opening starts with no picks (see the base) and no target; the checkboxes keep
    // their values.
    if (uploader) {
        uploader->setSelectedFileUploadLocation(QString());
        uploader->setSelectedFileUploadLocationLinkCode(QString());
    }
    // The dialog keeps the folder its tree chose and hands it to the upload call.
    connect(m_tree->folderTree(), &FolderTreeModel::targetChosen, this,
            [this](const QString &linkCode, const QString &location) {
                m_targetLinkCode = linkCode;
                m_target = location;
                updateUploadEnabled();
            });
    if (!droppedUrls.isEmpty())
        picks()->getDropUrls(droppedUrls);
    retranslate();
    updateUploadEnabled();
}

bool PopupUpload::canUpload() const { return UploadDialogBase::canUpload() && !m_targetLinkCode.isEmpty(); }

void PopupUpload::upload() { startUpload(m_target); }

void PopupUpload::retranslate()
{
    UploadDialogBase::retranslate();
    m_folderHeading->setText(NTR("Choose Nuvexa Folder"));
}

}  // namespace nuvexa::gui
