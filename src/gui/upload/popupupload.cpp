#include "gui/upload/popupupload.h"

#include "core/app/localization.h"
#include "core/uploads/uploadmodel.h"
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
    applyStyle(m_folderHeading, TextStyle::Title);
    m_tree->setFixedHeight(170);
    middleLayout()->addWidget(m_folderHeading);
    middleLayout()->addWidget(m_tree);
    middleLayout()->addStretch(1);

    // Each opening starts with no picks and no target; the checkboxes keep their values.
    if (uploader) {
        uploader->clearSelectedFileToUpload();
        uploader->setSelectedFileUploadLocation(QString());
        uploader->setSelectedFileUploadLocationLinkCode(QString());
        if (!droppedUrls.isEmpty())
            uploader->getDropUrls(droppedUrls);
    }
    retranslate();
    updateUploadEnabled();
}

bool PopupUpload::canUpload() const
{
    return UploadDialogBase::canUpload() && uploader() && !uploader()->selectedFileUploadLocationLinkCode().isEmpty();
}

void PopupUpload::upload()
{
    // The tree has set the location and its link code already.
    startUpload();
}

void PopupUpload::retranslate()
{
    UploadDialogBase::retranslate();
    m_folderHeading->setText(NTR("Choose Nuvexa Folder"));
}

}  // namespace nuvexa::gui
